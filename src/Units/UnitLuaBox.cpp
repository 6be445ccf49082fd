/*
 * Connects units and unit managers to Lua: method tables list what scripts may call, and the
 * specialised CallMethod and GC functions decide what happens to the C++ object behind a box. A
 * box and its object point at each other, the box through pObject and the object through its Lua
 * slot, so whichever goes first can clear the other's pointer. A call fetches the object from the
 * box, and an emptied box gives a logged error and a neutral result instead. Ownership decides
 * deletion: a unit with a manager, or a manager held by the host, outlives its box.
 * RegisterLuaClasses has to run before scripts can create either class.
 */
#include "UnitLuaBox.h"

#include "Engine/Log.h"
#include "Engine/LuaState.h"
#include "Engine/lua_Object.h"

#include <cstring>

namespace
{
// One code per row of the method table, in its order (see NeutralResultOf).
const char kNeutralResults[] =
    "--fnns-----0-ff-----ffff-f00---0--0-00--------------------f--f-nn00f--n-nf-ss-n--n--0----0-00s-sf----0--";

// Returns the number of values pushed, which is what a Lua C function must return, so callers can
// return it directly.
int PushNeutral(lua_State* L, char code)
{
    switch (code)
    {
    case 'f':
        lua_pushboolean(L, 0);
        return 1;
    case '0':
        lua_pushnumber(L, 0);
        return 1;
    case 's':
        lua_pushstring(L, "");
        return 1;
    case 'n':
        lua_pushnil(L);
        return 1;
    // No value at all differs from nil: a script counting the results sees 0 here but 1 for code
    // 'n'.
    default:
        return 0;
    }
}
} // namespace

// Serves both as the global that CreateManaged calls and as the registry key of the metatable that
// GetUnit compares against, so the two uses must stay in step.
const char* const CUnit::s_LuaClassName = "Unit";
int CUnit::s_LuaClassRef = LUA_NOREF;

