// What a mesh keeps of the object and the scene it came from once it leaves them, and what a failed clone leaves.
#include "Engine/CObjectInformationList.h"
#include "Engine/COccluderManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
// While failing, copying it fails as memory running out would.
class UncopyableMaterial : public FakeMaterial
{
  public:
    using FakeMaterial::FakeMaterial;
    // Throws before the base class copies anything, so this call itself leaves nothing to free.
    // The flag is read on each call, so one instance can refuse first and copy normally later.
    Material* Clone(const std::string& name) override
    {
        if (failing)
            throw std::bad_alloc();
        return FakeMaterial::Clone(name);
    }
    // Starts true, so the material refuses from construction until a test clears the flag.
    bool failing = true;
};

// Counts the listed objects of that name without asking a scene. An object that a scene lookup no
// longer finds but that was never deleted still shows up here.
size_t CountInformation(const std::string& name)
{
    const std::vector<CObjectInformation*>& objects = CObjectInformationList::GetInstance()->GetObjects();
    return static_cast<size_t>(std::count_if(
        objects.begin(), objects.end(), [&name](CObjectInformation* object) { return object->GetName() == name; }));
}

// A scene of one object "Rock" with one mesh, loaded from a package.
struct QuarryFixture
{
    // The package and the material are in place before Load, which asks for the one by file name
    // and runs with the other already in the scene.
    QuarryFixture()
    {
        AddGeom(quarry, "Rock", "", Translation(0, 0, 5));
        packages.Add("Quarry.sss", quarry);
        scene->AddMaterial("Rock", new FakeMaterial("Rock"));
        scene->Load("Quarry.sss", nullptr);
        rock = scene->FindGeomObject("Rock");
    }

    // Members are destroyed in reverse order, so the scene goes before the record and the packages
    // it was loaded from.
    TestPackages packages;
    ScenePack::Scene quarry;
    std::unique_ptr<Scene> scene = std::make_unique<Scene>(nullptr);
    // Not owned here: it dangles once the object is deleted or the scene is reset. It stays null
    // if the lookup fails, which the test checks before use.
    GeomObject* rock = nullptr;
};
} // namespace

