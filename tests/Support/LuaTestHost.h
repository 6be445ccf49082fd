#pragma once
// A test host for scripts: one Lua state per test, snippets run protected, their error text kept.
#include <lua.hpp>

#include <string>

class LuaTestHost
{
  public:
    LuaTestHost()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
    }
    explicit LuaTestHost(lua_State* state) : L(state) {}
    ~LuaTestHost()
    {
        if (L)
            lua_close(L);
    }
    LuaTestHost(const LuaTestHost&) = delete;
    LuaTestHost& operator=(const LuaTestHost&) = delete;

    // True when the snippet ran without error; the stack is left as it was.
    bool Run(const std::string& code)
    {
        const int top = lua_gettop(L);
        error.clear();
        bool ok = luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0;
        if (!ok)
        {
            const char* text = lua_tostring(L, -1);
            error = text ? text : "";
        }
        lua_settop(L, top);
        return ok;
    }

    // The value of an expression, converted by tostring.
    std::string Eval(const std::string& expression)
    {
        if (!Run("__result = tostring(" + expression + ")"))
            return "<error: " + error + ">";
        lua_getfield(L, LUA_GLOBALSINDEX, "__result");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }

    // The count of the call's results and each result, as "count:first:second".
    std::string Results(const std::string& call)
    {
        const std::string code = "local function pack(...) return select('#', ...), {...} end "
                                 "local n, t = pack(" +
                                 call +
                                 ") local s = tostring(n) for i = 1, n do s = s .. ':' .. tostring(t[i]) end "
                                 "__result = s";
        if (!Run(code))
            return "<error: " + error + ">";
        lua_getfield(L, LUA_GLOBALSINDEX, "__result");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }

    lua_State* L;
    std::string error;
};
