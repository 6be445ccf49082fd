// The valley application's set-up on the shipped scene: the camera tour's viewpoints and forbidden pairs, the
// field of view by screen aspect, the river's variables, the cars taking turns on the road, the bound colours, fog
// sets, overlays, river quality and the sky box's own load and pass.
#include "TestPaths.h"
#include "CTarnwickApp.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/DiffuseAlphaMap.h"
#include "Engine/DiffuseMap.h"
#include "Engine/EffectManager.h"
#include "Engine/EffectVariable.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SceneStandardVariableSource.h"
#include "Engine/StandardEffectVariables.h"
#include "Engine/Technique.h"

#include "Support/ContentStorage.h"
#include "Support/SuiteDeviceTest.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wrl/client.h>

namespace
{
// The application with an empty InitSound, so that loading the scene sets up no audio through it.
class SetupApp : public CTarnwickApp
{
  public:
    SetupApp() : CTarnwickApp(std::string()) {}
    void InitSound() override {}
};

// Loads the whole shipped scene anew for each test. The device is shared by the suite, so whatever
// a test leaves bound or switched on reaches the next one unless it is undone.
class PlayerSceneSetup : public SuiteDeviceTest<64, 64>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        // The old manager goes first, so that each test starts with a new one and without
        // variables set by the test before.
        ReleaseEffectManager();
        GetEffectManager(Storage::GetMainStorage());
        content = std::make_unique<ContentStorage>();
        app = std::make_unique<SetupApp>();
        // The test fills in by hand what the load needs from a device set-up: the device, the
        // state cache, the caps and the aspect.
        app->m_pd3dDevice = device;
        app->m_pStateCache = CDeviceStateCache::GetInstance();
        device->GetDeviceCaps(&app->m_d3dCaps);
        // Set before LoadScene, because the load already scales fields of view by this aspect.
        app->m_CameraAspect = 4.0f / 3.0f;
        // The values come from the content folder instead of the program's resource, whatever id
        // is asked for. An unreadable or empty file returns false, which stops the set-up at the
        // ASSERT below.
        app->m_Tuning.SetResourceReader([](std::uint16_t, std::string& bytes) {
            std::ifstream file(TARNWICK_CONTENT_DIR "/Values.txt", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            return !bytes.empty();
        });
        // The values have to be there before the scene loads, since the load binds colours, lights
        // and the mip bias to them.
        ASSERT_TRUE(app->m_Tuning.LoadFromResource());
        ASSERT_EQ(app->LoadScene(), S_OK);
    }
    // GoogleTest calls this even after an ASSERT in SetUp has failed, so app may still be null
    // here.
    void TearDown() override
    {
        if (app)
        {
            // Scene resources go while the scene and the device pointer are still in place. The
            // test then deletes the main scene itself and clears the pointers, so that none
            // dangles when the application is destroyed.
            app->DeleteSceneResources();
            delete app->m_pMainScene;
            app->m_pMainScene = nullptr;
            app->m_pd3dDevice = nullptr;
            app.reset();
        }
        content.reset();
        // A bound texture is kept referenced by the device, which outlives this test, so each
        // stage is unbound.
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
        // Asked in both orders, because a pair forbids the cut in either direction.
        EXPECT_TRUE(app->m_CameraSequencer.IsForbidden(a, b)) << pair[0] << " " << pair[1];
        EXPECT_TRUE(app->m_CameraSequencer.IsForbidden(b, a)) << pair[1] << " " << pair[0];
    }
    // The counter-check: a pair that is not listed has to stay allowed, otherwise a function that
    // answers yes to everything would pass.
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
        // With 4 the scale follows the camera's aspect; 1 and 2 override it with the 4:3 and the
        // 16:9 entry.
        int monitorAspect;
        float expectedScale;
    };
    *app->m_Tuning.GetFloat("Camera.Aspect_5_4.FOVScale", 1.0f) = 1.1f;
    *app->m_Tuning.GetFloat("Camera.Aspect_4_3.FOVScale", 1.0f) = 1.2f;
    *app->m_Tuning.GetFloat("Camera.Aspect_16_10.FOVScale", 1.0f) = 1.3f;
    *app->m_Tuning.GetFloat("Camera.Aspect_16_9.FOVScale", 1.0f) = 1.4f;
    // The same 1.6 gives 1.3 when the aspect is followed and 1.2 when the setting says 4:3. 2.37
    // matches no entry and keeps 1.0, but takes the 16:9 factor 1.4 when the setting asks for
    // that.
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
        // The second call must change nothing: the scale is applied to the authored value, not to
        // the current one. Otherwise the first case would end at 1.1 * 1.1 = 1.21 instead of 1.1.
        app->ApplyCameraFovScale(camera);
        EXPECT_NEAR(camera->GetFov(), authored * c.expectedScale, 1e-5f) << c.aspect << " " << c.monitorAspect;
    }
}

