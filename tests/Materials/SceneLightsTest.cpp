// The scene graph's lights and camera as the standard variables see them.
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/SceneStandardVariableSource.h"
#include "MaterialTestSupport.h"

#include <d3dx9math.h>
#include <gtest/gtest.h>

namespace
{

using SceneLightsTest = MaterialDeviceTest;

} // namespace

// Follows a light's values the whole way: from the scene light through the applied manager and the
// variable source into the technique's variables for one pass. The lights are declared before the
// manager, which gets raw pointers, so they outlive it.
TEST_F(SceneLightsTest, ActiveLightsOfTheCurrentManagerReachTheMaterial)
{
    std::unique_ptr<Light> first = MakeSceneLight("Sun", 10, 300);
    std::unique_ptr<Light> second = MakeSceneLight("Lamp", 20, 40);
    auto manager = std::make_unique<LightManager>();
    manager->AddLight(first.get());
    manager->AddLight(second.get());
    manager->Apply();

    SceneStandardVariableSource* source = SceneStandardVariableSource::GetInstance();
    ASSERT_EQ(source, StandardVariableSource::GetCurrent()) << "the scene graph's view unless a test sets one";
    size_t count = 0;
    ASSERT_TRUE(source->GetActiveLightCount(&count));
    ASSERT_EQ(2u, count);
    // Index 1 is the second light added, so x 20 and range 40 come from the lamp and cannot be
    // mistaken for the sun's 10 and 300.
    const ShaderLight lamp = source->GetActiveLight(1);
    EXPECT_FLOAT_EQ(20.0f, lamp.positionRow[0]);
    EXPECT_FLOAT_EQ(1.0f, lamp.positionRow[3]);
    EXPECT_FLOAT_EQ(40.0f, lamp.shaderRange);

    TestPackage package;
    std::unique_ptr<Material> material =
        package.Make("Rock", {{"Diffuse", 0xFF808080, 0, 0}, {"Bump", 0xFF8080FF, 0, 0}});
    ASSERT_EQ(3, material->GetPassCount()) << "ambient and one pass a light";
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // BeginPass changes device states, so the push and pop around it keep them from reaching later
    // tests.
    cache->PushStates();
    // Pass 0 is the ambient one and pass 1 the sun's, so pass 2 must carry the lamp.
    ASSERT_EQ(S_OK, material->BeginPass(device, 2));
    cache->PopStates();
    Technique* technique = material->GetTechnique();
    EXPECT_FLOAT_EQ(20.0f, technique->GetVariable("LightPosition")->GetVector()[0]) << "the second light's pass";
    EXPECT_FLOAT_EQ(40.0f, technique->GetVariable("LightRange")->GetVector()[0]);

    // A manager that is gone is not read any more.
    manager.reset();
    EXPECT_FALSE(source->GetActiveLightCount(&count));
    D3DVECTOR eye;
    EXPECT_FALSE(source->GetEyePosition(&eye)) << "no camera has been applied in this program";
}
