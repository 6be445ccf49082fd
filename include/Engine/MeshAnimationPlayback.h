#pragma once
// Where a vertex animation stands: the range played on a clock of its own, and the frame times it runs over.
#include "Engine/CLocalTimer.h"

#include <cstdint>
#include <vector>

class MeshAnimationPlayback
{
  public:
    MeshAnimationPlayback();

    // Seconds; refused with fewer than two frame times or an empty range.
    bool Play(float start, float end, float speed, std::int32_t loopCount, bool rewindOnFinish, float startOffset);
    void Stop() { m_bPlaying = false; }
    bool IsPlaying() const { return m_bPlaying; }
    float GetStart() const { return m_Start; }
    float GetDuration() const { return m_Duration; }
    void SetSpeed(float speed) { m_Clock.SetSpeed(speed); }
    void AddFrameTime(float seconds) { m_FrameTimes.push_back(seconds); }
    int GetFrameCount() const { return static_cast<int>(m_FrameTimes.size()); }
    float GetFrameTime(int index) const { return m_FrameTimes[static_cast<size_t>(index)]; }
    // The frame before the current animation time and how far it is towards the next; may end playback, and the
    // pose returned is still the one to show.
    void GetTime(int* frame, float* fraction, float* time);

  private:
    float m_Duration = 0.0f;
    float m_Start = 0.0f;
    std::int32_t m_LoopCount = 0;
    bool m_bPlaying = false;
    bool m_bRewindOnFinish = false;
    CLocalTimer m_Clock;
    std::vector<float> m_FrameTimes;
};
