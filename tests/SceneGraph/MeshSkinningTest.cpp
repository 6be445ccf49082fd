// Skinning data of a mesh: the bone-info records and the bones resolved against the scene, with bone records that
// do not fit left out.
#include "Engine/CDebugInfo.h"
#include "Engine/CManagedBuffer.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/DestroyedInPlace.h"
#include "Support/LogWatch.h"
#include "Support/SkinnedMeshRecord.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Three skinned vertices: position, three weights and four bone bytes, normal, one texture set.
ScenePack::GeomObject SkinnedRecord()
{
    // Every vertex fills slots 0 and 2 with bones 0 and 1 and leaves slot 1 at 255, which marks a
    // slot without a bone although its weight is 0.3. The four named bones cover one good case and
    // three misfits: "Leg" has an index past the list, "Nobody" names no object, and index 300 of
    // "Huge" does not fit in a byte.
    return SkinnedMeshRecord("Body", Translation(0, 0, 0),
                             {{{0, 0, 0}, {0.5f, 0.3f, 0.2f}, {0, 255, 1, 255}},
                              {{1, 0, 0}, {0.5f, 0.3f, 0.2f}, {0, 255, 1, 255}},
                              {{2, 1, 0}, {0.5f, 0.3f, 0.2f}, {0, 255, 1, 255}}},
                             {{"Arm", 0}, {"Leg", 5}, {"Nobody", 1}, {"Huge", 300}}, D3DXVECTOR3(0, 0, 1), 0, 0);
}
} // namespace

