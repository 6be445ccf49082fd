// The host's proxy and the scene wrappers it made stay sound whatever a script's handlers do meanwhile: dropping the
// proxy's global, registering values while the host walks them, or a main scene the host replaced and removes.
#include "Engine/GeomObject.h"
#include "Engine/LuaCtrlValue.h"
#include "Engine/LuaState.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/TuningControl.h"
#include "Engine/lua_Proxy.h"

#include "Support/DestroyedInPlace.h"
#include "Support/LogWatch.h"
#include "Support/LuaTestHost.h"
#include "Support/PoisonedFrees.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Whatever the proxy or its lists free meanwhile is filled with a pattern, so a walk that goes on over it fails.
class LuaProxyLifetimeTest : public ::testing::Test
{
  protected:
    LuaProxyLifetimeTest() : host(InitLuaState())
    {
        proxy = RegisterLuaClasses(host.L);
        proxy->SetTuningControl(&tuning);
    }

    PoisonedFrees poison;
    TuningControl tuning;
    LuaTestHost host;
    lua_Proxy* proxy = nullptr;
};

// A handler drops the global "Proxy" and collects, on its first run (at its registration) or on its second (inside
// the host's walk, with a value registered after it still to come).
struct DroppingHandler
{
    const char* when;
    int dropOnRun;
    const char* registrations;
};

const DroppingHandler kDroppingHandlers[] = {
    {"at its registration", 1,
     "Proxy:RegisterInCtrl('W', 'W', true, 'OnOther') Proxy:RegisterInCtrl('V', 'V', true, 'OnValue')"},
    {"inside UpdateCtrlValues", 2,
     "Proxy:RegisterInCtrl('V', 'V', true, 'OnValue') Proxy:RegisterInCtrl('W', 'W', true, 'OnOther')"},
};
} // namespace

TEST(LuaProxyLifetime, AHandlerThatDropsTheProxyLeavesTheHostsProxyWhole)
{
    for (const DroppingHandler& c : kDroppingHandlers)
    {
        SCOPED_TRACE(c.when);
        PoisonedFrees poison;
        TuningControl tuning;
        LuaTestHost host(InitLuaState());
        lua_Proxy* proxy = RegisterLuaClasses(host.L);
        proxy->SetTuningControl(&tuning);
        LogWatch log;
        ASSERT_TRUE(host.Run("values, others = 0, 0 function OnValue(v) values = values + 1 if values == " +
                             std::to_string(c.dropOnRun) +
                             " then Proxy = nil collectgarbage() collectgarbage() end end "
                             "function OnOther(v) others = others + 1 end"))
            << host.error;
        ASSERT_TRUE(host.Run(c.registrations)) << host.error;
        proxy->UpdateCtrlValues(host.L);
        EXPECT_EQ(host.Eval("Proxy"), "nil");
        EXPECT_FALSE(Contains(log.Added(), "Lua proxy deleted.")) << log.Added();

        // Every later call of the host finds its proxy as it was.
        ASSERT_EQ(proxy->GetCtrlValues().size(), 2u);
        *tuning.GetValue("LuaVariables.V") = 4.0f;
        *tuning.GetValue("LuaVariables.W") = 5.0f;
        proxy->UpdateCtrlValues(host.L);
        EXPECT_EQ(host.Eval("V .. ':' .. W"), "4:5");
        EXPECT_EQ(host.Eval("values .. ':' .. others"), "3:3");
        proxy->AddChangedValue("LuaVariables.V");
        EXPECT_TRUE(proxy->IsValueChanged("LuaVariables.V"));
        proxy->OnCameraChanged(host.L);
        // Without the global the script's Render cannot be found, which is logged.
        LogWatch frame;
        proxy->Render(host.L);
        EXPECT_TRUE(Contains(frame.Added(), "LUA: ")) << frame.Added();
        EXPECT_FALSE(proxy->IsValueChanged("LuaVariables.V"));
        EXPECT_FALSE(RunProxyInit(host.L));
        EXPECT_EQ(lua_gettop(host.L), 0);

        // The proxy ends with the state, once.
        LogWatch closing;
        lua_close(host.L);
        host.L = nullptr;
        EXPECT_EQ(Occurrences(closing.Added(), "Lua proxy deleted.\n"), 1u) << closing.Added();
        EXPECT_TRUE(PoisonedFrees::Untouched());
    }
}

