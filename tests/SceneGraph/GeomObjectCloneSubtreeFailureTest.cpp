// A recursive clone that fails deep in a later child's subtree takes back every copy it made, the copies of the
// grandchildren of earlier children included, attached or not.
#include "Engine/CObjectInformationList.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace
{
// While failing, copying it fails as memory running out would.
class FailingMaterial : public FakeMaterial
{
  public:
    using FakeMaterial::FakeMaterial;
    Material* Clone(const std::string& name) override
    {
        if (failing)
            throw std::bad_alloc();
        return FakeMaterial::Clone(name);
    }
    bool failing = true;
};

size_t CountInformation(const std::string& name)
{
    const std::vector<CObjectInformation*>& objects = CObjectInformationList::GetInstance()->GetObjects();
    return static_cast<size_t>(std::count_if(
        objects.begin(), objects.end(), [&name](CObjectInformation* object) { return object->GetName() == name; }));
}

void UseMaterial(ScenePack::GeomObject* object, const std::string& material)
{
    object->mutable_meshframe(0)->mutable_mesh(0)->set_materialname(material);
}
} // namespace

TEST(GeomObjectCloneSubtreeFailure, EveryCopyOfTheEarlierSubtreesGoesWhenALaterOneFails)
{
    // Rock
    // +- Pebble - Grain - Dust     (copied whole before the failure)
    // +- Shard  - Splinter         (the failing object is Shard or Splinter)
    struct Case
    {
        const char* what;
        const char* failing;
        bool attach;
        // An object already holding the name of a copy: the scene refuses that copy with its subtree first.
        const char* taken;
    };
    const Case cases[] = {
        {"the later child fails, not attached", "Shard", false, nullptr},
        {"the later child's child fails, not attached", "Splinter", false, nullptr},
        {"the later child fails, attached", "Shard", true, nullptr},
        {"the later child's child fails, attached", "Splinter", true, nullptr},
        {"an earlier child refused with its subtree, then the later one fails", "Splinter", true, "Pebble_2"},
    };
    const char* const names[] = {"Rock", "Pebble", "Grain", "Dust", "Shard", "Splinter"};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestPackages packages;
        ScenePack::Scene quarry;
        AddGeom(quarry, "Rock", "", Translation(0, 0, 5));
        AddGeom(quarry, "Pebble", "Rock", Translation(1, 0, 0));
        AddGeom(quarry, "Grain", "Pebble", Translation(1, 0, 0));
        AddGeom(quarry, "Dust", "Grain", Translation(1, 0, 0));
        UseMaterial(AddGeom(quarry, "Shard", "Rock", Translation(2, 0, 0)),
                    std::string(c.failing) == "Shard" ? "Flint" : "Rock");
        UseMaterial(AddGeom(quarry, "Splinter", "Shard", Translation(2, 0, 0)),
                    std::string(c.failing) == "Splinter" ? "Flint" : "Rock");
        packages.Add("Quarry.sss", quarry);
        Scene scene(nullptr);
        scene.AddMaterial("Rock", new FakeMaterial("Rock"));
        FailingMaterial* flint = new FailingMaterial("Flint");
        scene.AddMaterial("Flint", flint);
        scene.Load("Quarry.sss", nullptr);
        GeomObject* rock = scene.FindGeomObject("Rock");
        ASSERT_NE(rock, nullptr);
        Object* holder = nullptr;
        if (c.taken)
        {
            holder = new GeomObject(c.taken);
            scene.GetRoot()->AddChild(holder);
            ASSERT_TRUE(scene.AddObject(holder));
        }
        std::vector<std::vector<Object*>> children;
        for (const char* name : names)
        {
            ASSERT_NE(scene.FindGeomObject(name), nullptr) << name;
            children.push_back(scene.FindGeomObject(name)->GetChildren());
        }
        std::vector<size_t> living;
        for (const char* name : names)
            living.push_back(CountInformation(std::string(name) + "_2"));
        const std::vector<Object*> rootChildren = scene.GetRoot()->GetChildren();
        const size_t objects = scene.GetObjects().size();
        const size_t information = CObjectInformationList::GetInstance()->GetObjects().size();

        EXPECT_THROW(rock->Clone("_2", &scene, nullptr, false, false, c.attach, true), std::bad_alloc);

        // Without attach each copy hangs under its source's parent: nothing of them may stay there.
        for (size_t i = 0; i < std::size(names); ++i)
            EXPECT_EQ(scene.FindGeomObject(names[i])->GetChildren(), children[i]) << names[i];
        EXPECT_EQ(scene.GetRoot()->GetChildren(), rootChildren);
        EXPECT_EQ(scene.GetObjects().size(), objects);
        for (size_t i = 0; i < std::size(names); ++i)
        {
            const std::string copy = std::string(names[i]) + "_2";
            EXPECT_EQ(scene.FindObject(copy, ObjectTypeAny), c.taken && copy == c.taken ? holder : nullptr) << copy;
            EXPECT_EQ(CountInformation(copy), living[i]) << copy << " still lives";
        }
        EXPECT_EQ(CObjectInformationList::GetInstance()->GetObjects().size(), information);

        // The same clone with a copyable material makes the whole tree.
        flint->failing = false;
        GeomObject* copy = rock->Clone("_3", &scene, nullptr, false, false, true, true);
        ASSERT_NE(copy, nullptr);
        for (const char* name : names)
            EXPECT_NE(scene.FindGeomObject(std::string(name) + "_3"), nullptr) << name;
    }
}