TEST(MeshSkinning, BoneInfoRecordsAndBonesThatDoNotFitAreLeftOut)
{
    Scene scene(nullptr);
    Object* arm = new Object("Arm");
    D3DXMATRIX armLocal = Translation(0, 2, 0);
    arm->SetLocalMatrix(armLocal);
    ASSERT_TRUE(scene.AddObject(arm));
    // This watch has to exist before the object is built, since "Huge" is refused and logged while
    // the record is loaded. The other two misfits are reported only by ResolveBones, which has a
    // watch of its own further down.
    LogWatch loading;
    GeomObject* body = new GeomObject(SkinnedRecord(), &scene);
    ASSERT_TRUE(scene.AddObject(body));
    EXPECT_NE(loading.Added().find("bone \"Huge\" of object Body has index 300; skipped"), std::string::npos)
        << loading.Added();
    Mesh* mesh = body->GetMesh(0);
    // Three of the four bone records are kept. "Leg" with index 5 still counts here, because the
    // index is held against the number of bones only when the bones are resolved.
    ASSERT_EQ(mesh->GetBoneCount(), 3u);
    EXPECT_TRUE(mesh->IsFrustumTestOn());

    body->SetHardwareSkinning(true);
    EXPECT_TRUE(body->IsHardwareSkinning());
    EXPECT_FALSE(mesh->IsFrustumTestOn()) << "the bind-pose box no longer bounds the mesh";
    ASSERT_TRUE(mesh->GetBoneInfoBuffer());
    // A record takes 16 bytes: three float weights (12) and four bone indices of one byte each.
    // Three vertices make 48 bytes, in the order of the vertices.
    ASSERT_EQ(mesh->GetBoneInfoBuffer()->GetSize(), 3u * 16u);
    const std::uint8_t* info = mesh->GetBoneInfoBuffer()->GetData(false);
    float weights[3];
    // Copied out rather than read through a cast pointer, because the buffer is only known as
    // bytes.
    std::memcpy(weights, info, 12);
    EXPECT_FLOAT_EQ(weights[0], 0.5f);
    EXPECT_FLOAT_EQ(weights[1], 0.0f) << "no bone in slot 1: no weight";
    EXPECT_FLOAT_EQ(weights[2], 0.2f);
    // The source bytes 0, 255, 1, 255 come out as 0, 0, 1, 0. A 255 must not reach the buffer, as
    // it would index far past the bones; with its weight at 0, the index 0 written in its place
    // has no influence.
    EXPECT_EQ(info[12], 0);
    EXPECT_EQ(info[13], 0) << "no bone in slot 1: index 0";
    EXPECT_EQ(info[14], 1);
    EXPECT_EQ(info[15], 0);

    LogWatch resolving;
    mesh->ResolveBones();
    const std::string log = resolving.Added();
    EXPECT_NE(log.find("bone \"Leg\" of mesh Body_mesh00 has index 5 past its 3 bones; skipped"), std::string::npos)
        << log;
    EXPECT_NE(log.find("bone \"Nobody\" of mesh Body_mesh00 names no object; skipped"), std::string::npos) << log;
    EXPECT_TRUE(mesh->AreBonesResolved());
    // The resolved lists are ordered by bone index, not by record. "Arm" fills entry 0 and
    // "Nobody" leaves entry 1 null, while "Leg" with index 5 has no entry to fill.
    ASSERT_EQ(mesh->GetBoneObjects().size(), 3u);
    EXPECT_EQ(mesh->GetBoneObjects()[0], arm);
    EXPECT_EQ(mesh->GetBoneObjects()[1], nullptr);
    // The offset takes the bone's bind pose away: the arm sits 2 up.
    EXPECT_FLOAT_EQ(mesh->GetBoneOffsets()[0]._42, -2.0f);
    // A bone without an object has no bind pose to take away, so its offset carries no shift.
    EXPECT_FLOAT_EQ(mesh->GetBoneOffsets()[1]._42, 0.0f);

    // New names must be looked up again, whether or not a bone bears the old one.
    struct Edit
    {
        const char* what;
        std::function<void()> apply;
    };
    // The edits build on each other, so their order matters: the suffix turns "Arm" into "Arm_2",
    // and the second edit looks for exactly that name. The third matches no bone and must still
    // drop the resolved state.
    const Edit edits[] = {{"suffix", [mesh] { mesh->AppendNameSuffix("_2"); }},
                          {"renamed bone", [mesh] { mesh->RenameBone("Arm_2", "Arm"); }},
                          {"no bone of that name", [mesh] { mesh->RenameBone("Nobody at all", "Somebody"); }}};
    for (const Edit& edit : edits)
    {
        // Resolving anew before each edit makes sure that a cleared flag afterwards comes from
        // this edit and not from the one before.
        mesh->ResolveBones();
        ASSERT_TRUE(mesh->AreBonesResolved()) << edit.what;
        edit.apply();
        EXPECT_FALSE(mesh->AreBonesResolved()) << edit.what;
    }
    // GetBone counts records in the order they were loaded, unlike GetBoneObjects. Record 1 is
    // therefore "Leg", although its index is 5.
    EXPECT_EQ(mesh->GetBone(0).name, "Arm");
    EXPECT_EQ(mesh->GetBone(1).name, "Leg_2");

    EXPECT_TRUE(body->AllMeshesFlagged());
    body->SetHardwareSkinning(false);
    EXPECT_FALSE(body->IsHardwareSkinning());
    EXPECT_FALSE(body->AllMeshesFlagged());
    // With no meshes there is none that lacks the flag, so an empty object answers true to both
    // questions.
    GeomObject empty("Empty");
    EXPECT_TRUE(empty.IsHardwareSkinning());
    EXPECT_TRUE(empty.AllMeshesFlagged());
}

namespace
{
// Two skinned triangles whose texture is mirrored across the shared edge (1, 0)-(1, 1): tangents split the two
// edge vertices. Vertex i is bound to bone i % 2 with weight 0.25 + 0.25 i.
ScenePack::GeomObject SkinnedSeamRecord()
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), "Seam", "", Translation(0, 0, 0));
    ScenePack::Mesh* mesh = record.add_meshframe()->add_mesh();
    mesh->set_materialname("Skin");
    // This format gives a vertex of 48 bytes: position (12), three float weights (12), four bone
    // bytes (4), normal (12) and one texture coordinate pair (8). The appends below must keep this
    // order and these sizes.
    mesh->set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    // Each row is x, y, u, v. As x runs 0, 1, 2 the u coordinate runs 0, 1, 0, which is what turns
    // the tangent round in the second triangle.
    const float corners[4][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}, {2, 0, 0, 0}};
    std::string bytes;
    for (int i = 0; i < 4; ++i)
    {
        const float position[3] = {corners[i][0], corners[i][1], 0};
        // The weights are 0.25, 0.5, 0.75 and 1, a different one for each vertex. A record copied
        // from the wrong source therefore shows up in the weight alone.
        const float weights[3] = {0.25f + 0.25f * i, 0, 0};
        const std::uint8_t bones[4] = {static_cast<std::uint8_t>(i % 2), 255, 255, 255};
        const float rest[5] = {0, 0, 1, corners[i][2], corners[i][3]};
        bytes.append(reinterpret_cast<const char*>(position), 12);
        bytes.append(reinterpret_cast<const char*>(weights), 12);
        bytes.append(reinterpret_cast<const char*>(bones), 4);
        bytes.append(reinterpret_cast<const char*>(rest), 20);
    }
    mesh->set_numvertices(4);
    mesh->set_vertices(bytes);
    const std::uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    mesh->set_numindices(6);
    mesh->set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    for (const char* name : {"Root", "Tip"})
    {
        ScenePack::Bone* bone = mesh->add_bone();
        bone->set_name(name);
        // The bone has already been added when its index is taken, so the size less one gives 0
        // for "Root" and 1 for "Tip".
        bone->set_index(mesh->bone_size() - 1);
    }
    return record;
}
} // namespace

