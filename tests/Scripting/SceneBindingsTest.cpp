// Scripts reach the scene graph: lookups, name lists, transforms, hierarchy, clones, animations and wrong calls.
#include "Engine/AnimationController.h"
#include "Engine/GeomObject.h"
#include "Engine/LuaState.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/lua_GeomObject.h"
#include "Engine/lua_Object.h"
#include "Engine/lua_Proxy.h"
#include "Engine/lua_Scene.h"

#include "Support/LuaTestHost.h"
#include "Support/LogWatch.h"
#include "../SceneGraph/SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Plain, case-sensitive substring search: the log checks look for their line anywhere in what was
// logged, so other lines around it do not matter. An empty part is found in any text, so an
// expected message must not be empty if the check is to prove something.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Each test gets its own scene and its own Lua state, joined by the proxy. Tests act through
// scripts run by the host and then check the C++ objects directly, or change the C++ side and read
// it back with script expressions.
class SceneBindingsTest : public ::testing::Test
{
  protected:
    // The proxy must know the scene before the script line below asks for it. Failures here are
    // reported with EXPECT because the ASSERT macros return from the function and cannot be used
    // in a constructor.
    SceneBindingsTest() : scene(nullptr), host(InitLuaState())
    {
        proxy = RegisterLuaClasses(host.L);
        proxy->SetScene(&scene);
        // Dummy and Carport are plain objects, the other three are geometry, so type-filtered
        // lookups have something to leave out. CarB goes in before CarA, which lets the name list
        // test tell name order from insertion order.
        dummy = AddPlain("Dummy", scene.GetRoot(), Translation(0, 0, 0));
        AddGeomObject("CarB", scene.GetRoot(), Translation(1, 0, 0));
        AddGeomObject("CarA", scene.GetRoot(), Translation(2, 0, 0));
        AddPlain("Carport", scene.GetRoot(), Translation(0, 0, 0));
        rock = AddGeomObject("Rock", scene.GetRoot(), Translation(0, 5, 0));
        // Works out the world matrices from the local ones just set. Tests that change a transform
        // or a parent and then read world values call this again first.
        scene.GetRoot()->UpdateHierarchy();
        // Leaves a script global "scene" in the state, which nearly every script line in the tests
        // below starts from.
        EXPECT_TRUE(host.Run("scene = Proxy:GetScene()")) << host.error;
    }

    // Objects go into the fixture's scene unless another is given.
    Object* AddPlain(const std::string& name, Object* parent, const D3DXMATRIX& local, Scene* into = nullptr)
    {
        // The name, the empty parent name and the local matrix go in through the properties
        // record; the real parent is set by AddChild below.
        ScenePack::ObjectProperties properties;
        FillObject(&properties, name, "", local);
        Object* object = new Object(properties);
        // Two separate registrations are needed: the parent's child list puts the object in the
        // hierarchy, and the scene's AddObject lets lookups find it by name.
        parent->AddChild(object);
        (into ? *into : scene).AddObject(object);
        return object;
    }

    // Builds a geometry object with two equal meshes, skinned if bone names are given. Bones are
    // only names in the record, so they need not exist as objects in the scene: "Hat" in the unit
    // clone test does not.
    GeomObject* AddGeomObject(const std::string& name, Object* parent, const D3DXMATRIX& local,
                              const std::vector<std::string>& bones = {}, Scene* into = nullptr)
    {
        Scene& target = into ? *into : scene;
        ScenePack::Scene package;
        ScenePack::GeomObject* record = AddGeom(package, name, "", local);
        if (!bones.empty())
        {
            // Bone references come with per-vertex weights: all on the first bone.
            ScenePack::Mesh* mesh = record->mutable_meshframe(0)->mutable_mesh(0);
            // The format and the vertex bytes must change together. One vertex here is 12 bytes of
            // position, 12 of weights, 4 of bone indices, 12 of normal and 8 of texture
            // coordinates, 48 in all, so the three vertices make 144.
            mesh->set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
            std::string bytes;
            for (int v = 0; v < 3; ++v)
            {
                // Position, then three weights. The corners come out as (0,0,0), (1,0,0) and
                // (0,1,0), and the weights 1, 0, 0 leave nothing for the fourth, which Direct3D
                // takes as one minus the sum of the others.
                const float values[6] = {float(v == 1), float(v == 2), 0, 1, 0, 0};
                // One byte per weight: the first slot, which has the whole weight, points at bone
                // 0, and the other three have weight zero.
                const std::uint8_t indices[4] = {0, 255, 255, 255};
                // A normal along z followed by texture coordinates (0,0).
                const float rest[5] = {0, 0, 1, 0, 0};
                bytes.append(reinterpret_cast<const char*>(values), 24);
                bytes.append(reinterpret_cast<const char*>(indices), 4);
                bytes.append(reinterpret_cast<const char*>(rest), 20);
            }
            // Replaces whatever vertices the record had, since those were not laid out for the
            // format set above.
            mesh->set_vertices(bytes);
        }
        for (size_t i = 0; i < bones.size(); ++i)
        {
            ScenePack::Bone* bone = record->mutable_meshframe(0)->mutable_mesh(0)->add_bone();
            bone->set_name(bones[i]);
            // The index is the place in the given list, so the 0 written into the vertices means
            // the first name passed in.
            bone->set_index(static_cast<int>(i));
        }
        // Copied last, so the second mesh has the same vertices and bones as the first. Two meshes
        // make 0 and 1 the valid mesh numbers, which the material test relies on when it expects
        // the range [0, 1] and uses 2 as one too many.
        record->mutable_meshframe(0)->add_mesh()->CopyFrom(record->meshframe(0).mesh(0));
        // The object is built against the same scene it is added to below; passing one scene here
        // and registering in another would split it between the two.
        GeomObject* object = new GeomObject(*record, &target);
        parent->AddChild(object);
        target.AddObject(object);
        return object;
    }

    // Fetches the C++ wrapper behind a script global; lookups publish wrappers under the object's
    // name, so "Rock" finds the one for Rock. A global that is not userdata gives null. The class
    // is not checked, so T must be the class the global really holds, and the pointer does not
    // keep the wrapper from being collected.
    template <class T> T* Wrapper(const std::string& global)
    {
        lua_getfield(host.L, LUA_GLOBALSINDEX, global.c_str());
        auto* box = static_cast<LuaUserdataBox<T>*>(lua_touserdata(host.L, -1));
        // Puts the stack back as it was; several tests expect it to be empty at their end.
        lua_pop(host.L, 1);
        return box ? box->pObject : nullptr;
    }

