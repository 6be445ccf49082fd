// What a package with very long names or one long chain of objects costs to load and to end: names past the match
// cap match no pattern (and never reach the matcher), and a chain loads in time that grows with its length in either
// name order, with its parent-loop checks still made.
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/TuningControl.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::string LinkName(int i)
{
    char name[16];
    std::snprintf(name, sizeof(name), "Link%05d", i);
    return name;
}

// A geometry object with no mesh: the cheapest object a package can hold.
void AddPlain(ScenePack::Scene& package, const std::string& name, const std::string& parent)
{
    FillObject(package.add_geomobject()->mutable_object(), name, parent, Translation(0, 0, 0));
}
} // namespace

TEST(SceneNameMatch, NamesPastTheCapMatchNoPattern)
{
    struct Case
    {
        size_t length;
        bool matches;
    };
    // 8,200 characters of ".*" once took the matcher through more than a 2 MiB stack.
    const Case cases[] = {{1, true}, {1024, true}, {1025, false}, {8200, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        const std::string name(c.length, 'n');
        TestPackages packages;
        ScenePack::Scene package;
        AddMaterialRecord(package, name);
        AddPlain(package, name, "");
        packages.Add("Long.sss", package);

        Scene scene(nullptr);
        std::vector<bool> hooks;
        scene.SetLoadHook(".*", [&hooks](bool before) { hooks.push_back(before); });
        scene.SetMaterialFactory(
            MaterialFactory{[](const ScenePack::Material& record, const TextureImageTable&,
                               TextureCache&) -> Material* { return new FakeMaterial(record.name()); },
                            nullptr});
        scene.Load("Long.sss", nullptr);
        ASSERT_NE(scene.FindObject(name, ObjectTypeAny), nullptr);
        ASSERT_NE(scene.FindMaterial(name), nullptr);
        // Before and after the material, and before and after the object.
        EXPECT_EQ(hooks, c.matches ? std::vector<bool>({true, false, true, false}) : std::vector<bool>());

        scene.AddSmoothNormalsPattern(".*");
        EXPECT_EQ(scene.IsSmoothNormalsObject(name), c.matches);
        int objects = 0;
        scene.ForEachObject(".*", [&objects](Object*) { ++objects; });
        EXPECT_EQ(objects, c.matches ? 1 : 0);
        int counted = 0;
        scene.ForEachObject(
            "n+", [&counted](Object*, std::uint32_t value) { counted += int(value); }, 3u);
        EXPECT_EQ(counted, c.matches ? 3 : 0);
        int materials = 0;
        scene.ForEachMaterial(".*", [&materials](Material*) { ++materials; });
        scene.ForEachMaterial(
            "n*", [&materials](Material*, std::uint32_t value) { materials += int(value); }, 10u);
        EXPECT_EQ(materials, c.matches ? 11 : 0);
    }
}

TEST(SceneChainLoad, ALongChainLoadsQuicklyInEitherNameOrder)
{
    const int count = 30000;
    // Parents named before their children, then children before their parents.
    for (bool parentsFirst : {true, false})
    {
        SCOPED_TRACE(parentsFirst ? "parents first" : "children first");
        TestPackages packages;
        ScenePack::Scene package;
        for (int i = 0; i < count; ++i)
        {
            const int parent = parentsFirst ? i - 1 : i + 1;
            AddPlain(package, LinkName(i), parent >= 0 && parent < count ? LinkName(parent) : "");
        }
        packages.Add("Chain.sss", package);

        Scene scene(nullptr);
        const std::int64_t linkSteps = Object::GetLinkCheckSteps();
        scene.Load("Chain.sss", nullptr);
        // The parent-loop checks of the load and of each link take a few steps a link. Counted, not timed: each
        // link walking the whole chain above or below it took hundreds of millions of steps, seconds here, and the
        // rest of a load grows faster than the chain on a machine whose caches it outgrows.
        EXPECT_LE(scene.GetParentCheckSteps(), 10 * std::int64_t(count));
        EXPECT_LE(Object::GetLinkCheckSteps() - linkSteps, 10 * std::int64_t(count));
        // Every link in place: one chain below the root.
        const int top = parentsFirst ? 0 : count - 1;
        Object* root = scene.GetRoot();
        ASSERT_EQ(root->GetChildren(), std::vector<Object*>{scene.FindObject(LinkName(top), ObjectTypeAny)});
        for (int i = 0; i < count; ++i)
        {
            Object* object = scene.FindObject(LinkName(i), ObjectTypeAny);
            ASSERT_NE(object, nullptr) << i;
            const int parent = parentsFirst ? i - 1 : i + 1;
            if (i == top)
                ASSERT_EQ(object->GetParent(), root);
            else
                ASSERT_EQ(object->GetParent(), scene.FindObject(LinkName(parent), ObjectTypeAny)) << i;
        }
    }
}

TEST(SceneChainLoad, ParentLoopsInAPackageStillGoUnderTheRoot)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> objects; // name, parent
        std::vector<std::pair<std::string, std::string>> parents; // name, parent after the load ("" the root)
        int loops;
    };
    const Case cases[] = {
        {"itself", {{"A", "A"}}, {{"A", ""}}, 1},
        {"two", {{"A", "B"}, {"B", "A"}}, {{"A", "B"}, {"B", ""}}, 1},
        {"three, the loop closed last", {{"A", "C"}, {"B", "A"}, {"C", "B"}}, {{"A", "C"}, {"B", "A"}, {"C", ""}}, 1},
        {"three, closed in the middle", {{"A", "B"}, {"B", "C"}, {"C", "A"}}, {{"A", "B"}, {"B", "C"}, {"C", ""}}, 1},
        {"a loop with a tail",
         {{"A", "D"}, {"B", "A"}, {"C", "B"}, {"D", "C"}, {"E", "D"}},
         {{"A", "D"}, {"B", "A"}, {"C", "B"}, {"D", ""}, {"E", "D"}},
         1},
        {"two trees joined, no loop",
         {{"A", ""}, {"B", "A"}, {"C", "D"}, {"D", "B"}},
         {{"A", ""}, {"B", "A"}, {"C", "D"}, {"D", "B"}},
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestPackages packages;
        ScenePack::Scene package;
        for (const auto& [name, parent] : c.objects)
            AddPlain(package, name, parent);
        packages.Add("Loops.sss", package);
        Scene scene(nullptr);
        LogWatch log;
        scene.Load("Loops.sss", nullptr);
        size_t loops = 0;
        const std::string text = log.Added();
        for (size_t at = text.find("(a parent loop)"); at != std::string::npos;
             at = text.find("(a parent loop)", at + 1))
            ++loops;
        EXPECT_EQ(loops, size_t(c.loops));
        for (const auto& [name, parent] : c.parents)
        {
            Object* object = scene.FindObject(name, ObjectTypeAny);
            ASSERT_NE(object, nullptr) << name;
            Object* expected = parent.empty() ? scene.GetRoot() : scene.FindObject(parent, ObjectTypeAny);
            EXPECT_EQ(object->GetParent(), expected) << name;
        }
    }
}

