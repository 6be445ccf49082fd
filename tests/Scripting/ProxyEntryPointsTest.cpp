// The host runs Init, Render and CameraChanged of whatever the global "Proxy" holds, read as a script reads
// Proxy.Init; a value that cannot be indexed is a logged failure of the run.
#include "Engine/LuaState.h"
#include "Engine/lua_Proxy.h"

#include "Support/LogWatch.h"
#include "Support/LuaTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(ProxyEntryPoints, RunOnATableTheScriptPutInPlaceOfTheProxy)
{
    LuaTestHost host(InitLuaState());
    lua_Proxy* proxy = RegisterLuaClasses(host.L);
    ASSERT_TRUE(host.Run("calls = '' Proxy = {} "
                         "function Proxy:Init() calls = calls .. 'init:' .. tostring(self == Proxy) .. ' ' end "
                         "function Proxy:Render() calls = calls .. 'render ' end "
                         "function Proxy:CameraChanged() calls = calls .. 'camera ' end"))
        << host.error;
    LogWatch log;
    EXPECT_TRUE(RunProxyInit(host.L));
    proxy->Render(host.L);
    proxy->OnCameraChanged(host.L);
    EXPECT_EQ(host.Eval("calls"), "init:true render camera ");
    EXPECT_EQ(log.Added(), "");
    EXPECT_EQ(lua_gettop(host.L), 0);

    // Without CameraChanged the camera change is quiet, as on the proxy itself.
    ASSERT_TRUE(host.Run("Proxy.CameraChanged = nil")) << host.error;
    LogWatch quiet;
    proxy->OnCameraChanged(host.L);
    EXPECT_EQ(quiet.Added(), "");
    EXPECT_EQ(lua_gettop(host.L), 0);
}

namespace
{
// What the global holds, a part of the "LUA: " line that Init and Render log for it, and whether the camera
// change logs one too (it is quiet when it finds no function).
struct UnreadableProxy
{
    const char* value;
    const char* logged;
    bool cameraLogs;
};

const UnreadableProxy kUnreadableProxies[] = {
    {"nil", "attempt to index", true},
    {"42", "attempt to index", true},
    {"true", "attempt to index", true},
    // A string is indexed through the string library, where no entry point lives: the runs have no function.
    {"'text'", "bad argument #1", false},
};
} // namespace

TEST(ProxyEntryPoints, AProxyThatCannotBeReadLogsEachRunOnTheScriptsLine)
{
    for (const UnreadableProxy& c : kUnreadableProxies)
    {
        SCOPED_TRACE(c.value);
        LuaTestHost host(InitLuaState());
        lua_Proxy* proxy = RegisterLuaClasses(host.L);
        ASSERT_TRUE(host.Run(std::string("Proxy = ") + c.value)) << host.error;

        LogWatch init;
        EXPECT_FALSE(RunProxyInit(host.L));
        EXPECT_TRUE(Contains(init.Added(), std::string("LUA: "))) << init.Added();
        EXPECT_TRUE(Contains(init.Added(), c.logged)) << init.Added();
        EXPECT_FALSE(Contains(init.Added(), "Error: ")) << init.Added();
        EXPECT_EQ(lua_gettop(host.L), 0);

        LogWatch render;
        proxy->AddChangedValue("LuaVariables.A");
        proxy->Render(host.L);
        EXPECT_TRUE(Contains(render.Added(), "LUA: ")) << render.Added();
        EXPECT_TRUE(Contains(render.Added(), c.logged)) << render.Added();
        EXPECT_FALSE(proxy->IsValueChanged("LuaVariables.A"));
        EXPECT_EQ(lua_gettop(host.L), 0);

        LogWatch camera;
        proxy->OnCameraChanged(host.L);
        EXPECT_EQ(Occurrences(camera.Added(), "LUA: "), c.cameraLogs ? 1u : 0u) << camera.Added();
        EXPECT_EQ(lua_gettop(host.L), 0);
    }
}