// A row's position selects its code in kNeutralResults, so a row added, removed or moved here
// needs the same change there. GetName, for instance, is row 5 counting from 0 and has code 's',
// so on a deleted unit it gives an empty text. The name is what scripts write and may differ from
// the method's, as c_TurnToUnit does.
const LuaMethodEntry<CUnit> CUnit::s_LuaMethods[] = {
    {"SetPosition", &CUnit::lua_SetPosition},
    {"ForceSetPosition", &CUnit::lua_ForceSetPosition},
    {"SetRandomPosition", &CUnit::lua_SetRandomPosition},
    {"GetPosition", &CUnit::lua_GetPosition},
    {"GetDirection", &CUnit::lua_GetDirection},
    {"GetName", &CUnit::lua_GetName},
    {"AddSkeletalAnimation", &CUnit::lua_AddSkeletalAnimation},
    {"AddMeshAnimation", &CUnit::lua_AddMeshAnimation},
    {"AddMatrixAnimation", &CUnit::lua_AddMatrixAnimation},
    {"StartUnblockedAnimation", &CUnit::lua_StartUnblockedAnimation},
    {"StartUnblockedAnimationBlending", &CUnit::lua_StartUnblockedAnimationBlending},
    {"GetAnimationLength", &CUnit::lua_GetAnimationLength},
    {"StopAnimation", &CUnit::lua_StopAnimation},
    {"IsAnimationStarted", &CUnit::lua_IsAnimationStarted},
    {"BuildPath", &CUnit::lua_BuildPath},
    {"FollowPath", &CUnit::lua_FollowPath},
    {"FollowRoundPath", &CUnit::lua_FollowRoundPath},
    {"FollowRoundPathPos", &CUnit::lua_FollowRoundPathPos},
    {"MoveTo", &CUnit::lua_MoveTo},
    {"Move", &CUnit::lua_Move},
    {"OnPosition", &CUnit::lua_OnPosition},
    {"TurnToObject", &CUnit::lua_TurnToObject},
    {"c_TurnToUnit", &CUnit::lua_TurnToUnit},
    {"TurnToPosition", &CUnit::lua_TurnToPosition},
    {"TurnToPositionAtOnce", &CUnit::lua_TurnToPositionAtOnce},
    {"TurnToPathDirection", &CUnit::lua_TurnToPathDirection},
    {"GetDistanceToUnit", &CUnit::lua_GetDistanceToUnit},
    {"GetDistanceToObject", &CUnit::lua_GetDistanceToObject},
    {"Link", &CUnit::lua_Link},
    {"Unlink", &CUnit::lua_Unlink},
    {"SetSpeed", &CUnit::lua_SetSpeed},
    {"GetSpeed", &CUnit::lua_GetSpeed},
    {"SetUseSmoothRotation", &CUnit::lua_SetUseSmoothRotation},
    {"SetRotationSpeed", &CUnit::lua_SetRotationSpeed},
    {"GetRotationSpeed", &CUnit::lua_GetRotationSpeed},
    {"SetZPosChangeSpeed", &CUnit::lua_SetZPosChangeSpeed},
    {"GetZPosChangeSpeed", &CUnit::lua_GetZPosChangeSpeed},
    {"GetRadius", &CUnit::lua_GetRadius},
    {"SetRadius", &CUnit::lua_SetRadius},
    {"SetGetPositionFromSurface", &CUnit::lua_SetGetPositionFromSurface},
    {"SetAllowPriorityWhileResolving", &CUnit::lua_SetAllowPriorityWhileResolving},
    {"SetAnimationSpeed", &CUnit::lua_SetAnimationSpeed},
    {"OutputDebugInfo", &CUnit::lua_OutputDebugInfo},
    {"AddDebugString", &CUnit::lua_AddDebugString},
    {"AllowAvoidingCollisions", &CUnit::lua_AllowAvoidingCollisions},
    {"SetVisible", &CUnit::lua_SetVisible},
    {"SetMaxSpeed", &CUnit::lua_SetMaxSpeed},
    {"SetMinSpeed", &CUnit::lua_SetMinSpeed},
    {"SetAccelerationDist", &CUnit::lua_SetAccelerationDist},
    {"SetDecelerationDist", &CUnit::lua_SetDecelerationDist},
    {"SetUseAcceleration", &CUnit::lua_SetUseAcceleration},
    {"SetAccelerationType", &CUnit::lua_SetAccelerationType},
    {"SetDestSpeed", &CUnit::lua_SetDestSpeed},
    {"SetMaxRotSpeed", &CUnit::lua_SetMaxRotSpeed},
    {"SetMinRotSpeed", &CUnit::lua_SetMinRotSpeed},
    {"SetRotAccelerationDist", &CUnit::lua_SetRotAccelerationDist},
    {"SetRotDecelerationDist", &CUnit::lua_SetRotDecelerationDist},
    {"SetUseRotAcceleration", &CUnit::lua_SetUseRotAcceleration},
    {"IsValidSurfacePosition", &CUnit::lua_IsValidSurfacePosition},
    {"PushLowerPriorityFromPath", &CUnit::lua_PushLowerPriorityFromPath},
    {"SetUsageFrustumCulling", &CUnit::lua_SetUsageFrustumCulling},
    {"LyingInFrustum", &CUnit::lua_LyingInFrustum},
    {"SetBoundingBoxScale", &CUnit::lua_SetBoundingBoxScale},
    {"GetRandomSurfacePosition", &CUnit::lua_GetRandomSurfacePosition},
    {"GetRandomSurfacePositionEx", &CUnit::lua_GetRandomSurfacePositionEx},
    {"GetPathLength", &CUnit::lua_GetPathLength},
    {"GetPositionOnPath", &CUnit::lua_GetPositionOnPath},
    {"SetPositionOnPath", &CUnit::lua_SetPositionOnPath},
    {"SetCustomPath", &CUnit::lua_SetCustomPath},
    {"SetPathLoop", &CUnit::lua_SetPathLoop},
    {"BuildIntermediatePath", &CUnit::lua_BuildIntermediatePath},
    {"AddSpeedDependentAnimation", &CUnit::lua_AddSpeedDependentAnimation},
    {"GetNearestUnit", &CUnit::lua_GetNearestUnit},
    {"IsInFOV", &CUnit::lua_IsInFOV},
    {"SetFOV", &CUnit::lua_SetFOV},
    {"GetGeomObjectName", &CUnit::lua_GetGeomObjectName},
    {"GetRootDummyName", &CUnit::lua_GetRootDummyName},
    {"SetVariable", &CUnit::lua_SetVariable},
    {"GetVariable", &CUnit::lua_GetVariable},
    {"SetCollisionExternalAnimation", &CUnit::lua_SetCollisionExternalAnimation},
    {"EnableCollisionExtarnalAnimation", &CUnit::lua_EnableCollisionExtarnalAnimation},
    {"GetRandomSurfacePositionCollection", &CUnit::lua_GetRandomSurfacePositionCollection},
    {"SetUseSmoothPath", &CUnit::lua_SetUseSmoothPath},
    {"SetScale", &CUnit::lua_SetScale},
    {"GetScale", &CUnit::lua_GetScale},
    {"SetUseAnimationSet", &CUnit::lua_SetUseAnimationSet},
    {"AddAnimationToSet", &CUnit::lua_AddAnimationToSet},
    {"ClearAnimationSet", &CUnit::lua_ClearAnimationSet},
    {"AddSetAnimationParameters", &CUnit::lua_AddSetAnimationParameters},
    {"GetAnimationSpeed", &CUnit::lua_GetAnimationSpeed},
    {"SetAnimationSetLoop", &CUnit::lua_SetAnimationSetLoop},
    {"GetNumAnimationsInSet", &CUnit::lua_GetNumAnimationsInSet},
    {"GetNumAnimationsInSetName", &CUnit::lua_GetNumAnimationsInSetName},
    {"GetCurrentSetAnimation", &CUnit::lua_GetCurrentSetAnimation},
    {"AddCoroutine", &CUnit::lua_AddCoroutine},
    {"GetUnitState", &CUnit::lua_GetUnitState},
    {"WasCollisionDetected", &CUnit::lua_WasCollisionDetected},
    {"SetUserAngles", &CUnit::lua_SetUserAngles},
    {"SetUserAngleX", &CUnit::lua_SetUserAngleX},
    {"SetUserAngleY", &CUnit::lua_SetUserAngleY},
    {"SetUserAngleZ", &CUnit::lua_SetUserAngleZ},
    {"GetCurrentMoveSpeed", &CUnit::lua_GetCurrentMoveSpeed},
    {"TurnByAngle", &CUnit::lua_TurnByAngle},
    {"SetPositionFromObject", &CUnit::lua_SetPositionFromObject},
    {nullptr, nullptr}};

