// The frame's own sky-box pass: the sky box draws with a projection of constant depth, and what the frame draws
// after it (the mountains first) has the valley camera's projection again, exactly as it was before the pass.
#include "Grass/GrassTestSupport.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Stands in for a mesh's material: records the projection in effect whenever the mesh begins a pass, sets nothing.
class ProjectionWitness : public Material
{
  public:
    std::string GetName() override { return "ProjectionWitness"; }
    bool IsDirty() override { return false; }
    void UpdateEffect() override {}
    int GetPassCount() override { return 1; }
    HRESULT BeginPass(IDirect3DDevice9*, int) override
    {
        seen.push_back(*CDeviceStateCache::GetInstance()->GetTransform(D3DTS_PROJECTION));
        return S_OK;
    }
    std::string GetTechniqueName() override { return std::string(); }
    bool HasAlphaMap() override { return false; }
    Map* GetMap(int) override { return nullptr; }

    std::vector<D3DXMATRIX> seen;
};

// Puts a witness in place of a mesh's material, with the frustum test off so that the mesh draws from any camera;
// puts both back when it goes.
class WitnessedMesh
{
  public:
    explicit WitnessedMesh(Mesh* mesh)
        : m_pMesh(mesh), m_pMaterial(mesh->GetMaterial()), m_bFrustumTest(mesh->IsFrustumTestOn())
    {
        mesh->SetMaterial(&witness);
        mesh->SetFrustumTestOn(false);
    }
    ~WitnessedMesh()
    {
        m_pMesh->SetMaterial(m_pMaterial);
        m_pMesh->SetFrustumTestOn(m_bFrustumTest);
    }
    WitnessedMesh(const WitnessedMesh&) = delete;
    WitnessedMesh& operator=(const WitnessedMesh&) = delete;

    ProjectionWitness witness;

  private:
    Mesh* m_pMesh;
    Material* m_pMaterial;
    bool m_bFrustumTest;
};

bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// The valley as the player loads it (the grass tests' set-up, which loads the shipped valley with its grass).
using PlayerSkyboxProjection = GrassAppTest<64, 64>;
} // namespace

TEST_F(PlayerSkyboxProjection, WhatTheFrameDrawsAfterTheSkyBoxHasTheProjectionFromBeforeIt)
{
    ASSERT_NE(app->m_pSkyboxScene, nullptr);
    GeomObject* skybox = app->m_pSkyboxScene->FindGeomObject("Skybox01");
    ASSERT_NE(skybox, nullptr);
    ASSERT_GT(skybox->GetMeshCount(), 0u);
    ASSERT_FALSE(app->m_Mountains.empty());
    ASSERT_GT(app->m_Mountains.front()->GetMeshCount(), 0u);
    WitnessedMesh sky(skybox->GetMesh(0));
    WitnessedMesh mountain(app->m_Mountains.front()->GetMesh(0));

    // The first frame looks the sky box up, later ones find it held; both pass the projection on.
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        sky.witness.seen.clear();
        mountain.witness.seen.clear();
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        app->DrawScene();
        device->EndScene();

        Camera* camera = app->m_pMainScene->GetCurrentCamera();
        ASSERT_NE(camera, nullptr);
        const D3DXMATRIX valley = camera->GetProjectionMatrix();
        ASSERT_EQ(sky.witness.seen.size(), 1u);
        ASSERT_EQ(mountain.witness.seen.size(), 1u);
        // The pass really had a projection of its own: the valley's with a constant clip-space depth.
        D3DXMATRIX constantDepth = valley;
        constantDepth._33 = 0.0f;
        constantDepth._43 = 0.999f;
        EXPECT_TRUE(SameMatrix(sky.witness.seen[0], constantDepth));
        EXPECT_FALSE(SameMatrix(sky.witness.seen[0], valley));
        EXPECT_TRUE(SameMatrix(mountain.witness.seen[0], valley))
            << "the mountains drew with _33 " << mountain.witness.seen[0]._33 << " and _43 "
            << mountain.witness.seen[0]._43 << ", where the valley camera has " << valley._33 << " and " << valley._43;
    }
}
