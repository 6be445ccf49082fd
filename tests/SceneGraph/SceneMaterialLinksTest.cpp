// Meshes that outlive their scene, wherever they now are, let go of the materials the scene deletes: drawn
// afterwards they draw without a material instead of calling into a freed one, and with no pixel shader and no
// textures rather than those an earlier pass left.
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include "LeftOverPipeline.h"
#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/PoisonedFrees.h"
#include "Support/SuiteDeviceTest.h"

#include <memory>
#include <string>

namespace
{
using SceneMaterialLinksTest = SuiteDeviceTest<64, 64>;

// One value for each way a mesh can outlive the scene. Every value has a row in the case table and
// a branch in the switch; a value without a branch would leave mesh null and stop at the assertion
// after the switch.
enum class Survivor
{
    TakenOutAndAddedElsewhere,
    NeverRegistered,
    NeverRegisteredWithAReplacedMaterial,
    CloneWithTheScene,
    CloneWithoutAScene,
    KeptPastRemoveMesh,
};
} // namespace

TEST_F(SceneMaterialLinksTest, AMeshThatOutlivesItsSceneDrawsWithoutTheMaterialsTheSceneDeleted)
{
    struct Case
    {
        const char* what;
        Survivor survivor;
    };
    const Case cases[] = {
        {"an object taken out and added to a second scene", Survivor::TakenOutAndAddedElsewhere},
        {"an object built from a record, never registered", Survivor::NeverRegistered},
        {"a never-registered object whose material the scene replaced", Survivor::NeverRegisteredWithAReplacedMaterial},
        {"a clone whose materials the scene copied", Survivor::CloneWithTheScene},
        {"a clone made without a scene, keeping the scene's materials", Survivor::CloneWithoutAScene},
        {"a mesh a caller kept past RemoveMesh", Survivor::KeptPastRemoveMesh},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestPackages packages;
        ScenePack::Scene quarry;
        AddGeom(quarry, "Rock", "", Translation(0, 0, 5));
        packages.Add("Quarry.sss", quarry);

        // Declared before the other holders, so it is still there when the first scene is deleted
        // and can own the rock that is moved into it.
        Scene next(device);
        std::unique_ptr<GeomObject> kept;
        // A plain pointer, because the scene has to be deleted in the middle of the case, inside
        // the poisoned block, and not at the end of a scope.
        Scene* scene = new Scene(device);
        // The material goes in before the load, so the mesh built from the record can link to it
        // by name; the assertion below confirms that link, without which the case would prove
        // nothing.
        scene->AddMaterial("Rock", new FakeMaterial("Rock"));
        scene->Load("Quarry.sss", nullptr);
        GeomObject* rock = scene->FindGeomObject("Rock");
        ASSERT_NE(rock, nullptr);
        ASSERT_EQ(rock->GetMesh(0)->GetMaterial(), scene->FindMaterial("Rock"));

        Mesh* mesh = nullptr;
        bool callerHolds = false;
        switch (c.survivor)
        {
        case Survivor::TakenOutAndAddedElsewhere:
            // RemoveObject only unregisters the rock and leaves it hanging where it was, so it
            // must also leave its old parent before the second scene takes it.
            scene->RemoveObject(rock);
            rock->GetParent()->RemoveChild(rock);
            ASSERT_TRUE(next.AddObject(rock));
            mesh = rock->GetMesh(0);
            break;
        case Survivor::NeverRegistered:
            kept.reset(new GeomObject(quarry.geomobject(0), scene));
            mesh = kept->GetMesh(0);
            break;
        case Survivor::NeverRegisteredWithAReplacedMaterial:
            kept.reset(new GeomObject(quarry.geomobject(0), scene));
            // The name now leads to the second material while the mesh still holds the first.
            // Clearing links only for materials still found by name would miss this mesh.
            scene->AddMaterial("Rock", new FakeMaterial("Rock"));
            mesh = kept->GetMesh(0);
            ASSERT_NE(mesh->GetMaterial(), scene->FindMaterial("Rock"));
            break;
        case Survivor::CloneWithTheScene:
            // Cloned with a scene, the mesh gets a material of its own, registered there under the
            // suffixed name: "Rock" becomes "Rock_2".
            kept.reset(rock->Clone("_2", scene, nullptr, false, false, false, false));
            ASSERT_NE(kept, nullptr);
            mesh = kept->GetMesh(0);
            ASSERT_EQ(mesh->GetMaterial(), scene->FindMaterial("Rock_2"));
            break;
        case Survivor::CloneWithoutAScene:
            // Without a scene the clone goes on sharing "Rock" itself, although no scene ever
            // lists the clone.
            kept.reset(rock->Clone("_2", nullptr, nullptr, false, true, false, false));
            ASSERT_NE(kept, nullptr);
            mesh = kept->GetMesh(0);
            ASSERT_EQ(mesh->GetMaterial(), scene->FindMaterial("Rock"));
            break;
        case Survivor::KeptPastRemoveMesh:
            // The caller's reference keeps it; the object lets go of its own.
            mesh = rock->GetMesh(0);
            // Taken before RemoveMesh, since the object's own reference may be the last one.
            // callerHolds remembers that this reference has to be given back at the end.
            mesh->AddRef();
            rock->RemoveMesh(mesh);
            callerHolds = true;
            break;
        }
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(mesh->GetMaterial(), nullptr);
        // A reference for every case, whoever else owns the mesh, so it stays valid until the last
        // Release below. The RemoveMesh case therefore holds two.
        mesh->AddRef();
        LeftOverPipeline leftOver(device);
        ASSERT_TRUE(leftOver.IsReady());
        {
            // The materials the scene deletes are filled with the pattern and kept: a call into one faults.
            PoisonedFrees poisoned;
            delete scene;
            // The link is already cleared by the scene's deletion itself, before any draw could
            // follow it.
            EXPECT_EQ(mesh->GetMaterial(), nullptr);
            // The counters are shared by all meshes, so they start from zero here and the single
            // pass and triangle below can only come from this draw.
            Mesh::ResetRenderStatistics();
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            // An earlier pass left its pixel shader and textures on the device.
            const LeftOverPipeline::Seen seen = leftOver.Draw([&] { mesh->Render(device); });
            device->EndScene();
            EXPECT_EQ(Mesh::GetMeshesDrawn(), 1u) << "one pass with the mesh's own format";
            EXPECT_EQ(Mesh::GetTrianglesDrawn(), 1u);
            EXPECT_EQ(seen.draws, 1);
            EXPECT_FALSE(seen.pixelShader) << "drawn with the pixel shader an earlier pass left";
            EXPECT_EQ(seen.texturedStages, 0) << "drawn with the textures an earlier pass left";
            EXPECT_TRUE(PoisonedFrees::Untouched()) << "nothing wrote into a deleted material";
        }
        // A material given afterwards is drawn with as usual.
        FakeMaterial later("Later", 2);
        // The material has two passes, so a normal draw begins pass 0 and then pass 1. The mesh
        // must not stay stuck in its state without a material.
        mesh->SetMaterial(&later);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        mesh->Render(device);
        device->EndScene();
        EXPECT_EQ(later.beganPasses, (std::vector<int>{0, 1}));
        // The material is a local that ends with this iteration, while the mesh may live on in
        // kept or in the second scene, so the link is cut first.
        mesh->SetMaterial(nullptr);
        if (callerHolds)
            mesh->Release();
        mesh->Release();
    }
}

