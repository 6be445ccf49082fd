// A mesh's own stand-in material (its record names no material of the scene) may be given to other meshes; when the
// last mesh that owns it ends, those meshes let go of it, as they do of the scene's materials when the scene ends,
// and draw without a material instead of calling into a freed one.
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include "LeftOverPipeline.h"
#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/PoisonedFrees.h"
#include "Support/SuiteDeviceTest.h"

#include <memory>

namespace
{
using MeshStandInEndsTest = SuiteDeviceTest<64, 64>;

enum class Given
{
    BySetMaterial,
    ByReplaceMaterial,
};
} // namespace

TEST_F(MeshStandInEndsTest, MeshesGivenTheStandInLetGoOfItWhenItsLastOwnerEnds)
{
    struct Case
    {
        const char* what;
        Given given;
        bool ownerCopied; // a copy of the owner shares the stand-in and ends after it
    };
    const Case cases[] = {
        {"given by SetMaterial", Given::BySetMaterial, false},
        {"given by ReplaceMaterial", Given::ByReplaceMaterial, false},
        {"given by SetMaterial, the owner copied", Given::BySetMaterial, true},
        {"given by ReplaceMaterial, the owner copied", Given::ByReplaceMaterial, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestPackages packages;
        ScenePack::Scene quarry;
        // "Moss" is no material of the scene: the moss mesh makes a stand-in of its own.
        AddGeom(quarry, "Moss", "", Translation(0, 0, 5))
            ->mutable_meshframe(0)
            ->mutable_mesh(0)
            ->set_materialname("Moss");
        AddGeom(quarry, "Pebble", "", Translation(1, 0, 5));
        packages.Add("Quarry.sss", quarry);

        Scene scene(device);
        scene.SetMaterialFactory(
            MaterialFactory{nullptr, [](const std::string& name) -> Material* { return new FakeMaterial(name); }});
        scene.AddMaterial("Rock", new FakeMaterial("Rock"));
        scene.Load("Quarry.sss", nullptr);
        ASSERT_EQ(scene.FindMaterial("Moss"), nullptr);
        GeomObject* pebble = scene.FindGeomObject("Pebble");
        ASSERT_NE(pebble, nullptr);
        ASSERT_EQ(pebble->GetMesh(0)->GetMaterial(), scene.FindMaterial("Rock"));

        // The owner is an object of ours, so that it can end while the scene and the pebble live on.
        std::unique_ptr<GeomObject> moss(new GeomObject(quarry.geomobject(0), &scene));
        Material* standIn = moss->GetMesh(0)->GetMaterial();
        ASSERT_NE(standIn, nullptr);
        ASSERT_EQ(standIn->GetName(), "Moss");
        Mesh* copy = nullptr;
        if (c.ownerCopied)
        {
            copy = new Mesh(*moss->GetMesh(0));
            copy->AddRef();
        }
        if (c.given == Given::BySetMaterial)
            pebble->GetMesh(0)->SetMaterial(standIn);
        else
            pebble->ReplaceMaterial(standIn, scene.FindMaterial("Rock"));
        ASSERT_EQ(pebble->GetMesh(0)->GetMaterial(), standIn);

        LeftOverPipeline leftOver(device);
        ASSERT_TRUE(leftOver.IsReady());
        {
            // The stand-in is filled with the pattern when it goes: a call into it faults.
            PoisonedFrees poisoned;
            moss.reset();
            if (copy)
            {
                EXPECT_EQ(pebble->GetMesh(0)->GetMaterial(), standIn) << "the copy still owns it";
                copy->Release();
            }
            ASSERT_EQ(pebble->GetMesh(0)->GetMaterial(), nullptr) << "the pebble still draws with the freed stand-in";
            Mesh::ResetRenderStatistics();
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            const LeftOverPipeline::Seen seen = leftOver.Draw([&] { pebble->GetMesh(0)->Render(device); });
            device->EndScene();
            EXPECT_EQ(Mesh::GetMeshesDrawn(), 1u) << "one pass with the mesh's own format";
            EXPECT_EQ(seen.draws, 1);
            EXPECT_FALSE(seen.pixelShader);
            EXPECT_EQ(seen.texturedStages, 0);
            EXPECT_TRUE(PoisonedFrees::Untouched()) << "nothing wrote into the freed stand-in";
        }
        // The scene's own material is given back as usual.
        pebble->ReplaceMaterial(scene.FindMaterial("Rock"), nullptr);
        EXPECT_EQ(pebble->GetMesh(0)->GetMaterial(), scene.FindMaterial("Rock"));
    }
}
