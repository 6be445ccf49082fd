/*
 * Keeps a unit's speed, heading, world matrix, detours, visibility and script coroutines. Update
 * resumes the coroutines first, then does the view test, refreshes the object hierarchy and
 * animations, and draws debug output last. It calls no movement step itself: UpdateSpeed, the
 * turning methods and ApplyTransform are separate steps that share m_Speed, m_Heading, m_Direction
 * and m_Position and take their frame time from the unit's own clock. Slowing, stopping and
 * detours save the speed and replace the path until RestoreSpeed puts both back. Scene objects are
 * only pointed to, while the animation controller is owned.
 */
#include "Engine/CUnit.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CSurface.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/LuaState.h"
#include "Engine/MathUtils.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/RegularNet.h"
#include "Engine/TimeUtils.h"
#include "Engine/UnitManager.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
constexpr float kTwoPi = 2.0f * D3DX_PI;

float RandomUnit()
{
    // The mask keeps 15 bits, so the result stays within 0 to 1, both ends included, even where
    // RAND_MAX is larger.
    return static_cast<float>(std::rand() & 0x7FFF) / 32767.0f;
}

bool IsUnset(const D3DXVECTOR3& v)
{
    return v.x == CUnit::kUnset && v.y == CUnit::kUnset && v.z == CUnit::kUnset;
}

// Brings an angle into [0, 2pi) with one step, as the turning rules ask.
float OneStepInto2Pi(float angle)
{
    // One step is enough only for angles from -2pi up to 4pi: -0.5 becomes about 5.78, but -7
    // becomes about -0.72 and is still negative.
    if (angle < 0.0f)
        return angle + kTwoPi;
    if (angle >= kTwoPi)
        return angle - kTwoPi;
    return angle;
}

// Turns heading towards target by step the short way, snapping to the target when the step passes it.
float TurnShortWay(float heading, float target, float step)
{
    // With heading 6.0, target 0.5 and step 0.2 the gap is 5.5, more than pi, so the heading grows
    // to 6.2 and crosses 2pi on a later call. The two crossing branches do not stop at the target,
    // so a caller has to test for arrival itself. Equal angles leave the heading alone.
    if (target < heading)
    {
        if (heading - target < D3DX_PI)
            heading = std::max(target, heading - step);
        else
            heading += step; // across 2pi; the next call brings it back into range
    }
    else if (target > heading)
    {
        if (target - heading < D3DX_PI)
            heading = std::min(target, heading + step);
        else
            heading -= step; // across 0
    }
    return heading;
}

// coroutine.resume fetched afresh, for a unit whose manager holds no reference to it; called protected, with the
// coroutine and the unit as its arguments, and gives what resume gives.
int ResumeThroughGlobal(lua_State* L)
{
    // The argument count is taken before anything is pushed. The function is then moved below the
    // arguments, as lua_call expects, and since the call consumes both, the stack height
    // afterwards is the number of results.
    const int arguments = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
    lua_getfield(L, -1, "resume");
    lua_remove(L, -2);
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L);
}

// coroutine.create over the field of that name of the unit's global; arguments: the unit's name, the field's name.
// Called protected: every fetch here may meet a script's metatable.
int CreateUnitCoroutine(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
    lua_getfield(L, -1, "create");
    lua_remove(L, -2);
    lua_getfield(L, LUA_GLOBALSINDEX, lua_tostring(L, 1));
    // Only a table or userdata is indexed. Any other value passes nil to coroutine.create, which
    // raises an error for the protected call in StartCoroutine to catch.
    if (lua_istable(L, -1) || lua_isuserdata(L, -1))
        lua_getfield(L, -1, lua_tostring(L, 2));
    else
        lua_pushnil(L);
    lua_remove(L, -2);
    lua_call(L, 1, 1);
    return 1;
}
} // namespace

// Gives a value that climbs from minimum to maximum, holds, and falls back near the end. With
// minimum 1, maximum 5, both distances 2 and length 10, x = 1 gives 3, x = 5 gives 5 and x = 9
// gives 3 again.
float CUnit::MotionProfile::GetValue(float x, float length) const
{
    const float a = accelerationDistance;
    const float d = decelerationDistance;
    float rampUpEnd = a;
    float rampDown = d;
    // A length too short for both ramps is shared in proportion to them: distances 3 and 1 over a
    // length of 2 give 1.5 for the rise and 0.5 for the fall. The slopes still use the full
    // distances, so the ramps meet below the maximum.
    if (!(length > a + d))
    {
        rampUpEnd = (a + d) > 0.0f ? a * length / (a + d) : 0.0f;
        rampDown = length - rampUpEnd;
    }
    float value = maximum;
    if (x < rampUpEnd && a > 0.0f)
        value = (1.0f - x / a) * minimum + (x / a) * maximum;
    if (length - x < rampDown && d > 0.0f)
    {
        const float r = (length - x) / d;
        value = (1.0f - r) * minimum + r * maximum;
    }
    return value;
}

