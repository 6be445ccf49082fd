/*
 * Checks the scene graph's base object through its public calls: linking, world matrices,
 * modifiers, records, billboards, copies and walks over deep trees. The usual course is to link
 * objects, set local matrices and the root's world matrix, call UpdateHierarchy on the root and
 * then read the world matrices below it. Matrices work on row vectors, so in a product the left
 * factor applies first. The billboard cases share one more input, the camera given to
 * Object::SetCamera, which has to be in place before the update. Logged messages are read back
 * through a LogWatch made before the call that logs.
 */
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/MathUtils.h"
#include "Engine/Object.h"
#include "Engine/ObjectModifier.h"
#include "Engine/ObjectTree.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Rows 0 to 2 are the object's axes, each as long as the scale along it, and row 3 is its
// position; the fourth column is dropped.
D3DXVECTOR3 Row(const D3DXMATRIX& m, int row)
{
    return D3DXVECTOR3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

// The tolerance is absolute, wide enough for the rounding of sines, cosines and matrix products at
// the sizes used here.
void ExpectVectorNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
}

// Counts its runs; on its first run adds the follower as a pending modifier.
class CountingModifier : public ObjectModifier
{
  public:
    void Apply(Object* object) override
    {
        // Counted before the test below, so that runs is 1 during the first run and the follower
        // is added once, not on each update.
        ++runs;
        if (follower && runs == 1)
            object->AddPendingModifier(follower);
    }
    std::string GetName() override { return name; }

    int runs = 0;
    // Not owned; null means that nothing is added.
    ObjectModifier* follower = nullptr;
    std::string name = "Counter";
};

// Keeps billboards' camera from leaking into other tests.
class BillboardTest : public testing::Test
{
  protected:
    // The camera pointer is shared by all objects, while each test's camera is a local that is
    // gone once the test body returns. TearDown also runs after a failed assertion, so the pointer
    // does not outlast the test.
    void TearDown() override { Object::SetCamera(nullptr); }
};
} // namespace

TEST(ObjectHierarchy, WorldMatricesOfAChainAreLocalTimesParentWorld)
{
    Object root("Root");
    Object a("A");
    Object b("B");
    Object c("C");
    root.AddChild(&a);
    a.AddChild(&b);
    b.AddChild(&c);
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, D3DX_PI / 2.0f);
    // Rotation first, then the move: A sits at (10, 0, 0) under its parent. In the other order the
    // move itself would be turned, to (0, 10, 0).
    a.SetLocalMatrix(rotation * Translation(10, 0, 0));
    b.SetLocalMatrix(Translation(0, 5, 0));
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    c.SetLocalMatrix(scale * Translation(1, 0, 0));
    // The root has no parent, so its world matrix is given directly and the update passes it down;
    // that is where the 100 in every expected z comes from.
    root.SetWorldMatrix(Translation(0, 0, 100));
    root.UpdateHierarchy();

    // A turns +X into +Y and sits at (10, 0, 100); B's +5 Y becomes -5 X; C's +1 X becomes +1 Y.
    ExpectVectorNear(a.GetPosition(), D3DXVECTOR3(10, 0, 100), "A");
    ExpectVectorNear(b.GetPosition(), D3DXVECTOR3(5, 0, 100), "B");
    ExpectVectorNear(c.GetPosition(), D3DXVECTOR3(5, 1, 100), "C");
    // C's scale of 2 lengthens its X axis to (2, 0, 0), and A's quarter turn takes that to (0, 2,
    // 0).
    ExpectVectorNear(Row(c.GetWorldMatrix(), 0), D3DXVECTOR3(0, 2, 0), "C's X axis");
    EXPECT_EQ(c.GetParent(), &b);
    EXPECT_EQ(c.GetParentName(), "B");
}

