#include "Engine/MeshAnimationPlayback.h"

#include "Engine/TimeUtils.h"

#include <cmath>

MeshAnimationPlayback::MeshAnimationPlayback() : m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
}

bool MeshAnimationPlayback::Play(float start, float end, float speed, std::int32_t loopCount, bool rewindOnFinish,
                                 float startOffset)
{
    if (m_FrameTimes.size() < 2 || !(end > start))
        return false;
    m_Start = start;
    m_Duration = end - start;
    m_LoopCount = loopCount;
    m_Clock.SetSpeed(speed);
    m_bRewindOnFinish = rewindOnFinish;
    m_bPlaying = true;
    m_Clock.SetTime(startOffset);
    return true;
}

void MeshAnimationPlayback::GetTime(int* frame, float* fraction, float* time)
{
    if (frame)
        *frame = 0;
    if (!m_bPlaying)
        return;
    // The clock runs on for as long as the animation loops: its phase is taken in double.
    const double t = m_Clock.GetTime();
    float q = static_cast<float>(std::fmod(t, static_cast<double>(m_Duration)));
    if (m_LoopCount != -1 && std::floor(t / m_Duration) >= static_cast<double>(m_LoopCount))
    {
        m_bPlaying = false;
        q = m_bRewindOnFinish ? 0.0f : m_Duration;
    }
    const float a = q + m_Start;
    if (time)
        *time = a;

    int m = 0;
    float f = 0.0f;
    const int n = static_cast<int>(m_FrameTimes.size());
    const float first = m_FrameTimes.front();
    const float span = m_FrameTimes.back() - first;
    // Evenly spaced frames give the answer at once; the search corrects uneven ones.
    const float guess = span > 0.0f ? (a - first) * static_cast<float>(n - 1) / span : -1.0f;
    if (!(guess >= 0.0f) || guess >= static_cast<float>(n))
    {
        m = 0;
        f = 0.0f;
    }
    else
    {
        m = static_cast<int>(guess);
        if (m == n - 1)
        {
            m = n - 2;
            f = 1.0f;
        }
        else
        {
            // The way is chosen once: a frame time that is not a number compares false either way and would
            // otherwise turn the search back and forth for ever.
            const int step = a >= m_FrameTimes[static_cast<size_t>(m)] ? 1 : -1;
            if (step < 0)
                --m;
            for (;;)
            {
                if (m < 0 || m >= n - 1)
                {
                    m = 0;
                    f = 0.0f;
                    break;
                }
                const float lo = m_FrameTimes[static_cast<size_t>(m)];
                const float hi = m_FrameTimes[static_cast<size_t>(m + 1)];
                if (lo <= a && a <= hi)
                {
                    f = hi > lo ? (a - lo) / (hi - lo) : 0.0f;
                    break;
                }
                m += step;
            }
        }
    }
    if (frame)
        *frame = m;
    if (fraction)
        *fraction = f;
}
