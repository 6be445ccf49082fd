#pragma once
// The valley application loaded on the suite's device with the shipped content, its grass grown as the player grows
// it; sound left out.
#include "TestPaths.h"
#include "CTarnwickApp.h"
#include "GrassController.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/EffectManager.h"
#include "Engine/Log.h"
#include "Engine/Scene.h"

#include "Support/ContentStorage.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

class GrassApp : public CTarnwickApp
{
  public:
    GrassApp() : CTarnwickApp(std::string()) {}
    void InitSound() override {}
};

template <int Width, int Height> class GrassAppTest : public SuiteDeviceTest<Width, Height>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest<Width, Height>::SetUp();
        // The scene picks its camera views, cars and modifier phases at random: every test starts from the
        // sequence a fresh process has, whatever ran before it.
        std::srand(1);
        ReleaseEffectManager();
        GetEffectManager(Storage::GetMainStorage());
        content = std::make_unique<ContentStorage>();
        app = std::make_unique<GrassApp>();
        app->m_pd3dDevice = this->device;
        app->m_pStateCache = CDeviceStateCache::GetInstance();
        this->device->GetDeviceCaps(&app->m_d3dCaps);
        AdjustCaps(app->m_d3dCaps);
        app->m_CameraAspect = static_cast<float>(Width) / Height;
        app->m_Settings.Get("GraphicsQuality") = NodeValue(0);
        app->m_Tuning.SetResourceReader([](std::uint16_t, std::string& bytes) {
            std::ifstream file(TARNWICK_CONTENT_DIR "/Values.txt", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            return !bytes.empty();
        });
        ASSERT_TRUE(app->m_Tuning.LoadFromResource());
        // Edits reach the application as the editor's changes do.
        app->m_Tuning.SetChangeHandler(app.get());
        const size_t logStart = g_MainLog.GetText().size();
        ASSERT_EQ(app->LoadScene(), S_OK);
        loadLog = g_MainLog.GetText().substr(logStart);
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
            this->device->SetTexture(stage, nullptr);
        this->device->SetVertexShader(nullptr);
        this->device->SetPixelShader(nullptr);
        ReleaseEffectManager();
    }
    // A test may take capabilities away before the scene loads.
    virtual void AdjustCaps(D3DCAPS9&) {}

    GrassController* Grass() { return app->m_pGrassController; }

    // What the load wrote to the log.
    std::string loadLog;
    std::unique_ptr<ContentStorage> content;
    std::unique_ptr<GrassApp> app;
};