    // The view behind the script's "scene" is also the global MainScene: objects looked up through
    // "scene" turn up in this wrapper's list. It gives null if a script has cleared that global.
    lua_Scene* SceneWrapper() { return Wrapper<lua_Scene>("MainScene"); }

    // Declared before the host on purpose of lifetime: members are destroyed in reverse order, so
    // the host goes first and its Lua state can still reach the scene while it shuts down.
    Scene scene;
    LuaTestHost host;
    lua_Proxy* proxy = nullptr;
    Object* dummy = nullptr;
    GeomObject* rock = nullptr;
};
} // namespace

// A second lookup of one object hands back the wrapper made by the first, and that wrapper is also
// the global of the object's name.
TEST_F(SceneBindingsTest, LookupsPublishOneWrapperPerObject)
{
    ASSERT_TRUE(host.Run("a = scene:GetObject('Dummy') b = scene:GetObject('Dummy') g = scene:GetGeomObject('Rock')"))
        << host.error;
    EXPECT_EQ(host.Eval("a == b and a == Dummy"), "true");
    EXPECT_EQ(host.Eval("getmetatable(g) == lua_GeomObject and g == Rock"), "true");
    EXPECT_EQ(host.Eval("a:GetName() .. ',' .. g:GetName() .. ',' .. g:GetParentName()"), "Dummy,Rock,SceneRoot");
    // Three lookups of two objects leave two entries: the repeated lookup of Dummy adds none.
    EXPECT_EQ(SceneWrapper()->GetLuaObjects().size(), 2u);
    EXPECT_EQ(Wrapper<lua_Object>("Dummy")->GetObject(), dummy);
    EXPECT_EQ(Wrapper<lua_Object>("Dummy")->GetKind(), lua_Object::KindObject);
    EXPECT_EQ(Wrapper<lua_GeomObject>("Rock")->GetKind(), lua_Object::KindGeomObject);
    EXPECT_EQ(host.Eval("scene:HasObject('CarA')"), "true");
    EXPECT_EQ(host.Eval("scene:HasObject('Bus')"), "false");
}

TEST_F(SceneBindingsTest, GeomLookupOfAPlainObjectFindsNothing)
{
    LogWatch log;
    // Results are compared as the number of returned values, a colon and the values: "1:nil" is
    // one nil, while "0" is a call that returned nothing at all. Dummy does exist here, but as a
    // plain object, and the geometry lookup reports it just like a missing name.
    EXPECT_EQ(host.Results("scene:GetGeomObject('Dummy')"), "1:nil");
    EXPECT_TRUE(Contains(log.Added(), "Error in function Scene:GetGeomObject() no object with name \"Dummy\"\n"));
    EXPECT_EQ(host.Results("scene:GetObject('Bus')"), "1:nil");
    EXPECT_TRUE(Contains(log.Added(), "Error in function Scene:GetObject() no object with name \"Bus\"\n"));
}

TEST_F(SceneBindingsTest, NameListsMatchWholeNamesInNameOrder)
{
    // The global t1 was never set, so nil is passed where the table belongs; the call returns
    // nothing, not even a count.
    EXPECT_EQ(host.Results("scene:FillTableWithObjectNames(t1, 'Car.*')"), "0");
    ASSERT_TRUE(host.Run("t = {} n = scene:FillTableWithObjectNames(t, 'Car.*') "
                         "g = {} m = scene:FillTableWithGeomObjectNames(g, 'Car.*') "
                         "p = {} k = scene:FillTableWithObjectNames(p, 'ar')"))
        << host.error;
    // CarB was added before CarA, yet CarA is listed first.
    EXPECT_EQ(host.Eval("n .. ':' .. table.concat(t, ',')"), "3:CarA,CarB,Carport");
    // Carport matches the pattern too but is not geometry, so the count drops from 3 to 2.
    EXPECT_EQ(host.Eval("m .. ':' .. table.concat(g, ',')"), "2:CarA,CarB");
    // "ar" occurs inside all three car names but is the whole of none, so the count is 0 and the
    // table stays empty.
    EXPECT_EQ(host.Eval("k .. ':' .. #p"), "0:0");
    LogWatch log;
    // An unclosed bracket is not a valid expression. The call still returns a count, 0, unlike the
    // wrong-argument calls on this method, which return nothing.
    EXPECT_EQ(host.Results("scene:FillTableWithObjectNames({}, '[')"), "1:0");
    EXPECT_TRUE(Contains(log.Added(), "Error: pattern \"[\" is not a regular expression")) << log.Added();
}

TEST_F(SceneBindingsTest, RotationsAndScalesComposeOnTheLocalMatrix)
{
    ASSERT_TRUE(host.Run("r = scene:GetGeomObject('Rock') o = scene:GetObject('Dummy')"));
    const D3DXMATRIX before = rock->GetLocalMatrix();
    // The second turn cancels the first only if each is applied on top of the current matrix; a
    // call that set the angle outright would leave Dummy at -90 degrees.
    ASSERT_TRUE(host.Run("o:RotateY(90) o:RotateY(-90)"));
    EXPECT_TRUE(MatrixNear(dummy->GetLocalMatrix(), Translation(0, 0, 0)));
    // Scales multiply in the same way: 2 and then 2 again give 4 on the diagonal, not 2.
    ASSERT_TRUE(host.Run("o:SetScale(2) o:SetScale(2)"));
    EXPECT_NEAR(dummy->GetLocalMatrix()._11, 4.0f, 1e-5f);
    EXPECT_NEAR(dummy->GetLocalMatrix()._33, 4.0f, 1e-5f);
    ASSERT_TRUE(host.Run("o:RotateZ(90)"));
    ASSERT_TRUE(host.Run("o:SetPosition(1, 2, 3)"));
    // By now Dummy had a scale of 4 and a quarter turn, and the matrix is still a pure
    // translation: SetPosition replaces the whole local matrix, so scripts must position first and
    // then rotate or scale.
    EXPECT_TRUE(MatrixNear(dummy->GetLocalMatrix(), Translation(1, 2, 3)));
    EXPECT_EQ(host.Eval("table.concat(o:GetPosition(), ',')"), "1,2,3");
    EXPECT_TRUE(MatrixNear(rock->GetLocalMatrix(), before));
    // A position is a plain array table, and when a global Vector exists it becomes the table's
    // metatable. The check above ran without that global, so both cases are covered.
    ASSERT_TRUE(host.Run("Vector = {} v = o:GetPosition()"));
    EXPECT_EQ(host.Eval("getmetatable(v) == Vector"), "true");
}

