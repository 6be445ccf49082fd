// A scene with thousands of lights bound to tuning values ends in time that grows with the number of lights, and
// takes every one of their bindings back.
#include "Engine/Light.h"
#include "Engine/Scene.h"
#include "Engine/TuningControl.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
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

    const auto started = std::chrono::steady_clock::now();
    scene.reset();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Every binding went with its light: nothing calls into a deleted one.
    tuning.NotifyAllCallbacks();
    tuning.NotifyValueChanged("Scene.Omni17.Range", 7.0f);
    // A pass over every table for each binding took five seconds and more here.
    EXPECT_LT(seconds, 1.5);
}
