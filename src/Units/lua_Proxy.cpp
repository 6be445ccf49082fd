#include "Engine/lua_Proxy.h"

#include "Engine/Log.h"
#include "Engine/LuaArguments.h"
#include "Engine/LuaCtrlValue.h"
#include "Engine/LuaMessageListener.h"
#include "Engine/LuaState.h"
#include "Engine/TimeUtils.h"
#include "Engine/TuningControl.h"
#include "Engine/TuningLeaf.h"
#include "Engine/lua_Object.h"
#include "Engine/lua_Scene.h"

#include <algorithm>

const char* const lua_Proxy::s_LuaClassName = "lua_Proxy";
int lua_Proxy::s_LuaClassRef = LUA_NOREF;
const LuaMethodEntry<lua_Proxy> lua_Proxy::s_LuaMethods[] = {
    {"GetScene", &lua_Proxy::GetScene},
    {"RegisterInCtrl", &lua_Proxy::RegisterInCtrl},
    {"GetTime", &lua_Proxy::GetTime},
    {"GetElapsedTime", &lua_Proxy::GetElapsedTime},
    {"GetCtrlValue", &lua_Proxy::GetCtrlValue},
    {"ValueChanged", &lua_Proxy::ValueChanged},
    {"GetSceneByName", &lua_Proxy::GetSceneByName},
    {"SendMessage", &lua_Proxy::SendMessage},
    {nullptr, nullptr},
};

// A script may make a proxy inside a coroutine; the collector deletes it later, when that thread may be gone.
lua_Proxy::lua_Proxy(lua_State* L) : m_pState(GetLuaMainState(L)), m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
}

lua_Proxy::~lua_Proxy()
{
    DeleteScene();
    for (LuaCtrlValue* value : m_CtrlValues)
        delete value;
    m_CtrlValues.clear();
    LogPrintf(&g_MainLog, "Lua proxy deleted.\n");
    // The named scenes' wrappers go to the collector with their userdata.
    for (LuaSceneEntry* entry : m_Scenes)
    {
        luaL_unref(m_pState, LUA_REGISTRYINDEX, entry->reference);
        delete entry;
    }
}

void lua_Proxy::AddScene(Scene* scene, const std::string& name)
{
    LuaSceneEntry* entry = new LuaSceneEntry();
    entry->scene = scene;
    entry->name = name;
    m_Scenes.push_back(entry);
}

void lua_Proxy::AddChangedValue(const std::string& path)
{
    if (m_ChangedValues.size() >= kMaxChangedValues)
        return;
    m_ChangedValues.push_back(path);
}

bool lua_Proxy::IsValueChanged(const std::string& path) const
{
    return std::find(m_ChangedValues.begin(), m_ChangedValues.end(), path) != m_ChangedValues.end();
}

void lua_Proxy::UpdateCtrlValues(lua_State* L)
{
    // A handler may register further values, which moves the list; those ran once at their registration already.
    const size_t count = m_CtrlValues.size();
    for (size_t i = 0; i < count; ++i)
        m_CtrlValues[i]->Update(L);
}

void lua_Proxy::AddMessageListener(LuaMessageListener* listener)
{
    m_MessageListeners.push_back(listener);
}

void lua_Proxy::RemoveMessageListener(LuaMessageListener* listener)
{
    auto found = std::find(m_MessageListeners.begin(), m_MessageListeners.end(), listener);
    if (found != m_MessageListeners.end())
        m_MessageListeners.erase(found);
}

void lua_Proxy::BroadcastMessage(const std::string& message)
{
    // Listeners may come and go while the message is told: one added now hears the next message, and one removed
    // now, by itself or by an earlier listener that may also have deleted it, is told nothing more.
    const std::vector<LuaMessageListener*> listeners = m_MessageListeners;
    for (LuaMessageListener* listener : listeners)
    {
        if (std::find(m_MessageListeners.begin(), m_MessageListeners.end(), listener) != m_MessageListeners.end())
            listener->OnMessage(message);
    }
}

namespace
{
// Pushes the field of that name of the global "Proxy", read as a script reads it whatever the global holds. Called
// inside a coroutine run's protected call: a value that cannot be indexed raises there and the run logs it.
void PushProxyFunction(lua_State* L, const char* name)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "Proxy");
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
}

int PushProxyGlobal(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "Proxy");
    return 1;
}
} // namespace