TEST_F(PlayerSceneSetup, TheRiverDriftsItsBumpLayersWithTheClock)
{
    ASSERT_NE(app->m_pRiverMaterial, nullptr);
    // A fixed clock makes the displacements fixed numbers, as they depend on the time of the
    // scene.
    app->m_SceneTimer.SetTime(10.0f);
    app->UpdateRiverWater("RiverWater");
    Technique* technique = app->m_pRiverMaterial->GetTechnique();
    ASSERT_NE(technique, nullptr);
    EXPECT_EQ(technique->GetEffectName(), "RiverDiffuseBump");
    EXPECT_EQ(technique->GetName(), "BumpPass");
    const float* displ1 = technique->GetVariable("BumpTexCoordDispl1")->GetVector();
    EXPECT_NEAR(displ1[0], 0.29999994f, 1e-4f);
    // -3.8 brought into [0, 1): the texture repeats every unit.
    EXPECT_NEAR(displ1[1], 0.2f, 1e-4f);
    EXPECT_EQ(displ1[2], 0.0f);
    const float* tile = technique->GetVariable("BumpTexCoordTile")->GetVector();
    EXPECT_FLOAT_EQ(tile[3], 2.0f);
    const float* fog = technique->GetVariable("fvFogColor")->GetVector();
    // The fog reaches the effect as the plain float: a channel that had gone through a byte would
    // read 155 / 255 = 0.608 or 156 / 255 = 0.612 and miss the tolerance.
    EXPECT_NEAR(fog[0], 0.61f, 1e-5f);
    EXPECT_FLOAT_EQ(fog[3], 1.0f);
}

TEST_F(PlayerSceneSetup, TheWaterSetUpTwiceHoldsOneBumpTexture)
{
    ASSERT_NE(app->m_pRiverBumpTexture, nullptr);
    // The load in SetUp has already done this once, so this is the second set-up.
    app->InitWater();
    IDirect3DTexture9* bump = app->m_pRiverBumpTexture;
    ASSERT_NE(bump, nullptr);
    // AddRef and Release are a pair used only to read the count: Release returns what remains,
    // here the application's single reference.
    bump->AddRef();
    // The bump map only points at it: ours is the one reference, nothing piles up from the earlier set-ups.
    EXPECT_EQ(bump->Release(), 1u);
    EXPECT_EQ(app->m_pRiverMaterial->GetEffect().GetBumpMap().GetTextureCount(), 1u);
    EXPECT_EQ(app->m_pRiverMaterial->GetEffect().GetBumpMap().GetTextures()[0], bump);
}

TEST_F(PlayerSceneSetup, CarsTakeTurnsAfterPausesOfTheTunedLength)
{
    // A fixed seed makes the pauses and the choice of cars repeatable.
    std::srand(3);
    ASSERT_EQ(app->m_CarPicker.GetCount(), 3u);
    ASSERT_EQ(app->m_CarDummies.size(), 2u);
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_NE(app->m_CarPicker.GetItem(i), nullptr);
        // No car may show before its first run.
        EXPECT_FALSE(app->m_CarPicker.GetItem(i)->IsVisible());
    }
    std::set<GeomObject*> cars;
    GeomObject* previous = nullptr;
    for (int run = 0; run < 3; ++run)
    {
        // With no run under way, the first update only draws a pause and starts waiting.
        app->UpdateCars();
        ASSERT_EQ(app->m_bCarWaiting, 1);
        // Shipped From 15 and To 5: the pause lies between the two.
        const double pause = app->m_CarTimer.GetTime();
        EXPECT_GE(pause, 5.0);
        EXPECT_LE(pause, 15.0);
        app->UpdateCars();
        EXPECT_EQ(app->m_bCarWaiting, 1) << "the pause still runs";
        // The timer counts down, so setting it to 0 ends the pause without waiting for it.
        app->m_CarTimer.SetTime(0.0f);
        // This update starts the run: it picks a car, makes it visible and hangs it on one of the
        // two animated dummies.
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
        // Kept before the update, so that the check below still looks at the car that ran,
        // whatever m_pCar holds by then.
        GeomObject* car = app->m_pCar;
        app->UpdateCars();
        EXPECT_FALSE(car->IsVisible());
        EXPECT_EQ(app->m_bCarWaiting, 1);
        // Puts back the state from before the first update. Without this the pause just drawn
        // would still be pending, and the next round would not begin by drawing its own.
        app->m_CarTimer.SetTime(-1.0f);
        app->m_bCarWaiting = 0;
        app->m_pCar = nullptr;
    }
    // The picker prefers the least used, so three runs have to bring all three cars.
    EXPECT_EQ(cars.size(), 3u) << "three runs, three different cars";
}

