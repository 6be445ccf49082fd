/*
 * Keeps a list of timed text messages and draws them with a shadow and with fades at both ends.
 * Add stamps a message with its start time on the object's own clock; Draw reads the same clock,
 * drops what has expired and passes the rest to CachedText.
 */
#include "Engine/OnScreenMessages.h"

#include "Engine/CTimer.h"
#include "Engine/CachedText.h"
#include "Engine/ProcessObjectOrder.h"
#include "Engine/TimeUtils.h"
#include "Engine/singleton.h"

OnScreenMessages::OnScreenMessages() : m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
}

namespace
{
// The list goes with its texts at its place among the process-wide objects, when it was ever made.
ProcessExitCleanup g_OnScreenMessagesCleanup TARNWICK_PROCESS_OBJECT(7)([]() {
    singleton<OnScreenMessages>::DeleteInstance();
});
} // namespace

OnScreenMessages& OnScreenMessages::Get()
{
    return *singleton<OnScreenMessages>::GetInstance();
}

OnScreenMessages* OnScreenMessages::Peek()
{
    return singleton<OnScreenMessages>::PeekInstance();
}

// With the clock at 10, a delay of 2 and a duration of 5, the message shows between 12 and 17. The
// fourth colour value is the opacity at full strength.
void OnScreenMessages::Add(const std::string& text, float x, float y, const float color[4], float scale, float delay,
                           float duration)
{
    OnScreenMessage message;
    message.text = text;
    message.startTime = m_Clock.GetTime() + delay;
    message.duration = duration;
    message.x = x;
    message.y = y;
    for (int i = 0; i < 4; ++i)
        message.color[i] = color[i];
    message.scale = scale;
    m_Messages.push_back(message);
}

void OnScreenMessages::Draw(CachedText& text)
{
    // The clock runs for the whole run: the message's age is taken in double and only then becomes a float.
    const double now = m_Clock.GetTime();
    for (auto it = m_Messages.begin(); it != m_Messages.end();)
    {
        // A message still waiting has a negative age and so stays in the list.
        if (now - it->startTime > it->duration)
            it = m_Messages.erase(it);
        else
            ++it;
    }
    for (OnScreenMessage& message : m_Messages)
    {
        const float elapsed = static_cast<float>(now - message.startTime);
        const float duration = message.duration;
        // Not yet due: neither drawn nor removed.
        if (!(elapsed > 0.0f && elapsed < duration))
            continue;
        float opacity = message.color[3];
        // With a fade-in of 0.5, an age of 0.25 gives half the opacity. A fade time of 0 never
        // enters its branch, so nothing is divided by zero. In a short message both fades can
        // apply, and their factors multiply.
        if (elapsed < m_FadeInTime)
            opacity = elapsed / m_FadeInTime * opacity;
        if (elapsed > duration - m_FadeOutTime)
            opacity = opacity * (duration - elapsed) / m_FadeOutTime;
        // Cuts the opacity to one of 256 steps: 0.5 becomes 127, drawn as 127 / 255.
        message.opacity = static_cast<int>(opacity * 255.0f);
        const float alpha = static_cast<float>(message.opacity) / 255.0f;
        // The black shadow is added first, at the message position; the coloured text is the copy
        // moved by the offsets.
        text.AddText(message.text, message.x, message.y, 0.0f, 0.0f, 0.0f, alpha, message.scale);
        text.AddText(message.text, message.x - m_ShadowOffsetX, message.y - m_ShadowOffsetY, message.color[0],
                     message.color[1], message.color[2], alpha, message.scale);
    }
}

void OnScreenMessages::SetFadeTimes(float fadeIn, float fadeOut)
{
    m_FadeInTime = fadeIn;
    m_FadeOutTime = fadeOut;
}

void OnScreenMessages::SetShadowOffsets(float x, float y)
{
    m_ShadowOffsetX = x;
    m_ShadowOffsetY = y;
}

// An index is good only until the next Draw, which may erase earlier messages and move the rest
// down. Out of range gives 0.0 here and is ignored by SetStartTime.
double OnScreenMessages::GetStartTime(size_t index) const
{
    return index < m_Messages.size() ? m_Messages[index].startTime : 0.0;
}

void OnScreenMessages::SetStartTime(size_t index, double time)
{
    if (index < m_Messages.size())
        m_Messages[index].startTime = time;
}
