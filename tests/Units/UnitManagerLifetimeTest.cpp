// A manager the host took lives until the host deletes it, whatever scripts do with its object meanwhile; a script
// that kept the object of a deleted manager gets neutral results; a script's own manager goes with the collector.
#include "UnitTestHost.h"

#include "Support/LogWatch.h"
#include "Support/PoisonedFrees.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A manager the script made as "Own", given a scene by the host but not taken: the collector's. Units of it idle.
UnitManager* MakeScriptsOwnManager(UnitTestHost& host)
{
    host.AddUnitObjects("CarDummy", "CarMesh", D3DXVECTOR3(0, 0, 0));
    if (!host.Run("function Unit:Idle() while true do coroutine.yield() end end Own = UnitManager()"))
        return nullptr;
    lua_getfield(host.L, LUA_GLOBALSINDEX, "Own");
    UnitManager* own = LuaBinding<UnitManager>::Check(host.L, -1);
    lua_pop(host.L, 1);
    own->SetScene(host.scene);
    own->SetSurface(host.surface);
    return own;
}

// Where a script drops the global "Manager" and collects: in a unit's coroutine inside the host's Update (before
// the pass reaches a second unit), or in the class "Unit" that the manager's own AddUnit calls.
struct ManagerDrop
{
    const char* when;
    const char* script;
    int units;
    const char* droppedAfterThreeFrames;
};

const ManagerDrop kManagerDrops[] = {
    {"inside Update",
     "Manager:AddUnit('CarDummy', 'CarMesh', 'LifetimeDropper', 'DropTheManager') "
     "Manager:AddUnit('BusDummy', 'BusMesh', 'LifetimeWalker', 'Walk')",
     2, "3"},
    {"inside AddUnit",
     "local make = Unit "
     "Unit = setmetatable({}, {__call = function() Manager = nil collectgarbage() collectgarbage() return make() end}) "
     "Manager:AddUnit('BusDummy', 'BusMesh', 'LifetimeAdded', 'Walk') Unit = make",
     1, "0"},
};
} // namespace

TEST(UnitManagerLifetime, AManagerTheHostTookOutlivesItsDroppedGlobal)
{
    for (const ManagerDrop& c : kManagerDrops)
    {
        SCOPED_TRACE(c.when);
        // Whatever is freed meanwhile is filled with a pattern: a pass that went on over a freed unit would fail.
        PoisonedFrees poison;
        UnitTestHost host;
        host.AddUnitObjects("CarDummy", "CarMesh", D3DXVECTOR3(0, 0, 0));
        host.AddUnitObjects("BusDummy", "BusMesh", D3DXVECTOR3(50, 0, 0));
        ASSERT_TRUE(host.Run("dropped, walked = 0, 0 "
                             "function Unit:DropTheManager() Manager = nil collectgarbage() collectgarbage() "
                             "while true do dropped = dropped + 1 coroutine.yield() end end "
                             "function Unit:Walk() while true do walked = walked + 1 coroutine.yield() end end"))
            << host.error;
        LogWatch log;
        ASSERT_TRUE(host.Run(c.script)) << host.error;
        host.Frame();
        EXPECT_EQ(host.Eval("Manager"), "nil");
        EXPECT_FALSE(Contains(log.Added(), "Unit manager deleted.")) << log.Added();

        // The host's next frames run every unit, the one whose script dropped the manager too.
        ASSERT_EQ(host.manager->GetUnitCount(), c.units);
        host.Frames(2);
        EXPECT_EQ(host.Eval("walked"), "3");
        EXPECT_EQ(host.Eval("dropped"), c.droppedAfterThreeFrames);
        EXPECT_FALSE(Contains(log.Added(), "Error while updating units")) << log.Added();

        // The manager ends when the host deletes it, once.
        LogWatch deleting;
        delete host.manager;
        host.manager = nullptr;
        ASSERT_TRUE(host.Run("collectgarbage() collectgarbage()")) << host.error;
        EXPECT_EQ(Occurrences(deleting.Added(), "Unit manager deleted. \n"), 1u) << deleting.Added();
        EXPECT_TRUE(PoisonedFrees::Untouched());
    }
}

namespace
{
struct CallOnDeletedManager
{
    const char* call;
    const char* results;
    const char* method;
};

const CallOnDeletedManager kCallsOnDeletedManager[] = {
    {"kept:AddUnit('CarDummy', 'CarMesh', 'LifetimeLate', 'Idle')", "1:nil", "AddUnit"},
    {"kept:Clone('LifetimeKept', '_2', 'Idle')", "1:false", "Clone"},
    {"kept:GetUnit('LifetimeKept')", "1:nil", "GetUnit"},
    {"kept:GetCustomPathLength('Route')", "1:0", "GetCustomPathLength"},
    {"kept:ReversePathPoints()", "0", "ReversePathPoints"},
    {"kept:DeleteUnit('LifetimeKept')", "0", "DeleteUnit"},
};
} // namespace

