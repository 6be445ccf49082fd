#pragma once
// Owns the scripted units of one scene: creates them from a dummy and a mesh, clones them with their object
// hierarchies, finds and deletes them by name, runs them every frame and keeps the shared custom paths.
#include <d3dx9math.h>

#include "Engine/CLocalTimer.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct lua_State;
template <class T> struct LuaMethodEntry;
class CPath;
class CSurface;
class CUnit;
class Object;
class Scene;
struct SimpleCollision;

class UnitManager
{
  public:
    explicit UnitManager(lua_State* state);
    ~UnitManager();
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }
    void SetSurface(CSurface* surface) { m_pSurface = surface; }
    CSurface* GetSurface() const { return m_pSurface; }
    lua_State* GetLuaState() const { return m_pLuaState; }

    CUnit* AddUnitObject(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                         const std::string& functionName, lua_State* state);
    CUnit* AddUnitWithoutScript(const std::string& dummyName, const std::string& meshName, const std::string& unitName);
    CUnit* FindUnit(const std::string& name) const;
    void RemoveUnit(const std::string& name);
    CUnit* Clone(const std::string& unitName, const std::string& postfix, const std::string& functionName,
                 lua_State* state);
    CUnit* Clone(const std::string& unitName, const std::string& postfix);
    bool CloneUnitHierarchy(const std::string& unitName, const std::string& postfix);
    // Copies the root and its plain and geometry descendants with the postfix, registered in the scene; nothing
    // when the scene already holds one of the names the copies would take.
    void CloneObjectHierarchy(Object* root, const std::string& postfix);

    // The per-frame step. Units that scripts add meanwhile join the list at its end.
    void Update(lua_State* state);

    // Calls that run script code on the manager or one of its units (the update pass, adding and cloning units, a
    // unit's coroutines, a unit's methods called from a script) are counted. A unit a script deletes meanwhile
    // leaves the list, its name and its global at once but is deleted only when the outermost such call is over,
    // and so is a script's own manager that the collector takes meanwhile: no call goes on over a freed unit or
    // manager.
    void BeginScriptCall() { ++m_ScriptCalls; }
    // At the outermost call's end this deletes what waited, the manager itself too: touch nothing of it afterwards.
    void EndScriptCall();
    // The collector's end of a manager a script made: deleted now, or when the outermost counted call is over.
    void Release();
    // Counts one call for as long as it lives.
    class ScriptCall
    {
      public:
        explicit ScriptCall(UnitManager* manager) : m_pManager(manager)
        {
            if (m_pManager)
                m_pManager->BeginScriptCall();
        }
        ~ScriptCall()
        {
            if (m_pManager)
                m_pManager->EndScriptCall();
        }
        ScriptCall(const ScriptCall&) = delete;
        ScriptCall& operator=(const ScriptCall&) = delete;

      private:
        UnitManager* m_pManager;
    };

    // Draws every custom path into the debug overlay, whatever the debug flag says.
    void DrawCustomPaths();
    // Draws the custom paths only while the debug flag (OutputDebugInfo) is on; the update ends with it.
    void DrawDebugInfo();
    bool GetOutputDebugInfo() const { return m_bOutputDebugInfo; }

    void SetUsageFrustumCulling(bool on);
    void SetBoundingBoxScale(float scale);
    void SetOutputDebugInfo(bool on);
    void SetCloneUnitMeshes(bool on) { m_bCloneUnitMeshes = on; }

    int GetUnitCount() const { return static_cast<int>(m_Units.size()); }
    CUnit* GetUnitByIndex(int index) const;
    int GetResumeRef() const { return m_ResumeRef; }
    CUnit* FindNearestUnit(const CUnit* unit) const;
    bool IsUnitOverlapping(const CUnit* unit) const;
    bool IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* unit) const;
    static float Lerp(float t, float to, float from) { return (1.0f - t) * from + t * to; }

    // How many times AddUnit was asked for a unit name before (the process-wide counter); counts this ask.
    static int CountUnitName(const std::string& name);

    // The collision pass between units, off unless a host switches it on.
    static bool IsCollisionEnabled();
    static void SetCollisionEnabled(bool on);

    // Custom paths and node collections.
    void AddCustomPathPoint(const D3DXVECTOR3& point) { m_PathPoints.push_back(point); }
    void ReversePathPoints();
    const std::vector<D3DXVECTOR3>& GetPathPoints() const { return m_PathPoints; }
    CPath* GetCustomPath(const std::string& name) const;
    void AddCustomPath(const std::string& name, const CPath& path);
    void ClearCustomPaths();
    D3DXVECTOR3 GetRandomCollectionNodePosition(const std::string& name) const;

    // Called by a unit's destructor: the unit leaves the list.
    void ForgetUnit(CUnit* unit);

    // The class "UnitManager" as scripts see it; a script-made manager works on the script's own state.
    static const char* const s_LuaClassName;
    static int s_LuaClassRef;
    static const LuaMethodEntry<UnitManager> s_LuaMethods[];
    static UnitManager* CreateLuaObject(lua_State* L);
    // The host takes the manager of the "UnitManager" object at the index: a script that drops the object no longer
    // deletes it, the host does (before it closes the state). The object then only points at it, as a unit's object
    // does, and is emptied when the manager goes, so a script that kept it gets logged neutral results. A manager a
    // script made and nobody took stays with the collector. Null for anything but such an object.
    static UnitManager* TakeFromLua(lua_State* L, int index);
    bool IsHeldByHost() const { return m_bHeldByHost; }
    // The box slot of the manager's Lua object, emptied when the manager is deleted; set by the binding.
    void SetLuaSlot(UnitManager** slot) { m_pLuaSlot = slot; }
    // Publishes the classes "Unit" and "UnitManager" (after the scene classes, before any unit script runs).
    static void RegisterLuaClasses(lua_State* L);

    // Lua methods of the class "UnitManager".
    int lua_AddUnit(lua_State* L);
    int lua_SetUsageFrustumCulling(lua_State* L);
    int lua_SetBoundingBoxScale(lua_State* L);
    int lua_OutputDebugInfo(lua_State* L);
    int lua_Clone(lua_State* L);
    int lua_GetUnit(lua_State* L);
    int lua_AddCustomPathPoint(lua_State* L);
    int lua_BuildCustomPath(lua_State* L);
    int lua_RebuildCustomPath(lua_State* L);
    int lua_SetPathLoop(lua_State* L);
    int lua_GetCustomPathLength(lua_State* L);
    int lua_AddNodesToCollectionByPosition(lua_State* L);
    int lua_AddNodesToCollectionByBoundingBox(lua_State* L);
    int lua_ReversePathPoints(lua_State* L);
    int lua_SetCloneUnitMeshes(lua_State* L);
    int lua_DeleteUnit(lua_State* L);

    // The collision pass.
    void DetectCollisions();
    bool ResolveCollision(SimpleCollision& record);
    void ResolveCollisions();
    bool HasCollision(const CUnit* a, const CUnit* b) const;
    void DrawCollisions();
    const std::vector<std::shared_ptr<SimpleCollision>>& GetCollisions() const { return m_Collisions; }
    double GetTime() { return m_Timer.GetTime(); }

    // Custom path building by type word.
    void BuildCustomPath(const std::string& name, const std::string& type);
    void RebuildCustomPath(const std::string& name, const std::string& type);
    bool BuildCustomPathPoints(const std::string& name, bool rebuild);
    bool BuildCustomPathPolyline(const std::string& name, bool rebuild);
    bool BuildCustomPathPointsSurface(const std::string& name, bool rebuild);
    bool BuildCustomPathFilletRect(const std::string& name, bool rebuild);
    void SetPathLoop(const std::string& name, bool loop);
    float GetCustomPathLength(const std::string& name);

  private:
    // AddUnitObject and the scripted Clone, for callers that are script methods: when the script refuses the unit's
    // Lua object (its "Unit" gives no unit, or its globals refuse the unit's global), the addition is undone whole,
    // refused is set and the error is left on the stack for the method to raise.
    CUnit* AddScriptedUnit(const std::string& dummyName, const std::string& meshName, const std::string& unitName,
                           const std::string& functionName, lua_State* state, bool& refused);
    CUnit* CloneScripted(const std::string& unitName, const std::string& postfix, const std::string& functionName,
                         lua_State* state, bool& refused);
    // The bodies of the script methods AddUnit and Clone; the methods raise a refusal once these have returned.
    int AddUnitFromScript(lua_State* L, bool& refused);
    int CloneFromScript(lua_State* L, bool& refused);
    CUnit* CloneSourceHierarchy(const std::string& unitName, const std::string& postfix,
                                const std::string* functionName);
    void DeleteUnit(CUnit* unit);
    void ClearGlobalOf(CUnit* unit);
    void SortUnits();
    void JoinAddedUnits();
    // The units in the list and those waiting to join it.
    template <typename Apply> void ForEachHeldUnit(Apply apply);
    void DeleteLeavingUnits();

    std::vector<CUnit*> m_Units;
    Scene* m_pScene = nullptr;
    CSurface* m_pSurface = nullptr;
    int m_NextUnitId = 1;
    lua_State* m_pLuaState;
    int m_ResumeRef = -1;
    std::vector<std::shared_ptr<SimpleCollision>> m_Collisions;
    CLocalTimer m_Timer;
    std::map<std::string, CPath*> m_CustomPaths;
    std::vector<D3DXVECTOR3> m_PathPoints;
    bool m_bOutputDebugInfo = false;
    bool m_bCloneUnitMeshes = true;
    UnitManager** m_pLuaSlot = nullptr;
    bool m_bHeldByHost = false;
    // Units that scripts add while the update pass walks the list.
    bool m_bUpdating = false;
    std::vector<CUnit*> m_AddedDuringPass;
    // Units deleted during counted calls, out of the list and waiting for the outermost call's end.
    int m_ScriptCalls = 0;
    std::vector<CUnit*> m_LeavingUnits;
    bool m_bReleased = false;
    // Set while the destructor runs: calls begun meanwhile end without deleting anything.
    bool m_bDestroying = false;
};
