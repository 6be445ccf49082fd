// The Lua methods of the class "UnitManager".
#include "UnitLuaBox.h"

#include "Engine/CSurface.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/LuaArguments.h"
#include "Engine/RegularNet.h"
#include "Engine/Scene.h"

#include <cstdio>

namespace
{
void Log(const char* text)
{
    // The text goes through "%s", so a percent sign in it is not read as a format.
    LogPrintf(&g_MainLog, "%s", text);
}
} // namespace

// A refused addition has been undone and its error left on the stack; it is raised here, once the method's own
// C++ objects are gone, since a Lua error must not unwind past them.
int UnitManager::lua_AddUnit(lua_State* L)
{
    bool refused = false;
    const int results = AddUnitFromScript(L, refused);
    return refused ? lua_error(L) : results;
}

// Pops the arguments from the top of the stack, so a script passes them in the opposite order:
// dummy, mesh, unit name, function. Leaves one value for the script, the table behind the unit's
// reference or nil. When refused is set, the error is on top instead and the returned count is
// ignored.
int UnitManager::AddUnitFromScript(lua_State* L, bool& refused)
{
    std::string function, unitName, meshName, dummyName;
    if (!PopLuaString(L, lua_gettop(L), function) || !PopLuaString(L, lua_gettop(L), unitName) ||
        !PopLuaString(L, lua_gettop(L), meshName) || !PopLuaString(L, lua_gettop(L), dummyName))
    {
        Log("Units Error: bad parameters at function UnitManager::AddUnit\n");
        return 0;
    }
    const int asked = CountUnitName(unitName);
    // A unit name that has been counted before gets its own copies of the scene objects. With a
    // count of 1 the suffix is "_01": mesh "tank" becomes "tank_01", the dummy's name gets the
    // same ending, and the unit is named "_tank_01". Without a scene the names stay as given.
    if (asked >= 1 && m_pScene)
    {
        char suffix[32];
        std::snprintf(suffix, sizeof(suffix), "_%02i", asked);
        if (Object* dummy = m_pScene->FindObject(dummyName, ObjectTypeAny))
            CloneObjectHierarchy(dummy, suffix);
        // The original mesh has to be looked up before its name gets the suffix. The clone is
        // skipped when a geom object with the new name already exists, so repeated names don't
        // pile up copies.
        GeomObject* mesh = m_pScene->FindGeomObject(meshName);
        meshName += suffix;
        if (mesh && !m_pScene->FindGeomObject(meshName))
            CloneObjectHierarchy(mesh, suffix);
        dummyName += suffix;
        unitName = "_" + meshName;
    }
    CUnit* unit = AddScriptedUnit(dummyName, meshName, unitName, function, L, refused);
    if (unit && unit->GetUnitReference() != -1)
        lua_rawgeti(L, LUA_REGISTRYINDEX, unit->GetUnitReference());
    else if (!refused)
        lua_pushnil(L);
    return 1;
}

// Like the other setters here, notes the stack height first and checks it after popping, so that
// an entry of 1 must end at 0. On a bad argument it logs, changes nothing and returns no value to
// the script.
int UnitManager::lua_SetUsageFrustumCulling(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool on;
    if (!PopLuaBoolean(L, on))
    {
        Log("Error at function UnitManager::SetUsageFrustumCulling() bad parameter 1, boolean expected.\n");
        return 0;
    }
    SetUsageFrustumCulling(on);
    CheckLuaStackSize(L, "UnitManager::SetUsageFrustumCulling", entry - 1);
    return 0;
}

int UnitManager::lua_SetBoundingBoxScale(lua_State* L)
{
    const int entry = lua_gettop(L);
    float scale;
    if (!PopLuaNumber(L, scale))
    {
        Log("Error at function UnitManager::SetBoundingBoxScale() bad parameter 1 number expected.\n");
        return 0;
    }
    SetBoundingBoxScale(scale);
    CheckLuaStackSize(L, "UnitManager::SetBoundingBoxScale", entry - 1);
    return 0;
}

int UnitManager::lua_OutputDebugInfo(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool on;
    if (!PopLuaBoolean(L, on))
    {
        Log("Error at function UnitManager::OutputDebugInfo() bad parameter 1 boolean expected.\n");
        return 0;
    }
    SetOutputDebugInfo(on);
    CheckLuaStackSize(L, "UnitManager::OutputDebugInfo", entry - 1);
    return 0;
}

