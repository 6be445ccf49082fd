/*
 * These tests follow a light from its record through the LightManager to the device's eight light
 * slots, and check what is left when a light, a scene or a manager goes. A light has to be enabled
 * before it takes on new transforms or gets a slot; Update or Apply then fills the slots in list
 * order and switches off the ones no longer used. Lights are also held by scenes, excluded-light
 * lists and tuning bindings, so the later tests destroy the parties in different orders and check
 * that none reaches a dead one. Device tests switch the slots off at their end, because the state
 * cache is a singleton that outlives them.
 */
#include "Engine/CDeviceStateCache.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Scene.h"
#include "Engine/TuningControl.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/DestroyedInPlace.h"
#include "Support/SuiteDeviceTest.h"

#include <memory>
#include <vector>

namespace
{
// Fills in the spot values and the range for whatever type is asked for, so that a test can see
// which of them a given type ignores.
ScenePack::Light LightRecord(ScenePack::Light::Type type, const std::string& name)
{
    ScenePack::Light record;
    FillObject(record.mutable_object(), name, "", Translation(0, 0, 0));
    record.set_type(type);
    SetColor(record.mutable_diffuse(), 1.0f, 0.5f, 0.25f, 0.75f);
    SetColor(record.mutable_specular(), 0.2f, 0.3f, 0.4f);
    SetColor(record.mutable_ambient(), 0.1f, 0.1f, 0.1f);
    record.set_range(800);
    record.set_falloff(2);
    record.set_attenconst(0.5f);
    record.set_attenlinear(0.01f);
    record.set_attenquad(0.001f);
    record.set_theta(0.4f);
    record.set_phi(0.8f);
    record.add_excludedobject("Ground01");
    return record;
}

std::unique_ptr<Light> MakeLight(ScenePack::Light::Type type, const std::string& name = "Omni01")
{
    return std::unique_ptr<Light>(new Light(LightRecord(type, name)));
}

using LightDeviceTest = SuiteDeviceTest<64, 64>;

// As the editor changes a value: stored, then announced.
void Change(TuningControl& tuning, const std::string& path, float value)
{
    *tuning.GetValue(path) = value;
    tuning.NotifyValueChanged(path, value);
}
} // namespace