CUnit::CUnit() : m_pAnimationController(new AnimationController), m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
    // The clock starts from 0 for each unit, which is why moments cannot be copied between units
    // without MomentFrom.
    m_Clock.SetTime(0.0f);
    // The first draw gives y, the second x.
    const float y = RandomUnit();
    const float x = RandomUnit();
    m_Direction = D3DXVECTOR3(x, y, 0.0f);
    // Two zero draws would leave a vector that cannot be normalized, so the unit then faces along
    // x. As both draws are at least 0, the starting direction lies between +x and +y.
    if (x == 0.0f && y == 0.0f)
        m_Direction.x = 1.0f;
    D3DXVec3Normalize(&m_Direction, &m_Direction);
}

// Hides the scene objects instead of deleting them, as they belong to others, and tells the
// manager so that it drops its pointer. No Lua state is at hand here: registry references have to
// be given back earlier through ReleaseLuaReferences.
CUnit::~CUnit()
{
    if (m_pRootObject)
    {
        if (m_pGeomObject && m_pRootObject->GetType() == ObjectTypeGeomObject)
            static_cast<GeomObject*>(m_pRootObject)->SetVisible(false, false);
        for (Object* child : m_pRootObject->GetChildren())
        {
            if (child && child->GetType() == ObjectTypeGeomObject)
                static_cast<GeomObject*>(child)->SetVisible(false, true);
        }
    }
    if (m_pManager)
        m_pManager->ForgetUnit(this);
    if (m_bDebugOutput)
        LogPrintf(&g_MainLog, "\tUnit \"%s\" deleted.\n", m_Name.c_str());
    delete m_pAnimationController;
}

// The position is taken over once, at this call. Null detaches the object and keeps the last
// position.
void CUnit::SetRootObject(Object* object)
{
    m_pRootObject = object;
    if (object)
        m_Position = object->GetPosition();
}

// The radius is half the longer horizontal side: a box of 4 by 6 gives 3, whatever its height.
// Null keeps the earlier radius and corners.
void CUnit::SetGeomObject(GeomObject* object)
{
    m_pGeomObject = object;
    if (!object)
        return;
    const D3DXVECTOR3 low = object->GetBoundingBoxMin(false);
    const D3DXVECTOR3 high = object->GetBoundingBoxMax(false);
    // An object without meshes has no box; its unit then has no extent of its own.
    m_Radius = low.x <= high.x ? std::max((high.x - low.x) * 0.5f, (high.y - low.y) * 0.5f) : 0.0f;
    UpdateBoundingBoxCorners();
}

// The path gets the same surface, so both work on one net. The climbing speed is reset to the mean
// cell size, for example 3 for cells of 2 by 4, so a value of one's own must be set after this
// call.
void CUnit::SetSurface(CSurface* surface)
{
    m_pSurface = surface;
    m_Path.SetSurface(surface);
    if (surface)
    {
        const RegularNet& net = surface->GetNet();
        m_HeightChangeSpeed = (net.GetCellSizeX() + net.GetCellSizeY()) * 0.5f;
    }
}

void CUnit::SetFollowSurface(bool on)
{
    m_bFollowSurface = on;
    m_Path.SetSnapToSurface(on);
}

void CUnit::SetAccelerationDistance(float value)
{
    // The distance is a divisor in UpdateSpeed and in the profile, hence the lower limit.
    m_SpeedProfile.accelerationDistance = std::max(0.1f, value);
}

void CUnit::SetDecelerationDistance(float value)
{
    m_SpeedProfile.decelerationDistance = std::max(0.1f, value);
}

void CUnit::SetUseAcceleration(bool on)
{
    // Only the change from on to off sets the full speed. Switching off again leaves a speed set
    // in the meantime alone.
    if (m_bUseAcceleration && !on)
        m_Speed = m_SpeedProfile.maximum;
    m_bUseAcceleration = on;
}

void CUnit::SetUseRotAcceleration(bool on)
{
    if (m_bUseRotAcceleration && !on)
        m_RotationSpeed = m_RotationProfile.maximum;
    m_bUseRotAcceleration = on;
}

// Only the first collider counts, and only while resolving; in other states the result is null
// even if colliders are listed.
CUnit* CUnit::GetResolvingUnit() const
{
    return m_State == StateResolve && !m_Colliders.empty() ? m_Colliders.front() : nullptr;
}

void CUnit::SetUserAngles(float x, float y, float z)
{
    m_UserAngles[0] = x;
    m_UserAngles[1] = y;
    m_UserAngles[2] = z;
}

void CUnit::SetUserAngle(int axis, float radians)
{
    if (axis >= 0 && axis < 3)
        m_UserAngles[axis] = radians;
}

// Brings an angle into -pi to pi with a single step: 4 becomes about -2.28. Both limits stay as
// they are.
float CUnit::WrapAngle(float angle)
{
    if (angle > D3DX_PI)
        return angle - kTwoPi;
    if (angle < -D3DX_PI)
        return angle + kTwoPi;
    return angle;
}

