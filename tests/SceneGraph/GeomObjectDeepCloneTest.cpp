// A recursive clone walks the hierarchy with a stack of its own: a chain of any depth is copied, and each object
// is copied, attached and registered in the order the recursive steps give.
#include "Engine/GeomObject.h"
#include "Engine/RenderQueueObjectPart.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
GeomObject* AddTriangle(Scene& scene, const std::string& name, Object* parent)
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), name, "", Translation(0, 0, 0));
    FillMesh(record.add_meshframe()->add_mesh(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    GeomObject* object = new GeomObject(record, &scene);
    parent->AddChild(object);
    EXPECT_TRUE(scene.AddObject(object));
    return object;
}
} // namespace

TEST(GeomObjectDeepClone, AChainOfFiftyThousandObjectsIsClonedWithoutExhaustingTheStack)
{
    constexpr int kLinks = 50000;
    // Deleted last made first, which the object information list finds quickest.
    std::vector<std::unique_ptr<Object>> made;
    struct Backwards
    {
        std::vector<std::unique_ptr<Object>>& made;
        ~Backwards()
        {
            while (!made.empty())
                made.pop_back();
        }
    } backwards{made};
    made.emplace_back(new GeomObject("Holder"));
    Object* holder = made.back().get();
    std::vector<GeomObject*> chain;
    for (int i = 0; i < kLinks; ++i)
    {
        chain.push_back(new GeomObject("Link" + std::to_string(i)));
        made.emplace_back(chain.back());
        if (i > 0)
            chain[static_cast<size_t>(i) - 1]->AddChild(chain.back());
    }

    GeomObject* copy = chain.front()->Clone("_c", nullptr, holder, false, false, true, true);
    ASSERT_NE(copy, nullptr);
    // Taken into the list at once, so that every copy goes even when a check below fails.
    std::vector<Object*> copies;
    for (Object* node = copy; node; node = node->GetChildren().empty() ? nullptr : node->GetChildren().front())
        copies.push_back(node);
    EXPECT_EQ(holder->GetChildren(), std::vector<Object*>{copy});
    for (Object* node : copies)
        made.emplace_back(node);

    ASSERT_EQ(copies.size(), static_cast<size_t>(kLinks));
    for (int i = 0; i < kLinks; ++i)
    {
        const Object* source = chain[static_cast<size_t>(i)];
        ASSERT_EQ(copies[static_cast<size_t>(i)]->GetName(), source->GetName() + "_c") << i;
        ASSERT_EQ(copies[static_cast<size_t>(i)]->GetType(), ObjectTypeGeomObject) << i;
        // The source chain keeps exactly its own links.
        ASSERT_EQ(source->GetChildren().size(), i + 1 < kLinks ? 1u : 0u) << i;
    }
    EXPECT_EQ(chain.front()->GetParent(), nullptr);
}

TEST(GeomObjectDeepClone, EachObjectIsAttachedBeforeItsChildrenAndRegisteredAfterThem)
{
    Scene scene(nullptr);
    GeomObject* a = AddTriangle(scene, "A", scene.GetRoot());
    GeomObject* b = AddTriangle(scene, "B", a);
    AddTriangle(scene, "D", b);
    AddTriangle(scene, "C", a);
    Object* lamp = new Object("Lamp");
    a->AddChild(lamp);
    ASSERT_TRUE(scene.AddObject(lamp));
    AddTriangle(scene, "UnderLamp", lamp);
    const size_t queued = scene.GetRenderQueue().size();

    GeomObject* copy = a->Clone("_2", &scene, nullptr, false, false, true, true);
    ASSERT_NE(copy, nullptr);
    GeomObject* b2 = scene.FindGeomObject("B_2");
    GeomObject* c2 = scene.FindGeomObject("C_2");
    GeomObject* d2 = scene.FindGeomObject("D_2");
    ASSERT_NE(b2, nullptr);
    ASSERT_NE(c2, nullptr);
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(scene.FindGeomObject("A_2"), copy);
    EXPECT_EQ(copy->GetParent(), scene.GetRoot());
    EXPECT_EQ(copy->GetChildren(), (std::vector<Object*>{b2, c2})) << "children in their order; the lamp is skipped";
    EXPECT_EQ(b2->GetChildren(), std::vector<Object*>{d2});
    EXPECT_EQ(scene.FindObject("UnderLamp_2", ObjectTypeAny), nullptr) << "nor is anything below it copied";

    // The scene registers a copy once its whole subtree is done: D_2, B_2, C_2, then A_2.
    const std::vector<RenderQueueObjectPart*>& queue = scene.GetRenderQueue();
    ASSERT_EQ(queue.size(), queued + 4);
    const std::vector<RenderQueueObjectPart*> expected = {d2->GetPart(0), b2->GetPart(0), c2->GetPart(0),
                                                          copy->GetPart(0)};
    EXPECT_EQ(std::vector<RenderQueueObjectPart*>(queue.begin() + static_cast<std::ptrdiff_t>(queued), queue.end()),
              expected);
}

TEST(GeomObjectDeepClone, ARefusedChildCopyGoesAloneAndItsSiblingsAreStillCloned)
{
    Scene scene(nullptr);
    GeomObject* a = AddTriangle(scene, "A", scene.GetRoot());
    GeomObject* b = AddTriangle(scene, "B", a);
    AddTriangle(scene, "D", b);
    AddTriangle(scene, "C", a);
    // "B_2" is taken: the copy of B and the copy of D below it go; C's copy and A's stay.
    AddTriangle(scene, "B_2", scene.GetRoot());

    GeomObject* copy = a->Clone("_2", &scene, nullptr, false, false, true, true);
    ASSERT_NE(copy, nullptr);
    GeomObject* c2 = scene.FindGeomObject("C_2");
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(copy->GetChildren(), std::vector<Object*>{c2});
    EXPECT_EQ(scene.FindGeomObject("D_2"), nullptr);
    EXPECT_EQ(scene.FindGeomObject("B_2")->GetParent(), scene.GetRoot()) << "the object that held the name";
}
