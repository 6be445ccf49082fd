#include "Engine/UnitManager.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CPath.h"
#include "Engine/CSurface.h"
#include "Engine/CUnit.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/LuaState.h"
#include "Engine/Mesh.h"
#include "Engine/NodeCollection.h"
#include "Engine/Object.h"
#include "Engine/RegularNet.h"
#include "Engine/Scene.h"
#include "Engine/SimpleCollision.h"
#include "Engine/TimeUtils.h"

#include "UnitLuaBox.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>

namespace
{
bool g_bUnitCollisions = false;

float HorizontalDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Clears the global of that name when it still holds the unit's object. Raw access: the host removes units too,
// where a guarded table of globals must not raise.
void ClearUnitGlobal(lua_State* L, const std::string& name, const CUnit* unit)
{
    lua_pushstring(L, name.c_str());
    lua_rawget(L, LUA_GLOBALSINDEX);
    const bool published = UnitLuaBox::GetUnit(L, -1) == unit;
    lua_pop(L, 1);
    if (!published)
        return;
    lua_pushstring(L, name.c_str());
    lua_pushnil(L);
    lua_rawset(L, LUA_GLOBALSINDEX);
}
} // namespace

bool UnitManager::IsCollisionEnabled()
{
    return g_bUnitCollisions;
}

void UnitManager::SetCollisionEnabled(bool on)
{
    g_bUnitCollisions = on;
}

int UnitManager::CountUnitName(const std::string& name)
{
    static std::unordered_map<std::string, int> counter;
    return counter[name]++;
}

// A manager made inside a coroutine outlives it: it keeps the main state, never the coroutine's thread, which is
// collected once the coroutine has ended.
UnitManager::UnitManager(lua_State* state) : m_pLuaState(GetLuaMainState(state)), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    if (!state)
        return;
    // The host may make a manager after scripts ran: their guarded globals must not end the program here.
    std::string refusal;
    GetLuaGlobal(state, "coroutine", nullptr, &refusal);
    const bool library = lua_istable(state, -1);
    lua_pop(state, 1);
    if (library && GetLuaGlobal(state, "coroutine", "resume", &refusal))
        m_ResumeRef = luaL_ref(state, LUA_REGISTRYINDEX);
    else
    {
        if (library)
            lua_pop(state, 1);
        LogPrintf(&g_MainLog, "Error: the script state has no coroutine library; units cannot run scripts.\n");
    }
}

UnitManager::~UnitManager()
{
    // Deleting the units touches the state, whose collector may run a script's finaliser that calls a unit of ours:
    // such a call must neither delete the manager again nor run the deferred deletions under this loop.
    m_bDestroying = true;
    if (m_pLuaSlot)
        *m_pLuaSlot = nullptr;
    JoinAddedUnits();
    DeleteLeavingUnits();
    while (!m_Units.empty())
        DeleteUnit(m_Units.back());
    ClearCustomPaths();
    if (m_pLuaState && m_ResumeRef != -1)
        luaL_unref(m_pLuaState, LUA_REGISTRYINDEX, m_ResumeRef);
    LogPrintf(&g_MainLog, "Unit manager deleted. \n");
}

void UnitManager::ForgetUnit(CUnit* unit)
{
    m_Units.erase(std::remove(m_Units.begin(), m_Units.end(), unit), m_Units.end());
    m_AddedDuringPass.erase(std::remove(m_AddedDuringPass.begin(), m_AddedDuringPass.end(), unit),
                            m_AddedDuringPass.end());
    m_LeavingUnits.erase(std::remove(m_LeavingUnits.begin(), m_LeavingUnits.end(), unit), m_LeavingUnits.end());
    // The others' near units and colliders of the last test may name it.
    for (CUnit* other : m_Units)
        other->ForgetNeighbour(unit);
    for (CUnit* other : m_AddedDuringPass)
        other->ForgetNeighbour(unit);
    for (CUnit* other : m_LeavingUnits)
        other->ForgetNeighbour(unit);
    // Open meetings of the unit end with it.
    m_Collisions.erase(
        std::remove_if(m_Collisions.begin(), m_Collisions.end(),
                       [unit](const std::shared_ptr<SimpleCollision>& record) { return record->Involves(unit); }),
        m_Collisions.end());
}

void UnitManager::DeleteUnit(CUnit* unit)
{
    ClearGlobalOf(unit);
    unit->ReleaseLuaReferences(m_pLuaState);
    UnitLuaBox::Detach(unit);
    delete unit;
}