TEST_F(PlayerSceneSetup, MountainsLeaveTheSceneAndTheSkyBoxDrawsBehindEverything)
{
    ASSERT_FALSE(app->m_Mountains.empty());
    for (GeomObject* mountain : app->m_Mountains)
    {
        // Searching backwards from position 0 can match only at the start of the name, which makes
        // this a test for the prefix.
        EXPECT_EQ(mountain->GetName().rfind("Mountain", 0), 0u);
        // The mountains live on in the application's own list; the scene must no longer find them
        // by name.
        EXPECT_EQ(app->m_pMainScene->FindGeomObject(mountain->GetName()), nullptr) << mountain->GetName();
    }
    ASSERT_NE(app->m_pSkyboxScene, nullptr);
    GeomObject* skybox = app->m_pSkyboxScene->FindGeomObject("Skybox01");
    ASSERT_NE(skybox, nullptr);
    // The sky box writes no depth, so it cannot hide anything drawn after it.
    EXPECT_EQ(skybox->GetZWriteEnable(), 0u);
    // The sky box's turn, then the two cloud layers.
    EXPECT_EQ(app->m_CloudModifiers.size(), 3u);
    EXPECT_EQ(skybox->GetModifierCount(), 1);
}

TEST_F(PlayerSceneSetup, TheLoadBindsTheColoursAndTheMipBiasToTheirSetters)
{
    // Bound at load with the shipped values: pale blue background, the ambient light, no bias.
    EXPECT_EQ(app->m_ClearColor, D3DCOLOR_ARGB(255, 155, 188, 224));
    EXPECT_EQ(app->m_dwAmbientColor, D3DCOLOR_ARGB(255, 178, 183, 198));
    EXPECT_EQ(app->m_fMipMapLODBias, 0.0f);
    // Edits reach the setters.
    *app->m_Tuning.GetFloat("BackgroundColor.g", 0.0f) = 0.0f;
    // Writing through the pointer only stores the number; the notification is what runs the bound
    // setter.
    app->m_Tuning.NotifyValueChanged("BackgroundColor.g", 0.0f);
    // Only green has moved: the setter is given all three channels, so red and blue keep their
    // stored values.
    EXPECT_EQ(app->m_ClearColor, D3DCOLOR_ARGB(255, 155, 0, 224));
    *app->m_Tuning.GetFloat("MipMapLODBias", 0.0f) = -1.5f;
    app->m_Tuning.NotifyValueChanged("MipMapLODBias", -1.5f);
    EXPECT_EQ(app->m_fMipMapLODBias, -1.5f);
    app->SetAmbientColor(1.0f, 0.5f, 0.0f);
    EXPECT_EQ(app->m_dwAmbientColor, D3DCOLOR_ARGB(255, 255, 127, 0));
    app->SetBackgroundColor(0.2f, 0.4f, 0.6f);
    // 0.2, 0.4 and 0.6 times 255 are the whole numbers 51, 102 and 153, so truncation takes
    // nothing away.
    EXPECT_EQ(app->m_ClearColor, D3DCOLOR_ARGB(255, 51, 102, 153));
    // The frame takes both: the bias's bits on the first four samplers, the ambient light as a render state.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    app->DrawScene();
    device->EndScene();
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    const float bias = -1.5f;
    DWORD biasBits = 0;
    // Direct3D takes a float state as the DWORD with the same bits. A cast would convert the
    // number instead, so the bits are copied.
    std::memcpy(&biasBits, &bias, sizeof(biasBits));
    for (DWORD sampler = 0; sampler < 4; ++sampler)
        EXPECT_EQ(cache->GetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS), biasBits);
    EXPECT_EQ(cache->GetRenderState(D3DRS_AMBIENT), D3DCOLOR_ARGB(255, 255, 127, 0));
    // The meshes were prepared without the tangent cache files.
    EXPECT_FALSE(g_bUseTangentCache);
}

