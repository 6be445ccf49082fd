// The scene a skinned mesh finds its bones in: the one that loaded it or that its object was last added to, kept
// when the object is taken out or copied, and forgotten when that scene ends.
#include "Engine/CDebugInfo.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "MaterialTestSupport.h"
#include "SkinnedTriangle.h"

#include "Support/DestroyedInPlace.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// D3DX multiplies row vectors, so the offset lands in the fourth row (m[3][0] to m[3][2]), and in
// a product such as A * B the move A is applied first.
D3DXMATRIX Moved(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, const std::string& what)
{
    // The index splits into row i / 4 and column i % 4, so element 13 in a failure message is
    // m[3][1], the y offset. The checks are non-fatal, so one run reports every element that
    // differs.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-4f) << what << ": element " << i;
}

// The shoulder sits at (0, 2), the hand at (1, 0); both are registered.
struct Bones
{
    // The member initialisers have already created both objects when this body runs. The && stops
    // at the first refusal, so a refused shoulder leaves the hand unregistered too. The result is
    // kept in a flag because a fatal gtest assertion cannot be used in a constructor; each test
    // asserts it before going on.
    explicit Bones(Scene& scene)
    {
        shoulder->SetLocalMatrix(Moved(0, 2, 0));
        hand->SetLocalMatrix(Moved(1, 0, 0));
        added = scene.AddObject(shoulder) && scene.AddObject(hand);
    }

    Object* shoulder = new Object("Shoulder");
    Object* hand = new Object("Hand");
    bool added = false;
};

class MeshSceneLinkTest : public MaterialDeviceTest
{
};
} // namespace

// Covers a lookup that is put off: the arm leaves the scene's registry with its bones unresolved,
// so the first skinned draw has to find them through the scene pointer the mesh kept. The second
// pose then shows that the bones found are followed, not just read once.
TEST_F(MeshSceneLinkTest, ARemovedSkinnedObjectDrawnByHandFindsItsBonesAtItsFirstSkinnedDraw)
{
    TestPackage package;
    Scene scene(device);
    scene.AddMaterial("Skin", package.Make("Skin", {{"Diffuse", 0xFF808080, 0, 0}}).release());
    Bones bones(scene);
    ASSERT_TRUE(bones.added);
    GeomObject* arm = new GeomObject(SkinnedTriangle("Arm01"), &scene);
    arm->SetLocalMatrix(Moved(5, 0, 0));
    ASSERT_TRUE(scene.AddObject(arm));
    scene.GetRoot()->UpdateHierarchy();
    Mesh* mesh = arm->GetMesh(0);
    Technique* technique = mesh->GetMaterial()->GetTechnique();
    ASSERT_NE(technique, nullptr);
    // Two bones at three four-component vectors each need 6 entries, the count asserted after each
    // draw.
    technique->GetVariable("BoneMatrices")->SetArrayCapacity(6);

    // Taken out before it was ever drawn skinned, kept where it hangs and drawn by the host.
    scene.RemoveObject(arm);
    EXPECT_EQ(mesh->GetScene(), &scene);
    arm->SetHardwareSkinning(true);
    // If the bones were resolved already, the draws below would prove nothing about the lookup at
    // first draw.
    ASSERT_FALSE(mesh->AreBonesResolved());

    struct Pose
    {
        const char* what;
        D3DXMATRIX shoulder;
        D3DXMATRIX hand;
        // What each bone is drawn with: the owner's place, then the bone's move since its bind pose.
        D3DXMATRIX expected[2];
    };
    D3DXMATRIX quarter;
    D3DXMatrixRotationZ(&quarter, D3DX_PI / 2);
    // At the bind pose a bone adds no move, leaving the owner's (5, 0, 0). In the second pose the
    // shoulder goes from y 2 to 3, hence Moved(0, 1, 0). For the hand the bind offset is undone,
    // the quarter turn applied and the offset restored: the mesh's origin goes (5, 0, 0), (4, 0,
    // 0), (0, 4, 0), (1, 4, 0).
    const Pose poses[] = {
        {"first draw, bind pose", Moved(0, 2, 0), Moved(1, 0, 0), {Moved(5, 0, 0), Moved(5, 0, 0)}},
        {"shoulder raised, hand turned about itself",
         Moved(0, 3, 0),
         quarter * Moved(1, 0, 0),
         {Moved(5, 0, 0) * Moved(0, 1, 0), Moved(5, 0, 0) * Moved(-1, 0, 0) * quarter * Moved(1, 0, 0)}}};
    for (const Pose& pose : poses)
    {
        bones.shoulder->SetLocalMatrix(pose.shoulder);
        bones.hand->SetLocalMatrix(pose.hand);
        // The local matrices have to be carried through the hierarchy before the draw, or the
        // bones would still stand in the previous pose.
        scene.GetRoot()->UpdateHierarchy();
        LogWatch log;
        device->BeginScene();
        EXPECT_TRUE(arm->RenderMesh(device, 0)) << pose.what;
        device->EndScene();
        EXPECT_EQ(log.Added().find("names no object"), std::string::npos) << pose.what << ": " << log.Added();
        EXPECT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{bones.shoulder, bones.hand})) << pose.what;
        const std::shared_ptr<EffectVariable> variable = technique->GetVariable("BoneMatrices");
        ASSERT_EQ(variable->GetVectorArrayCount(), 6u) << pose.what;
        const float* rows = variable->GetVectorArray();
        for (int bone = 0; bone < 2; ++bone)
        {
            for (int k = 0; k < 3; ++k)
            {
                // The array holds each matrix transposed and without its constant last column, so
                // vector k is column k of the expected matrix. For bone 1, k 0, r 3 the index is
                // (3 + 0) * 4 + 3 = 15, the x offset: 5 in the first pose and 1 in the second.
                for (int r = 0; r < 4; ++r)
                    EXPECT_NEAR(rows[(bone * 3 + k) * 4 + r], pose.expected[bone].m[r][k], 1e-4f)
                        << pose.what << ": bone " << bone << " row " << k << " element " << r;
            }
        }
    }
    // RemoveObject left the arm hanging under the root, so it is detached here before the delete;
    // otherwise the root would keep a dangling child when the scene ends.
    scene.GetRoot()->RemoveChild(arm);
    delete arm;
}

