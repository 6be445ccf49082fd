// The Lua methods of the class "Unit". Wrong arguments are logged and answered with neutral results, never raised.
#include "UnitLuaBox.h"

#include "Engine/CSurface.h"
#include "Engine/CUnit.h"
#include "Engine/FloatToInt.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/LuaArguments.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Engine/UnitManager.h"
#include "Engine/lua_Object.h"

#include <algorithm>
#include <cmath>

namespace
{
// Scripts give and receive these angles in degrees, while the unit keeps radians: 180 becomes
// about 3.14159.
constexpr float kDegreesToRadians = 0.017453294f;
constexpr float kRadiansToDegrees = 57.295776f;

// The text is passed as an argument and not as the format, so a percent sign in it is printed as
// it stands.
void Log(const char* text)
{
    LogPrintf(&g_MainLog, "%s", text);
}

// Reads count numbers from the top down into values[0..count-1] (script order); false at the first that is none.
bool PopNumbers(lua_State* L, float* values, int count)
{
    // The last script argument lies on top of the stack. For the call (1, 2, 3), values[2] is
    // filled first with 3. After a failure the lower elements are unwritten, so callers must not
    // read the array.
    for (int i = count - 1; i >= 0; --i)
    {
        if (!PopLuaNumber(L, values[i]))
            return false;
    }
    return true;
}

// Reads numbers from the top down, logging the message of the parameter that fails.
bool PopNumbersWithMessages(lua_State* L, float* values, int count, const char* const* messages)
{
    // The messages array needs one entry per number, in script order. When arguments 1 and 3 are
    // both wrong, only the message for 3 appears, since reading stops there.
    for (int i = count - 1; i >= 0; --i)
    {
        if (!PopLuaNumber(L, values[i]))
        {
            Log(messages[i]);
            return false;
        }
    }
    return true;
}

// The world position of a wrapper's object, or false (logged) for an empty wrapper or one without object.
bool WrapperPosition(lua_Object* wrapper, const char* method, D3DXVECTOR3& out)
{
    if (!wrapper || !wrapper->GetObject())
    {
        LogPrintf(&g_MainLog, "Error at function %s: the lua_Object has no scene object.\n", method);
        return false;
    }
    // Written only on success; a caller that gets false must not use its vector.
    out = wrapper->GetObject()->GetPosition();
    return true;
}
} // namespace

// Leaves exactly one new table on the stack, with x, y and z at indices 1 to 3, and returns 1, so
// a Lua method can return this call directly.
int CUnit::PushVector(lua_State* L, const D3DXVECTOR3& v)
{
    // Room for three array elements is reserved at once. Each lua_rawseti below takes the number
    // off the top, with the table directly under it at -2.
    lua_createtable(L, 3, 0);
    lua_pushnumber(L, v.x);
    lua_rawseti(L, -2, 1);
    lua_pushnumber(L, v.y);
    lua_rawseti(L, -2, 2);
    lua_pushnumber(L, v.z);
    lua_rawseti(L, -2, 3);
    // Only a table can be a metatable; the library's type may be missing or overwritten by a script.
    lua_getfield(L, LUA_GLOBALSINDEX, "Vector");
    // Both branches remove the value just fetched, so the new table is on top again either way.
    // Without the global type the script still gets a plain table.
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
    return 1;
}

// Position and placement.

int CUnit::lua_SetPosition(lua_State* L)
{
    float v[3];
    // Three separate numbers are expected, not a vector table. On failure the unit keeps its
    // position and the script gets no result.
    if (!PopNumbers(L, v, 3))
    {
        Log("Units Error: bad parameters at function Unit::SetPosition\n");
        LogUnitLine();
        return 0;
    }
    // The checked way of placing a unit; ForceSetPosition below calls the other method with the
    // same three arguments.
    SetPositionChecked(D3DXVECTOR3(v[0], v[1], v[2]));
    return 0;
}

// Same arguments as SetPosition, but handed to ForceSetPosition instead of SetPositionChecked.
int CUnit::lua_ForceSetPosition(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    if (!PopNumbers(L, v, 3))
    {
        Log("Units Error: bad parameters at function Unit::ForceSetPosition\n");
        LogUnitLine();
        return 0;
    }
    // The last argument is the stack height expected at this point: the height on entry less the
    // three numbers taken off. This pattern returns in most methods below.
    CheckLuaStackSize(L, "CUnit::ForceSetPosition", entry - 3);
    ForceSetPosition(D3DXVECTOR3(v[0], v[1], v[2]));
    return 0;
}

// Takes a point and a fourth number, and tells the script whether a position was set. Wrong
// arguments answer false, the same as a failed attempt, so only the log tells them apart.
int CUnit::lua_SetRandomPosition(lua_State* L)
{
    const int entry = lua_gettop(L);
    static const char* const kMessages[] = {
        "Units Error: bad parameter(1) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(2) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(3) at function Unit::SetRandomPosition expected number.\n",
        "Units Error: bad parameter(4) at function Unit::SetRandomPosition expected number.\n"};
    float v[4];
    if (!PopNumbersWithMessages(L, v, 4, kMessages))
    {
        LogUnitLine();
        lua_pushboolean(L, 0);
        return 1;
    }
    CheckLuaStackSize(L, "Unit::SetRandomPosition", entry - 4);
    lua_pushboolean(L, SetRandomPosition(D3DXVECTOR3(v[0], v[1], v[2]), v[3]));
    return 1;
}

int CUnit::lua_GetPosition(lua_State* L)
{
    // The table is built in the first slot: extra arguments would be read as its parts.
    if (lua_gettop(L) != 0)
    {
        Log("Units Error: bad parameters at function Unit::GetPosition, no arguments expected\n");
        LogUnitLine();
        // Clears the unexpected arguments so that nil is the only value left to return.
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    return PushVector(L, m_Position);
}

// Returns a unit-length copy; m_Direction itself keeps its length. As in GetPosition, the stack
// must be empty on entry.
int CUnit::lua_GetDirection(lua_State* L)
{
    if (lua_gettop(L) != 0)
    {
        Log("Units Error: bad parameters at function Unit::GetDirection, no arguments expected\n");
        LogUnitLine();
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &m_Direction);
    return PushVector(L, direction);
}

// Answers whether the surface has a height at x and y. The z argument must be a number, although
// the height lookup itself is asked only for x and y.
int CUnit::lua_IsValidSurfacePosition(lua_State* L)
{
    const int entry = lua_gettop(L);
    static const char* const kMessages[] = {"Units Error: bad parameter(1) at function Unit::IsValidSurfacePosition\n",
                                            "Units Error: bad parameter(2) at function Unit::IsValidSurfacePosition\n",
                                            "Units Error: bad parameter(3) at function Unit::IsValidSurfacePosition\n"};
    float v[3];
    if (!PopNumbersWithMessages(L, v, 3, kMessages))
    {
        LogUnitLine();
        lua_pushboolean(L, 0);
        return 1;
    }
    // Tested only after the arguments are read, so a wrong argument is reported even for a unit
    // without a surface.
    if (!m_pSurface)
    {
        LogPrintf(&g_MainLog, "Error at function CUnit::IsValidSurfacePosition, the unit has no surface.\n");
        LogUnitLine();
        lua_pushboolean(L, 0);
        return 1;
    }
    // GetHeight needs a vector to write to. Its content is dropped, since only the success flag is
    // returned.
    D3DXVECTOR3 p(v[0], v[1], v[2]);
    const bool valid = m_pSurface->GetHeight(v[0], v[1], &p);
    lua_pushboolean(L, valid);
    // Three numbers came off and one boolean went on, so a call with three arguments leaves a
    // height of 1.
    CheckLuaStackSize(L, "CUnit::IsValidSurfacePosition", entry - 2);
    return 1;
}

// One optional argument is accepted if it is nil or a number, but its value does not influence the
// search.
int CUnit::lua_GetRandomSurfacePosition(lua_State* L)
{
    if (lua_gettop(L) == 1 && !lua_isnil(L, 1) && !lua_isnumber(L, 1))
    {
        Log("Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n");
        LogUnitLine();
        return 0;
    }
    // Drops whatever was passed, so the result is the only value on the stack.
    lua_settop(L, 0);
    D3DXVECTOR3 p;
    // The search can fail, and the script then gets nil. Scripts must test the result before they
    // use its coordinates.
    if (!FindRandomFreeSurfacePosition(p))
    {
        lua_pushnil(L);
        return 1;
    }
    return PushVector(L, p);
}

// The first three numbers form one point and the last two are passed on as the limits of the
// range. Unlike GetRandomSurfacePosition, a valid call answers with a vector, not nil.
int CUnit::lua_GetRandomSurfacePositionEx(lua_State* L)
{
    const int entry = lua_gettop(L);
    static const char* const kMessages[] = {
        "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePositionEx expected number \n",
        "Units Error: bad parameter(2) at function Unit::GetRandomSurfacePositionEx expected number \n",
        "Units Error: bad parameter(3) at function Unit::GetRandomSurfacePositionEx expected number \n",
        "Units Error: bad parameter(4) at function Unit::GetRandomSurfacePositionEx expected number \n",
        "Units Error: bad parameter(5) at function Unit::GetRandomSurfacePositionEx expected number \n"};
    float v[5];
    if (!PopNumbersWithMessages(L, v, 5, kMessages))
    {
        LogUnitLine();
        return 0;
    }
    const D3DXVECTOR3 p = GetRandomSurfacePositionInRange(D3DXVECTOR3(v[0], v[1], v[2]), v[3], v[4]);
    CheckLuaStackSize(L, "CUnit::GetRandomSurfacePositionEx", entry - 5);
    return PushVector(L, p);
}

// Asks the unit manager for a position from the collection with the given name. Without a manager
// the answer is the origin, which a script cannot tell from a real position at (0, 0, 0).
int CUnit::lua_GetRandomSurfacePositionCollection(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n");
        LogUnitLine();
        return 0;
    }
    const D3DXVECTOR3 p =
        m_pManager ? m_pManager->GetRandomCollectionNodePosition(name) : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    CheckLuaStackSize(L, "CUnit::GetRandomSurfacePositionCollection", entry - 1);
    return PushVector(L, p);
}