// The 105 entries are 104 methods plus the closing null row, which ends the search in
// NeutralResultOf.
static_assert(sizeof(CUnit::s_LuaMethods) / sizeof(CUnit::s_LuaMethods[0]) == 105, "the class Unit has 104 methods");
// The size includes the string's closing zero, so 105 means 104 codes. Only the length is checked:
// two rows swapped in one table alone still compile and give wrong neutral results.
static_assert(sizeof(kNeutralResults) == 105, "one neutral result per method");

// The new unit has no manager, so it belongs to its box until CreateManaged hands it over.
CUnit* CUnit::CreateLuaObject(lua_State* L)
{
    // New calls this with the new box on top.
    auto* box = static_cast<LuaUserdataBox<CUnit>*>(lua_touserdata(L, -1));
    CUnit* unit = new CUnit;
    // The slot is the address of the pointer inside the box, which lets Detach empty the box from
    // the unit's side. Lua does not move a userdata block, so the address holds until the box is
    // collected, and GC clears the slot before that.
    if (box)
        unit->SetLuaSlot(&box->pObject);
    return unit;
}

const char* const UnitManager::s_LuaClassName = "UnitManager";
int UnitManager::s_LuaClassRef = LUA_NOREF;

// Tied by position to kManagerNeutralResults further down: Clone is row 4 counting from 0 and its
// code there is 'f', so a deleted manager answers it with false.
const LuaMethodEntry<UnitManager> UnitManager::s_LuaMethods[] = {
    {"AddUnit", &UnitManager::lua_AddUnit},
    {"SetUsageFrustumCulling", &UnitManager::lua_SetUsageFrustumCulling},
    {"SetBoundingBoxScale", &UnitManager::lua_SetBoundingBoxScale},
    {"OutputDebugInfo", &UnitManager::lua_OutputDebugInfo},
    {"Clone", &UnitManager::lua_Clone},
    {"GetUnit", &UnitManager::lua_GetUnit},
    {"AddCustomPathPoint", &UnitManager::lua_AddCustomPathPoint},
    {"BuildCustomPath", &UnitManager::lua_BuildCustomPath},
    {"RebuildCustomPath", &UnitManager::lua_RebuildCustomPath},
    {"SetPathLoop", &UnitManager::lua_SetPathLoop},
    {"GetCustomPathLength", &UnitManager::lua_GetCustomPathLength},
    {"AddNodesToCollectionByPosition", &UnitManager::lua_AddNodesToCollectionByPosition},
    {"AddNodesToCollectionByBoundingBox", &UnitManager::lua_AddNodesToCollectionByBoundingBox},
    {"ReversePathPoints", &UnitManager::lua_ReversePathPoints},
    {"SetCloneUnitMeshes", &UnitManager::lua_SetCloneUnitMeshes},
    {"DeleteUnit", &UnitManager::lua_DeleteUnit},
    {nullptr, nullptr}};

