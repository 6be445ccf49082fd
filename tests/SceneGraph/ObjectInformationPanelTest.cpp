// The object information panel on the scene graph's own objects: geometry objects of a loaded package are picked
// through their meshes, marked, hidden with their children, described from their meshes and materials, and
// forgotten when they are deleted.
#include "Engine/CDebugInfo.h"
#include "Engine/CObjectInformationList.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/SolidDds.h"
#include "Support/SuiteDeviceTest.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using ObjectInformationPanel = SuiteDeviceTest<64, 64>;

// A square from (-1, -1) to (1, 1) in the object's X-Y plane.
ScenePack::GeomObject* AddSquare(ScenePack::Scene& scene, const std::string& name, const std::string& parent,
                                 const D3DXMATRIX& local, const std::string& material)
{
    ScenePack::GeomObject* geom = scene.add_geomobject();
    FillObject(geom->mutable_object(), name, parent, local);
    ScenePack::MeshFrame* frame = geom->add_meshframe();
    frame->set_time(0);
    FillMesh(frame->add_mesh(), {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}}, {0, 1, 2, 0, 2, 3}, material);
    return geom;
}

std::vector<std::string> PrintedLines()
{
    const std::list<std::string>& lines = CDebugInfo::GetInstance()->GetPrintedLines();
    return std::vector<std::string>(lines.begin(), lines.end());
}

bool IsRegistered(GeomObject* object)
{
    const std::vector<CObjectInformation*>& objects = CObjectInformationList::GetInstance()->GetObjects();
    return std::find(objects.begin(), objects.end(), object->GetInformation()) != objects.end();
}
} // namespace

TEST_F(ObjectInformationPanel, WorksOnTheGeometryObjectsOfALoadedScene)
{
    // Seen from 20 units above: Near (z 5) lies over Base (z 0) at the middle of the view; Aside is out of it.
    TestPackages packages;
    ScenePack::Scene package;
    ScenePack::TextureImage* image = package.add_textureimage();
    image->set_name("rock.dds");
    image->set_data(SolidDds(0xFF808080));
    ScenePack::Material* rock = AddMaterialRecord(package, "Rock %d");
    SetColor(rock->mutable_ambient(), 0.5f, 0.5f, 0.5f);
    SetColor(rock->mutable_specular(), 0.25f, 0.25f, 0.25f);
    rock->set_metadata("{ \"glow\": 2 }");
    ScenePack::TextureMap* map = rock->add_texturemap();
    map->set_typename_("Diffuse");
    map->set_texcoordchannel(0);
    map->add_texture("rock.dds");
    AddMaterialRecord(package, "Plain");
    AddSquare(package, "Base", "", Translation(0, 0, 0), "Plain");
    AddSquare(package, "Near", "Base", Translation(0, 0, 5), "Rock %d");
    AddSquare(package, "Aside", "Base", Translation(1000, 0, 0), "Plain");
    AddCamera(package, "Camera01", "", Translation(0, 0, 20));
    packages.Add("Panel.sss", package);

    CObjectInformationList* panel = CObjectInformationList::GetInstance();
    panel->SetSelected(nullptr);
    std::unique_ptr<Scene> scene(new Scene(device));
    scene->SetMaterialFactory(MakeMaterialFactory());
    scene->Load("Panel.sss", nullptr);
    GeomObject* base = scene->FindGeomObject("Base");
    GeomObject* top = scene->FindGeomObject("Near");
    GeomObject* aside = scene->FindGeomObject("Aside");
    Camera* camera = scene->FindCamera("Camera01");
    ASSERT_TRUE(base && top && aside && camera);
    EXPECT_TRUE(IsRegistered(base) && IsRegistered(top) && IsRegistered(aside));
    camera->Apply(device);
    scene->GetRoot()->UpdateHierarchy();
    for (GeomObject* object : {base, top, aside})
        object->IsAnyMeshVisible(true);
    panel->SetCamera(camera);
    top->SetDebugFlags(0x40);

    // Picks at the middle step from the nearest object to the farthest and wrap; the marker is the low six bits.
    panel->HandleInput(0, 32, 32);
    EXPECT_EQ(panel->GetSelected(), top);
    EXPECT_EQ(top->GetDebugFlags(), 0x7Fu);
    panel->HandleInput(0, 32, 32);
    EXPECT_EQ(panel->GetSelected(), base);
    EXPECT_EQ(top->GetDebugFlags(), 0x40u);
    EXPECT_EQ(base->GetDebugFlags(), 0x3Fu);
    panel->HandleInput(0, 32, 32);
    EXPECT_EQ(panel->GetSelected(), top);
    // A pick that hits nothing changes nothing.
    panel->HandleInput(0, 1, 1);
    EXPECT_EQ(panel->GetSelected(), top);

    // The description of the selection.
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    overlay->BeginFrame();
    panel->UpdateInfo();
    Material* material = top->GetMesh(0)->GetMaterial();
    ASSERT_NE(material, nullptr);
    const std::vector<std::string> expected = {
        "Object: Near",
        "Position: 0.000000, 0.000000, 5.000000",
        "Animation time: 0.000000",
        "Distance from camera: 15.000000",
        "Parent: Base",
        "Visible: true",
        "Mesh 0: [faces: 2   vertices: 4   material: Rock %d   maps: D",
        "   effect: " + material->GetEffect().GetName(),
        "   format: S: POSITION NORMAL TEXCOORD0(2) \n",
        "   material props: (D 0.50 0.50 0.50 1.00, A 1.00 1.00 1.00 1.00, S 0.25 0.25 0.25 1.00)",
        "   metadata: {\"glow\":2}]"};
    EXPECT_EQ(PrintedLines(), expected);

    // The visibility toggle reaches the geometry children too.
    panel->HandleInput(0, 32, 32);
    panel->HandleInput(0, 32, 32);
    ASSERT_EQ(panel->GetSelected(), base);
    panel->HandleInput(1, 0, 0);
    EXPECT_FALSE(base->IsVisible());
    EXPECT_FALSE(top->IsVisible());
    EXPECT_FALSE(aside->IsVisible());
    overlay->BeginFrame();
    panel->UpdateInfo();
    std::vector<std::string> lines = PrintedLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[4], "Parent: SceneRoot");
    EXPECT_EQ(lines[5], "Visible: false");
    panel->HandleInput(1, 0, 0);
    EXPECT_TRUE(base->IsVisible() && top->IsVisible() && aside->IsVisible());

    // Deleting the selected object ends the selection: nothing reads the freed object afterwards.
    panel->HandleInput(0, 32, 32);
    ASSERT_EQ(panel->GetSelected(), top);
    scene->RemoveObject(top);
    base->RemoveChild(top);
    delete top;
    EXPECT_EQ(panel->GetSelected(), nullptr);
    EXPECT_EQ(base->GetDebugFlags(), 0u);
    overlay->BeginFrame();
    panel->UpdateInfo();
    EXPECT_TRUE(PrintedLines().empty());
    // The next pick finds what is left under the point.
    panel->HandleInput(0, 32, 32);
    EXPECT_EQ(panel->GetSelected(), base);

    // So does deleting the scene with its selected object.
    scene.reset();
    EXPECT_EQ(panel->GetSelected(), nullptr);
    panel->HandleInput(0, 32, 32);
    EXPECT_EQ(panel->GetSelected(), nullptr);
}

