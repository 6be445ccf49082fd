// Materials drawn on the device through all their passes: a light-mapped quad, a bump-lit quad with its ambient
// pass, and the coordinate set of a map that a meta effect reads.
#include "MaterialTestSupport.h"

#include <gtest/gtest.h>

namespace
{

class MaterialRenderTest : public MaterialDeviceTest
{
  protected:
    void HeadOnLight(float brightness)
    {
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {brightness, brightness, brightness, 1};
        light.Direction = {0, 0, 1};
        light.Position = {0, 0, -10};
        light.Attenuation0 = 1;
        light.Range = 1000;
        SetLight(0, light);
    }
};

} // namespace

TEST_F(MaterialRenderTest, LightMappedQuadShowsMapTimesLightTimesLightMap)
{
    HeadOnLight(1.0f);
    TestPackage package;
    std::unique_ptr<Material> material =
        package.Make("Ground", {{"Diffuse", 0xFFC04020, 0, 0}, {"Light", 0xFF808080, 1, 0}});
    ASSERT_EQ(1, material->GetPassCount());
    ASSERT_EQ("BasicDiffuseLight", material->GetEffect().GetName());
    ExpectNear({0xC0, 0x40, 0x20}, Draw(*material), "a mid-grey light map (stored at half) leaves the colour map");

    HeadOnLight(0.5f);
    ExpectNear({0x60, 0x20, 0x10}, Draw(*material), "under a half-bright light");
}

TEST_F(MaterialRenderTest, BumpMaterialAddsItsLightPassToTheAmbientPass)
{
    HeadOnLight(0.5f);
    FakeScene scene;
    scene.lights = {PointLight(0, 0, -10, 1000)};
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetRenderState(D3DRS_AMBIENT, 0x00404040);
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF404040);
    TestPackage package;
    std::unique_ptr<Material> material =
        package.Make("Rock", {{"Diffuse", 0xFF808080, 0, 0}, {"Bump", 0xFF8080FF, 0, 0}});
    ASSERT_EQ(2, material->GetPassCount()) << "one ambient pass and one pass for the one light";
    ASSERT_EQ("BasicDiffuseBumpOmni", material->GetEffect().GetName());
    ASSERT_EQ("OmniPass", material->GetTechniqueName());
    EXPECT_TRUE(material->NeedsTangents());
    // Ambient: half-grey map times a quarter texture factor; the light pass adds the map times the half light.
    ExpectNear({0x60, 0x60, 0x60}, Draw(*material), "ambient plus one light");

    cache->LightEnable(0, FALSE);
    ASSERT_EQ(1, material->GetPassCount());
    ExpectNear({0x20, 0x20, 0x20}, Draw(*material), "the ambient pass alone");
}

TEST_F(MaterialRenderTest, ChangedMapCoordinateSetExpandsTheScriptsAgain)
{
    HeadOnLight(1.0f);
    FakeScene scene;
    scene.lights = {PointLight(0, 0, -10, 1000)};
    TestPackage package;
    std::unique_ptr<Material> material =
        package.Make("Bumpy", {{"Diffuse", 0xFF808080, 0, 0}, {"Bump", 0xFF8080FF, 1, 0}});
    ASSERT_EQ(2, material->GetPassCount());
    // The scripts read the bump map's coordinate set through the map, not through a material value.
    EXPECT_EQ(1, *material->GetStaticVariables()["BumpTexCoordIndex"]);
    ExpectNear({0x80, 0x80, 0x80}, Draw(*material), "lit through the flat normal map on set 1");

    // Moving the map to another set makes the next pass expand the scripts again with it.
    material->GetEffect().GetBumpMap().SetTexCoordIndex(0);
    CDeviceStateCache::GetInstance()->PushStates();
    ASSERT_EQ(S_OK, material->BeginPass(device, 1));
    CDeviceStateCache::GetInstance()->PopStates();
    EXPECT_TRUE(material->IsDirty());
    EXPECT_EQ(2, material->GetPassCount());
    EXPECT_EQ(0, *material->GetStaticVariables()["BumpTexCoordIndex"]);
    EXPECT_FALSE(material->IsDirty());
    ExpectNear({0x80, 0x80, 0x80}, Draw(*material), "the same picture from set 0");
}