TEST(MeshSkinning, ATangentSplitGivesTheSplitVerticesTheirSourcesBoneRecords)
{
    Scene scene(nullptr);
    Object* root = new Object("Root");
    Object* tip = new Object("Tip");
    ASSERT_TRUE(scene.AddObject(root));
    ASSERT_TRUE(scene.AddObject(tip));
    GeomObject* seam = new GeomObject(SkinnedSeamRecord(), &scene);
    ASSERT_TRUE(scene.AddObject(seam));
    Mesh* mesh = seam->GetMesh(0);
    mesh->SetSkinning(true);
    // Resolved before the split on purpose: the check after GenerateTangents that the bones are
    // unresolved would prove nothing if they had not been resolved first.
    mesh->ResolveBones();
    ASSERT_TRUE(mesh->AreBonesResolved());
    ASSERT_EQ(mesh->GetBoneInfoBuffer()->GetSize(), 4u * 16u);

    ASSERT_TRUE(mesh->GenerateTangents(false, false));
    ASSERT_EQ(mesh->GetFullVertexCount(), 6u);
    // The map gives the source vertex of each vertex after the split. The first four entries are
    // the loaded vertices and the last two are the copies made at the seam.
    const std::vector<std::uint32_t>& map = mesh->GetNewToOldMap();
    ASSERT_EQ(map.size(), 6u);
    ASSERT_EQ(mesh->GetSkinRecords().size(), 6u);
    // The stream the vertex shader reads beside the vertices has a record for every vertex drawn.
    const std::shared_ptr<CManagedVertexBuffer>& info = mesh->GetBoneInfoBuffer();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->GetSize(), 6u * 16u);
    EXPECT_FALSE(mesh->AreBonesResolved()) << "the bones are found again for the new buffers";
    const std::uint16_t* drawn = reinterpret_cast<const std::uint16_t*>(mesh->GetIndexBuffer()->GetData(false));
    for (int k = 0; k < 6; ++k)
        EXPECT_LT(drawn[k], 6u) << "every index drawn has its bone record";
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        // The map predicts what each record must hold. A copy of vertex 2, for example, must have
        // weight 0.25 + 0.25 * 2 = 0.75 and bone 2 % 2 = 0, both in the buffer and in the mesh's
        // own skin records.
        float weight;
        std::memcpy(&weight, info->GetData(false) + i * 16, 4);
        const std::uint8_t bone = info->GetData(false)[i * 16 + 12];
        EXPECT_FLOAT_EQ(weight, 0.25f + 0.25f * map[i]) << "vertex " << i << " from " << map[i];
        EXPECT_EQ(bone, map[i] % 2) << "vertex " << i << " from " << map[i];
        EXPECT_EQ(info->GetData(false)[i * 16 + 13], 0) << "no bone: index 0";
        EXPECT_FLOAT_EQ(mesh->GetSkinRecords()[i].weights[0], weight);
    }
    // The copies must come from the seam vertices 1 and 2, not from the outer corners 0 and 3.
    EXPECT_GE(map[4], 1u);
    EXPECT_LE(map[5], 2u);
}

