#pragma once
// A host for unit scripts: a Lua state with the scene, unit and manager classes, a scene, a surface, the unit
// manager (made by a script as the global "Manager", then taken and deleted by the host) and a frame clock stepped
// by hand.
#include "Engine/CSurface.h"
#include "Engine/CTimer.h"
#include "Engine/CUnit.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/LuaState.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/TimeUtils.h"
#include "Engine/UnitManager.h"
#include "Engine/lua_Proxy.h"
#include "Support/LuaTestHost.h"

#include <lua.hpp>

#include <memory>
#include <string>

class UnitTestHost : public LuaTestHost
{
  public:
    static constexpr float kFrame = 1.0f / 30.0f;

    explicit UnitTestHost(Scene* scene = nullptr, CSurface* surface = nullptr) : LuaTestHost(NewState())
    {
        proxy = RegisterLuaClasses(L);
        UnitManager::RegisterLuaClasses(L);
        lua_pushcfunction(L, &ToLog);
        lua_setfield(L, LUA_GLOBALSINDEX, "_ToLog");
        // Vector results carry the library's metatable; a bare one serves scripts that do not load the library.
        Run("Vector = Vector or {}");
        if (!scene)
        {
            m_pOwnScene = std::make_unique<Scene>(nullptr);
            scene = m_pOwnScene.get();
        }
        if (!surface)
        {
            m_pOwnSurface = std::make_unique<CSurface>();
            surface = m_pOwnSurface.get();
        }
        this->scene = scene;
        this->surface = surface;
        proxy->SetScene(scene);
        Run("Manager = UnitManager()");
        lua_getfield(L, LUA_GLOBALSINDEX, "Manager");
        manager = UnitManager::TakeFromLua(L, lua_gettop(L));
        lua_pop(L, 1);
        manager->SetScene(scene);
        manager->SetSurface(surface);
    }
    ~UnitTestHost()
    {
        // The host deletes the manager it took, with its units, while the state and the scene still live.
        delete manager;
        manager = nullptr;
        lua_close(L);
        L = nullptr;
    }
    UnitTestHost(const UnitTestHost&) = delete;
    UnitTestHost& operator=(const UnitTestHost&) = delete;

    // A dummy with a visible mesh below it, registered in the scene.
    void AddUnitObjects(const std::string& dummyName, const std::string& meshName, const D3DXVECTOR3& position)
    {
        Object* dummy = new Object(dummyName);
        D3DXMATRIX matrix;
        D3DXMatrixTranslation(&matrix, position.x, position.y, position.z);
        dummy->SetLocalMatrix(matrix);
        dummy->SetWorldMatrix(matrix);
        scene->GetRoot()->AddChild(dummy);
        scene->AddObject(dummy);
        GeomObject* mesh = new GeomObject(meshName);
        dummy->AddChild(mesh);
        scene->AddObject(mesh);
    }

    // One frame: the clock moves on by one step and the manager runs every unit.
    void Frame()
    {
        GetGlobalTimer()->Update();
        scene->GetRoot()->UpdateHierarchy();
        manager->Update(L);
    }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame();
    }

    Scene* scene = nullptr;
    CSurface* surface = nullptr;
    UnitManager* manager = nullptr;
    lua_Proxy* proxy = nullptr;

  private:
    // The state with the engine's classes, on the hand-stepped testing clock.
    static lua_State* NewState()
    {
        EnableTestingMode();
        GetGlobalTimer()->SetSpeed(kFrame);
        return InitLuaState();
    }

    static int ToLog(lua_State* L)
    {
        const char* text = lua_tostring(L, 1);
        LogPrintf(&g_MainLog, "%s\n", text ? text : "");
        return 0;
    }

    std::unique_ptr<Scene> m_pOwnScene;
    std::unique_ptr<CSurface> m_pOwnSurface;
};

// A dummy with a transform animation of 30 frames (one second), as a package gives it.
class AnimatedDummy : public Object
{
  public:
    explicit AnimatedDummy(const std::string& name) : Object(name)
    {
        m_AnimationFrameTime = 1.0f / 30.0f;
        D3DXMATRIX matrix;
        for (int i = 0; i <= 30; ++i)
        {
            D3DXMatrixTranslation(&matrix, 0.0f, 0.0f, static_cast<float>(i) * 0.01f);
            AddAnimationKey(static_cast<float>(i) * 1000.0f / 30.0f, matrix);
        }
    }
};

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