TEST_F(ObjectInformationPanel, ACameraThatEndsIsNeverReadAgain)
{
    // The scene graph's own access, with every read of the panel's camera counted; put back however the test ends.
    CObjectInformationList* panel = CObjectInformationList::GetInstance();
    struct AccessGuard
    {
        ~AccessGuard()
        {
            CObjectInformationList::GetInstance()->SetSelected(nullptr);
            CObjectInformationList::GetInstance()->SetGeomObjectAccess(CObjectInformationList::MakeGeomObjectAccess());
        }
    } guard;
    int cameraReads = 0;
    GeomObjectAccess access = CObjectInformationList::MakeGeomObjectAccess();
    access.cameraPosition = [&cameraReads, read = access.cameraPosition](Camera* camera) {
        ++cameraReads;
        return read(camera);
    };
    panel->SetGeomObjectAccess(access);

    TestPackages packages;
    ScenePack::Scene first;
    AddMaterialRecord(first, "Plain");
    AddSquare(first, "Rock", "", Translation(0, 0, 0), "Plain");
    AddCamera(first, "Camera01", "", Translation(0, 0, 20));
    packages.Add("First.sss", first);
    ScenePack::Scene second;
    AddMaterialRecord(second, "Plain");
    AddSquare(second, "Tree", "", Translation(3, 4, 0), "Plain");
    packages.Add("Second.sss", second);

    auto load = [this](const char* name) {
        std::unique_ptr<Scene> scene(new Scene(device));
        scene->SetMaterialFactory(MakeMaterialFactory());
        scene->Load(name, nullptr);
        scene->GetRoot()->UpdateHierarchy();
        return scene;
    };
    auto describe = [panel]() {
        CDebugInfo::GetInstance()->BeginFrame();
        panel->UpdateInfo();
        std::vector<std::string> lines = PrintedLines();
        CDebugInfo::GetInstance()->BeginFrame();
        return lines;
    };
    auto hasLine = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };

    std::unique_ptr<Scene> scene = load("First.sss");
    Camera* camera = scene->FindCamera("Camera01");
    GeomObject* rock = scene->FindGeomObject("Rock");
    ASSERT_TRUE(camera && rock);
    panel->SetCamera(camera);
    // Null is no way to give the camera up.
    panel->SetCamera(nullptr);
    panel->SetSelected(rock);
    EXPECT_TRUE(hasLine(describe(), "Distance from camera: 20.000000"));
    EXPECT_EQ(cameraReads, 1);

    // Another camera ending leaves the panel's own alone.
    delete new Camera("Passer-by");
    EXPECT_TRUE(hasLine(describe(), "Distance from camera: 20.000000"));
    EXPECT_EQ(cameraReads, 2);

    // The panel's camera ends with its scene; the selection of the next scene is described without it.
    scene.reset();
    scene = load("Second.sss");
    GeomObject* tree = scene->FindGeomObject("Tree");
    ASSERT_TRUE(tree);
    panel->SetSelected(tree);
    const std::vector<std::string> lines = describe();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Object: Tree");
    EXPECT_TRUE(hasLine(lines, "Position: 3.000000, 4.000000, 0.000000"));
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Distance from camera", 0) == 0;
    }));
    EXPECT_EQ(cameraReads, 2);
}
