/*
 * Tests a scene without a device, from the registry of named objects through loading packages to
 * lights, materials, cameras and drawing. Most tests build package records in memory or add
 * objects by hand, then check the finders, the hierarchy, the log lines and the order in which
 * recording parts were drawn. The scene owns what it registers, so objects are made with new and
 * handed over; one that is refused or taken out must be unhooked from its parent and freed by the
 * test. The effect manager, the current camera and the controlled camera are shared by all scenes,
 * so tests that use them also check that nothing is left pointing at an ended object.
 */
#include "Engine/CControlledCamera.h"
#include "Engine/CMainStorage.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/MaxNoiseModifier.h"
#include "Engine/RenderQueueObjectPart.h"
#include "Engine/Scene.h"
#include "Engine/SceneEnvironment.h"
#include "Engine/TuningControl.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/DestroyedInPlace.h"
#include "Support/LogWatch.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// A queue part that writes its id to a log in place of drawing. The log is not owned and must live
// as long as the part can be rendered.
class RecordingPart : public RenderQueueObjectPart
{
  public:
    RecordingPart(std::vector<int>* log, int id, int order, float key) : m_pLog(log), m_Id(id), m_Key(key)
    {
        m_RenderOrder = order;
    }
    bool Render() override
    {
        m_pLog->push_back(m_Id);
        return true;
    }
    // The key stays the one given by the test, whatever the camera does, so the expected draw
    // order can be worked out by hand.
    void UpdateSortKey() override { m_SortKey = m_Key; }

    std::vector<int>* m_pLog;
    int m_Id;
    float m_Key;
};

// A geometry object whose queue parts are given by the test.
class PartedObject : public GeomObject
{
  public:
    PartedObject(const ScenePack::GeomObject& record, Scene* scene) : GeomObject(record, scene) {}
    std::size_t GetPartCount() override { return parts.size(); }
    RenderQueueObjectPart* GetPart(std::size_t index) override { return parts[index].get(); }
    // Filled before AddObject, which puts the parts into the scene's queue. The object owns them
    // and the queue only refers to them, so they must last as long as the object is registered.
    std::vector<std::unique_ptr<RecordingPart>> parts;
};

// Returns a copy, because the package that holds the record ends with this function.
ScenePack::GeomObject GeomRecord(const std::string& name)
{
    ScenePack::Scene scene;
    return *AddGeom(scene, name, "", Translation(0, 0, 0));
}

// Keeps each report as a pair of index and count, so a test can check the order and the total as
// well as the number of calls.
class Progress : public Scene::CLoadingProgressHandler
{
  public:
    int OnLoadingProgress(unsigned index, unsigned count) override
    {
        reports.emplace_back(index, count);
        return 0;
    }
    std::vector<std::pair<unsigned, unsigned>> reports;
};

// The materials a load makes, by record name.
MaterialFactory FakeFactory(std::vector<std::string>* made = nullptr)
{
    MaterialFactory factory;
    // Captures the pointer, not the list, so the list has to outlive every load that uses this
    // factory. A null pointer means the names are not recorded.
    factory.fromRecord = [made](const ScenePack::Material& record, const TextureImageTable&, TextureCache&) {
        if (made)
            made->push_back(record.name());
        return static_cast<Material*>(new FakeMaterial(record.name()));
    };
    return factory;
}

// The cameras the scene hands to the maps.
struct MapCameras : Map
{
    using Map::GetEnvironmentCamera;
    using Map::GetProjectionCamera;
};
} // namespace

TEST(SceneRegistry, NamePrefixesMakeBillboardsAndOccluders)
{
    Scene scene(nullptr);
    struct Case
    {
        const char* name;
        bool billboard;
        bool upright;
    };
    // The match is case-sensitive: "BB_Tree" is no billboard, and its upright flag is simply the
    // value an ordinary object has. The underscore is not needed, as "bb3Cloud" shows.
    for (const Case& c : {Case{"bb_Tree", true, true}, Case{"bb2_Tree", true, false}, Case{"BB_Tree", false, true},
                          Case{"bb3Cloud", true, true}})
    {
        GeomObject* object = new GeomObject(GeomRecord(c.name), &scene);
        ASSERT_TRUE(scene.AddObject(object));
        EXPECT_EQ(object->IsBillboard(), c.billboard) << c.name;
        EXPECT_EQ(object->IsUprightBillboard(), c.upright) << c.name;
    }
    EXPECT_TRUE(scene.FindGeomObject("bb3Cloud")->IsCameraUpBillboard());

    // Here the word stands inside the name, not at its start. Such an object is hidden and is
    // itself left out of occlusion testing.
    GeomObject* wall = new GeomObject(GeomRecord("WallOccluder01"), &scene);
    ASSERT_TRUE(scene.AddObject(wall));
    EXPECT_FALSE(wall->IsVisible());
    EXPECT_FALSE(wall->IsOcclusionTested());
    ScenePack::Scene package;
    // The same word in a light's name has no such effect: the lamp stays enabled, hangs under the
    // root and is listed with the lights.
    Light* lamp = new Light(*AddLight(package, "LampOccluder", "", Translation(0, 0, 0)));
    ASSERT_TRUE(scene.AddObject(lamp));
    EXPECT_TRUE(lamp->IsEnabled());
    EXPECT_EQ(lamp->GetParent(), scene.GetRoot());
    EXPECT_EQ(scene.GetLights().size(), 1u);
}

