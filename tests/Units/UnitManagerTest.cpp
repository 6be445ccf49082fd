/*
 * Runs short Lua snippets against a test host and then checks, from both the script side and the
 * C++ side, what the unit manager did with them. The same three steps recur: scene objects are
 * made, a snippet adds, clones or deletes units, and frames are run so that the unit coroutines
 * resume. Results are read as strings through Eval, as log text through LogWatch, or directly from
 * the manager and the scene. A LogWatch has to exist before the step whose messages are wanted.
 * Unit names are counted for the whole process, so a test that relies on a plain name needs one
 * that no other test asks for.
 */
#include "UnitTestHost.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Gives each test a fresh host with three dummy and mesh pairs, 50 apart along x, but no unit yet.
// What outlives the host is the count of asked names, which is why neighbouring tests use Van,
// Van2 and Van3 rather than one name.
class UnitManagerTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        host.AddUnitObjects("CarDummy", "CarMesh", D3DXVECTOR3(0, 0, 0));
        host.AddUnitObjects("BusDummy", "BusMesh", D3DXVECTOR3(50, 0, 0));
        host.AddUnitObjects("VanDummy", "VanMesh", D3DXVECTOR3(100, 0, 0));
        // The loop matters: a coroutine that returns is reported as an error at its next resume,
        // which would put unwanted lines in the log. A failed assertion here keeps the test body
        // from running.
        ASSERT_TRUE(host.Run("function Unit:Idle() while true do coroutine.yield() end end"));
    }

    UnitTestHost host;
};
} // namespace

