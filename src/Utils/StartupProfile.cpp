#include "Engine/StartupProfile.h"

#include <windows.h>

namespace
{
constexpr int kMaxDepth = 32;

struct ProfileState
{
    double milliseconds[StartupProfile::PhaseCount] = {};
    int stack[kMaxDepth] = {}; // -1: a phase of no known kind, whose time is not counted
    int depth = 0;
    // Phases begun past the stack's room are not timed on their own; their time stays with the outer phase.
    int overflow = 0;
    LONGLONG since = 0;
};

ProfileState& State()
{
    static ProfileState state;
    return state;
}

LONGLONG Counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double ToMilliseconds(LONGLONG ticks)
{
    static const double frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return double(value.QuadPart);
    }();
    return double(ticks) * 1000.0 / frequency;
}

// Gives the time since the last change to the phase on top.
void ChargeTop(ProfileState& state, LONGLONG now)
{
    if (state.depth > 0 && state.stack[state.depth - 1] >= 0)
        state.milliseconds[state.stack[state.depth - 1]] += ToMilliseconds(now - state.since);
    state.since = now;
}
} // namespace

void StartupProfile::Begin(Phase phase)
{
    ProfileState& state = State();
    if (state.depth >= kMaxDepth)
    {
        ++state.overflow;
        return;
    }
    ChargeTop(state, Counter());
    state.stack[state.depth++] = phase >= 0 && phase < PhaseCount ? int(phase) : -1;
}

void StartupProfile::End()
{
    ProfileState& state = State();
    if (state.overflow > 0)
    {
        --state.overflow;
        return;
    }
    if (state.depth == 0)
        return;
    ChargeTop(state, Counter());
    --state.depth;
}

void StartupProfile::Add(Phase phase, double milliseconds)
{
    if (phase >= 0 && phase < PhaseCount)
        State().milliseconds[phase] += milliseconds;
}

double StartupProfile::GetMilliseconds(Phase phase)
{
    return phase >= 0 && phase < PhaseCount ? State().milliseconds[phase] : 0.0;
}

const char* StartupProfile::GetName(Phase phase)
{
    static const char* const names[PhaseCount] = {
        "settings and adapters", "device", "resources", "package parse", "textures", "effects", "tangents",
        "scene set-up",          "grass",  "sound",     "loading screen"};
    return phase >= 0 && phase < PhaseCount ? names[phase] : "";
}

void StartupProfile::Reset()
{
    State() = ProfileState();
}
