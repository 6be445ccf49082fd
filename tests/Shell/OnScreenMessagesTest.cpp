// Timed messages: their fades, their delays and their removal, on the list's own clock.
#include "Engine/CachedText.h"
#include "Engine/OnScreenMessages.h"

#include <gtest/gtest.h>

// Checks the shared on-screen message list by moving its clock by hand and drawing into a text
// cache, so no test waits for real time. The fixture empties the list and resets its clock, fade
// times and shadow offsets before each test. Tests then add messages at time 0 and draw at chosen
// times. Expired messages leave during a draw, so counts and opacities are read only after one.
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

class Messages : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The list is process-wide: start each test empty and at time 0.
        OnScreenMessages& list = OnScreenMessages::Get();
        // The time lies far past the end of any message a test here leaves behind, so the draw
        // below removes them all. That draw must come before the clock goes back to 0.
        list.GetClock().SetTime(1.0e6f);
        CachedText drain;
        list.Draw(drain);
        list.GetClock().SetTime(0.0f);
        // Fade times live in the shared list, so a test that changes them would otherwise alter
        // the next test's opacities.
        list.SetFadeTimes(0.25f, 0.25f);
        list.SetShadowOffsets(0.8f, 0.9f);
    }

    // Draws at the given time and returns the first message's opacity, or -1 when the list is empty.
    int DrawAt(float time, CachedText& text)
    {
        OnScreenMessages& list = OnScreenMessages::Get();
        list.GetClock().SetTime(time);
        list.Draw(text);
        return list.GetCount() ? list.GetMessage(0).opacity : -1;
    }
};

struct FadeCase
{
    float duration;
    float alpha;
    float at;
    int opacity; // -1: gone
};

class MessageFades : public Messages, public testing::WithParamInterface<FadeCase>
{
};

TEST_P(MessageFades, OpacityAtTime)
{
    const FadeCase& c = GetParam();
    const float color[4] = {0.2f, 0.4f, 0.6f, c.alpha};
    OnScreenMessages::Get().Add("Screenshot saved", 100.0f, 50.0f, color, 1.0f, 0.0f, c.duration);
    CachedText text;
    EXPECT_EQ(DrawAt(c.at, text), c.opacity) << c.at;
}

INSTANTIATE_TEST_SUITE_P(Table, MessageFades,
                         testing::Values(FadeCase{1.0f, 1.0f, 0.125f, 127}, FadeCase{1.0f, 1.0f, 0.5f, 255},
                                         FadeCase{1.0f, 1.0f, 0.875f, 127}, FadeCase{1.0f, 1.0f, 1.01f, -1},
                                         // Fade-in and fade-out overlap: 0.4 of the way in, 0.8 of the way out.
                                         FadeCase{0.3f, 1.0f, 0.1f, 81},
                                         // The colour's own opacity scales everything.
                                         FadeCase{1.0f, 0.5f, 0.5f, 127}, FadeCase{1.0f, 0.5f, 0.125f, 63}));

TEST_F(Messages, EachDrawingAddsABlackCopyAndTheColouredTextAboveItToTheLeft)
{
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    OnScreenMessages::Get().Add("Hello", 100.0f, 50.0f, color, 2.0f, 0.0f, 1.0f);
    CachedText text;
    // Halfway through its second the message is past the fade-in and short of the fade-out, so
    // both copies have full alpha.
    DrawAt(0.5f, text);
    const auto& entries = text.GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "Hello");
    EXPECT_FLOAT_EQ(entries[0].r, 0.0f);
    EXPECT_FLOAT_EQ(entries[0].a, 1.0f);
    EXPECT_FLOAT_EQ(entries[0].scale, 2.0f);
    EXPECT_FLOAT_EQ(entries[1].r, 0.2f);
    EXPECT_FLOAT_EQ(entries[1].b, 0.6f);
    // Positions are snapped to pixel centres by the text cache: 100 - 0.8 lands one pixel left.
    EXPECT_LT(entries[1].x, entries[0].x);
    EXPECT_LT(entries[1].y, entries[0].y);
}

TEST_F(Messages, ADelayedMessageIsNeitherDrawnNorRemovedBeforeItsTime)
{
    OnScreenMessages::Get().Add("Later", 0.0f, 0.0f, kWhite, 1.0f, 2.0f, 1.0f);
    CachedText text;
    // 0 means still listed but invisible; -1 would mean removed.
    EXPECT_EQ(DrawAt(0.5f, text), 0);
    EXPECT_EQ(DrawAt(1.9f, text), 0);
    EXPECT_TRUE(text.GetEntries().empty());
    EXPECT_EQ(OnScreenMessages::Get().GetCount(), 1u);
    EXPECT_EQ(DrawAt(2.5f, text), 255);
    EXPECT_EQ(DrawAt(3.1f, text), -1);
}

TEST_F(Messages, OnlyExpiredMessagesLeaveAndTheOrderStays)
{
    OnScreenMessages& list = OnScreenMessages::Get();
    list.Add("short", 0.0f, 0.0f, kWhite, 1.0f, 0.0f, 0.5f);
    list.Add("long", 0.0f, 0.0f, kWhite, 1.0f, 0.0f, 2.0f);
    list.Add("late", 0.0f, 0.0f, kWhite, 1.0f, 1.0f, 2.0f);
    CachedText text;
    // At 1.0 "short" ended at 0.5, "long" runs until 2.0 and "late" is just starting.
    DrawAt(1.0f, text);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetMessage(0).text, "long");
    EXPECT_EQ(list.GetMessage(1).text, "late");
    EXPECT_FLOAT_EQ(list.GetStartTime(1), 1.0f);
    // An index past the end reads as 0.
    EXPECT_FLOAT_EQ(list.GetStartTime(7), 0.0f);
    list.SetStartTime(7, 3.0f); // ignored
    list.SetStartTime(0, 0.5f);
    EXPECT_FLOAT_EQ(list.GetStartTime(0), 0.5f);
}

TEST_F(Messages, FadeTimesCanBeChanged)
{
    OnScreenMessages& list = OnScreenMessages::Get();
    list.SetFadeTimes(0.5f, 1.0f);
    EXPECT_FLOAT_EQ(list.GetFadeInTime(), 0.5f);
    EXPECT_FLOAT_EQ(list.GetFadeOutTime(), 1.0f);
    list.Add("slow", 0.0f, 0.0f, kWhite, 1.0f, 0.0f, 4.0f);
    CachedText text;
    // Halfway into the 0.5 fade-in; the next draw is halfway through the last second.
    EXPECT_EQ(DrawAt(0.25f, text), 127);
    EXPECT_EQ(DrawAt(3.5f, text), 127);
}