TEST(MeshLeavesItsObject, AMeshACallerKeepsNamesNeitherTheObjectNorTheScenesOccluders)
{
    struct Case
    {
        const char* what;
        bool objectEnds;
    };
    const Case cases[] = {{"taken off with RemoveMesh", false}, {"its object deleted while held", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, because both cases end by destroying the scene.
        QuarryFixture fixture;
        GeomObject* rock = fixture.rock;
        ASSERT_NE(rock, nullptr);
        Mesh* mesh = rock->GetMesh(0);
        ASSERT_EQ(mesh->GetOwner(), rock);
        ASSERT_EQ(mesh->GetOccluders(), fixture.scene->GetOccluderManager()) << "registered, it has the culler";
        // This reference keeps the mesh alive when the object lets go of it; the Release at the
        // end of the loop gives it back.
        mesh->AddRef();
        if (c.objectEnds)
        {
            // The object is taken out of the scene and off its parent before the delete, so
            // neither is left with a pointer to freed memory.
            fixture.scene->RemoveObject(rock);
            rock->GetParent()->RemoveChild(rock);
            delete rock;
        }
        else
        {
            rock->RemoveMesh(mesh);
            EXPECT_EQ(rock->GetMeshCount(), 0u);
        }
        // Both ways of leaving must clear the same two links, since the mesh now outlives what
        // they pointed to.
        EXPECT_EQ(mesh->GetOwner(), nullptr);
        EXPECT_EQ(mesh->GetOccluders(), nullptr);

        // The scene goes too; what the caller then asks of the mesh reads nothing of either.
        fixture.scene.reset();
        EXPECT_FALSE(mesh->IsOccluded(nullptr));
        mesh->ResolveBones();
        EXPECT_EQ(mesh->GetScene(), nullptr);
        mesh->Release();
    }
}

TEST(MeshLeavesItsObject, TheMeshesLeftOnTheObjectKeepIt)
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), "Pair", "", Translation(0, 0, 0));
    ScenePack::MeshFrame* frame = record.add_meshframe();
    FillMesh(frame->add_mesh(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    FillMesh(frame->add_mesh(), {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {0, 1, 2});
    GeomObject pair(record, nullptr);
    COccluderManager occluders;
    Mesh* first = pair.GetMesh(0);
    Mesh* second = pair.GetMesh(1);
    // The occluders are set by hand on both meshes, so the checks below can tell a link cleared on
    // the removed mesh from one cleared on all of them.
    first->SetOccluders(&occluders);
    second->SetOccluders(&occluders);
    first->AddRef();
    pair.RemoveMesh(first);
    EXPECT_EQ(first->GetOwner(), nullptr);
    EXPECT_EQ(first->GetOccluders(), nullptr);
    EXPECT_EQ(second->GetOwner(), &pair);
    // The second mesh moves up from place 1 to place 0, and the index it stores has to follow.
    EXPECT_EQ(second->GetIndexInOwner(), 0u);
    EXPECT_EQ(second->GetOccluders(), &occluders);
    first->Release();
}

TEST(GeomObjectCloneFailure, ACloneWhoseCopyingThrowsLeavesNothingBehind)
{
    struct Case
    {
        const char* what;
        bool recursive;
        bool attach;
    };
    const Case cases[] = {
        {"the object's own material, attached", false, true},
        {"the object's own material, not attached", false, false},
        {"a child's material, attached", true, true},
        {"a child's material, not attached", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestPackages packages;
        ScenePack::Scene quarry;
        // The first child copies well; the second child's material, or without the children the object's, cannot.
        AddGeom(quarry, "Rock", "", Translation(0, 0, 5))
            ->mutable_meshframe(0)
            ->mutable_mesh(0)
            ->set_materialname(c.recursive ? "Rock" : "Flint");
        AddGeom(quarry, "Pebble", "Rock", Translation(1, 0, 0));
        AddGeom(quarry, "Shard", "Rock", Translation(2, 0, 0))
            ->mutable_meshframe(0)
            ->mutable_mesh(0)
            ->set_materialname("Flint");
        packages.Add("Quarry.sss", quarry);
        Scene scene(nullptr);
        scene.AddMaterial("Rock", new FakeMaterial("Rock"));
        // The raw pointer is kept so that the flag can be cleared later, after the scene has been
        // given the material.
        UncopyableMaterial* flint = new UncopyableMaterial("Flint");
        scene.AddMaterial("Flint", flint);
        scene.Load("Quarry.sss", nullptr);
        GeomObject* rock = scene.FindGeomObject("Rock");
        ASSERT_NE(rock, nullptr);
        // Copies of the lists, not references, so the comparison after the throw is with the state
        // before it.
        const std::vector<Object*> rootChildren = scene.GetRoot()->GetChildren();
        const std::vector<Object*> rockChildren = rock->GetChildren();
        const size_t objects = scene.GetObjects().size();
        const size_t information = CObjectInformationList::GetInstance()->GetObjects().size();

        // In the recursive cases the throw comes at Shard, with copies of Rock and Pebble already
        // made, so a partly built tree has to be undone. Otherwise it comes at Rock's own mesh.
        // The exception must reach the caller as bad_alloc.
        EXPECT_THROW(rock->Clone("_2", &scene, nullptr, false, false, c.attach, c.recursive), std::bad_alloc);

        EXPECT_EQ(scene.GetRoot()->GetChildren(), rootChildren);
        EXPECT_EQ(rock->GetChildren(), rockChildren);
        EXPECT_EQ(scene.GetObjects().size(), objects);
        // Clone names are the source name plus the suffix. Each is looked for twice: in the scene,
        // and among the listed objects, where a detached leftover would remain.
        for (const char* name : {"Rock_2", "Pebble_2", "Shard_2"})
        {
            EXPECT_EQ(scene.FindObject(name, ObjectTypeAny), nullptr) << name;
            EXPECT_EQ(CountInformation(name), 0u) << name << " still lives";
        }
        // The total also catches a leftover listed under some other name.
        EXPECT_EQ(CObjectInformationList::GetInstance()->GetObjects().size(), information);
        // The same clone with copyable materials still works afterwards.
        flint->failing = false;
        // Attach is true here whatever the case says, so the copy's parent is the root in all
        // four.
        GeomObject* copy = rock->Clone("_3", &scene, nullptr, false, false, true, c.recursive);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetParent(), scene.GetRoot());
        EXPECT_EQ(scene.FindObject("Shard_3", ObjectTypeAny) != nullptr, c.recursive);
    }
}

TEST(SceneLookupSet, AMeshIsInTheSetOfTheSceneItNamesAndOfNoOther)
{
    Scene first(nullptr);
    Scene second(nullptr);
    ScenePack::Mesh record;
    FillMesh(&record, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    GeomObject owner("Rock");
    Mesh* mesh = new Mesh(record, &first, &owner, 0, true);
    mesh->AddRef();
    // Looks the mesh up by its address alone and doesn't read it, so it can also be asked about a
    // mesh already deleted.
    const auto inSet = [](const Scene& scene, const Mesh* m) {
        return scene.GetLookupMeshes().count(const_cast<Mesh*>(m));
    };
    EXPECT_EQ(inSet(first, mesh), 1u);
    EXPECT_EQ(inSet(second, mesh), 0u);

    mesh->SetScene(&second);
    EXPECT_EQ(inSet(first, mesh), 0u) << "it left the scene it no longer names";
    EXPECT_EQ(inSet(second, mesh), 1u);

    // Copying enters the new mesh in the scene its source names, without a SetScene call: the set
    // grows from 1 to 2.
    Mesh* copy = new Mesh(*mesh);
    copy->AddRef();
    EXPECT_EQ(second.GetLookupMeshes().size(), 2u);
    // Going through null checks leaving and joining separately: first out of one set with no other
    // to enter, then into a set from none.
    copy->SetScene(nullptr);
    EXPECT_EQ(inSet(second, copy), 0u);
    copy->SetScene(&first);
    EXPECT_EQ(inSet(first, copy), 1u);

    // Kept only as a key for the lookup after the Release; it must not be dereferenced then.
    const Mesh* gone = mesh;
    mesh->Release();
    EXPECT_EQ(inSet(second, gone), 0u) << "a deleted mesh left the set";
    EXPECT_TRUE(second.GetLookupMeshes().empty());
    copy->Release();
    EXPECT_TRUE(first.GetLookupMeshes().empty());
}

TEST(MeshAccessors, TheSecondFlagIsClearAfterLoadingCopyingAndSettingAMaterial)
{
    ScenePack::Mesh record;
    FillMesh(&record, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    Scene scene(nullptr);
    FakeMaterial* material = new FakeMaterial("Rock");
    // With alpha set, the material makes the mesh transparent, so the clear second flag below is
    // seen beside a flag that did change.
    material->alpha = true;
    scene.AddMaterial("Rock", material);
    GeomObject owner("Rock");
    Mesh* mesh = new Mesh(record, &scene, &owner, 0, true);
    mesh->AddRef();
    EXPECT_FALSE(mesh->GetSecondFlag());
    EXPECT_TRUE(mesh->IsTransparent()) << "set with it from the material";
    Mesh* copy = new Mesh(*mesh);
    copy->AddRef();
    EXPECT_FALSE(copy->GetSecondFlag());
    copy->SetMaterial(material);
    EXPECT_FALSE(copy->GetSecondFlag());
    copy->Release();
    mesh->Release();
}