// Places the unit at the object's world position and turns it the way the object faces about the z
// axis. Other rotations of the object are not taken over.
int CUnit::lua_SetPositionFromObject(lua_State* L)
{
    const int entry = lua_gettop(L);
    // Anything but a lua_Object, a missing argument included, raises the type error.
    auto* wrapper = static_cast<lua_Object*>(CheckLuaUserdata(L, std::max(entry, 1), lua_Object::s_LuaClassName));
    lua_pop(L, 1);
    // An empty userdata no longer holds its wrapper: there is nothing to read.
    if (!wrapper)
        return 0;
    if (!wrapper->GetObject())
    {
        Log("Error at function CUnit::SetPositionFromObject, the lua_Object has no scene object.\n");
        LogUnitLine();
        return 0;
    }
    const D3DXMATRIX& world = wrapper->GetObject()->GetWorldMatrix();
    // The fourth row of a Direct3D matrix holds the translation.
    m_Position = D3DXVECTOR3(world._41, world._42, world._43);
    // As GetEulerAngles reads it: a scaled matrix may hold an element just beyond 1, where asin gives no angle.
    const float a = std::asin(std::max(-1.0f, std::min(1.0f, world._13)));
    // The second form is for the case where asin reaches a quarter turn, which happens when _13 is
    // 1.
    const float b = a < 1.5707964f ? -std::atan2(world._21, world._22) : std::atan2(world._21, world._22);
    // The direction is a quarter turn behind the object's angle. An unrotated object has b = 0, so
    // the angle is -90 degrees and the direction comes out as (0, -1, 0).
    const float angle = b - D3DX_PI / 2.0f;
    m_Direction = D3DXVECTOR3(std::cos(angle), std::sin(angle), 0.0f);
    // The transform is applied with smooth rotation off, and the unit's own setting is put back
    // afterwards. Without the restore, one call would switch smooth rotation off for good.
    const bool smooth = m_bSmoothRotation;
    m_bSmoothRotation = false;
    ApplyTransform(m_Position.z);
    m_bSmoothRotation = smooth;
    CheckLuaStackSize(L, "lua_Object::SetPositionFromObject", entry - 1);
    return 0;
}

// Movement and paths.

int CUnit::lua_BuildPath(lua_State* L)
{
    // The height is kept because the check below compares it with the stack after the arguments
    // are gone.
    const int entry = lua_gettop(L);
    float v[3];
    if (!PopNumbers(L, v, 3))
    {
        Log("Units Error: bad parameters at function Unit::BuildPath\n");
        LogUnitLine();
        return 0;
    }
    const bool built = BuildPathTo(D3DXVECTOR3(v[0], v[1], v[2]));
    // The check stands before the push, so the expected height is entry - 3; with the result
    // already on the stack it would be entry - 2.
    CheckLuaStackSize(L, "CUnit::BuildPath", entry - 3);
    lua_pushboolean(L, built);
    return 1;
}

// Passes the target to FollowPathStep, which does one step per call, so a script calls this
// repeatedly. Nothing is returned; OnPosition reads the arrival flag.
int CUnit::lua_FollowPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    if (!PopNumbers(L, v, 3))
    {
        Log("Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n");
        LogUnitLine();
        return 0;
    }
    FollowPathStep(D3DXVECTOR3(v[0], v[1], v[2]));
    CheckLuaStackSize(L, "CUnit::FollowPath", entry - 3);
    return 0;
}

// Takes two objects and uses only their positions at the moment of the call. A script that calls
// again gets the positions the objects have by then.
int CUnit::lua_FollowRoundPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_Object* b = nullptr;
    lua_Object* a = nullptr;
    // The second argument is on top, so b is read before a.
    if (!PopLuaObjectArg(L, b))
    {
        Log("Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n");
        return 0;
    }
    if (!PopLuaObjectArg(L, a))
    {
        Log("Error at function CUnit::FollowRoundPath bad parameter(1). Expected lua_Object. \n");
        return 0;
    }
    D3DXVECTOR3 pa, pb;
    // Reading an argument can succeed and still give an empty wrapper, so both are tested here. If
    // a fails, b is not looked at and only one error is logged.
    if (!WrapperPosition(a, "CUnit::FollowRoundPath", pa) || !WrapperPosition(b, "CUnit::FollowRoundPath", pb))
        return 0;
    FollowRoundPath(pa, pb);
    CheckLuaStackSize(L, "CUnit::FollowRoundPath", entry - 2);
    return 0;
}

// The same movement as FollowRoundPath with the two points given as plain numbers: 1 to 3 for the
// first, 4 to 6 for the second.
int CUnit::lua_FollowRoundPathPos(lua_State* L)
{
    static const char* const kMessages[] = {
        "Units Error: bad parameter(1) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(2) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(3) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(4) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(5) at function Unit::FollowRoundPathPos expected number\n",
        "Units Error: bad parameter(6) at function Unit::FollowRoundPathPos expected number\n"};
    float v[6];
    if (!PopNumbersWithMessages(L, v, 6, kMessages))
    {
        LogUnitLine();
        return 0;
    }
    FollowRoundPath(D3DXVECTOR3(v[0], v[1], v[2]), D3DXVECTOR3(v[3], v[4], v[5]));
    return 0;
}

// Like FollowPath, one step towards the target per call, here through MoveToStep.
int CUnit::lua_MoveTo(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    if (!PopNumbers(L, v, 3))
    {
        Log("Units Error: bad parameters at function Unit::MoveTo (GoTo)\n");
        LogUnitLine();
        return 0;
    }
    MoveToStep(D3DXVECTOR3(v[0], v[1], v[2]));
    CheckLuaStackSize(L, "CUnit::MoveTo", entry - 3);
    return 0;
}

// Reads no arguments and leaves the stack as it is, so extra arguments have no effect.
int CUnit::lua_Move(lua_State*)
{
    MoveStep();
    return 0;
}