TEST_F(SceneBindingsTest, EulerAnglesComeFromTheWorldMatrix)
{
    ASSERT_TRUE(host.Run("o = scene:GetObject('Dummy') o:RotateZ(30)"));
    // RotateZ changed the local matrix, while the angles are read from the world matrix, so
    // without this update they would not show the turn.
    scene.GetRoot()->UpdateHierarchy();
    ASSERT_TRUE(host.Run("e = o:GetEulerAngles()"));
    EXPECT_NEAR(std::stof(host.Eval("e[1]")), 0.0f, 1e-5f);
    // Scripts pass degrees but get radians back: 30 degrees is 0.5235988, and the two minus signs
    // cancel, so the expected value is +0.5235988. The turn about z shows up in the second
    // element, not the third.
    EXPECT_NEAR(std::stof(host.Eval("e[2]")), -std::atan2(-std::sin(0.5235988f), std::cos(0.5235988f)), 1e-4f);
    EXPECT_EQ(host.Eval("e[3]"), "0");
}

TEST_F(SceneBindingsTest, LinkAndUnlinkKeepTheWorldTransform)
{
    ASSERT_TRUE(host.Run("a = scene:GetGeomObject('CarA') r = scene:GetGeomObject('Rock')"));
    // Link and Unlink take lua_Object wrappers; geometry wrappers are refused with the type error.
    EXPECT_FALSE(host.Run("scene:GetObject('Dummy'):Link(a)"));
    EXPECT_TRUE(Contains(host.error, "lua_Object expected")) << host.error;
    // Dummy is moved to z = 7 just before the link. For CarB to stay at (1, 0, 0) in the world,
    // its local position must become (1, 0, -7), so Link has to take account of a parent whose
    // move has not been through UpdateHierarchy yet.
    ASSERT_TRUE(host.Run("d = scene:GetObject('Dummy') d:SetPosition(0, 0, 7) c = scene:GetObject('CarB') d:Link(c)"));
    Object* carB = scene.FindObject("CarB", ObjectTypeAny);
    EXPECT_EQ(carB->GetParent(), dummy);
    scene.GetRoot()->UpdateHierarchy();
    EXPECT_TRUE(MatrixNear(carB->GetWorldMatrix(), Translation(1, 0, 0)));
    // Unlinking hangs CarB under the scene root again and must undo the same offset: with Dummy's
    // 7 gone, its local and world positions are both (1, 0, 0).
    ASSERT_TRUE(host.Run("d:Unlink(c)"));
    EXPECT_EQ(carB->GetParent(), scene.GetRoot());
    scene.GetRoot()->UpdateHierarchy();
    EXPECT_TRUE(MatrixNear(carB->GetWorldMatrix(), Translation(1, 0, 0)));
    LogWatch log;
    // Linking an object to itself would make a cycle, so it is refused with a log line and no
    // script error. The second link is legal because CarB no longer hangs below Dummy, and it
    // turns their earlier relation round.
    ASSERT_TRUE(host.Run("d:Link(d) c:Link(d)"));
    EXPECT_TRUE(Contains(log.Added(), "cannot link \"Dummy\" below itself")) << log.Added();
    EXPECT_EQ(dummy->GetParent(), carB);
}

TEST_F(SceneBindingsTest, ClonesAreRegisteredUnderTheSuffixedName)
{
    // A plain object's clone keeps its source's parent, here the root. A geometry clone must be
    // given the name of its parent as the second argument; with the suffix alone it is logged as a
    // bad call.
    ASSERT_TRUE(host.Run("scene:GetObject('Dummy'):Clone('_copy') scene:GetGeomObject('Rock'):Clone('_2', 'Dummy')"))
        << host.error;
    Object* copy = scene.FindObject("Dummy_copy", ObjectTypeAny);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParent(), scene.GetRoot());
    GeomObject* rockCopy = scene.FindGeomObject("Rock_2");
    ASSERT_NE(rockCopy, nullptr);
    EXPECT_EQ(rockCopy->GetParent(), dummy);
    LogWatch log;
    // The name is taken from the first clone. The refusal is only logged, so the script itself
    // runs on without an error.
    ASSERT_TRUE(host.Run("scene:GetObject('Dummy'):Clone('_copy')"));
    EXPECT_TRUE(Contains(log.Added(), "already exists")) << log.Added();
}

TEST_F(SceneBindingsTest, CloneUnitObjectRenamesBonesAndTheirReferences)
{
    // The unit is a small tree: Man_Dummy01 at the top, with the bone Man_Bip01 and the body Man
    // below it. Cloning is asked for by the body's name but copies the tree from the top.
    GeomObject* root = AddGeomObject("Man_Dummy01", scene.GetRoot(), Translation(0, 0, 0));
    AddGeomObject("Man_Bip01", root, Translation(0, 1, 0));
    GeomObject* man = AddGeomObject("Man", root, Translation(0, 0, 1), {"Man_Bip01", "Hat"});
    // Stops the test here if the bones were not read, since the checks below index bones 0 and 1.
    ASSERT_EQ(man->GetMesh(0)->GetBoneCount(), 2u);
    // The returned value is the name of the new body, not a wrapper, so a script has to look the
    // copy up itself.
    EXPECT_EQ(host.Results("scene:CloneUnitObject('Man', '_2')"), "1:Man_2");
    GeomObject* rootCopy = scene.FindGeomObject("Man_2_Dummy01");
    GeomObject* boneCopy = scene.FindGeomObject("Man_2_Bip01");
    GeomObject* manCopy = scene.FindGeomObject("Man_2");
    ASSERT_TRUE(rootCopy && boneCopy && manCopy);
    EXPECT_EQ(rootCopy->GetParent(), scene.GetRoot());
    // The copies hang together as the sources do: bone and body below the copied top, not below
    // the old one.
    EXPECT_EQ(boneCopy->GetParent(), rootCopy);
    EXPECT_EQ(manCopy->GetParent(), rootCopy);
    EXPECT_EQ(man->GetParent(), root);
    // The cloned mesh's bone references name the cloned bones; the source keeps its own.
    EXPECT_EQ(manCopy->GetMesh(0)->GetBone(0).name, "Man_2_Bip01");
    // A name that starts with the unit's name gets the suffix right after it, so Man_Bip01 turns
    // into Man_2_Bip01. Hat does not start with Man, so the suffix goes on the end.
    EXPECT_EQ(manCopy->GetMesh(0)->GetBone(1).name, "Hat_2");
    EXPECT_EQ(man->GetMesh(0)->GetBone(0).name, "Man_Bip01");
    LogWatch log;
    // An unknown unit and a wrong argument type both return nothing and are told apart only by
    // their log lines.
    EXPECT_EQ(host.Results("scene:CloneUnitObject('Nobody', '_3', false)"), "0");
    EXPECT_TRUE(Contains(log.Added(), "Failed to find unit object Nobody in scene.\n"));
    EXPECT_EQ(host.Results("scene:CloneUnitObject('Man', {})"), "0");
    EXPECT_TRUE(Contains(log.Added(), "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n"));
}

