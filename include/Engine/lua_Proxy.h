#pragma once
// The script's view of its host, published as the global "Proxy": the main scene and named scenes, a clock, tuning
// values both ways, messages to the host, and the per-frame "Render" and the "CameraChanged" entry points.
#include "Engine/CLocalTimer.h"
#include "Engine/LuaBinding.h"

#include <string>
#include <vector>

class LuaCtrlValue;
class LuaMessageListener;
class Scene;
class TuningControl;
class lua_Scene;

struct LuaSceneEntry
{
    Scene* scene = nullptr;
    lua_Scene* wrapper = nullptr;
    std::string name;
    // Keeps the wrapper's userdata reachable for RemoveScene even when a script replaced the global.
    int reference = LUA_NOREF;
};

class lua_Proxy
{
  public:
    static constexpr size_t kMaxChangedValues = 100;

    explicit lua_Proxy(lua_State* L);
    ~lua_Proxy();
    lua_Proxy(const lua_Proxy&) = delete;
    lua_Proxy& operator=(const lua_Proxy&) = delete;

    // Host side.
    void SetScene(Scene* scene) { m_pMainScene = scene; }
    Scene* GetMainScene() const { return m_pMainScene; }
    void SetTuningControl(TuningControl* tuning) { m_pTuning = tuning; }
    void AddScene(Scene* scene, const std::string& name);
    void AddChangedValue(const std::string& path);
    void ClearChangedValues() { m_ChangedValues.clear(); }
    bool IsValueChanged(const std::string& path) const;
    void UpdateCtrlValues(lua_State* L);
    void AddMessageListener(LuaMessageListener* listener);
    void RemoveMessageListener(LuaMessageListener* listener);
    void BroadcastMessage(const std::string& message);
    void Render(lua_State* L);
    void OnCameraChanged(lua_State* L);
    // Drops the main scene's wrapper; the scene stays created, so GetScene returns the global from then on.
    void DeleteScene();
    // To be called before the host deletes a scene while the state lives: every wrapper of it (the main scene's
    // wrapper when it was made over that scene, even after SetScene moved on, and the named ones', with the
    // wrappers of their objects) is deleted now, while the scene's objects still exist, and its userdata loses its
    // metatable, so a script that kept one gets an error instead of reaching freed memory. The proxy forgets the
    // scene: GetSceneByName no longer finds it, and GetScene, when it has not made its wrapper yet, makes one
    // without a scene.
    void RemoveScene(Scene* scene);
    CLocalTimer& GetClock() { return m_Clock; }
    const std::vector<LuaCtrlValue*>& GetCtrlValues() const { return m_CtrlValues; }

    // Script side.
    int GetScene(lua_State* L);
    int RegisterInCtrl(lua_State* L);
    int GetTime(lua_State* L);
    int GetElapsedTime(lua_State* L);
    int GetCtrlValue(lua_State* L);
    int ValueChanged(lua_State* L);
    int GetSceneByName(lua_State* L);
    int SendMessage(lua_State* L);

    static lua_Proxy* CreateLuaObject(lua_State* L) { return new lua_Proxy(L); }
    static const char* const s_LuaClassName;
    static int s_LuaClassRef;
    static const LuaMethodEntry<lua_Proxy> s_LuaMethods[];

  private:
    // Wraps the scene in a new lua_Scene published as the global; the global is left on the stack. The wrapper and
    // a registry reference to its userdata are stored before the script can refuse the global, so the proxy can
    // always find what it made.
    bool PublishScene(lua_State* L, Scene* scene, const std::string& name, lua_Scene*& wrapper, int& reference);
    // Deletes a published scene wrapper with its object wrappers and strips its userdata of the metatable.
    void DetachSceneWrapper(lua_Scene*& wrapper, int& reference, const char* stackName);

    Scene* m_pMainScene = nullptr;
    std::string m_SceneGlobalName = "MainScene";
    bool m_bSceneCreated = false;
    std::vector<LuaCtrlValue*> m_CtrlValues;
    TuningControl* m_pTuning = nullptr;
    lua_Scene* m_pMainSceneWrapper = nullptr;
    // Keeps the main scene's userdata reachable for DeleteScene even when a script replaced the global.
    int m_MainSceneRef = LUA_NOREF;
    // The main thread of the state the proxy was made on, never a coroutine that may die before the proxy.
    lua_State* m_pState;
    CLocalTimer m_Clock;
    int m_LastRenderTop = 2147483647;
    std::vector<std::string> m_ChangedValues;
    std::vector<LuaSceneEntry*> m_Scenes;
    std::vector<LuaMessageListener*> m_MessageListeners;
};