TEST(SceneRegistry, FindersRespectTheKindAndDuplicatesAreRefused)
{
    Scene scene(nullptr);
    GeomObject* rock = new GeomObject(GeomRecord("Rock"), &scene);
    Camera* camera = new Camera("Camera01_01");
    ASSERT_TRUE(scene.AddObject(rock));
    ASSERT_TRUE(scene.AddObject(camera));
    // A typed finder answers null when the name exists but belongs to another kind, so a caller
    // never gets a camera as a geometry object.
    EXPECT_EQ(scene.FindCamera("Rock"), nullptr);
    EXPECT_EQ(scene.FindCamera("Camera01_01"), camera);
    EXPECT_EQ(scene.FindObject("Rock", ObjectTypeAny), rock);
    EXPECT_EQ(scene.FindObject("Camera01_01", ObjectTypeAny), camera);
    EXPECT_EQ(scene.FindGeomObject("Camera01_01"), nullptr);
    EXPECT_EQ(scene.FindLight("Rock"), nullptr);
    EXPECT_EQ(scene.FindObject("Nothing", ObjectTypeAny), nullptr);

    // Held by a unique_ptr because a refused object stays the caller's to free.
    std::unique_ptr<GeomObject> twin(new GeomObject(GeomRecord("Rock"), &scene));
    LogWatch log;
    EXPECT_FALSE(scene.AddObject(twin.get()));
    EXPECT_NE(log.Added().find("ERROR: object \"Rock\" already exists in the scene!"), std::string::npos);
    EXPECT_EQ(scene.FindGeomObject("Rock"), rock);
    // The twin comes off the root before its unique_ptr frees it, so the root keeps no pointer to
    // a deleted child.
    scene.GetRoot()->RemoveChild(twin.get());

    std::vector<std::string> seen;
    scene.ForEachObject(".*", [&](Object* object) { seen.push_back(object->GetName()); });
    // Objects are visited in order of name, not of adding: the rock was added first but comes
    // second.
    EXPECT_EQ(seen, (std::vector<std::string>{"Camera01_01", "Rock"}));
    seen.clear();
    // This form hands an extra value through to the callback, so the 7 arrives with the one
    // matching object and gives "Rock7".
    scene.ForEachObject(
        "R.ck", [&](Object* object, std::uint32_t value) { seen.push_back(object->GetName() + std::to_string(value)); },
        7);
    EXPECT_EQ(seen, (std::vector<std::string>{"Rock7"}));
}

TEST(SceneRegistry, RemovingTwiceChangesNothingTheSecondTime)
{
    Scene scene(nullptr);
    std::vector<int> drawn;
    PartedObject* object = new PartedObject(GeomRecord("Rock"), &scene);
    object->parts.emplace_back(new RecordingPart(&drawn, 1, 100000, 1.0f));
    object->parts.emplace_back(new RecordingPart(&drawn, 2, 100000, 2.0f));
    PartedObject* other = new PartedObject(GeomRecord("Tree"), &scene);
    other->parts.emplace_back(new RecordingPart(&drawn, 3, 100000, 3.0f));
    ASSERT_TRUE(scene.AddObject(object));
    ASSERT_TRUE(scene.AddObject(other));
    EXPECT_EQ(scene.GetRenderQueue().size(), 3u);
    scene.RemoveObject(object);
    // Three parts were queued, and the two of the removed object are gone. The one left belongs to
    // the other object.
    EXPECT_EQ(scene.GetRenderQueue().size(), 1u);
    EXPECT_EQ(scene.FindObject("Rock", ObjectTypeAny), nullptr);
    // The object is no longer registered, so this call must find nothing to do; the queue and the
    // object list below keep their sizes of one.
    scene.RemoveObject(object);
    EXPECT_EQ(scene.GetRenderQueue().size(), 1u);
    EXPECT_EQ(scene.GetObjects().size(), 1u);
    // Removed objects are the caller's again.
    scene.GetRoot()->RemoveChild(object);
    delete object;
}

TEST(SceneRegistry, ObjectsTakenOutLeaveTheHierarchyWhenTheSceneEnds)
{
    Scene* scene = new Scene(nullptr);
    Object* parent = new Object("Parent");
    Object* top = new Object("Top");
    Object* below = new Object("Below");
    ASSERT_TRUE(scene->AddObject(parent));
    ASSERT_TRUE(scene->AddObject(top));
    parent->AddChild(below);
    // Registered while already a child of another object, so it stays under that parent instead of
    // moving to the root.
    ASSERT_TRUE(scene->AddObject(below));
    // The host hangs an object of its own below one it takes out: that link is the host's and stays.
    Object own("Own");
    top->AddChild(&own);
    scene->RemoveObject(top);
    scene->RemoveObject(below);
    EXPECT_EQ(top->GetParent(), scene->GetRoot()) << "taken out, an object stays where it hung";
    EXPECT_EQ(below->GetParent(), parent);

    // The root and the registered parent end here. Both taken-out objects must lose the link to
    // them, or a later RemoveChild or delete would reach into freed memory.
    delete scene;
    EXPECT_EQ(top->GetParent(), nullptr);
    EXPECT_EQ(below->GetParent(), nullptr);
    // Only links into the ended scene are cut. What the host hung below its own object is left as
    // it was, seen from both ends.
    EXPECT_EQ(own.GetParent(), top);
    EXPECT_EQ(top->GetChildren(), std::vector<Object*>{&own});
    // Hung elsewhere, it is placed from there, and nothing asks the parent that is gone to let it go.
    Object holder("Holder");
    holder.AddChild(top);
    top->SetLocalMatrix(Translation(1, 2, 3));
    holder.UpdateHierarchy();
    // The child has no offset of its own, so its height is the y of the new local matrix: 2 out of
    // (1, 2, 3).
    EXPECT_NEAR(own.GetWorldMatrix()._42, 2.0f, 1e-6f);
    holder.RemoveChild(top);
    // The child is a local of this test, so it is unhooked before its parent is deleted.
    top->RemoveChild(&own);
    delete top;
    delete below;
}