UnitManager* UnitManager::CreateLuaObject(lua_State* L)
{
    // New calls this with the new box on top.
    auto* box = static_cast<LuaUserdataBox<UnitManager>*>(lua_touserdata(L, -1));
    // L may be a coroutine's thread; the constructor keeps the main state instead and leaves the
    // stack as it found it.
    UnitManager* manager = new UnitManager(L);
    // The manager's destructor writes null through this slot, so a host deleting the manager
    // empties the script's box.
    if (box)
        manager->SetLuaSlot(&box->pObject);
    return manager;
}

// Gives the manager of the script object at the index and marks it as held by the host, which
// changes who deletes it: from then on GC leaves it alone. Null, with the stack unchanged, for
// another kind of value or an emptied box.
UnitManager* UnitManager::TakeFromLua(lua_State* L, int index)
{
    if (!lua_isuserdata(L, index) || !lua_getmetatable(L, index))
        return nullptr;
    // Comparing metatables tells this class from other userdata before the block is cast. The raw
    // comparison runs no metamethod, so no script code can interfere.
    luaL_getmetatable(L, s_LuaClassName);
    const bool isManager = lua_rawequal(L, -1, -2) != 0;
    // Removes both metatables, so a negative index means the same value again when it is read
    // below.
    lua_pop(L, 2);
    if (!isManager)
        return nullptr;
    // The pointer is null when the manager was deleted before its box, and then there is nothing
    // to mark.
    UnitManager* manager = static_cast<LuaUserdataBox<UnitManager>*>(lua_touserdata(L, index))->pObject;
    if (manager)
        manager->m_bHeldByHost = true;
    return manager;
}

namespace
{
// One code per row of the manager's method table, in its order (as kNeutralResults).
const char kManagerNeutralResults[] = "n---fn----0-----";
// 16 methods and the closing null row; the code string below likewise counts its closing zero.
static_assert(sizeof(UnitManager::s_LuaMethods) / sizeof(UnitManager::s_LuaMethods[0]) == 17,
              "the class UnitManager has 16 methods");
static_assert(sizeof(kManagerNeutralResults) == 17, "one neutral result per manager method");
} // namespace