// Carries the time still left over to this unit's clock. If the other clock shows 100 and the
// moment is 103, a unit at 0 gets 3. A moment of 0 stands for none and must stay 0, or it would
// turn into a real time.
double CUnit::MomentFrom(CUnit& other, double moment)
{
    if (moment == 0.0)
        return 0.0;
    return m_Clock.GetTime() + (moment - other.m_Clock.GetTime());
}

// Position, direction, path, name and coroutines stay this unit's own.
void CUnit::CopySettings(CUnit& other)
{
    m_Speed = other.m_Speed;
    m_ResolveTimeLeft = other.m_ResolveTimeLeft;
    // The clocks differ: a clone's starts at 0, the source's has run since it was made.
    m_PausedUntil = MomentFrom(other, other.m_PausedUntil);
    m_Heading = other.m_Heading;
    m_RotationSpeed = other.m_RotationSpeed;
    m_HeightChangeSpeed = other.m_HeightChangeSpeed;
    m_State = other.m_State;
    m_ResolveSide = other.m_ResolveSide;
    // Goes through the setter so that this unit's path switches its snapping as well.
    SetFollowSurface(other.m_bFollowSurface);
    m_bAllowPriorityWhileResolving = other.m_bAllowPriorityWhileResolving;
    m_bDebugOutput = other.m_bDebugOutput;
    m_bAllowAvoidingCollisions = other.m_bAllowAvoidingCollisions;
    m_AvoidUntil = MomentFrom(other, other.m_AvoidUntil);
    m_bUseAcceleration = other.m_bUseAcceleration;
    m_SpeedProfile = other.m_SpeedProfile;
    m_bUseRotAcceleration = other.m_bUseRotAcceleration;
    m_RotationProfile = other.m_RotationProfile;
    m_bPushLowerPriority = other.m_bPushLowerPriority;
    m_bFrustumCulling = other.m_bFrustumCulling;
    m_BoundingBoxScale = other.m_BoundingBoxScale;
    m_Scale = other.m_Scale;
    // Corners are not copied but worked out again, from the box scale just taken over and this
    // unit's own geometry.
    UpdateBoundingBoxCorners();
}

// Headings are counted from -y: a direction along -y gives 0, +x gives pi/2, +y gives pi and -x
// gives 3pi/2. The sine alone cannot tell left from right, so a negative x mirrors the angle.
// Height is ignored, and a direction with no horizontal part divides 0 by 0 and gets pi/2.
float CUnit::HeadingFromDirection(const D3DXVECTOR3& direction)
{
    const float h = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    const float a = std::asin(direction.y / h);
    if (std::isnan(a))
        return D3DX_PI / 2.0f;
    float angle = (direction.x < 0.0f ? D3DX_PI - a : a) + D3DX_PI / 2.0f;
    if (angle < 0.0f)
        angle += kTwoPi;
    return angle;
}

void CUnit::UpdateSpeed()
{
    // Cleared before the early returns, so the collision flag starts fresh even for units without
    // acceleration.
    m_bCollisionDetected = false;
    if (!m_bUseAcceleration)
        return;
    if (m_AccelerationType == AccelerationAutomatic)
    {
        // Here speed depends on the place along the path, not on time, so m_DistanceAlongPath must
        // be reset whenever the path is replaced.
        m_Speed = m_SpeedProfile.GetValue(m_DistanceAlongPath, m_Path.GetLength());
        return;
    }
    if (m_Speed == m_DestinationSpeed)
        return;
    const float dt = static_cast<float>(m_Clock.GetFrameTime());
    const float span = m_SpeedProfile.maximum - m_SpeedProfile.minimum;
    if (m_Speed < m_DestinationSpeed)
    {
        // From v * v = 2 * a * s, the rate that covers the whole speed range within the given
        // distance is span * span / (2 * distance). With speeds 1 to 5 and a distance of 2 that is
        // 4, so a frame of 0.1 adds 0.4. The limit on the next line prevents overshooting.
        m_Speed += std::fabs(dt * span * span * 0.5f / m_SpeedProfile.accelerationDistance);
        m_Speed = std::min(m_Speed, m_DestinationSpeed);
    }
    else
    {
        m_Speed -= std::fabs(dt * span * span * 0.5f / m_SpeedProfile.decelerationDistance);
        m_Speed = std::max(m_Speed, m_DestinationSpeed);
    }
}