TEST(SceneRender, QueueDrawsOpaquePartsNearFirstThenTransparentOnes)
{
    Scene scene(nullptr);
    std::vector<int> drawn;
    PartedObject* object = new PartedObject(GeomRecord("Rock"), &scene);
    // The constructor takes the id, the render order and the sort key. The parts are added out of
    // order, so the result can't come from the order of adding.
    object->parts.emplace_back(new RecordingPart(&drawn, 1, 200000, -50.0f));
    object->parts.emplace_back(new RecordingPart(&drawn, 2, 100000, 30.0f));
    object->parts.emplace_back(new RecordingPart(&drawn, 3, 200000, -80.0f));
    object->parts.emplace_back(new RecordingPart(&drawn, 4, 100000, 10.0f));
    object->parts.emplace_back(new RecordingPart(&drawn, 5, 100001, 0.0f));
    ASSERT_TRUE(scene.AddObject(object));
    scene.Render();
    // Render order comes first, then the key, both ascending. Order 100000 gives keys 10 and 30,
    // so parts 4 and 2; 100001 gives part 5; 200000 gives keys -80 and -50, so parts 3 and 1.
    // Transparent parts carry negative keys, which puts the farthest first.
    EXPECT_EQ(drawn, (std::vector<int>{4, 2, 5, 3, 1}));
}

TEST(SceneLights, RenumberingFollowsEnableAndDisableAll)
{
    // A manager shared by scenes outlives them.
    LightManager shared;
    Scene scene(nullptr);
    ScenePack::Scene package;
    std::vector<Light*> lights;
    for (int i = 0; i < 3; ++i)
    {
        lights.push_back(new Light(*AddLight(package, "Omni0" + std::to_string(i), "", Translation(0, 0, 0))));
        ASSERT_TRUE(scene.AddObject(lights.back()));
    }
    // Enabled lights are numbered from zero in the order they were added, so the third one gets 2.
    EXPECT_EQ(lights[2]->GetDeviceIndex(), 2);
    scene.DisableAllLights();
    // A disabled light has no place on the device and reads -1; enabling them all numbers them
    // again from zero.
    EXPECT_EQ(lights[0]->GetDeviceIndex(), -1);
    scene.EnableAllLights();
    EXPECT_EQ(lights[1]->GetDeviceIndex(), 1);

    // Changing the manager carries the registered lights over, so the new one holds all three
    // without their being added again.
    scene.SetLightManager(&shared);
    EXPECT_EQ(shared.GetLights().size(), 3u);
    EXPECT_EQ(scene.GetLightManager(), &shared);
}

TEST(SceneMaterials, TuningBindingsRunPerMaterialAndBumpGroupsShareTheirValues)
{
    // Declared before the scene, so the tuning values the scene is bound to outlive it.
    TuningControl tuning;
    Scene scene(nullptr);
    FakeMaterial* bump = new FakeMaterial("Bump_Rock_Large");
    FakeMaterial* plain = new FakeMaterial("Grass 01.a");
    scene.AddMaterial(bump->GetName(), bump);
    scene.AddMaterial(plain->GetName(), plain);
    EXPECT_EQ(scene.GetMaterialByIndex(0), bump);
    // Two materials have the indices 0 and 1; an index past the end gives null.
    EXPECT_EQ(scene.GetMaterialByIndex(2), nullptr);
    scene.InitEffects(&tuning, "Scene.");
    EXPECT_EQ(bump->updates, 1);
    EXPECT_EQ(bump->boundPaths, (std::vector<std::string>{"Scene.Materials.Bump_Rock_Large."}));
    // Spaces and dots in a name become underscores, because a dot separates the parts of a tuning
    // path. "Grass 01.a" would otherwise split into two levels.
    EXPECT_EQ(plain->boundPaths, (std::vector<std::string>{"Scene.Materials.Grass_01_a."}));
    // The path of a bump material is redirected to a group named by the middle part of its name.
    // "Bump_Rock_Large" leads to "Rock", so other materials with that middle part read the same
    // values.
    EXPECT_EQ(tuning.ApplyRedirects("Scene.Materials.Bump_Rock_Large.Shininess"), "BumpMaterials.Rock.Shininess");

    // A reload reaches the scene through the effect manager.
    GetEffectManager(Storage::GetMainStorage())->NotifyObservers(nullptr);
    // One binding came from InitEffects and the second from the notification, without InitEffects
    // being called again.
    EXPECT_EQ(bump->boundPaths.size(), 2u);

    // A later record of the same name replaces the entry; the old one stays alive for meshes that hold it.
    FakeMaterial* again = new FakeMaterial("Bump_Rock_Large");
    scene.AddMaterial(again->GetName(), again);
    EXPECT_EQ(scene.FindMaterial("Bump_Rock_Large"), again);
    // Reads through the replaced pointer, which works only because the scene keeps the old
    // material until it ends itself.
    EXPECT_EQ(bump->GetName(), "Bump_Rock_Large");
}