// The clone is compared with its source: both must name the same scene and resolve to the same two
// objects, although the clone itself cannot be found by name in that scene.
TEST_F(MeshSceneLinkTest, AnUnregisteredCloneFindsItsBonesWhereItsSourceDoes)
{
    struct Case
    {
        const char* what;
        bool withScene;
        bool attach;
        bool ownVertexBuffers;
    };
    // The last case passes no scene to Clone, so there the link can come only from the source's
    // mesh.
    const Case cases[] = {{"not attached", true, false, false},
                          {"not attached, own vertex buffers", true, false, true},
                          {"attached without a scene", false, true, false}};
    for (const Case& c : cases)
    {
        TestPackage package;
        Scene scene(device);
        scene.AddMaterial("Skin", package.Make("Skin", {{"Diffuse", 0xFF808080, 0, 0}}).release());
        Bones bones(scene);
        ASSERT_TRUE(bones.added) << c.what;
        GeomObject* arm = new GeomObject(SkinnedTriangle("Arm01"), &scene);
        ASSERT_TRUE(scene.AddObject(arm)) << c.what;
        scene.GetRoot()->UpdateHierarchy();

        GeomObject* copy =
            arm->Clone("_2", c.withScene ? &scene : nullptr, nullptr, false, c.ownVertexBuffers, c.attach, false);
        ASSERT_NE(copy, nullptr) << c.what;
        ASSERT_EQ(scene.FindObject("Arm01_2", ObjectTypeAny), nullptr) << c.what << ": the clone is not registered";
        Mesh* mesh = copy->GetMesh(0);
        EXPECT_EQ(mesh->GetScene(), &scene) << c.what;
        LogWatch log;
        // The clone resolves before its source does, so it cannot be borrowing bones that the
        // source has already looked up.
        mesh->ResolveBones();
        EXPECT_EQ(log.Added().find("names no object"), std::string::npos) << c.what << ": " << log.Added();
        arm->GetMesh(0)->ResolveBones();
        EXPECT_EQ(mesh->GetBoneObjects(), arm->GetMesh(0)->GetBoneObjects()) << c.what;
        EXPECT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{bones.shoulder, bones.hand})) << c.what;

        copy->GetParent()->RemoveChild(copy);
        delete copy;
    }
}