TEST(LightRecords, TypesTakeWhatTheirRecordsMean)
{
    std::unique_ptr<Light> point = MakeLight(ScenePack::Light::POINT);
    EXPECT_EQ(point->GetType(), ObjectTypeLight);
    EXPECT_EQ(point->GetDescription().Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(point->GetDescription().Range, 800.0f);
    EXPECT_FLOAT_EQ(point->GetLightingRange(), 800.0f);
    EXPECT_FLOAT_EQ(point->GetDescription().Attenuation1, 0.01f);
    // The record says 2, but falloff belongs to spot lights and a point light leaves it at 0.
    EXPECT_FLOAT_EQ(point->GetDescription().Falloff, 0.0f);
    EXPECT_FLOAT_EQ(point->GetDescription().Diffuse.a, 0.75f);
    // Loading does not switch a light on; the tests that need it lit call Enable() themselves or
    // bind it to tuning.
    EXPECT_FALSE(point->IsEnabled());

    std::unique_ptr<Light> spot = MakeLight(ScenePack::Light::SPOT);
    EXPECT_EQ(spot->GetDescription().Type, D3DLIGHT_SPOT);
    EXPECT_FLOAT_EQ(spot->GetDescription().Falloff, 2.0f);
    EXPECT_FLOAT_EQ(spot->GetDescription().Theta, 0.4f);
    EXPECT_FLOAT_EQ(spot->GetDescription().Phi, 0.8f);

    std::unique_ptr<Light> sun = MakeLight(ScenePack::Light::DIRECTIONAL);
    EXPECT_EQ(sun->GetDescription().Type, D3DLIGHT_DIRECTIONAL);
    // A directional light has no range: the 800 in the record is dropped both here and in the
    // device description.
    EXPECT_FLOAT_EQ(sun->GetLightingRange(), 0.0f);
    EXPECT_FLOAT_EQ(sun->GetDescription().Range, 0.0f);

    EXPECT_TRUE(point->IsObjectExcluded("Ground01"));
    // Names are compared whole, so neither a shorter name nor one with a trailing space matches
    // "Ground01".
    EXPECT_FALSE(point->IsObjectExcluded("Ground0"));
    EXPECT_FALSE(point->IsObjectExcluded("Ground01 "));
}

TEST(LightTransform, DirectionIsTheNegatedLocalZOfTheWorldMatrixAndDisabledLightsStay)
{
    std::unique_ptr<Light> light = MakeLight(ScenePack::Light::SPOT);
    Object parent("Mast");
    parent.AddChild(light.get());
    D3DXMATRIX rotation;
    D3DXMatrixRotationX(&rotation, D3DX_PI / 2.0f);
    // With row vectors the left matrix applies first: the mast is turned and then moved, so the
    // light, which has no offset of its own, ends up at (5, 6, 7).
    parent.SetWorldMatrix(rotation * Translation(5, 6, 7));
    // Must come before UpdateHierarchy, because a disabled light does not take on the new matrix,
    // as the second half shows.
    light->Enable();
    parent.UpdateHierarchy();
    // Rotating 90 degrees about X turns local +Z into world -Y: the light shines along +Y.
    EXPECT_NEAR(light->GetDirection().x, 0.0f, 1e-5f);
    EXPECT_NEAR(light->GetDirection().y, 1.0f, 1e-5f);
    EXPECT_NEAR(light->GetDirection().z, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(light->GetDescription().Position.x, 5.0f);

    light->Disable();
    parent.SetWorldMatrix(Translation(50, 60, 70));
    parent.UpdateHierarchy();
    // Position and direction both keep the values from the last update made while the light was
    // on.
    EXPECT_FLOAT_EQ(light->GetDescription().Position.x, 5.0f);
    EXPECT_NEAR(light->GetDirection().y, 1.0f, 1e-5f);
}

TEST(LightNumbering, DisabledLightsGetMinusOneAndTheRestCountUp)
{
    std::vector<std::unique_ptr<Light>> lights;
    LightManager manager;
    for (int i = 0; i < 3; ++i)
    {
        lights.push_back(MakeLight(ScenePack::Light::POINT));
        lights.back()->Enable();
        manager.AddLight(lights.back().get());
    }
    lights[1]->Disable();
    // Numbers run over the enabled lights alone: light 1 gets -1 and light 2 moves up to 1,
    // leaving no gap. This step works without a device.
    manager.Renumber();
    EXPECT_EQ(lights[0]->GetDeviceIndex(), 0);
    EXPECT_EQ(lights[1]->GetDeviceIndex(), -1);
    EXPECT_EQ(lights[2]->GetDeviceIndex(), 1);
}

TEST_F(LightDeviceTest, EnabledLightsFillTheEightSlotsInListOrder)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    std::vector<std::unique_ptr<Light>> lights;
    LightManager manager;
    for (int i = 0; i < 10; ++i)
    {
        lights.push_back(MakeLight(ScenePack::Light::POINT, "Omni" + std::to_string(i)));
        lights.back()->Enable();
        // The x position equals the light's number, so that the light found in a device slot can
        // be recognised below.
        lights.back()->SetWorldMatrix(Translation(static_cast<float>(i), 0, 0));
        manager.AddLight(lights.back().get());
    }
    lights[2]->Disable();
    // A value no slot can have, to show whether Update touches the index of a light that finds no
    // slot.
    lights[9]->SetDeviceIndex(42);
    manager.Update();

    ASSERT_EQ(manager.GetActiveLights().size(), 8u);
    EXPECT_EQ(cache->GetEnabledLightCount(), 8);
    // Lights 0, 1, 3..8 take slots 0..7; 2 is off and 9 sits this frame out.
    const int expectedLight[8] = {0, 1, 3, 4, 5, 6, 7, 8};
    for (DWORD slot = 0; slot < 8; ++slot)
    {
        BOOL enabled = FALSE;
        // Asks the device itself, since the count above comes from the cache and would not show a
        // call that never got through.
        ASSERT_EQ(device->GetLightEnable(slot, &enabled), D3D_OK) << slot;
        EXPECT_TRUE(enabled) << slot;
        D3DLIGHT9 onDevice;
        ASSERT_EQ(device->GetLight(slot, &onDevice), D3D_OK) << slot;
        EXPECT_FLOAT_EQ(onDevice.Position.x, static_cast<float>(expectedLight[slot])) << slot;
        EXPECT_EQ(lights[static_cast<size_t>(expectedLight[slot])]->GetDeviceIndex(), static_cast<int>(slot));
    }
    // A light left out keeps its old index, so an index alone does not prove that the light holds
    // a slot this frame.
    EXPECT_EQ(lights[9]->GetDeviceIndex(), 42);

    // Next frame with fewer lights, through the name the scene's render pass calls: the slots they left are
    // switched off.
    for (int i = 3; i < 10; ++i)
        lights[static_cast<size_t>(i)]->Disable();
    manager.Apply();
    // Applying a manager also makes it the cache's current light list.
    EXPECT_EQ(cache->GetLightList(), &manager);
    EXPECT_EQ(manager.GetActiveLights(), (std::vector<Light*>{lights[0].get(), lights[1].get()}));
    EXPECT_EQ(cache->GetEnabledLightCount(), 2);
    BOOL enabled = TRUE;
    // Slot 2 was lit in the last frame and has no light now. If it were not switched off, the old
    // light there would go on shining.
    device->GetLightEnable(2, &enabled);
    EXPECT_FALSE(enabled);
    device->GetLightEnable(1, &enabled);
    EXPECT_TRUE(enabled);

    for (auto& light : lights)
        light->Disable();
    // An empty frame has to clear the slots as well, including the two that were still lit.
    manager.Update();
    EXPECT_EQ(cache->GetEnabledLightCount(), 0);
    EXPECT_TRUE(manager.GetActiveLights().empty());
}

TEST(LightTuning, ValuesUnderTheLightsNameDriveItsAttenuationRangeEnableAndColour)
{
    ScenePack::Light record;
    // The space and the dot in this name become underscores in the tuning path, where a dot
    // separates the parts.
    FillObject(record.mutable_object(), "Omni 01.Sun", "", Translation(0, 0, 0));
    record.set_type(ScenePack::Light::POINT);
    SetColor(record.mutable_diffuse(), 1.0f, 0.9f, 0.8f);
    SetColor(record.mutable_specular(), 0.5f, 0.5f, 0.5f);
    SetColor(record.mutable_ambient(), 0.1f, 0.2f, 0.3f);
    record.set_range(300);
    record.set_attenconst(1);
    record.set_attenlinear(0.5f);
    record.set_attenquad(0.25f);
    TuningControl tuning;
    {
        // The inner block ends the scene before the tuning control, so the change after it meets
        // values whose light is gone.
        Scene scene(nullptr);
        Light* light = new Light(record);
        ASSERT_TRUE(scene.AddObject(light));
        scene.InitEffects(&tuning, "Scene.");

        const std::string base = "Scene.Omni_01_Sun.";
        EXPECT_FLOAT_EQ(*tuning.GetValue(base + "Range"), 300.0f);
        EXPECT_FLOAT_EQ(*tuning.GetValue(base + "AttenuationLinear"), 0.5f);
        EXPECT_FLOAT_EQ(*tuning.GetValue(base + "Color.g"), 0.9f);
        // Nothing here called Enable(), and a light starts off when loaded: it is on once the
        // scene has bound it.
        EXPECT_TRUE(light->IsEnabled());

        // Enable is a float with its limit at 0.5, and that value itself still means off; 0.51
        // means on.
        Change(tuning, base + "Enable", 0.5f);
        EXPECT_FALSE(light->IsEnabled());
        Change(tuning, base + "Enable", 0.51f);
        EXPECT_TRUE(light->IsEnabled());

        Change(tuning, base + "Color.r", 1.0f);
        Change(tuning, base + "Color.g", 0.5f);
        Change(tuning, base + "Color.b", 0.0f);
        // A reference, so the checks further down see the changes made after this line.
        const D3DLIGHT9& d = light->GetDescription();
        EXPECT_FLOAT_EQ(d.Diffuse.g, 0.5f);
        EXPECT_FLOAT_EQ(d.Specular.g, 0.5f);
        EXPECT_FLOAT_EQ(d.Specular.a, 1.0f);
        // The tuning colour goes to diffuse and specular; ambient keeps the 0.2 from its record.
        EXPECT_FLOAT_EQ(d.Ambient.g, 0.2f);

        Change(tuning, base + "Range", 50.0f);
        EXPECT_FLOAT_EQ(light->GetLightingRange(), 50.0f);
        // The tuned range changes the lighting range, while the range in the device description
        // stays at the record's 300.
        EXPECT_FLOAT_EQ(d.Range, 300.0f);
        Change(tuning, base + "AttenuationQuadratic", 0.125f);
        EXPECT_FLOAT_EQ(d.Attenuation2, 0.125f);
        Change(tuning, base + "ShaderAttenuationSmooth", 3.0f);
        EXPECT_FLOAT_EQ(light->GetAttenuationSmooth(), 3.0f);
    }
    // The scene's lights are gone: their bindings went with them.
    Change(tuning, "Scene.Omni_01_Sun.Enable", 0.0f);
    // The tuning control still holds the value after the scene has gone, so both calls are valid
    // and simply have no light left to reach.
    tuning.NotifyAllCallbacks();
}

TEST_F(LightDeviceTest, ASharedManagerForgetsTheLightsOfADeletedScene)
{
    // The manager several scenes share outlives them.
    LightManager shared;
    LightManager other;
    // Declared after the managers, so that it is destroyed before them.
    Scene keeper(device);
    auto leaving = std::make_unique<Scene>(device);
    Light* early = MakeLight(ScenePack::Light::POINT, "Early").release();
    Light* kept = MakeLight(ScenePack::Light::POINT, "Kept").release();
    Light* moved = MakeLight(ScenePack::Light::POINT, "Moved").release();
    ASSERT_TRUE(leaving->AddObject(early));
    ASSERT_TRUE(keeper.AddObject(kept));
    // Handing over a manager brings the scene's lights along, in the order of the calls: "Early"
    // first, "Kept" second.
    leaving->SetLightManager(&shared);
    keeper.SetLightManager(&shared);
    ASSERT_EQ(shared.GetLights(), (std::vector<Light*>{early, kept}));
    shared.Apply();
    ASSERT_EQ(shared.GetActiveLights().size(), 2u);
    // "Early" has slot 0 and "Kept" slot 1, the state from which the deletion has to renumber.
    EXPECT_EQ(kept->GetDeviceIndex(), 1);

    leaving.reset();
    EXPECT_EQ(shared.GetLights(), (std::vector<Light*>{kept}));
    // The active list is corrected at once, without waiting for the next Update, so nobody can
    // pick up a deleted light in between.
    EXPECT_EQ(shared.GetActiveLights(), (std::vector<Light*>{kept})) << "no light of the deleted scene";
    EXPECT_EQ(kept->GetDeviceIndex(), 0) << "renumbered without it";
    keeper.Render();
    // "Kept" now lights slot 0, and the slot 1 it used before is switched off.
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetEnabledLightCount(), 1);

    // A scene that moves to another shared manager leaves the first one too.
    {
        Scene mover(device);
        ASSERT_TRUE(mover.AddObject(moved));
        mover.SetLightManager(&shared);
        // The second call has to take the light out of the first manager before the new one has
        // it; otherwise both would light it.
        mover.SetLightManager(&other);
        EXPECT_EQ(shared.GetLights(), (std::vector<Light*>{kept}));
        EXPECT_EQ(other.GetLights(), (std::vector<Light*>{moved}));
    }
    // The mover scene ended with the block and took its light out of the manager that outlives it.
    EXPECT_TRUE(other.GetLights().empty());
    for (DWORD slot = 0; slot < 8; ++slot)
        CDeviceStateCache::GetInstance()->LightEnable(slot, FALSE);
}