TEST(SceneEnvironmentRecords, AmbientChannelsAndExcludedNames)
{
    ScenePack::Environment record;
    // Channels are clamped to 0..1 and then scaled: 0.5 gives 127.5, rounded to 128, 2.0 gives 255
    // and -1.0 gives 0. The alpha of 0.1 is ignored and becomes fully opaque.
    SetColor(record.mutable_ambient(), 0.5f, 2.0f, -1.0f, 0.1f);
    // More names than a 16-bit count can hold, so a counter of that size would wrap and lose the
    // last ones.
    for (int i = 0; i < 70000; ++i)
        record.add_ambientexcludedobject("Object" + std::to_string(i));
    SceneEnvironment environment(record);
    EXPECT_TRUE(environment.HasAmbient());
    EXPECT_EQ(environment.GetAmbientColor(), D3DCOLOR_ARGB(255, 128, 255, 0));
    EXPECT_FLOAT_EQ(environment.GetAmbient().a, 1.0f);
    // Past 65535 names every one still counts.
    EXPECT_EQ(environment.GetExcludedObjects().size(), 70000u);
    EXPECT_TRUE(environment.IsExcluded("Object69999"));

    ScenePack::Environment none;
    // A record without an ambient colour is told apart from one whose ambient is black.
    EXPECT_FALSE(SceneEnvironment(none).HasAmbient());
}

TEST(SceneLoading, BuildsEveryItemAndLinksParentsWhereverTheyAre)
{
    TestPackages packages;
    ScenePack::Scene first;
    ScenePack::TextureImage* image = first.add_textureimage();
    image->set_name("rock.dds");
    image->set_data("DDS ");
    AddMaterialRecord(first, "Rock");
    AddMaterialRecord(first, "Sand");
    AddLight(first, "Sun", "Dummy01", Translation(0, 0, 100))->add_excludedobject("Ground");
    // The child comes before its parent in the package.
    AddGeom(first, "Wheel", "Car", Translation(2, 0, 0));
    AddGeom(first, "Car", "Dummy01", Translation(0, 10, 0));
    AddGeom(first, "Ground", "", Translation(0, 0, 0));
    AddGeom(first, "Dummy01", "", Translation(100, 0, 0));
    // An unknown parent name is no reason to drop the object: it ends up under the root.
    AddGeom(first, "Orphan", "NoSuchParent", Translation(0, 0, 0));
    AddCamera(first, "Camera01_01", "", Translation(0, 0, 50));
    AddCamera(first, "Camera01_02", "", Translation(0, 0, 60));
    ScenePack::Environment* environment = first.mutable_environment();
    SetColor(environment->mutable_ambient(), 0.5f, 2.0f, -1.0f, 0.1f);
    environment->add_ambientexcludedobject("Ground");
    packages.Add("Valley.sss", first);

    ScenePack::Scene second;
    // Two objects could be the parent here, the car already in the scene and the one that follows
    // in this package. The checks after the second load show which one wins.
    AddGeom(second, "Trailer", "Car", Translation(-5, 0, 0));
    AddGeom(second, "Car", "", Translation(0, 0, 0));
    packages.Add("More.sss", second);

    Scene scene(nullptr);
    std::vector<std::string> made;
    scene.SetMaterialFactory(FakeFactory(&made));
    // One texture image, two materials, five geometry objects, two cameras and one light make
    // eleven items. The environment is not counted.
    EXPECT_EQ(scene.ParseSceneFile("Valley.sss"), 1u + 2u + 5u + 2u + 1u);
    Progress progress;
    // Builds what ParseSceneFile has already read for the same name. The open count of one shows
    // that the two calls share the parsed package.
    scene.Load("Valley.sss", &progress);
    EXPECT_EQ(packages.opened["Valley.sss"], 1) << "the parsed package is built, not read again";

    ASSERT_EQ(progress.reports.size(), 11u);
    // The index runs from 0 to 10 without gaps or repeats, and the count is the full eleven from
    // the first report on.
    for (unsigned i = 0; i < 11; ++i)
        EXPECT_EQ(progress.reports[i], std::make_pair(i, 11u));
    EXPECT_EQ(made, (std::vector<std::string>{"Rock", "Sand"}));
    EXPECT_EQ(scene.GetMaterialCount(), 2);
    // Only things with a place in the hierarchy are listed: five geometry objects, two cameras and
    // one light. Images and materials are not among them.
    EXPECT_EQ(scene.GetObjects().size(), 8u);
    // With two cameras in the package, the first one becomes current.
    EXPECT_EQ(scene.GetCurrentCamera(), scene.FindCamera("Camera01_01"));
    EXPECT_EQ(scene.GetAmbientColor(), D3DCOLOR_ARGB(255, 128, 255, 0));

    GeomObject* wheel = scene.FindGeomObject("Wheel");
    GeomObject* car = scene.FindGeomObject("Car");
    ASSERT_TRUE(wheel && car);
    // The wheel was read before the car, so parents can only be linked once all the objects of the
    // package exist.
    EXPECT_EQ(wheel->GetParent(), car);
    EXPECT_EQ(car->GetParent(), scene.FindObject("Dummy01", ObjectTypeAny));
    EXPECT_EQ(scene.FindObject("Orphan", ObjectTypeAny)->GetParent(), scene.GetRoot());
    EXPECT_EQ(scene.FindLight("Sun")->GetParent(), scene.FindObject("Dummy01", ObjectTypeAny));
    // Hand-computed: Dummy01 (100, 0, 0) + Car (0, 10, 0) + Wheel (2, 0, 0).
    EXPECT_EQ(wheel->GetPosition(), D3DXVECTOR3(102, 10, 0));

    GeomObject* ground = scene.FindGeomObject("Ground");
    // The environment's colour is put on each geometry object except those its exclusion list
    // names, so the ground has none and the car does.
    EXPECT_FALSE(ground->HasAmbientColor());
    EXPECT_TRUE(car->HasAmbientColor());
    EXPECT_EQ(car->GetAmbientColor(), D3DCOLOR_ARGB(255, 128, 255, 0));
    // The light names its excluded objects as text; after the load the object itself holds a
    // pointer to the light. The sun was also built before the ground, so this too is settled at
    // the end.
    ASSERT_EQ(ground->GetExcludedLights().size(), 1u);
    EXPECT_EQ(ground->GetExcludedLights()[0], scene.FindLight("Sun"));
    EXPECT_FALSE(car->HasExcludedLights());

    // A second package links to parents of the first; its own "Car" is refused but stays linked and owned.
    LogWatch log;
    scene.Load("More.sss", nullptr);
    EXPECT_NE(log.Added().find("ERROR: object \"Car\" already exists in the scene!"), std::string::npos);
    GeomObject* trailer = scene.FindGeomObject("Trailer");
    ASSERT_NE(trailer, nullptr);
    EXPECT_NE(trailer->GetParent(), car) << "its own package's Car comes first";
    EXPECT_EQ(trailer->GetParent()->GetName(), "Car");
    EXPECT_EQ(trailer->GetParent()->GetParent(), scene.GetRoot());
    // No environment in the second package: the ambient stays, and its objects get no override.
    EXPECT_FALSE(trailer->HasAmbientColor());
    EXPECT_EQ(scene.GetAmbientColor(), D3DCOLOR_ARGB(255, 128, 255, 0));
    // The current name follows the latest load, while the first name stays with the package that
    // started the scene.
    EXPECT_EQ(scene.GetFileName(), "More.sss");
    EXPECT_EQ(scene.GetFirstFileName(), "Valley.sss");
    // The second package brings no cameras, so the current one stays.
    EXPECT_EQ(scene.GetCurrentCamera(), scene.FindCamera("Camera01_01"));
}