// Raises the error only after CloneFromScript has returned and its strings are destroyed, because
// lua_error does not come back.
int UnitManager::lua_Clone(lua_State* L)
{
    bool refused = false;
    const int results = CloneFromScript(L, refused);
    return refused ? lua_error(L) : results;
}

// A script passes unit name, postfix and function; they are popped last to first, which is why the
// first failure reported is parameter 3. The script gets true if a unit was made, and false if it
// was not or an argument was bad.
int UnitManager::CloneFromScript(lua_State* L, bool& refused)
{
    const int entry = lua_gettop(L);
    std::string function, postfix, unitName;
    const char* message = nullptr;
    if (!PopLuaString(L, lua_gettop(L), function))
        message = "Error at function UnitManager::Clone() bad parameter 3 string expected.\n";
    else if (!PopLuaString(L, lua_gettop(L), postfix))
        message = "Error at function UnitManager::Clone() bad parameter 2 string expected.\n";
    else if (!PopLuaString(L, lua_gettop(L), unitName))
        message = "Error at function UnitManager::Clone() bad parameter 1 string expected.\n";
    // The chain above stops at the first argument that fails, so at most one message is logged and
    // the arguments below it stay unread.
    if (message)
    {
        Log(message);
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool made = CloneScripted(unitName, postfix, function, L, refused) != nullptr;
    // The error must stay on top of the stack for lua_error, so nothing may be pushed or checked
    // here.
    if (refused)
        return 0;
    // Checked before the result is pushed, so three popped arguments leave exactly entry - 3.
    CheckLuaStackSize(L, "UnitManager::Clone", entry - 3);
    lua_pushboolean(L, made);
    return 1;
}

// Returns the global variable that bears the unit's name, or nil with a log line if the argument
// is bad or there is no such unit.
int UnitManager::lua_GetUnit(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function UnitManager::GetUnit bad parameter 1 expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    // Without this test a script could get any global that happens to have the given name, even if
    // no unit does.
    if (!FindUnit(name))
    {
        LogPrintf(&g_MainLog, "Error at function UnitManager::GetUnit no unit with name %s.\n", name.c_str());
        lua_pushnil(L);
        return 1;
    }
    lua_getfield(L, LUA_GLOBALSINDEX, name.c_str());
    // One value popped and one pushed bring the stack back to its entry height.
    CheckLuaStackSize(L, "UnitManager::GetUnit", entry);
    return 1;
}

// Takes x, y, z from the script, popped as z, y, x. A bad value drops the whole point, since the
// point is added only after all three were read.
int UnitManager::lua_AddCustomPathPoint(lua_State* L)
{
    const int entry = lua_gettop(L);
    float x, y, z;
    if (!PopLuaNumber(L, z))
    {
        Log("Error at function UnitManager::AddCustomPathPoint bad parameter 3 expected number.\n");
        return 0;
    }
    if (!PopLuaNumber(L, y))
    {
        Log("Error at function UnitManager::AddCustomPathPoint bad parameter 2 expected number.\n");
        return 0;
    }
    if (!PopLuaNumber(L, x))
    {
        Log("Error at function UnitManager::AddCustomPathPoint bad parameter 1 expected number.\n");
        return 0;
    }
    AddCustomPathPoint(D3DXVECTOR3(x, y, z));
    CheckLuaStackSize(L, "UnitManager::AddCustomPathPoint", entry - 3);
    return 0;
}

int UnitManager::lua_BuildCustomPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string type, name;
    if (!PopLuaString(L, lua_gettop(L), type))
    {
        Log("Error at function UnitManager::BuildCustomPath bad parameter 2, string expected. \n");
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function UnitManager::BuildCustomPath bad parameter 1, string expected. \n");
        return 0;
    }
    CheckLuaStackSize(L, "UnitManager::BuildCustomPath", entry - 2);
    BuildCustomPath(name, type);
    return 0;
}

// Takes name and type like BuildCustomPath, but an existing path of that name is replaced instead
// of being refused.
int UnitManager::lua_RebuildCustomPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string type, name;
    if (!PopLuaString(L, lua_gettop(L), type))
    {
        Log("Error at function UnitManager::RebuildCustomPath bad parameter 2, string expected. \n");
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function UnitManager::RebuildCustomPath bad parameter 1, string expected. \n");
        return 0;
    }
    CheckLuaStackSize(L, "UnitManager::RebuildCustomPath", entry - 2);
    RebuildCustomPath(name, type);
    return 0;
}