TEST_F(SceneBindingsTest, AnimationsAddedFromScript)
{
    ASSERT_TRUE(host.Run("o = scene:GetObject('Dummy') o:AddAnimation('walk', 10, 40) "
                         "o:SetAnimationSpeed('walk', 2)"))
        << host.error;
    AnimationController* animations = Wrapper<lua_Object>("Dummy")->GetAnimations();
    // The range from 10 to 40 is 30 frames long. At speed 2 it lasts 0.5, which fits 30 frames a
    // second: 30 / 30 / 2.
    EXPECT_NEAR(animations->GetAnimationLength("walk"), 0.5f, 1e-5f);
    // Dummy has no keys of its own from the fixture; these two give it a movement to play before
    // the animation is started.
    dummy->AddAnimationKey(0.0f, Translation(0, 0, 0));
    dummy->AddAnimationKey(2000.0f, Translation(1, 0, 0));
    ASSERT_TRUE(host.Run("o:StartAnimation('walk', 1, false, false) started = o:IsAnimationStarted('walk')"));
    EXPECT_EQ(host.Eval("started"), "true");
    ASSERT_TRUE(host.Run("o:StopAnimation('walk', true)"));
    // The stop has to reach the object itself: its speed is zero afterwards, not just the
    // controller's own state.
    EXPECT_EQ(dummy->GetAnimationSpeed(), 0.0f);
}

TEST_F(SceneBindingsTest, MaterialsOfMeshesByIndex)
{
    scene.AddMaterial("Gold", new FakeMaterial("Gold"));
    // Number 1 is the second of Rock's two meshes, the last valid one.
    ASSERT_TRUE(host.Run("r = scene:GetGeomObject('Rock') r:SetMaterial('Gold', 1)")) << host.error;
    EXPECT_EQ(host.Eval("r:GetMaterialName(1)"), "Gold");
    LogWatch log;
    // The first call fails on the mesh number with a material that exists, the second on the
    // material with a mesh that exists, so each meets its own check. Neither raises a script
    // error.
    ASSERT_TRUE(host.Run("r:SetMaterial('Gold', -1) r:SetMaterial('Tin', 0)"));
    EXPECT_TRUE(Contains(log.Added(), "Error at function lua_GeomObject::SetMaterial, mesh number must be in range "
                                      "[0, 1].\n"))
        << log.Added();
    EXPECT_TRUE(Contains(log.Added(), "Error at function lua_GeomObject::SetMaterial, no material with name Tin.\n"));
    // Reading past the last mesh gives one empty string rather than nil.
    EXPECT_EQ(host.Results("r:GetMaterialName(2)"), "1:");
}

TEST_F(SceneBindingsTest, HierarchyIsPrintedDepthFirst)
{
    AddPlain("Child", dummy, Translation(0, 0, 0));
    AddPlain("Grandchild", scene.FindObject("Child", ObjectTypeAny), Translation(0, 0, 0));
    AddPlain("Second", dummy, Translation(0, 0, 0));
    LogWatch log;
    ASSERT_TRUE(host.Run("scene:GetObject('Dummy'):PrintHierarchyToLog()"));
    const std::string text = log.Added();
    // One dash is printed per level below the starting object, so Grandchild has two.
    const size_t a = text.find("Hierarchy.\n");
    const size_t b = text.find("\"Dummy\"\n");
    const size_t c = text.find("-\"Child\"\n");
    const size_t d = text.find("--\"Grandchild\"\n");
    const size_t e = text.find("-\"Second\"\n");
    // Checking the last position is enough: a line that is missing gives npos, the largest size_t,
    // and then the chain of comparisons below cannot hold.
    ASSERT_NE(e, std::string::npos) << text;
    EXPECT_TRUE(a < b && b < c && c < d && d < e) << text;
}

TEST_F(SceneBindingsTest, RenderDrawsTheDebugBoxesOfWrappersThatAskForIt)
{
    ASSERT_TRUE(host.Run("o = scene:GetObject('Dummy') o:OutputDebugInfo(true) o:SetBoundingBoxSize(4) "
                         "function Proxy:Render() rendered = true end"));
    // Goes through the script's own Render as well as the wrapper with debug output on; the global
    // set by the script shows that its function was reached.
    proxy->Render(host.L);
    EXPECT_EQ(host.Eval("rendered"), "true");
    EXPECT_FLOAT_EQ(Wrapper<lua_Object>("Dummy")->GetDebugBoxSize(), 4.0f);
}

namespace
{
// Stands in for the unit class, whose position the unit layer hands over through the reader.
class StandInUnit
{
  public:
    // Called when a script writes Unit(); it makes an object without any data, because the
    // distance comes from the reader alone.
    static StandInUnit* CreateLuaObject(lua_State*) { return new StandInUnit(); }
    static const char* const s_LuaClassName;
    static int s_LuaClassRef;
    static const LuaMethodEntry<StandInUnit> s_LuaMethods[];
};
// This is both the global that scripts call and the name in the type error, "Unit expected".
const char* const StandInUnit::s_LuaClassName = "Unit";
int StandInUnit::s_LuaClassRef = LUA_NOREF;
// No methods: the pair of nulls just ends the table.
const LuaMethodEntry<StandInUnit> StandInUnit::s_LuaMethods[] = {{nullptr, nullptr}};
} // namespace