TEST(SceneLoading, BadRecordsAreSkippedWithTheirLinesAndLoadingGoesOn)
{
    TestPackages packages;
    ScenePack::Scene package;
    AddGeom(package, "Good", "", Translation(1, 2, 3));
    // An object that names itself as parent, then a pair that name each other. Linked as written,
    // either would make a walk through the hierarchy run forever.
    AddGeom(package, "Loop", "Loop", Translation(0, 0, 0));
    AddGeom(package, "PingA", "PingB", Translation(0, 0, 0));
    AddGeom(package, "PingB", "PingA", Translation(0, 0, 0));
    ScenePack::GeomObject* shortMatrix = AddGeom(package, "Short", "", Translation(0, 0, 0));
    // A matrix needs sixteen values; with the last one removed it has fifteen, the number the log
    // line reports.
    shortMatrix->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->mutable_values()->RemoveLast();
    ScenePack::GeomObject* badMesh = AddGeom(package, "HalfBad", "", Translation(0, 0, 0));
    // The mesh has a single vertex, so index 5 points past its end. It is added behind the sound
    // mesh the record already has, which is why the log speaks of mesh 1.
    FillMesh(badMesh->mutable_meshframe(0)->add_mesh(), {{0, 0, 0}}, {0, 0, 5});
    ScenePack::GeomObject* tagged = AddGeom(package, "Tagged", "", Translation(0, 0, 0));
    tagged->mutable_object()->set_metadata("{not json");
    ScenePack::Camera* flat = AddCamera(package, "Flat", "", Translation(0, 0, 0));
    // Zeroes the first value of the projection matrix, which leaves it without a horizontal scale.
    flat->mutable_projectionmatrix()->set_values(0, 0.0f);
    packages.Add("Bad.sss", package);

    Scene scene(nullptr);
    Progress progress;
    LogWatch log;
    scene.Load("Bad.sss", &progress);
    const std::string text = log.Added();
    EXPECT_NE(text.find("Error: object Short has a matrix of 15 values"), std::string::npos) << text;
    EXPECT_NE(text.find("Error: object HalfBad, mesh 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Error: object Tagged has malformed metadata"), std::string::npos) << text;
    EXPECT_NE(text.find("Error: camera Flat"), std::string::npos) << text;
    EXPECT_NE(text.find("Error: object Loop cannot hang under Loop"), std::string::npos) << text;
    // Skipped records are still reported, so progress reaches the full count: the last index plus
    // one equals the number of items.
    EXPECT_EQ(progress.reports.back().first + 1, scene.GetItemCount());

    // How much is lost depends on the fault. A bad matrix drops the whole object, a bad mesh only
    // that mesh, and bad metadata only the properties, which then read as null.
    EXPECT_EQ(scene.FindObject("Short", ObjectTypeAny), nullptr);
    ASSERT_NE(scene.FindGeomObject("HalfBad"), nullptr);
    EXPECT_EQ(scene.FindGeomObject("HalfBad")->GetMeshCount(), 1u);
    ASSERT_NE(scene.FindGeomObject("Tagged"), nullptr);
    EXPECT_TRUE(scene.FindGeomObject("Tagged")->GetUserProperties().is_null());
    EXPECT_EQ(scene.FindGeomObject("Loop")->GetParent(), scene.GetRoot());
    // One of the pair hangs under the other, the other under the root: the walk ends.
    const Object* pingA = scene.FindObject("PingA", ObjectTypeAny);
    const Object* pingB = scene.FindObject("PingB", ObjectTypeAny);
    // Which of the two is cut loose is left open; it is enough that one hangs under the root.
    EXPECT_TRUE(pingA->GetParent() == scene.GetRoot() || pingB->GetParent() == scene.GetRoot());
    EXPECT_EQ(scene.FindGeomObject("Good")->GetPosition(), D3DXVECTOR3(1, 2, 3));
    // Rendering at the end shows that the hierarchy built from these records can be walked to its
    // end.
    scene.Render();
}

