/*
 * Produces a three-axis offset that drifts smoothly, made from Perlin noise. Each axis has its own
 * clock, whose time plus a phase moves it through the noise, while the scaled offset member picks
 * the place in the noise. Evaluate scales the noise either by a symmetric amplitude or into a
 * range between two limits, then multiplies the whole by a fade factor. FadeTo starts a change of
 * that factor, and Evaluate carries it forward.
 */
#include "Engine/CNoiseCoord.h"

#include "Engine/PerlinNoise.h"
#include "Engine/TimeUtils.h"

#include <cmath>

namespace
{
// The phase in use holds this until the first evaluation copies the caller's phases in.
const float kUnsetPhase = 1.17549435e-38f;
// Amplitudes no larger than this do not switch an axis on, which saves its noise lookup.
const float kActiveAmplitude = 1e-6f;
const float kFloatEpsilon = 1.1920929e-7f;
} // namespace

CNoiseCoord::CNoiseCoord()
    : m_AxisClocks{CLocalTimer(1.0f, 0.0f, GetGlobalTimer()), CLocalTimer(1.0f, 0.0f, GetGlobalTimer()),
                   CLocalTimer(1.0f, 0.0f, GetGlobalTimer())},
      m_PhaseInUse(kUnsetPhase, kUnsetPhase, kUnsetPhase), m_FadeClock(1.0f, 0.0f, GetGlobalTimer())
{
}

void CNoiseCoord::SetSpeed(float speed)
{
    SetSpeed(speed, speed, speed);
}

void CNoiseCoord::SetSpeed(float x, float y, float z)
{
    m_AxisClocks[0].SetSpeed(x);
    m_AxisClocks[1].SetSpeed(y);
    m_AxisClocks[2].SetSpeed(z);
}

void CNoiseCoord::SetSpeed(const D3DXVECTOR3& speed)
{
    SetSpeed(speed.x, speed.y, speed.z);
}

D3DXVECTOR3 CNoiseCoord::GetSpeed()
{
    return D3DXVECTOR3(static_cast<float>(m_AxisClocks[0].GetSpeed()), static_cast<float>(m_AxisClocks[1].GetSpeed()),
                       static_cast<float>(m_AxisClocks[2].GetSpeed()));
}

void CNoiseCoord::SetScale(float scale)
{
    m_Scale = D3DXVECTOR3(scale, scale, scale);
}

void CNoiseCoord::SetScale(const D3DXVECTOR3& scale)
{
    m_Scale = scale;
}

// The phase is copied once, at the first evaluation, so it has to be set before then.
void CNoiseCoord::SetPhase(float phase)
{
    m_Phase = D3DXVECTOR3(phase, phase, phase);
}

void CNoiseCoord::SetPhase(float x, float y, float z)
{
    m_Phase = D3DXVECTOR3(x, y, z);
}

void CNoiseCoord::SetPhase(const D3DXVECTOR3& phase)
{
    m_Phase = phase;
}

void CNoiseCoord::SetAmplitude(float amplitude)
{
    SetAmplitude(amplitude, amplitude, amplitude);
}

// Swings around zero: an amplitude of 2 gives values from -2 to 2 for noise from -1 to 1. This
// also ends a range set earlier.
void CNoiseCoord::SetAmplitude(float x, float y, float z)
{
    m_Amplitude = D3DXVECTOR3(x, y, z);
    m_bSymmetric = true;
    m_bRange = false;
    const float values[3] = {x, y, z};
    // An axis once switched on stays on; a zero amplitude then simply scales it away.
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(values[axis]) > kActiveAmplitude)
            m_bAxisActive[axis] = true;
    }
}

void CNoiseCoord::SetAmplitude(const D3DXVECTOR3& amplitude)
{
    SetAmplitude(amplitude.x, amplitude.y, amplitude.z);
}

// Lets the result run between two limits that need not lie around zero. An axis is switched on if
// either limit counts, since 0 to 5 is a range as well.
void CNoiseCoord::SetAmplitudeRange(const D3DXVECTOR3& upper, const D3DXVECTOR3& lower)
{
    m_Amplitude = upper;
    m_LowerAmplitude = lower;
    m_bSymmetric = false;
    m_bRange = true;
    const float uppers[3] = {upper.x, upper.y, upper.z};
    const float lowers[3] = {lower.x, lower.y, lower.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(uppers[axis]) > kActiveAmplitude || std::fabs(lowers[axis]) > kActiveAmplitude)
            m_bAxisActive[axis] = true;
    }
}