TEST_F(SceneBindingsTest, DistanceToAUnitComesFromItsPosition)
{
    // The class is registered in this test's own Lua state only, so other tests have no Unit to
    // call.
    LuaBinding<StandInUnit>::Register(host.L);
    ASSERT_TRUE(host.Run("o = scene:GetObject('Dummy') u = Unit()"));
    EXPECT_EQ(host.Results("o:GetDistanceToUnit(u)"), "1:0") << "no position without the unit layer";
    // The reader is static and so shared by every state and test in the process. It is given a
    // CUnit pointer although the object behind it is a StandInUnit, so it may compare the pointer
    // with null but must not read through it.
    lua_Object::SetUnitPositionReader([](CUnit* unit, D3DXVECTOR3* position) {
        *position = D3DXVECTOR3(3, 4, 0);
        return unit != nullptr;
    });
    // Dummy is at the origin and the reader says (3, 4, 0), so the distance is the square root of
    // 9 + 16, which is 5.
    EXPECT_EQ(host.Results("o:GetDistanceToUnit(u)"), "1:5");
    // Must be reached, or later tests would measure distances to (3, 4, 0). The checks since it
    // was set are therefore EXPECT, which carry on after a failure.
    lua_Object::SetUnitPositionReader(nullptr);
}

TEST_F(SceneBindingsTest, AReplacedClassGlobalMakesNoWrapper)
{
    // Wrappers are made through the class global, so a script that overwrites it makes the next
    // lookup fail; the lookup then logs and returns nil.
    ASSERT_TRUE(host.Run("lua_Object = nil"));
    LogWatch log;
    EXPECT_EQ(host.Results("scene:GetObject('Dummy')"), "1:nil");
    EXPECT_TRUE(Contains(log.Added(), "FAILED to create a lua_Object")) << log.Added();
    // The failed attempt must leave no entry behind in the view's list.
    EXPECT_TRUE(SceneWrapper()->GetLuaObjects().empty());
}

TEST_F(SceneBindingsTest, DeletedWrappersLoseTheirMetatable)
{
    ASSERT_TRUE(host.Run("o = scene:GetObject('Dummy') g = scene:GetGeomObject('Rock')"));
    // Only wrappers with debug output on are expected to log their end, so it is switched on for
    // Rock before the deletion.
    Wrapper<lua_GeomObject>("Rock")->SetDebugOutput(true);
    LogWatch log;
    SceneWrapper()->DeleteLuaObjects(host.L);
    EXPECT_TRUE(Contains(log.Added(), "\tLuaGeomObject \"Rock\" deleted.\n")) << log.Added();
    // A geometry wrapper logs twice: its own line and, one tab deeper, the line of the lua_Object
    // part.
    EXPECT_TRUE(Contains(log.Added(), "\t\tLuaObject \"Rock\" deleted.\n")) << log.Added();
    // The userdata is still held by the globals but has no metatable, so methods can no longer be
    // found on it and its deleted C++ object cannot be reached.
    EXPECT_EQ(host.Eval("getmetatable(Dummy)"), "nil");
    EXPECT_EQ(host.Eval("getmetatable(Rock)"), "nil");
    EXPECT_TRUE(SceneWrapper()->GetLuaObjects().empty());
    // With the metatable gone Lua finds no finalizer for these userdata, so a collection cannot
    // delete the wrappers a second time.
    ASSERT_TRUE(host.Run("collectgarbage() collectgarbage()"));
}

TEST_F(SceneBindingsTest, AnotherClassAsSelfOrArgumentIsTheOneScriptError)
{
    ASSERT_TRUE(host.Run("g = scene:GetGeomObject('Rock') o = scene:GetObject('Dummy')"));
    // Takes the method from the lua_Object table and hands it a geometry wrapper as self. Userdata
    // of the wrong class raises a script error, whereas a wrong plain value such as a number is
    // only logged: GetDistanceToUnit(o) fails the run, GetDistanceToUnit(3) does not.
    EXPECT_FALSE(host.Run("lua_Object.GetName(g)"));
    EXPECT_TRUE(Contains(host.error, "lua_Object expected")) << host.error;
    EXPECT_FALSE(host.Run("o:SetMatrixFromObject(g)"));
    EXPECT_TRUE(Contains(host.error, "lua_Object expected")) << host.error;
    EXPECT_FALSE(host.Run("o:GetDistanceToUnit(o)"));
    EXPECT_TRUE(Contains(host.error, "Unit expected")) << host.error;
    EXPECT_EQ(host.Eval("g.RotateX"), "nil") << "object-only methods are not on geometry wrappers";
}