TEST_F(PlayerSceneSetup, AFogSetFromAnyPrefixIsAppliedAtOnce)
{
    // The mode is a float like every tuning value and is cut to a whole number when it is applied.
    struct Case
    {
        float r, g, b, mode, density;
        DWORD colour;
    };
    // In the second row 0.5 becomes 0x7F, as the colour is truncated. In the last, 0.25 * 255 =
    // 63.75 becomes 0x3F and mode 1.9 becomes 1.
    const Case cases[] = {{0.61f, 0.74f, 0.88f, 2.0f, 8e-5f, 0xFF9BBCE0u},
                          {1.0f, 0.0f, 0.5f, 3.0f, 0.0f, 0xFFFF007Fu},
                          // Out of range: clamped like every tuning colour.
                          {1.2f, -0.1f, 0.25f, 1.9f, 0.01f, 0xFFFF003Fu}};
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    for (const Case& c : cases)
    {
        *app->m_Tuning.GetFloat("Haze.ColorR", 0.0f) = c.r;
        *app->m_Tuning.GetFloat("Haze.ColorG", 0.0f) = c.g;
        *app->m_Tuning.GetFloat("Haze.ColorB", 0.0f) = c.b;
        *app->m_Tuning.GetFloat("Haze.Mode", 0.0f) = c.mode;
        *app->m_Tuning.GetFloat("Haze.Density", 0.0f) = c.density;
        *app->m_Tuning.GetFloat("Haze.LinearStart", 0.0f) = 100.0f;
        *app->m_Tuning.GetFloat("Haze.LinearEnd", 0.0f) = 900.0f;
        // The prefix brings its own dot, since the value names are appended directly: Haze. and
        // ColorR make Haze.ColorR.
        app->ApplyFogFromTuning("Haze.");
        EXPECT_EQ(cache->GetRenderState(D3DRS_FOGCOLOR), c.colour) << c.r;
        const DWORD mode = static_cast<DWORD>(static_cast<int>(c.mode));
        EXPECT_EQ(cache->GetRenderState(D3DRS_FOGVERTEXMODE), mode) << c.mode;
        EXPECT_EQ(cache->GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
        // Linear fog runs between its two distances, the others thicken by the density.
        const D3DRENDERSTATETYPE state = mode == D3DFOG_LINEAR ? D3DRS_FOGEND : D3DRS_FOGDENSITY;
        // The distances and the density are stored as float bits, so they are copied back into a
        // float before comparing.
        const DWORD bits = cache->GetRenderState(state);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof(value));
        EXPECT_EQ(value, mode == D3DFOG_LINEAR ? 900.0f : c.density) << c.mode;
    }
    // Every value was created where it was missing, as the tuning tree does.
    EXPECT_TRUE(app->m_Tuning.Exists("Haze.LinearEnd"));
    // The device is shared by the suite's tests: no fog for those after this one.
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

TEST_F(PlayerSceneSetup, AnOverlayDrawsItsTextureWhereItsValuesPlaceIt)
{
    Microsoft::WRL::ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.GetAddressOf(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
    {
        // Rows are stepped by the pitch the lock returns, which may be larger than 8 * 4 bytes.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 8; ++x)
            row[x] = 0xFFFF0000;
    }
    texture->UnlockRect(0);
    // Draws the overlay alone over opaque black and returns the 64 x 64 picture row by row, so
    // that each pixel that is not black comes from the overlay.
    auto draw = [this, &texture]() {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        app->DrawOverlay(texture.Get(), "Overlay.Test");
        device->EndScene();
        std::vector<std::uint32_t> pixels(64 * 64);
        Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf());
        EXPECT_TRUE(ReadBackRenderTarget(device, back.Get(), pixels.data(), 64, 64));
        return pixels;
    };
    // No values: the switch is made as 0 and nothing is drawn.
    std::vector<std::uint32_t> pixels = draw();
    EXPECT_TRUE(app->m_Tuning.Exists("Overlay.Test.Enable"));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF000000u), 64 * 64);
    // A null texture is passed outside of any scene; the call only has to return.
    app->DrawOverlay(nullptr, "Overlay.Test");

    *app->m_Tuning.GetFloat("Overlay.Test.Enable", 0.0f) = 1.0f;
    *app->m_Tuning.GetFloat("Overlay.Test.X", 0.0f) = 10.0f;
    *app->m_Tuning.GetFloat("Overlay.Test.Y", 0.0f) = 20.0f;
    *app->m_Tuning.GetFloat("Overlay.Test.Width", 0.0f) = 30.0f;
    *app->m_Tuning.GetFloat("Overlay.Test.Height", 0.0f) = 12.0f;
    pixels = draw();
    // Compares the colour without the alpha byte. The match has to be exact, so an overlay whose
    // alpha value was never set must draw fully opaque.
    auto red = [&pixels](int x, int y) { return (pixels[size_t(y) * 64 + x] & 0xFFFFFF) == 0xFF0000; };
    // The rectangle runs from 10 to 10 + 30 and from 20 to 20 + 12 with the far edges left out: 39
    // and 31 are the last red column and row, 40 and 32 are black again.
    EXPECT_TRUE(red(10, 20));
    EXPECT_TRUE(red(39, 31));
    EXPECT_FALSE(red(9, 20));
    EXPECT_FALSE(red(40, 20));
    EXPECT_FALSE(red(10, 32));
    // The count rules out red pixels anywhere else in the picture.
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) == 0xFF0000; }),
              30 * 12);
    // Half alpha: half of the red over black.
    *app->m_Tuning.GetFloat("Overlay.Test.Alpha", 0.0f) = 128.0f;
    pixels = draw();
    // Takes the red byte of a pixel well inside the rectangle. Over black it is the alpha itself,
    // about 128, with some room for the rounding of the blend.
    const int half = int(pixels[size_t(25) * 64 + 20] >> 16 & 0xFF);
    EXPECT_NEAR(half, 128, 3);

    // The switch is truncated to a whole number like every overlay value: only a value that truncates to 0 stops.
    *app->m_Tuning.GetFloat("Overlay.Test.Alpha", 0.0f) = 255.0f;
    // Both 0.99 and -0.5 truncate to 0 and stay off, while -1 is not 0 and draws. A value that is
    // no number has to count as off too.
    const struct
    {
        float enable;
        bool drawn;
    } switches[] = {{0.5f, false}, {-0.5f, false}, {0.99f, false}, {std::nanf(""), false},
                    {1.5f, true},  {-1.0f, true},  {2.0f, true}};
    for (const auto& s : switches)
    {
        *app->m_Tuning.GetFloat("Overlay.Test.Enable", 0.0f) = s.enable;
        pixels = draw();
        EXPECT_EQ(red(10, 20), s.drawn) << s.enable;
        // Drawn, the picture keeps 4096 - 360 = 3736 black pixels; switched off, all 4096.
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF000000u), s.drawn ? 64 * 64 - 30 * 12 : 64 * 64)
            << s.enable;
    }
}

