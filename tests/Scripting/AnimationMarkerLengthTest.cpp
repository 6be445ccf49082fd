// An animation whose start or end is the object's own (the markers -10000000 and -10000001) lasts as long as the range
// it plays, not as long as the marker numbers taken as frames.
#include "Engine/AnimationController.h"
#include "Engine/Object.h"

#include "../SceneGraph/SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// 1/30 s per frame; the authored range runs from 0.5 s to 2 s, with keys over the whole of it.
std::unique_ptr<Object> ObjectWithOwnRange()
{
    ScenePack::ObjectProperties properties;
    FillObject(&properties, "Walker", "", Translation(0, 0, 0));
    properties.set_animtimestart(500);
    properties.set_animtimeend(2000);
    auto object = std::make_unique<Object>(properties);
    object->AddAnimationKey(0.0f, Translation(0, 0, 0));
    object->AddAnimationKey(2000.0f, Translation(10, 0, 0));
    return object;
}

struct MarkerCase
{
    int start;
    int end;
    float speed;
    float seconds;
};

const MarkerCase kCases[] = {
    {kAnimationOwnStart, kAnimationOwnEnd, 1.0f, 1.5f},
    {kAnimationOwnStart, kAnimationOwnEnd, 2.0f, 0.75f},
    // From the own start at 0.5 s to frame 45 at 1.5 s, and from frame 30 at 1 s to the own end at 2 s.
    {kAnimationOwnStart, 45, 1.0f, 1.0f},
    {30, kAnimationOwnEnd, 0.5f, 2.0f},
};
} // namespace

TEST(AnimationMarkerLength, IsTheLengthOfTheRangePlayed)
{
    std::unique_ptr<Object> object = ObjectWithOwnRange();
    for (const MarkerCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " at speed " << c.speed);
        for (int kind : {AnimationRecord::KindTransform, AnimationRecord::KindSkeletal})
        {
            SCOPED_TRACE(kind);
            AnimationController controller;
            controller.AddMatrixAnimation("walk", object.get(), c.start, c.end);
            controller.GetAnimations()[0]->kind = kind;
            controller.SetAnimationSpeed(c.speed, "walk");
            EXPECT_NEAR(controller.GetAnimationLength("walk"), c.seconds, 1e-5f);

            ASSERT_TRUE(controller.Start(0.0f, "walk", 1, false, false));
            EXPECT_NEAR(controller.GetDuration(), c.seconds, 1e-5f);
            // What the object plays: a frame is played from its whole millisecond, so within one of the length.
            const ObjectAnimationState& played = object->GetAnimationState();
            ASSERT_TRUE(played.playing);
            EXPECT_NEAR(played.duration / c.speed, c.seconds, 2e-3f / c.speed);
        }
    }
}