TEST(ObjectHierarchy, AddChildMovesTheChildAndRemovingTheLastChildStopsTheWalk)
{
    Object first("First");
    Object second("Second");
    Object child("Child");
    first.AddChild(&child);
    // The second link has to undo the first. If the child stayed in both lists, two parents would
    // write its world matrix in turn.
    second.AddChild(&child);
    EXPECT_FALSE(first.HasChild(&child));
    EXPECT_FALSE(first.HasChildren());
    EXPECT_TRUE(second.HasChild(&child));
    EXPECT_EQ(child.GetParentName(), "Second");

    second.SetWorldMatrix(Translation(1, 2, 3));
    second.UpdateHierarchy();
    ExpectVectorNear(child.GetPosition(), D3DXVECTOR3(1, 2, 3), "attached");
    second.RemoveChild(&child);
    EXPECT_FALSE(second.HasChildren());
    second.SetWorldMatrix(Translation(7, 7, 7));
    second.UpdateHierarchy();
    // The child keeps the world matrix of its last update: removal does not reset it, and the move
    // to (7, 7, 7) no longer reaches it.
    ExpectVectorNear(child.GetPosition(), D3DXVECTOR3(1, 2, 3), "removed");
}

TEST(ObjectHierarchy, LinksThatWouldCloseACycleAreRefused)
{
    struct Case
    {
        const char* name;
        int parent, child;
    };
    // Root (0) > A (1) > B (2).
    const Case cases[] = {{"itself", 1, 1}, {"below its child", 2, 1}, {"below its grandchild", 2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Object root("Root"), a("A"), b("B");
        Object* objects[] = {&root, &a, &b};
        root.AddChild(&a);
        a.AddChild(&b);

        // Made after the two valid links, so that what it collects comes from the refused one.
        LogWatch log;
        objects[c.parent]->AddChild(objects[c.child]);
        EXPECT_NE(log.Added().find("Error: Object::AddChild cannot link"), std::string::npos);
        // These checks are fatal because the flattening below walks the same lists, and with a
        // cycle in them that walk might not end.
        ASSERT_EQ(root.GetChildren(), std::vector<Object*>{&a});
        ASSERT_EQ(a.GetChildren(), std::vector<Object*>{&b});
        ASSERT_TRUE(b.GetChildren().empty());
        EXPECT_FALSE(b.HasChildren());
        EXPECT_EQ(root.GetParent(), nullptr);
        EXPECT_EQ(a.GetParent(), &root);
        EXPECT_EQ(b.GetParent(), &a);
        EXPECT_EQ(a.GetParentName(), "Root");
        EXPECT_EQ(b.GetParentName(), "A");
        std::vector<Object*> flat;
        // The count includes the root itself: Root, A and B.
        EXPECT_EQ(FlattenObjectTree(&root, flat), 3);
    }
}

TEST(ObjectHierarchy, StaticObjectsKeepTheirWorldUntilTheirTransformChanges)
{
    Object root("Root");
    Object a("A");
    Object b("B");
    root.AddChild(&a);
    a.AddChild(&b);
    a.SetStatic(true);
    b.SetStatic(true);
    root.SetWorldMatrix(Translation(1, 0, 0));
    root.UpdateHierarchy();
    // B still has its initial world position although the root moved to x = 1, because A and B are
    // both static.
    ExpectVectorNear(b.GetPosition(), D3DXVECTOR3(0, 0, 0), "static");
    // Called on A alone, yet it clears B's static flag too, so the next update carries the root's
    // move down to B.
    a.OnTransformChanged();
    EXPECT_FALSE(b.IsStatic());
    root.UpdateHierarchy();
    ExpectVectorNear(b.GetPosition(), D3DXVECTOR3(1, 0, 0), "after a change");
}

TEST(ObjectModifiers, APendingModifierRunsFromTheNextUpdate)
{
    Object object("Box");
    CountingModifier follower;
    CountingModifier first;
    first.follower = &follower;
    object.AddModifier(&first);
    object.UpdateHierarchy();
    EXPECT_EQ(first.runs, 1);
    EXPECT_EQ(follower.runs, 0);
    // The follower has joined the list by the end of the first update, but after the modifiers had
    // their turn; that is why the count is 2 while its runs are still 0.
    EXPECT_EQ(object.GetModifierCount(), 2);
    object.UpdateHierarchy();
    EXPECT_EQ(first.runs, 2);
    EXPECT_EQ(follower.runs, 1);

    // Two modifiers fill the indexes 0 and 1; an index past the end or below zero gives null.
    EXPECT_EQ(object.GetModifier(2), nullptr);
    EXPECT_EQ(object.GetModifier(-1), nullptr);
    follower.name = "Counter";
    EXPECT_EQ(object.FindModifier("Counter", 0), &first);
    EXPECT_EQ(object.FindModifier("Counter", 1), &follower);
    // There are two modifiers of this name, so asking for a third gives null, as does a name that
    // none has.
    EXPECT_EQ(object.FindModifier("Counter", 2), nullptr);
    EXPECT_EQ(object.FindModifier("Noise", 0), nullptr);
}

TEST(ObjectDistance, TakenWithTheTableSquareRoot)
{
    Object object("Box");
    object.SetWorldMatrix(Translation(3, 4, 0));
    EXPECT_EQ(object.GetDistanceTo(0, 0, 0), 5.0f);
    const float x = 111.11111f;
    // The points differ by x along X alone, so the squared distance is x * x. The comparison is
    // exact on purpose: a root that differs from FastSqrt in the last bits fails.
    EXPECT_EQ(object.GetDistanceTo(3 + x, 4, 0), FastSqrt(x * x));
}

TEST(ObjectRecords, MalformedMetadataIsLoggedAndLeavesNoUserProperties)
{
    ScenePack::ObjectProperties properties;
    FillObject(&properties, "bb3_Tree", "Forest", Translation(1, 2, 3));
    // The closing brace is left out, so the text is not valid JSON.
    properties.set_metadata("{\"speed\": 2");
    LogWatch log;
    std::unique_ptr<Object> object(new Object(properties));
    EXPECT_NE(log.Added().find("Error: object bb3_Tree has malformed metadata"), std::string::npos) << log.Added();
    EXPECT_TRUE(object->GetUserProperties().is_null());
    // The rest of the record is taken over despite the bad metadata. The parent is just a name at
    // this point: no object called Forest exists here.
    EXPECT_EQ(object->GetParentName(), "Forest");
    ExpectVectorNear(object->GetLocalPosition(), D3DXVECTOR3(1, 2, 3), "local position");
    EXPECT_TRUE(object->IsBillboard());
    EXPECT_TRUE(object->IsCameraUpBillboard());
    EXPECT_FLOAT_EQ(object->GetAnimationFrameTime(), 1.0f / 30.0f);

    // The same record with its brace closed shows that the missing brace alone was at fault.
    properties.set_metadata("{\"speed\": 2}");
    std::unique_ptr<Object> good(new Object(properties));
    EXPECT_EQ(good->GetUserProperties()["speed"], 2);
}

TEST(ObjectAllocation, EveryKindLiesOn16ByteBoundaries)
{
    ScenePack::Light lightRecord;
    FillObject(lightRecord.mutable_object(), "Omni", "", Translation(0, 0, 0));
    // Holds all 160 objects until the checks are done, so that each one has an address of its own
    // instead of reusing a freed one.
    std::vector<std::unique_ptr<Object>> objects;
    for (int i = 0; i < 40; ++i)
    {
        objects.emplace_back(new Object("Plain"));
        objects.emplace_back(new GeomObject("Geom"));
        objects.emplace_back(new Camera("Camera"));
        objects.emplace_back(new Light(lightRecord));
        // Odd sizes in between shift what the heap hands out next.
        std::unique_ptr<char[]> spacer(new char[static_cast<size_t>(i * 3 + 1)]);
    }
    for (const std::unique_ptr<Object>& object : objects)
    {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(object.get()) % 16, 0u) << object->GetName();
        // The matrices are checked as well as the object: an aligned object still has misaligned
        // matrices if a member before them shifts their offset.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&object->GetWorldMatrix()) % 16, 0u) << object->GetName();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&object->GetLocalMatrix()) % 16, 0u) << object->GetName();
    }
}