void CNoiseCoord::FadeTo(float target, float duration)
{
    // Catches zero and negative durations too, which would give the clock an infinite or backward
    // speed.
    if (duration < kFloatEpsilon)
    {
        m_Fade = target;
        m_bFading = false;
        return;
    }
    // The fade clock runs from 0 to 1 over the duration.
    m_FadeFrom = m_Fade;
    // The start is the factor of the last evaluation, so a new fade in the middle of another
    // continues from there without a jump.
    m_FadeTo = target;
    // A duration of 4 gives a speed of 0.25, so the clock reads 1 after 4 units of time.
    m_FadeClock.SetSpeed(1.0f / duration);
    m_FadeClock.SetTime(0.0f);
    m_bFading = true;
}

D3DXVECTOR3 CNoiseCoord::GetNoiseTime()
{
    // An exact comparison works here because the marker is stored and compared without any
    // arithmetic. x stands for all three axes, as they are copied together.
    if (m_PhaseInUse.x == kUnsetPhase)
        m_PhaseInUse = m_Phase;
    // The clocks run for weeks: the sum is taken in double and wrapped by the noise's own period before it becomes a
    // float, which would otherwise step by half a second after two months.
    return D3DXVECTOR3(WrapNoiseCoordinate(m_AxisClocks[0].GetTime() + m_PhaseInUse.x),
                       WrapNoiseCoordinate(m_AxisClocks[1].GetTime() + m_PhaseInUse.y),
                       WrapNoiseCoordinate(m_AxisClocks[2].GetTime() + m_PhaseInUse.z));
}

D3DXVECTOR3 CNoiseCoord::Evaluate()
{
    const D3DXVECTOR3 time = GetNoiseTime();
    const float u = time.x;
    const float v = time.y;
    const float w = time.z;
    const float cx = m_Offset.x * m_Scale.x;
    const float cy = m_Offset.y * m_Scale.y;
    const float cz = m_Offset.z * m_Scale.z;

    float noise[3] = {0.0f, 0.0f, 0.0f};
    // Each axis puts its time in a different argument, so with equal clocks and phases the three
    // still read different parts of the noise and do not move in step.
    if (m_bAxisActive[0])
        noise[0] = PerlinNoise3(cy, cz, u);
    if (m_bAxisActive[1])
        noise[1] = PerlinNoise3(cx, v, cz);
    if (m_bAxisActive[2])
        noise[2] = PerlinNoise3(w, cx, cy);

    const float uppers[3] = {m_Amplitude.x, m_Amplitude.y, m_Amplitude.z};
    const float lowers[3] = {m_LowerAmplitude.x, m_LowerAmplitude.y, m_LowerAmplitude.z};
    float result[3] = {0.0f, 0.0f, 0.0f};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!m_bAxisActive[axis])
            continue;
        // Noise from -1 to 1 becomes a share from 0 to 1: with limits 2 and 6, noise of 0 gives 2
        // + 4 * 0.5 = 4.
        if (m_bRange)
            result[axis] = lowers[axis] + (uppers[axis] - lowers[axis]) * ((noise[axis] + 1.0f) * 0.5f);
        else if (m_bSymmetric)
            result[axis] = uppers[axis] * noise[axis];
    }

    if (m_bFading)
    {
        // The share comes from the clock and not from a count of calls, so rare evaluations do not
        // slow a fade. From 1 to 0 with f at 0.25 the factor is 0.75.
        const float f = static_cast<float>(m_FadeClock.GetTime());
        if (f < 1.0f)
            m_Fade = m_FadeFrom + (m_FadeTo - m_FadeFrom) * f;
        else
        {
            // Set exactly to the target, since the clock has usually run past 1 by now.
            m_Fade = m_FadeTo;
            m_bFading = false;
        }
    }
    // The fade scales the lower limit of a range as well, so a factor of 0 brings every axis to
    // zero.
    return D3DXVECTOR3(result[0], result[1], result[2]) * m_Fade;
}
