// The valley application's set-up on the shipped scene: the camera tour's viewpoints and forbidden pairs, the
// field of view by screen aspect, the river's variables and the cars taking turns on the road.
#include "CTarnwickApp.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/EffectVariable.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"

#include "Support/ContentStorage.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace
{
class SetupApp : public CTarnwickApp
{
  public:
    SetupApp() : CTarnwickApp(std::string()) {}
    void InitSound() override {}
};

class PlayerSceneSetup : public SuiteDeviceTest<64, 64>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        ReleaseEffectManager();
        GetEffectManager(Storage::GetMainStorage());
        content = std::make_unique<ContentStorage>();
        app = std::make_unique<SetupApp>();
        app->m_pd3dDevice = device;
        app->m_pStateCache = CDeviceStateCache::GetInstance();
        device->GetDeviceCaps(&app->m_d3dCaps);
        app->m_CameraAspect = 4.0f / 3.0f;
        app->m_Tuning.SetResourceReader([](std::uint16_t, std::string& bytes) {
            std::ifstream file(TARNWICK_CONTENT_DIR "/Values.txt", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            return !bytes.empty();
        });
        ASSERT_TRUE(app->m_Tuning.LoadFromResource());
        ASSERT_EQ(app->LoadScene(), S_OK);
    }
    void TearDown() override
    {
        if (app)
        {
            app->DeleteSceneResources();
            delete app->m_pMainScene;
            app->m_pMainScene = nullptr;
            app->m_pd3dDevice = nullptr;
            app.reset();
        }
        content.reset();
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        ReleaseEffectManager();
    }

    std::unique_ptr<ContentStorage> content;
    std::unique_ptr<SetupApp> app;
};
} // namespace

TEST_F(PlayerSceneSetup, TheTourHasEveryAuthoredViewpointAndItsForbiddenPairs)
{
    EXPECT_EQ(app->m_CameraSequencer.GetPicker().GetCount(), 16u);
    ASSERT_NE(app->m_CameraSequencer.GetCamera(), nullptr);
    EXPECT_EQ(app->m_CameraSequencer.GetCamera()->GetName(), "MainCamera01");
    const char* const forbidden[][2] = {{"Camera02_03", "Camera03_03"},
                                        {"Camera02_02", "Camera03_03"},
                                        {"Camera02_02", "Camera03_01"},
                                        {"Camera02_02", "Camera03_02"},
                                        {"Camera02_03", "Camera04_02"}};
    for (const auto& pair : forbidden)
    {
        Object* a = app->m_pMainScene->FindCamera(pair[0]);
        Object* b = app->m_pMainScene->FindCamera(pair[1]);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(app->m_CameraSequencer.IsForbidden(a, b)) << pair[0] << " " << pair[1];
        EXPECT_TRUE(app->m_CameraSequencer.IsForbidden(b, a)) << pair[1] << " " << pair[0];
    }
    EXPECT_FALSE(app->m_CameraSequencer.IsForbidden(app->m_pMainScene->FindCamera("Camera01_01"),
                                                    app->m_pMainScene->FindCamera("Camera02_01")));
    // The rocking rides on the tour's camera, rotation first.
    Camera* main = app->m_CameraSequencer.GetCamera();
    ASSERT_EQ(main->GetModifierCount(), 2);
    EXPECT_EQ(main->GetModifier(0), &app->m_CameraRotationNoise);
    EXPECT_EQ(main->GetModifier(1), &app->m_CameraTranslationNoise);
}

TEST_F(PlayerSceneSetup, FieldOfViewFollowsTheAspectTableFromTheAuthoredValue)
{
    struct Case
    {
        float aspect;
        int monitorAspect;
        float expectedScale;
    };
    *app->m_Tuning.GetFloat("Camera.Aspect_5_4.FOVScale", 1.0f) = 1.1f;
    *app->m_Tuning.GetFloat("Camera.Aspect_4_3.FOVScale", 1.0f) = 1.2f;
    *app->m_Tuning.GetFloat("Camera.Aspect_16_10.FOVScale", 1.0f) = 1.3f;
    *app->m_Tuning.GetFloat("Camera.Aspect_16_9.FOVScale", 1.0f) = 1.4f;
    const Case cases[] = {{1.25f, 4, 1.1f},      {1.3333334f, 4, 1.2f}, {1.6f, 4, 1.3f}, {1.6f, 1, 1.2f},
                          {1.7777778f, 4, 1.4f}, {2.37f, 4, 1.0f},      {2.37f, 2, 1.4f}};
    Camera* camera = app->m_pMainScene->FindCamera("Camera01_01");
    ASSERT_NE(camera, nullptr);
    // The first scaling at load used the shipped factors, all 1 at 4:3.
    const float authored = camera->GetFov();
    for (const Case& c : cases)
    {
        app->m_CameraAspect = c.aspect;
        app->m_Settings.Get("MonitorAspectRatio") = NodeValue(c.monitorAspect);
        // A screen wider than every entry leaves the field of view as it was; start each case from the authored.
        camera->SetFov(authored);
        app->ApplyCameraFovScale(camera);
        app->ApplyCameraFovScale(camera);
        EXPECT_NEAR(camera->GetFov(), authored * c.expectedScale, 1e-5f) << c.aspect << " " << c.monitorAspect;
    }
}