TEST_F(BillboardTest, UprightBillboardTurnsItsYAxisTowardsTheCameraAboutZ)
{
    Camera camera("Viewer");
    camera.SetWorldMatrix(Translation(10, 0, 50));
    Object::SetCamera(&camera);
    Object root("Root");
    // An object made by name starts as a free billboard; one read from a package is upright.
    ScenePack::ObjectProperties properties;
    FillObject(&properties, "bb_Tree", "", Translation(0, 0, 0));
    std::unique_ptr<Object> upright(new Object(properties));
    upright->SetBillboard(true);
    root.AddChild(upright.get());
    root.UpdateHierarchy();

    // The camera stands at (10, 0, 50) from the origin. The height is ignored, which leaves (10,
    // 0, 0), or (1, 0, 0) at unit length.
    ExpectVectorNear(Row(upright->GetWorldMatrix(), 1), D3DXVECTOR3(1, 0, 0), "Y towards the camera");
    ExpectVectorNear(Row(upright->GetWorldMatrix(), 2), D3DXVECTOR3(0, 0, 1), "Z stays up");
    // X is Y cross Z: (1, 0, 0) x (0, 0, 1) = (0, -1, 0), so the axes stay right-handed.
    ExpectVectorNear(Row(upright->GetWorldMatrix(), 0), D3DXVECTOR3(0, -1, 0), "X");
    // The link is cut before the unique_ptr deletes the child, so that the root is not left
    // pointing at it.
    root.RemoveChild(upright.get());
}