TEST_F(MeshSceneLinkTest, AMeshOutlivingItsSceneForgetsItAndKeepsItsBonesWhereTheyAre)
{
    DestroyedInPlace<Scene> place(device);
    Scene* scene = place.Get();
    Bones bones(*scene);
    ASSERT_TRUE(bones.added);
    // The host keeps what it takes out under an object of its own.
    Object holder("Holder");

    // Every kind of mesh that may still name the scene when it ends, each with the place of its owner.
    struct Kept
    {
        const char* what;
        Mesh* mesh;
        D3DXVECTOR3 owner;
    };
    std::vector<Kept> kept;
    std::vector<GeomObject*> owners;

    GeomObject* removed = new GeomObject(SkinnedTriangle("Arm01"), scene);
    removed->SetLocalMatrix(Moved(5, 0, 0));
    ASSERT_TRUE(scene->AddObject(removed));
    GeomObject* loose = new GeomObject(SkinnedTriangle("Arm02"), scene);
    loose->SetLocalMatrix(Moved(-3, 0, 0));
    GeomObject* stripped = new GeomObject(SkinnedTriangle("Arm03"), scene);
    stripped->SetLocalMatrix(Moved(0, 0, 4));
    scene->GetRoot()->UpdateHierarchy();
    // Resolving while the scene lives gives every mesh real bone pointers to lose later; the clone
    // and the copy are made afterwards, from meshes already resolved.
    for (GeomObject* object : {removed, loose, stripped})
        object->GetMesh(0)->ResolveBones();
    GeomObject* clone = loose->Clone("_2", nullptr, nullptr, false, false, false, false);
    Mesh* copy = new Mesh(*removed->GetMesh(0));
    copy->AddRef();
    Mesh* left = stripped->GetMesh(0);
    // This reference is taken before RemoveMesh so that the mesh outlasts its removal from the
    // object. It and the copy's are given back by the two Release calls at the end.
    left->AddRef();
    stripped->RemoveMesh(left);
    kept = {{"taken out", removed->GetMesh(0), D3DXVECTOR3(5, 0, 0)},
            {"never registered", loose->GetMesh(0), D3DXVECTOR3(-3, 0, 0)},
            {"of a clone", clone->GetMesh(0), D3DXVECTOR3(-3, 0, 0)},
            {"a copy", copy, D3DXVECTOR3(5, 0, 0)},
            {"kept past RemoveMesh", left, D3DXVECTOR3(0, 0, 4)}};
    owners = {removed, loose, clone, stripped};

    // Unregistering and detaching are separate steps. Both are needed, followed by the new parent,
    // for the object to survive the scene's end.
    scene->RemoveObject(removed);
    scene->GetRoot()->RemoveChild(removed);
    holder.AddChild(removed);
    // The hand is taken out and lives on; the shoulder ends with the scene. The hand has moved up 3 by then.
    scene->RemoveObject(bones.hand);
    scene->GetRoot()->RemoveChild(bones.hand);
    holder.AddChild(bones.hand);
    bones.hand->SetLocalMatrix(Moved(1, 3, 0));
    holder.UpdateHierarchy();
    for (const Kept& k : kept)
        EXPECT_EQ(k.mesh->GetScene(), scene) << k.what;
    place.Destroy();

    for (const Kept& k : kept)
    {
        Mesh* mesh = k.mesh;
        const D3DXMATRIX owner = Moved(k.owner.x, k.owner.y, k.owner.z);
        EXPECT_EQ(mesh->GetScene(), nullptr) << k.what;
        ASSERT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{nullptr, bones.hand})) << k.what;
        // The previous round left the hand at height 5, so each mesh starts again from height 3.
        bones.hand->SetLocalMatrix(Moved(1, 3, 0));
        holder.UpdateHierarchy();
        // Looked up again without a scene (the debug drawing too): nothing jumps, the live hand keeps following,
        // the shoulder stays where it ended.
        mesh->RenameBone("Hand", "Hand");
        mesh->DrawBones();
        mesh->ResolveBones();
        EXPECT_TRUE(place.IsUntouched()) << k.what;
        ASSERT_TRUE(mesh->AreBonesResolved()) << k.what;
        ASSERT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{nullptr, bones.hand})) << k.what;
        // The shoulder never left its bind pose, so its frozen matrix is just the owner's place.
        // The hand was bound at (1, 0, 0) and stands at (1, 3, 0), a move of 3 up: for the owner
        // at (5, 0, 0) that gives (5, 3, 0).
        ExpectMatrixNear(mesh->GetBoneMatrix(0), owner, std::string(k.what) + ", shoulder");
        ExpectMatrixNear(mesh->GetBoneMatrix(1), owner * Moved(0, 3, 0), std::string(k.what) + ", hand");
        bones.hand->SetLocalMatrix(Moved(1, 4, 0));
        holder.UpdateHierarchy();
        // No new lookup happens between the move and this check, so the matrix must be following
        // the live object: (5, 4, 0) for the first mesh.
        ExpectMatrixNear(mesh->GetBoneMatrix(1), owner * Moved(0, 4, 0), std::string(k.what) + ", hand moved");

        // A renamed bone no longer names the hand: it stays where it is drawn now.
        mesh->RenameBone("Hand", "Wrist");
        mesh->ResolveBones();
        EXPECT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{nullptr, nullptr})) << k.what;
        bones.hand->SetLocalMatrix(Moved(1, 5, 0));
        holder.UpdateHierarchy();
        // The hand is now at height 5, but the bone must still give 4, the height at which it lost
        // its object.
        ExpectMatrixNear(mesh->GetBoneMatrix(1), owner * Moved(0, 4, 0), std::string(k.what) + ", wrist");
        mesh->RenameBone("Wrist", "Hand");
    }

    copy->Release();
    left->Release();
    // Both children are detached before they are deleted because holder is a local that ends after
    // them. The shoulder is not deleted here, as it ended with the scene.
    holder.RemoveChild(removed);
    holder.RemoveChild(bones.hand);
    for (GeomObject* object : owners)
        delete object;
    delete bones.hand;
    EXPECT_TRUE(place.IsUntouched()) << "the meshes leaving went nowhere near the scene";
    CDebugInfo::GetInstance()->BeginFrame();
}
