// Named animations of one object: lengths and speeds, lookups, starting, stopping and the skeletal set-up.
#include "Engine/AnimationController.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SkeletalAnimationModifierSSE.h"

#include "Support/LogWatch.h"
#include "Support/SkinnedMeshRecord.h"
#include "../SceneGraph/SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
// An object as a package gives it: 1/30 s per frame, and a transform animation over the first 60 frames.
Object* AnimatedObject(const std::string& name)
{
    ScenePack::ObjectProperties properties;
    FillObject(&properties, name, "", Translation(0, 0, 0));
    // The caller owns the raw pointer: most tests wrap it in a unique_ptr, while the skeletal test
    // hands it to a scene.
    Object* object = new Object(properties);
    object->AddAnimationKey(0.0f, Translation(0, 0, 0));
    // The last key at 2000 matches frame 60, because 60 frames at 1/30 s take 2 s. Frame ranges in
    // the tests stay within 0 to 60 so that they lie on this animation.
    object->AddAnimationKey(2000.0f, Translation(10, 0, 0));
    return object;
}

// A substring match lets other log text surround the expected message. An empty part would match
// any text, so expected messages must not be empty.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct LengthCase
{
    int start;
    int end;
    float speed;
    float seconds;
};
// Expected seconds are (end - start) / 30 / speed: frames 10 to 40 give 30 / 30 / 1 = 1 s, and at
// speed 2 half of that. Frames 0 to 30 at speed 0.5 give 2 s, and 5 to 5 spans no frames, so it
// gives 0.
const LengthCase kLengthCases[] = {{10, 40, 1.0f, 1.0f}, {10, 40, 2.0f, 0.5f}, {0, 30, 0.5f, 2.0f}, {5, 5, 1.0f, 0.0f}};
} // namespace

TEST(AnimationController, LengthIsFramesTimesFrameTimeOverSpeed)
{
    // The controller gets a bare pointer and the test keeps ownership. Declaring the object before
    // any controller means it is destroyed after them.
    std::unique_ptr<Object> object(AnimatedObject("Walker"));
    for (const LengthCase& c : kLengthCases)
    {
        SCOPED_TRACE(c.end);
        // Each case needs a fresh controller. Lookups take the first animation of a given name, so
        // a shared one would keep answering with the range of the first case.
        AnimationController controller;
        controller.AddMatrixAnimation("walk", object.get(), c.start, c.end);
        controller.SetAnimationSpeed(c.speed, "walk");
        EXPECT_NEAR(controller.GetAnimationLength("walk"), c.seconds, 1e-5f);
    }
}

