/*
 * These tests drive GeomObject through its public calls: bounds, ray hits, loading from records,
 * visibility, materials, cloning and render-time queries. Most build their objects from the record
 * that TwoLayers returns, so the expected numbers go back to its two unit squares. Objects held in
 * a unique_ptr are never added to the scene, while those made with a bare new are passed to
 * AddObject or AddChild and not deleted here. The clone tests need their sources in a scene first,
 * because a copy is registered there by name and linked under its source's parent.
 */
#include "Engine/CManagedBuffer.h"
#include "Engine/CQueryRenderTimeEntity.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightMap.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SoftwareMesh.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"

#include <cfloat>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// Two meshes: a unit square at z = 0 and one at z = 5, both in material Rock.
ScenePack::GeomObject TwoLayers(const std::string& name)
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), name, "", Translation(0, 0, 0));
    ScenePack::MeshFrame* frame = record.add_meshframe();
    frame->set_time(0);
    // The triangles 0-1-2 and 2-1-3 share the edge 1-2, so a layer has 4 vertices and 2 faces. The
    // object as a whole then has 8 vertices and 4 faces, the totals the bounds test expects.
    FillMesh(frame->add_mesh(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    FillMesh(frame->add_mesh(), {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {1, 1, 5}}, {0, 1, 2, 2, 1, 3});
    return record;
}
} // namespace

TEST(GeomObjectBounds, WithoutMeshesAndChildrenTheStartValuesRemain)
{
    GeomObject empty("SceneRoot");
    const D3DXVECTOR3 low = empty.GetBoundingBoxMin(true);
    const D3DXVECTOR3 high = empty.GetBoundingBoxMax(true);
    // The box starts inverted, with its minimum at FLT_MAX and its maximum at -FLT_MAX, so that
    // the first real point would replace both. An object without geometry hands out this inverted
    // box, and a caller has to expect it before taking a size or centre from it.
    EXPECT_EQ(low.x, FLT_MAX);
    EXPECT_EQ(low.z, FLT_MAX);
    EXPECT_EQ(high.y, -FLT_MAX);
    EXPECT_EQ(empty.GetLocalBoundingBoxMin().x, FLT_MAX);
}

TEST(GeomObjectBounds, WorldBoundsCoverTheMeshesAndGeometryChildren)
{
    Scene scene(nullptr);
    std::unique_ptr<GeomObject> parent(new GeomObject(TwoLayers("Rock01"), &scene));
    std::unique_ptr<GeomObject> child(new GeomObject(TwoLayers("Rock02"), &scene));
    parent->AddChild(child.get());
    child->SetLocalMatrix(Translation(10, 0, 0));
    // Only the parent gets a world matrix. UpdateHierarchy derives the child's from its local
    // matrix and the parent's, which puts the child at (10, 0, 100).
    parent->SetWorldMatrix(Translation(0, 0, 100));
    parent->UpdateHierarchy();

    // With false the box covers the object's own meshes: z runs from 0 + 100 to 5 + 100.
    EXPECT_EQ(parent->GetBoundingBoxMin(false), D3DXVECTOR3(0, 0, 100));
    EXPECT_EQ(parent->GetBoundingBoxMax(false), D3DXVECTOR3(1, 1, 105));
    // With true the child counts as well: its x range 0..1 moves by 10, so the maximum x grows
    // from 1 to 11 while y and z stay.
    EXPECT_EQ(parent->GetBoundingBoxMax(true), D3DXVECTOR3(11, 1, 105));
    // The local size leaves out both the world matrix and the child: 1 by 1 for the squares and 5
    // for the gap between the layers.
    EXPECT_EQ(parent->GetLocalBoundingBoxSize(), D3DXVECTOR3(1, 1, 5));
    EXPECT_EQ(parent->GetInformation()->GetVertexCount(), 8);
    EXPECT_EQ(parent->GetInformation()->GetFaceCount(), 4);
    // The information pointer leads back to the very object it was taken from, so code that holds
    // just the information can recover its owner.
    EXPECT_EQ(GeomObject::FromInformation(parent->GetInformation()), parent.get());
}