// Only reports the stored flag. It is not cleared by asking, so repeated calls may give the same
// answer.
int CUnit::lua_OnPosition(lua_State* L)
{
    lua_pushboolean(L, m_bArrived);
    return 1;
}

// Nothing is taken off the stack here. Lua uses the topmost value as the result, so arguments
// passed by mistake do no harm.
int CUnit::lua_GetPathLength(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushnumber(L, m_Path.GetLength());
    CheckLuaStackSize(L, "CUnit::GetPathLength", entry + 1);
    return 1;
}

// Gives the distance travelled along the path, which a script can compare with GetPathLength.
int CUnit::lua_GetPositionOnPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushnumber(L, m_DistanceAlongPath);
    CheckLuaStackSize(L, "CUnit::GetPositionOnPath", entry + 1);
    return 1;
}

int CUnit::lua_SetPositionOnPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    float distance;
    if (!PopLuaNumber(L, distance))
    {
        Log("Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n");
        LogUnitLine();
        return 0;
    }
    // The boolean tells the script whether the distance was accepted by SetPositionOnPath.
    lua_pushboolean(L, SetPositionOnPath(distance));
    // One number came off and one boolean went on, so the height equals the one on entry.
    CheckLuaStackSize(L, "CUnit::SetPositionOnPath", entry);
    return 1;
}

// Selects a path by name. SetCustomPath gives no result to the script.
int CUnit::lua_SetCustomPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    // PopLuaString takes the index explicitly. The current top is passed, which is the last
    // argument not yet read.
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n");
        LogUnitLine();
        return 0;
    }
    SetCustomPath(name);
    CheckLuaStackSize(L, "CUnit::SetCustomPath", entry - 1);
    return 0;
}

int CUnit::lua_SetPathLoop(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool loop;
    if (!PopLuaBoolean(L, loop))
    {
        Log("Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n");
        LogUnitLine();
        return 0;
    }
    // Written straight to the path object, so the setting belongs to the unit's path and not to a
    // single move.
    m_Path.SetLoop(loop);
    CheckLuaStackSize(L, "CUnit::SetPathLoop", entry - 1);
    return 0;
}

// Like SetPathLoop, this changes the path object itself and starts no movement.
int CUnit::lua_SetUseSmoothPath(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool smooth;
    if (!PopLuaBoolean(L, smooth))
    {
        Log("Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n");
        LogUnitLine();
        return 0;
    }
    m_Path.SetUseSmoothPath(smooth);
    CheckLuaStackSize(L, "CUnit::SetUseSmoothPath", entry - 1);
    return 0;
}

// The script passes the name first and the number second, so the number is read first.
int CUnit::lua_BuildIntermediatePath(lua_State* L)
{
    const int entry = lua_gettop(L);
    float value;
    std::string name;
    if (!PopLuaNumber(L, value))
    {
        Log("Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n");
        LogUnitLine();
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n");
        LogUnitLine();
        return 0;
    }
    float output = 0.0f;
    // On success the script gets the number written to output, otherwise nil. A result of 0 can
    // thus be told from a failure.
    if (BuildIntermediatePath(name, value, &output))
        lua_pushnumber(L, output);
    else
        lua_pushnil(L);
    CheckLuaStackSize(L, "CUnit::BuildIntermediatePath", entry - 1);
    return 1;
}

// Turning.