TEST_F(PlayerSceneSetup, TheRiverDriftsItsBumpLayersWithTheClock)
{
    ASSERT_NE(app->m_pRiverMaterial, nullptr);
    app->m_SceneTimer.SetTime(10.0f);
    app->UpdateRiverWater("RiverWater");
    Technique* technique = app->m_pRiverMaterial->GetTechnique();
    ASSERT_NE(technique, nullptr);
    EXPECT_EQ(technique->GetEffectName(), "RiverDiffuseBump");
    EXPECT_EQ(technique->GetName(), "BumpPass");
    const float* displ1 = technique->GetVariable("BumpTexCoordDispl1")->GetVector();
    EXPECT_NEAR(displ1[0], 0.29999994f, 1e-4f);
    EXPECT_NEAR(displ1[1], -3.8f, 1e-4f);
    EXPECT_EQ(displ1[2], 0.0f);
    const float* tile = technique->GetVariable("BumpTexCoordTile")->GetVector();
    EXPECT_FLOAT_EQ(tile[3], 2.0f);
    const float* fog = technique->GetVariable("fvFogColor")->GetVector();
    EXPECT_NEAR(fog[0], 0.61f, 1e-5f);
    EXPECT_FLOAT_EQ(fog[3], 1.0f);
}

TEST_F(PlayerSceneSetup, TheWaterSetUpTwiceHoldsOneBumpTexture)
{
    ASSERT_NE(app->m_pRiverBumpTexture, nullptr);
    app->InitWater();
    IDirect3DTexture9* bump = app->m_pRiverBumpTexture;
    ASSERT_NE(bump, nullptr);
    bump->AddRef();
    // The bump map only points at it: ours is the one reference, nothing piles up from the earlier set-ups.
    EXPECT_EQ(bump->Release(), 1u);
    EXPECT_EQ(app->m_pRiverMaterial->GetEffect().GetBumpMap().GetTextureCount(), 1u);
    EXPECT_EQ(app->m_pRiverMaterial->GetEffect().GetBumpMap().GetTextures()[0], bump);
}

TEST_F(PlayerSceneSetup, CarsTakeTurnsAfterPausesOfTheTunedLength)
{
    std::srand(3);
    ASSERT_EQ(app->m_CarPicker.GetCount(), 3u);
    ASSERT_EQ(app->m_CarDummies.size(), 2u);
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_NE(app->m_CarPicker.GetItem(i), nullptr);
        EXPECT_FALSE(app->m_CarPicker.GetItem(i)->IsVisible());
    }
    std::set<GeomObject*> cars;
    GeomObject* previous = nullptr;
    for (int run = 0; run < 3; ++run)
    {
        app->UpdateCars();
        ASSERT_EQ(app->m_bCarWaiting, 1);
        // Shipped From 15 and To 5: the pause lies between the two.
        const double pause = app->m_CarTimer.GetTime();
        EXPECT_GE(pause, 5.0);
        EXPECT_LE(pause, 15.0);
        app->UpdateCars();
        EXPECT_EQ(app->m_bCarWaiting, 1) << "the pause still runs";
        app->m_CarTimer.SetTime(0.0f);
        app->UpdateCars();
        ASSERT_EQ(app->m_bCarWaiting, 0);
        ASSERT_NE(app->m_pCar, nullptr);
        ASSERT_NE(app->m_pCarDummy, nullptr);
        EXPECT_TRUE(app->m_pCar->IsVisible());
        EXPECT_EQ(app->m_pCar->GetParent(), app->m_pCarDummy);
        EXPECT_TRUE(app->IsCarRunInProgress());
        EXPECT_NE(app->m_pCar, previous);
        previous = app->m_pCar;
        cars.insert(app->m_pCar);
        // The run ends: the next update hides the car and draws a new pause.
        app->m_pCarDummy->StopAnimation(true, false);
        GeomObject* car = app->m_pCar;
        app->UpdateCars();
        EXPECT_FALSE(car->IsVisible());
        EXPECT_EQ(app->m_bCarWaiting, 1);
        app->m_CarTimer.SetTime(-1.0f);
        app->m_bCarWaiting = 0;
        app->m_pCar = nullptr;
    }
    EXPECT_EQ(cars.size(), 3u) << "three runs, three different cars";
}

TEST_F(PlayerSceneSetup, MountainsLeaveTheSceneAndTheSkyBoxDrawsBehindEverything)
{
    ASSERT_FALSE(app->m_Mountains.empty());
    for (GeomObject* mountain : app->m_Mountains)
    {
        EXPECT_EQ(mountain->GetName().rfind("Mountain", 0), 0u);
        EXPECT_EQ(app->m_pMainScene->FindGeomObject(mountain->GetName()), nullptr) << mountain->GetName();
    }
    ASSERT_NE(app->m_pSkyboxScene, nullptr);
    GeomObject* skybox = app->m_pSkyboxScene->FindGeomObject("Skybox01");
    ASSERT_NE(skybox, nullptr);
    EXPECT_EQ(skybox->GetZWriteEnable(), 0u);
    // The sky box's turn, then the two cloud layers.
    EXPECT_EQ(app->m_CloudModifiers.size(), 3u);
    EXPECT_EQ(skybox->GetModifierCount(), 1);
}