// The script's global of the unit goes with it; a script that kept the object gets neutral results.
void UnitManager::ClearGlobalOf(CUnit* unit)
{
    if (m_pLuaState && unit->GetUnitReference() != -1)
        ClearUnitGlobal(m_pLuaState, unit->GetName(), unit);
}

void UnitManager::SortUnits()
{
    std::stable_sort(m_Units.begin(), m_Units.end(),
                     [](const CUnit* a, const CUnit* b) { return a->GetPriority() < b->GetPriority(); });
}

CUnit* UnitManager::FindUnit(const std::string& name) const
{
    for (CUnit* unit : m_Units)
    {
        if (unit->GetName() == name)
            return unit;
    }
    for (CUnit* unit : m_AddedDuringPass)
    {
        if (unit->GetName() == name)
            return unit;
    }
    return nullptr;
}

CUnit* UnitManager::GetUnitByIndex(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Units.size()))
        return nullptr;
    return m_Units[static_cast<size_t>(index)];
}

namespace
{
struct UnitPublication
{
    UnitManager* manager;
    const char* unitName;
    CUnit* unit;
    int reference;
};

// The Lua half of adding a unit: its object from the class "Unit", stored as the global of the unit's name and
// referenced from the registry. Called protected; only plain data lives here, and what it made is in the record
// for the caller to undo.
int PublishUnit(lua_State* L)
{
    auto* publication = static_cast<UnitPublication*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    publication->unit = UnitLuaBox::CreateManaged(L, publication->manager);
    if (!publication->unit)
        return 0;
    lua_setfield(L, LUA_GLOBALSINDEX, publication->unitName);
    lua_getfield(L, LUA_GLOBALSINDEX, publication->unitName);
    publication->reference = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}
} // namespace

CUnit* UnitManager::AddUnitObject(const std::string& dummyName, const std::string& meshName,
                                  const std::string& unitName, const std::string& functionName, lua_State* state)
{
    bool refused = false;
    CUnit* unit = AddScriptedUnit(dummyName, meshName, unitName, functionName, state, refused);
    if (refused)
    {
        LogPrintf(&g_MainLog, "Error while adding unit \"%s\". %s\n", unitName.c_str(),
                  lua_tostring(state, -1) ? lua_tostring(state, -1) : "");
        lua_pop(state, 1);
    }
    return unit;
}

CUnit* UnitManager::AddScriptedUnit(const std::string& dummyName, const std::string& meshName,
                                    const std::string& unitName, const std::string& functionName, lua_State* state,
                                    bool& refused)
{
    const ScriptCall call(this);
    refused = false;
    if (!m_pScene)
    {
        LogPrintf(&g_MainLog, "Error while adding unit. The unit manager has no scene.\n");
        return nullptr;
    }
    if (!m_pSurface)
    {
        LogPrintf(&g_MainLog, "Error while adding unit. The unit manager has no surface.\n");
        return nullptr;
    }
    if (!state)
    {
        LogPrintf(&g_MainLog, "Error while adding unit \"%s\". There is no script state.\n", unitName.c_str());
        return nullptr;
    }
    Object* dummy = m_pScene->FindObject(dummyName, ObjectTypeAny);
    if (!dummy)
    {
        LogPrintf(&g_MainLog, "Error while adding unit. Unit dummy name \"%s\" is incorrect\n", dummyName.c_str());
        return nullptr;
    }
    GeomObject* mesh = m_pScene->FindGeomObject(meshName);
    if (!mesh)
    {
        LogPrintf(&g_MainLog, "Error while adding unit. Unit mesh name \"%s\" is incorrect\n", meshName.c_str());
        return nullptr;
    }
    if (FindUnit(unitName))
    {
        LogPrintf(&g_MainLog, "Error while adding unit. Unit with name \"%s\" already exist.\n", unitName.c_str());
        return nullptr;
    }
    // All or nothing: the steps that may meet a script's error come first, and a failure among them takes back
    // what they made before anything of the manager or the scene has changed.
    UnitPublication publication{this, unitName.c_str(), nullptr, LUA_NOREF};
    lua_pushcfunction(state, &PublishUnit);
    lua_pushlightuserdata(state, &publication);
    if (lua_pcall(state, 1, 0, 0) != 0)
    {
        if (CUnit* made = publication.unit)
        {
            luaL_unref(state, LUA_REGISTRYINDEX, publication.reference);
            ClearUnitGlobal(state, unitName, made);
            // Never a unit a manager runs: the creation refuses those.
            UnitLuaBox::Detach(made);
            delete made;
        }
        refused = true;
        return nullptr;
    }
    CUnit* unit = publication.unit;
    if (!unit)
        return nullptr;
    unit->SetUnitReference(publication.reference);

    unit->SetRootObject(dummy);
    unit->SetGeomObject(mesh);
    unit->SetName(unitName);
    unit->SetScene(m_pScene);
    unit->SetSurface(m_pSurface);
    unit->SetPriority(m_NextUnitId++);
    unit->SetManager(this);
    // Logs its own failures and raises none.
    unit->CreateCoroutine(state, functionName);
    if (m_bUpdating)
        m_AddedDuringPass.push_back(unit);
    else
    {
        m_Units.push_back(unit);
        SortUnits();
    }
    return unit;
}