int CUnit::lua_TurnToObject(lua_State* L)
{
    // Turns one step towards the object and returns the result of that step, so a script can
    // repeat the call until it is true. Wrong arguments answer false.
    const int entry = lua_gettop(L);
    lua_Object* wrapper = nullptr;
    if (!PopLuaObjectArg(L, wrapper))
    {
        Log("Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n");
        LogUnitLine();
        lua_pushboolean(L, 0);
        return 1;
    }
    D3DXVECTOR3 target;
    // The position is read anew on each call, so a moving object is followed.
    if (!WrapperPosition(wrapper, "Unit::TurnToObject", target))
    {
        LogUnitLine();
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool done = TurnToPositionStep(target);
    CheckLuaStackSizeOld(L, "ERROR: Function Unit:TurnTo stack size error. \n", entry - 1);
    lua_pushboolean(L, done);
    return 1;
}

// Like TurnToObject, with another unit as the target. It aims at the root object's position and
// not at the other unit's m_Position.
int CUnit::lua_TurnToUnit(lua_State* L)
{
    const int entry = lua_gettop(L);
    CUnit* other = nullptr;
    // The order of the tests matters: the root object may only be looked up once the other unit is
    // known not to be null.
    if (!PopLuaUnitArg(L, other) || !other || !other->m_pRootObject)
    {
        Log("Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n");
        LogUnitLine();
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool done = TurnToPositionStep(other->m_pRootObject->GetPosition());
    CheckLuaStackSizeOld(L, "ERROR: Function Unit:TurnToUnit stack size error. \n", entry - 1);
    lua_pushboolean(L, done);
    return 1;
}

// The step shared with TurnToObject and TurnToUnit, aimed at a fixed point. Wrong arguments return
// no value, which a script condition also treats as false.
int CUnit::lua_TurnToPosition(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    if (!PopNumbers(L, v, 3))
    {
        Log("Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n");
        LogUnitLine();
        return 0;
    }
    const bool done = TurnToPositionStep(D3DXVECTOR3(v[0], v[1], v[2]));
    CheckLuaStackSizeOld(L, "ERROR: Function Unit:TurnToUnit stack size error. \n", entry - 3);
    lua_pushboolean(L, done);
    return 1;
}

// Done within the one call, so there is no result to wait for.
int CUnit::lua_TurnToPositionAtOnce(lua_State* L)
{
    const int entry = lua_gettop(L);
    static const char* const kMessages[] = {
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)\n",
        "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n"};
    float v[3];
    if (!PopNumbersWithMessages(L, v, 3, kMessages))
        return 0;
    TurnToPositionAtOnce(D3DXVECTOR3(v[0], v[1], v[2]));
    CheckLuaStackSize(L, "CUnit::TurnToPositionAtOnce", entry - 3);
    return 0;
}

// Unlike TurnToPosition, wrong arguments answer false here and the step goes through
// TurnToPathDirectionStep.
int CUnit::lua_TurnToPathDirection(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    if (!PopNumbers(L, v, 3))
    {
        Log("Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n");
        LogUnitLine();
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool done = TurnToPathDirectionStep(D3DXVECTOR3(v[0], v[1], v[2]));
    CheckLuaStackSize(L, "CUnit::TurnToPathDirection", entry - 3);
    lua_pushboolean(L, done);
    return 1;
}

// The angle is handed on exactly as given, without the conversion from degrees that SetUserAngles
// does.
int CUnit::lua_TurnByAngle(lua_State* L)
{
    const int entry = lua_gettop(L);
    float angle;
    if (!PopLuaNumber(L, angle))
    {
        Log("Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n");
        LogUnitLine();
        return 0;
    }
    TurnDirectionBy(angle);
    // Turning only changes the direction; the transform has to be applied for the scene object to
    // follow. The current height is kept.
    ApplyTransform(m_Position.z);
    CheckLuaStackSize(L, "CUnit::TurnByAngle", entry - 1);
    return 0;
}

int CUnit::lua_SetUserAngles(lua_State* L)
{
    const int entry = lua_gettop(L);
    float v[3];
    if (!PopNumbers(L, v, 3))
    {
        Log("Units Error: bad parameters at function Unit::SetUserAngles\n");
        LogUnitLine();
        return 0;
    }
    // All three angles are converted from degrees: 90 arrives as about 1.5708.
    SetUserAngles(v[0] * kDegreesToRadians, v[1] * kDegreesToRadians, v[2] * kDegreesToRadians);
    CheckLuaStackSize(L, "CUnit::SetUserAngles", entry - 3);
    return 0;
}

namespace
{
// Shared body of the three methods below, with axis 0, 1 and 2 for X, Y and Z. Only the chosen
// axis is passed on. As a free function it gets the unit as a parameter and prints the unit's name
// itself.
int SetUserAngleAxis(CUnit* unit, lua_State* L, int axis, const char* message, const char* check)
{
    const int entry = lua_gettop(L);
    float degrees;
    if (!PopLuaNumber(L, degrees))
    {
        Log(message);
        LogPrintf(&g_MainLog, "\tUnit name: \"%s\"\n", unit->GetName().c_str());
        return 0;
    }
    unit->SetUserAngle(axis, degrees * kDegreesToRadians);
    CheckLuaStackSize(L, check, entry - 1);
    return 0;
}
} // namespace

// This and the next two methods differ only in the axis number and the texts, so changes to the
// behaviour belong in SetUserAngleAxis.
int CUnit::lua_SetUserAngleX(lua_State* L)
{
    return SetUserAngleAxis(this, L, 0, "Units Error: bad parameters at function Unit::SetUserAngleX \n",
                            "CUnit::SetUserAngleX");
}

int CUnit::lua_SetUserAngleY(lua_State* L)
{
    return SetUserAngleAxis(this, L, 1, "Units Error: bad parameters at function Unit::SetUserAngleY \n",
                            "CUnit::SetUserAngleY");
}

int CUnit::lua_SetUserAngleZ(lua_State* L)
{
    return SetUserAngleAxis(this, L, 2, "Units Error: bad parameters at function Unit::SetUserAngleZ \n",
                            "CUnit::SetUserAngleZ");
}

// Relations to other objects.

int CUnit::lua_GetDistanceToUnit(lua_State* L)
{
    // The two units must both have valid positions only; no root object is needed, unlike in
    // TurnToUnit.
    const int entry = lua_gettop(L);
    CUnit* other = nullptr;
    if (!PopLuaUnitArg(L, other) || !other)
    {
        Log("Units Error: bad parameters at function Unit::GetDistanceToUnit()\n");
        LogUnitLine();
        lua_pushboolean(L, 0);
        return 1;
    }
    // Straight-line distance with the height included: a difference of (3, 4, 0) gives 5. A wrong
    // argument answers false, not a number, so a script should not compare the result unchecked.
    const D3DXVECTOR3 d = other->m_Position - m_Position;
    CheckLuaStackSizeOld(L, "ERROR: Function Unit:GetDistanceToUnit stack size error. \n", entry - 1);
    lua_pushnumber(L, D3DXVec3Length(&d));
    return 1;
}

// Measures from the unit's stored position to the position reported by the scene object. Errors
// answer false, as in GetDistanceToUnit.
int CUnit::lua_GetDistanceToObject(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_Object* wrapper = nullptr;
    if (!PopLuaObjectArg(L, wrapper))
    {
        Log("Units Error: bad parameters at function Unit::GetDistanceToObject()\n");
        LogUnitLine();
        lua_pushboolean(L, 0);
        return 1;
    }
    D3DXVECTOR3 p;
    if (!WrapperPosition(wrapper, "Unit::GetDistanceToObject", p))
    {
        LogUnitLine();
        lua_pushboolean(L, 0);
        return 1;
    }
    const D3DXVECTOR3 d = p - m_Position;
    lua_pushnumber(L, D3DXVec3Length(&d));
    CheckLuaStackSize(L, "CUnit::GetDistanceToObject", entry);
    return 1;
}

namespace
{
// Walks from the object up through its parents. Link and Unlink use it to refuse a move that would
// make an object its own ancestor. A null object gives false.
bool IsAncestorOrSelf(const Object* candidate, const Object* object)
{
    for (const Object* node = object; node; node = node->GetParent())
    {
        if (node == candidate)
            return true;
    }
    return false;
}

// Moves the object under a new parent keeping its world placement.
void Reparent(Object* object, Object* newParent, const D3DXMATRIX& newParentMatrix)
{
    // The new local matrix is old local times old parent world times inverse of the new parent. An
    // object at x = 2 under a parent at x = 10 stands at 12; under a new parent at x = 5 it gets x
    // = 7 and stays in place.
    D3DXMATRIX oldParentWorld, inverse, local;
    // An object without a parent has its local matrix as world placement already, hence the
    // identity.
    if (object->GetParent())
        oldParentWorld = object->GetParent()->GetWorldMatrix();
    else
        D3DXMatrixIdentity(&oldParentWorld);
    // A parent squashed flat has no inverse: the identity stands in, as everywhere else, never an unwritten matrix.
    if (!D3DXMatrixInverse(&inverse, nullptr, &newParentMatrix))
        D3DXMatrixIdentity(&inverse);
    // Must be computed while the object still has its old parent, because that parent's matrix is
    // part of the product.
    D3DXMatrixMultiply(&local, &object->GetLocalMatrix(), &oldParentWorld);
    D3DXMatrixMultiply(&local, &local, &inverse);
    object->SetLocalMatrix(local);
    if (object->IsStatic())
        object->OnTransformChanged();
    // Taken out of the old parent's children first, so that the object is not listed under two
    // parents.
    if (object->GetParent())
        object->GetParent()->RemoveChild(object);
    newParent->AddChild(object);
}
} // namespace

// Hangs the scene object of the argument below the unit's root object, so that it moves with the
// unit from then on. Each refusal is logged and leaves the hierarchy unchanged.
int CUnit::lua_Link(lua_State* L)
{
    lua_Object* wrapper = nullptr;
    if (!PopLuaObjectArg(L, wrapper))
    {
        Log("Units Error: bad parameters at function Unit::Link\n");
        LogUnitLine();
        return 0;
    }
    // A successfully read argument may still be an empty wrapper; this has to be tested before
    // GetObject is called on it.
    if (!wrapper)
    {
        Log("CUnit::Link wrong argument passed\n");
        LogUnitLine();
        return 0;
    }
    if (!wrapper->GetObject())
    {
        Log("CUnit::Link lua_Object does not have attached Object\n");
        LogUnitLine();
        return 0;
    }
    if (!m_pRootObject)
    {
        Log("Error at function CUnit::Link, the unit has no root object.\n");
        LogUnitLine();
        return 0;
    }
    // The unit's own object or one above it, hung below that object, would leave the hierarchy as a cycle.
    if (IsAncestorOrSelf(wrapper->GetObject(), m_pRootObject))
    {
        LogPrintf(&g_MainLog, "Error: CUnit::Link cannot link \"%s\" below the unit's own object.\n",
                  wrapper->GetObject()->GetName().c_str());
        LogUnitLine();
        return 0;
    }
    // The root's world matrix is needed here, since the unit may itself be placed below other
    // objects.
    Reparent(wrapper->GetObject(), m_pRootObject, m_pRootObject->GetWorldMatrix());
    return 0;
}

// The counterpart of Link: moves the object directly below the scene root and keeps its place in
// the world. It does not test whether the object was linked to this unit.
int CUnit::lua_Unlink(lua_State* L)
{
    lua_Object* wrapper = nullptr;
    if (!PopLuaObjectArg(L, wrapper))
    {
        Log("Units Error: bad parameters at function Unit::UnLink\n");
        LogUnitLine();
        return 0;
    }
    if (!wrapper)
    {
        Log("CUnit::Unlink wrong argument passed\n");
        LogUnitLine();
        return 0;
    }
    if (!wrapper->GetObject())
    {
        Log("CUnit::Unlink lua_Object does not have attached Object\n");
        LogUnitLine();
        return 0;
    }
    if (!m_pScene || !m_pScene->GetRoot())
    {
        Log("Error at function CUnit::Unlink, the unit has no scene.\n");
        LogUnitLine();
        return 0;
    }
    Object* root = m_pScene->GetRoot();
    // True when the object is the root itself, which cannot become its own child.
    if (IsAncestorOrSelf(wrapper->GetObject(), root))
    {
        LogPrintf(&g_MainLog, "Error: CUnit::Unlink cannot move \"%s\" below the root.\n",
                  wrapper->GetObject()->GetName().c_str());
        LogUnitLine();
        return 0;
    }
    // For a node without a parent the local matrix is also the world matrix, so the root's local
    // matrix serves here.
    Reparent(wrapper->GetObject(), root, root->GetLocalMatrix());
    return 0;
}

// The result is the global variable that carries the nearest unit's name, not a newly made
// wrapper. If scripts hold no global of that name, the answer is nil even though a unit was found.
int CUnit::lua_GetNearestUnit(lua_State* L)
{
    const int entry = lua_gettop(L);
    CUnit* nearest = m_pManager ? m_pManager->FindNearestUnit(this) : nullptr;
    if (nearest)
        lua_getfield(L, LUA_GLOBALSINDEX, nearest->GetName().c_str());
    else
        lua_pushnil(L);
    // Either branch pushes one value, so the height grows by exactly one.
    CheckLuaStackSize(L, "CUnit::GetNearestUnit", entry + 1);
    return 1;
}

// The boolean comes from IsInFOV for the unit passed in. A wrong argument also answers false.
int CUnit::lua_IsInFOV(lua_State* L)
{
    const int entry = lua_gettop(L);
    CUnit* other = nullptr;
    if (!PopLuaUnitArg(L, other))
    {
        Log("Error at function CUnit::IsInfront bad parameter 1, expected unit.\n");
        LogUnitLine();
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, IsInFOV(other));
    CheckLuaStackSize(L, "CUnit::IsInfront", entry);
    return 1;
}

int CUnit::lua_SetFOV(lua_State* L)
{
    const int entry = lua_gettop(L);
    float angle;
    if (!PopLuaNumber(L, angle))
    {
        Log("Error at function CUnit::SetFOV bad parameter 1, expected number.\n");
        LogUnitLine();
        return 0;
    }
    // Stored as given, with no conversion and no range check, so the script must use the same
    // measure as IsInFOV.
    m_FieldOfView = angle;
    CheckLuaStackSize(L, "CUnit::SetFOV", entry - 1);
    return 0;
}

// Speed, rotation and behaviour settings.

namespace
{
// One number into a setter; the message names the method.
int SetNumber(CUnit* unit, lua_State* L, const char* message, const char* check, void (CUnit::*setter)(float))
{
    // The setter is a pointer to a member function, so each method below needs only its texts and
    // the setter to call. On a wrong argument the setter is not called and the old value stays.
    const int entry = lua_gettop(L);
    float value;
    if (!PopLuaNumber(L, value))
    {
        Log(message);
        LogPrintf(&g_MainLog, "\tUnit name: \"%s\"\n", unit->GetName().c_str());
        return 0;
    }
    (unit->*setter)(value);
    // Methods that pass null for the label skip the stack check.
    if (check)
        CheckLuaStackSize(L, check, entry - 1);
    return 0;
}

// The same pattern as SetNumber for a boolean. PopLuaBoolean decides what counts as one; a refused
// argument is logged and changes nothing.
int SetBoolean(CUnit* unit, lua_State* L, const char* message, const char* check, void (CUnit::*setter)(bool))
{
    const int entry = lua_gettop(L);
    bool value;
    if (!PopLuaBoolean(L, value))
    {
        Log(message);
        LogPrintf(&g_MainLog, "\tUnit name: \"%s\"\n", unit->GetName().c_str());
        return 0;
    }
    (unit->*setter)(value);
    if (check)
        CheckLuaStackSize(L, check, entry - 1);
    return 0;
}
} // namespace

// Goes through the C++ setter, so any rule SetSpeed applies holds for scripts as well.
int CUnit::lua_SetSpeed(lua_State* L)
{
    return SetNumber(this, L, "Units Error: bad parameters at function Unit::SetSpeed \n", nullptr, &CUnit::SetSpeed);
}

// UpdateAnimationSet also writes m_Speed. While a set is playing, the value follows the parameters
// of its current entry and not the last speed a script asked for.
int CUnit::lua_GetSpeed(lua_State* L)
{
    lua_pushnumber(L, m_Speed);
    return 1;
}

// Reads the same field as GetSpeed, so both give the same number.
int CUnit::lua_GetCurrentMoveSpeed(lua_State* L)
{
    lua_pushnumber(L, m_Speed);
    return 1;
}

// Set through the C++ setter, while GetRadius reads the field directly.
int CUnit::lua_SetRadius(lua_State* L)
{
    return SetNumber(this, L, "Units Error: bad parameters at function Unit::SetRadius \n", nullptr, &CUnit::SetRadius);
}

int CUnit::lua_GetRadius(lua_State* L)
{
    lua_pushnumber(L, m_Radius);
    return 1;
}

// Scripts give degrees and the field holds radians: 90 is stored as about 1.5708.
int CUnit::lua_SetRotationSpeed(lua_State* L)
{
    float degrees;
    if (!PopLuaNumber(L, degrees))
    {
        Log("Units Error: bad parameters at function Unit::SetRotationSpeed \n");
        LogUnitLine();
        return 0;
    }
    m_RotationSpeed = degrees * kDegreesToRadians;
    return 0;
}

int CUnit::lua_GetRotationSpeed(lua_State* L)
{
    // Converted back to degrees, so a script reads what it set, apart from float rounding.
    lua_pushnumber(L, m_RotationSpeed * kRadiansToDegrees);
    return 1;
}

int CUnit::lua_SetZPosChangeSpeed(lua_State* L)
{
    float value;
    if (!PopLuaNumber(L, value))
    {
        Log("Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n");
        LogUnitLine();
        return 0;
    }
    // Zero is accepted. A negative value is logged and the previous speed stays in force.
    if (value < 0.0f)
    {
        Log("Units Error: Unable to set ZPosChangeSpeed as negative value. \n");
        LogUnitLine();
        return 0;
    }
    m_HeightChangeSpeed = value;
    return 0;
}

int CUnit::lua_GetZPosChangeSpeed(lua_State* L)
{
    lua_pushnumber(L, m_HeightChangeSpeed);
    return 1;
}

// The new scale takes effect at once, because the transform is applied again at the current
// height.
int CUnit::lua_SetScale(lua_State* L)
{
    const int entry = lua_gettop(L);
    float scale;
    if (!PopLuaNumber(L, scale))
    {
        Log("Error at function CUnit::SetScale bad parameter 1, expected float.\n");
        LogUnitLine();
        return 0;
    }
    // No range is enforced. UpdateSpeedDependentAnimations divides by the scale only when it is
    // above 0, so a zero or negative one does not reach that division.
    m_Scale = scale;
    ApplyTransform(m_Position.z);
    CheckLuaStackSize(L, "CUnit::SetScale", entry - 1);
    return 0;
}

int CUnit::lua_GetScale(lua_State* L)
{
    lua_pushnumber(L, m_Scale);
    return 1;
}

// SetPositionFromObject switches this setting off for the length of one call and then restores it.
int CUnit::lua_SetUseSmoothRotation(lua_State* L)
{
    return SetBoolean(this, L, "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
                      "CUnit::SetUseSmoothRotation", &CUnit::SetSmoothRotation);
}

// Passes the flag to SetFollowSurface. The null label means that no stack check is made.
int CUnit::lua_SetGetPositionFromSurface(lua_State* L)
{
    return SetBoolean(this, L, "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n", nullptr,
                      &CUnit::SetFollowSurface);
}

// Only stores the choice through the setter; the script gets no result and can call it at any
// time.
int CUnit::lua_SetAllowPriorityWhileResolving(lua_State* L)
{
    return SetBoolean(this, L, "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n",
                      nullptr, &CUnit::SetAllowPriorityWhileResolving);
}

int CUnit::lua_AllowAvoidingCollisions(lua_State* L)
{
    return SetBoolean(this, L,
                      "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n",
                      nullptr, &CUnit::SetAllowAvoidingCollisions);
}

// Has a label and so is checked against the stack height, unlike AllowAvoidingCollisions above.
int CUnit::lua_PushLowerPriorityFromPath(lua_State* L)
{
    return SetBoolean(this, L,
                      "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n",
                      "CUnit::PushLowerPriorityFromPath", &CUnit::SetPushLowerPriority);
}

// Debug output also makes UpdateAnimationSet print the set, its progress bar and the speed of each
// entry on screen, in a column of the unit's own.
int CUnit::lua_OutputDebugInfo(lua_State* L)
{
    return SetBoolean(this, L, "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n",
                      nullptr, &CUnit::SetDebugOutput);
}

int CUnit::lua_SetVisible(lua_State* L)
{
    return SetBoolean(this, L, "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n",
                      nullptr, &CUnit::SetVisible);
}

// The culling state also decides how LyingInFrustum gets its answer.
int CUnit::lua_SetUsageFrustumCulling(lua_State* L)
{
    return SetBoolean(this, L,
                      "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n",
                      "CUnit::SetUsageFrustumCulling", &CUnit::SetFrustumCulling);
}

int CUnit::lua_SetBoundingBoxScale(lua_State* L)
{
    return SetNumber(this, L, "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n",
                     "CUnit::SetBoundingBoxScale", &CUnit::SetBoundingBoxScale);
}

// The limits are set one by one, and nothing here compares the maximum with the minimum; a script
// that sets both has to keep them in order.
int CUnit::lua_SetMaxSpeed(lua_State* L)
{
    return SetNumber(this, L, "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n",
                     "CUnit::SetMaxSpeed", &CUnit::SetMaxSpeed);
}

int CUnit::lua_SetMinSpeed(lua_State* L)
{
    return SetNumber(this, L, "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n",
                     "CUnit::SetMinSpeed", &CUnit::SetMinSpeed);
}

// A distance, not a time or a rate. Its counterpart for slowing down is set separately.
int CUnit::lua_SetAccelerationDist(lua_State* L)
{
    return SetNumber(this, L, "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n",
                     "CUnit::SetAccelerationDist", &CUnit::SetAccelerationDistance);
}

int CUnit::lua_SetDecelerationDist(lua_State* L)
{
    return SetNumber(this, L, "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n",
                     "CUnit::SetDecelerationDist", &CUnit::SetDecelerationDistance);
}

// Switches acceleration on or off without touching the speeds and distances set by the methods
// above.
int CUnit::lua_SetUseAcceleration(lua_State* L)
{
    return SetBoolean(this, L, "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n",
                      "CUnit::SetUseAcceleration", &CUnit::SetUseAcceleration);
}

int CUnit::lua_SetAccelerationType(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string type;
    if (!PopLuaString(L, lua_gettop(L), type))
    {
        Log("Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n");
        LogUnitLine();
        return 0;
    }
    // The comparison is exact, so "automatic" in lower case is refused. A refused name is logged
    // and leaves the current type as it was.
    if (type == "Automatic")
        m_AccelerationType = AccelerationAutomatic;
    else if (type == "Manual")
        m_AccelerationType = AccelerationManual;
    else
        Log("Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, "
            "Manual).\n");
    // Reached for a refused name too: the string is off the stack in both cases.
    CheckLuaStackSize(L, "CUnit::SetAccelerationType", entry - 1);
    return 0;
}

// Passed to its own setter and kept apart from SetSpeed, so a script can name a speed to reach
// instead of the current one.
int CUnit::lua_SetDestSpeed(lua_State* L)
{
    return SetNumber(this, L, "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n",
                     "CUnit::SetDestSpeed", &CUnit::SetDestinationSpeed);
}

// The four settings for turning mirror those for moving, each with its own setter. The number is
// handed on unconverted, unlike in SetRotationSpeed.
int CUnit::lua_SetMaxRotSpeed(lua_State* L)
{
    return SetNumber(this, L, "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n",
                     "CUnit::SetMaxRotSpeed", &CUnit::SetMaxRotationSpeed);
}

int CUnit::lua_SetMinRotSpeed(lua_State* L)
{
    return SetNumber(this, L, "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n",
                     "CUnit::SetMinRotSpeed", &CUnit::SetMinRotationSpeed);
}

int CUnit::lua_SetRotAccelerationDist(lua_State* L)
{
    return SetNumber(this, L,
                     "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n",
                     "CUnit::SetRotAccelerationDist", &CUnit::SetRotationAccelerationDistance);
}

int CUnit::lua_SetRotDecelerationDist(lua_State* L)
{
    return SetNumber(this, L,
                     "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n",
                     "CUnit::SetRotDecelerationDist", &CUnit::SetRotationDecelerationDistance);
}

// Independent of SetUseAcceleration: movement and turning are switched separately.
int CUnit::lua_SetUseRotAcceleration(lua_State* L)
{
    return SetBoolean(this, L,
                      "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n",
                      "CUnit::SetUseRotAcceleration", &CUnit::SetUseRotAcceleration);
}

int CUnit::lua_GetName(lua_State* L)
{
    lua_pushstring(L, m_Name.c_str());
    return 1;
}

int CUnit::lua_GetGeomObjectName(lua_State* L)
{
    const int entry = lua_gettop(L);
    // A unit without a geometry object still answers with a string and not nil, so a script can
    // join the result to other text without a test.
    lua_pushstring(L, m_pGeomObject ? m_pGeomObject->GetName().c_str() : "");
    CheckLuaStackSize(L, "CUnit::GetGeomObjectName", entry + 1);
    return 1;
}

int CUnit::lua_GetRootDummyName(lua_State* L)
{
    const int entry = lua_gettop(L);
    // The same rule as for the geometry object: the result is a string even when there is no root
    // object.
    lua_pushstring(L, m_pRootObject ? m_pRootObject->GetName().c_str() : "");
    CheckLuaStackSize(L, "CUnit::GetRootDummyName", entry + 1);
    return 1;
}

int CUnit::lua_LyingInFrustum(lua_State* L)
{
    const int entry = lua_gettop(L);
    // With culling on, the stored flag is enough; with culling off, the test is made now. The
    // answer is therefore useful in both modes.
    lua_pushboolean(L, m_bFrustumCulling ? m_bVisibleInFrustum : IsInViewFrustum());
    CheckLuaStackSize(L, "CUnit::LyingInFrustum", entry + 1);
    return 1;
}

int CUnit::lua_GetUnitState(lua_State* L)
{
    const int entry = lua_gettop(L);
    // Three states have a name. Any other state takes the last literal, so the script gets a
    // string in every case. Scripts compare these words exactly, so changing one breaks them.
    const char* name = m_State == StateMoving    ? "Moving"
                       : m_State == StateResolve ? "Resolve"
                       : m_State == StateAvoid   ? "Avoid"
                                                 : "";
    lua_pushstring(L, name);
    CheckLuaStackSize(L, "CUnit::GetUnitState", entry + 1);
    return 1;
}

int CUnit::lua_WasCollisionDetected(lua_State* L)
{
    const int entry = lua_gettop(L);
    // Reading the flag does not clear it, so several scripts can ask for it in the same frame.
    lua_pushboolean(L, m_bCollisionDetected);
    CheckLuaStackSize(L, "CUnit::WasCollisiontDetected", entry + 1);
    return 1;
}

// Variables, debug strings and coroutines.

int CUnit::lua_SetVariable(lua_State* L)
{
    // Variables are a store of strings on the unit, shared by all scripts that can reach it.
    const int entry = lua_gettop(L);
    std::string value, name;
    // The value is the second argument and so is read before the name.
    if (!PopLuaString(L, lua_gettop(L), value))
    {
        Log("Error at function CUnit::SetVariable bad parameter 2, expected string.\n");
        LogUnitLine();
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function CUnit::SetVariable bad parameter 1, expected string.\n");
        LogUnitLine();
        return 0;
    }
    // An earlier value under the same name is replaced.
    m_Variables[name] = value;
    CheckLuaStackSize(L, "CUnit::SetVariable", entry - 2);
    return 0;
}

int CUnit::lua_GetVariable(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function CUnit::GetVariable bad parameter 1, expected string.\n");
        LogUnitLine();
        lua_pushnil(L);
        return 1;
    }
    // Looked up with find, because the index operator would create an entry for each unknown name.
    // An unknown name gives nil.
    auto found = m_Variables.find(name);
    if (found != m_Variables.end())
        lua_pushstring(L, found->second.c_str());
    else
        lua_pushnil(L);
    CheckLuaStackSize(L, "CUnit::GetVariable", entry);
    return 1;
}

int CUnit::lua_AddDebugString(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string text;
    if (!PopLuaString(L, lua_gettop(L), text))
    {
        Log("Error at function CUnit::AddDebugString bad parameter 1, expected string.\n");
        LogUnitLine();
        return 0;
    }
    // Appended to the earlier strings, not put in their place. Calling this each frame lets the
    // list grow for as long as nothing empties it.
    m_DebugStrings.push_back(text);
    CheckLuaStackSize(L, "CUnit::AddDebugString", entry - 1);
    return 0;
}

// The function is given by name and not as a Lua value. The Lua state is passed on with it.
int CUnit::lua_AddCoroutine(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string function;
    if (!PopLuaString(L, lua_gettop(L), function))
    {
        Log("Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n");
        LogUnitLine();
        return 0;
    }
    AddCoroutine(L, function);
    // Expects the height to be entry - 1, so AddCoroutine must leave nothing behind on this stack.
    CheckLuaStackSize(L, "CUnit::AddCoroutine", entry - 1);
    return 0;
}

// Animations.

int CUnit::lua_AddSkeletalAnimation(lua_State* L)
{
    // The script order is name, skeleton, skinned object, first frame, last frame. All five are
    // read from the last to the first.
    const int entry = lua_gettop(L);
    float frames[2];
    std::string skinned, skeleton, name;
    // The tests stop at the first failure, so later strings stay empty and only one common message
    // is logged.
    if (!PopNumbers(L, frames, 2) || !PopLuaString(L, lua_gettop(L), skinned) ||
        !PopLuaString(L, lua_gettop(L), skeleton) || !PopLuaString(L, lua_gettop(L), name))
    {
        Log("Units Error: bad parameters at function Unit::AddSkeletalAnimation\n");
        LogUnitLine();
        return 0;
    }
    // The controller is handed the scene along with the two object names, so a unit without a
    // scene is refused before the call.
    if (!m_pScene)
    {
        Log("Error at function CUnit::AddSkeletalAnimation, the unit has no scene.\n");
        LogUnitLine();
        return 0;
    }
    // Lua numbers arrive as floats and go through FloatToInt to become whole frame numbers.
    m_pAnimationController->AddSkeletalAnimation(name, FloatToInt(frames[0]), FloatToInt(frames[1]), m_pScene, skeleton,
                                                 skinned);
    CheckLuaStackSizeOld(L, "ERROR: Function Unit:InitAnimation stack size error. \n", entry - 5);
    return 0;
}

// Needs no object name: the animation is registered for the unit's own geometry object. The script
// order is name, first frame, last frame.
int CUnit::lua_AddMeshAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    float frames[2];
    std::string name;
    if (!PopNumbers(L, frames, 2) || !PopLuaString(L, lua_gettop(L), name))
    {
        Log("Units Error: bad parameters at function Unit::AddMeshAnimation\n");
        LogUnitLine();
        return 0;
    }
    m_pAnimationController->AddMeshAnimation(name, m_pGeomObject, FloatToInt(frames[0]), FloatToInt(frames[1]));
    CheckLuaStackSizeOld(L, "ERROR: Function Unit:AddMeshAnimation stack size error. \n", entry - 3);
    return 0;
}