TEST(AnimationController, AtSpeedZeroARangeNeverEndsAndAnEmptyOneTakesNoTime)
{
    // Frames over speed: 30 frames at speed 0 never end, backwards they end before they begin; no frames take no
    // time at any speed, and no NaN reaches the start time, the duration or the progress. Compared exactly.
    struct ZeroSpeedCase
    {
        int start;
        int end;
        float seconds;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    // The sign of the frame count decides the result: 30 / 0 gives infinity and -30 / 0 gives
    // minus infinity. The empty range would be 0 / 0, which is NaN in floating point, so it has to
    // come out as 0 instead.
    const ZeroSpeedCase cases[] = {{10, 40, infinity}, {40, 10, -infinity}, {20, 20, 0.0f}};
    std::unique_ptr<Object> object(AnimatedObject("Walker"));
    for (const ZeroSpeedCase& c : cases)
    {
        SCOPED_TRACE(c.end);
        AnimationController controller;
        controller.AddMatrixAnimation("hold", object.get(), c.start, c.end);
        controller.SetAnimationSpeed(0.0f, "hold");
        // A tolerance check cannot be used here, since infinity minus infinity is NaN and compares
        // false with any tolerance.
        EXPECT_EQ(controller.GetAnimationLength("hold"), c.seconds);
        ASSERT_TRUE(controller.Start(0.0f, "hold", 1, false, false));
        EXPECT_EQ(controller.GetDuration(), c.seconds);
        EXPECT_FALSE(std::isnan(controller.GetStartTime()));
        const float progress = controller.GetAnimationProgress("hold");
        // Both bounds also reject NaN, because every ordered comparison with NaN is false.
        EXPECT_GE(progress, 0.0f);
        EXPECT_LE(progress, 1.0f);
    }
}

TEST(AnimationController, TheFirstOfTwoEqualNamesIsUsed)
{
    std::unique_ptr<Object> object(AnimatedObject("Walker"));
    AnimationController controller;
    controller.AddMatrixAnimation("walk", object.get(), 0, 30);
    controller.AddMatrixAnimation("walk", object.get(), 0, 60);
    EXPECT_EQ(controller.FindAnimation("walk"), controller.GetAnimations()[0]);
    // The two ranges differ in length so that the result shows which was used: 30 frames give 1 s,
    // whereas the second animation would give 2 s.
    EXPECT_NEAR(controller.GetAnimationLength("walk"), 1.0f, 1e-5f);
    controller.SetAnimationSpeed(4.0f, "walk");
    EXPECT_FLOAT_EQ(controller.GetAnimations()[0]->speed, 4.0f);
    // The second animation keeps its initial speed of 1, so setting a speed by name changes one
    // record and not every record of that name.
    EXPECT_FLOAT_EQ(controller.GetAnimations()[1]->speed, 1.0f);
}

TEST(AnimationController, StartPlaysTheTransformAnimationAndStopFreezesIt)
{
    std::unique_ptr<Object> object(AnimatedObject("Walker"));
    AnimationController controller;
    controller.AddMatrixAnimation("walk", object.get(), 0, 60);
    EXPECT_FALSE(controller.IsAnimationStarted("walk"));
    EXPECT_FALSE(controller.IsAnyAnimationRunning());
    // An assertion rather than an expectation, because the checks below make sense only once the
    // animation has started.
    ASSERT_TRUE(controller.Start(0.0f, "walk", -1, false, false));
    EXPECT_EQ(controller.GetCurrent(), controller.FindAnimation("walk"));
    EXPECT_NEAR(controller.GetDuration(), 2.0f, 1e-5f);
    EXPECT_TRUE(controller.IsAnimationStarted("walk"));
    EXPECT_TRUE(controller.IsAnyAnimationRunning());
    // Only the range is checked, as the test does not fix how much time passes between the start
    // and this call.
    const float progress = controller.GetAnimationProgress("walk");
    EXPECT_GE(progress, 0.0f);
    EXPECT_LE(progress, 1.0f);
    controller.Stop("walk", true);
    // Freezing shows on the object itself, whose own animation speed becomes 0, and not just in
    // the controller's state.
    EXPECT_EQ(object->GetAnimationSpeed(), 0.0f);
}

TEST(AnimationController, ParametersStartAndReceiveTheStartTime)
{
    std::unique_ptr<Object> object(AnimatedObject("Walker"));
    AnimationController controller;
    controller.AddMatrixAnimation("walk", object.get(), 0, 60);
    TAnimationParams params;
    LogWatch log;
    // The parameters are still as constructed, with no name set, so the start is refused and
    // logged.
    EXPECT_FALSE(controller.Start(params));
    EXPECT_TRUE(Contains(log.Added(), "Error at function AnimationController::Start wrong animation parameters.\n"));
    params.name = "walk";
    // A negative start time marks the field as not yet filled in. Start takes the parameters by
    // reference and writes the time back, so a value of 0 or more afterwards proves that it was
    // replaced.
    params.startTime = -1.0f;
    // The non-zero blend time is what the blending check on the object's state below relies on.
    params.blendTime = 0.5f;
    EXPECT_TRUE(controller.Start(params));
    EXPECT_GE(params.startTime, 0.0f);
    EXPECT_TRUE(object->GetAnimationState().blending);
}

TEST(AnimationController, MeshAnimationsCannotBeBlended)
{
    std::unique_ptr<Object> object(AnimatedObject("Walker"));
    GeomObject flag("Flag");
    AnimationController controller;
    controller.AddMatrixAnimation("walk", object.get(), 0, 60);
    controller.AddMeshAnimation("wave", &flag, 0, 10);
    // Another animation runs first, so that the refused blend can be shown to leave the current
    // one in place.
    ASSERT_TRUE(controller.Start(0.0f, "walk", 1, false, false));
    LogWatch log;
    EXPECT_FALSE(controller.StartBlended(0.5f, "wave", 1, 0.0f, false, false));
    EXPECT_TRUE(Contains(log.Added(), "Error at function AnimationController::StartBlended impossible to start mesh "
                                      "animation with blending.\n"));
    EXPECT_EQ(controller.GetCurrent()->name, "walk");
}

namespace
{
// One call with a name that was never added, and the log text it must produce. The call checks its
// own return value where there is one, since the return types differ.
struct UnknownCase
{
    const char* what;
    std::function<void(AnimationController&)> call;
    const char* message;
};
} // namespace

TEST(AnimationController, UnknownNamesAreReported)
{
    const UnknownCase cases[] = {
        {"Start", [](AnimationController& c) { EXPECT_FALSE(c.Start(0.0f, "x", 1, false, false)); },
         "Error at function AnimationController::Start no animation with given name \"x\".\n"},
        {"StartBlended", [](AnimationController& c) { EXPECT_FALSE(c.StartBlended(1.0f, "x", 1, 0.0f, false, false)); },
         "Error at function AnimationController::StartBlended no animation with given name \"x\".\n"},
        {"Stop", [](AnimationController& c) { c.Stop("x", false); },
         "Error at function AnimationController::Stop no animation with given name \"x\".\n"},
        {"SetAnimationSpeed", [](AnimationController& c) { c.SetAnimationSpeed(2.0f, "x"); },
         "Error at function AnimationController::SetAnimationSpeed no animation with given name \"x\".\n"},
        {"GetAnimationLength", [](AnimationController& c) { EXPECT_EQ(c.GetAnimationLength("x"), 0.0f); },
         "Error at function AnimationController::GetAnimationLength no animation with name \"x\".\n"},
        {"IsAnimationStarted", [](AnimationController& c) { EXPECT_FALSE(c.IsAnimationStarted("x")); },
         "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown animation "
         "\"x\".\n"},
    };
    for (const UnknownCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        AnimationController controller;
        // The watch starts anew for each case, just before the call, so text logged by an earlier
        // case cannot satisfy the check.
        LogWatch log;
        c.call(controller);
        EXPECT_TRUE(Contains(log.Added(), c.message)) << log.Added();
        // An unknown name must leave the controller without a current animation, and asking for
        // its progress yields 0.
        EXPECT_EQ(controller.GetCurrent(), nullptr);
        EXPECT_EQ(controller.GetAnimationProgress("x"), 0.0f);
    }
}

TEST(AnimationController, SkeletalAnimationsShareOneModifierPerSkinnedObject)
{
    Scene scene(nullptr);
    const ScenePack::GeomObject record = SkinnedMeshRecord("Body", Translation(5, 0, 0),
                                                           {{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                            {{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                            {{2, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}}},
                                                           {{"Skeleton", 0}}, D3DXVECTOR3(0, 0, 1), 0, 0);
    GeomObject* body = new GeomObject(record, &scene);
    scene.GetRoot()->AddChild(body);
    scene.AddObject(body);
    Object* skeleton = AnimatedObject("Skeleton");
    scene.GetRoot()->AddChild(skeleton);
    scene.AddObject(skeleton);
    // World matrices are computed before the set-up, which the later check of the body's world
    // position depends on.
    scene.GetRoot()->UpdateHierarchy();
    // The body is hidden beforehand so that the visibility check below shows that adding the
    // animation turns it visible.
    body->SetVisible(false, false);

    {
        // The inner scope ends the controller's life while the scene and body still exist, so the
        // body can be inspected afterwards.
        AnimationController controller;
        controller.AddSkeletalAnimation("walk", 0, 30, &scene, "Skeleton", "Body");
        controller.AddSkeletalAnimation("run", 30, 60, &scene, "Skeleton", "Body");
        // Both animations name the same skeleton and body, so the second reuses the set-up of the
        // first. A second modifier would deform the same mesh twice.
        EXPECT_EQ(controller.GetSkeletalSetups().size(), 1u);
        ASSERT_EQ(controller.GetAnimations().size(), 2u);
        EXPECT_EQ(controller.GetAnimations()[1]->kind, AnimationRecord::KindSkeletal);
        // The record refers to the skeleton that carries the keys, not to the skinned body.
        EXPECT_EQ(controller.GetAnimations()[1]->object, skeleton);
        ASSERT_EQ(body->GetModifierCount(), 1);
        EXPECT_EQ(body->GetModifier(0)->GetName(), "SkeletalAnimationModifierSSE");
        EXPECT_TRUE(body->IsVisible());
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The set-up resets the local matrix to identity, yet the world matrix still holds the
        // original offset of 5 along x.
        EXPECT_TRUE(MatrixNear(body->GetLocalMatrix(), identity));
        EXPECT_TRUE(MatrixNear(body->GetWorldMatrix(), Translation(5, 0, 0)));
        EXPECT_TRUE(controller.Start(0.0f, "run", 1, true, false));
        EXPECT_TRUE(controller.IsAnimationStarted("run"));
        controller.SetSkeletalEnabled(false);

        LogWatch log;
        // Each call has one bad name: first the skinned body, then the skeleton. The two messages
        // differ, so a single log can show that both were reported, and neither call may leave a
        // record behind.
        controller.AddSkeletalAnimation("x", 0, 1, &scene, "Skeleton", "Nobody");
        controller.AddSkeletalAnimation("y", 0, 1, &scene, "Nobody", "Body");
        EXPECT_TRUE(Contains(log.Added(), "Error while adding animation no GeomObject with name \"Nobody\"\n"));
        EXPECT_TRUE(Contains(log.Added(), "Error while adding animation no object with name \"Nobody\"\n"));
        EXPECT_EQ(controller.GetAnimations().size(), 2u);
    }
    EXPECT_EQ(body->GetModifierCount(), 0) << "the controller takes its modifier back";
}
