#pragma once
// The Lua frame of the scripted-unit layer: the state, the published classes and script entry points run as
// coroutines. Nothing in the player uses it; a host that scripts a scene does.
#include <functional>
#include <string>

struct lua_State;
class lua_Proxy;

// Null when the state cannot be created.
lua_State* InitLuaState();
// The state's main thread. Objects that outlive one script call keep this one, never the coroutine that made
// them: a finished coroutine's thread is collected. Known once InitLuaState or either class registration has seen
// the main thread (the registry holds it); before that a coroutine gets itself back.
lua_State* GetLuaMainState(lua_State* L);
// Remembers L when it is the main thread; a coroutine's thread is ignored.
void RememberLuaMainState(lua_State* L);
// Publishes the proxy, scene and object classes and returns the proxy it makes as the global "Proxy". That proxy
// lives until the state closes, whatever a script does with the global.
lua_Proxy* RegisterLuaClasses(lua_State* L);
// Starts the script's Proxy.Init as a coroutine; false (logged) when it failed at its start.
bool RunProxyInit(lua_State* L);

// Calls the global class of that name for a new default object and leaves its userdata on the stack; when the
// script replaced the class or the call failed, logs it, leaves nil and returns null.
void* CreateLuaInstance(lua_State* L, const char* className);

// Pushes the global of that name (or, with a field, that field of it) the way a script would read it, but in a
// protected call: a script that removed or guarded the globals (a metatable whose __index raises) makes the fetch
// fail instead of ending the program. A failed fetch pushes nil and returns false; its text goes to error, or to
// the log as "LUA: %s\n" when error is null.
bool GetLuaGlobal(lua_State* L, const char* name, const char* field = nullptr, std::string* error = nullptr);
// Pops the value on top and stores it as the global of that name, protected in the same way.
bool SetLuaGlobal(lua_State* L, const char* name, std::string* error = nullptr);

// How a coroutine run ended.
enum class LuaRunResult
{
    Started,
    NoFunction,
    CreateFailed,
    ResumeFailed,
    CoroutineFailed
};

// Runs a script function as a new coroutine stored in the global coroutineName: pushFunction pushes the function
// and returns true, or pushes nothing and returns false when there is nothing to run (NoFunction); pushArguments
// pushes the resume arguments and returns their count. Both are called inside the run's protected call, and so are
// the fetches of "coroutine.create" and "coroutine.resume" and the store of the coroutine: whatever a script did to
// those globals is a logged failure, never an end of the program. Failures are logged as "LUA: %s\n"; a coroutine
// that fails at its start gives its message to the caller, who logs it. With continueAfterCreateFailure the resume
// is still tried (and then fails and is logged). The stack is left as it was.
LuaRunResult RunLuaCoroutine(lua_State* L, const std::string& coroutineName, const std::function<bool()>& pushFunction,
                             const std::function<int()>& pushArguments, bool continueAfterCreateFailure,
                             std::string& message);
