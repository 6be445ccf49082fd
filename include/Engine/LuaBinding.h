#pragma once
// Publishes an engine class to Lua: a class table (a global of the class's name, callable to make a default object)
// with one closure per method row, and a metatable under the same name that gives every object its own field table.
// A class T provides:
//   static const char* const s_LuaClassName;       metatable, global and type name
//   static int s_LuaClassRef;                       registry reference of the class table, set by Register
//   static const LuaMethodEntry<T> s_LuaMethods[];  the rows, closed by a row whose name is null
//   static T* CreateLuaObject(lua_State* L);        the default object that "new" wraps
// Lua errors are raised only where no C++ object with a destructor is alive: they must not unwind C++ frames.
// windows.h first: its GetObject and SendMessage macros must rename the bound methods the same way everywhere.
#include <windows.h>

#include <lua.hpp>

#include <cstdio>
#include <exception>

// One row of a class's method table: the method sees only its arguments (the first at index 1, the last on top)
// and returns the number of results it pushed.
template <class T> struct LuaMethodEntry
{
    const char* name;
    int (T::*method)(lua_State* L);
};

// The full userdata that stands for one engine object; it owns the object.
template <class T> struct LuaUserdataBox
{
    T* pObject;
    int fieldTableRef;
};

// The object of the userdata at the index, which must carry the metatable of that class name; otherwise Lua's
// standard argument type error is raised.
void* CheckLuaUserdata(lua_State* L, int index, const char* className);

// Logged and swallowed: a C++ exception must not cross the Lua frames above a bound method.
void LogLuaMethodException(const char* className, const char* method, const char* what);