TEST(SceneLoading, MissingAndTruncatedPackages)
{
    TestPackages packages;
    Scene scene(nullptr);
    LogWatch log;
    EXPECT_EQ(scene.ParseSceneFile("Nowhere.sss"), 0u);
    scene.Load("Nowhere.sss", nullptr);
    EXPECT_NE(log.Added().find("FAILED to load scene file: Nowhere.sss"), std::string::npos) << log.Added();
    EXPECT_TRUE(scene.GetObjects().empty());
    // The name is taken over even when the file could not be opened.
    EXPECT_EQ(scene.GetFileName(), "Nowhere.sss");

    ScenePack::Scene package;
    AddGeom(package, "First", "", Translation(0, 0, 0));
    AddGeom(package, "Second", "", Translation(0, 0, 0));
    const std::string whole = package.SerializeAsString();
    // Ten bytes are cut from the end, which falls into the second object's record. The first is
    // still complete and must be built although the parse fails.
    packages.files["Cut.sss"] = whole.substr(0, whole.size() - 10);
    scene.Load("Cut.sss", nullptr);
    EXPECT_NE(log.Added().find("FAILED to parse scene file: Cut.sss"), std::string::npos) << log.Added();
    EXPECT_NE(scene.FindGeomObject("First"), nullptr);
}

TEST(SceneLoading, HooksRunAroundMatchingItemsAndATextureFolderServesOnlyDuringTheLoad)
{
    TestPackages packages;
    ScenePack::Scene package;
    AddMaterialRecord(package, "Rock");
    AddGeom(package, "Tree01", "", Translation(0, 0, 0));
    AddGeom(package, "Bush01", "", Translation(0, 0, 0));
    packages.Add("Hooked.sss", package);
    // The folder carries the package's name with its extension replaced, so "Hooked.sss" goes with
    // "Hooked.textures".
    CreateDirectoryA("Hooked.textures", nullptr);
    FILE* marker = fopen("Hooked.textures\\marker.txt", "wb");
    ASSERT_NE(marker, nullptr);
    fputs("here", marker);
    fclose(marker);

    Scene scene(nullptr);
    std::vector<std::string> calls;
    bool markerSeen = false;
    // Called with true before a matching item is built and with false after it. markerSeen is
    // written on both calls, so it ends with the later result: the folder is still served once the
    // item is done.
    scene.SetLoadHook("Tree.*", [&](bool before) {
        calls.push_back(before ? "tree+" : "tree-");
        Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile("marker.txt");
        markerSeen = file != nullptr;
        if (file)
            Storage::GetMainStorage()->CloseFile(file);
    });
    scene.SetLoadHook("Ro.k", [&](bool before) { calls.push_back(before ? "rock+" : "rock-"); });
    scene.Load("Hooked.sss", nullptr);
    // The bush matches neither pattern and calls nothing. The rock's hook was set last but runs
    // first, since the materials are built before the geometry.
    EXPECT_EQ(calls, (std::vector<std::string>{"rock+", "rock-", "tree+", "tree-"}));
    EXPECT_TRUE(markerSeen);
    // The file is still on disk here, so the lookup fails because the folder is no longer
    // searched.
    EXPECT_EQ(Storage::GetMainStorage()->OpenFile("marker.txt"), nullptr);
    // The marker goes first, because RemoveDirectoryA only removes an empty folder.
    DeleteFileA("Hooked.textures\\marker.txt");
    RemoveDirectoryA("Hooked.textures");
}

namespace
{
// Records how often the scene had bound it when it is told of an update.
class ToldMaterial : public FakeMaterial
{
  public:
    using FakeMaterial::FakeMaterial;
    // Stores the number of bindings at the moment of the call. That number tells whether the
    // scene's own reaction to the same update came before or after.
    void OnEffectUpdate(const std::shared_ptr<Effect>&) override { boundWhenTold.push_back(boundPaths.size()); }
    std::vector<size_t> boundWhenTold;
};

// Compares addresses and never looks at the observer, so it can also be asked about a scene that
// has been deleted.
size_t CountObserver(EffectManager* manager, const EffectUpdateObserver* observer)
{
    const auto& observers = manager->GetObservers();
    return static_cast<size_t>(std::count(observers.begin(), observers.end(), observer));
}
} // namespace