TEST_F(PlayerSceneSetup, RiverQualityFollowsTheGraphicsQualityAndTheShaderVersion)
{
    struct Case
    {
        int quality;
        float disable;
        DWORD pixelShader;
        int highQualityTextures;
        BYTE envBumpOff;
    };
    // High quality textures are off at 0 and on from 2. The environment bump needs three things at
    // once: quality 3 or more, DisableEnvBump at 0 and a shader version of at least 1.4. Version
    // 1.1 fails at quality 4, and 1.4 passes at quality 3.
    const Case cases[] = {{0, 0.0f, D3DPS_VERSION(2, 0), 0, 1}, {2, 0.0f, D3DPS_VERSION(2, 0), 1, 1},
                          {3, 0.0f, D3DPS_VERSION(2, 0), 1, 0}, {4, 1.0f, D3DPS_VERSION(3, 0), 1, 1},
                          {4, 0.0f, D3DPS_VERSION(1, 1), 1, 1}, {3, 0.0f, D3DPS_VERSION(1, 4), 1, 0}};
    for (const Case& c : cases)
    {
        app->m_Settings.Get("GraphicsQuality") = NodeValue(c.quality);
        *app->m_Tuning.GetFloat("DisableEnvBump", 0.0f) = c.disable;
        app->m_d3dCaps.PixelShaderVersion = c.pixelShader;
        // Cleared in each round, so that the 1 found below can only come from this call: a change
        // of quality has to ask for a new water set-up.
        app->m_bReinitWater = 0;
        app->ApplyRiverQuality();
        EXPECT_EQ(app->m_HighQualityTextures, c.highQualityTextures) << c.quality;
        EXPECT_EQ(app->m_bDisableEnvBump, c.envBumpOff) << c.quality << " " << c.disable << " " << c.pixelShader;
        EXPECT_EQ(app->m_bReinitWater, 1);
    }
    // A quality that is no integer counts as 0.
    app->m_Settings.Get("GraphicsQuality") = NodeValue("high");
    // The best shader version, with DisableEnvBump still at 0 from the last case, leaves the
    // unreadable quality as the only reason for the bump to be off.
    app->m_d3dCaps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    app->ApplyRiverQuality();
    EXPECT_EQ(app->m_HighQualityTextures, 0);
    EXPECT_EQ(app->m_bDisableEnvBump, 1);
}

