/*
 * Publishes one tuning value to Lua: Update reads the live number, stores it in a global and then,
 * if asked to, starts a handler coroutine with the same number as its argument. The store comes
 * first, so a handler can use either the global or its argument.
 */
#include "Engine/LuaCtrlValue.h"

#include "Engine/Log.h"
#include "Engine/LuaArguments.h"
#include "Engine/LuaState.h"
#include "Engine/TuningControl.h"
#include "Engine/TuningLeaf.h"

#include <lua.hpp>

LuaCtrlValue::LuaCtrlValue(const std::string& luaName, const std::string& tuningPath, const std::string& handlerName,
                           bool runHandler, TuningControl* tuning)
    : m_LuaName(luaName), m_TuningPath(tuningPath), m_HandlerName(handlerName), m_bRunHandler(runHandler),
      m_pTuning(tuning)
{
}

void LuaCtrlValue::Update(lua_State* L)
{
    const int top = lua_gettop(L);
    float value = 0.0f;
    if (m_pTuning)
    {
        TuningControl::CLeaf* leaf = m_pTuning->GetLeaf(m_TuningPath);
        // A missing control, leaf or value leaves 0, which is still published.
        if (float* live = leaf ? leaf->RequestFirstValue() : nullptr)
            value = *live;
    }
    // A script may guard its globals; a refused store is logged and the handler still runs.
    lua_pushnumber(L, value);
    SetLuaGlobal(L, m_LuaName.c_str());

    if (m_bRunHandler)
    {
        // A handler named Foo runs in a coroutine kept in the global Foo_coroutine, which the next
        // run replaces.
        const std::string coroutineName = m_HandlerName + "_coroutine";
        std::string message;
        const LuaRunResult result = RunLuaCoroutine(
            L, coroutineName,
            [L, this]() {
                // A handler that was never defined is pushed as nil, which the create step refuses
                // and logs.
                lua_getfield(L, LUA_GLOBALSINDEX, m_HandlerName.c_str());
                return true;
            },
            [L, value]() {
                lua_pushnumber(L, value);
                return 1;
            },
            false, message);
        // Errors raised while creating or resuming were already logged inside RunLuaCoroutine.
        if (result == LuaRunResult::CoroutineFailed)
        {
            LogPrintf(&g_MainLog, "Error while updating ctrl values (coroutine %s).\n", coroutineName.c_str());
            LogPrintf(&g_MainLog, "LUA: %s\n", message.c_str());
        }
    }
    CheckLuaStackSize(L, "LuaCtrlValue::Update", top);
}
