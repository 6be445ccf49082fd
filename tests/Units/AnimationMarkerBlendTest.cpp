// A blended start of an animation whose start or end is the object's own (the markers -10000000 and -10000001) plays
// the range those markers stand for, as the plain start does, and lasts as long as it plays.
#include "Engine/AnimationController.h"
#include "Engine/Object.h"

#include <gtest/gtest.h>

namespace
{
// 1/30 s per frame; the object's own range runs from 0.5 s to 2 s, with keys over the whole of it.
class RangedDummy : public Object
{
  public:
    RangedDummy() : Object("Ranged")
    {
        m_AnimationFrameTime = 1.0f / 30.0f;
        m_AnimTimeStart = 500;
        m_AnimTimeEnd = 2000;
        D3DXMATRIX matrix;
        for (int i = 0; i <= 60; ++i)
        {
            D3DXMatrixTranslation(&matrix, static_cast<float>(i), 0.0f, 0.0f);
            AddAnimationKey(static_cast<float>(i) * 1000.0f / 30.0f, matrix);
        }
    }
};

struct BlendCase
{
    int start;
    int end;
    float speed;
    // Seconds of the object's time where the range starts, and its length at the speed.
    float from;
    float seconds;
};

const BlendCase kCases[] = {
    {kAnimationOwnStart, kAnimationOwnEnd, 1.0f, 0.5f, 1.5f},
    {kAnimationOwnStart, kAnimationOwnEnd, 2.0f, 0.5f, 0.75f},
    // From the own start at 0.5 s to frame 45 at 1.5 s, and from frame 30 at 1 s to the own end at 2 s.
    {kAnimationOwnStart, 45, 1.0f, 0.5f, 1.0f},
    {30, kAnimationOwnEnd, 0.5f, 1.0f, 2.0f},
    // No marker: frames as they are.
    {15, 45, 1.0f, 0.5f, 1.0f},
};
} // namespace

TEST(AnimationMarkerBlend, PlaysTheObjectsOwnRangeAndLastsAsLongAsItPlays)
{
    for (const BlendCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " at speed " << c.speed);
        for (int kind : {AnimationRecord::KindTransform, AnimationRecord::KindSkeletal})
        {
            SCOPED_TRACE(kind);
            RangedDummy object;
            AnimationController controller;
            controller.AddMatrixAnimation("walk", &object, c.start, c.end);
            controller.GetAnimations()[0]->kind = kind;
            controller.SetAnimationSpeed(c.speed, "walk");

            ASSERT_TRUE(controller.StartBlended(0.25f, "walk", 1, 0.0f, false, false));
            EXPECT_NEAR(controller.GetDuration(), c.seconds, 1e-5f);
            // What the object plays: a frame is played from its whole millisecond, so within one of the range.
            const ObjectAnimationState& played = object.GetAnimationState();
            ASSERT_TRUE(played.playing);
            EXPECT_TRUE(played.blending);
            EXPECT_NEAR(played.start, c.from, 2e-3f);
            EXPECT_NEAR(played.duration / c.speed, controller.GetDuration(), 2e-3f / c.speed)
                << "the length the controller counts is the one the object plays";

            // The plain start plays the same range.
            ASSERT_TRUE(controller.Start(0.0f, "walk", 1, false, false));
            EXPECT_NEAR(object.GetAnimationState().start, c.from, 2e-3f);
            EXPECT_NEAR(object.GetAnimationState().duration / c.speed, c.seconds, 2e-3f / c.speed);
        }
    }
}
