// The valley after weeks of frame time, as a wallpaper started with Windows reaches it: the river's drift, the
// camera's sway, the grass in the wind and the frame clock after a Start each frame equal what the exact time gives,
// and none of them stands still from one frame to the next.
#include "TestPaths.h"
#include "CTarnwickApp.h"
#include "GrassArea.h"
#include "GrassController.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"
#include "Engine/TimeUtils.h"

#include "Support/ContentStorage.h"
#include "Support/EffectDeviceTest.h"
#include "Support/TestWindow.h"
#include "Support/ValleyPicture.h"

#include <gtest/gtest.h>

#include <d3dx9.h>
#include <wrl/client.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kDay = 24.0 * 60.0 * 60.0;
// The testing runs' step, as the clock holds it.
constexpr float kStep = 0.04f;
// Half a float step is the rounding of a value in [0, 1) or [0, 256); one whole step leaves room for the double
// arithmetic of the clocks on either machine.
constexpr double kUnitRounding = 1.0 / 8388608.0;
constexpr double kNoiseRounding = 256.0 / 8388608.0;

class LongRunApp : public CTarnwickApp
{
  public:
    LongRunApp() : CTarnwickApp(std::string()) {}
    void InitSound() override {}
};

// The distance of two values on a circle of the period: a wrapped value just below the period and one just above 0
// are neighbours.
double WrappedDistance(double a, double b, double period)
{
    return std::fabs(std::remainder(a - b, period));
}

double Fraction(double x)
{
    return x - std::floor(x);
}

// The valley loaded as the player loads it, on the testing runs' clock: the set-up stands it at 0 with every object
// made, as the frame's device set-up does.
class PlayerLongRun : public EffectDeviceTest<kWidth, kHeight>
{
  protected:
    void SetUp() override
    {
        EffectDeviceTest::SetUp();
        m_SavedTestingMode = g_bTestingMode;
        g_bTestingMode = 1;
        clock = GetGlobalTimer();
        clock->SetSpeed(kStep);
        clock->SetTime(0.0);
        std::srand(1);
        content = std::make_unique<ContentStorage>();
        app = std::make_unique<LongRunApp>();
        app->m_pd3dDevice = device;
        app->m_pStateCache = CDeviceStateCache::GetInstance();
        device->GetDeviceCaps(&app->m_d3dCaps);
        app->m_CameraAspect = static_cast<float>(kWidth) / kHeight;
        app->m_Tuning.SetResourceReader([](std::uint16_t, std::string& bytes) {
            std::ifstream file(TARNWICK_CONTENT_DIR "/Values.txt", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            return !bytes.empty();
        });
        ASSERT_TRUE(app->m_Tuning.LoadFromResource());
        app->ApplyTextureFiltering();
        ASSERT_EQ(app->LoadScene(), S_OK);
        ASSERT_NE(app->m_pRiverMaterial, nullptr);
        ASSERT_NE(app->m_pGrassController, nullptr);
        ASSERT_GT(app->m_pGrassController->GetAreaCount(), 0);
        clock->SetTime(0.0);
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
        clock->SetTime(0.0);
        clock->SetSpeed(0.01f);
        g_bTestingMode = m_SavedTestingMode;
        EffectDeviceTest::TearDown();
    }

    // One frame of the player's drawing; the picture is kept when named.
    bool DrawFrame(std::vector<std::uint32_t>* pixels = nullptr, const char* keep = nullptr)
    {
        app->m_pStateCache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        if (device->BeginScene() != D3D_OK)
            return false;
        app->m_pStateCache->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, app->m_ClearColor, 1.0f, 0);
        app->m_pStateCache->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        app->DrawScene();
        device->EndScene();
        if (!pixels)
            return true;
        Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
        if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf())))
            return false;
        if (keep)
            D3DXSaveSurfaceToFileA((std::string(keep) + ".png").c_str(), D3DXIFF_PNG, back.Get(), nullptr, nullptr);
        pixels->resize(size_t(kWidth) * kHeight);
        return ReadBackRenderTarget(device, back.Get(), pixels->data(), kWidth, kHeight);
    }

    float Tuning(const std::string& path) { return *app->m_Tuning.GetFloat(path, 0.0f); }

    CTimer* clock = nullptr;
    std::unique_ptr<ContentStorage> content;
    std::unique_ptr<LongRunApp> app;

  private:
    int m_SavedTestingMode = 0;
};

// What one frame hands on: the river's three offsets (u, v), the camera noise's three inputs, the grass's four
// phases and the frame clock.
struct FrameValues
{
    double river[6];
    double noise[3];
    double grass[4];
    double frameClock;
};
} // namespace