TEST(MeshSkinning, DrawBonesPutsOneBoxOnEveryBoneNeverSmallerThanATenthOfTheMesh)
{
    Scene scene(nullptr);
    Object* root = new Object("Root");
    root->SetLocalMatrix(Translation(0, 5, 0));
    ASSERT_TRUE(scene.AddObject(root));
    GeomObject* seam = new GeomObject(SkinnedSeamRecord(), &scene);
    ASSERT_TRUE(scene.AddObject(seam));
    // The world matrices must follow the local ones before anything is drawn, or the box would not
    // be found at the root's height of 5.
    scene.GetRoot()->UpdateHierarchy();
    Mesh* mesh = seam->GetMesh(0);
    CDebugInfo* debug = CDebugInfo::GetInstance();
    debug->BeginFrame();
    // "Tip" names no object: one box, before the bones are resolved and after.
    for (bool resolved : {false, true})
    {
        if (resolved)
            mesh->ResolveBones();
        // Only the lines added from here on are checked, so whatever the shared debug drawing
        // already holds does not disturb the count.
        const size_t before = debug->GetLines().GetVertices().size();
        mesh->DrawBones();
        const auto& lines = debug->GetLines().GetVertices();
        // A box has 12 edges with two end points each, so one box adds 24 vertices. A box for
        // "Tip" as well would make it 48.
        ASSERT_EQ(lines.size() - before, 2u * 12u) << resolved;
        // The mesh is 2 x 1 x 0: a bone without geometry gets a tenth of its smallest extent it has on every axis.
        float low[3] = {1e9f, 1e9f, 1e9f};
        float high[3] = {-1e9f, -1e9f, -1e9f};
        for (size_t i = before; i < lines.size(); ++i)
        {
            const float p[3] = {lines[i].x, lines[i].y, lines[i].z};
            for (int k = 0; k < 3; ++k)
            {
                low[k] = std::min(low[k], p[k]);
                high[k] = std::max(high[k], p[k]);
            }
            EXPECT_EQ(lines[i].color, 0xFFFFFFFFu);
        }
        // Of the extents 2, 1 and 0 the zero is passed over and 1 is the smallest, so the box
        // measures 0.1 along each axis, even along z where the mesh is flat.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(high[k] - low[k], 0.1f, 1e-5f) << "axis " << k;
        EXPECT_NEAR((low[1] + high[1]) * 0.5f, 5.0f, 1e-4f) << "at the bone";
    }
    debug->BeginFrame();
}

TEST(MeshSkinning, ADeletedBoneObjectLeavesTheResolvedBonesAndItsOffsetStays)
{
    Scene scene(nullptr);
    Object* root = new Object("Root");
    root->SetLocalMatrix(Translation(0, 5, 0));
    Object* tip = new Object("Tip");
    tip->SetLocalMatrix(Translation(3, 0, 0));
    ASSERT_TRUE(scene.AddObject(root));
    ASSERT_TRUE(scene.AddObject(tip));
    GeomObject* seam = new GeomObject(SkinnedSeamRecord(), &scene);
    ASSERT_TRUE(scene.AddObject(seam));
    scene.GetRoot()->UpdateHierarchy();
    Mesh* mesh = seam->GetMesh(0);
    mesh->ResolveBones();
    ASSERT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{root, tip}));
    // This is a copy by value, taken while both bones exist, so the offsets can be compared after
    // the tip has been deleted.
    const std::vector<D3DXMATRIX> offsets = mesh->GetBoneOffsets();
    // A copy made after the bones were resolved shares them; one that goes first is not written to later.
    Mesh copy(*mesh);
    DestroyedInPlace<Mesh> gone(*mesh);
    gone.Destroy();

    // The host takes the tip out, detaches and deletes it.
    scene.RemoveObject(tip);
    scene.GetRoot()->RemoveChild(tip);
    delete tip;
    EXPECT_TRUE(gone.IsUntouched());
    for (Mesh* skinned : {mesh, &copy})
    {
        // The tip's entry becomes null but keeps its place. Removing it would shift later bones
        // and break the match between the vertices' bone indices and the lists.
        ASSERT_EQ(skinned->GetBoneObjects(), (std::vector<Object*>{root, nullptr}));
        EXPECT_TRUE(skinned->AreBonesResolved()) << "the bind pose is not taken again";
        ASSERT_EQ(skinned->GetBoneOffsets().size(), offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i)
            EXPECT_EQ(skinned->GetBoneOffsets()[i], offsets[i]) << "bone " << i;
    }

    // The bones still draw: one box, at the root.
    CDebugInfo* debug = CDebugInfo::GetInstance();
    debug->BeginFrame();
    const size_t before = debug->GetLines().GetVertices().size();
    mesh->DrawBones();
    const auto& lines = debug->GetLines().GetVertices();
    ASSERT_EQ(lines.size() - before, 2u * 12u);
    float lowY = 1e9f;
    float highY = -1e9f;
    for (size_t i = before; i < lines.size(); ++i)
    {
        lowY = std::min(lowY, lines[i].y);
        highY = std::max(highY, lines[i].y);
    }
    EXPECT_NEAR((lowY + highY) * 0.5f, 5.0f, 1e-4f);
    debug->BeginFrame();
}

