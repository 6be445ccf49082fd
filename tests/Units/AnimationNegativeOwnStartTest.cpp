// An object whose own animation range starts before 0 (a crafted package: no key lies there) plays its own start
// from 0 ms, and the controller counts the length of what plays from 0 too.
#include "Engine/AnimationController.h"
#include "Engine/Object.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

namespace
{
// 1/30 s per frame; the own range runs from -100 ms to 2 s, with keys from 0 to 2 s.
class EarlyStartDummy : public Object
{
  public:
    EarlyStartDummy() : Object("Early")
    {
        m_AnimationFrameTime = 1.0f / 30.0f;
        m_AnimTimeStart = -100;
        m_AnimTimeEnd = 2000;
        D3DXMATRIX matrix;
        for (int i = 0; i <= 60; ++i)
        {
            D3DXMatrixTranslation(&matrix, static_cast<float>(i), 0.0f, 0.0f);
            AddAnimationKey(static_cast<float>(i) * 1000.0f / 30.0f, matrix);
        }
    }
};

struct EarlyCase
{
    int start;
    int end;
    float speed;
    // The length at the speed, in seconds, of the range as it plays from 0.
    float seconds;
};

const EarlyCase kCases[] = {
    {kAnimationOwnStart, kAnimationOwnEnd, 1.0f, 2.0f},
    {kAnimationOwnStart, kAnimationOwnEnd, 2.0f, 1.0f},
    // To frame 45 at 1.5 s.
    {kAnimationOwnStart, 45, 1.0f, 1.5f},
};
} // namespace

TEST(AnimationNegativeOwnStart, PlaysFromZeroAndCountsWhatPlays)
{
    for (const EarlyCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "own start.." << c.end << " at speed " << c.speed);
        for (bool blended : {false, true})
        {
            SCOPED_TRACE(blended ? "blended" : "plain");
            EarlyStartDummy object;
            AnimationController controller;
            controller.AddMatrixAnimation("walk", &object, c.start, c.end);
            controller.SetAnimationSpeed(c.speed, "walk");
            LogWatch log;
            ASSERT_TRUE(blended ? controller.StartBlended(0.25f, "walk", 1, 0.0f, false, false)
                                : controller.Start(0.0f, "walk", 1, false, false));
            EXPECT_EQ(std::string::npos, log.Added().find("cannot play")) << log.Added();
            const ObjectAnimationState& played = object.GetAnimationState();
            ASSERT_TRUE(played.playing);
            EXPECT_NEAR(played.start, 0.0f, 1e-6f);
            EXPECT_NEAR(controller.GetDuration(), c.seconds, 1e-5f);
            EXPECT_NEAR(controller.GetAnimationLength("walk"), c.seconds, 1e-5f);
            // A frame plays from its whole millisecond: within one of the range.
            EXPECT_NEAR(played.duration / c.speed, controller.GetDuration(), 2e-3f / c.speed)
                << "the length the controller counts is the one the object plays";
        }
    }
}
