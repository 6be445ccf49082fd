/*
 * Moves values from the Lua stack into C++ variables and reads typed globals. The Pop helpers test
 * the basic type first: on a mismatch they return false with the stack and the output untouched,
 * otherwise they copy the value out and take it off the stack. Helpers that read the top take a
 * function's arguments last to first. The global readers rest on GetLuaGlobal, and the stack
 * checks only log an imbalance without repairing it.
 */
#include "Engine/LuaArguments.h"

#include "Engine/LuaBinding.h"
#include "Engine/Log.h"
#include "Engine/LuaState.h"

#include <cstring>

namespace
{
const char* const kObjectClassName = "lua_Object";
const char* const kUnitClassName = "Unit";
} // namespace

// Userdata of another class does not come back as null: luaL_checkudata raises a Lua error and
// this call does not return.
void* CheckLuaUserdata(lua_State* L, int index, const char* className)
{
    auto* box = static_cast<LuaUserdataBox<void>*>(luaL_checkudata(L, index, className));
    return box->pObject;
}

void LogLuaMethodException(const char* className, const char* method, const char* what)
{
    LogPrintf(&g_MainLog, "Error: %s::%s stopped: %s\n", className, method, what);
}

bool PopLuaString(lua_State* L, int index, std::string& out)
{
    // lua_isstring also accepts a number, which lua_tolstring turns into text in place, so 12
    // arrives as "12".
    if (lua_gettop(L) == 0 || !lua_isstring(L, index))
        return false;
    // The text ends at its first zero byte, as the engine's strings are read.
    const char* text = lua_tolstring(L, index, nullptr);
    // Copied before the removal, since Lua may collect the string once it has left the stack.
    out.assign(text ? text : "");
    lua_remove(L, index);
    return true;
}

bool PopLuaNumber(lua_State* L, float& out)
{
    // A numeric string such as "1.5" passes this test too.
    if (lua_gettop(L) == 0 || !lua_isnumber(L, -1))
        return false;
    out = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return true;
}

bool PopLuaBoolean(lua_State* L, bool& out)
{
    // Only a real boolean is taken; lua_toboolean alone would turn nil or a number into an answer.
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TBOOLEAN)
        return false;
    out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

bool PopLuaObjectArg(lua_State* L, lua_Object*& out)
{
    if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1))
        return false;
    // Any userdata gets this far, and one of another class raises an error instead of giving
    // false.
    void* object = CheckLuaUserdata(L, lua_gettop(L), kObjectClassName);
    lua_pop(L, 1);
    out = static_cast<lua_Object*>(object);
    return true;
}

bool PopLuaUnitArg(lua_State* L, CUnit*& out)
{
    if (lua_gettop(L) == 0 || !lua_isuserdata(L, -1))
        return false;
    void* object = CheckLuaUserdata(L, lua_gettop(L), kUnitClassName);
    lua_pop(L, 1);
    out = static_cast<CUnit*>(object);
    return true;
}

// The reads go through a protected fetch: a script may have guarded its globals with an __index that raises for a
// name it never set, and the host's read must then fail like a missing name, not end the program.
bool GetLuaGlobalString(const char* name, lua_State* L, std::string& out)
{
    if (!GetLuaGlobal(L, name) || !lua_isstring(L, -1))
        return false;
    const char* text = lua_tolstring(L, -1, nullptr);
    out.assign(text ? text : "");
    lua_pop(L, 1);
    return true;
}

bool GetLuaGlobalNumber(const char* name, lua_State* L, double& out)
{
    if (!GetLuaGlobal(L, name) || !lua_isnumber(L, -1))
        return false;
    out = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return true;
}

bool GetLuaGlobalBoolean(const char* name, lua_State* L, bool& out)
{
    if (!GetLuaGlobal(L, name) || lua_type(L, -1) != LUA_TBOOLEAN)
        return false;
    out = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return true;
}

void CheckLuaStackSize(lua_State* L, const char* function, int expected)
{
    const int current = lua_gettop(L);
    if (current == expected)
        return;
    LogPrintf(&g_MainLog, "Error: Stack size error at function \"%s\".\n", function);
    LogPrintf(&g_MainLog, "       Correct stack size: %d, current size: %d.\n", expected, current);
}

void CheckLuaStackSizeOld(lua_State* L, const char* firstLine, int expected)
{
    const int current = lua_gettop(L);
    if (current == expected)
        return;
    // Printed through "%s" so that a percent sign in the caller's line is not read as a format.
    LogPrintf(&g_MainLog, "%s", firstLine);
    LogPrintf(&g_MainLog, "       Stack size before %d after %d\n", expected, current);
}