// Entry point for manager methods called from Lua; the first upvalue holds the address of the
// method's table row.
template <> int LuaBinding<UnitManager>::CallMethod(lua_State* L)
{
    // No script call is counted here, unlike for units: AddScriptedUnit, CloneScripted and Update
    // open their own count, and it holds back deletion while they run.
    UnitManager* manager = Check(L, 1);
    if (manager)
        return CallKeepingObject(L, manager);
    const auto* row = static_cast<const LuaMethodEntry<UnitManager>*>(lua_touserdata(L, lua_upvalueindex(1)));
    LogPrintf(&g_MainLog, "Error: UnitManager:%s called on a manager that has been deleted.\n", row->name);
    // Drops the arguments so that the neutral value is alone on the stack.
    lua_settop(L, 0);
    // Subtracting the table's start turns the row's address into its index, which is valid only
    // because the upvalue points into this same array. GetCustomPathLength is 10 rows in, so its
    // code is '0' and the script gets zero.
    return PushNeutral(L, kManagerNeutralResults[row - UnitManager::s_LuaMethods]);
}

template <> int LuaBinding<UnitManager>::GC(lua_State* L)
{
    auto* box = static_cast<LuaUserdataBox<UnitManager>*>(lua_touserdata(L, 1));
    // Unreferencing LUA_NOREF does nothing, so resetting the field afterwards makes a repeated run
    // harmless.
    luaL_unref(L, LUA_REGISTRYINDEX, box->fieldTableRef);
    box->fieldTableRef = LUA_NOREF;
    UnitManager* manager = box->pObject;
    // Emptied before the release, since deleting a manager touches the Lua state and a finaliser
    // run by the collector could still reach this box.
    box->pObject = nullptr;
    if (!manager)
        return 0;
    // Must come before the release: the destructor writes through the slot, and for a manager held
    // by the host that may happen long after Lua has freed the box.
    manager->SetLuaSlot(nullptr);
    // A manager the host took lives on until the host deletes it; only a script's own manager goes with its box,
    // once no call that runs script code on it or on one of its units is under way.
    if (!manager->IsHeldByHost())
        manager->Release();
    return 0;
}

template <> int LuaBinding<CUnit>::CallMethod(lua_State* L)
{
    // A null result here stands for a box whose unit has been deleted.
    CUnit* unit = Check(L, 1);
    // A unit without a manager is deleted by its box's GC, so keeping the object alive during the
    // call is enough.
    if (unit && !unit->GetManager())
        return CallKeepingObject(L, unit);
    if (unit)
    {
        // The manager owns the unit, so keeping the object does not keep the unit: a script the method runs may
        // delete it or drop the manager, and the manager holds both until the method is over. Protected, so that
        // the count ends before an error goes on.
        UnitManager* manager = unit->GetManager();
        // While the count is above zero, RemoveUnit only moves a unit to the leaving list and
        // Release only sets a flag.
        manager->BeginScriptCall();
        const int status = PCallKeepingObject(L, unit);
        // If this ends the outermost call, it deletes the leaving units and possibly the manager
        // itself, so neither pointer may be used after it.
        manager->EndScriptCall();
        // On failure the error value is still on top and is raised again. On success the lowest
        // stack slot is not a result: with 3 values on the stack, 2 are returned.
        return status != 0 ? lua_error(L) : lua_gettop(L) - 1;
    }
    const auto* row = static_cast<const LuaMethodEntry<CUnit>*>(lua_touserdata(L, lua_upvalueindex(1)));
    LogPrintf(&g_MainLog, "Error: Unit:%s called on a unit that has been deleted.\n", row->name);
    lua_settop(L, 0);
    return PushNeutral(L, UnitLuaBox::NeutralResultOf(row->name));
}

template <> int LuaBinding<CUnit>::GC(lua_State* L)
{
    auto* box = static_cast<LuaUserdataBox<CUnit>*>(lua_touserdata(L, 1));
    luaL_unref(L, LUA_REGISTRYINDEX, box->fieldTableRef);
    box->fieldTableRef = LUA_NOREF;
    CUnit* unit = box->pObject;
    // Cleared first, so a second run finds null and stops before it could delete the unit twice.
    box->pObject = nullptr;
    if (!unit)
        return 0;
    // A managed unit outlives the box, and Detach would otherwise write into freed memory when the
    // manager deletes it.
    unit->SetLuaSlot(nullptr);
    // A manager's unit lives on in the manager; only a script's own unit goes with its box.
    if (!unit->GetManager())
        delete unit;
    return 0;
}