template <class T> class LuaBinding
{
  public:
    static void Register(lua_State* L)
    {
        lua_createtable(L, 0, 0);
        T::s_LuaClassRef = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_rawgeti(L, LUA_REGISTRYINDEX, T::s_LuaClassRef);
        const int classTable = lua_gettop(L);
        luaL_newmetatable(L, T::s_LuaClassName);
        const int metatable = lua_gettop(L);

        lua_pushvalue(L, classTable);
        lua_setfield(L, LUA_GLOBALSINDEX, T::s_LuaClassName);

        SetField(L, metatable, "__metatable", classTable);
        SetClosure(L, metatable, "__index", &Index);
        SetClosure(L, metatable, "__newindex", &NewIndex);
        SetClosure(L, metatable, "__tostring", &ToString);
        SetClosure(L, metatable, "__gc", &GC);

        lua_createtable(L, 0, 1);
        const int callTable = lua_gettop(L);
        lua_pushcclosure(L, &New, 0);
        lua_pushvalue(L, -1);
        lua_setfield(L, classTable, "new");
        lua_setfield(L, callTable, "__call");
        lua_setmetatable(L, classTable);

        for (const LuaMethodEntry<T>* row = T::s_LuaMethods; row->name; ++row)
        {
            lua_pushlightuserdata(L, const_cast<LuaMethodEntry<T>*>(row));
            lua_pushcfunction(L, &InvokeMethod);
            lua_pushcclosure(L, &CallMethod, 2);
            lua_setfield(L, classTable, row->name);
        }
        lua_settop(L, classTable - 1);
    }

    static T* Check(lua_State* L, int index) { return static_cast<T*>(CheckLuaUserdata(L, index, T::s_LuaClassName)); }

  private:
    static void SetField(lua_State* L, int table, const char* key, int valueIndex)
    {
        lua_pushstring(L, key);
        lua_pushvalue(L, valueIndex);
        lua_settable(L, table);
    }

    static void SetClosure(lua_State* L, int table, const char* key, lua_CFunction function)
    {
        lua_pushstring(L, key);
        lua_pushcclosure(L, function, 0);
        lua_settable(L, table);
    }

    static int New(lua_State* L)
    {
        // "__call" passes the class table first, "new" with the colon syntax does the same.
        if (lua_gettop(L) >= 1)
            lua_remove(L, 1);
        auto* box = static_cast<LuaUserdataBox<T>*>(lua_newuserdata(L, sizeof(LuaUserdataBox<T>)));
        box->pObject = nullptr;
        box->fieldTableRef = LUA_NOREF;
        luaL_getmetatable(L, T::s_LuaClassName);
        lua_setmetatable(L, -2);
        bool failed = false;
        try
        {
            box->pObject = T::CreateLuaObject(L);
        }
        catch (const std::exception&)
        {
            failed = true;
        }
        if (failed || !box->pObject)
            return luaL_error(L, "FAILED to create %s", T::s_LuaClassName);
        lua_createtable(L, 0, 0);
        box->fieldTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
        return 1;
    }

    static int CallMethod(lua_State* L) { return CallKeepingObject(L, Check(L, 1)); }

    // Runs the closure's method on the object in a frame of its own, whose stack holds only the arguments, while
    // the object's userdata stays in slot 1 of this one: a script the method runs (a handler, a class the script
    // replaced, a guarded table of globals) may drop every other reference and collect, and the object must not be
    // deleted under its method.
    static int CallKeepingObject(lua_State* L, T* object)
    {
        lua_call(L, ArrangeKeptCall(L, object), LUA_MULTRET);
        return lua_gettop(L) - 1;
    }

    // The same call, protected: gives lua_pcall's status and, on failure, leaves the error on top, for a caller that
    // has something to finish after the method whatever happened before it raises the error again.
    static int PCallKeepingObject(lua_State* L, T* object)
    {
        return lua_pcall(L, ArrangeKeptCall(L, object), LUA_MULTRET, 0);
    }

    // Puts InvokeMethod, the object and the method row between the userdata and the arguments; gives the count of
    // values the call takes.
    static int ArrangeKeptCall(lua_State* L, T* object)
    {
        const int arguments = lua_gettop(L) - 1;
        lua_pushvalue(L, lua_upvalueindex(2));
        lua_insert(L, 2);
        lua_pushlightuserdata(L, object);
        lua_insert(L, 3);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 4);
        return arguments + 2;
    }

    // The object and the method row come first, then the method's arguments.
    static int InvokeMethod(lua_State* L)
    {
        T* object = static_cast<T*>(lua_touserdata(L, 1));
        const auto* row = static_cast<const LuaMethodEntry<T>*>(lua_touserdata(L, 2));
        lua_remove(L, 1);
        lua_remove(L, 1);
        int results = 0;
        try
        {
            results = (object->*(row->method))(L);
        }
        catch (const std::exception& e)
        {
            LogLuaMethodException(T::s_LuaClassName, row->name, e.what());
            results = 0;
        }
        return results;
    }

    // Methods win over the object's own fields of the same name.
    static int Index(lua_State* L)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, T::s_LuaClassRef);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 2);
        auto* box = static_cast<LuaUserdataBox<T>*>(lua_touserdata(L, 1));
        lua_rawgeti(L, LUA_REGISTRYINDEX, box->fieldTableRef);
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        return 1;
    }

    static int NewIndex(lua_State* L)
    {
        auto* box = static_cast<LuaUserdataBox<T>*>(lua_touserdata(L, 1));
        lua_rawgeti(L, LUA_REGISTRYINDEX, box->fieldTableRef);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_settable(L, -3);
        lua_settop(L, 0);
        return 0;
    }

    static int ToString(lua_State* L)
    {
        auto* box = static_cast<LuaUserdataBox<T>*>(lua_touserdata(L, 1));
        char pointer[32];
        std::snprintf(pointer, sizeof(pointer), "%p", static_cast<void*>(box->pObject));
        lua_pushfstring(L, "%s (%s)", T::s_LuaClassName, pointer);
        return 1;
    }

    static int GC(lua_State* L)
    {
        auto* box = static_cast<LuaUserdataBox<T>*>(lua_touserdata(L, 1));
        luaL_unref(L, LUA_REGISTRYINDEX, box->fieldTableRef);
        box->fieldTableRef = LUA_NOREF;
        T* object = box->pObject;
        box->pObject = nullptr;
        delete object;
        return 0;
    }
};