// The same arguments as AddMeshAnimation, but registered for the unit's root object.
int CUnit::lua_AddMatrixAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    float frames[2];
    std::string name;
    if (!PopNumbers(L, frames, 2) || !PopLuaString(L, lua_gettop(L), name))
    {
        Log("Units Error: bad parameters at function Unit::AddMatrixAnimation\n");
        LogUnitLine();
        return 0;
    }
    m_pAnimationController->AddMatrixAnimation(name, m_pRootObject, FloatToInt(frames[0]), FloatToInt(frames[1]));
    CheckLuaStackSizeOld(L, "ERROR: Function Unit:AddMatrixAnimation stack size error. \n", entry - 3);
    return 0;
}

// Starts an animation without blending. Each argument has its own message, and the first wrong one
// from the end stops the call before anything is started.
int CUnit::lua_StartUnblockedAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool resetAtEnd, startChildren;
    float cycles;
    std::string name;
    if (!PopLuaBoolean(L, resetAtEnd))
    {
        Log("Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n");
        LogUnitLine();
        return 0;
    }
    if (!PopLuaBoolean(L, startChildren))
    {
        Log("Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n");
        LogUnitLine();
        return 0;
    }
    if (!PopLuaNumber(L, cycles))
    {
        Log("Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n");
        LogUnitLine();
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n");
        LogUnitLine();
        return 0;
    }
    // Built so that the same start can be repeated later from m_LastAnimation.
    TAnimationParams params;
    params.name = name;
    params.cycles = FloatToInt(cycles);
    params.blendTime = 0.0f;
    params.timeOffset = 0.0f;
    params.startChildren = startChildren;
    params.resetAtEnd = resetAtEnd;
    // Remembered only when the start succeeds, so UpdateCollisionAnimation goes back to an
    // animation that did run and not to a name that failed.
    if (m_pAnimationController->Start(0.0f, name, params.cycles, startChildren, resetAtEnd))
        m_LastAnimation = params;
    else
        LogPrintf(&g_MainLog, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_Name.c_str());
    CheckLuaStackSizeOld(L, "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n", entry - 4);
    return 0;
}

