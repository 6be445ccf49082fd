// The river's bump texture made by one water set-up is released by the next; the material the first set-up prepared
// lets go of it first, also when the next set-up no longer reaches that material, and the texture account stays
// exact: one bump texture counted, whichever material holds it.
#include "../Grass/GrassTestSupport.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace
{
// The valley loaded as the player loads it, the water set up twice.
class PlayerRiverBump : public GrassAppTest<64, 64>
{
  protected:
    static std::uint32_t LoadedTextureMemory() { return CDeviceStateCache::GetInstance()->GetLoadedTextureMemory(); }

    static bool Holds(Material* material, IDirect3DBaseTexture9* texture)
    {
        DiffuseMap& bump = material->GetEffect().GetBumpMap();
        IDirect3DBaseTexture9* const* first = bump.GetTextures();
        return first && std::find(first, first + bump.GetTextureCount(), texture) != first + bump.GetTextureCount();
    }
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
        ASSERT_NE(app->m_bReinitWater, 0);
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