void lua_Proxy::Render(lua_State* L)
{
    if (m_pMainSceneWrapper)
        m_pMainSceneWrapper->DrawDebugInfo();
    const int top = lua_gettop(L);
    if (m_LastRenderTop != 2147483647 && m_LastRenderTop != top)
        LogPrintf(&g_MainLog, "ERROR stack size is changing.");
    m_LastRenderTop = top;

    std::string message;
    const LuaRunResult result = RunLuaCoroutine(
        L, "Proxy_Coroutine",
        [L]() {
            PushProxyFunction(L, "Render");
            return true;
        },
        [L]() { return PushProxyGlobal(L); }, true, message);
    if (result == LuaRunResult::CoroutineFailed)
        LogPrintf(&g_MainLog, "Proxy:Render() failed : %s\n", message.c_str());
    lua_settop(L, top);
    ClearChangedValues();
}

void lua_Proxy::OnCameraChanged(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string message;
    const LuaRunResult result = RunLuaCoroutine(
        L, "Proxy_Coroutine",
        [L]() {
            PushProxyFunction(L, "CameraChanged");
            if (!lua_isnil(L, -1))
                return true;
            lua_pop(L, 1);
            return false;
        },
        [L]() { return PushProxyGlobal(L); }, true, message);
    if (result == LuaRunResult::NoFunction)
        return;
    if (result == LuaRunResult::CoroutineFailed)
        LogPrintf(&g_MainLog, "LUA: %s\n", message.c_str());
    CheckLuaStackSize(L, "lua_Proxy::OnCameraChanged", top);
}

void lua_Proxy::DeleteScene()
{
    if (!m_pMainSceneWrapper)
        return;
    // The scene stays created: GetScene hands out the global from now on, which no longer reaches a scene.
    DetachSceneWrapper(m_pMainSceneWrapper, m_MainSceneRef, "lua_Proxy::DeleteScene");
}