// The result is the number of earlier asks for the same name, so the order of the table is part of
// the test: CounterA gives 0, 1 and 2 although CounterB is asked in between. The values start at 0
// only while nothing else in the process has asked for these two names.
TEST(UnitNameCounter, CountsEveryAskPerName)
{
    struct Case
    {
        const char* name;
        int expected;
    };
    const Case cases[] = {{"CounterA", 0}, {"CounterA", 1}, {"CounterB", 0}, {"CounterA", 2}, {"CounterB", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(UnitManager::CountUnitName(c.name), c.expected) << c.name;
}

// The first ask gets the count 0 and keeps the plain name and the original objects. The count 1
// gives the suffix _01: the unit is named after its mesh with a leading underscore, and it drives
// copies of the dummy and the mesh that carry the same suffix.
TEST_F(UnitManagerTest, AddingOneNameThreeTimesMakesSuffixedCopies)
{
    ASSERT_TRUE(host.Run("a = Manager:AddUnit('CarDummy', 'CarMesh', 'Car', 'Idle')"
                         " b = Manager:AddUnit('CarDummy', 'CarMesh', 'Car', 'Idle')"
                         " c = Manager:AddUnit('CarDummy', 'CarMesh', 'Car', 'Idle')"));
    EXPECT_EQ(host.Eval("a:GetName()"), "Car");
    EXPECT_EQ(host.Eval("b:GetName()"), "_CarMesh_01");
    EXPECT_EQ(host.Eval("c:GetName()"), "_CarMesh_02");
    EXPECT_EQ(host.Eval("b:GetRootDummyName()"), "CarDummy_01");
    EXPECT_EQ(host.Eval("c:GetGeomObjectName()"), "CarMesh_02");
    // The mesh came with its dummy's copy and was not copied twice.
    EXPECT_NE(host.scene->FindGeomObject("CarMesh_01"), nullptr);
    // This name would appear if the mesh, already copied as a child of its dummy, were copied a
    // second time.
    EXPECT_EQ(host.scene->FindGeomObject("CarMesh_01_01"), nullptr);
    EXPECT_EQ(host.scene->FindObject("CarMesh_01", ObjectTypeAny)->GetParent(),
              host.scene->FindObject("CarDummy_01", ObjectTypeAny));
    EXPECT_EQ(host.manager->GetUnitCount(), 3);
}

// The name is counted before the dummy is looked up, so even a refused addition uses up the plain
// name. The direct ask at the end therefore gives 1 and not 0.
TEST_F(UnitManagerTest, AFailedAddStillCountsTheName)
{
    LogWatch log;
    EXPECT_EQ(host.Eval("Manager:AddUnit('NoSuchDummy', 'BusMesh', 'Bus', 'Idle')"), "nil");
    EXPECT_TRUE(Contains(log.Added(), "Error while adding unit. Unit dummy name \"NoSuchDummy\" is incorrect\n"));
    EXPECT_EQ(UnitManager::CountUnitName("Bus"), 1);
}

TEST_F(UnitManagerTest, BadAddArgumentsAreLoggedWithoutResult)
{
    LogWatch log;
    // The fourth argument is left out. Counting the results with select tells "no result" from a
    // single nil, which is what the addition with a wrong dummy name gives; Eval of the bare call
    // could blur the two.
    EXPECT_EQ(host.Eval("select('#', Manager:AddUnit('BusDummy', 'BusMesh', 'Bus'))"), "0");
    EXPECT_TRUE(Contains(log.Added(), "Units Error: bad parameters at function UnitManager::AddUnit\n"));
}

TEST_F(UnitManagerTest, GetUnitGivesTheGlobalOrNil)
{
    ASSERT_TRUE(host.Run("Manager:AddUnit('VanDummy', 'VanMesh', 'Van', 'Idle')"));
    // Rawequal compares identity without any __eq metamethod, so this holds only if the manager
    // hands out the very object stored in the global, not a second wrapper for the same unit.
    EXPECT_EQ(host.Eval("rawequal(Manager:GetUnit('Van'), Van)"), "true");
    LogWatch log;
    EXPECT_EQ(host.Eval("Manager:GetUnit('Nobody')"), "nil");
    EXPECT_TRUE(Contains(log.Added(), "Error at function UnitManager::GetUnit no unit with name Nobody.\n"));
}

TEST_F(UnitManagerTest, DeletingAnUnknownNameChangesNothing)
{
    ASSERT_TRUE(host.Run("Manager:AddUnit('VanDummy', 'VanMesh', 'Van2', 'Idle')"));
    LogWatch log;
    ASSERT_TRUE(host.Run("Manager:DeleteUnit('Ghost')"));
    EXPECT_TRUE(Contains(log.Added(), "Error while deleting unit. No unit with name. \"Ghost\"\n"));
    EXPECT_EQ(host.manager->GetUnitCount(), 1);
}

// Deleting a unit clears its global, but a script may still hold the object in another variable.
// Calls on that object must not raise: getters give 0, an empty string, false or nil according to
// their kind, and a setter gives no result at all.
TEST_F(UnitManagerTest, ADeletedUnitsObjectGivesNeutralResults)
{
    ASSERT_TRUE(host.Run("kept = Manager:AddUnit('VanDummy', 'VanMesh', 'Van3', 'Idle')"));
    ASSERT_TRUE(host.Run("Manager:DeleteUnit('Van3')"));
    EXPECT_EQ(host.manager->GetUnitCount(), 0);
    EXPECT_EQ(host.Eval("Van3"), "nil");
    LogWatch log;
    EXPECT_EQ(host.Eval("kept:GetSpeed()"), "0");
    EXPECT_EQ(host.Eval("kept:GetName()"), "");
    EXPECT_EQ(host.Eval("kept:OnPosition()"), "false");
    EXPECT_EQ(host.Eval("kept:GetPosition()"), "nil");
    EXPECT_EQ(host.Eval("select('#', kept:SetSpeed(3))"), "0");
    EXPECT_TRUE(Contains(log.Added(), "Error: Unit:GetSpeed called on a unit that has been deleted.\n"));
    // Collecting the emptied object later is harmless.
    ASSERT_TRUE(host.Run("kept = nil collectgarbage()"));
}

TEST_F(UnitManagerTest, AClassUnitThatGivesBackAHeldOrDeletedUnitAddsNothing)
{
    // "Unit" rewritten to hand back a unit that this manager or another one runs: taking it again would rename it,
    // move it to the bus and list it twice. The addition fails like a result that is no unit, and the unit runs on.
    ASSERT_TRUE(host.Run("savedUnit = Unit Resumes = {}"
                         " function Unit:Count() while true do Resumes[self:GetName()] = (Resumes[self:GetName()] or 0)"
                         " + 1 coroutine.yield() end end"
                         " Other = UnitManager()"));
    // The getfield pushes one value, Check reads the C++ pointer from it and the pop restores the
    // stack. The pointer stays usable afterwards because the global Other keeps the object from
    // being collected.
    lua_getfield(host.L, LUA_GLOBALSINDEX, "Other");
    UnitManager* other = LuaBinding<UnitManager>::Check(host.L, lua_gettop(host.L));
    lua_pop(host.L, 1);
    // A manager made by a script starts without a scene and would refuse every addition, so it is
    // given the host's scene and surface before the loop uses it.
    other->SetScene(host.scene);
    other->SetSurface(host.surface);
    struct Case
    {
        // Names the Lua global of the manager that holds the unit; the field below points to the
        // same manager for the C++ checks.
        const char* holderName;
        UnitManager* holder;
        const char* held;
        const char* added;
    };
    const Case cases[] = {{"Manager", host.manager, "HeldHere", "TakenHere"},
                          {"Other", other, "HeldThere", "TakenThere"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.holderName);
        const std::string holder = c.holderName, held = c.held, added = c.added;
        ASSERT_TRUE(host.Run(holder + ":AddUnit('CarDummy', 'CarMesh', '" + held + "', 'Count')")) << host.error;
        CUnit* unit = c.holder->FindUnit(held);
        ASSERT_NE(unit, nullptr);
        const int priority = unit->GetPriority();
        // Counts the units of Manager even when Other is the holder, because the bad addition
        // below is made on Manager in both cases.
        const int managed = host.manager->GetUnitCount();
        // The local u is captured by the __call function, so the replaced Unit hands back the held
        // unit instead of making a new one. The bus objects and a new name are passed so that a
        // wrongly accepted unit would show by a changed name and root.
        EXPECT_FALSE(host.Run("local u = " + holder + ":GetUnit('" + held +
                              "') Unit = setmetatable({}, {__call = function() return u end})"
                              " Manager:AddUnit('BusDummy', 'BusMesh', '" +
                              added + "', 'Count')"));
        EXPECT_TRUE(Contains(host.error, "that a manager already holds")) << host.error;
        // The raised error must leave nothing on the Lua stack, or repeated failures would make it
        // grow.
        EXPECT_EQ(lua_gettop(host.L), 0);
        // The replaced class is still in place after the error. Without this step the next case
        // could not make the unit it wants held.
        ASSERT_TRUE(host.Run("Unit = savedUnit"));

        EXPECT_EQ(unit->GetName(), held);
        EXPECT_EQ(unit->GetRootObject(), host.scene->FindObject("CarDummy", ObjectTypeAny));
        EXPECT_EQ(unit->GetPriority(), priority);
        EXPECT_EQ(unit->GetManager(), c.holder);
        EXPECT_EQ(host.manager->GetUnitCount(), managed);
        EXPECT_EQ(host.manager->FindUnit(added), nullptr);
        EXPECT_EQ(host.Eval(added), "nil");
        EXPECT_EQ(host.Eval("rawequal(" + held + ", " + holder + ":GetUnit('" + held + "'))"), "true");
        // Listed once: one resume per update.
        const std::string resumes = "(Resumes['" + held + "'] or 0)";
        // Taken before the frames so that only their resumes are counted. A unit that has not run
        // yet has no entry, and the "or 0" keeps stoi from being given "nil".
        const int before = std::stoi(host.Eval(resumes));
        for (int i = 0; i < 2; ++i)
        {
            host.Frame();
            // The host's frame drives its own manager only, so Other has to be updated by hand.
            // Updating Manager here as well would resume its unit twice per round and spoil the
            // count.
            if (c.holder != host.manager)
                c.holder->Update(host.L);
        }
        // Two rounds give two resumes; a unit listed twice would give four.
        EXPECT_EQ(std::stoi(host.Eval(resumes)), before + 2);
    }
    // The emptied object of a deleted unit is no unit to add either.
    ASSERT_TRUE(
        host.Run("erased = Manager:AddUnit('VanDummy', 'VanMesh', 'Erased', 'Count') Manager:DeleteUnit('Erased')"));
    // Taken after the deletion, so Erased is no longer part of it and the refused addition must
    // leave the number as it is.
    const int managed = host.manager->GetUnitCount();
    EXPECT_FALSE(host.Run("Unit = setmetatable({}, {__call = function() return erased end})"
                          " Manager:AddUnit('BusDummy', 'BusMesh', 'TakenErased', 'Count')"));
    EXPECT_TRUE(Contains(host.error, "a unit that has been deleted")) << host.error;
    ASSERT_TRUE(host.Run("Unit = savedUnit"));
    EXPECT_EQ(host.manager->GetUnitCount(), managed);
    EXPECT_EQ(host.Eval("TakenErased"), "nil");
}

// New units get rising priorities and the list runs from the lowest to the highest, so units that
// were left alone stay in the order of their addition.
TEST_F(UnitManagerTest, UnitsStaySortedByPriority)
{
    ASSERT_TRUE(host.Run("Manager:AddUnit('CarDummy', 'CarMesh', 'P1', 'Idle')"
                         " Manager:AddUnit('BusDummy', 'BusMesh', 'P2', 'Idle')"
                         " Manager:AddUnit('VanDummy', 'VanMesh', 'P3', 'Idle')"));
    ASSERT_EQ(host.manager->GetUnitCount(), 3);
    CUnit* first = host.manager->GetUnitByIndex(0);
    EXPECT_EQ(first->GetName(), "P1");
    EXPECT_LT(first->GetPriority(), host.manager->GetUnitByIndex(1)->GetPriority());
    // The value lies far above what the next unit will get. The order is looked at only after one
    // more addition, which puts the list in order again: P1 goes from the front to the end, behind
    // the new P4.
    first->SetPriority(1000);
    host.AddUnitObjects("TruckDummy", "TruckMesh", D3DXVECTOR3(150, 0, 0));
    ASSERT_TRUE(host.Run("Manager:AddUnit('TruckDummy', 'TruckMesh', 'P4', 'Idle')"));
    const char* expected[] = {"P2", "P3", "P4", "P1"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(host.manager->GetUnitByIndex(i)->GetName(), expected[i]);
}

TEST_F(UnitManagerTest, ScriptsMayAddAndDeleteUnitsDuringTheUpdate)
{
    // Each frame: the first unit adds a unit once, then deletes itself; the list changes only after the pass.
    ASSERT_TRUE(host.Run(R"(
        frames = {}
        function Unit:Spawner()
            coroutine.yield()
            Manager:AddUnit('VanDummy', 'VanMesh', 'Child', 'Counter')
            Manager:DeleteUnit(self:GetName())
            coroutine.yield()
            Spawner_ran_after_delete = true
        end
        function Unit:Counter()
            while true do
                frames[self:GetName()] = (frames[self:GetName()] or 0) + 1
                coroutine.yield()
            end
        end
        Manager:AddUnit('CarDummy', 'CarMesh', 'Spawner', 'Spawner')
        Manager:AddUnit('BusDummy', 'BusMesh', 'Other', 'Counter')
    )"));
    // In the first frame Spawner only reaches its first yield, while Other counts to 1. In the
    // second, Spawner adds Child and deletes itself, and Other counts to 2.
    host.Frame();
    host.Frame();
    // Other and Child are left. Child is already found by name, yet it has no count because a unit
    // added during a pass is not resumed in that pass.
    EXPECT_EQ(host.manager->GetUnitCount(), 2);
    EXPECT_EQ(host.manager->FindUnit("Spawner"), nullptr);
    EXPECT_NE(host.manager->FindUnit("Child"), nullptr);
    EXPECT_EQ(host.Eval("frames.Other"), "2");
    EXPECT_EQ(host.Eval("frames.Child"), "nil");
    host.Frame();
    EXPECT_EQ(host.Eval("frames.Child"), "1");
    // The flag would be set by one more resume of Spawner, so nil shows that the deleted unit's
    // coroutine was dropped.
    EXPECT_EQ(host.Eval("Spawner_ran_after_delete"), "nil");
}

// The first frame runs Short to its yield and the second lets it return. The third tries to resume
// the dead coroutine and logs that, and the remaining three must stay silent because the coroutine
// is no longer run.
TEST_F(UnitManagerTest, AFinishedCoroutineIsReportedOnce)
{
    ASSERT_TRUE(host.Run("function Unit:Short() coroutine.yield() end"
                         " Manager:AddUnit('CarDummy', 'CarMesh', 'Shorty', 'Short')"));
    LogWatch log;
    host.Frames(6);
    const std::string text = log.Added();
    const std::string line = "Error while updating units (coroutine Shorty_coroutine).\n";
    size_t count = 0;
    // Starting each search one character after the last hit finds further copies of the line;
    // Contains alone could not tell one report from several.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(Contains(text, "LUA: cannot resume dead coroutine\n"));
}

// The postfix is put behind the unit's name and behind the names of its objects, so Source with _B
// gives Source_B on CarDummy_B. An empty postfix would give the source's own names again. The last
// call fails because Source_B still exists.
TEST_F(UnitManagerTest, CloneChecksItsNames)
{
    ASSERT_TRUE(host.Run("Manager:AddUnit('CarDummy', 'CarMesh', 'Source', 'Idle')"));
    LogWatch log;
    EXPECT_EQ(host.Eval("Manager:Clone('Source', '', 'Idle')"), "false");
    EXPECT_TRUE(Contains(log.Added(),
                         "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n"));
    EXPECT_EQ(host.Eval("Manager:Clone('Source', '_B', 'Idle')"), "true");
    EXPECT_EQ(host.Eval("Source_B:GetRootDummyName()"), "CarDummy_B");
    EXPECT_EQ(host.Eval("Manager:Clone('Source', '_B', 'Idle')"), "false");
}

TEST_F(UnitManagerTest, ACloneAfterADeletedOneOfTheSamePostfixUsesTheObjectsLeftBehind)
{
    // Every object below the scene root is the one registered under its name.
    auto strays = [this]() {
        std::vector<std::string> found;
        host.scene->GetRoot()->ForEachDescendant([&](Object* object) {
            if (host.scene->FindObject(object->GetName(), ObjectTypeAny) != object)
                found.push_back(object->GetName());
        });
        return found;
    };
    ASSERT_TRUE(host.Run("function Unit:Walk() while true do self:MoveTo(400, 0, 0) coroutine.yield() end end"
                         " Manager:AddUnit('CarDummy', 'CarMesh', 'Original', 'Idle')"));
    EXPECT_EQ(host.Eval("Manager:Clone('Original', '_B', 'Idle')"), "true");
    Object* dummy = host.scene->FindObject("CarDummy_B", ObjectTypeAny);
    GeomObject* mesh = host.scene->FindGeomObject("CarMesh_B");
    ASSERT_NE(dummy, nullptr);
    ASSERT_NE(mesh, nullptr);
    // Counted after the first clone, so it includes CarDummy_B and CarMesh_B. The second clone
    // must reuse them and leave the number unchanged.
    const size_t objects = host.scene->GetObjects().size();
    // Takes away the unit alone. Its dummy and mesh stay in the scene under their names, which is
    // what the second clone meets.
    ASSERT_TRUE(host.Run("Manager:DeleteUnit('Original_B')"));
    ASSERT_EQ(host.manager->FindUnit("Original_B"), nullptr);

    LogWatch log;
    // The clone succeeds although both taken names are logged as errors: the object copies are
    // refused, but the new unit finds the objects it needs under those names.
    EXPECT_EQ(host.Eval("Manager:Clone('Original', '_B', 'Walk')"), "true");
    EXPECT_TRUE(Contains(log.Added(), "[Clone] ERROR: Scene already contains object with name CarDummy_B\n"))
        << log.Added();
    EXPECT_TRUE(Contains(log.Added(), "[Clone] ERROR: Scene already contains object with name CarMesh_B\n"));
    EXPECT_FALSE(Contains(log.Added(), "already exists in the scene")) << "nothing was offered to the scene twice";
    EXPECT_EQ(strays(), std::vector<std::string>{});
    EXPECT_EQ(host.scene->GetObjects().size(), objects);
    // A mesh copy hung below the old dummy would make this 2, even if it had not been registered
    // with the scene.
    EXPECT_EQ(dummy->GetChildren().size(), 1u);

    // The new unit drives the objects registered under the names.
    CUnit* unit = host.manager->FindUnit("Original_B");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetRootObject(), dummy);
    EXPECT_EQ(unit->GetGeomObject(), mesh);
    const float start = dummy->GetPosition().x;
    host.Frames(10);
    // Brings the transforms below the root up to date before the dummy's position is compared with
    // the unit's.
    host.scene->GetRoot()->UpdateHierarchy();
    EXPECT_GT(dummy->GetPosition().x, start + 1.0f);
    EXPECT_NEAR(dummy->GetPosition().x, unit->GetPosition().x, 1e-3f);
    EXPECT_EQ(host.scene->FindObject("CarDummy", ObjectTypeAny)->GetPosition().x, 0.0f) << "the source stays";
}

TEST_F(UnitManagerTest, AHierarchyIsCopiedWholeOrNotAtAll)
{
    // One taken name among the descendants keeps every copy out.
    Object* spare = new Object("BusMesh_C");
    // Both steps are needed for an ordinary scene object: AddChild puts it in the hierarchy and
    // AddObject registers its name. The name is the one that a copy of BusMesh with the postfix _C
    // would take.
    host.scene->GetRoot()->AddChild(spare);
    host.scene->AddObject(spare);
    const size_t objects = host.scene->GetObjects().size();
    Object* bus = host.scene->FindObject("BusDummy", ObjectTypeAny);
    // The children of the bus's parent are counted too, because a copy that was attached but not
    // registered would not show in the scene's object list.
    const size_t besideBus = bus->GetParent()->GetChildren().size();
    LogWatch log;
    host.manager->CloneObjectHierarchy(bus, "_C");
    EXPECT_TRUE(Contains(log.Added(), "[Clone] ERROR: Scene already contains object with name BusMesh_C\n"));
    EXPECT_FALSE(Contains(log.Added(), "BusDummy_C")) << "only the taken name is named";
    EXPECT_EQ(host.scene->GetObjects().size(), objects);
    EXPECT_EQ(host.scene->FindObject("BusDummy_C", ObjectTypeAny), nullptr);
    EXPECT_EQ(bus->GetParent()->GetChildren().size(), besideBus);

    // Two descendants of one name would take one name twice.
    std::unique_ptr<GeomObject> wheels[] = {std::make_unique<GeomObject>("Wheel"),
                                            std::make_unique<GeomObject>("Wheel")};
    for (auto& wheel : wheels)
        bus->AddChild(wheel.get());
    // Neither Wheel is registered and Wheel_D is free in the scene, so the clash lies within the
    // set of new names itself. It is refused with the same message as a name already taken.
    host.manager->CloneObjectHierarchy(bus, "_D");
    EXPECT_TRUE(Contains(log.Added(), "[Clone] ERROR: Scene already contains object with name Wheel_D\n"));
    EXPECT_EQ(host.scene->FindObject("BusDummy_D", ObjectTypeAny), nullptr);
    EXPECT_EQ(bus->GetParent()->GetChildren().size(), besideBus);
    // The wheels belong to this test's unique_ptrs, which are destroyed before the host. They must
    // be detached first, or the bus would keep pointers to freed children.
    for (auto& wheel : wheels)
        bus->RemoveChild(wheel.get());

    // A free set of names is copied under the source's parent.
    host.manager->CloneObjectHierarchy(host.scene->FindObject("VanDummy", ObjectTypeAny), "_E");
    Object* van = host.scene->FindObject("VanDummy_E", ObjectTypeAny);
    ASSERT_NE(van, nullptr);
    EXPECT_EQ(van->GetParent(), host.scene->GetRoot());
    EXPECT_EQ(host.scene->FindObject("VanMesh_E", ObjectTypeAny)->GetParent(), van);
}

// Without a scene the manager refuses before it looks for the objects, both for a script and for a
// direct C++ call. The script gets nil, the C++ caller a null pointer, and frames can still be run
// on the empty manager.
TEST(UnitManagerWithoutScene, AddingIsRefusedAndLogged)
{
    UnitTestHost host;
    host.manager->SetScene(nullptr);
    host.manager->SetSurface(nullptr);
    LogWatch log;
    EXPECT_EQ(host.Eval("Manager:AddUnit('A', 'B', 'NoSceneUnit', 'Idle')"), "nil");
    EXPECT_TRUE(Contains(log.Added(), "Error while adding unit. The unit manager has no scene.\n"));
    EXPECT_EQ(host.manager->AddUnitWithoutScript("A", "B", "C"), nullptr);
    host.Frames(2);
}

// A script can make a unit by calling Unit itself, and such a unit has no manager, scene or
// objects. Its calls must then do without them: what needs a scene is logged and refused, while
// position and straight movement still work.
TEST(ScriptMadeUnit, WorksWithoutManagerSceneOrObjects)
{
    UnitTestHost host;
    LogWatch log;
    ASSERT_TRUE(host.Run("u = Unit() u:SetPosition(1, 2, 3)")) << host.error;
    EXPECT_EQ(host.Eval("u:GetPosition()[1] .. ',' .. u:GetPosition()[2] .. ',' .. u:GetPosition()[3]"), "1,2,3");
    ASSERT_TRUE(host.Run("u:FollowPath(5, 5, 0) u:TurnToPosition(9, 9, 0) u:SetVisible(false) u:AddDebugString('x')"
                         " u:AddSkeletalAnimation('a', 'b', 'c', 0, 10) u:AddCoroutine('Nothing')"))
        << host.error;
    // No surface: the net path is refused and the unit counts as arrived; a straight line works.
    EXPECT_EQ(host.Eval("u:OnPosition()"), "true");
    EXPECT_EQ(host.Eval("u:GetNearestUnit()"), "nil");
    EXPECT_TRUE(Contains(log.Added(), "Error at function CUnit::AddSkeletalAnimation, the unit has no scene.\n"));
    // MoveTo builds its line without a surface, so the unit now has somewhere to go and no longer
    // counts as arrived. The target is more than 3 away from (1, 2, 3), so the distance 1 used
    // below lies on the line.
    ASSERT_TRUE(host.Run("u:MoveTo(4, 4, 0)"));
    EXPECT_EQ(host.Eval("u:OnPosition()"), "false");
    EXPECT_EQ(host.Eval("u:SetPositionOnPath(1)"), "true");
    // Its object owns it: collecting the object deletes it.
    ASSERT_TRUE(host.Run("u = nil collectgarbage()"));
}

// The points collected so far become a named path when it is built. Building Corner a second time
// is refused and leaves the first path as it was, and a point with a wrong argument is logged
// without stopping the script.
TEST_F(UnitManagerTest, ScriptsBuildNamedPathsThatUnitsFollow)
{
    LogWatch log;
    ASSERT_TRUE(host.Run(R"(
        Manager:AddCustomPathPoint(0, 0, 0)
        Manager:AddCustomPathPoint(30, 0, 0)
        Manager:AddCustomPathPoint(30, 40, 0)
        Manager:BuildCustomPath('Corner', 'Polyline')
        Manager:AddCustomPathPoint(0, 0, 0)
        Manager:BuildCustomPath('Corner', 'Points')
        Manager:AddCustomPathPoint('x', 0, 0)
        Manager:SetPathLoop('Corner', true)
        Manager:AddUnit('CarDummy', 'CarMesh', 'Follower', 'Idle')
    )")) << host.error;
    const std::string text = log.Added();
    EXPECT_TRUE(Contains(text,
                         "Error at function UnitManager::BuildCustomPath failed to build new path, path with name "
                         "Corner already exist.\n"));
    EXPECT_TRUE(Contains(text, "Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n"));
    // The legs are 30 along x and 40 along y. The closing leg back to the start, 50 long, is not
    // counted even though the path loops.
    EXPECT_EQ(host.Eval("Manager:GetCustomPathLength('Corner')"), "70");
    EXPECT_EQ(host.Eval("Manager:GetCustomPathLength('Nowhere')"), "0");
    // The unit takes a copy of the path and walks it at its speed, round the loop.
    ASSERT_TRUE(host.Run("Follower:SetGetPositionFromSurface(false) Follower:SetCustomPath('Corner')"
                         " Follower:SetSpeed(30)"));
    EXPECT_EQ(host.Eval("Follower:GetPathLength()"), "70");
    EXPECT_EQ(host.Eval("Follower:SetPositionOnPath(10)"), "true");
    EXPECT_EQ(host.Eval("Follower:GetPosition()[1]"), "10");
    for (int i = 0; i < 30; ++i)
    {
        // The timer is moved on before each Move because the step covers the distance for the time
        // passed. Thirty steps at speed 30 cover 30 here, so one step covers 1. Idle does not move
        // the unit, which is why the test calls Move itself.
        GetGlobalTimer()->Update();
        ASSERT_TRUE(host.Run("Follower:Move()"));
    }
    // 10 + 30 = 40 along the corner: 30 along x, then 10 up y.
    EXPECT_NEAR(std::stof(host.Eval("Follower:GetPosition()[2]")), 10.0f, 0.01f);
    EXPECT_EQ(host.Eval("Follower:OnPosition()"), "false");
    // Sixty more steps lead from 40 to 100. Past the end at 70 the distance wraps to 30, which is
    // the corner at (30, 0).
    for (int i = 0; i < 60; ++i)
    {
        GetGlobalTimer()->Update();
        ASSERT_TRUE(host.Run("Follower:Move()"));
    }
    // The path loops: the unit is still on it, 100 = 70 + 30 along, at the corner.
    EXPECT_EQ(host.Eval("Follower:OnPosition()"), "false");
    EXPECT_NEAR(std::stof(host.Eval("Follower:GetPosition()[1]")), 30.0f, 0.01f);
    EXPECT_NEAR(std::stof(host.Eval("Follower:GetPosition()[2]")), 0.0f, 0.01f);
}

TEST_F(UnitManagerTest, ABrainCoroutineStartsLegsAndTheUpdateKeepsTheirNames)
{
    // The brain starts two more coroutines at its first resume, so the list grows (and moves) under it; then it
    // fails in the same resume and must be reported under its own name. The legs run from the next frame on; the
    // tail ends after one step and is reported once under its name.
    ASSERT_TRUE(host.Run(R"(
        steps = 0
        function Unit:Brain()
            self:AddCoroutine('Legs')
            self:AddCoroutine('Tail')
            error('brain gave up')
        end
        function Unit:Legs()
            while true do
                steps = steps + 1
                coroutine.yield()
            end
        end
        function Unit:Tail()
            coroutine.yield()
        end
        Manager:AddUnit('CarDummy', 'CarMesh', 'Thinker', 'Brain')
    )")) << host.error;
    LogWatch log;
    host.Frame();
    EXPECT_TRUE(Contains(log.Added(), "Error while updating units (coroutine Thinker_coroutine).\n")) << log.Added();
    EXPECT_TRUE(Contains(log.Added(), "brain gave up")) << log.Added();
    // Legs was added during this frame's pass and waits for the next one, just as an added unit
    // does.
    EXPECT_EQ(host.Eval("steps"), "0");
    // A unit's first coroutine has no number in its global name; the next ones are numbered from 2
    // in the order they were added.
    EXPECT_EQ(host.Eval("type(Thinker_coroutine2)"), "thread");
    EXPECT_EQ(host.Eval("type(Thinker_coroutine3)"), "thread");
    // Legs counts one step in each of the four frames. Tail yields in the first, returns in the
    // second, is reported as dead in the third and must be silent in the fourth.
    host.Frames(4);
    EXPECT_EQ(host.Eval("steps"), "4");
    const std::string text = log.Added();
    for (const char* name : {"Thinker_coroutine", "Thinker_coroutine3"})
    {
        // The closing parenthesis is part of the search text. Without it, Thinker_coroutine would
        // also match the reports of the numbered coroutines. The log text reaches back to before
        // the first frame, so the Brain's report is included.
        const std::string line = std::string("Error while updating units (coroutine ") + name + ").\n";
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << name << "\n" << text;
    }
    EXPECT_FALSE(Contains(text, "(coroutine Thinker_coroutine2)")) << text;
}

// A manager made inside a coroutine is handed that coroutine's own Lua state, which is freed once
// the thread is collected. It has to keep the main state instead, or its later calls would use a
// dead one.
TEST_F(UnitManagerTest, AManagerMadeInACoroutineKeepsTheMainState)
{
    ASSERT_TRUE(host.Run(R"(
        local maker = coroutine.create(function()
            Second = UnitManager()
            Second:AddUnit('BusDummy', 'BusMesh', 'Late', 'Idle')
        end)
        coroutine.resume(maker)
    )")) << host.error;
    // The variable maker is local to the finished chunk, so nothing refers to the thread any more
    // and a full collection can free it. The manager survives through the global Second.
    ASSERT_TRUE(host.Run("collectgarbage() collectgarbage()"));
    lua_getfield(host.L, LUA_GLOBALSINDEX, "Second");
    UnitManager* second = LuaBinding<UnitManager>::Check(host.L, lua_gettop(host.L));
    lua_pop(host.L, 1);
    ASSERT_NE(second, nullptr);
    // The coroutine's thread is gone; the manager works on the state that lives on.
    EXPECT_EQ(second->GetLuaState(), host.L);
    // Without a scene it refused the unit; given one, it adds, runs and deletes units through the main state.
    EXPECT_EQ(second->GetUnitCount(), 0);
    second->SetScene(host.scene);
    second->SetSurface(host.surface);
    ASSERT_TRUE(host.Run("Second:AddUnit('VanDummy', 'VanMesh', 'Later', 'Idle')")) << host.error;
    ASSERT_EQ(second->GetUnitCount(), 1);
    second->Update(host.L);
    ASSERT_TRUE(host.Run("Second:DeleteUnit('Later')")) << host.error;
    EXPECT_EQ(second->GetUnitCount(), 0);
    EXPECT_EQ(host.Eval("Later"), "nil");
}

namespace
{
// What a script may have done to its globals before it adds a unit running "Idle" (each case its own unit name: the
// process counts the names asked for). A refused addition raises its error to the script; any other ends with the
// whole unit in place.
struct AdditionCase
{
    const char* name;
    const char* unit;
    const char* setup;
    // Tells whether the script's call returns normally. It also decides where the message is
    // looked for: in the log after an addition, in the raised error after a refusal.
    bool added;
    const char* message;
    // Whether "Idle" runs in the end (after a refusal: in the unit added once the globals are given back).
    bool runs;
};

// The first two cases leave a unit without a running coroutine, and the third loses only the
// coroutine's global name, so Idle still runs. The last two stop the addition. The guards pass all
// other names on with rawset, and error level 0 keeps the source position out of the text.
const AdditionCase kAdditionCases[] = {
    {"no coroutine library", "Bare", "coroutine = nil", true,
     "Error in CUnit::CreateCoroutine (unit: Bare, coroutine: Idle).\n", false},
    {"a coroutine table that raises", "Raiser",
     "coroutine = setmetatable({}, {__index = function(_, k) error('no coroutine.' .. k, 0) end})", true,
     "LUA: no coroutine.create\n", false},
    {"globals that refuse the coroutine's name", "Quiet",
     "setmetatable(_G, {__newindex = function(t, k, v) if k == 'Quiet_coroutine' then error('refused ' .. k, 0) end "
     "rawset(t, k, v) end})",
     true, "LUA: refused Quiet_coroutine\n", true},
    {"globals that refuse the unit's name", "Refused",
     "setmetatable(_G, {__newindex = function(t, k, v) if k == 'Refused' then error('refused ' .. k, 0) end "
     "rawset(t, k, v) end})",
     false, "refused Refused", true},
    {"a class Unit that gives no unit", "Classless", "Unit = setmetatable({}, {__call = function() return {} end})",
     false, "Unit expected", true},
};

// The raw global of that name, as the host sees it.
int GlobalType(lua_State* L, const char* name)
{
    // A raw read goes past the __index and __newindex guards that the cases install. An ordinary
    // read could call a guard that raises, and here no protected call would catch it.
    lua_pushstring(L, name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    const int type = lua_type(L, -1);
    lua_pop(L, 1);
    return type;
}
} // namespace

TEST(UnitAddition, IsAllOrNothingWhateverTheScriptDidToItsGlobals)
{
    for (const AdditionCase& c : kAdditionCases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own host, so globals that one case removed or guarded do not reach
        // the next.
        UnitTestHost host;
        host.AddUnitObjects("CarDummy", "CarMesh", D3DXVECTOR3(0, 0, 0));
        ASSERT_TRUE(
            host.Run("savedUnit = Unit function Unit:Idle() idled = true while true do coroutine.yield() end end"));
        // Runs after Idle and savedUnit are defined, since some setups would get in the way of
        // later definitions.
        ASSERT_TRUE(host.Run(c.setup)) << host.error;
        const std::string add = std::string("Manager:AddUnit('CarDummy', 'CarMesh', '") + c.unit + "', 'Idle')";
        LogWatch log;
        EXPECT_EQ(host.Run(add), c.added) << host.error;
        EXPECT_TRUE(Contains(c.added ? log.Added() : host.error, c.message)) << log.Added() << host.error;
        EXPECT_EQ(lua_gettop(host.L), 0);

        CUnit* unit = host.manager->FindUnit(c.unit);
        EXPECT_EQ(unit != nullptr, c.added);
        EXPECT_EQ(host.manager->GetUnitCount(), c.added ? 1 : 0);
        EXPECT_EQ(GlobalType(host.L, c.unit), c.added ? LUA_TUSERDATA : LUA_TNIL);
        // Nothing of a refused unit is left: its objects stay shown and the next unit is the first.
        EXPECT_TRUE(host.scene->FindGeomObject("CarMesh")->IsVisible());
        if (!c.added)
        {
            // The new name is needed because the refused addition has already been counted, and
            // asking for the old one again would give a suffixed unit on copied objects.
            const std::string again =
                std::string("Manager:AddUnit('CarDummy', 'CarMesh', '") + c.unit + "Again', 'Idle')";
            // Removing the metatable lifts the guards on the globals, and savedUnit brings back
            // the class. For a case that changed only one of them the other step does no harm.
            ASSERT_TRUE(host.Run("setmetatable(_G, nil) Unit = savedUnit " + again)) << host.error;
            unit = host.manager->FindUnit(std::string(c.unit) + "Again");
        }
        ASSERT_NE(unit, nullptr);
        // A refused unit must not use up a priority, so the unit added afterwards still gets 1.
        EXPECT_EQ(unit->GetPriority(), 1);
        EXPECT_EQ(unit->GetRootObject(), host.scene->FindObject("CarDummy", ObjectTypeAny));
        host.Frames(2);
        EXPECT_EQ(host.manager->GetUnitCount(), 1);
        // Idle sets this global at its first resume, so the raw type tells whether the coroutine
        // ran at all during the two frames.
        EXPECT_EQ(GlobalType(host.L, "idled") == LUA_TBOOLEAN, c.runs);
    }
}

namespace
{
struct HostSideCase
{
    const char* name;
    const char* setup;
    // Only a part of the message is given, since a substring search is enough to show that the Lua
    // error was logged.
    const char* logged;
};

// The host makes its manager and adds a unit after the script removed or guarded what those steps fetch.
const HostSideCase kHostSideCases[] = {
    {"no coroutine library", "coroutine = nil", "LUA: attempt to index"},
    {"strict globals without the library",
     "rawset(_G, 'coroutine', nil) setmetatable(_G, {__index = function(_, k) error('undeclared ' .. k, 0) end})",
     "LUA: undeclared coroutine"},
    {"strict globals that refuse new names",
     "setmetatable(_G, {__newindex = function(_, k) error('undeclared ' .. k, 0) end})",
     "Error while adding unit \"Car\". undeclared Car\n"},
};
} // namespace

// These steps are called from C++ with no script around them, so a Lua error has no script to go
// to. It must be caught and logged inside the call, and the updates after it must still run.
TEST(UnitHostCalls, AScriptsGuardedGlobalsAreLoggedAndTheFrameGoesOn)
{
    for (const HostSideCase& c : kHostSideCases)
    {
        SCOPED_TRACE(c.name);
        UnitTestHost host;
        host.AddUnitObjects("CarDummy", "CarMesh", D3DXVECTOR3(0, 0, 0));
        ASSERT_TRUE(host.Run("function Unit:Idle() while true do coroutine.yield() end end"));
        ASSERT_TRUE(host.Run(c.setup)) << host.error;
        LogWatch log;
        // Made after the setup, so that its constructor already meets the changed globals, and
        // after the LogWatch, so that its messages are seen. As a later local it is destroyed
        // before the host whose Lua state it uses.
        UnitManager manager(host.L);
        manager.SetScene(host.scene);
        manager.SetSurface(host.surface);
        CUnit* unit = manager.AddUnitObject("CarDummy", "CarMesh", "Car", "Idle", host.L);
        manager.Update(host.L);
        manager.Update(host.L);
        EXPECT_EQ(lua_gettop(host.L), 0);
        EXPECT_TRUE(Contains(log.Added(), c.logged)) << log.Added();
        // Either the unit is there whole, or nothing of it is.
        EXPECT_EQ(manager.GetUnitCount(), unit ? 1 : 0);
        EXPECT_EQ(GlobalType(host.L, "Car"), unit ? LUA_TUSERDATA : LUA_TNIL);
    }
}