TEST_F(BillboardTest, FreeBillboardFacesTheCameraAndKeepsScaleAndPosition)
{
    // The camera looks along +Y at the card, its up +Z.
    Camera camera("Viewer");
    // The rows are X (1, 0, 0), Y (0, 0, 1), Z (0, -1, 0) and the position (0, -10, 5). The camera
    // looks down its own -Z, which is the world's +Y, and the card stands 10 units in front of it.
    camera.SetWorldMatrix(D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -10, 5, 1));
    Object::SetCamera(&camera);
    Object root("Root");
    Object card("bb2_Card");
    card.SetBillboard(true);
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    card.SetLocalMatrix(scale * Translation(0, 0, 5));
    root.AddChild(&card);
    root.UpdateHierarchy();

    const D3DXMATRIX& world = card.GetWorldMatrix();
    ExpectVectorNear(Row(world, 1), D3DXVECTOR3(0, -2, 0), "Y at the camera, scaled");
    ExpectVectorNear(Row(world, 2), D3DXVECTOR3(0, 0, 2), "Z along the camera's up");
    ExpectVectorNear(Row(world, 3), D3DXVECTOR3(0, 0, 5), "position");
    const D3DXVECTOR3 x = Row(world, 0);
    const D3DXVECTOR3 z = Row(world, 2);
    // The sign of the X axis is left open; only its length is checked, since the turn to the
    // camera has to keep the scale of 2.
    EXPECT_NEAR(D3DXVec3Length(&x), 2.0f, 1e-4f);
    EXPECT_NEAR(D3DXVec3Length(&z), 2.0f, 1e-4f);
}

TEST_F(BillboardTest, CameraUpBillboardFollowsTheCameraUpProjectedOnItsPlane)
{
    Camera camera("Viewer");
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, D3DX_PI / 6.0f);
    camera.SetWorldMatrix(turn * Translation(3, 4, 100));
    // The camera is not linked under the root, so the update below does not reach it and its view
    // is brought up to date here.
    camera.UpdateViewMatrix();
    Object::SetCamera(&camera);
    ScenePack::ObjectProperties properties;
    FillObject(&properties, "bb3_Cloud", "", Translation(0, 0, 0));
    std::unique_ptr<Object> cloud(new Object(properties));
    Object root("Root");
    root.AddChild(cloud.get());
    root.UpdateHierarchy();

    // Z x (Z x up): the local Y axis lies along the camera's up taken into the XY plane, pointing against it.
    const D3DXVECTOR3 up = camera.GetUp();
    D3DXVECTOR3 expected(-up.x, -up.y, 0);
    D3DXVec3Normalize(&expected, &expected);
    ExpectVectorNear(Row(cloud->GetWorldMatrix(), 1), expected, "Y along the camera's up");
    ExpectVectorNear(Row(cloud->GetWorldMatrix(), 2), D3DXVECTOR3(0, 0, 1), "Z unchanged");
    root.RemoveChild(cloud.get());
}

TEST_F(BillboardTest, WithoutACameraABillboardKeepsItsPlainWorldMatrix)
{
    Object::SetCamera(nullptr);
    Object root("Root");
    Object tree("bb_Tree");
    tree.SetBillboard(true);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 0.3f);
    tree.SetLocalMatrix(turn);
    root.AddChild(&tree);
    root.UpdateHierarchy();
    // With no camera to turn to, the billboard flag has no effect and the world matrix is the
    // local one under an unmoved root.
    EXPECT_TRUE(MatrixNear(tree.GetWorldMatrix(), turn));
}