// Like StartUnblockedAnimation with a blend time as third argument. The script order is name,
// cycles, blend time, start children, reset at end.
int CUnit::lua_StartUnblockedAnimationBlending(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool resetAtEnd, startChildren;
    float blend, cycles;
    std::string name;
    const char* message = nullptr;
    // The chain stops at the first argument that fails. The message stays null only when all five
    // were read, and only then are the variables below filled.
    if (!PopLuaBoolean(L, resetAtEnd))
        message = "Units Error: bad parameter 5 at function Unit::StartUnblockedAnimationBlending\n";
    else if (!PopLuaBoolean(L, startChildren))
        message = "Units Error: bad parameter 4 at function Unit::StartUnblockedAnimationBlending\n";
    else if (!PopLuaNumber(L, blend))
        message = "Units Error: bad parameter 3 at function Unit::StartUnblockedAnimationBlending\n";
    else if (!PopLuaNumber(L, cycles))
        message = "Units Error: bad parameter 2 at function Unit::StartUnblockedAnimationBlending\n";
    else if (!PopLuaString(L, lua_gettop(L), name))
        message = "Units Error: bad parameter 1 at function Unit::StartUnblockedAnimationBlending\n";
    if (message)
    {
        Log(message);
        LogUnitLine();
        return 0;
    }
    // Checked before the start, so the result speaks for the reading of the arguments alone.
    CheckLuaStackSize(L, "CUnit::StartUnblockedAnimationBlending", entry - 5);
    TAnimationParams params;
    params.name = name;
    params.cycles = FloatToInt(cycles);
    params.blendTime = blend;
    params.timeOffset = 0.0f;
    params.startChildren = startChildren;
    params.resetAtEnd = resetAtEnd;
    // The blend time is also kept in m_LastAnimation, so a restored animation carries the same
    // one.
    if (m_pAnimationController->StartBlended(blend, name, params.cycles, 0.0f, startChildren, resetAtEnd))
        m_LastAnimation = params;
    else
        LogPrintf(&g_MainLog, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_Name.c_str());
    return 0;
}

