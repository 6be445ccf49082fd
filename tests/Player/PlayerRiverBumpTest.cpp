// The river's bump texture made by one water set-up is released by the next; the material the first set-up prepared
// lets go of it first, also when the next set-up no longer reaches that material, and the texture account stays
// exact: one bump texture counted, whichever material holds it.
#include "TestPaths.h"
#include "CTarnwickApp.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include "Support/ContentStorage.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace
{
class RiverApp : public CTarnwickApp
{
  public:
    RiverApp() : CTarnwickApp(std::string()) {}
    void InitSound() override {}
};

class PlayerRiverBump : public SuiteDeviceTest<64, 64>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        ReleaseEffectManager();
        GetEffectManager(Storage::GetMainStorage());
        content = std::make_unique<ContentStorage>();
        app = std::make_unique<RiverApp>();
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
        // The water is set up twice, as in every load of the player.
        ASSERT_NE(app->m_bReinitWater, 0);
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

    static std::uint32_t LoadedTextureMemory() { return CDeviceStateCache::GetInstance()->GetLoadedTextureMemory(); }

    static bool Holds(Material* material, IDirect3DBaseTexture9* texture)
    {
        DiffuseMap& bump = material->GetEffect().GetBumpMap();
        IDirect3DBaseTexture9* const* first = bump.GetTextures();
        return first && std::find(first, first + bump.GetTextureCount(), texture) != first + bump.GetTextureCount();
    }

    std::unique_ptr<ContentStorage> content;
    std::unique_ptr<RiverApp> app;
};

enum class Away
{
    LeftTheScene,
    DrawsWithAnotherMaterial,
};
} // namespace

TEST_F(PlayerRiverBump, TheMaterialASetUpNoLongerReachesLetsGoOfTheReleasedTexture)
{
    struct Case
    {
        const char* what;
        Away away;
    };
    const Case cases[] = {
        {"\"River02\" left the scene", Away::LeftTheScene},
        {"\"River02\" draws with another material", Away::DrawsWithAnotherMaterial},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GeomObject* river = app->m_pMainScene->FindGeomObject("River02");
        ASSERT_NE(river, nullptr);
        ASSERT_GT(river->GetMeshCount(), 0);
        Material* prepared = app->m_pRiverMaterial;
        ASSERT_NE(prepared, nullptr);
        ASSERT_EQ(river->GetMesh(0)->GetMaterial(), prepared);
        IDirect3DTexture9* old = app->m_pRiverBumpTexture;
        ASSERT_NE(old, nullptr);
        ASSERT_TRUE(Holds(prepared, old));
        // Ours keeps the old texture alive, so that its address cannot come back as the new one.
        old->AddRef();

        std::unique_ptr<Material> other;
        if (c.away == Away::LeftTheScene)
            app->m_pMainScene->RemoveObject(river);
        else
        {
            other.reset(app->m_pMainScene->CreateDefaultMaterial("OtherWater"));
            ASSERT_NE(other, nullptr);
            river->GetMesh(0)->SetMaterial(other.get());
        }

        const std::uint32_t before = LoadedTextureMemory();
        app->InitWater();
        IDirect3DTexture9* made = app->m_pRiverBumpTexture;
        ASSERT_NE(made, nullptr);
        ASSERT_NE(made, old);
        EXPECT_EQ(LoadedTextureMemory(), before) << "the old texture given back, the new one counted";
        EXPECT_FALSE(Holds(prepared, old)) << "the first set-up's material still draws the released texture";
        EXPECT_EQ(prepared->GetEffect().GetBumpMap().GetTextureCount(), 0u);
        if (other)
        {
            EXPECT_EQ(app->m_pRiverMaterial, other.get());
            EXPECT_TRUE(Holds(other.get(), made));
        }
        // The map took no reference of its own: ours is the last.
        EXPECT_EQ(old->Release(), 0u);

        // The river as the load left it, prepared again with the texture of now.
        if (c.away == Away::LeftTheScene)
            ASSERT_TRUE(app->m_pMainScene->AddObject(river));
        else
            river->GetMesh(0)->SetMaterial(prepared);
        app->InitWater();
        EXPECT_EQ(LoadedTextureMemory(), before);
        EXPECT_EQ(app->m_pRiverMaterial, prepared);
        EXPECT_TRUE(Holds(prepared, app->m_pRiverBumpTexture));
        if (other)
        {
            EXPECT_FALSE(Holds(other.get(), made)) << "the material of the set-up before lets go in turn";
            other.reset();
        }
    }
}