// Takes the name and then the flag, so the boolean is popped first. A name without a path is
// ignored without a log line.
int UnitManager::lua_SetPathLoop(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool loop;
    std::string name;
    if (!PopLuaBoolean(L, loop))
    {
        Log("Error at function UnitManager::SetPathLoop bad parameter 2, boolean expected. \n");
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function UnitManager::SetPathLoop bad parameter 1, string expected. \n");
        return 0;
    }
    CheckLuaStackSize(L, "UnitManager::SetPathLoop", entry - 2);
    SetPathLoop(name, loop);
    return 0;
}

// An unknown name still gives the script a number, 0, along with a log line; only a bad argument
// gives no value.
int UnitManager::lua_GetCustomPathLength(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function UnitManager::GetCustomPathLength bad parameter 1, string expected. \n");
        return 0;
    }
    CheckLuaStackSize(L, "UnitManager::GetCustomPathLength", entry - 1);
    lua_pushnumber(L, GetCustomPathLength(name));
    return 1;
}

// A script passes name, x, y, z, radius. The || chain pops them in reverse and stops at the first
// bad one, returning without a log line.
int UnitManager::lua_AddNodesToCollectionByPosition(lua_State* L)
{
    const int entry = lua_gettop(L);
    float radius, z, y, x;
    std::string name;
    if (!PopLuaNumber(L, radius) || !PopLuaNumber(L, z) || !PopLuaNumber(L, y) || !PopLuaNumber(L, x) ||
        !PopLuaString(L, lua_gettop(L), name))
        return 0;
    CheckLuaStackSize(L, "UnitManager::AddNodesToCollectionByPosition", entry - 5);
    if (!m_pSurface)
    {
        Log("Error at UnitManager::AddNodesToCollectionByPosition, the unit manager has no surface.\n");
        return 0;
    }
    m_pSurface->GetNet().AddNodesInRadiusToCollection(name, radius, D3DXVECTOR3(x, y, z));
    return 0;
}

// A script passes the collection's name and then the object's name. Object and surface are checked
// before the collection is looked up, so a failed call does not create a collection.
int UnitManager::lua_AddNodesToCollectionByBoundingBox(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string objectName, name;
    if (!PopLuaString(L, lua_gettop(L), objectName) || !PopLuaString(L, lua_gettop(L), name))
        return 0;
    CheckLuaStackSize(L, "UnitManager::AddNodesToCollectionByBoundingBox", entry - 2);
    GeomObject* object = m_pScene ? m_pScene->FindGeomObject(objectName) : nullptr;
    if (!object)
    {
        LogPrintf(&g_MainLog, "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name %s.\n",
                  objectName.c_str());
        return 0;
    }
    if (!m_pSurface)
    {
        Log("Error at UnitManager::AddNodesToCollectionByBoundingBox, the unit manager has no surface.\n");
        return 0;
    }
    RegularNet& net = m_pSurface->GetNet();
    // An existing collection is extended; a new one is made only when the name is not found.
    NodeCollection* collection = net.FindNodeCollection(name);
    if (!collection)
        collection = net.AddNodeCollection(name);
    if (collection)
        collection->AddNodes(object);
    return 0;
}

int UnitManager::lua_ReversePathPoints(lua_State*)
{
    ReversePathPoints();
    return 0;
}

int UnitManager::lua_SetCloneUnitMeshes(lua_State* L)
{
    bool on;
    if (!PopLuaBoolean(L, on))
    {
        Log("Error at function UnitManager::SetCloneUnitMeshes bad parameter 1, boolean expected. \n");
        return 0;
    }
    m_bCloneUnitMeshes = on;
    return 0;
}

// Reads the argument in place at index 1 and does not pop it. lua_isstring also accepts numbers,
// so a number is taken as its text; anything else is ignored silently.
int UnitManager::lua_DeleteUnit(lua_State* L)
{
    if (lua_gettop(L) < 1 || !lua_isstring(L, 1))
        return 0;
    // The name is copied because the pointer from lua_tostring belongs to Lua and is valid only
    // while the string is on the stack.
    const std::string name = lua_tostring(L, 1);
    RemoveUnit(name);
    return 0;
}