int CUnit::lua_GetAnimationLength(lua_State* L)
{
    std::string name;
    // A wrong argument answers 0, so a script can calculate with the result in any case.
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
        lua_pushnumber(L, 0);
        return 1;
    }
    lua_pushnumber(L, m_pAnimationController->GetAnimationLength(name));
    return 1;
}

// The script passes the name first and a flag second; both go to the controller's Stop unchanged.
// m_LastAnimation is not touched, so a stopped animation can still be the one that is restored
// after a collision.
int CUnit::lua_StopAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool flag;
    std::string name;
    if (!PopLuaBoolean(L, flag) || !PopLuaString(L, lua_gettop(L), name))
    {
        Log("Units Error: bad parameters at function Unit::StopAnimation\n");
        LogUnitLine();
        return 0;
    }
    m_pAnimationController->Stop(name, flag);
    CheckLuaStackSizeOld(L, "ERROR: Function Unit:StopAnimation stack size error. \n", entry - 2);
    return 0;
}

int CUnit::lua_IsAnimationStarted(lua_State* L)
{
    std::string name;
    // Two questions in one method: with a name it asks about that animation, and without a string
    // it asks whether anything is running. A missing name is therefore no error.
    if (PopLuaString(L, lua_gettop(L), name))
        lua_pushboolean(L, m_pAnimationController->IsAnimationStarted(name));
    else
        lua_pushboolean(L, m_pAnimationController->IsAnyAnimationRunning());
    return 1;
}

