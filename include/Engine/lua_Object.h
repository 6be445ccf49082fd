#pragma once
// The script's view of one scene object: transform, hierarchy, animations, distances and debug drawing. A wrapper
// made by a script with "new" holds no object; its methods then log and return neutral results.
#include "Engine/LuaBinding.h"

#include <d3dx9math.h>

#include <functional>
#include <string>

class AnimationController;
class CUnit;
class Object;
class Scene;

class lua_Object
{
  public:
    enum Kind
    {
        KindObject = 1,
        KindGeomObject = 2
    };

    lua_Object();
    virtual ~lua_Object();
    lua_Object(const lua_Object&) = delete;
    lua_Object& operator=(const lua_Object&) = delete;

    virtual void DrawDebugInfo();

    void SetObject(Object* object) { m_pObject = object; }
    Object* GetObject() const { return m_pObject; }
    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }
    void SetDebugOutput(bool on) { m_bDebugOutput = on; }
    bool GetDebugOutput() const { return m_bDebugOutput; }
    float GetDebugBoxSize() const { return m_DebugBoxSize; }
    int GetKind() const { return m_Kind; }
    AnimationController* GetAnimations() const { return m_pAnimations; }

    // Script side.
    int GetPosition(lua_State* L);
    int SetPosition(lua_State* L);
    int AddAnimation(lua_State* L);
    int StartAnimation(lua_State* L);
    int StopAnimation(lua_State* L);
    int Link(lua_State* L);
    int Unlink(lua_State* L);
    int Clone(lua_State* L);
    int GetName(lua_State* L);
    int IsAnimationStarted(lua_State* L);
    int OutputDebugInfo(lua_State* L);
    int SetBoundingBoxSize(lua_State* L);
    int SetStartAnimationFromParent(lua_State* L);
    int GetDistanceToUnit(lua_State* L);
    int GetDistanceToCamera(lua_State* L);
    int SetAnimationSpeed(lua_State* L);
    int PrintHierarchyToLog(lua_State* L);
    int SetMatrixFromObject(lua_State* L);
    int SetMatrixFromObjectAbs(lua_State* L);
    int RotateX(lua_State* L);
    int RotateY(lua_State* L);
    int RotateZ(lua_State* L);
    int RotateParentZ(lua_State* L);
    int SetScale(lua_State* L);
    int GetEulerAngles(lua_State* L);
    int GetParentName(lua_State* L);

    // Where a unit stands; the unit layer provides it (GetDistanceToUnit answers 0 until then).
    using UnitPositionReader = std::function<bool(CUnit* unit, D3DXVECTOR3* position)>;
    static void SetUnitPositionReader(UnitPositionReader reader);

    static lua_Object* CreateLuaObject(lua_State*) { return new lua_Object(); }
    static const char* const s_LuaClassName;
    static int s_LuaClassRef;
    static const LuaMethodEntry<lua_Object> s_LuaMethods[];

  protected:
    explicit lua_Object(int kind);
    // False (logged, arguments dropped) when the wrapper holds no object; the caller returns its neutral results.
    bool HasObject(lua_State* L, const char* method) const;
    void LogObjectName(const char* format) const;
    int Rotate(lua_State* L, const char* method, int axis, bool parentFrame);
    void StoreLocalMatrix(const D3DXMATRIX& matrix);

    bool m_bDebugOutput = false;
    float m_DebugBoxSize = 50.0f;
    Object* m_pObject = nullptr;
    Scene* m_pScene = nullptr;
    AnimationController* m_pAnimations;
    int m_Kind;
};