float CUnit::SmoothTurn(float target)
{
    if (!m_bSmoothRotation)
    {
        m_Heading = target;
        return m_Heading;
    }
    float rate = m_RotationSpeed;
    if (m_bUseAcceleration && m_bUseRotAcceleration)
    {
        const float range = m_SpeedProfile.maximum - m_SpeedProfile.minimum;
        // Turning gets faster with speed: halfway between the two speeds gives the middle rotation
        // rate. Equal speeds would divide by 0 and count as full speed instead.
        const float k = range != 0.0f ? (m_Speed - m_SpeedProfile.minimum) / range : 1.0f;
        rate = (1.0f - k) * m_RotationProfile.minimum + k * m_RotationProfile.maximum;
    }
    // The first call has nothing to turn from, so it takes the target at once.
    if (m_Heading == kUnset)
        m_Heading = target;
    m_Heading = OneStepInto2Pi(m_Heading);
    target = OneStepInto2Pi(target);
    const float step = static_cast<float>(m_Clock.GetFrameTime()) * rate;
    const float d = std::fabs(target - m_Heading);
    // Arrival is tested both ways round the circle. With heading 6.2, target 0.05 and step 0.2,
    // the direct gap is 6.15 but the gap across 2pi only about 0.13, so the heading snaps to the
    // target.
    if (step >= d || step >= std::fabs(kTwoPi - d))
        m_Heading = target;
    else
        m_Heading = TurnShortWay(m_Heading, target, step);
    return m_Heading;
}

// Turns at a rate that depends on how far the heading is along the arc from m_TurnStartDirection
// to the target. Without rotation acceleration it falls back to SmoothTurn.
float CUnit::TurnWithProfile(float target)
{
    if (!m_bUseRotAcceleration)
        return SmoothTurn(target);
    if (m_Heading == kUnset)
        m_Heading = target;
    m_Heading = OneStepInto2Pi(m_Heading);
    target = OneStepInto2Pi(target);
    const float dt = static_cast<float>(m_Clock.GetFrameTime());
    if (std::fabs(target - m_Heading) <= dt * m_RotationSpeed)
    {
        m_Heading = target;
        return m_Heading;
    }
    // The angle the turn started from, measured like a heading.
    float s = D3DX_PI / 2.0f;
    {
        // A start that is unset or has no horizontal part keeps the default of pi/2, the same
        // value HeadingFromDirection gives for such a vector.
        const D3DXVECTOR3& v = m_TurnStartDirection;
        const float h = std::sqrt(v.x * v.x + v.y * v.y);
        const float a = std::asin(v.y / h);
        if (!IsUnset(v) && !std::isnan(a))
        {
            float before = v.x < 0.0f ? D3DX_PI - a : a;
            s = before + D3DX_PI / 2.0f;
            if (before < -D3DX_PI / 2.0f)
                s += kTwoPi;
        }
    }
    // m is the length of the arc and o the heading's place on it, counted in the direction in
    // which headings grow. Start 1, target 2 and heading 1.25 give m = 1 and o = 0.25. Start 6 and
    // target 0.5 are 5.5 apart, so the arc runs across 2pi: m is about 0.78, and heading 6.2 gives
    // o = 0.2.
    float m, o;
    if (target < s)
    {
        m = s - target;
        o = m_Heading - target;
        if (m >= D3DX_PI)
        {
            m = kTwoPi - m;
            o = OneStepInto2Pi(m_Heading - s);
        }
    }
    else
    {
        m = target - s;
        o = m_Heading - s;
        if (m >= D3DX_PI)
        {
            m = kTwoPi - m;
            o = OneStepInto2Pi(m_Heading - target);
        }
    }
    const float rate = std::fabs(m_RotationProfile.GetValue(o, m));
    m_Heading = TurnShortWay(m_Heading, target, dt * rate);
    return m_Heading;
}

void CUnit::WriteMatrixFromHeading(float heading)
{
    if (!m_pRootObject)
        return;
    D3DXMATRIX user, turn, rotation, scale, translation, world;
    // The function takes yaw, pitch and roll, so the angles go in as y, x, z. The user's rotation
    // comes before the heading turn, which makes a tilt given by the user turn along with the
    // unit.
    D3DXMatrixRotationYawPitchRoll(&user, m_UserAngles[1], m_UserAngles[0], m_UserAngles[2]);
    D3DXMatrixRotationZ(&turn, heading);
    D3DXMatrixMultiply(&rotation, &user, &turn);
    D3DXMatrixScaling(&scale, m_Scale, m_Scale, m_Scale);
    D3DXMatrixTranslation(&translation, m_Position.x, m_Position.y, m_Position.z);
    // Vectors are multiplied from the left here, so the order reads scale, rotate, translate.
    // Translating earlier would scale and turn the position as well.
    D3DXMatrixMultiply(&world, &scale, &rotation);
    D3DXMatrixMultiply(&world, &world, &translation);
    m_pRootObject->SetLocalMatrix(world);
    // A fixed world matrix would keep the object where it was.
    if (m_pRootObject->IsStatic())
        m_pRootObject->OnTransformChanged();
}

void CUnit::ApplyTransform(float previousHeight)
{
    // The result is not needed: if there is no height at this point, m_Position stays as it was.
    if (m_bFollowSurface && m_pSurface)
        m_pSurface->IsOnSurface(m_Position.x, m_Position.y, m_Position);
    D3DXVec3Normalize(&m_Direction, &m_Direction);
    const float heading = SmoothTurn(HeadingFromDirection(m_Direction));
    if (m_bFollowSurface)
    {
        const float z = m_Position.z;
        const float limit = static_cast<float>(m_Clock.GetFrameTime()) * m_HeightChangeSpeed;
        // Limits the climb or drop per frame. From height 10 to a surface at 14, with a frame time
        // of 0.1 and a speed of 20, the unit moves by 2 and ends at 12. previousHeight must
        // therefore be the height before this frame's move.
        if (z != previousHeight && limit < std::fabs(z - previousHeight))
            m_Position.z = previousHeight + (z > previousHeight ? limit : -limit);
    }
    WriteMatrixFromHeading(heading);
}