TEST_F(LuaProxyLifetimeTest, AValueRegisteredDuringTheWalkIsUpdatedOnlyAtItsRegistration)
{
    ASSERT_TRUE(host.Run("a, b, c = 0, 0, 0 "
                         "function OnA(v) a = a + 1 if a == 2 then Proxy:RegisterInCtrl('C', 'C', true, 'OnC') end end "
                         "function OnB(v) b = b + 1 end "
                         "function OnC(v) c = c + 1 end "
                         "Proxy:RegisterInCtrl('A', 'A', true, 'OnA') Proxy:RegisterInCtrl('B', 'B', true, 'OnB')"))
        << host.error;
    // The list is full, so the registration inside the walk moves it.
    ASSERT_EQ(proxy->GetCtrlValues().size(), proxy->GetCtrlValues().capacity());

    proxy->UpdateCtrlValues(host.L);
    EXPECT_EQ(host.Eval("a .. ':' .. b .. ':' .. c"), "2:2:1");
    ASSERT_EQ(proxy->GetCtrlValues().size(), 3u);

    // The next walk updates the new value with the others.
    *tuning.GetValue("LuaVariables.C") = 6.0f;
    proxy->UpdateCtrlValues(host.L);
    EXPECT_EQ(host.Eval("a .. ':' .. b .. ':' .. c"), "3:3:2");
    EXPECT_EQ(host.Eval("C"), "6");
    EXPECT_TRUE(PoisonedFrees::Untouched());
    EXPECT_EQ(lua_gettop(host.L), 0);
}

TEST_F(LuaProxyLifetimeTest, RemovingTheSceneTheMainWrapperStandsForDetachesItAfterSetScene)
{
    DestroyedInPlace<Scene> first(nullptr);
    Scene second(nullptr);
    Object* post = new Object("Post");
    first.Get()->GetRoot()->AddChild(post);
    ASSERT_TRUE(first.Get()->AddObject(post));
    proxy->SetScene(first.Get());
    ASSERT_TRUE(host.Run("main = Proxy:GetScene() post = main:GetObject('Post') post:OutputDebugInfo(true)"))
        << host.error;
    ASSERT_EQ(host.Eval("main:HasObject('Post')"), "true");

    // The host moves on to another scene, then lets go of the first one and deletes it.
    proxy->SetScene(&second);
    proxy->RemoveScene(first.Get());
    first.Destroy();

    // The wrapper and its object's wrapper are gone with the scene: scripts get an error, not the freed scene.
    EXPECT_FALSE(host.Run("return main:HasObject('Post')"));
    EXPECT_FALSE(host.Run("return post:GetName()"));
    EXPECT_EQ(host.Eval("getmetatable(MainScene)"), "nil");
    proxy->Render(host.L);
    ASSERT_TRUE(host.Run("main, post = nil, nil collectgarbage() collectgarbage()")) << host.error;
    EXPECT_TRUE(first.IsUntouched()) << "nothing wrote into the deleted scene";
    EXPECT_EQ(proxy->GetMainScene(), &second);
    EXPECT_EQ(lua_gettop(host.L), 0);
}

TEST_F(LuaProxyLifetimeTest, AScriptsOwnProxyLivesThroughItsOwnMethod)
{
    // Nothing but the call holds the new proxy; the scene class it calls collects first.
    LogWatch log;
    ASSERT_TRUE(host.Run("local make = lua_Scene "
                         "lua_Scene = setmetatable({}, {__call = function() collectgarbage() collectgarbage() "
                         "return make() end}) "
                         "made = lua_Proxy():GetScene() lua_Scene = make"))
        << host.error;
    EXPECT_FALSE(Contains(log.Added(), "Lua proxy deleted.")) << log.Added();
    EXPECT_TRUE(PoisonedFrees::Untouched()) << "the method wrote into its freed proxy";
    EXPECT_EQ(host.Eval("getmetatable(made) == lua_Scene"), "true");

    // Once the call is over the collector takes it, and its scene wrapper with it.
    ASSERT_TRUE(host.Run("collectgarbage() collectgarbage()")) << host.error;
    EXPECT_EQ(Occurrences(log.Added(), "Lua proxy deleted.\n"), 1u) << log.Added();
    EXPECT_EQ(host.Eval("getmetatable(made)"), "nil");
    EXPECT_TRUE(PoisonedFrees::Untouched());
    EXPECT_EQ(lua_gettop(host.L), 0);
}