TEST(GeomObjectRays, TheNearestHitOverAllMeshesWins)
{
    Scene scene(nullptr);
    std::unique_ptr<GeomObject> object(new GeomObject(TwoLayers("Rock01"), &scene));
    object->SetWorldMatrix(Translation(0, 0, 0));
    D3DXVECTOR3 hit(-1, -1, -1);
    // The ray passes x = y = 0.25, inside the first triangle of both layers. Coming down from z =
    // 10 it meets mesh 1 at z = 5 before mesh 0 at z = 0.
    ASSERT_TRUE(object->IntersectRay(&hit, D3DXVECTOR3(0.25f, 0.25f, 10), D3DXVECTOR3(0, 0, -1)));
    EXPECT_NEAR(hit.z, 5.0f, 1e-5f);
    // From below the order turns round and mesh 0 is nearest. Together the two rays rule out an
    // answer that just takes the first or last mesh hit, and they show that a square is hit from
    // either side.
    ASSERT_TRUE(object->IntersectRay(&hit, D3DXVECTOR3(0.25f, 0.25f, -10), D3DXVECTOR3(0, 0, 1)));
    EXPECT_NEAR(hit.z, 0.0f, 1e-5f);

    hit = D3DXVECTOR3(-1, -1, -1);
    // At (3, 3) the ray passes beside both squares. A miss returns false and leaves the caller's
    // point as it was, hence the marker value set beforehand.
    EXPECT_FALSE(object->IntersectRay(&hit, D3DXVECTOR3(3, 3, 10), D3DXVECTOR3(0, 0, -1)));
    EXPECT_EQ(hit, D3DXVECTOR3(-1, -1, -1));
}

TEST(GeomObjectRecords, BadMeshesAreSkippedAndTheRestLoads)
{
    Scene scene(nullptr);
    ScenePack::GeomObject record = TwoLayers("Rock01");
    ScenePack::Mesh* bad = record.mutable_meshframe(0)->add_mesh();
    // Index 7 points past the three vertices, which makes this record unusable. It sits at
    // position 2, with a good copy of mesh 0 following at position 3.
    FillMesh(bad, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 7});
    *record.mutable_meshframe(0)->add_mesh() = record.meshframe(0).mesh(0);
    LogWatch log;
    std::unique_ptr<GeomObject> object(new GeomObject(record, &scene));
    // The log names the position in the record, 2, which is not the number of any mesh that failed
    // to load into the object.
    EXPECT_NE(log.Added().find("Error: object Rock01, mesh 2"), std::string::npos) << log.Added();
    ASSERT_EQ(object->GetMeshCount(), 3u);
    // Loaded meshes are numbered without gaps: record 3 becomes mesh 2, and both its index in the
    // owner and its buffer name follow the new number.
    EXPECT_EQ(object->GetMesh(2)->GetIndexInOwner(), 2u);
    EXPECT_EQ(object->GetMesh(2)->GetVertexBuffer()->GetName(), "Rock01_mesh02");
}

TEST(GeomObjectVisibility, RecursionStopsAtChildrenOfAnotherKind)
{
    GeomObject top("Top");
    GeomObject below("Below");
    ScenePack::Light record;
    FillObject(record.mutable_object(), "Lamp", "", Translation(0, 0, 0));
    std::unique_ptr<Light> lamp(new Light(record));
    GeomObject underLamp("UnderLamp");
    top.AddChild(&below);
    top.AddChild(lamp.get());
    lamp->AddChild(&underLamp);
    // The second argument asks for recursion. It reaches "Below", but the lamp is a Light, so the
    // walk does not go through it to the GeomObject underneath.
    top.SetVisible(false, true);
    EXPECT_FALSE(top.IsVisible());
    EXPECT_FALSE(below.IsVisible());
    EXPECT_TRUE(underLamp.IsVisible());
}