TEST(ObjectCopies, ACopyHangsUnderTheSourcesParentWithoutItsChildrenOrModifiers)
{
    Object parent("Parent");
    Object source("Source");
    Object child("Child");
    parent.AddChild(&source);
    source.AddChild(&child);
    source.SetLocalMatrix(Translation(1, 2, 3));
    CountingModifier modifier;
    CountingModifier pending;
    source.AddModifier(&modifier);
    source.AddPendingModifier(&pending);
    // The copy constructor links the new object to the source's parent by itself; no AddChild is
    // needed.
    std::unique_ptr<Object> copy(new Object(source, "Copy"));
    EXPECT_EQ(copy->GetName(), "Copy");
    EXPECT_EQ(copy->GetParent(), &parent);
    EXPECT_TRUE(parent.HasChild(copy.get()));
    EXPECT_TRUE(copy->GetChildren().empty());
    EXPECT_EQ(copy->GetModifierCount(), 0);
    copy->UpdateHierarchy();
    // As with any pending modifier, the copy's first update puts it in the list without running
    // it. The source and its copy now refer to the same modifier object.
    EXPECT_EQ(pending.runs, 0);
    EXPECT_EQ(copy->GetModifier(0), &pending) << "the pending modifiers came along";
    ExpectVectorNear(copy->GetLocalPosition(), D3DXVECTOR3(1, 2, 3), "local position");
    parent.RemoveChild(copy.get());

    Camera camera("Viewer");
    // Linked first, so that the twin has a parent to take over.
    parent.AddChild(&camera);
    camera.SetFov(0.7f);
    camera.SetNearPlane(2.0f);
    std::unique_ptr<Camera> twin(new Camera(camera, "Twin"));
    EXPECT_EQ(twin->GetName(), "Twin");
    EXPECT_EQ(twin->GetParent(), &parent);
    EXPECT_FLOAT_EQ(twin->GetFov(), 0.7f);
    // Equal projection matrices show that the near plane of 2 was copied along with the field of
    // view.
    EXPECT_TRUE(MatrixNear(twin->GetProjectionMatrix(), camera.GetProjectionMatrix()));
    EXPECT_TRUE(twin->GetChildren().empty());
    parent.RemoveChild(twin.get());
}

namespace
{
// Notes the order in which its transform step runs; a stopper keeps its step to itself, as an override may.
class StepRecorder : public Object
{
  public:
    StepRecorder(const std::string& name, std::vector<std::string>* steps, bool stopper = false)
        : Object(name), m_pSteps(steps), m_bStopper(stopper)
    {
    }
    void OnTransformChanged() override
    {
        // Noted before the base step runs, so a parent's name comes ahead of its children's.
        m_pSteps->push_back(GetName());
        // The base step clears the static flag and leads on to the children. An override that
        // leaves it out keeps its object static and cuts off everything below it.
        if (!m_bStopper)
            Object::OnTransformChanged();
    }

  private:
    // Not owned: the list is shared by all recorders of a tree and has to outlive them.
    std::vector<std::string>* m_pSteps;
    bool m_bStopper;
};
} // namespace