std::int32_t CUnit::FetchUnitReference(lua_State* state)
{
    if (m_UnitReference == -1)
    {
        // A guarded global that refuses the read gives nil (logged); the next update asks again.
        GetLuaGlobal(state, m_Name.c_str());
        // For nil luaL_ref returns -1, the same value that marks a missing reference, so a failed
        // fetch is not cached. A fetched unit stays cached until ReleaseLuaReferences, even if a
        // script assigns something else to the global.
        m_UnitReference = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    return m_UnitReference;
}

void CUnit::Update(lua_State* state)
{
    // A coroutine may delete this unit or drop its manager; both wait for the update's end.
    const UnitManager::ScriptCall call(m_pManager);
    UpdateAnimationSet();
    if (state)
    {
        // A coroutine may add another one (a brain starting its legs): the list grows, and may move, while one of
        // them runs. So each is copied before its resume and indexed afresh after it; those added meanwhile start
        // at the next update.
        const size_t count = m_Coroutines.size();
        // Keeps the flags in step with the coroutine list; new entries start as not reported.
        m_CoroutineReported.resize(count, false);
        for (size_t i = 0; i < count && i < m_Coroutines.size(); ++i)
        {
            // A coroutine that has ended (or failed) has been reported once; resuming it again only repeats that.
            if (i < m_CoroutineReported.size() && m_CoroutineReported[i])
                continue;
            const UnitCoroutine coroutine = m_Coroutines[i];
            // The number of results varies, so the height is remembered here and restored after
            // each resume.
            const int top = lua_gettop(state);
            const int resume = m_pManager ? m_pManager->GetResumeRef() : -1;
            if (resume != -1)
                lua_rawgeti(state, LUA_REGISTRYINDEX, resume);
            else
                lua_pushcfunction(state, &ResumeThroughGlobal);
            lua_rawgeti(state, LUA_REGISTRYINDEX, coroutine.reference);
            lua_rawgeti(state, LUA_REGISTRYINDEX, FetchUnitReference(state));
            bool failed = false;
            // Errors arrive in two ways. One raised outside the coroutine fails the protected
            // call, while one inside it makes resume return false and a message, which is the case
            // of exactly two results tested below.
            if (lua_pcall(state, 2, LUA_MULTRET, 0) != 0)
            {
                LogPrintf(&g_MainLog, "Error while updating units (coroutine %s).\n", coroutine.name.c_str());
                LogPrintf(&g_MainLog, "LUA: %s\n", lua_tostring(state, -1) ? lua_tostring(state, -1) : "");
                failed = true;
            }
            else if (lua_gettop(state) - top == 2 && lua_type(state, top + 1) == LUA_TBOOLEAN &&
                     !lua_toboolean(state, top + 1))
            {
                LogPrintf(&g_MainLog, "Error while updating units (coroutine %s).\n", coroutine.name.c_str());
                LogPrintf(&g_MainLog, "LUA: %s\n", lua_tostring(state, top + 2) ? lua_tostring(state, top + 2) : "");
                failed = true;
            }
            lua_settop(state, top);
            if (failed && i < m_CoroutineReported.size())
                m_CoroutineReported[i] = true;
        }
    }
    // Comes before the hierarchy refresh, which depends on the visibility found here.
    if (m_bFrustumCulling)
        UpdateFrustumCulling();
    if (m_pGeomObject && m_pGeomObject->GetMeshCount() > 0 && !m_pGeomObject->AllMeshesFlagged() &&
        m_pGeomObject->IsVisible() && m_bVisibleInFrustum)
        RefreshHierarchy();
    UpdateSpeedDependentAnimations();
    UpdateCollisionAnimation();
    DrawDebugInfo();
    // Cleared even when nothing was drawn, so a debug string lasts for one update and has to be
    // added again for the next.
    m_DebugStrings.clear();
}

void CUnit::RefreshHierarchy()
{
    if (!m_pRootObject)
        return;
    // Skeletal animation is off only while the hierarchy is updated and is on afterwards, whatever
    // it was before. Update therefore calls this only for a unit marked visible.
    m_pAnimationController->SetSkeletalEnabled(false);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    Object* parent = m_pRootObject->GetParent();
    // A root without a parent is placed directly in the world, so the identity stands in for the
    // parent's matrix.
    m_pRootObject->UpdateWorldTransform(parent ? parent->GetWorldMatrix() : identity);
    m_pRootObject->UpdateHierarchy();
    m_pAnimationController->SetSkeletalEnabled(true);
}

// A coroutine over the unit's own function of that name, kept in the registry and under a global of its own. Nothing
// here raises: a script that removed "coroutine" or guards its globals gets the failure logged, as for a missing
// function, and the coroutine stays reachable through its reference.
void CUnit::StartCoroutine(lua_State* state, const std::string& function, const char* caller,
                           const std::string& globalName)
{
    // Guarded globals may delete this unit or drop its manager while the coroutine is made and stored.
    const UnitManager::ScriptCall call(m_pManager);
    lua_pushcfunction(state, &CreateUnitCoroutine);
    lua_pushstring(state, m_Name.c_str());
    lua_pushstring(state, function.c_str());
    if (lua_pcall(state, 2, 1, 0) != 0)
    {
        LogPrintf(&g_MainLog, "Error in CUnit::%s (unit: %s, coroutine: %s).\n", caller, m_Name.c_str(),
                  function.c_str());
        LogPrintf(&g_MainLog, "LUA: %s\n", lua_tostring(state, -1) ? lua_tostring(state, -1) : "");
    }
    // One value is on the stack in either case, the coroutine or the error. The registry reference
    // keeps it from being collected; as luaL_ref removes it from the stack, it is fetched again
    // for the global. An error value kept this way is rejected by resume and reported once in
    // Update.
    const int reference = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    std::string refusal;
    if (!SetLuaGlobal(state, globalName.c_str(), &refusal))
    {
        LogPrintf(&g_MainLog, "Error in CUnit::%s (unit: %s, coroutine: %s).\n", caller, m_Name.c_str(),
                  function.c_str());
        LogPrintf(&g_MainLog, "LUA: %s\n", refusal.c_str());
    }
    m_Coroutines.push_back({globalName, reference});
}

// Uses the same global name each time. A second call replaces the global, but the earlier
// coroutine stays in the list and goes on running.
void CUnit::CreateCoroutine(lua_State* state, const std::string& function)
{
    if (state)
        StartCoroutine(state, function, "CreateCoroutine", m_Name + "_coroutine");
}

void CUnit::AddCoroutine(lua_State* state, const std::string& function)
{
    if (!state)
        return;
    // The whole unit name: two units whose names share a long beginning keep globals of their own.
    StartCoroutine(state, function, "AddCoroutine", m_Name + "_coroutine" + std::to_string(m_Coroutines.size() + 1));
}

void CUnit::ReleaseLuaReferences(lua_State* state)
{
    if (!state)
        return;
    for (const UnitCoroutine& coroutine : m_Coroutines)
    {
        // Only the global that still holds what this unit stored is cleared: a unit named like it ("X_coroutine"
        // beside "X") or the script may have put something else there since. Raw: clearing needs no metamethod,
        // and a guarded table of globals must not raise here.
        lua_pushstring(state, coroutine.name.c_str());
        lua_rawget(state, LUA_GLOBALSINDEX);
        lua_rawgeti(state, LUA_REGISTRYINDEX, coroutine.reference);
        // Must be compared before the reference is released below. When two entries share a name,
        // only the one stored last matches the global and clears it.
        const bool ours = lua_rawequal(state, -1, -2) != 0;
        lua_pop(state, 2);
        luaL_unref(state, LUA_REGISTRYINDEX, coroutine.reference);
        if (!ours)
            continue;
        lua_pushstring(state, coroutine.name.c_str());
        lua_pushnil(state);
        lua_rawset(state, LUA_GLOBALSINDEX);
    }
    m_Coroutines.clear();
    m_CoroutineReported.clear();
    if (m_UnitReference != -1)
        luaL_unref(state, LUA_REGISTRYINDEX, m_UnitReference);
    m_UnitReference = -1;
}

void CUnit::SlowDown(float factor)
{
    // A second call does nothing, so factors do not add up: speed 10 with factor 0.5 stays at 5,
    // and 10 is kept for RestoreSpeed.
    if (m_bSpeedReduced || m_bDetourActive)
        return;
    m_KeptSpeed = m_Speed;
    m_bSpeedReduced = true;
    m_Speed *= factor;
}

void CUnit::Stop()
{
    if (m_bDetourActive)
        return;
    // After SlowDown the kept speed is already the original one. Saving again would make
    // RestoreSpeed return to the reduced speed.
    if (!m_bSpeedReduced)
    {
        m_KeptSpeed = m_Speed;
        m_bSpeedReduced = true;
    }
    m_Speed = 0.0f;
}

// Undoes SlowDown and Stop, and ends a detour by building a new path from the present position to
// the old destination. The distance starts at 0 because it is measured along that new path.
void CUnit::RestoreSpeed()
{
    if (m_bSpeedReduced)
        m_Speed = m_KeptSpeed;
    if (m_bDetourActive)
    {
        m_Path.BuildNetPathToPoint(m_Position, m_Destination);
        m_State = StateMoving;
        m_DistanceAlongPath = 0.0f;
    }
    m_bSpeedReduced = false;
    m_bDetourActive = false;
}

void CUnit::StepAside(const D3DXVECTOR3& offset)
{
    const D3DXVECTOR3 side = m_Position + offset;
    // From (0, 0) with direction (1, 0) and offset (0, 2) the path runs through (0, 2), (1, 2) and
    // (2, 2), so the unit moves aside and then continues parallel to its old course.
    StartDetour({m_Position, side, side + m_Direction, side + 2.0f * m_Direction});
}

// A running detour is not replaced; the call is ignored. m_Destination is left alone, as
// RestoreSpeed needs it to find the way back.
void CUnit::StartDetour(const std::vector<D3DXVECTOR3>& points)
{
    if (m_bDetourActive)
        return;
    m_Path.BuildCustomPath(points);
    m_bDetourActive = true;
    m_State = StateResolve;
    m_DistanceAlongPath = 0.0f;
    m_ResolveTimeLeft = 10.0f;
}

// Works from the root object, whereas frustum culling works from m_pGeomObject. With culling on,
// the next Update sets the visibility of m_pGeomObject again from the view test.
void CUnit::SetVisible(bool visible)
{
    if (!m_pGeomObject || m_pGeomObject->GetType() != ObjectTypeGeomObject || !m_pRootObject)
        return;
    if (m_pRootObject->GetType() == ObjectTypeGeomObject)
        static_cast<GeomObject*>(m_pRootObject)->SetVisible(visible, false);
    for (Object* child : m_pRootObject->GetChildren())
    {
        if (child && child->GetType() == ObjectTypeGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
    }
}

void CUnit::UpdateBoundingBoxCorners()
{
    if (!m_pGeomObject)
        return;
    D3DXVECTOR3 low = m_pGeomObject->GetLocalBoundingBoxMin();
    D3DXVECTOR3 high = m_pGeomObject->GetLocalBoundingBoxMax();
    // Half of the extra size goes to each side, so the box grows around its centre: a side of 4
    // with scale 1.5 gains 1 at both ends and becomes 6.
    const D3DXVECTOR3 grow = (high - low) * ((m_BoundingBoxScale - 1.0f) * 0.5f);
    low -= grow;
    high += grow;
    // Corners 0 to 3 go round the bottom and 4 to 7 round the top, each four above its partner.
    // The edge table in DrawDebugInfo depends on this order.
    m_BoxCorners[0] = D3DXVECTOR3(low.x, low.y, low.z);
    m_BoxCorners[1] = D3DXVECTOR3(high.x, low.y, low.z);
    m_BoxCorners[2] = D3DXVECTOR3(high.x, high.y, low.z);
    m_BoxCorners[3] = D3DXVECTOR3(low.x, high.y, low.z);
    m_BoxCorners[4] = D3DXVECTOR3(low.x, low.y, high.z);
    m_BoxCorners[5] = D3DXVECTOR3(high.x, low.y, high.z);
    m_BoxCorners[6] = D3DXVECTOR3(high.x, high.y, high.z);
    m_BoxCorners[7] = D3DXVECTOR3(low.x, high.y, high.z);
}

void CUnit::SetBoundingBoxScale(float scale)
{
    m_BoundingBoxScale = scale;
    UpdateBoundingBoxCorners();
}

// The box counts as outside only if all eight corners lie behind one and the same plane. A large
// box with no corner in view is thus still found, at the price of keeping some boxes that just
// miss the frustum near its edges.
bool CUnit::IsInViewFrustum()
{
    if (!m_pRootObject)
        return false;
    D3DXVECTOR3 world[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&world[i], &m_BoxCorners[i], &m_pRootObject->GetWorldMatrix());
    const FrustumPlanes& frustum = GetCurrentFrustumPlanes();
    for (const D3DXPLANE& plane : frustum.planes)
    {
        bool inside = false;
        for (const D3DXVECTOR3& corner : world)
        {
            if (plane.a * corner.x + plane.b * corner.y + plane.c * corner.z + plane.d > 0.0f)
            {
                inside = true;
                break;
            }
        }
        if (!inside)
            return false;
    }
    return true;
}

void CUnit::UpdateFrustumCulling()
{
    m_bVisibleInFrustum = IsInViewFrustum();
    if (m_pGeomObject)
    {
        m_pGeomObject->SetVisible(m_bVisibleInFrustum, false);
        for (Object* child : m_pGeomObject->GetChildren())
        {
            if (child && child->GetType() == ObjectTypeGeomObject)
                static_cast<GeomObject*>(child)->SetVisible(m_bVisibleInFrustum, true);
        }
    }
    // Hidden units do not need their bones, so skeletal animation follows the visibility.
    m_pAnimationController->SetSkeletalEnabled(m_bVisibleInFrustum);
}

void CUnit::SetFrustumCulling(bool on)
{
    m_bFrustumCulling = on;
    // Switching on waits for the next Update to test the view. Switching off has to show
    // everything at once, because no later test would bring back what the last one hid.
    if (on)
        return;
    if (m_pGeomObject)
    {
        m_pGeomObject->SetVisible(true, false);
        for (Object* child : m_pGeomObject->GetChildren())
        {
            if (child && child->GetType() == ObjectTypeGeomObject)
                static_cast<GeomObject*>(child)->SetVisible(true, true);
        }
    }
    m_bVisibleInFrustum = true;
    m_pAnimationController->SetSkeletalEnabled(true);
}

void CUnit::DrawDebugInfo()
{
    if (!m_bDebugOutput)
        return;
    CDebugInfo* debug = CDebugInfo::GetInstance();
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    const D3DXCOLOR red(1.0f, 0.0f, 0.0f, 1.0f);
    const D3DXCOLOR blue(0.0f, 0.0f, 1.0f, 1.0f);
    const D3DMATRIX* view = cache->GetTransform(D3DTS_VIEW);
    const D3DMATRIX* projection = cache->GetTransform(D3DTS_PROJECTION);
    IDirect3DDevice9* device = cache->GetDevice();
    D3DVIEWPORT9 viewport = {0, 0, 0, 0, 0.0f, 1.0f};
    if (device)
        device->GetViewport(&viewport);
    if (view && projection)
    {
        D3DXVECTOR3 inView, projected;
        D3DXVec3TransformCoord(&inView, &m_Position, static_cast<const D3DXMATRIX*>(view));
        D3DXVec3TransformCoord(&projected, &inView, static_cast<const D3DXMATRIX*>(projection));
        // The depth test is needed because dividing by a negative depth mirrors points behind the
        // camera onto the screen.
        if (projected.x > -1.0f && projected.x < 1.0f && projected.y > -1.0f && projected.y < 1.0f && inView.z > 0.0f)
        {
            // Maps -1 to 1 onto the viewport, with y turned round because screen rows grow
            // downwards. In a view of 800 by 600 at the origin, (0, 0.5) lands at pixel (400,
            // 150).
            const unsigned x = static_cast<unsigned>(viewport.X + (projected.x + 1.0f) * viewport.Width / 2.0f);
            unsigned y = static_cast<unsigned>(viewport.Y + (1.0f - projected.y) * viewport.Height / 2.0f);
            static const char* kStates[] = {"", "Moving", "Resolve", "Avoid"};
            const char* state = m_State >= 1 && m_State <= 3 ? kStates[m_State] : "";
            char line[512];
            std::vector<std::string> lines;
            lines.push_back(m_Name);
            // An unset heading shows as its marker in degrees (infinite), never as an angle it could have.
            snprintf(line, sizeof(line), "Angle: %f", D3DXToDegree(m_Heading));
            lines.push_back(line);
            snprintf(line, sizeof(line), "Speed: %f", m_Speed);
            lines.push_back(line);
            snprintf(line, sizeof(line), "State: %s", state);
            lines.push_back(line);
            snprintf(line, sizeof(line), "Position: %.1f, %.1f, %.1f", m_Position.x, m_Position.y, m_Position.z);
            lines.push_back(line);
            for (const std::string& text : m_DebugStrings)
                lines.push_back(text);
            for (const auto& variable : m_Variables)
                lines.push_back(variable.first + ": " + variable.second);
            for (const std::string& text : lines)
            {
                debug->PrintText(x, y, text, white, false);
                y += 10;
            }
        }
    }
    // Five times the radius; a negative radius is taken as not known and gives 100.
    float size = m_Radius * 5.0f;
    if (size < 0.0f)
        size = 100.0f;
    const D3DXVECTOR3 up(0.0f, 0.0f, size * 0.5f);
    debug->DrawLine(m_Position, m_Position + m_Direction * size, red);
    debug->DrawLine(m_Position, m_Position + up, red);
    debug->DrawLine(m_Position + m_Direction * size, m_Position + up, red);
    if (!IsUnset(m_TurnStartDirection))
    {
        debug->DrawLine(m_Position, m_Position + m_TurnStartDirection * size, blue);
        debug->DrawLine(m_Position, m_Position + up, blue);
        debug->DrawLine(m_Position + m_TurnStartDirection * size, m_Position + up, blue);
    }
    m_Path.DrawDebug(debug);
    // Drawn at an unset destination too: all its corners fall on the marker point, a cube of no size far outside
    // any view, which the device clips.
    debug->DrawBox(m_Destination, 10.0f, 10.0f, 10.0f, white);
    if (m_pRootObject)
    {
        D3DXVECTOR3 corners[8];
        // Uses the same corners and matrix as IsInViewFrustum, so the box drawn is the one the
        // view test works with.
        for (int i = 0; i < 8; ++i)
            D3DXVec3TransformCoord(&corners[i], &m_BoxCorners[i], &m_pRootObject->GetWorldMatrix());
        // Four edges of the bottom, four of the top, then the four uprights.
        static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (const auto& edge : kEdges)
            debug->DrawLine(corners[edge[0]], corners[edge[1]], white);
    }
}

void CUnit::LogUnitLine()
{
    LogPrintf(&g_MainLog, "\tUnit name: \"%s\"\n", m_Name.c_str());
}
