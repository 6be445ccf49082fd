/*
 * Creates Lua states, registers the host's classes and gives guarded access to globals and
 * coroutines. Global access and coroutine starts run as small C steps under lua_pcall, which get
 * their parameters as a light userdata pointing at a struct in the caller's frame; a raised error
 * thus comes back as a return value with its text reported. RunProxyInit builds on
 * RunLuaCoroutine. The main thread is kept in the registry, so it can be found from a coroutine
 * too.
 */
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
    // lua_pushthread returns 1 for the main thread alone, so a coroutine never overwrites the
    // entry. Both branches take the pushed thread off again.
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
    // With no entry yet, L is recorded if it is the main thread; a coroutine is handed back as it
    // is and nothing is stored.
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
    // A script library that fails to seed is logged, and the state is still returned.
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
    // The instance is made by calling the class's global, as a script would. The call is
    // unprotected, so an error here passes on to the caller.
    lua_call(L, 0, 1);
    lua_Proxy* proxy = LuaBinding<lua_Proxy>::Check(L, lua_gettop(L));
    // The host keeps the pointer, so a script that drops the global must not free the proxy: the registry holds
    // it until the state closes.
    lua_pushvalue(L, -1);
    // luaL_ref takes the copy and the lua_setfield after it takes the original, which leaves the
    // stack level.
    luaL_ref(L, LUA_REGISTRYINDEX);
    lua_setfield(L, LUA_GLOBALSINDEX, "Proxy");
    LuaBinding<lua_Scene>::Register(L);
    LuaBinding<lua_Object>::Register(L);
    LuaBinding<lua_GeomObject>::Register(L);
    return proxy;
}

// Leaves exactly one value on the stack in all cases, the new instance or nil, so the caller's
// count does not depend on success.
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
    // A script may have reassigned the global, so the result counts only if its metatable is the
    // very one registered under className. Without this the cast at the end could read some other
    // userdata as a box.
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