TEST(ObjectHierarchy, WalksVisitTheTreeInTheirOwnOrders)
{
    // Root: A (A1 (A1x), A2), B (B1); A1 keeps its transform step to itself.
    std::vector<std::string> steps;
    StepRecorder root("Root", &steps), a("A", &steps), a1("A1", &steps, true), a1x("A1x", &steps), a2("A2", &steps),
        b("B", &steps), b1("B1", &steps);
    root.AddChild(&a);
    root.AddChild(&b);
    a.AddChild(&a1);
    a.AddChild(&a2);
    a1.AddChild(&a1x);
    b.AddChild(&b1);
    Object* all[] = {&root, &a, &a1, &a1x, &a2, &b, &b1};

    std::vector<std::string> visited;
    root.ForEachDescendant([&visited](Object* object) { visited.push_back(object->GetName()); });
    // The starting object itself is not visited.
    EXPECT_EQ(visited, (std::vector<std::string>{"A", "B", "A1", "A2", "A1x", "B1"})) << "each level before the next";

    LogWatch log;
    root.PrintHierarchy("> ");
    // Each log line after its time stamp.
    std::vector<std::string> lines;
    std::istringstream added(log.Added());
    for (std::string line; std::getline(added, line);)
        lines.push_back(line.substr(line.find(" - ") + 3));
    EXPECT_EQ(lines, (std::vector<std::string>{"> Root", "> \tA", "> \t\tA1", "> \t\t\tA1x", "> \t\tA2", "> \tB",
                                               "> \t\tB1"}));

    for (Object* object : all)
        object->SetStatic(true);
    // The list was not cleared since the objects were made, so the exact comparison also shows
    // that neither linking nor SetStatic runs the step.
    root.OnTransformChanged();
    // Depth first, a parent before its children. A1x is missing because A1 does not pass the step
    // on.
    EXPECT_EQ(steps, (std::vector<std::string>{"Root", "A", "A1", "A2", "B", "B1"}));
    for (Object* object : all)
        EXPECT_EQ(object->IsStatic(), object == &a1 || object == &a1x) << object->GetName();
}

TEST(ObjectHierarchy, AChainOfFiftyThousandObjectsWalksWithoutExhaustingTheStack)
{
    std::vector<std::unique_ptr<GeomObject>> chain;
    // The last made goes first: the object information list then finds each one quickly.
    struct Backwards
    {
        std::vector<std::unique_ptr<GeomObject>>& chain;
        ~Backwards()
        {
            while (!chain.empty())
                chain.pop_back();
        }
    } backwards{chain};
    // Declared after the chain, the guard above is destroyed before it, also when the test ends
    // early. It takes objects off the back, so each child goes before its parent.
    chain.emplace_back(new GeomObject("Root"));
    for (int i = 1; i < 50000; ++i)
    {
        chain.emplace_back(new GeomObject("Link"));
        chain.back()->SetLocalMatrix(Translation(1, 0, 0));
        // The entry before the last is the object made in the previous round, which makes one
        // chain rather than many children of the root.
        chain[chain.size() - 2]->AddChild(chain.back().get());
    }
    GeomObject& root = *chain.front();
    GeomObject& last = *chain.back();
    root.UpdateHierarchy();
    // 49999 links of 1 each. Whole numbers below 2^24 are exact in a float, so the long sum
    // gathers no rounding error.
    EXPECT_FLOAT_EQ(last.GetPosition().x, 49999.0f);

    // Only the far end is made static, so clearing its flag takes a walk down the whole chain.
    last.SetStatic(true);
    root.OnTransformChanged();
    EXPECT_FALSE(last.IsStatic());
    size_t count = 0;
    root.ForEachDescendant([&count](Object*) { ++count; });
    // Every object but the root, which is 49999.
    EXPECT_EQ(count, chain.size() - 1);
    root.SetAnimationSpeed(3.0f);
    EXPECT_FLOAT_EQ(last.GetAnimationSpeed(), 3.0f);
    root.SetStartAnimationFromParent(false, true);
    root.PlayAnimation(0, 100, 1.0f, -1, true, false, 0.0f);
    root.StopAnimation(true, true);
    EXPECT_FALSE(root.IsAnimationPlaying(true));
    root.SetVisible(false, true);
    EXPECT_FALSE(last.IsVisible());
    // FLT_MAX is what the minimum holds when no mesh has lowered it.
    EXPECT_EQ(root.GetBoundingBoxMin(true).x, FLT_MAX) << "no meshes anywhere";
}

// Twice as deep as the chain above, but of plain objects and with the update as the only walk. A
// walk that called itself for each child would need 100000 nested calls here.
TEST(ObjectHierarchy, AChainOfAHundredThousandObjectsUpdatesWithoutExhaustingTheStack)
{
    std::vector<std::unique_ptr<Object>> chain;
    chain.emplace_back(new Object("Root"));
    for (int i = 1; i < 100000; ++i)
    {
        chain.emplace_back(new Object("Link"));
        chain.back()->SetLocalMatrix(Translation(1, 0, 0));
        chain[chain.size() - 2]->AddChild(chain.back().get());
    }
    chain.front()->UpdateHierarchy();
    EXPECT_FLOAT_EQ(chain.back()->GetPosition().x, 99999.0f);
}
