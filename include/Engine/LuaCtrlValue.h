#pragma once
// One tuning value a script registered: mirrored into a Lua global and, when asked, handed to a script handler
// that runs as a coroutine whenever the value is pushed.
#include <string>

struct lua_State;
class TuningControl;

class LuaCtrlValue
{
  public:
    LuaCtrlValue(const std::string& luaName, const std::string& tuningPath, const std::string& handlerName,
                 bool runHandler, TuningControl* tuning);

    void Update(lua_State* L);

    const std::string& GetLuaName() const { return m_LuaName; }
    const std::string& GetTuningPath() const { return m_TuningPath; }
    const std::string& GetHandlerName() const { return m_HandlerName; }
    bool GetRunHandler() const { return m_bRunHandler; }

  private:
    std::string m_LuaName;
    std::string m_TuningPath;
    std::string m_HandlerName;
    bool m_bRunHandler;
    TuningControl* m_pTuning;
};