TEST_F(LightDeviceTest, ALightTakenOutOfItsSceneAndDeletedLeavesEveryHolder)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    TuningControl tuning;
    Scene scene(device);
    // The storage stays in place after Destroy(), so a late write into the dead light can be
    // detected instead of going unnoticed.
    DestroyedInPlace<Light> gone(LightRecord(ScenePack::Light::POINT, "Gone"));
    Light* kept = MakeLight(ScenePack::Light::POINT, "Kept").release();
    ASSERT_TRUE(scene.AddObject(gone.Get()));
    ASSERT_TRUE(scene.AddObject(kept));
    // Both lights shun the ground; its clone copies that list.
    GeomObject* ground = new GeomObject("Ground01");
    ground->AddExcludedLight(gone.Get());
    ground->AddExcludedLight(kept);
    ASSERT_TRUE(scene.AddObject(ground));
    GeomObject* copy = ground->Clone("_2", &scene, nullptr, false, false, true, false);
    ASSERT_NE(copy, nullptr);
    scene.InitEffects(&tuning, "Scene.");
    // One frame puts both lights into the active list, so that there is a stale entry to remove
    // later.
    scene.Render();
    ASSERT_EQ(scene.GetLightManager()->GetActiveLights(), (std::vector<Light*>{gone.Get(), kept}));

    // Taken out, the light stays in every list; the host that deletes it detaches it first.
    scene.RemoveObject(gone.Get());
    // RemoveObject does not take the light out of the light lists or from its parent; its
    // destructor clears the lists.
    EXPECT_EQ(scene.GetLights().size(), 2u);
    EXPECT_EQ(scene.GetLightManager()->GetLights().size(), 2u);
    // The parent link is cut by hand, and before Destroy(), while the light can still be asked for
    // its parent.
    gone.Get()->GetParent()->RemoveChild(gone.Get());
    gone.Destroy();

    // Checked before anything reads the lists again: a light still listed would be read after its end.
    ASSERT_EQ(scene.GetLights(), (std::vector<Light*>{kept}));
    ASSERT_EQ(scene.GetLightManager()->GetLights(), (std::vector<Light*>{kept}));
    ASSERT_EQ(scene.GetLightManager()->GetActiveLights(), (std::vector<Light*>{kept}));
    EXPECT_EQ(kept->GetDeviceIndex(), 0) << "renumbered without it";
    for (GeomObject* object : {ground, copy})
        ASSERT_EQ(object->GetExcludedLights(), (std::vector<Light*>{kept})) << object->GetName();

    // The next frame, the light culling of each object and every tuning value of the deleted light.
    scene.Render();
    EXPECT_EQ(scene.GetLightManager()->GetActiveLights(), (std::vector<Light*>{kept}));
    EXPECT_EQ(cache->GetEnabledLightCount(), 1);
    for (GeomObject* object : {ground, copy})
    {
        std::vector<Light*> culled;
        std::vector<DWORD> switchedOff;
        object->CullLights(&culled, &switchedOff);
        // The kept light is on both objects' excluded lists and is culled for that reason; the
        // deleted one no longer appears.
        EXPECT_EQ(culled, (std::vector<Light*>{kept})) << object->GetName();
        // CullLights switches slots off on the device. They go back on here so that the copy
        // starts from the same state as the ground.
        for (DWORD slot : switchedOff)
            cache->LightEnable(slot, TRUE);
    }
    // These are the values that a light binds. A binding left behind would write 0.25 into the
    // dead light's storage.
    for (const char* path : {"Enable", "Range", "ShaderAttenuationSmooth", "AttenuationConst", "AttenuationLinear",
                             "AttenuationQuadratic", "Color.r", "Color.g", "Color.b"})
        Change(tuning, std::string("Scene.Gone.") + path, 0.25f);
    tuning.NotifyAllCallbacks();
    EXPECT_TRUE(gone.IsUntouched()) << "nothing wrote into the deleted light";

    // The kept light is still bound, and binding again binds only it.
    Change(tuning, "Scene.Kept.Range", 55.0f);
    EXPECT_FLOAT_EQ(kept->GetLightingRange(), 55.0f);
    // Binding a second time goes through the scene's lights again, which would reach the deleted
    // one if it were still listed.
    scene.InitEffects(&tuning, "Scene.");
    Change(tuning, "Scene.Kept.Enable", 0.0f);
    EXPECT_FALSE(kept->IsEnabled());
    EXPECT_TRUE(gone.IsUntouched());
    for (DWORD slot = 0; slot < 8; ++slot)
        cache->LightEnable(slot, FALSE);
}