TEST(SceneEffects, TheSceneObservesTheEffectManagerAfterItsMaterials)
{
    EffectManager* manager = GetEffectManager(Storage::GetMainStorage());
    TuningControl tuning;
    // Held by a pointer so the scene can be ended while the manager, which is shared, goes on.
    auto scene = std::make_unique<Scene>(nullptr);
    EXPECT_EQ(CountObserver(manager, scene.get()), 1u) << "registered when made";
    // Made after the scene, as a load makes materials.
    ToldMaterial* material = new ToldMaterial("Rock");
    scene->AddMaterial("Rock", material);
    manager->NotifyObservers(nullptr);
    EXPECT_EQ(material->boundWhenTold, std::vector<size_t>{0}) << "no tuning values yet: the scene binds nothing";

    // Registers the scene again at the end of the list and drops its earlier entry, so the count
    // stays at one. This also binds the material for the first time.
    scene->InitEffects(&tuning, "Scene.");
    EXPECT_EQ(CountObserver(manager, scene.get()), 1u);
    EXPECT_EQ(manager->GetObservers().back(), scene.get()) << "moved behind the materials";
    ASSERT_EQ(material->boundPaths.size(), 1u);
    manager->NotifyObservers(nullptr);
    // At the second update the material had been bound once, by InitEffects. Had the scene reacted
    // first, the number would be 2.
    EXPECT_EQ(material->boundWhenTold, (std::vector<size_t>{0, 1})) << "the material hears of it first";
    EXPECT_EQ(material->boundPaths, (std::vector<std::string>{"Scene.Materials.Rock.", "Scene.Materials.Rock."}))
        << "then the scene binds it again under \"Scene.\"";

    // Kept only as an address to search for after the scene has ended.
    const Scene* gone = scene.get();
    scene.reset();
    EXPECT_EQ(CountObserver(manager, gone), 0u) << "unregistered when deleted";
    // One more round after the scene's end: an entry left behind would now be called on a deleted
    // object.
    manager->NotifyObservers(nullptr);
}

TEST(SceneLoading, ACameraRefusedForItsNameIsNeverTheCurrentCamera)
{
    TestPackages packages;
    ScenePack::Scene objects;
    // A geometry object takes the name first, so the camera of the same name in the later packages
    // has to be refused.
    AddGeom(objects, "Cam", "", Translation(0, 0, 0));
    packages.Add("Objects.sss", objects);
    ScenePack::Scene cameras;
    AddCamera(cameras, "Cam", "", Translation(0, 0, 10));
    AddCamera(cameras, "Cam2", "", Translation(0, 0, 20));
    packages.Add("Cameras.sss", cameras);
    ScenePack::Scene twins;
    AddCamera(twins, "Cam", "", Translation(0, 0, 30));
    packages.Add("Twins.sss", twins);

    {
        Scene scene(nullptr);
        scene.Load("Objects.sss", nullptr);
        EXPECT_EQ(scene.GetCurrentCamera(), nullptr);
        LogWatch log;
        scene.Load("Cameras.sss", nullptr);
        EXPECT_NE(log.Added().find("ERROR: object \"Cam\" already exists in the scene!"), std::string::npos);
        ASSERT_NE(scene.FindCamera("Cam2"), nullptr);
        // Taking the package's first camera without asking whether it was registered would give
        // the refused "Cam" here.
        EXPECT_EQ(scene.GetCurrentCamera(), scene.FindCamera("Cam2")) << "the first camera the scene took";
        scene.Render();
        // Rendering makes the scene's current camera the shared one, which the check after this
        // block expects to be cleared again.
        EXPECT_EQ(g_CurrentCamera, scene.FindCamera("Cam2"));
    }
    EXPECT_EQ(g_CurrentCamera, nullptr) << "nothing points into a deleted scene";
    EXPECT_EQ(Object::GetCamera(), nullptr);

    // Every camera of the package refused: no current camera rather than one the scene does not hold.
    Scene scene(nullptr);
    scene.Load("Objects.sss", nullptr);
    scene.Load("Twins.sss", nullptr);
    EXPECT_EQ(scene.GetCurrentCamera(), nullptr);
    // Drawing must also work when there is no current camera at all.
    scene.Render();
}

TEST(SceneCameras, TheControlledCameraTakesOverFromTheCurrentCamera)
{
    // A states file left by an earlier run could change how the controlled camera starts, so it is
    // removed first.
    std::remove(CControlledCamera::kStatesFileName);
    // There is one controlled camera for the whole program; one left by another test would make
    // the checks below meaningless.
    ASSERT_EQ(CControlledCamera::GetExistingInstance(), nullptr);
    Scene scene(nullptr);
    Camera* start = new Camera("Camera01_01");
    start->SetWorldMatrix(Translation(100, 200, 300));
    ASSERT_TRUE(scene.AddObject(start));
    scene.SetCurrentCamera(start);
    scene.UseControlledCamera();
    CControlledCamera* controlled = CControlledCamera::GetExistingInstance();
    ASSERT_NE(controlled, nullptr);
    EXPECT_EQ(scene.GetCurrentCamera(), controlled);
    EXPECT_EQ(scene.FindCamera("Camera01_01"), start) << "the scene's own camera stays registered";
    scene.Update();
    // Setting the current camera only changes the scene; it is Update that publishes it for
    // everyone.
    EXPECT_EQ(g_CurrentCamera, controlled);
    // Keeps the camera from leaving a states file behind for the next run when it ends below.
    controlled->SetSaveOnExit(false);
    // Back to the scene's camera everywhere before the controlled one goes.
    scene.SetCurrentCamera(start);
    // A second update replaces the shared pointer with the scene's own camera before the
    // controlled one is ended.
    scene.Update();
    CControlledCamera::SetInstance(nullptr);
}