namespace
{
// One row of a table of calls that must be logged and not raised; used both for wrong arguments
// and for wrappers without an object.
struct WrongCall
{
    // Script text that uses the globals the test sets up first: o and g, and for empty wrappers e
    // and eg.
    const char* call;
    // Matched letter for letter, spelling and the function name inside it included, so rewording a
    // log line means changing its row as well.
    const char* message;
    // Number of returned values and then the values, so "0" and "1:nil" are different outcomes: a
    // method that declares a result returns its default even when the call is refused.
    const char* results;
};

// Every script-facing method given wrong arguments: a log line, no script error, the declared results.
const WrongCall kWrongCalls[] = {
    {"o:GetPosition(1)", "Object Error: bad parameters at function lua_Object::GetPosition\n", "1:nil"},
    {"o:SetPosition(1, 'x', 3)", "Object Error: bad parameters at function Object::SetPosition\n", "0"},
    {"o:AddAnimation('a', 1)", "Units Error: bad parameters at function AnimationController::AddAnimation\n", "0"},
    {"o:StartAnimation('a', 1, false)", "Units Error: bad parameters at function AnimationController::Start\n", "0"},
    {"o:StartUnblockedAnimation()", "Units Error: bad parameters at function AnimationController::Start\n", "0"},
    {"o:StopAnimation('a')", "Units Error: bad parameters at function AnimationController::Stop\n", "0"},
    {"o:Link(5)", "lua_Object::Link wrong argument passed\n", "0"},
    {"o:Link(lua_Object())", "lua_Object::Link lua_Object does not have attached Object\n", "0"},
    {"o:Unlink()", "lua_Object::Unlink wrong argument passed\n", "0"},
    {"o:Clone({})", "Object Error: bad parameters at function lua_Object::Clone\n", "0"},
    {"o:IsAnimationStarted()",
     "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n", "1:false"},
    {"o:OutputDebugInfo(1)", "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n", "0"},
    {"o:SetBoundingBoxSize('big')", "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n", "0"},
    {"o:SetStartAnimationFromParent(true, nil)",
     "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n", "0"},
    {"o:SetStartAnimationFromParent(1, true)",
     "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n", "0"},
    {"o:GetDistanceToUnit(3)", "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n",
     "1:0"},
    {"o:SetAnimationSpeed('a', 'fast')",
     "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n", "0"},
    {"o:SetAnimationSpeed({}, 2)",
     "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n", "0"},
    {"o:SetMatrixFromObject()", "Object Error: bad parameters at function lua_Object::SetMatrixFromObject\n", "0"},
    {"o:SetMatrixFromObjectAbs(2)", "Object Error: bad parameters at function lua_Object::SetMatrixFromObjectAbs\n",
     "0"},
    {"o:RotateX()", "Object Error: bad parameter (1) at function lua_Object::RotateX expected number\n", "0"},
    {"o:RotateY('q')", "Object Error: bad parameter (1) at function lua_Object::RotateY expected number\n", "0"},
    {"o:RotateZ(true)", "Object Error: bad parameter (1) at function lua_Object::RotateZ expected number\n", "0"},
    {"o:RotateParentZ({})", "Object Error: bad parameter (1) at function lua_Object::RotateParentZ expected number\n",
     "0"},
    {"o:SetScale()", "Object Error: bad parameter (1) at function lua_Object::SetScale expected number\n", "0"},
    {"g:Clone('_x')", "Object Error: bad parameters at function lua_GeomObject::Clone\n", "0"},
    {"g:SetVisible(0)", "Object Error: bad parameters at function lua_GeomObject::SetVisible\n", "0"},
    {"g:AddMeshAnimation('m', 1)",
     "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n", "0"},
    {"g:AddSkeletalAnimation('s', 'Skeleton', 1)",
     "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n", "0"},
    {"g:SetMaterial('Gold', 'first')",
     "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n", "0"},
    {"g:SetMaterial(nil, 0)",
     "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n", "0"},
    {"g:GetMaterialName('first')",
     "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.\n", "0"},
    {"g:GetMaterialName()",
     "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected number.\n", "0"},
    {"scene:GetObject()", "Error in function Scene:GetObject bad parameters\n", "1:nil"},
    {"scene:GetGeomObject({})", "Error in function Scene:GetObject bad parameters\n", "1:nil"},
    {"scene:HasObject()", "Error in function Scene:GetObject bad parameters\n", "1:false"},
    {"scene:FillTableWithObjectNames({})",
     "Error at function CUnit::FillTableWithObjects bad parameter 1, expected string.\n", "0"},
    {"scene:FillTableWithObjectNames({}, {}, 'x')",
     "Error at function CUnit::FillTableWithObjects invalid parameter count.\n", "0"},
    {"scene:FillTableWithGeomObjectNames(5, 'x')",
     "Error at function Scene::FillTableWithGeomObjectNames invalid parameter count.\n", "0"},
    {"scene:FillTableWithGeomObjectNames({})",
     "Error at function Scene::FillTableWithGeomObjectNames bad parameter 1, expected string.\n", "0"},
    {"scene:CloneUnitObject(nil, '_2')", "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n",
     "0"},
};
} // namespace

TEST_F(SceneBindingsTest, WrongArgumentsAreLoggedNeverRaised)
{
    ASSERT_TRUE(host.Run("o = scene:GetObject('Dummy') g = scene:GetGeomObject('Rock')"));
    for (const WrongCall& c : kWrongCalls)
    {
        SCOPED_TRACE(c.call);
        // A fresh watch for each row. Some rows share a message, such as the three scene lookups
        // with bad parameters, and a line left from the row before would otherwise let the next
        // one pass.
        LogWatch log;
        EXPECT_EQ(host.Results(c.call), c.results) << host.error;
        EXPECT_TRUE(Contains(log.Added(), c.message)) << log.Added();
    }
}

TEST_F(SceneBindingsTest, WrongArgumentsNameTheWrappedObject)
{
    ASSERT_TRUE(host.Run("o = scene:GetObject('Dummy') g = scene:GetGeomObject('Rock')"));
    LogWatch log;
    ASSERT_TRUE(host.Run("o:RotateX('a')"));
    // The name comes as an extra line beside the message, and geometry's own methods label it
    // differently, as the second check shows.
    EXPECT_TRUE(Contains(log.Added(), "\tObject name: \"Dummy\"\n")) << log.Added();
    ASSERT_TRUE(host.Run("g:AddMeshAnimation()"));
    EXPECT_TRUE(Contains(log.Added(), "\tlua_GeomObject name: \"Rock\"\n")) << log.Added();
}