TEST(ObjectChainLinks, LinkingALongChainCostsLittleInEitherOrder)
{
    const int count = 100000;
    for (bool parentsFirst : {true, false})
    {
        SCOPED_TRACE(parentsFirst ? "parents first" : "children first");
        std::vector<std::unique_ptr<Object>> objects;
        for (int i = 0; i < count; ++i)
            objects.push_back(std::make_unique<Object>(LinkName(i)));
        const std::int64_t steps = Object::GetLinkCheckSteps();
        for (int n = 1; n < count; ++n)
        {
            const int i = parentsFirst ? n : count - n;
            objects[size_t(i - 1)]->AddChild(objects[size_t(i)].get());
        }
        // A few steps a link. Counted, not timed: a walk of the whole subtree at every link took billions of steps,
        // a minute and more here.
        EXPECT_LE(Object::GetLinkCheckSteps() - steps, 10 * std::int64_t(count));
        for (int i = 1; i < count; ++i)
            ASSERT_EQ(objects[size_t(i)]->GetParent(), objects[size_t(i - 1)].get()) << i;
        // Both checks are still made: the bottom of the chain cannot take its top, nor the top itself.
        LogWatch log;
        objects.back()->AddChild(objects.front().get());
        objects.front()->AddChild(objects.front().get());
        EXPECT_EQ(objects.front()->GetParent(), nullptr);
        EXPECT_TRUE(objects.back()->GetChildren().empty());
        EXPECT_EQ(objects.front()->GetChildren(), std::vector<Object*>{objects[1].get()});
        size_t refused = 0;
        const std::string text = log.Added();
        for (size_t at = text.find("Error: Object::AddChild cannot link"); at != std::string::npos;
             at = text.find("Error: Object::AddChild cannot link", at + 1))
            ++refused;
        EXPECT_EQ(refused, 2u);
    }
}

TEST(ObjectChainLinks, AParentLinkItsParentDoesNotListDecidesNothing)
{
    // A copy takes its source's parent link but is in no children list: only the lists tell whether a link would
    // close a cycle.
    Object root("Root"), middle("Middle"), leaf("Leaf");
    root.AddChild(&middle);
    middle.AddChild(&leaf);
    Object copy("Copy");
    copy = leaf;
    copy.SetName("Copy");
    ASSERT_EQ(copy.GetParent(), &middle);
    ASSERT_FALSE(middle.HasChild(&copy));

    LogWatch log;
    copy.AddChild(&root);
    EXPECT_EQ(log.Added().find("Error: Object::AddChild cannot link"), std::string::npos);
    EXPECT_EQ(root.GetParent(), &copy);
    EXPECT_TRUE(copy.HasChild(&root));

    // The leaf now lies below the copy, through the root: it cannot take the copy.
    leaf.AddChild(&copy);
    EXPECT_NE(log.Added().find("Error: Object::AddChild cannot link"), std::string::npos);
    EXPECT_FALSE(leaf.HasChild(&copy));
    copy.RemoveChild(&root);
}
