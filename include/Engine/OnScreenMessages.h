#pragma once
// Short texts over the scene that fade in, stay and fade out, timed on their own clock over the frame clock.
#include "Engine/CLocalTimer.h"

#include <deque>
#include <string>

class CachedText;

struct OnScreenMessage
{
    std::string text;
    // Seconds on the messages' clock, which runs for the whole run.
    double startTime = 0.0;
    float duration = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float scale = 1.0f;
    // Of the last drawing, 0..255; 0 until drawn.
    int opacity = 0;
};

class OnScreenMessages
{
  public:
    // The process's list, made on first use.
    static OnScreenMessages& Get();
    // The list when it exists; never makes one.
    static OnScreenMessages* Peek();

    void Add(const std::string& text, float x, float y, const float color[4], float scale, float delay, float duration);
    void Draw(CachedText& text);

    void SetFadeTimes(float fadeIn, float fadeOut);
    void SetShadowOffsets(float x, float y);
    float GetFadeInTime() const { return m_FadeInTime; }
    float GetFadeOutTime() const { return m_FadeOutTime; }
    size_t GetCount() const { return m_Messages.size(); }
    // The oldest message's opacity, 0 when there is none.
    int GetFirstOpacity() const { return m_Messages.empty() ? 0 : m_Messages.front().opacity; }
    double GetStartTime(size_t index) const;
    void SetStartTime(size_t index, double time);
    const OnScreenMessage& GetMessage(size_t index) const { return m_Messages.at(index); }
    CLocalTimer& GetClock() { return m_Clock; }

    OnScreenMessages();

  private:
    float m_FadeInTime = 0.25f;
    float m_FadeOutTime = 0.25f;
    float m_ShadowOffsetX = 0.8f;
    float m_ShadowOffsetY = 0.9f;
    CLocalTimer m_Clock;
    std::deque<OnScreenMessage> m_Messages;
};