TEST(SceneCameras, ACameraThatEndsLeavesEveryScene)
{
    // One scene lists the camera and draws with it, one holds it as current without listing it, and one drew with
    // it before it moved on to another camera.
    Scene listing(nullptr);
    // Never lists the camera, so searching the scenes' object lists would not find that this one
    // uses it too.
    Scene holding(nullptr);
    Scene movedOn(nullptr);
    std::vector<int> drawn;
    PartedObject* rock = new PartedObject(GeomRecord("Rock"), &listing);
    rock->parts.emplace_back(new RecordingPart(&drawn, 1, 100000, 0.0f));
    ASSERT_TRUE(listing.AddObject(rock));
    // Destroyed on request while its memory stays in place, so a later read or write through an
    // old pointer can be noticed.
    DestroyedInPlace<Camera> gone(std::string("Gone"));
    Camera* kept = new Camera("Kept");
    ASSERT_TRUE(movedOn.AddObject(kept));
    ASSERT_TRUE(listing.AddObject(gone.Get()));
    listing.SetCurrentCamera(gone.Get());
    holding.SetCurrentCamera(gone.Get());
    movedOn.SetCurrentCamera(gone.Get());
    // Publishes the camera from this scene as well. The switch to the other camera follows without
    // a draw, so what was published is not replaced yet.
    movedOn.Render();
    movedOn.SetCurrentCamera(kept);
    // Drawn last, so the modifiers and the maps hold this camera too; the assertions below make
    // sure there is something to clear.
    listing.Render();
    ASSERT_EQ(MaxNoiseModifier::GetSceneCamera(), gone.Get());
    ASSERT_EQ(MapCameras::GetEnvironmentCamera(), gone.Get());
    ASSERT_EQ(MapCameras::GetProjectionCamera(), gone.Get());

    // Taken out of its scene the camera stays current; the host that deletes it detaches it first.
    listing.RemoveObject(gone.Get());
    EXPECT_EQ(listing.GetCurrentCamera(), gone.Get());
    gone.Get()->GetParent()->RemoveChild(gone.Get());
    // The camera's own end has to clear every place that still names it: two scenes, the noise
    // modifier, the two map cameras and the shared pointers.
    gone.Destroy();

    EXPECT_EQ(listing.GetCurrentCamera(), nullptr);
    EXPECT_EQ(holding.GetCurrentCamera(), nullptr);
    // A scene that already uses another camera keeps it; only those still holding the ended one
    // are set to null.
    EXPECT_EQ(movedOn.GetCurrentCamera(), kept);
    EXPECT_EQ(MaxNoiseModifier::GetSceneCamera(), nullptr);
    EXPECT_EQ(MapCameras::GetEnvironmentCamera(), nullptr);
    EXPECT_EQ(MapCameras::GetProjectionCamera(), nullptr);
    EXPECT_EQ(g_CurrentCamera, nullptr);
    EXPECT_EQ(Object::GetCamera(), nullptr);

    // Without a camera the scenes still update and draw.
    drawn.clear();
    listing.Render();
    holding.Render();
    listing.Update();
    // The only part belongs to the first scene, so one entry means it was drawn once: the second
    // scene has nothing to draw, and Update draws nothing.
    EXPECT_EQ(drawn, (std::vector<int>{1}));
    EXPECT_TRUE(gone.IsUntouched()) << "nothing read or wrote the deleted camera";
    movedOn.Render();
    // Drawing with a camera again publishes it, so the cleared pointers are not stuck at null.
    EXPECT_EQ(g_CurrentCamera, kept);
}

TEST(SceneCameras, TheControlledCameraThatEndsLeavesTheScene)
{
    std::remove(CControlledCamera::kStatesFileName);
    ASSERT_EQ(CControlledCamera::GetExistingInstance(), nullptr);
    Scene scene(nullptr);
    Camera* start = new Camera("Camera01_01");
    ASSERT_TRUE(scene.AddObject(start));
    scene.SetCurrentCamera(start);
    scene.UseControlledCamera();
    CControlledCamera* controlled = CControlledCamera::GetExistingInstance();
    ASSERT_NE(controlled, nullptr);
    controlled->SetSaveOnExit(false);
    scene.Render();
    ASSERT_EQ(scene.GetCurrentCamera(), controlled);

    // Ended while still current and published, with no switch back to the scene's own camera
    // beforehand.
    CControlledCamera::SetInstance(nullptr);
    // The scene doesn't fall back to the camera it used before, although that one is still
    // registered; the host has to choose one.
    EXPECT_EQ(scene.GetCurrentCamera(), nullptr);
    EXPECT_EQ(MaxNoiseModifier::GetSceneCamera(), nullptr);
    EXPECT_EQ(MapCameras::GetEnvironmentCamera(), nullptr);
    scene.Render();
    EXPECT_EQ(g_CurrentCamera, nullptr);
}

// The reverse of the tests above: cameras ending must not reach a scene that is already gone.
TEST(SceneCameras, ASceneThatEndsFirstIsNeverCalledBackByItsCameras)
{
    // A camera the scene does not list and one it let go outlive it, both once current and published there.
    std::unique_ptr<Camera> unlisted(new Camera("Unlisted"));
    std::unique_ptr<Camera> removed(new Camera("Removed"));
    // The scene's memory stays in place after its end, so a camera that still writes to it leaves
    // a trace.
    DestroyedInPlace<Scene> scene(nullptr);
    ASSERT_TRUE(scene.Get()->AddObject(removed.get()));
    scene.Get()->SetCurrentCamera(removed.get());
    // Publishes this camera before the other one becomes current, so both have been tied to the
    // scene in some way by the time it ends.
    scene.Get()->Render();
    scene.Get()->SetCurrentCamera(unlisted.get());
    scene.Get()->RemoveObject(removed.get());
    // Unregistering leaves the camera under the root, so it is unhooked as well; its unique_ptr is
    // what frees it.
    scene.Get()->GetRoot()->RemoveChild(removed.get());
    scene.Destroy();
    // Both cameras end after the scene. Had either kept a link to it, its destructor would now
    // touch the destroyed scene, which the last check would show.
    removed.reset();
    unlisted.reset();
    EXPECT_TRUE(scene.IsUntouched());
}