TEST(UnitManagerLifetime, TheObjectOfADeletedManagerGivesNeutralResults)
{
    UnitTestHost host;
    host.AddUnitObjects("CarDummy", "CarMesh", D3DXVECTOR3(0, 0, 0));
    ASSERT_TRUE(host.Run("function Unit:Idle() while true do coroutine.yield() end end "
                         "Manager:AddUnit('CarDummy', 'CarMesh', 'LifetimeKept', 'Idle') kept = Manager"))
        << host.error;
    delete host.manager;
    host.manager = nullptr;
    for (const CallOnDeletedManager& c : kCallsOnDeletedManager)
    {
        SCOPED_TRACE(c.call);
        LogWatch log;
        EXPECT_EQ(host.Results(c.call), c.results) << host.error;
        EXPECT_TRUE(Contains(log.Added(), std::string("Error: UnitManager:") + c.method +
                                              " called on a manager that has been deleted.\n"))
            << log.Added();
    }
    LogWatch collecting;
    ASSERT_TRUE(host.Run("kept, Manager = nil, nil collectgarbage() collectgarbage()")) << host.error;
    EXPECT_FALSE(Contains(collecting.Added(), "Unit manager deleted.")) << collecting.Added();
    EXPECT_EQ(lua_gettop(host.L), 0);
}

TEST(UnitManagerLifetime, AManagerAScriptMadeForItselfGoesWithTheCollector)
{
    UnitTestHost host;
    LogWatch log;
    ASSERT_TRUE(host.Run("Own = UnitManager() Own = nil collectgarbage() collectgarbage()")) << host.error;
    EXPECT_EQ(Occurrences(log.Added(), "Unit manager deleted. \n"), 1u) << log.Added();
}

TEST(UnitManagerLifetime, OnlyAManagersObjectCanBeTaken)
{
    UnitTestHost host;
    const char* const others[] = {"42", "{}", "Proxy", "Unit()", "MainScene"};
    ASSERT_TRUE(host.Run("MainScene = Proxy:GetScene()")) << host.error;
    for (const char* other : others)
    {
        SCOPED_TRACE(other);
        ASSERT_TRUE(host.Run(std::string("probe = ") + other)) << host.error;
        lua_getfield(host.L, LUA_GLOBALSINDEX, "probe");
        EXPECT_EQ(UnitManager::TakeFromLua(host.L, -1), nullptr);
        lua_pop(host.L, 1);
    }
    // Taking the host's own manager again gives the same one.
    lua_getfield(host.L, LUA_GLOBALSINDEX, "Manager");
    EXPECT_EQ(UnitManager::TakeFromLua(host.L, -1), host.manager);
    lua_pop(host.L, 1);
}

namespace
{
// An object that only its own method's call holds, while a script that method runs collects: a guarded table of
// globals when a unit looks up its coroutine's global, a replaced class "Unit" when a manager adds a unit.
struct CollectedInsideItsMethod
{
    const char* object;
    const char* call;
    // What the object logs when it is deleted, if anything.
    const char* deletedLine;
};

const CollectedInsideItsMethod kCollectedInsideItsMethod[] = {
    {"a unit",
     "setmetatable(_G, {__index = function() collectgarbage() collectgarbage() end}) "
     "Unit():AddCoroutine('Idle') setmetatable(_G, nil)",
     nullptr},
    {"a manager",
     "local make = Unit "
     "Unit = setmetatable({}, {__call = function() Own = nil collectgarbage() collectgarbage() return make() end}) "
     "Own:AddUnit('CarDummy', 'CarMesh', 'LifetimeOwn', 'Idle') Unit = make",
     "Unit manager deleted. \n"},
};
} // namespace

TEST(UnitManagerLifetime, AScriptsOwnObjectLivesThroughItsOwnMethod)
{
    for (const CollectedInsideItsMethod& c : kCollectedInsideItsMethod)
    {
        SCOPED_TRACE(c.object);
        PoisonedFrees poison;
        UnitTestHost host;
        UnitManager* own = MakeScriptsOwnManager(host);
        ASSERT_NE(own, nullptr) << host.error;

        LogWatch log;
        ASSERT_TRUE(host.Run(c.call)) << host.error;
        EXPECT_TRUE(PoisonedFrees::Untouched()) << "the method wrote into its freed object";
        if (c.deletedLine)
            EXPECT_FALSE(Contains(log.Added(), c.deletedLine)) << log.Added();
        // Once the call is over the collector takes it.
        ASSERT_TRUE(host.Run("collectgarbage() collectgarbage()")) << host.error;
        if (c.deletedLine)
            EXPECT_EQ(Occurrences(log.Added(), c.deletedLine), 1u) << log.Added();
        EXPECT_TRUE(PoisonedFrees::Untouched());
        EXPECT_EQ(lua_gettop(host.L), 0);
    }
}

