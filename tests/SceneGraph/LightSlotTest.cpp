// A light that sits a frame out keeps its old device index; the slot that index names may be another light's by
// then, and switching that light off for one object must not darken the other.
#include "Engine/CDeviceStateCache.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/SuiteDeviceTest.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
std::unique_ptr<Light> PointLight(const std::string& name, const D3DXVECTOR3& position, float range)
{
    ScenePack::Light record;
    FillObject(record.mutable_object(), name, "", Translation(position.x, position.y, position.z));
    record.set_type(ScenePack::Light::POINT);
    SetColor(record.mutable_diffuse(), 1, 1, 1);
    SetColor(record.mutable_specular(), 1, 1, 1);
    SetColor(record.mutable_ambient(), 0, 0, 0);
    record.set_range(range);
    record.set_attenconst(1);
    std::unique_ptr<Light> light(new Light(record));
    light->SetWorldMatrix(Translation(position.x, position.y, position.z));
    light->SetLightingRange(range);
    light->Enable();
    return light;
}

// A unit box at the origin, without a material, so range culling applies.
std::unique_ptr<GeomObject> Box()
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), "Box", "", Translation(0, 0, 0));
    FillMesh(record.add_meshframe()->add_mesh(), {{0, 0, 0}, {1, 1, 1}, {0, 1, 0}}, {0, 1, 2});
    std::unique_ptr<GeomObject> box(new GeomObject(record, nullptr));
    box->SetWorldMatrix(Translation(0, 0, 0));
    return box;
}

// Nine enabled lights, the ninth ("Far") out of range of the box: the first frame the first light is off and the
// ninth takes slot 7; the next frame the first is back, the ninth sits out and keeps index 7, now the eighth's slot.
class LightSlotTest : public SuiteDeviceTest<64, 64>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest<64, 64>::SetUp();
        for (int i = 0; i < 8; ++i)
            lights.push_back(PointLight("Near" + std::to_string(i), {0.5f, 0.5f, 0.5f}, 100.0f));
        lights.push_back(PointLight("Far", {50.0f, 0.0f, 0.0f}, 1.0f));
        for (auto& light : lights)
            manager.AddLight(light.get());
        lights[0]->Disable();
        manager.Update();
        ASSERT_EQ(lights[8]->GetDeviceIndex(), 7);
        lights[0]->Enable();
        manager.Update();
    }
    void TearDown() override
    {
        for (DWORD slot = 0; slot < LightManager::kSlotCount; ++slot)
            CDeviceStateCache::GetInstance()->LightEnable(slot, FALSE);
    }

    bool SlotOn(DWORD slot) const
    {
        BOOL enabled = FALSE;
        EXPECT_EQ(device->GetLightEnable(slot, &enabled), D3D_OK) << slot;
        return enabled != FALSE && CDeviceStateCache::GetInstance()->IsLightEnabled(slot);
    }

    std::vector<std::unique_ptr<Light>> lights;
    LightManager manager;
};
} // namespace

TEST_F(LightSlotTest, TheNinthLightKeepsItsIndexButHoldsNoSlot)
{
    EXPECT_EQ(lights[8]->GetDeviceIndex(), 7) << "the index stays as it was";
    EXPECT_EQ(lights[7]->GetDeviceIndex(), 7);
    ASSERT_EQ(manager.GetActiveLights().size(), 8u);
    EXPECT_EQ(manager.GetActiveLights()[7], lights[7].get());
    EXPECT_TRUE(manager.HoldsSlot(lights[7].get()));
    EXPECT_FALSE(manager.HoldsSlot(lights[8].get()));
    EXPECT_TRUE(SlotOn(7));
}

TEST_F(LightSlotTest, CullingTheLightWithoutASlotLeavesTheOtherLightsSlotOn)
{
    struct Case
    {
        const char* what;
        bool excluded;
    };
    const Case cases[] = {{"out of range", false}, {"excluded", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<GeomObject> box = Box();
        if (c.excluded)
        {
            box->SetLightCulling(false);
            box->AddExcludedLight(lights[8].get());
        }
        std::vector<Light*> culled;
        std::vector<DWORD> switchedOff;
        box->CullLights(&culled, &switchedOff);
        EXPECT_EQ(culled, std::vector<Light*>{lights[8].get()}) << "the light is still in the set";
        EXPECT_TRUE(switchedOff.empty());
        EXPECT_TRUE(SlotOn(7)) << "the eighth light's slot";
        EXPECT_EQ(CDeviceStateCache::GetInstance()->GetEnabledLightCount(), 8);
    }

    // The eighth light itself, excluded, does switch its slot off for the object.
    std::unique_ptr<GeomObject> box = Box();
    box->AddExcludedLight(lights[7].get());
    std::vector<Light*> culled;
    std::vector<DWORD> switchedOff;
    box->CullLights(&culled, &switchedOff);
    EXPECT_EQ(culled, (std::vector<Light*>{lights[7].get(), lights[8].get()}));
    EXPECT_EQ(switchedOff, std::vector<DWORD>{7});
    EXPECT_FALSE(SlotOn(7));
}

TEST_F(LightSlotTest, SwitchingTheDeviceLightReachesOnlyTheLightsOwnSlot)
{
    lights[8]->SetDeviceEnabled(false);
    EXPECT_TRUE(SlotOn(7)) << "the ninth light has no slot this frame";
    lights[7]->SetDeviceEnabled(false);
    EXPECT_FALSE(SlotOn(7));
    lights[7]->SetDeviceEnabled(true);
    EXPECT_TRUE(SlotOn(7));

    // Without a frame of its manager since, no light holds a slot.
    LightManager other;
    other.Update();
    lights[7]->SetDeviceEnabled(true);
    EXPECT_FALSE(SlotOn(7));
}