TEST_F(PlayerLongRun, AfterWeeksRiverSwayGrassAndFrameClockFollowTheExactTimeEveryFrame)
{
    // Where each noise axis started: its phase, read before the clock moved on.
    const D3DXVECTOR3 phase = app->m_CameraTranslationNoise.GetNoiseTime();
    const D3DXVECTOR3 noiseSpeed = app->m_CameraTranslationNoise.GetSpeed();
    float riverSpeed[6];
    for (int i = 0; i < 3; ++i)
    {
        riverSpeed[2 * i] = Tuning("RiverWater.BumpTexCoord.Displ" + std::to_string(i + 1) + ".u");
        riverSpeed[2 * i + 1] = Tuning("RiverWater.BumpTexCoord.Displ" + std::to_string(i + 1) + ".v");
    }
    const D3DXVECTOR4 waveSpeed = app->m_pGrassController->m_Areas.front()->m_WaveSpeed;
    const float grassSpeed[4] = {waveSpeed.x, waveSpeed.y, waveSpeed.z, waveSpeed.w};
    for (float speed : grassSpeed)
        ASSERT_NE(speed, 0.0f) << "every wave moves";

    for (double days : {30.0, 60.0})
    {
        SCOPED_TRACE(std::to_string(days) + " days");
        // The run has gone on since the set-up; the objects' own clocks have gone with it.
        double exact = days * kDay;
        clock->SetTime(exact);
        EXPECT_GE(app->m_SceneTimer.GetTime(), 30.0 * kDay);
        for (GrassArea* area : app->m_pGrassController->m_Areas)
            EXPECT_GE(area->m_Timer.GetTime(), 30.0 * kDay);

        FrameValues previous = {};
        for (int frame = 0; frame < 50; ++frame)
        {
            SCOPED_TRACE(frame);
            // A Start from the tray sets the frame clock to its own time.
            app->StartWallpaper();
            FrameValues now = {};
            now.frameClock = clock->GetTime();
            EXPECT_EQ(now.frameClock, exact) << "the Start kept the clock's time";
            clock->Update();
            exact += static_cast<double>(kStep);

            // A phase the grass never hands on: the frame's own must replace it.
            const float stale[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
            device->SetVertexShaderConstantF(1, stale, 1);
            ASSERT_TRUE(DrawFrame());

            Technique* technique = app->m_pRiverMaterial->GetTechnique();
            ASSERT_NE(technique, nullptr);
            for (int i = 0; i < 3; ++i)
            {
                const std::string name = "BumpTexCoordDispl" + std::to_string(i + 1);
                ASSERT_NE(technique->GetVariable(name), nullptr) << name;
                const float* offset = technique->GetVariable(name)->GetVector();
                for (int c = 0; c < 2; ++c)
                {
                    now.river[2 * i + c] = offset[c];
                    const double expected = Fraction(exact * riverSpeed[2 * i + c]);
                    EXPECT_LE(WrappedDistance(offset[c], expected, 1.0), kUnitRounding)
                        << name << "[" << c << "] " << offset[c] << " for " << expected;
                }
            }

            const D3DXVECTOR3 input = app->m_CameraTranslationNoise.GetNoiseTime();
            const float inputs[3] = {input.x, input.y, input.z};
            const float speeds[3] = {noiseSpeed.x, noiseSpeed.y, noiseSpeed.z};
            const float phases[3] = {phase.x, phase.y, phase.z};
            for (int axis = 0; axis < 3; ++axis)
            {
                now.noise[axis] = inputs[axis];
                const double expected = std::fmod(exact * speeds[axis] + phases[axis], 256.0);
                EXPECT_LE(WrappedDistance(inputs[axis], expected, 256.0), kNoiseRounding)
                    << "noise axis " << axis << ": " << inputs[axis] << " for " << expected;
            }

            float handed[4] = {};
            ASSERT_EQ(device->GetVertexShaderConstantF(1, handed, 1), D3D_OK);
            for (int wave = 0; wave < 4; ++wave)
            {
                now.grass[wave] = handed[wave];
                const double expected = Fraction(exact * grassSpeed[wave]);
                EXPECT_LE(WrappedDistance(handed[wave], expected, 1.0), kUnitRounding)
                    << "wave " << wave << ": " << handed[wave] << " for " << expected;
            }

            if (frame > 0)
            {
                for (int i = 0; i < 6; ++i)
                    EXPECT_NE(now.river[i], previous.river[i]) << "river offset " << i << " stood still";
                for (int axis = 0; axis < 3; ++axis)
                    EXPECT_NE(now.noise[axis], previous.noise[axis]) << "noise axis " << axis << " stood still";
                for (int wave = 0; wave < 4; ++wave)
                    EXPECT_NE(now.grass[wave], previous.grass[wave]) << "wave " << wave << " stood still";
                EXPECT_NE(now.frameClock, previous.frameClock) << "the frame clock stood still";
            }
            previous = now;
            if (HasFailure())
                return;
        }
    }
}

// A tour view after 60 days of frame time, kept as a picture: the valley as on the first day, and the scene moving
// between frames a quarter of a second apart.
TEST_F(PlayerLongRun, ATourViewAfterSixtyDaysShowsTheValleyMoving)
{
    clock->SetTime(60.0 * kDay);
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> later;
    // Past the tour's first glide-in and the camera's settling.
    for (int frame = 0; frame < 25; ++frame)
    {
        clock->Update();
        ASSERT_TRUE(DrawFrame());
    }
    clock->Update();
    ASSERT_TRUE(DrawFrame(&first, "LongRun60Days"));
    for (int frame = 0; frame < 5; ++frame)
    {
        clock->Update();
        ASSERT_TRUE(DrawFrame());
    }
    ASSERT_TRUE(DrawFrame(&later, "LongRun60DaysLater"));
    ExpectValleyPicture(first, kWidth, kHeight, ValleyPictureParts::WithoutRiver);
    size_t moved = 0;
    for (size_t i = 0; i < first.size(); ++i)
        moved += (first[i] & 0xFFFFFF) != (later[i] & 0xFFFFFF) ? 1 : 0;
    EXPECT_GT(moved, first.size() / 100) << "water, grass and sway move within a quarter of a second";
}