TEST(MeshSkinning, ARemovedSkinnedObjectThatOutlivesItsSceneResolvesItsBonesWithoutIt)
{
    DestroyedInPlace<Scene> place(nullptr);
    Scene* scene = place.Get();
    Object* root = new Object("Root");
    root->SetLocalMatrix(Translation(0, 5, 0));
    Object* tip = new Object("Tip");
    tip->SetLocalMatrix(Translation(3, 0, 0));
    ASSERT_TRUE(scene->AddObject(root));
    ASSERT_TRUE(scene->AddObject(tip));
    GeomObject* seam = new GeomObject(SkinnedSeamRecord(), scene);
    // The owner gets a placement of its own so that it shows in the bone matrices; at the origin,
    // a matrix that lost the owner's part could pass unnoticed.
    seam->SetLocalMatrix(Translation(-4, 1, 2));
    ASSERT_TRUE(scene->AddObject(seam));
    scene->GetRoot()->UpdateHierarchy();
    Mesh* mesh = seam->GetMesh(0);
    EXPECT_EQ(mesh->GetScene(), scene);
    mesh->ResolveBones();
    ASSERT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{root, tip}));
    // Bones move on from their bind pose before the scene ends.
    tip->SetLocalMatrix(Translation(3, 1, 0));
    scene->GetRoot()->UpdateHierarchy();
    // A bone matrix is the offset times the bone's world matrix. For the tip the offset is (-4, 1,
    // 2) less (3, 0, 0), so (-7, 1, 2), and the moved tip at (3, 1, 0) brings it to (-4, 2, 2).
    // This is the placement that must outlast the scene.
    const D3DXMATRIX placed[2] = {mesh->GetBoneMatrix(0), mesh->GetBoneMatrix(1)};
    Mesh copy(*mesh);
    EXPECT_EQ(copy.GetScene(), scene) << "a copy finds its bones where its source does";

    // The host takes the object out and keeps it under an object of its own; the scene ends and its storage is
    // overwritten.
    scene->RemoveObject(seam);
    EXPECT_EQ(mesh->GetScene(), scene) << "taken out, it still finds its bones in the scene until that ends";
    Object holder("Holder");
    holder.AddChild(seam);
    place.Destroy();

    for (Mesh* skinned : {mesh, &copy})
    {
        const char* which = skinned == mesh ? "mesh" : "copy";
        EXPECT_EQ(skinned->GetScene(), nullptr) << which << ": the ended scene is forgotten";
        ASSERT_EQ(skinned->GetBoneObjects(), (std::vector<Object*>{nullptr, nullptr})) << which;
        // A renamed bone is looked up again, by the debug drawing and by the next resolve.
        LogWatch log;
        // The name stays the same, but the call still drops the resolved state. Without that, the
        // drawing and the resolve below could make do with the old lists and would not show
        // whether they reach for the ended scene.
        skinned->RenameBone("Tip", "Tip");
        skinned->DrawBones();
        skinned->ResolveBones();
        EXPECT_TRUE(place.IsUntouched()) << which;
        EXPECT_NE(log.Added().find("bone \"Root\" of mesh Seam_mesh00 names no object; skipped"), std::string::npos)
            << which << ": " << log.Added();
        EXPECT_TRUE(skinned->AreBonesResolved()) << which;
        // Each bone stays where its object left it.
        for (size_t bone = 0; bone < 2; ++bone)
        {
            const D3DXMATRIX kept = skinned->GetBoneMatrix(bone);
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(kept.m[i / 4][i % 4], placed[bone].m[i / 4][i % 4], 1e-5f)
                    << which << ": bone " << bone << " element " << i;
        }
    }
    // The holder lives on the stack and ends after this delete, so the object must be detached
    // from it first.
    holder.RemoveChild(seam);
    delete seam;
}