CUnit* UnitManager::AddUnitWithoutScript(const std::string& dummyName, const std::string& meshName,
                                         const std::string& unitName)
{
    if (!m_pScene)
    {
        LogPrintf(&g_MainLog, "Error while adding unit. The unit manager has no scene.\n");
        return nullptr;
    }
    Object* dummy = m_pScene->FindObject(dummyName, ObjectTypeAny);
    if (!dummy)
    {
        LogPrintf(&g_MainLog, "Error while adding unit. Unit dummy name \"%s\" is incorrect\n", dummyName.c_str());
        return nullptr;
    }
    GeomObject* mesh = m_pScene->FindGeomObject(meshName);
    if (!mesh)
    {
        LogPrintf(&g_MainLog, "Error while adding unit. Unit mesh name \"%s\" is incorrect\n", meshName.c_str());
        return nullptr;
    }
    if (FindUnit(unitName))
    {
        LogPrintf(&g_MainLog, "Error while adding unit. Unit with name \"%s\" already exist.\n", unitName.c_str());
        return nullptr;
    }
    CUnit* unit = new CUnit;
    unit->SetRootObject(dummy);
    unit->SetGeomObject(mesh);
    unit->SetName(unitName);
    unit->SetScene(m_pScene);
    if (m_pSurface)
        unit->SetSurface(m_pSurface);
    unit->SetPriority(m_NextUnitId++);
    unit->SetManager(this);
    if (m_bUpdating)
        m_AddedDuringPass.push_back(unit);
    else
    {
        m_Units.push_back(unit);
        SortUnits();
    }
    return unit;
}

void UnitManager::RemoveUnit(const std::string& name)
{
    CUnit* unit = FindUnit(name);
    if (!unit)
    {
        LogPrintf(&g_MainLog, "Error while deleting unit. No unit with name. \"%s\"\n", name.c_str());
        return;
    }
    // A script may delete a unit (even its own) while the unit or its manager is inside a call that runs script
    // code: the unit leaves at once and is deleted once that call is over. Counted itself, since clearing the global
    // touches the state, whose collector may run a script's finaliser.
    BeginScriptCall();
    m_Units.erase(std::remove(m_Units.begin(), m_Units.end(), unit), m_Units.end());
    m_AddedDuringPass.erase(std::remove(m_AddedDuringPass.begin(), m_AddedDuringPass.end(), unit),
                            m_AddedDuringPass.end());
    m_LeavingUnits.push_back(unit);
    ClearGlobalOf(unit);
    EndScriptCall();
}

void UnitManager::EndScriptCall()
{
    if (m_ScriptCalls > 1 || m_bDestroying)
    {
        --m_ScriptCalls;
        return;
    }
    // Still counted while the units go: deleting them touches the state, whose collector may run a script's
    // finaliser, which may delete more of them.
    DeleteLeavingUnits();
    m_ScriptCalls = 0;
    if (m_bReleased)
        delete this;
}

void UnitManager::Release()
{
    if (m_ScriptCalls > 0)
        m_bReleased = true;
    else
        delete this;
}

void UnitManager::JoinAddedUnits()
{
    for (CUnit* unit : m_AddedDuringPass)
        m_Units.push_back(unit);
    m_AddedDuringPass.clear();
    SortUnits();
}

void UnitManager::DeleteLeavingUnits()
{
    while (!m_LeavingUnits.empty())
    {
        CUnit* unit = m_LeavingUnits.back();
        m_LeavingUnits.pop_back();
        DeleteUnit(unit);
    }
}

bool UnitManager::CloneUnitHierarchy(const std::string& unitName, const std::string& postfix)
{
    CUnit* unit = FindUnit(unitName);
    if (!unit)
    {
        LogPrintf(&g_MainLog, "Error at function UnitManager::CloneUnitHierarchy no unit with name %s.\n",
                  unitName.c_str());
        return false;
    }
    if (postfix.empty())
    {
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (postfix is empty "
                  "string).\n");
        return false;
    }
    if (FindUnit(unitName + postfix))
    {
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::CloneUnitHierarchy bad clone name postfix (unit with name %s "
                  "already exist).\n",
                  (unitName + postfix).c_str());
        return false;
    }
    CloneObjectHierarchy(unit->GetRootObject(), postfix);
    return true;
}