TEST(LightHolders, HoldersThatGoBeforeTheLightAreNeverCalledBack)
{
    // Declared first and reset by hand at the end, so the light outlives the holders below.
    std::unique_ptr<Light> light = MakeLight(ScenePack::Light::POINT);
    DestroyedInPlace<Scene> scene(nullptr);
    DestroyedInPlace<GeomObject> ground(std::string("Ground01"));
    DestroyedInPlace<LightManager> shared;
    TuningControl tuning;
    ASSERT_TRUE(scene.Get()->AddObject(light.get()));
    scene.Get()->InitEffects(&tuning, "Scene.");
    ground.Get()->AddExcludedLight(light.get());
    shared.Get()->AddLight(light.get());
    // The scene lets the light go and then goes itself, with its own manager; the object and the shared manager
    // go too. The light outlives them all.
    scene.Get()->RemoveObject(light.get());
    // Taking the light out of both the scene and its root leaves it to the unique_ptr; the scene's
    // own end must not delete it too.
    scene.Get()->GetRoot()->RemoveChild(light.get());
    ground.Destroy();
    shared.Destroy();
    scene.Destroy();
    // The light is still alive here, so a binding that survived the scene would change its range
    // from 800 to 5.
    Change(tuning, "Scene.Omni01.Range", 5.0f);
    EXPECT_FLOAT_EQ(light->GetLightingRange(), 800.0f) << "the scene's bindings went with it";
    // The light goes last. If it still knew one of its former holders, its destructor would write
    // into that holder's storage, and the three checks that follow would see it.
    light.reset();
    EXPECT_TRUE(ground.IsUntouched());
    EXPECT_TRUE(shared.IsUntouched());
    EXPECT_TRUE(scene.IsUntouched());
}