// For an animation registered with AddSpeedDependentAnimation, UpdateSpeedDependentAnimations
// writes the record's speed again on its next run, so a value set here does not last.
int CUnit::lua_SetAnimationSpeed(lua_State* L)
{
    float speed;
    std::string name;
    if (!PopLuaNumber(L, speed))
    {
        Log("Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n");
        LogUnitLine();
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n");
        LogUnitLine();
        return 0;
    }
    m_pAnimationController->SetAnimationSpeed(speed, name);
    return 0;
}

int CUnit::lua_GetAnimationSpeed(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n");
        LogUnitLine();
        return 0;
    }
    // An unknown name gives 0, the same as an animation whose speed is 0.
    const AnimationRecord* record = m_pAnimationController->FindAnimation(name);
    lua_pushnumber(L, record ? record->speed : 0.0f);
    CheckLuaStackSize(L, "CUnit::GetAnimationSpeed", entry);
    return 1;
}

int CUnit::lua_AddSpeedDependentAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    float reference;
    std::string name;
    if (!PopLuaNumber(L, reference))
    {
        Log("Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n");
        LogUnitLine();
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected string.\n");
        LogUnitLine();
        return 0;
    }
    // The script gives the name first, the C++ method takes it second. That method refuses a
    // reference speed of 0 or less and an unknown name, and logs why.
    AddSpeedDependentAnimation(reference, name);
    CheckLuaStackSize(L, "CUnit::AddSpeedDependentAnimation", entry - 2);
    return 0;
}

// Only stores the animation. UpdateCollisionAnimation starts it once the unit is blocked, so a
// name the controller does not know is not noticed here.
int CUnit::lua_SetCollisionExternalAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    bool resetAtEnd, startChildren;
    float blend, cycles;
    std::string name;
    const char* message = nullptr;
    if (!PopLuaBoolean(L, resetAtEnd))
        message = "Units Error: bad parameter 5 at function Unit::SetCollisionExternalAnimation\n";
    else if (!PopLuaBoolean(L, startChildren))
        message = "Units Error: bad parameter 4 at function Unit::SetCollisionExternalAnimation\n";
    else if (!PopLuaNumber(L, blend))
        message = "Units Error: bad parameter 3 at function Unit::SetCollisionExternalAnimation\n";
    else if (!PopLuaNumber(L, cycles))
        message = "Units Error: bad parameter 2 at function Unit::SetCollisionExternalAnimation\n";
    else if (!PopLuaString(L, lua_gettop(L), name))
        message = "Units Error: bad parameter 1 at function Unit::SetCollisionExternalAnimation\n";
    if (message)
    {
        Log(message);
        LogUnitLine();
        return 0;
    }
    TAnimationParams params;
    params.name = name;
    params.cycles = FloatToInt(cycles);
    params.blendTime = blend;
    params.timeOffset = 0.0f;
    params.startChildren = startChildren;
    params.resetAtEnd = resetAtEnd;
    m_CollisionAnimation = params;
    // Storing an animation also enables it, even if SetUseAnimationSet had disabled it before.
    // With both wanted in turn, the order of these calls decides.
    m_bCollisionAnimationEnabled = true;
    CheckLuaStackSize(L, "CUnit::SetCollisionExternalAnimation", entry - 5);
    return 0;
}

// Switches the stored animation on or off without changing it, so a script can turn it back on
// after using an animation set.
int CUnit::lua_EnableCollisionExtarnalAnimation(lua_State* L)
{
    return SetBoolean(this, L,
                      "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n",
                      "CUnit::EnableCollisionExtarnalAnimation", &CUnit::EnableCollisionAnimation);
}

// Turning the set on also disables the collision animation, and turning it off does not bring that
// back.
int CUnit::lua_SetUseAnimationSet(lua_State* L)
{
    return SetBoolean(this, L, "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n",
                      "CUnit::SetUseAnimationSet", &CUnit::SetUseAnimationSet);
}

// The animation must have been added to the controller first. Otherwise AddAnimationToSet logs the
// name and leaves the set unchanged.
int CUnit::lua_AddAnimationToSet(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n");
        LogUnitLine();
        return 0;
    }
    AddAnimationToSet(name);
    CheckLuaStackSize(L, "CUnit::AddAnimationToSet", entry - 1);
    return 0;
}

// Empties the set but does not stop the animation now playing; the speeds stored for each name
// stay as well.
int CUnit::lua_ClearAnimationSet(lua_State*)
{
    ClearAnimationSet();
    return 0;
}

// Gives an animation a speed at its start and one at its end, between which UpdateAnimationSet
// blends the unit's speed. The values belong to the name, so every entry with that name shares
// them.
int CUnit::lua_AddSetAnimationParameters(lua_State* L)
{
    const int entry = lua_gettop(L);
    float end, start;
    std::string name;
    // The end speed is the last argument and so comes off first.
    if (!PopLuaNumber(L, end))
    {
        Log("Error at function CUnit::AddSetAnimationParameters bad parameter 3, expected number.\n");
        LogUnitLine();
        return 0;
    }
    if (!PopLuaNumber(L, start))
    {
        Log("Error at function CUnit::AddSetAnimationParameters bad parameter 2, expected number.\n");
        LogUnitLine();
        return 0;
    }
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n");
        LogUnitLine();
        return 0;
    }
    SetAnimationSetParameters(name, start, end);
    CheckLuaStackSize(L, "CUnit::AddSetAnimationParameters", entry - 3);
    return 0;
}

// Changing the mode also puts the position back to the first entry, even when the new mode equals
// the old one.
int CUnit::lua_SetAnimationSetLoop(lua_State* L)
{
    return SetBoolean(this, L, "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n",
                      "CUnit::SetAnimationSetLoop", &CUnit::SetAnimationSetLoop);
}

// In a set without loop, finished entries are removed, so this number falls as the set plays. In a
// looping set it stays the same.
int CUnit::lua_GetNumAnimationsInSet(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushnumber(L, static_cast<lua_Number>(m_AnimationSet.size()));
    CheckLuaStackSize(L, "CUnit::GetNumAnimationsInSet", entry + 1);
    return 1;
}

// Counts only the unbroken run of the name from the current position on. A script can use it to
// see how many repeats are still to come, the current one included.
int CUnit::lua_GetNumAnimationsInSetName(lua_State* L)
{
    const int entry = lua_gettop(L);
    std::string name;
    if (!PopLuaString(L, lua_gettop(L), name))
    {
        Log("Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n");
        LogUnitLine();
        return 0;
    }
    lua_pushnumber(L, GetAnimationSetRunLength(name));
    CheckLuaStackSize(L, "CUnit::GetNumAnimationsInSetName", entry);
    return 1;
}

// Names the entry at the current position, whether or not it has been started yet.
int CUnit::lua_GetCurrentSetAnimation(lua_State* L)
{
    const int entry = lua_gettop(L);
    lua_pushstring(L, GetCurrentSetAnimation().c_str());
    CheckLuaStackSize(L, "CUnit::GetCurrentSetAnimation", entry + 1);
    return 1;
}