namespace
{
// Calls on wrappers a script made with "new": each is checked and logged, none may crash or raise.
const WrongCall kEmptyWrapperCalls[] = {
    {"e:GetPosition()", "lua_Object::GetPosition, the wrapper holds no object", "1:nil"},
    {"e:SetPosition(1, 2, 3)", "lua_Object::SetPosition, the wrapper holds no object", "0"},
    {"e:AddAnimation('a', 1, 2)", "lua_Object::AddAnimation, the wrapper holds no object", "0"},
    {"e:StartAnimation('a', 1, false, false)", "lua_Object::StartAnimation, the wrapper holds no object", "0"},
    {"e:StopAnimation('a', true)", "lua_Object::StopAnimation, the wrapper holds no object", "0"},
    {"e:Link(o)", "lua_Object::Link, the wrapper holds no object", "0"},
    {"e:Unlink(o)", "lua_Object::Unlink, the wrapper holds no object", "0"},
    {"e:Clone('_c')", "lua_Object::Clone, the wrapper holds no object", "0"},
    {"e:GetName()", "lua_Object::GetName, the wrapper holds no object", "1:"},
    {"e:IsAnimationStarted('a')", "lua_Object::IsAnimationStarted, the wrapper holds no object", "1:false"},
    {"e:SetStartAnimationFromParent(true, true)",
     "lua_Object::SetStartAnimationFromParent, the wrapper holds no object", "0"},
    {"e:GetDistanceToCamera()", "lua_Object::GetDistanceToCamera, the wrapper holds no object", "1:0"},
    {"e:SetAnimationSpeed('a', 2)", "lua_Object::SetAnimationSpeed, the wrapper holds no object", "0"},
    {"e:PrintHierarchyToLog()", "lua_Object::PrintHierarchyToLog, the wrapper holds no object", "0"},
    {"e:SetMatrixFromObject(o)", "lua_Object::SetMatrixFromObject, the wrapper holds no object", "0"},
    {"o:SetMatrixFromObjectAbs(e)", "lua_Object::SetMatrixFromObjectAbs, the wrapper holds no object", "0"},
    {"e:RotateX(10)", "lua_Object::RotateX, the wrapper holds no object", "0"},
    {"e:RotateY(10)", "lua_Object::RotateY, the wrapper holds no object", "0"},
    {"e:RotateZ(10)", "lua_Object::RotateZ, the wrapper holds no object", "0"},
    {"e:RotateParentZ(10)", "lua_Object::RotateParentZ, the wrapper holds no object", "0"},
    {"e:SetScale(2)", "lua_Object::SetScale, the wrapper holds no object", "0"},
    {"e:GetEulerAngles()", "lua_Object::GetEulerAngles, the wrapper holds no object", "1:nil"},
    {"e:GetParentName()", "lua_Object::GetParentName, the wrapper holds no object", "1:"},
    {"eg:Clone('_c', 'Dummy')", "lua_Object::Clone, the wrapper holds no object", "0"},
    {"eg:IsVisible()", "lua_Object::IsVisible, the wrapper holds no object", "1:false"},
    {"eg:SetVisible(true)", "lua_Object::SetVisible, the wrapper holds no object", "0"},
    {"eg:AddMeshAnimation('m', 1, 2)", "lua_Object::AddMeshAnimation, the wrapper holds no object", "0"},
    {"eg:AddSkeletalAnimation('s', 'Dummy', 1, 2)", "lua_Object::AddSkeletalAnimation, the wrapper holds no object",
     "0"},
    {"eg:SetMaterial('Gold', 0)", "lua_Object::SetMaterial, the wrapper holds no object", "0"},
    {"eg:GetMaterialName(0)", "lua_Object::GetMaterialName, the wrapper holds no object", "1:"},
};
} // namespace

TEST_F(SceneBindingsTest, WrappersWithoutObjectRefuseEveryMethod)
{
    // Covers both ways a script can make a wrapper itself, calling the class and calling its new
    // method. Neither attaches an object. The real wrapper o serves as an argument for e, and as
    // the self of the row where the empty wrapper is the argument.
    ASSERT_TRUE(host.Run("o = scene:GetObject('Dummy') e = lua_Object() eg = lua_GeomObject:new()"));
    for (const WrongCall& c : kEmptyWrapperCalls)
    {
        SCOPED_TRACE(c.call);
        LogWatch log;
        EXPECT_EQ(host.Results(c.call), c.results) << host.error;
        EXPECT_TRUE(Contains(log.Added(), c.message)) << log.Added();
    }
    // The wrapper's own settings need no object.
    EXPECT_EQ(host.Results("e:OutputDebugInfo(true)"), "0");
    EXPECT_EQ(host.Results("e:SetBoundingBoxSize(10)"), "0");
    // In a Lua pattern the percent sign makes the bracket a plain character, so this asks for text
    // that starts with the class name and an opening bracket.
    EXPECT_EQ(host.Eval("tostring(e):match('^lua_Object %(') ~= nil"), "true");
    // Wrappers that never had an object must also get through their finalizers.
    ASSERT_TRUE(host.Run("e = nil eg = nil collectgarbage() collectgarbage()"));
}

TEST_F(SceneBindingsTest, CloningTwiceWithOneSuffixLeavesNoStrayCopies)
{
    GeomObject* root = AddGeomObject("Kid_Dummy01", scene.GetRoot(), Translation(0, 0, 0));
    AddGeomObject("Kid_Bip01", root, Translation(0, 1, 0));
    AddGeomObject("Kid", root, Translation(0, 0, 1), {"Kid_Bip01"});
    EXPECT_EQ(host.Results("scene:CloneUnitObject('Kid', '_2')"), "1:Kid_2");
    GeomObject* rootCopy = scene.FindGeomObject("Kid_2_Dummy01");
    ASSERT_NE(rootCopy, nullptr);
    // The counts are taken after the first round has succeeded, so anything the second round
    // leaves behind shows up as a difference.
    const size_t sceneChildren = scene.GetRoot()->GetChildren().size();
    const size_t copyChildren = rootCopy->GetChildren().size();
    const size_t objects = scene.GetObjects().size();

    // Every name of the second round is taken: the scene refuses each copy, and none stays hanging anywhere.
    LogWatch log;
    // The new body's name is returned even though each copy was refused, so a script cannot tell
    // from the result that nothing was made; only the log says so.
    EXPECT_EQ(host.Results("scene:CloneUnitObject('Kid', '_2')"), "1:Kid_2");
    EXPECT_TRUE(Contains(log.Added(), "already exists")) << log.Added();
    EXPECT_EQ(scene.GetRoot()->GetChildren().size(), sceneChildren);
    EXPECT_EQ(rootCopy->GetChildren().size(), copyChildren);
    EXPECT_EQ(scene.GetObjects().size(), objects);
    // The name must still lead to the first copy, not to a replacement.
    EXPECT_EQ(scene.FindGeomObject("Kid_2_Dummy01"), rootCopy);

    // A subtree clone of a geometry object whose copy exists is refused whole.
    ASSERT_TRUE(host.Run("scene:GetGeomObject('Rock'):Clone('_3', 'Dummy')")) << host.error;
    const size_t dummyChildren = dummy->GetChildren().size();
    ASSERT_TRUE(host.Run("scene:GetGeomObject('Rock'):Clone('_3', 'Dummy')")) << host.error;
    EXPECT_TRUE(Contains(log.Added(), "Error at function lua_GeomObject::Clone, the scene already holds \"Rock_3\".\n"))
        << log.Added();
    // Dummy got its Rock_3 from the first call, and that count must not grow with the second.
    EXPECT_EQ(dummy->GetChildren().size(), dummyChildren);
    // Walks the whole tree once more, so that a refused copy still listed as a child would be
    // visited here.
    scene.GetRoot()->UpdateHierarchy();
}