void UnitManager::CloneObjectHierarchy(Object* root, const std::string& postfix)
{
    if (!root || !m_pScene)
    {
        LogPrintf(&g_MainLog, "Error at function UnitManager::CloneObjectHierarchy, no %s.\n",
                  root ? "scene" : "root object");
        return;
    }
    std::vector<Object*> order;
    std::deque<Object*> queue{root};
    while (!queue.empty())
    {
        Object* object = queue.front();
        queue.pop_front();
        order.push_back(object);
        for (Object* child : object->GetChildren())
        {
            if (child)
                queue.push_back(child);
        }
    }
    // The scene refuses a second object of a name, and a refused copy would hang under its parent, registered
    // nowhere and never deleted. So a hierarchy is copied whole or not at all; when a name is taken (an earlier
    // clone with this postfix left its objects), the objects holding the names serve the caller instead.
    const std::map<std::string, Object*>& registered = m_pScene->GetObjects();
    std::set<std::string> names;
    bool taken = false;
    for (Object* source : order)
    {
        if (source->GetType() != ObjectTypeGeomObject && source->GetType() != ObjectTypeAny)
            continue;
        const std::string name = source->GetName() + postfix;
        if (registered.count(name) || !names.insert(name).second)
        {
            LogPrintf(&g_MainLog, "[Clone] ERROR: Scene already contains object with name %s\n", name.c_str());
            taken = true;
        }
    }
    if (taken)
        return;
    std::map<Object*, Object*> copies;
    std::vector<GeomObject*> geomCopies;
    for (Object* source : order)
    {
        Object* copy = nullptr;
        const std::string name = source->GetName() + postfix;
        if (source->GetType() == ObjectTypeGeomObject)
        {
            GeomObject* geom = new GeomObject(*static_cast<GeomObject*>(source), name, m_bCloneUnitMeshes);
            geomCopies.push_back(geom);
            copy = geom;
        }
        else if (source->GetType() == ObjectTypeAny)
            copy = new Object(*source, name);
        else
            continue;
        copies[source] = copy;
        auto parentCopy = copies.find(source->GetParent());
        Object* parent = parentCopy != copies.end() ? parentCopy->second : source->GetParent();
        if (copy->GetParent())
            copy->GetParent()->RemoveChild(copy);
        if (parent)
            parent->AddChild(copy);
        m_pScene->AddObject(copy);
    }
    for (GeomObject* geom : geomCopies)
    {
        for (size_t i = 0; i < geom->GetMeshCount(); ++i)
            geom->GetMesh(i)->AppendNameSuffix(postfix);
    }
}

// The checks and the scene copy both kinds of clone share; the source unit when the copy is made.
CUnit* UnitManager::CloneSourceHierarchy(const std::string& unitName, const std::string& postfix,
                                         const std::string* functionName)
{
    CUnit* source = FindUnit(unitName);
    if (!source)
    {
        LogPrintf(&g_MainLog, "Error at function UnitManager::Clone no unit with name %s.\n", unitName.c_str());
        return nullptr;
    }
    if (postfix.empty())
    {
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::Clone bad clone name postfix (postfix is empty string).\n");
        return nullptr;
    }
    if (functionName && functionName->empty())
    {
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::Clone bad AI function name (AI function name is empty string).\n");
        return nullptr;
    }
    if (FindUnit(unitName + postfix))
    {
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::Clone bad clone name postfix (unit with name %s already exist).\n",
                  (unitName + postfix).c_str());
        return nullptr;
    }
    if (!source->GetRootObject() || !source->GetGeomObject())
    {
        LogPrintf(&g_MainLog, "Error at function UnitManager::Clone unit %s has no scene objects.\n", unitName.c_str());
        return nullptr;
    }
    return CloneUnitHierarchy(unitName, postfix) ? source : nullptr;
}

CUnit* UnitManager::Clone(const std::string& unitName, const std::string& postfix, const std::string& functionName,
                          lua_State* state)
{
    bool refused = false;
    CUnit* unit = CloneScripted(unitName, postfix, functionName, state, refused);
    if (refused)
    {
        LogPrintf(&g_MainLog, "Error while adding unit \"%s\". %s\n", (unitName + postfix).c_str(),
                  lua_tostring(state, -1) ? lua_tostring(state, -1) : "");
        lua_pop(state, 1);
    }
    return unit;
}