namespace
{
// The text with every "$" replaced by the name.
std::string Named(std::string text, const std::string& name)
{
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + name.size()))
        text.replace(at, 1, name);
    return text;
}

// A unit whose AddCoroutine meets guarded globals: a read of its own global (dropped beforehand) or the store of
// its new coroutine's global runs a hook that deletes the unit, or drops and collects the script's own manager that
// holds it. "$" stands for the unit's name.
struct EndedInsideItsMethod
{
    const char* how;
    const char* name;
    const char* manager;
    const char* metamethod;
    const char* hook;
    // What the hook saw, after it ran, of the unit it ended.
    const char* seen;
    // The host calls AddCoroutine itself instead of the script.
    bool fromHost;
};

const EndedInsideItsMethod kEndedInsideItsMethod[] = {
    {"deleted in a read of the globals", "LifetimeReadDeleted", "Manager", "__index",
     "Manager:DeleteUnit('$') seen = kept:GetName() .. ' ' .. tostring(Manager:GetUnit('$'))", "$ nil", false},
    {"deleted in a store to the globals", "LifetimeStoreDeleted", "Manager", "__newindex",
     "Manager:DeleteUnit('$') seen = kept:GetName() .. ' ' .. tostring(Manager:GetUnit('$')) .. ' ' .. "
     "tostring(rawget(_G, '$'))",
     "$ nil nil", false},
    {"deleted in a store while the host adds the coroutine", "LifetimeHostDeleted", "Manager", "__newindex",
     "Manager:DeleteUnit('$') seen = kept:GetName() .. ' ' .. tostring(Manager:GetUnit('$'))", "$ nil", true},
    {"its manager collected in a read of the globals", "LifetimeOwnRead", "Own", "__index",
     "Own = nil collectgarbage() collectgarbage() seen = kept:GetName() .. ' ' .. tostring(Own)", "$ nil", false},
    {"its manager collected in a store to the globals", "LifetimeOwnStore", "Own", "__newindex",
     "Own = nil collectgarbage() collectgarbage() seen = kept:GetName() .. ' ' .. tostring(Own)", "$ nil", false},
};
} // namespace

TEST(UnitManagerLifetime, AUnitEndedInsideItsOwnMethodGoesWhenTheMethodIsOver)
{
    for (const EndedInsideItsMethod& c : kEndedInsideItsMethod)
    {
        SCOPED_TRACE(c.how);
        PoisonedFrees poison;
        UnitTestHost host;
        UnitManager* own = MakeScriptsOwnManager(host);
        ASSERT_NE(own, nullptr) << host.error;
        const std::string manager = c.manager;
        const bool read = std::string(c.metamethod) == "__index";
        ASSERT_TRUE(host.Run(Named(manager + ":AddUnit('CarDummy', 'CarMesh', '$', 'Idle') kept = $ seen = ''" +
                                       (read ? " $ = nil" : ""),
                                   c.name)))
            << host.error;
        CUnit* unit = (manager == "Own" ? own : host.manager)->FindUnit(c.name);
        ASSERT_NE(unit, nullptr);

        LogWatch log;
        const std::string hooked = std::string("local hooked = false setmetatable(_G, {") + c.metamethod +
                                   " = function(t, k, v) if v ~= nil then rawset(t, k, v) end "
                                   "if not hooked then hooked = true " +
                                   Named(c.hook, c.name) + " end end})";
        if (c.fromHost)
        {
            ASSERT_TRUE(host.Run(hooked)) << host.error;
            unit->AddCoroutine(host.L, "Idle");
            ASSERT_TRUE(host.Run("setmetatable(_G, nil)")) << host.error;
        }
        else
        {
            ASSERT_TRUE(host.Run(hooked + " kept:AddCoroutine('Idle') setmetatable(_G, nil)")) << host.error;
        }
        EXPECT_TRUE(PoisonedFrees::Untouched()) << "the method wrote into its freed unit";
        // Inside the hook the unit still answered, but its manager had let it go at once.
        EXPECT_EQ(host.Eval("seen"), Named(c.seen, c.name));

        // Once the method is over the unit is gone: its name, its global and its object's methods.
        EXPECT_EQ(host.manager->FindUnit(c.name), nullptr);
        EXPECT_EQ(host.manager->GetUnitCount(), 0);
        EXPECT_EQ(host.Eval(c.name), "nil");
        EXPECT_EQ(host.Eval("kept:GetName()"), "");
        EXPECT_EQ(Occurrences(log.Added(), "Unit manager deleted. \n"), manager == "Own" ? 1u : 0u) << log.Added();
        ASSERT_TRUE(host.Run("kept = nil collectgarbage() collectgarbage()")) << host.error;
        EXPECT_TRUE(PoisonedFrees::Untouched());
        EXPECT_EQ(lua_gettop(host.L), 0);
    }
}