TEST_F(PlayerSceneSetup, TheSkyBoxLoadsAndDrawsAsOnePassOfItsOwn)
{
    EXPECT_EQ(CTarnwickApp::GetSkyboxPackageName(), "Skybox2048.sss");
    // A second sky box loaded the same way: one MIP level while it loads, the settings as they were after.
    const UINT diffuseLevels = DiffuseMap::GetMipLevels();
    const UINT diffuseAlphaLevels = DiffuseAlphaMap::GetMipLevels();
    // Two different values, neither of them 1, show that each setting gets its own number back and
    // not a fixed one or the other's.
    DiffuseMap::SetMipLevels(5);
    DiffuseAlphaMap::SetMipLevels(4);
    // The scene from SetUp is set aside, so that LoadSkybox fills a new one in its place.
    Scene* first = app->m_pSkyboxScene;
    app->m_pSkyboxScene = new Scene(device);
    app->LoadSkybox();
    EXPECT_EQ(DiffuseMap::GetMipLevels(), 5u);
    EXPECT_EQ(DiffuseAlphaMap::GetMipLevels(), 4u);
    GeomObject* skybox = app->m_pSkyboxScene->FindGeomObject("Skybox01");
    ASSERT_NE(skybox, nullptr);
    ASSERT_GT(skybox->GetMeshCount(), 0u);
    Material* material = skybox->GetMesh(0)->GetMaterial();
    ASSERT_NE(material, nullptr);
    // The count is checked before the first entry is read, as a map without textures has none to
    // give.
    IDirect3DBaseTexture9* texture = material->GetEffect().GetDiffuseMap().GetTextureCount() > 0
                                         ? material->GetEffect().GetDiffuseMap().GetTextures()[0]
                                         : nullptr;
    ASSERT_NE(texture, nullptr);
    // One level although 5 and 4 were set before the load, so the load itself must have lowered
    // the settings.
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    EXPECT_EQ(skybox->GetModifierCount(), 1) << "turned by its own modifier";
    EXPECT_EQ(skybox->GetZWriteEnable(), 0u);
    // The second sky box is freed here and the first returned to the application, which then has
    // the right one to release in TearDown.
    delete app->m_pSkyboxScene;
    app->m_pSkyboxScene = first;
    DiffuseMap::SetMipLevels(diffuseLevels);
    DiffuseAlphaMap::SetMipLevels(diffuseAlphaLevels);

    // The pass puts back the projection and every state it changed.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    app->DrawScene();
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    D3DXMATRIX before;
    // A projection made up by the test: the pass can only put it back by having saved it, not by
    // working out the camera's own again.
    D3DXMatrixPerspectiveFovLH(&before, 0.8f, 1.0f, 10.0f, 1000.0f);
    cache->SetTransform(D3DTS_PROJECTION, &before);
    // Fog is switched on beforehand, so that a pass which turns it off and forgets it would be
    // caught.
    cache->SetRenderState(D3DRS_FOGENABLE, TRUE);
    app->DrawSkyboxPass();
    device->EndScene();
    // Compared byte by byte, because the matrix should be a returned copy and not a recomputed
    // one.
    EXPECT_EQ(std::memcmp(cache->GetTransform(D3DTS_PROJECTION), &before, sizeof(before)), 0);
    EXPECT_EQ(cache->GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
    ASSERT_NE(app->m_Frame.skybox, nullptr);
    EXPECT_EQ(app->m_Frame.skybox->GetName(), "Skybox01");
}

TEST_F(PlayerSceneSetup, TheValuesFilesLightValuesReachTheLightAndFollowEveryEdit)
{
    Light* omni = app->m_pMainScene->FindLight("Omni01");
    ASSERT_NE(omni, nullptr);
    // The values file's smoothing; the package has none, and the light effects divide by it.
    EXPECT_EQ(omni->GetAttenuationSmooth(), 200.0f);
    EXPECT_EQ(omni->GetLightingRange(), 800.0f);
    EXPECT_FLOAT_EQ(omni->GetDescription().Attenuation0, 0.01f);

    // Edited as the tuning editor edits them.
    auto edit = [&](const std::string& path, float value) {
        *app->m_Tuning.GetFloat(path, 0.0f) = value;
        // Storing the value is not enough: the notification carries the full path, by which the
        // light's bound setter is reached.
        app->m_Tuning.NotifyValueChanged(path, value);
    };
    edit("Scene.Omni01.Color.r", 1.0f);
    edit("Scene.Omni01.Color.b", 0.0f);
    edit("Scene.Omni01.Range", 1600.0f);
    edit("Scene.Omni01.ShaderAttenuationSmooth", 400.0f);
    edit("Scene.Omni01.AttenuationLinear", 0.0002f);
    // An ASSERT in a lambda leaves only the lambda, so the test itself would go on after a failed
    // BeginScene.
    auto frame = [&]() {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        app->DrawScene();
        device->EndScene();
    };
    // The edits have changed the light object; drawing a frame is what hands it to the effects and
    // to the device.
    frame();

    // What the effects read in the frame: the light of the per-light variables, and the device's own light for the
    // fixed-function passes.
    SceneStandardVariableSource* source = SceneStandardVariableSource::GetInstance();
    size_t active = 0;
    ASSERT_TRUE(source->GetActiveLightCount(&active));
    ASSERT_EQ(active, 1u);
    const ShaderLight light = source->GetActiveLight(0);
    EXPECT_EQ(light.light.Diffuse.r, 1.0f);
    // Green was not edited and keeps its value, so changing one channel does not reset the others.
    EXPECT_EQ(light.light.Diffuse.g, 0.3f);
    EXPECT_EQ(light.light.Diffuse.b, 0.0f);
    // The specular colour follows the same Color value as the diffuse one.
    EXPECT_EQ(light.light.Specular.r, 1.0f);
    EXPECT_FLOAT_EQ(light.light.Attenuation1, 0.0002f);
    EXPECT_EQ(light.shaderRange, 1600.0f);
    EXPECT_EQ(light.attenuationSmooth, 400.0f);
    float parameters[4];
    // With range 1600 and smoothing 400 the first two are negative reciprocals, the third is (1600
    // + 400) / 400 = 5 and the last its reciprocal, 0.2. A smoothing of 0 would leave no valid
    // quotient.
    GetShaderLightParameters(light.shaderRange, light.attenuationSmooth, parameters);
    EXPECT_FLOAT_EQ(parameters[0], -1.0f / 1600.0f);
    EXPECT_FLOAT_EQ(parameters[1], -1.0f / 400.0f);
    EXPECT_FLOAT_EQ(parameters[2], 5.0f);
    EXPECT_FLOAT_EQ(parameters[3], 0.2f);
    D3DLIGHT9 onDevice = {};
    // The only active light takes the device's slot 0.
    ASSERT_EQ(device->GetLight(0, &onDevice), D3D_OK);
    EXPECT_EQ(onDevice.Diffuse.r, 1.0f);
    EXPECT_EQ(onDevice.Diffuse.b, 0.0f);
    EXPECT_FLOAT_EQ(onDevice.Attenuation1, 0.0002f);
    BOOL enabled = FALSE;
    ASSERT_EQ(device->GetLightEnable(0, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);

    // Switched off, the light leaves the effects and the device.
    edit("Scene.Omni01.Enable", 0.0f);
    frame();
    ASSERT_TRUE(source->GetActiveLightCount(&active));
    EXPECT_EQ(active, 0u);
    // Direct3D keeps a light enabled until it is told otherwise, so dropping it from the effects'
    // list is not enough: slot 0 must be switched off as well.
    ASSERT_EQ(device->GetLightEnable(0, &enabled), D3D_OK);
    EXPECT_FALSE(enabled);
}
