#include "Engine/LuaState.h"

#include "Engine/Log.h"
#include "Engine/LuaArguments.h"
#include "Engine/LuaBinding.h"
#include "Engine/RandomUtils.h"
#include "Engine/lua_GeomObject.h"
#include "Engine/lua_Object.h"
#include "Engine/lua_Proxy.h"
#include "Engine/lua_Scene.h"

#include <cfloat>

namespace
{
// Registry key of the main thread.
const char kMainStateKey[] = "Tarnwick.MainState";
} // namespace

void RememberLuaMainState(lua_State* L)
{
    if (!L)
        return;
    if (lua_pushthread(L) == 1)
        lua_setfield(L, LUA_REGISTRYINDEX, kMainStateKey);
    else
        lua_pop(L, 1);
}

lua_State* GetLuaMainState(lua_State* L)
{
    if (!L)
        return nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, kMainStateKey);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    if (main)
        return main;
    RememberLuaMainState(L);
    return L;
}

lua_State* InitLuaState()
{
    lua_State* L = luaL_newstate();
    if (!L)
        return nullptr;
    const int top = lua_gettop(L);
    RememberLuaMainState(L);
    luaL_openlibs(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "math");
    lua_getfield(L, -1, "randomseed");
    lua_remove(L, -2);
    lua_pushnumber(L, RandomFloat(-FLT_MIN, FLT_MAX));
    if (lua_pcall(L, 1, 0, 0) != 0)
    {
        LogPrintf(&g_MainLog, "LUA: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    CheckLuaStackSize(L, "InitLuaState", top);
    return L;
}

lua_Proxy* RegisterLuaClasses(lua_State* L)
{
    RememberLuaMainState(L);
    LuaBinding<lua_Proxy>::Register(L);
    lua_getfield(L, LUA_GLOBALSINDEX, lua_Proxy::s_LuaClassName);
    lua_call(L, 0, 1);
    lua_Proxy* proxy = LuaBinding<lua_Proxy>::Check(L, lua_gettop(L));
    lua_setfield(L, LUA_GLOBALSINDEX, "Proxy");
    LuaBinding<lua_Scene>::Register(L);
    LuaBinding<lua_Object>::Register(L);
    LuaBinding<lua_GeomObject>::Register(L);
    return proxy;
}

void* CreateLuaInstance(lua_State* L, const char* className)
{
    lua_getfield(L, LUA_GLOBALSINDEX, className);
    if (lua_pcall(L, 0, 1, 0) != 0)
    {
        LogPrintf(&g_MainLog, "FAILED to create a %s: %s\n", className, lua_tostring(L, -1));
        lua_pop(L, 1);
        lua_pushnil(L);
        return nullptr;
    }
    bool ours = false;
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_getmetatable(L, -1))
    {
        luaL_getmetatable(L, className);
        ours = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
    }
    if (!ours)
    {
        LogPrintf(&g_MainLog, "FAILED to create a %s: the global no longer makes one\n", className);
        lua_pop(L, 1);
        lua_pushnil(L);
        return nullptr;
    }
    return static_cast<LuaUserdataBox<void>*>(lua_touserdata(L, -1))->pObject;
}

LuaRunResult RunLuaCoroutine(lua_State* L, const std::string& coroutineName, const std::function<int()>& pushArguments,
                             bool continueAfterCreateFailure, std::string& message)
{
    const int base = lua_gettop(L) - 1;
    lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
    lua_getfield(L, -1, "create");
    lua_remove(L, -2);
    lua_insert(L, -2);
    LuaRunResult result = LuaRunResult::Started;
    if (lua_pcall(L, 1, 1, 0) != 0)
    {
        LogPrintf(&g_MainLog, "LUA: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        if (!continueAfterCreateFailure)
        {
            lua_settop(L, base);
            return LuaRunResult::CreateFailed;
        }
        lua_pushnil(L);
        result = LuaRunResult::CreateFailed;
    }
    lua_setfield(L, LUA_GLOBALSINDEX, coroutineName.c_str());

    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_remove(L, -2);
    lua_getfield(L, LUA_GLOBALSINDEX, coroutineName.c_str());
    const int arguments = pushArguments ? pushArguments() : 0;
    if (lua_pcall(L, 1 + arguments, LUA_MULTRET, 0) != 0)
    {
        LogPrintf(&g_MainLog, "LUA: %s\n", lua_tostring(L, -1));
        lua_settop(L, top);
        return LuaRunResult::ResumeFailed;
    }
    if (lua_gettop(L) - top == 2 && lua_type(L, top + 1) == LUA_TBOOLEAN && !lua_toboolean(L, top + 1))
    {
        const char* text = lua_tostring(L, top + 2);
        message = text ? text : "";
        result = LuaRunResult::CoroutineFailed;
    }
    lua_settop(L, top);
    return result;
}

bool RunProxyInit(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "Proxy");
    if (!lua_isuserdata(L, -1))
    {
        LogPrintf(&g_MainLog, "Error: RunProxyInit found no global \"Proxy\".\n");
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, "Init");
    lua_remove(L, -2);
    std::string message;
    const LuaRunResult result = RunLuaCoroutine(
        L, "Proxy_Coroutine",
        [L]() {
            lua_getfield(L, LUA_GLOBALSINDEX, "Proxy");
            return 1;
        },
        false, message);
    if (result == LuaRunResult::CoroutineFailed)
        LogPrintf(&g_MainLog, "LUA: %s\n", message.c_str());
    return result == LuaRunResult::Started;
}