void UnitManager::RegisterLuaClasses(lua_State* L)
{
    // Needed before any manager is created, because the constructor asks for the main state
    // remembered here.
    RememberLuaMainState(L);
    // Scene wrappers measure their distance to units through this.
    lua_Object::SetUnitPositionReader([](CUnit* unit, D3DXVECTOR3* position) {
        // False tells the reader's caller that no position was written; the target is left
        // untouched.
        if (!unit || !position)
            return false;
        *position = unit->GetPosition();
        return true;
    });
    LuaBinding<CUnit>::Register(L);
    LuaBinding<UnitManager>::Register(L);
}

// Runs whatever the global "Unit" now holds, which a script may have replaced, so the result is
// checked before it is accepted.
CUnit* UnitLuaBox::CreateManaged(lua_State* L, UnitManager* manager)
{
    lua_getfield(L, LUA_GLOBALSINDEX, CUnit::s_LuaClassName);
    // No arguments, one result. On failure that result's place is taken by the error message, and
    // popping it leaves the stack level as it was.
    if (lua_pcall(L, 0, 1, 0) != 0)
    {
        LogPrintf(&g_MainLog, "FAILED to create a unit object: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        lua_pop(L, 1);
        return nullptr;
    }
    CUnit* unit = LuaBinding<CUnit>::Check(L, lua_gettop(L));
    // A "Unit" the script rewrote may hand back a unit some manager already runs: taken again, it would be
    // renamed, moved to other objects and listed twice. Refused like a result that is no unit, and so is the
    // emptied object of a deleted unit.
    if (!unit)
    {
        lua_pushstring(L, "new Unit expected, got a unit that has been deleted");
        // Does not return: it jumps to the enclosing protected call, and the return below only
        // completes the function's form.
        lua_error(L);
        return nullptr;
    }
    // Raising here, instead of returning the unit, also protects it from PublishUnit's caller,
    // whose failure path deletes the unit recorded in the publication. The record is still null
    // when this error leaves.
    if (unit->GetManager())
    {
        lua_pushfstring(L, "new Unit expected, got the unit \"%s\" that a manager already holds",
                        unit->GetName().c_str());
        lua_error(L);
        return nullptr;
    }
    // Moves ownership from the box to the manager, as GC deletes only units without one. If
    // publishing fails after this, AddScriptedUnit has to detach and delete the unit itself.
    unit->SetManager(manager);
    return unit;
}

// Null covers both a value of another kind and the emptied box of a deleted unit. The metatable
// check works as in TakeFromLua, but ownership is not changed.
CUnit* UnitLuaBox::GetUnit(lua_State* L, int index)
{
    if (!lua_isuserdata(L, index) || !lua_getmetatable(L, index))
        return nullptr;
    luaL_getmetatable(L, CUnit::s_LuaClassName);
    const bool isUnit = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return isUnit ? static_cast<LuaUserdataBox<CUnit>*>(lua_touserdata(L, index))->pObject : nullptr;
}

// Has to run before the unit is deleted, as DeleteUnit does. Afterwards the box's GC finds null
// and leaves the freed unit alone, and a script's method call takes the neutral path.
void UnitLuaBox::Detach(CUnit* unit)
{
    // The slot is null for units created by AddUnitWithoutScript, which have no box to empty.
    if (CUnit** slot = unit->GetLuaSlot())
        *slot = nullptr;
    unit->SetLuaSlot(nullptr);
}

// Searches by the script's name for the method, not the C++ one, and uses the row's index in the
// code string.
char UnitLuaBox::NeutralResultOf(const char* method)
{
    for (size_t i = 0; CUnit::s_LuaMethods[i].name; ++i)
    {
        if (std::strcmp(CUnit::s_LuaMethods[i].name, method) == 0)
            return kNeutralResults[i];
    }
    // An unknown name yields no value, which PushNeutral turns into zero results.
    return '-';
}