// The counterpart of the test above: deleting a scene clears links to its own materials and no
// others. It draws nothing, so it needs no device.
TEST(SceneMaterialLinks, MeshesOfTheSceneAndThoseThatLetTheMaterialGoAreNotTouched)
{
    TestPackages packages;
    ScenePack::Scene quarry;
    AddGeom(quarry, "Rock", "", Translation(0, 0, 5));
    packages.Add("Quarry.sss", quarry);
    FakeMaterial own("Own");

    Scene* scene = new Scene(nullptr);
    scene->AddMaterial("Rock", new FakeMaterial("Rock"));
    scene->Load("Quarry.sss", nullptr);
    // One survivor draws with a material of its caller's by now, another shares the scene's with a copy of itself.
    std::unique_ptr<GeomObject> moved(new GeomObject(quarry.geomobject(0), scene));
    // This mesh was linked to the scene's material when it was built and has now dropped it, so
    // the scene must not reset the link it holds instead.
    moved->GetMesh(0)->SetMaterial(&own);
    std::unique_ptr<GeomObject> shared(new GeomObject(quarry.geomobject(0), scene));
    // Copying a mesh copies its material link too, so two meshes now hold the same material and
    // both have to be cleared. The reference belongs to the test and is given back by the Release
    // below.
    Mesh* copy = new Mesh(*shared->GetMesh(0));
    copy->AddRef();
    ASSERT_EQ(copy->GetMaterial(), scene->FindMaterial("Rock"));
    delete scene;

    EXPECT_EQ(moved->GetMesh(0)->GetMaterial(), &own);
    EXPECT_EQ(shared->GetMesh(0)->GetMaterial(), nullptr);
    EXPECT_EQ(copy->GetMaterial(), nullptr);
    copy->Release();
    moved->GetMesh(0)->SetMaterial(nullptr);
}
