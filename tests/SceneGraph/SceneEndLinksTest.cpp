#include "Engine/GeomObject.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A scene deletes its objects with the aligned allocator, out of reach of the poisoned frees: these tests look at the
// links the survivors keep, and then use them the way that would read a deleted object.
namespace
{
// What a host does with an object that outlived a scene, parentless by now: hang something under it, register it in
// a scene (which hangs it under the root after walking it for cycles) and update the hierarchy through it.
void ExpectUsableAfterTheSceneEnded(Object* survivor, Scene& next)
{
    EXPECT_TRUE(survivor->GetChildren().empty());
    EXPECT_FALSE(survivor->HasChildren());
    ASSERT_EQ(survivor->GetParent(), nullptr);
    survivor->SetLocalMatrix(Translation(0, 0, 7));
    Object* twig = new Object("Twig");
    twig->SetLocalMatrix(Translation(1, 0, 0));
    survivor->AddChild(twig);
    ASSERT_TRUE(next.AddObject(survivor));
    EXPECT_EQ(survivor->GetParent(), next.GetRoot());
    ASSERT_TRUE(next.AddObject(twig));
    EXPECT_EQ(survivor->GetChildren(), std::vector<Object*>{twig});
    next.GetRoot()->UpdateHierarchy();
    const D3DXVECTOR3& placed = twig->GetPosition();
    EXPECT_NEAR(placed.x, 1.0f, 1e-6f);
    EXPECT_NEAR(placed.y, 0.0f, 1e-6f);
    EXPECT_NEAR(placed.z, 7.0f, 1e-6f);
    survivor->UpdateHierarchy();
}
} // namespace

TEST(SceneEndLinks, AnObjectTakenOutNoLongerListsTheChildrenTheSceneDeletes)
{
    TestPackages packages;
    ScenePack::Scene orchard;
    AddGeom(orchard, "Tree", "", Translation(0, 0, 5));
    AddGeom(orchard, "Leaf", "Tree", Translation(1, 0, 0));
    packages.Add("Orchard.sss", orchard);

    Scene* scene = new Scene(nullptr);
    scene->Load("Orchard.sss", nullptr);
    GeomObject* tree = scene->FindGeomObject("Tree");
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->GetChildren(), std::vector<Object*>{scene->FindObject("Leaf", ObjectTypeAny)});
    scene->RemoveObject(tree);
    delete scene;

    Scene next(nullptr);
    ExpectUsableAfterTheSceneEnded(tree, next);
}

TEST(SceneEndLinks, ObjectsHungUnderTheHostsObjectsLeaveThemWhenTheSceneEnds)
{
    struct Case
    {
        const char* name;
        bool holderInAnotherScene;
    };
    const Case cases[] = {{"under an object of the host's own", false}, {"under an object of another scene", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestPackages packages;
        ScenePack::Scene street;
        AddGeom(street, "Lamp", "", Translation(0, 0, 3));
        packages.Add("Street.sss", street);
        ScenePack::Scene yard;
        AddGeom(yard, "Post", "", Translation(4, 0, 0));
        packages.Add("Yard.sss", yard);

        Scene other(nullptr);
        other.Load("Yard.sss", nullptr);
        Object* holder = c.holderInAnotherScene ? other.FindObject("Post", ObjectTypeAny) : new Object("Holder");
        ASSERT_NE(holder, nullptr);

        Scene* scene = new Scene(nullptr);
        scene->Load("Street.sss", nullptr);
        Object* lamp = scene->FindObject("Lamp", ObjectTypeAny);
        ASSERT_NE(lamp, nullptr);
        holder->AddChild(lamp);
        // The host hangs one of its own below the scene's lamp, too: that one outlives its parent.
        Object bulb("Bulb");
        lamp->AddChild(&bulb);
        ASSERT_EQ(holder->GetChildren(), std::vector<Object*>{lamp});
        delete scene;

        EXPECT_EQ(bulb.GetParent(), nullptr);
        EXPECT_TRUE(holder->GetChildren().empty());
        if (c.holderInAnotherScene)
        {
            // Still in its own scene, whose frame walks it.
            other.GetRoot()->UpdateHierarchy();
            other.RemoveObject(holder);
            other.GetRoot()->RemoveChild(holder);
        }
        ExpectUsableAfterTheSceneEnded(holder, other);
    }
}

TEST(ObjectHierarchy, RemovingAChildClearsItsParentOnlyWhereItNamesTheRemover)
{
    struct Case
    {
        const char* name;
        bool removedByItsParent;
    };
    const Case cases[] = {{"by its parent", true}, {"by another object", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Object* parent = new Object("Parent");
        Object other("Other");
        Object child("Child");
        parent->AddChild(&child);
        (c.removedByItsParent ? *parent : other).RemoveChild(&child);
        EXPECT_EQ(child.GetParent(), c.removedByItsParent ? nullptr : parent);
        EXPECT_EQ(parent->HasChild(&child), !c.removedByItsParent);
        if (!c.removedByItsParent)
            parent->RemoveChild(&child);
        // Let go and then deleted, the old parent is not asked to let go again when the child is hung elsewhere.
        delete parent;
        Object holder("Holder");
        holder.AddChild(&child);
        EXPECT_EQ(child.GetParent(), &holder);
        holder.RemoveChild(&child);
    }
}