TEST(GeomObjectClones, ClonesWithOneSuffixShareTheirSuffixedMaterials)
{
    Scene scene(nullptr);
    FakeMaterial* rock = new FakeMaterial("Rock");
    scene.AddMaterial("Rock", rock);
    GeomObject* first = new GeomObject(TwoLayers("Car01"), &scene);
    GeomObject* second = new GeomObject(TwoLayers("Car02"), &scene);
    ASSERT_TRUE(scene.AddObject(first));
    ASSERT_TRUE(scene.AddObject(second));

    // The two calls differ in the fifth argument, which asks for separate vertex buffers; the last
    // one, false here, would take the children along.
    GeomObject* a = first->Clone("_Red", &scene, nullptr, false, true, true, false);
    GeomObject* b = second->Clone("_Red", &scene, nullptr, false, false, true, false);
    // Four meshes in two copies use Rock, yet it is cloned once: the first need creates Rock_Red
    // in the scene, and later ones find it there by name.
    EXPECT_EQ(rock->clones, 1);
    Material* red = scene.FindMaterial("Rock_Red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(static_cast<FakeMaterial*>(red)->source, rock);
    for (GeomObject* copy : {a, b})
    {
        for (size_t i = 0; i < copy->GetMeshCount(); ++i)
            EXPECT_EQ(copy->GetMesh(i)->GetMaterial(), red) << copy->GetName();
    }
    EXPECT_EQ(first->GetMesh(0)->GetMaterial(), rock);

    // Registered, under the source's parent; own vertex buffers only where asked.
    EXPECT_EQ(scene.FindGeomObject("Car01_Red"), a);
    EXPECT_EQ(a->GetParent(), scene.GetRoot());
    EXPECT_NE(a->GetMesh(0)->GetVertexBuffer(), first->GetMesh(0)->GetVertexBuffer());
    EXPECT_EQ(a->GetMesh(0)->GetVertexBuffer()->GetName(), "Car01_mesh00_clone");
    // Sharing a buffer does not mean sharing the mesh: the copy has its own Mesh objects, whose
    // owner and index are set for the copy.
    EXPECT_EQ(b->GetMesh(0)->GetVertexBuffer(), second->GetMesh(0)->GetVertexBuffer());
    EXPECT_EQ(b->GetMesh(1)->GetOwner(), b);
    EXPECT_EQ(b->GetMesh(1)->GetIndexInOwner(), 1u);
}

TEST(GeomObjectClones, RecursiveClonesCopyTheChildrenUnderTheCopy)
{
    Scene scene(nullptr);
    GeomObject* body = new GeomObject(TwoLayers("Body"), &scene);
    GeomObject* wheel = new GeomObject(TwoLayers("Wheel"), &scene);
    ASSERT_TRUE(scene.AddObject(body));
    // The wheel is linked before it is added to the scene, and AddObject leaves it under the body
    // instead of moving it to the root.
    body->AddChild(wheel);
    ASSERT_TRUE(scene.AddObject(wheel));
    GeomObject* copy = body->Clone("_2", &scene, nullptr, false, false, true, true);
    GeomObject* wheelCopy = scene.FindGeomObject("Wheel_2");
    ASSERT_NE(wheelCopy, nullptr);
    EXPECT_EQ(wheelCopy->GetParent(), copy);
    // The wheel's copy hangs under the new body, so the source still has its one child.
    EXPECT_EQ(body->GetChildren().size(), 1u);
}

TEST(GeomObjectRecords, MeshFramesStayAlignedWithTheMeshesWhenRecordsAreSkipped)
{
    Scene scene(nullptr);
    ScenePack::GeomObject record = TwoLayers("Flag");
    // Frame 0: a bad mesh in front of the two good ones; frame 1: the same three, its last one bad.
    ScenePack::MeshFrame* first = record.mutable_meshframe(0);
    ScenePack::Mesh bad;
    FillMesh(&bad, {{0, 0, 0}}, {0, 0, 9});
    first->mutable_mesh()->Add()->CopyFrom(bad);
    // After the Add the order is z = 0, z = 5, bad. The first swap gives bad, z = 5, z = 0, and
    // the second gives bad, z = 0, z = 5.
    first->mutable_mesh()->SwapElements(0, 2);
    first->mutable_mesh()->SwapElements(1, 2);
    ScenePack::MeshFrame* second = record.add_meshframe();
    second->CopyFrom(*first);
    // Records hold times in milliseconds and the object in seconds, so 500 reads back as 0.5.
    second->set_time(500);
    // Frame 1 is now bad, z = 0, bad. Its first bad record matches one that frame 0 lost too and
    // drops out; its last matches a mesh the object does have.
    second->mutable_mesh(2)->CopyFrom(bad);
    std::unique_ptr<GeomObject> object(new GeomObject(record, &scene));
    ASSERT_EQ(object->GetMeshCount(), 2u);
    ASSERT_EQ(object->GetMeshFrames().size(), 2u);
    EXPECT_FLOAT_EQ(object->GetMeshFrames()[1].time, 0.5f);
    for (const GeomObject::MeshFrame& frame : object->GetMeshFrames())
        ASSERT_EQ(frame.meshes.size(), 2u);
    // Mesh 1 of the object is the layer at z = 5 in both frames; frame 1 lost it to its bad record.
    EXPECT_FLOAT_EQ(object->GetMeshFrames()[0].meshes[1]->GetVertices()[0].position.z, 5.0f);
    // The lost mesh leaves a null in its place rather than shortening the list, so index 1 means
    // the same layer in each frame. Code that walks the frames has to check for null.
    EXPECT_EQ(object->GetMeshFrames()[1].meshes[1], nullptr);
    EXPECT_FLOAT_EQ(object->GetMeshFrames()[1].meshes[0]->GetVertices()[0].position.z, 0.0f);
}

TEST(GeomObjectMaterials, SettingsReachEveryMeshMaterial)
{
    Scene scene(nullptr);
    FakeMaterial* rock = new FakeMaterial("Rock");
    struct RecordingLightMap : LightMap
    {
        void SetFrameRate(float framesPerSecond) override { rate = framesPerSecond; }
        // The value -1 marks that no call has arrived, which lets the check for type 0 below tell
        // "not called" from any rate passed.
        float rate = -1.0f;
    } lightMap;
    rock->lightMap = &lightMap;
    scene.AddMaterial("Rock", rock);
    std::unique_ptr<GeomObject> object(new GeomObject(TwoLayers("Rock01"), &scene));
    object->SetAlphaRef(77);
    EXPECT_EQ(rock->alphaRef, 77u);
    object->SetMapFrameRate(12, 0);
    EXPECT_EQ(lightMap.rate, -1.0f) << "the material has no map of type 0";
    object->SetMapFrameRate(12, Material::kLightMapSlot);
    EXPECT_EQ(lightMap.rate, 12.0f);
    EXPECT_FALSE(object->IsTransparent());
    FakeMaterial* glass = new FakeMaterial("Glass");
    glass->alpha = true;
    scene.AddMaterial("Glass", glass);
    // The new material comes first and the one to be replaced second. Both meshes used Rock, and
    // the object counts as transparent once its meshes have the alpha material.
    object->ReplaceMaterial(glass, rock);
    EXPECT_EQ(object->GetMesh(1)->GetMaterial(), glass);
    EXPECT_TRUE(object->GetMesh(1)->IsTransparent());
    EXPECT_TRUE(object->IsTransparent());
}

TEST(GeomObjectClones, ACloneDrawsWithEverySettingOfItsSource)
{
    Scene scene(nullptr);
    ScenePack::GeomObject record = TwoLayers("Sky");
    ScenePack::MeshFrame* later = record.add_meshframe();
    *later = record.meshframe(0);
    later->set_time(1000);
    GeomObject* sky = new GeomObject(record, &scene);
    ASSERT_TRUE(scene.AddObject(sky));
    // The Z-write setting, the nine calls from SetAmbientColor to SetFogDensity and the two
    // SetRenderStateOverride calls give one state each: 1 + 9 + 2 = 12.
    sky->SetZWriteEnable(FALSE);
    sky->SetAmbientColor(0xFF102030);
    sky->SetSourceBlend(D3DBLEND_ONE);
    sky->SetDestinationBlend(D3DBLEND_ZERO);
    sky->SetFogColor(0xFF405060);
    sky->SetAlphaTestEnable(TRUE);
    sky->DisableFog();
    sky->SetDepthBias(-0.25f);
    sky->DisableAlphaBlending();
    sky->SetFogDensity(0.5f);
    sky->SetRenderStateOverride(D3DRS_CULLMODE, D3DCULL_NONE);
    sky->SetRenderStateOverride(D3DRS_ZENABLE, FALSE);
    sky->SetLightCulling(false);
    sky->SetDebugFlags(GeomObject::kDebugName);
    sky->DisableOcclusionTest();
    int fired = 0;
    sky->AddMeshAnimationEvent(
        0.5f, [&fired](int, GeomObject*, float) { ++fired; }, 1);
    sky->PlayMeshAnimation(0, 1000, 0.0f, 2.0f, 3, true);
    // Attached before the clone is made, so that the copy's handle of 0 shows the query was left
    // out and not merely absent.
    sky->AttachRenderTimeQuery();

    GeomObject* copy = sky->Clone("_Copy", &scene, nullptr, false, false, true, false);
    ASSERT_NE(copy, nullptr);
    using States = std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>>;
    // Collects the states in the order they are applied. Comparing two such lists therefore checks
    // order as well as values.
    const auto statesOf = [](GeomObject* object) {
        States states;
        object->ApplyRenderStates([&states](D3DRENDERSTATETYPE state, DWORD value) {
            states.push_back({state, value});
        });
        return states;
    };
    const States expected = statesOf(sky);
    // Checked before the comparison, since two empty lists would be equal too.
    ASSERT_EQ(expected.size(), 12u) << "Z-write, nine overrides and two map entries";
    EXPECT_EQ(statesOf(copy), expected);
    EXPECT_FALSE(copy->IsLightCulling());
    EXPECT_EQ(copy->GetDebugFlags(), GeomObject::kDebugName);
    EXPECT_FALSE(copy->IsOcclusionTested());
    EXPECT_TRUE(copy->IsMeshAnimationPlaying());
    // The range 0 to 1000 played above is one second long, and the copy takes over the running
    // playback with it.
    EXPECT_FLOAT_EQ(copy->GetMeshAnimationPlayback().GetDuration(), 1.0f);
    EXPECT_EQ(copy->GetMeshFrameCount(), 2);
    EXPECT_EQ(copy->GetRenderTimeQuery(), 0u) << "a query is the source's own";
    EXPECT_NE(sky->GetRenderTimeQuery(), 0u);
}

TEST(GeomObjectClones, ACloneWhoseNameIsTakenIsUndoneWithItsChildren)
{
    Scene scene(nullptr);
    GeomObject* body = new GeomObject(TwoLayers("Body"), &scene);
    GeomObject* wheel = new GeomObject(TwoLayers("Wheel"), &scene);
    GeomObject* taken = new GeomObject(TwoLayers("Body_2"), &scene);
    ASSERT_TRUE(scene.AddObject(body));
    body->AddChild(wheel);
    ASSERT_TRUE(scene.AddObject(wheel));
    ASSERT_TRUE(scene.AddObject(taken));
    // The counts are taken before the attempt, with "Body_2" already in place, so that anything a
    // refused clone leaves behind shows as a difference.
    const size_t objects = scene.GetObjects().size();
    const size_t queue = scene.GetRenderQueue().size();
    const size_t rootChildren = scene.GetRoot()->GetChildren().size();

    LogWatch log;
    EXPECT_EQ(body->Clone("_2", &scene, nullptr, false, true, true, true), nullptr);
    EXPECT_NE(log.Added().find("ERROR: object \"Body_2\" already exists in the scene!"), std::string::npos);
    EXPECT_EQ(scene.FindGeomObject("Body_2"), taken);
    EXPECT_EQ(scene.FindGeomObject("Wheel_2"), nullptr) << "the child's copy went with the refused one";
    EXPECT_EQ(scene.GetObjects().size(), objects);
    EXPECT_EQ(scene.GetRenderQueue().size(), queue);
    EXPECT_EQ(scene.GetRoot()->GetChildren().size(), rootChildren) << "nothing left linked under the root";
    EXPECT_EQ(body->GetChildren(), std::vector<Object*>{wheel});

    // A free name clones as before.
    GeomObject* copy = body->Clone("_3", &scene, nullptr, false, true, true, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(scene.FindGeomObject("Wheel_3")->GetParent(), copy);
}

TEST(GeomObjectQueries, ARenderTimeEntityIsAttachedOnceAndStaysInTheList)
{
    GeomObject first("First");
    GeomObject second("Second");
    // The list is shared by all objects, does not exist until something is attached and may hold
    // entities from elsewhere, so the sizes below are compared with this start value.
    const size_t before = GetQueryRenderTimeEntities() ? GetQueryRenderTimeEntities()->size() : 0;
    EXPECT_EQ(first.GetRenderTimeQuery(), 0u);
    first.AttachRenderTimeQuery();
    const UINT_PTR handle = first.GetRenderTimeQuery();
    first.AttachRenderTimeQuery();
    EXPECT_EQ(first.GetRenderTimeQuery(), handle) << "attached once";
    ASSERT_NE(GetQueryRenderTimeEntities(), nullptr);
    const QueryRenderTimeEntityList& list = *GetQueryRenderTimeEntities();
    ASSERT_EQ(list.size(), before + 1);
    // The handle is the entity's address as an integer; the entity itself belongs to the list.
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(list.back().get()), handle);
    EXPECT_TRUE(list.back()->GetTimes().empty());
    EXPECT_TRUE(list.back()->GetLabels().empty());

    first.ClearRenderTimeQuery();
    EXPECT_EQ(first.GetRenderTimeQuery(), 0u);
    EXPECT_EQ(list.size(), before + 1) << "clearing the handle keeps the entity";
    second.AttachRenderTimeQuery();
    first.AttachRenderTimeQuery();
    // One entity from the first attach, one for the second object and a new one for the first:
    // clearing the handle let it attach again.
    EXPECT_EQ(list.size(), before + 3);
    // The old entity is still alive in the list, so its address cannot have been given to the new
    // one.
    EXPECT_NE(first.GetRenderTimeQuery(), handle);
    EXPECT_NE(first.GetRenderTimeQuery(), second.GetRenderTimeQuery());
}
