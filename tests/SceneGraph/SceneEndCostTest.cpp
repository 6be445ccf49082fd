// A scene with thousands of lights bound to tuning values takes every one of their bindings back as it ends, each at
// the cost of its own entries.
#include "Engine/Light.h"
#include "Engine/Scene.h"
#include "Engine/TuningControl.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

TEST(SceneEndCost, ASceneWithThousandsOfBoundLightsEndsQuickly)
{
    const int count = 3000;
    TuningControl tuning;
    auto scene = std::make_unique<Scene>(nullptr);
    ScenePack::Scene package;
    for (int i = 0; i < count; ++i)
    {
        Light* light = new Light(*AddLight(package, "Omni" + std::to_string(i), "", Translation(0, 0, 0)));
        ASSERT_TRUE(scene->AddObject(light));
    }
    scene->InitEffects(&tuning, "Scene.");
    // The bindings reach the lights while the scene lives.
    tuning.NotifyValueChanged("Scene.Omni17.Range", 42.0f);
    EXPECT_FLOAT_EQ(static_cast<Light*>(scene->FindObject("Omni17", ObjectTypeLight))->GetLightingRange(), 42.0f);

    const std::int64_t before = tuning.GetRemovalSteps();
    scene.reset();
    const std::int64_t steps = tuning.GetRemovalSteps() - before;
    // Every binding went with its light: nothing calls into a deleted one.
    tuning.NotifyAllCallbacks();
    tuning.NotifyValueChanged("Scene.Omni17.Range", 7.0f);
    // Each light's five bindings take back their own nine entries and step through no other. Counted, not timed: a
    // pass over every table for each binding stepped through hundreds of millions of entries, five seconds and more
    // here, and the rest of a scene's end takes longer than its lights' bindings on a slow machine.
    EXPECT_GT(steps, 0);
    EXPECT_LE(steps, 9 * std::int64_t(count));
}