TEST_F(SceneBindingsTest, ACollectedSceneViewLetsItsWrappersGo)
{
    // A second view of the scene that only a global holds; it wraps an object whose wrapper logs its end.
    ASSERT_TRUE(host.Run("Other = lua_Scene()")) << host.error;
    ASSERT_NE(Wrapper<lua_Scene>("Other"), nullptr);
    // A view made by a script has no scene until it is given one, so this has to come before the
    // lookup through it.
    Wrapper<lua_Scene>("Other")->SetScene(&scene);
    ASSERT_TRUE(host.Run("Other:GetObject('Carport')")) << host.error;
    lua_Object* carport = Wrapper<lua_Object>("Carport");
    ASSERT_NE(carport, nullptr);
    carport->SetDebugOutput(true);
    LogWatch log;
    // Clearing the global takes away the script's last hold on the wrapper, but Other still lists
    // it.
    ASSERT_TRUE(host.Run("Carport = nil collectgarbage() collectgarbage()"));
    // Listed by a view that lives, the wrapper stays.
    EXPECT_FALSE(Contains(log.Added(), "\tLuaObject \"Carport\" deleted.\n")) << log.Added();
    // One collection is not enough: the view has to be finalized first, and only then are the
    // wrappers it listed free to be collected in a later one. The raw carport pointer must not be
    // used after this.
    ASSERT_TRUE(host.Run("Other = nil collectgarbage() collectgarbage() collectgarbage()"));
    EXPECT_TRUE(Contains(log.Added(), "\tLuaObject \"Carport\" deleted.\n")) << log.Added();
}

TEST_F(SceneBindingsTest, ARemovedSceneLeavesTheScriptsWrappersInert)
{
    // A named scene whose skinned body the script animates: its wrappers reach into the scene's objects.
    auto valley = std::make_unique<Scene>(nullptr);
    AddPlain("Post", valley->GetRoot(), Translation(0, 0, 0), valley.get());
    // The body is skinned to Post, which lives in the same scene, so its animation ties two of the
    // scene's objects together.
    GeomObject* body = AddGeomObject("Body", valley->GetRoot(), Translation(1, 0, 0), {"Post"}, valley.get());
    valley->GetRoot()->UpdateHierarchy();
    proxy->AddScene(valley.get(), "Valley");
    // Lookups also publish globals under the objects' names. These are cleared at the end, so the
    // lower-case variables are what the script still holds when the scene goes.
    ASSERT_TRUE(host.Run("valley = Proxy:GetSceneByName('Valley') post = valley:GetObject('Post') "
                         "body = valley:GetGeomObject('Body') body:AddSkeletalAnimation('walk', 'Post', 0, 10) "
                         "Valley, Post, Body = nil, nil, nil"))
        << host.error;
    // The skeletal animation put one modifier on the body; this is the count that the removal has
    // to bring back to zero.
    ASSERT_EQ(body->GetModifierCount(), 1);
    ASSERT_EQ(host.Eval("getmetatable(body) == lua_GeomObject and getmetatable(valley) == lua_Scene"), "true");

    // The wrappers go while the scene lives: the skinning modifier leaves the body.
    proxy->RemoveScene(valley.get());
    EXPECT_EQ(body->GetModifierCount(), 0);
    EXPECT_EQ(lua_gettop(host.L), 0);
    valley.reset();

    // The scene's memory is already freed here, so a finalizer that still reached into it would do
    // so during this collection.
    ASSERT_TRUE(host.Run("collectgarbage() collectgarbage()")) << host.error;
    const char* staleCalls[] = {"valley:GetObject('Post')", "valley:HasObject('Body')",
                                "post:GetName()",           "post:GetPosition()",
                                "body:IsVisible()",         "body:StartAnimation('walk', 1, false, false)"};
    for (const char* call : staleCalls)
    {
        SCOPED_TRACE(call);
        // Without a metatable the userdata cannot be indexed, so the method lookup itself raises
        // the error and no C++ method runs. That differs from an empty wrapper, whose methods run
        // and log.
        EXPECT_FALSE(host.Run(call));
        EXPECT_TRUE(Contains(host.error, "attempt to")) << host.error;
    }
    // The proxy has dropped the name as well, so the lookup gives nil and not a dead view.
    EXPECT_EQ(host.Eval("Proxy:GetSceneByName('Valley')"), "nil");
    ASSERT_TRUE(host.Run("valley, post, body = nil, nil, nil collectgarbage() collectgarbage()")) << host.error;
    // The main scene is untouched.
    EXPECT_EQ(host.Eval("scene:HasObject('Rock')"), "true");
    EXPECT_EQ(lua_gettop(host.L), 0);
}

TEST_F(SceneBindingsTest, RemovingTheMainSceneDropsItsWrapperAndForgetsIt)
{
    ASSERT_TRUE(host.Run("rock = scene:GetGeomObject('Rock')")) << host.error;
    // The main scene was set with SetScene, not added under a name, and the same call removes it
    // too. The scene object itself lives on in the fixture; only the script side is cut off.
    proxy->RemoveScene(&scene);
    EXPECT_EQ(proxy->GetMainScene(), nullptr);
    EXPECT_EQ(host.Eval("getmetatable(scene)"), "nil");
    EXPECT_EQ(host.Eval("getmetatable(rock)"), "nil");
    EXPECT_FALSE(host.Run("rock:GetName()"));
    // A scene the proxy does not know changes nothing.
    Scene stranger(nullptr);
    // Neither an unknown scene nor null may disturb anything, including the Lua stack, which is
    // checked just below.
    proxy->RemoveScene(&stranger);
    proxy->RemoveScene(nullptr);
    EXPECT_EQ(lua_gettop(host.L), 0);
}
