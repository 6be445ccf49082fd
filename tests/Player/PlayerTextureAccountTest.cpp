// The state cache's texture-memory account across the valley's load and the release of the textures the valley
// application owns itself: what the first frame and the benchmark report is what is really held.
#include "TestPaths.h"
#include "CTarnwickApp.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/EffectManager.h"
#include "Engine/Scene.h"

#include "Support/ContentStorage.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace
{
class AccountApp : public CTarnwickApp
{
  public:
    AccountApp() : CTarnwickApp(std::string()) {}
    void InitSound() override {}
};

// The two counters a texture loaded from a file adds to.
struct Account
{
    uint32_t loaded = 0;
    uint32_t total = 0;
};

Account ReadAccount()
{
    const CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    return {cache->GetLoadedTextureMemory(), cache->GetTotalMemory()};
}

class PlayerTextureAccount : public SuiteDeviceTest<64, 64>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        content = std::make_unique<ContentStorage>();
    }
    void TearDown() override
    {
        Unload();
        content.reset();
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        ReleaseEffectManager();
    }

    // Loads the shipped valley as the player does, the water set up twice or once; the account's growth.
    Account Load(bool waterTwice)
    {
        ReleaseEffectManager();
        GetEffectManager(Storage::GetMainStorage());
        app = std::make_unique<AccountApp>();
        app->m_pd3dDevice = device;
        app->m_pStateCache = CDeviceStateCache::GetInstance();
        device->GetDeviceCaps(&app->m_d3dCaps);
        app->m_CameraAspect = 4.0f / 3.0f;
        app->m_bReinitWater = waterTwice ? 1 : 0;
        app->m_Tuning.SetResourceReader([](std::uint16_t, std::string& bytes) {
            std::ifstream file(TARNWICK_CONTENT_DIR "/Values.txt", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            return !bytes.empty();
        });
        EXPECT_TRUE(app->m_Tuning.LoadFromResource());
        const Account before = ReadAccount();
        EXPECT_EQ(app->LoadScene(), S_OK);
        const Account after = ReadAccount();
        return {after.loaded - before.loaded, after.total - before.total};
    }
    void Unload()
    {
        if (!app)
            return;
        app->DeleteSceneResources();
        delete app->m_pMainScene;
        app->m_pMainScene = nullptr;
        app->m_pd3dDevice = nullptr;
        app.reset();
    }

    std::unique_ptr<ContentStorage> content;
    std::unique_ptr<AccountApp> app;
};
} // namespace

TEST_F(PlayerTextureAccount, TheLoadCountsOneBumpTextureHoweverOftenTheWaterIsSetUp)
{
    const Account once = Load(false);
    ASSERT_NE(app->m_pRiverBumpTexture, nullptr);
    const uint32_t bump = GetTextureMemorySize(app->m_pRiverBumpTexture);
    ASSERT_GT(bump, 0u);
    Unload();
    const Account twice = Load(true);
    ASSERT_NE(app->m_pRiverBumpTexture, nullptr);
    EXPECT_EQ(twice.loaded, once.loaded) << "the bump texture is " << bump << " bytes";
    EXPECT_EQ(twice.total, once.total);
    EXPECT_GE(once.loaded, bump + GetCubeTextureMemorySize(app->m_pEnvironmentMap));

    // Each further set-up gives the old texture back as it makes the new one.
    for (int round = 0; round < 3; ++round)
    {
        const Account before = ReadAccount();
        app->InitWater();
        ASSERT_NE(app->m_pRiverBumpTexture, nullptr);
        EXPECT_EQ(ReadAccount().loaded, before.loaded) << round;
        EXPECT_EQ(ReadAccount().total, before.total) << round;
    }
}

TEST_F(PlayerTextureAccount, EachReleaseLowersTheAccountByExactlyThatTexturesBytes)
{
    Load(true);
    ASSERT_NE(app->m_pRiverBumpTexture, nullptr);
    ASSERT_NE(app->m_pEnvironmentMap, nullptr);
    const uint32_t bump = GetTextureMemorySize(app->m_pRiverBumpTexture);
    const uint32_t cube = GetCubeTextureMemorySize(app->m_pEnvironmentMap);
    ASSERT_GT(bump, 0u);
    ASSERT_GT(cube, 0u);
    ASSERT_NE(bump, cube) << "the two releases must be told apart";

    Account before = ReadAccount();
    app->ReleaseRiverBumpTexture();
    EXPECT_EQ(app->m_pRiverBumpTexture, nullptr);
    EXPECT_EQ(before.loaded - ReadAccount().loaded, bump);
    EXPECT_EQ(before.total - ReadAccount().total, bump);

    before = ReadAccount();
    app->ReleaseEnvironmentMap();
    EXPECT_EQ(app->m_pEnvironmentMap, nullptr);
    EXPECT_EQ(before.loaded - ReadAccount().loaded, cube);
    EXPECT_EQ(before.total - ReadAccount().total, cube);

    // Released once only: nothing more comes off.
    before = ReadAccount();
    app->ReleaseRiverBumpTexture();
    app->ReleaseEnvironmentMap();
    EXPECT_EQ(ReadAccount().loaded, before.loaded);
    EXPECT_EQ(ReadAccount().total, before.total);
}

TEST_F(PlayerTextureAccount, TheExitGivesBackTheBumpTextureAndTheCube)
{
    Load(true);
    ASSERT_NE(app->m_pRiverBumpTexture, nullptr);
    ASSERT_NE(app->m_pEnvironmentMap, nullptr);
    const uint32_t owned =
        GetTextureMemorySize(app->m_pRiverBumpTexture) + GetCubeTextureMemorySize(app->m_pEnvironmentMap);
    // The valley's other textures live in the scenes and the grass; those the application itself made go at exit.
    const Account before = ReadAccount();
    app->DeleteSceneResources();
    EXPECT_EQ(app->m_pRiverBumpTexture, nullptr);
    EXPECT_EQ(app->m_pEnvironmentMap, nullptr);
    EXPECT_EQ(before.loaded - ReadAccount().loaded, owned);
}