namespace
{
// An error value such as a table or nil has no text and gives an empty one. The pointer leads into
// a Lua string, so it must be used before the value is popped.
const char* ErrorText(lua_State* L, int index)
{
    const char* text = lua_tostring(L, index);
    return text ? text : "";
}

// The error on top is popped and reported: into error when given, else to the log.
void ReportLuaRefusal(lua_State* L, std::string* error)
{
    if (error)
        error->assign(ErrorText(L, -1));
    else
        LogPrintf(&g_MainLog, "LUA: %s\n", ErrorText(L, -1));
    lua_pop(L, 1);
}

// Parameters of the two global steps; it lives in the caller's frame, which outlasts the lua_pcall
// that reads it.
struct GlobalAccess
{
    const char* name;
    // Null when the global itself is wanted.
    const char* field;
};

int GetGlobalStep(lua_State* L)
{
    const auto* access = static_cast<const GlobalAccess*>(lua_touserdata(L, 1));
    lua_getfield(L, LUA_GLOBALSINDEX, access->name);
    if (access->field)
        lua_getfield(L, -1, access->field);
    // Only the top value is returned; a global fetched on the way to its field goes with this
    // call's frame.
    return 1;
}

int SetGlobalStep(lua_State* L)
{
    const auto* access = static_cast<const GlobalAccess*>(lua_touserdata(L, 1));
    // Index 1 is the access and index 2 the value, which lua_setfield needs on top.
    lua_settop(L, 2);
    lua_setfield(L, LUA_GLOBALSINDEX, access->name);
    return 0;
}

// coroutine.create over the function given; the fetch of "coroutine" belongs to the create step.
int CreateCoroutineStep(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
    lua_getfield(L, -1, "create");
    lua_remove(L, -2);
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// Shared by RunLuaCoroutine, which fills it, and RunCoroutineStep, which reports back through
// failure and result.
struct CoroutineRun
{
    const char* name;
    const std::function<bool()>* pushFunction;
    const std::function<int()>* pushArguments;
    bool continueAfterCreateFailure;
    // What a Lua error raised now would mean.
    LuaRunResult failure;
    LuaRunResult result;
};

// The whole run inside one protected call; its one result is the message of a coroutine that failed at its start.
// Only plain data lives in this frame, so an error may unwind it.
int RunCoroutineStep(lua_State* L)
{
    auto* run = static_cast<CoroutineRun*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    if (!(*run->pushFunction)())
    {
        run->result = LuaRunResult::NoFunction;
        return 0;
    }
    run->result = LuaRunResult::Started;
    lua_pushcfunction(L, &CreateCoroutineStep);
    lua_insert(L, -2);
    if (lua_pcall(L, 1, 1, 0) != 0)
    {
        LogPrintf(&g_MainLog, "LUA: %s\n", ErrorText(L, -1));
        run->result = LuaRunResult::CreateFailed;
        if (!run->continueAfterCreateFailure)
            return 0;
        // Nil takes the place of the message, so that an older coroutine under this name is not
        // resumed by mistake.
        lua_pop(L, 1);
        lua_pushnil(L);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, run->name);

    // From here on a raised error means a failed resume, no longer a failed create.
    run->failure = LuaRunResult::ResumeFailed;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_remove(L, -2);
    lua_getfield(L, LUA_GLOBALSINDEX, run->name);
    // An empty function means no arguments; otherwise it pushes them and returns their count,
    // which must match what it pushed.
    const int arguments = *run->pushArguments ? (*run->pushArguments)() : 0;
    lua_call(L, 1 + arguments, LUA_MULTRET);
    // coroutine.resume does not raise for an error inside the coroutine: it returns false and the
    // message, two values. After a yield or a normal end the first value is true.
    if (lua_gettop(L) - top == 2 && lua_type(L, top + 1) == LUA_TBOOLEAN && !lua_toboolean(L, top + 1))
    {
        run->result = LuaRunResult::CoroutineFailed;
        return 1;
    }
    return 0;
}
} // namespace

// Leaves one value on the stack either way, nil after an error. True only means that nothing was
// raised: a name never set also gives true, with nil, so callers still test the type.
bool GetLuaGlobal(lua_State* L, const char* name, const char* field, std::string* error)
{
    GlobalAccess access{name, field};
    lua_pushcfunction(L, &GetGlobalStep);
    lua_pushlightuserdata(L, &access);
    if (lua_pcall(L, 1, 1, 0) == 0)
        return true;
    ReportLuaRefusal(L, error);
    lua_pushnil(L);
    return false;
}

// Expects the value on top of the stack and consumes it on success and failure alike. The two
// inserts turn it into step, access, value, the order lua_pcall needs.
bool SetLuaGlobal(lua_State* L, const char* name, std::string* error)
{
    GlobalAccess access{name, nullptr};
    lua_pushcfunction(L, &SetGlobalStep);
    lua_insert(L, -2);
    lua_pushlightuserdata(L, &access);
    lua_insert(L, -2);
    if (lua_pcall(L, 2, 0, 0) == 0)
        return true;
    ReportLuaRefusal(L, error);
    return false;
}

LuaRunResult RunLuaCoroutine(lua_State* L, const std::string& coroutineName, const std::function<bool()>& pushFunction,
                             const std::function<int()>& pushArguments, bool continueAfterCreateFailure,
                             std::string& message)
{
    const int base = lua_gettop(L);
    CoroutineRun run;
    run.name = coroutineName.c_str();
    run.pushFunction = &pushFunction;
    run.pushArguments = &pushArguments;
    run.continueAfterCreateFailure = continueAfterCreateFailure;
    run.failure = LuaRunResult::CreateFailed;
    run.result = LuaRunResult::Started;
    lua_pushcfunction(L, &RunCoroutineStep);
    lua_pushlightuserdata(L, &run);
    // If the step itself raises, its result field is stale, and failure tells which phase was
    // running.
    if (lua_pcall(L, 1, 1, 0) != 0)
    {
        LogPrintf(&g_MainLog, "LUA: %s\n", ErrorText(L, -1));
        lua_settop(L, base);
        return run.failure;
    }
    // Copied before lua_settop drops the string; for other results message is left as it was.
    if (run.result == LuaRunResult::CoroutineFailed)
        message = ErrorText(L, -1);
    lua_settop(L, base);
    return run.result;
}

bool RunProxyInit(lua_State* L)
{
    std::string message;
    const LuaRunResult result = RunLuaCoroutine(
        L, "Proxy_Coroutine",
        [L]() {
            // Read as a script reads Proxy.Init, whatever the global holds: a value that cannot be indexed raises
            // inside the run's protected call, which logs it.
            lua_getfield(L, LUA_GLOBALSINDEX, "Proxy");
            lua_getfield(L, -1, "Init");
            lua_remove(L, -2);
            return true;
        },
        [L]() {
            // Proxy is its own first argument, as in a script's Proxy:Init().
            lua_getfield(L, LUA_GLOBALSINDEX, "Proxy");
            return 1;
        },
        false, message);
    if (result == LuaRunResult::CoroutineFailed)
        LogPrintf(&g_MainLog, "LUA: %s\n", message.c_str());
    // A coroutine that yielded has started too, so true does not mean that Init has finished.
    return result == LuaRunResult::Started;
}