namespace
{
// Two scenes that both have the skinned object's bones, placed differently; the object is in the first with its
// bones resolved there.
struct TwoScenes
{
    // Scene 0 has the root at (0, 5, 0) and the tip at (3, 0, 0); scene 1 has both 1 higher. The
    // bones bear the same names in both, so only the scene that is asked decides which objects a
    // mesh finds.
    TwoScenes()
    {
        for (int s = 0; s < 2; ++s)
        {
            Scene& scene = s == 0 ? first : second;
            bones[s][0] = new Object("Root");
            bones[s][0]->SetLocalMatrix(Translation(0, 5.0f + float(s), 0));
            bones[s][1] = new Object("Tip");
            bones[s][1]->SetLocalMatrix(Translation(3, float(s), 0));
            // The earlier result stands last so that the objects are added even after a failure. A
            // constructor cannot use the ASSERT macros, so the outcome is gathered here for the
            // test to check.
            added = scene.AddObject(bones[s][0]) && scene.AddObject(bones[s][1]) && added;
            scene.GetRoot()->UpdateHierarchy();
        }
        seam = new GeomObject(SkinnedSeamRecord(), &first);
        added = first.AddObject(seam) && added;
        seam->GetMesh(0)->ResolveBones();
    }

    Scene first{nullptr};
    Scene second{nullptr};
    Object* bones[2][2] = {};
    GeomObject* seam = nullptr;
    bool added = true;
};
} // namespace

TEST(MeshSkinning, AMeshLooksItsBonesUpInTheSceneItsObjectIsRegisteredIn)
{
    struct Case
    {
        const char* what;
        // Returns the object whose mesh is checked.
        std::function<GeomObject*(TwoScenes&)> apply;
        bool staysResolved;
        int scene;
    };
    const Case cases[] = {{"put back into its own scene",
                           [](TwoScenes& two) {
                               two.first.RemoveObject(two.seam);
                               two.first.AddObject(two.seam);
                               return two.seam;
                           },
                           true, 0},
                          {"moved to the second scene",
                           [](TwoScenes& two) {
                               two.first.RemoveObject(two.seam);
                               // The new parent is given before the object is registered with the
                               // second scene, as a move to another scene needs both the hierarchy
                               // and the registration changed.
                               two.second.GetRoot()->AddChild(two.seam);
                               two.second.AddObject(two.seam);
                               return two.seam;
                           },
                           false, 1},
                          {"cloned into the second scene",
                           [](TwoScenes& two) {
                               return two.seam->Clone("", &two.second, two.second.GetRoot(), false, true, true, false);
                           },
                           false, 1}};
    for (const Case& c : cases)
    {
        // Built afresh for each case, because a case changes which scene the object belongs to.
        TwoScenes two;
        ASSERT_TRUE(two.added) << c.what;
        ASSERT_EQ(two.seam->GetMesh(0)->GetBoneObjects(), (std::vector<Object*>{two.bones[0][0], two.bones[0][1]}));
        GeomObject* object = c.apply(two);
        ASSERT_NE(object, nullptr) << c.what;
        Mesh* mesh = object->GetMesh(0);
        EXPECT_EQ(mesh->GetScene(), c.scene == 0 ? &two.first : &two.second) << c.what;
        EXPECT_EQ(mesh->AreBonesResolved(), c.staysResolved) << c.what;
        // Resolving is done only when the state was dropped, so the first case checks the bones
        // that were kept from before rather than ones just looked up.
        if (!mesh->AreBonesResolved())
            mesh->ResolveBones();
        EXPECT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{two.bones[c.scene][0], two.bones[c.scene][1]}))
            << c.what;
        // The tip sits 1 higher in the second scene: its bind pose is taken there.
        EXPECT_FLOAT_EQ(mesh->GetBoneOffsets()[1]._42, -float(c.scene)) << c.what;
    }
}