void lua_Proxy::RemoveScene(Scene* scene)
{
    if (!scene)
        return;
    // The wrapper stands for the scene it was made over, which the host may have replaced since.
    if (m_pMainSceneWrapper && m_pMainSceneWrapper->GetScene() == scene)
        DeleteScene();
    if (m_pMainScene == scene)
        m_pMainScene = nullptr;
    for (size_t i = 0; i < m_Scenes.size();)
    {
        LuaSceneEntry* entry = m_Scenes[i];
        if (entry->scene != scene)
        {
            ++i;
            continue;
        }
        if (entry->wrapper)
            DetachSceneWrapper(entry->wrapper, entry->reference, "lua_Proxy::RemoveScene");
        luaL_unref(m_pState, LUA_REGISTRYINDEX, entry->reference);
        delete entry;
        m_Scenes.erase(m_Scenes.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void lua_Proxy::DetachSceneWrapper(lua_Scene*& wrapper, int& reference, const char* stackName)
{
    lua_State* L = m_pState;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    luaL_unref(L, LUA_REGISTRYINDEX, reference);
    reference = LUA_NOREF;
    // While the state closes the collector may have taken the wrapper first; its box then no longer holds it.
    if (lua_isuserdata(L, -1))
    {
        auto* box = static_cast<LuaUserdataBox<lua_Scene>*>(lua_touserdata(L, -1));
        if (box->pObject == wrapper)
        {
            wrapper->DeleteLuaObjects(L);
            box->pObject = nullptr;
            delete wrapper;
            // The collector must not delete the wrapper again, and scripts can no longer call it.
            lua_pushnil(L);
            lua_setmetatable(L, -2);
        }
    }
    lua_pop(L, 1);
    wrapper = nullptr;
    CheckLuaStackSize(L, stackName, top);
}

bool lua_Proxy::PublishScene(lua_State* L, Scene* scene, const std::string& name, lua_Scene*& wrapper, int& reference)
{
    lua_Scene* made = static_cast<lua_Scene*>(CreateLuaInstance(L, lua_Scene::s_LuaClassName));
    if (!made)
        return false;
    made->SetScene(scene);
    lua_pushvalue(L, -1);
    reference = luaL_ref(L, LUA_REGISTRYINDEX);
    wrapper = made;
    lua_setfield(L, LUA_GLOBALSINDEX, name.c_str());
    lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
    return true;
}

int lua_Proxy::GetScene(lua_State* L)
{
    if (!m_bSceneCreated)
    {
        // Counted as created before the script may refuse the global (an error that leaves this call): a second
        // wrapper must never replace the first.
        m_bSceneCreated = true;
        if (!PublishScene(L, m_pMainScene, m_SceneGlobalName, m_pMainSceneWrapper, m_MainSceneRef))
            m_bSceneCreated = false;
        return 1;
    }
    lua_getfield(L, LUA_GLOBALSINDEX, m_SceneGlobalName.c_str());
    return 1;
}

int lua_Proxy::RegisterInCtrl(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string handlerName;
    bool runHandler = false;
    std::string path;
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), handlerName))
    {
        LogPrintf(&g_MainLog, "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!PopLuaBoolean(L, runHandler))
    {
        LogPrintf(&g_MainLog, "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n");
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), path))
    {
        LogPrintf(&g_MainLog, "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    // Without the host's tuning tree there is nothing to mirror; the registration would only ever read 0.
    if (!m_pTuning)
    {
        LogPrintf(&g_MainLog, "Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n");
        return 0;
    }
    LuaCtrlValue* value = new LuaCtrlValue(name, "LuaVariables." + path, handlerName, runHandler, m_pTuning);
    m_CtrlValues.push_back(value);
    value->Update(L);
    CheckLuaStackSize(L, "lua_Proxy::RegisterInCtrl", entry - 4);
    return 0;
}

int lua_Proxy::GetTime(lua_State* L)
{
    const int entry = lua_gettop(L);
    // Lua's numbers are doubles: the clock's seconds go over whole, however long it has run.
    lua_pushnumber(L, m_Clock.GetTime());
    CheckLuaStackSize(L, "lua_Proxy::GetTime", entry + 1);
    return 1;
}

int lua_Proxy::GetElapsedTime(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushnumber(L, static_cast<float>(m_Clock.GetFrameTime()));
    CheckLuaStackSize(L, "lua_Proxy::GetElapsedTime", entry + 1);
    return 1;
}

int lua_Proxy::GetCtrlValue(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string path;
    if (!PopLuaString(L, lua_gettop(L), path))
    {
        LogPrintf(&g_MainLog, "Error: Bad parameter(1) at function lua_Proxy::GetLuaString expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    if (!m_pTuning)
    {
        LogPrintf(&g_MainLog, "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n");
        lua_pushnil(L);
        return 1;
    }
    TuningControl::CLeaf* leaf = m_pTuning->GetLeaf(path);
    float* value = leaf ? leaf->RequestFirstValue() : nullptr;
    if (value)
        lua_pushnumber(L, *value);
    else
        lua_pushnil(L);
    CheckLuaStackSize(L, "lua_Proxy::GetCtrlValue", entry);
    return 1;
}

int lua_Proxy::ValueChanged(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string path;
    if (!PopLuaString(L, lua_gettop(L), path))
    {
        LogPrintf(&g_MainLog, "Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    if (!m_pTuning)
    {
        LogPrintf(&g_MainLog, "Error at function lua_Proxy::ValueChanged TunningControl is not set.\n");
        lua_pushnil(L);
        return 1;
    }
    lua_pushboolean(L, IsValueChanged(path));
    CheckLuaStackSize(L, "lua_Proxy::ValueChanged", entry);
    return 1;
}

int lua_Proxy::GetSceneByName(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        LogPrintf(&g_MainLog, "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    LuaSceneEntry* found = nullptr;
    for (LuaSceneEntry* entryRecord : m_Scenes)
    {
        if (entryRecord->name == name)
        {
            found = entryRecord;
            break;
        }
    }
    if (!found)
        lua_pushnil(L);
    else if (!found->wrapper)
        PublishScene(L, found->scene, found->name, found->wrapper, found->reference);
    else
        lua_getfield(L, LUA_GLOBALSINDEX, found->name.c_str());
    CheckLuaStackSize(L, "lua_Proxy::GetSceneByName", entry);
    return 1;
}

int lua_Proxy::SendMessage(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string message;
    if (!PopLuaString(L, lua_gettop(L), message))
    {
        LogPrintf(&g_MainLog, "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n");
        return 0;
    }
    CheckLuaStackSize(L, "lua_Proxy::SendMessage", entry - 1);
    BroadcastMessage(message);
    return 0;
}
