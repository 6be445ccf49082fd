// A mesh without a material that sets its own vertex format draws with no pixel shader and no textures, whatever an
// earlier pass left on the device; a caller that switched the material or the mesh's own format off keeps the
// pipeline it set up, and a material's pass decides for itself.
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"

#include "LeftOverPipeline.h"
#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/SuiteDeviceTest.h"

namespace
{
using MeshBareDrawTest = SuiteDeviceTest<64, 64>;
} // namespace

TEST_F(MeshBareDrawTest, OnlyAMeshThatDrawsOnItsOwnClearsThePixelStage)
{
    struct Case
    {
        const char* what;
        bool material;
        bool useMaterial;
        bool ownFormat;
        bool leftOverKept; // the pixel shader and the textures an earlier pass left are still bound at the draw
    };
    const Case cases[] = {
        {"no material, the mesh's own format", false, true, true, false},
        {"no material, material use switched off", false, false, true, true},
        {"no material, the caller's format", false, true, false, true},
        {"a material, whose pass binds what it needs", true, true, true, true},
    };
    ScenePack::Mesh record;
    FillMesh(&record, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    GeomObject owner("Bare");
    LeftOverPipeline leftOver(device);
    ASSERT_TRUE(leftOver.IsReady());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeMaterial material("Plain");
        Mesh* mesh = new Mesh(record, nullptr, &owner, 0, true);
        mesh->AddRef();
        ASSERT_EQ(mesh->GetMaterial(), nullptr);
        if (c.material)
            mesh->SetMaterial(&material);
        mesh->SetUseMaterial(c.useMaterial);
        mesh->SetUseOwnVertexFormat(!c.ownFormat);

        ASSERT_EQ(device->BeginScene(), D3D_OK);
        const LeftOverPipeline::Seen seen = leftOver.Draw([&] { mesh->Render(device); });
        device->EndScene();
        EXPECT_EQ(seen.draws, 1);
        EXPECT_EQ(seen.pixelShader, c.leftOverKept);
        EXPECT_EQ(seen.texturedStages, c.leftOverKept ? int(CDeviceStateCache::kStageCount) : 0);
        mesh->SetMaterial(nullptr);
        mesh->Release();
    }
}