CUnit* UnitManager::CloneScripted(const std::string& unitName, const std::string& postfix,
                                  const std::string& functionName, lua_State* state, bool& refused)
{
    // The script that the addition runs may delete the source: its settings are still read afterwards.
    const ScriptCall call(this);
    refused = false;
    CUnit* source = CloneSourceHierarchy(unitName, postfix, &functionName);
    if (!source)
        return nullptr;
    CUnit* unit =
        AddScriptedUnit(source->GetRootObject()->GetName() + postfix, source->GetGeomObject()->GetName() + postfix,
                        unitName + postfix, functionName, state, refused);
    if (unit)
        unit->CopySettings(*source);
    return unit;
}

CUnit* UnitManager::Clone(const std::string& unitName, const std::string& postfix)
{
    CUnit* source = CloneSourceHierarchy(unitName, postfix, nullptr);
    if (!source)
        return nullptr;
    CUnit* unit = AddUnitWithoutScript(source->GetRootObject()->GetName() + postfix,
                                       source->GetGeomObject()->GetName() + postfix, unitName + postfix);
    if (unit)
        unit->CopySettings(*source);
    return unit;
}

void UnitManager::Update(lua_State* state)
{
    const ScriptCall call(this);
    const int top = state ? lua_gettop(state) : 0;
    if (IsCollisionEnabled())
    {
        DetectCollisions();
        ResolveCollisions();
    }
    m_bUpdating = true;
    // The units listed when the pass began: those added meanwhile wait for its end; those deleted meanwhile have
    // left the list, are skipped, and live on until the pass is over.
    const std::vector<CUnit*> listed = m_Units;
    for (CUnit* unit : listed)
    {
        if (std::find(m_LeavingUnits.begin(), m_LeavingUnits.end(), unit) == m_LeavingUnits.end())
            unit->Update(state);
    }
    m_bUpdating = false;
    JoinAddedUnits();
    if (state && lua_gettop(state) != top)
    {
        LogPrintf(&g_MainLog, "ERROR: Function UnitManager:Update stack size error. \n");
        LogPrintf(&g_MainLog, "       Stack size before %d after %d\n", top, lua_gettop(state));
    }
    DrawDebugInfo();
}

void UnitManager::DrawCustomPaths()
{
    CDebugInfo* debug = CDebugInfo::GetInstance();
    for (auto& entry : m_CustomPaths)
    {
        if (entry.second)
            entry.second->DrawDebug(debug);
    }
}

void UnitManager::DrawDebugInfo()
{
    if (m_bOutputDebugInfo)
        DrawCustomPaths();
}

// The settings are the manager's: they reach every unit it holds, those a script added in the running pass and
// waiting to join the list included.
template <typename Apply> void UnitManager::ForEachHeldUnit(Apply apply)
{
    for (CUnit* unit : m_Units)
        apply(unit);
    for (CUnit* unit : m_AddedDuringPass)
        apply(unit);
}

void UnitManager::SetUsageFrustumCulling(bool on)
{
    ForEachHeldUnit([on](CUnit* unit) { unit->SetFrustumCulling(on); });
}

void UnitManager::SetBoundingBoxScale(float scale)
{
    ForEachHeldUnit([scale](CUnit* unit) { unit->SetBoundingBoxScale(scale); });
}

void UnitManager::SetOutputDebugInfo(bool on)
{
    m_bOutputDebugInfo = on;
    ForEachHeldUnit([on](CUnit* unit) { unit->SetDebugOutput(on); });
}

CUnit* UnitManager::FindNearestUnit(const CUnit* unit) const
{
    CUnit* nearest = nullptr;
    float best = 3.4028235e38f;
    for (CUnit* other : m_Units)
    {
        if (!other || other == unit)
            continue;
        const D3DXVECTOR3 d = other->GetPosition() - unit->GetPosition();
        const float distance = D3DXVec3Length(&d);
        if (distance < best)
        {
            best = distance;
            nearest = other;
        }
    }
    return nearest;
}

bool UnitManager::IsPositionOccupied(const D3DXVECTOR3& position, const CUnit* unit) const
{
    for (CUnit* other : m_Units)
    {
        if (!other || other == unit)
            continue;
        if (HorizontalDistance(other->GetPosition(), position) < other->GetRadius() + (unit ? unit->GetRadius() : 0))
            return true;
    }
    return false;
}

bool UnitManager::IsUnitOverlapping(const CUnit* unit) const
{
    return unit && IsPositionOccupied(unit->GetPosition(), unit);
}
