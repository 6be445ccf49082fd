#pragma once
// How every script-facing method reads its arguments: from the top of the stack down, so the last parameter is
// read first. A reader that returns false leaves the stack untouched.
#include <string>

struct lua_State;
class lua_Object;
class CUnit;

// A string or a number at the index (its text up to the first zero byte); the slot is removed.
bool PopLuaString(lua_State* L, int index, std::string& out);
// A number or a numeric string on top, narrowed to float and popped.
bool PopLuaNumber(lua_State* L, float& out);
// Only a value of boolean type on top counts; nil and numbers do not.
bool PopLuaBoolean(lua_State* L, bool& out);
// False when the top is no userdata; a userdata of another class raises Lua's type error.
bool PopLuaObjectArg(lua_State* L, lua_Object*& out);
bool PopLuaUnitArg(lua_State* L, CUnit*& out);

// The global's value is stored and popped on success; on failure it stays on the stack for the caller to pop. The
// read is protected: when the script's globals refuse it (an __index that raises), it is logged as "LUA: %s\n" and
// fails with nil on the stack, as for a missing name.
bool GetLuaGlobalString(const char* name, lua_State* L, std::string& out);
bool GetLuaGlobalNumber(const char* name, lua_State* L, double& out);
bool GetLuaGlobalBoolean(const char* name, lua_State* L, bool& out);

// Reports (never corrects) a stack whose size differs from the expected one, under "Class::Method".
void CheckLuaStackSize(lua_State* L, const char* function, int expected);
// The older report of the animation and part of the unit methods: its own first line, then both sizes.
void CheckLuaStackSizeOld(lua_State* L, const char* firstLine, int expected);