namespace
{
// The class "Unit" rewritten to delete the unit being cloned before it makes the clone's object.
struct SourceDeletedWhileCloned
{
    const char* how;
    const char* name;
    bool fromHost;
};

const SourceDeletedWhileCloned kSourcesDeletedWhileCloned[] = {
    {"a script's clone", "LifetimeScriptSource", false},
    {"the host's clone", "LifetimeHostSource", true},
};
} // namespace

TEST(UnitManagerLifetime, AUnitDeletedWhileItIsClonedHandsOnItsSettingsFirst)
{
    for (const SourceDeletedWhileCloned& c : kSourcesDeletedWhileCloned)
    {
        SCOPED_TRACE(c.how);
        PoisonedFrees poison;
        UnitTestHost host;
        host.AddUnitObjects("CarDummy", "CarMesh", D3DXVECTOR3(0, 0, 0));
        ASSERT_TRUE(host.Run(Named("function Unit:Idle() while true do coroutine.yield() end end "
                                   "Manager:AddUnit('CarDummy', 'CarMesh', '$', 'Idle') $:SetSpeed(7) "
                                   "savedUnit = Unit Unit = setmetatable({}, {__call = function() "
                                   "Manager:DeleteUnit('$') return savedUnit() end})",
                                   c.name)))
            << host.error;
        if (c.fromHost)
        {
            EXPECT_NE(host.manager->Clone(c.name, "_2", "Idle", host.L), nullptr);
        }
        else
        {
            EXPECT_EQ(host.Eval(Named("Manager:Clone('$', '_2', 'Idle')", c.name)), "true");
        }
        ASSERT_TRUE(host.Run("Unit = savedUnit")) << host.error;
        EXPECT_TRUE(PoisonedFrees::Untouched());

        // The clone took the settings of its source, which went once the clone was made.
        EXPECT_EQ(host.Eval(Named("$_2:GetSpeed()", c.name)), "7");
        EXPECT_EQ(host.manager->FindUnit(c.name), nullptr);
        EXPECT_EQ(host.Eval(c.name), "nil");
        EXPECT_EQ(host.manager->GetUnitCount(), 1);
        EXPECT_EQ(lua_gettop(host.L), 0);
    }
}

TEST(UnitManagerLifetime, AUnitDeletedByAFinaliserInsideItsOwnMethodGoesWhenTheMethodIsOver)
{
    PoisonedFrees poison;
    UnitTestHost host;
    host.AddUnitObjects("CarDummy", "CarMesh", D3DXVECTOR3(0, 0, 0));
    ASSERT_TRUE(host.Run("function Unit:Idle() while true do coroutine.yield() end end "
                         "Manager:AddUnit('CarDummy', 'CarMesh', 'LifetimeFinalised', 'Idle') kept = LifetimeFinalised "
                         "calling, ranWhileCalling = false, 'no'"))
        << host.error;
    // The collector runs a whole cycle at every allocation, so the first one after the proxy is dropped (the number
    // SetVariable turns into text) runs the proxy's finaliser, which deletes the unit, inside the method.
    ASSERT_TRUE(host.Run("collectgarbage('setpause', 0) collectgarbage('setstepmul', 10000000) collectgarbage() "
                         "local function arm() local p = newproxy(true) getmetatable(p).__gc = function() "
                         "ranWhileCalling = calling Manager:DeleteUnit('LifetimeFinalised') end end "
                         "arm() calling = true kept:SetVariable('Mood', 42) calling = false "
                         "collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)"))
        << host.error;
    EXPECT_EQ(host.Eval("ranWhileCalling"), "true");
    EXPECT_TRUE(PoisonedFrees::Untouched()) << "the method wrote into its freed unit";
    EXPECT_EQ(host.manager->FindUnit("LifetimeFinalised"), nullptr);
    EXPECT_EQ(host.Eval("LifetimeFinalised"), "nil");
    EXPECT_EQ(host.Eval("kept:GetName()"), "");
    EXPECT_EQ(lua_gettop(host.L), 0);
}
