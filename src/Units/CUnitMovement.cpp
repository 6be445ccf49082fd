// Per-frame movement, turning, placement and collision handling of a unit.
#include "Engine/CUnit.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CSurface.h"
#include "Engine/Log.h"
#include "Engine/NetNode.h"
#include "Engine/RegularNet.h"
#include "Engine/UnitManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
const D3DXVECTOR3 kUp(0.0f, 0.0f, 1.0f);

// The mask keeps 15 bits, so the result runs from 0 to 1 with both ends possible, whatever the
// range of rand().
float RandomUnit()
{
    return static_cast<float>(std::rand() & 0x7FFF) / 32767.0f;
}

// Exact comparison works here because the marker is assigned by Unset() and is not the result of
// arithmetic.
bool IsUnset(const D3DXVECTOR3& v)
{
    return v.x == CUnit::kUnset && v.y == CUnit::kUnset && v.z == CUnit::kUnset;
}

// Storing this in m_Destination or in the round path points makes the next call with a real target
// see a changed target and build a new path.
D3DXVECTOR3 Unset()
{
    return D3DXVECTOR3(CUnit::kUnset, CUnit::kUnset, CUnit::kUnset);
}

// Angle between two vectors in 0..pi.
float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    // Using atan2 of the cross length and the dot product means neither vector has to be
    // normalised, and rounding cannot push an argument out of range as it could with acos.
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}

// Drops the height before normalising, so a purely vertical or zero vector comes back as zero and
// has no usable heading.
D3DXVECTOR3 Horizontal(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 h(v.x, v.y, 0.0f);
    D3DXVec3Normalize(&h, &h);
    return h;
}

float Distance3(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

// Draws the seven-line marker of a point, as the path drawing does.
void DrawMarker(CDebugInfo* debug, const D3DXVECTOR3& point, const D3DXCOLOR& colour, float size)
{
    const D3DXVECTOR3 top = point + D3DXVECTOR3(0.0f, 0.0f, size);
    // The arms reach a quarter of the size sideways, so a size of 10 gives a marker 10 high and 5
    // wide.
    const float q = size / 4.0f;
    const D3DXVECTOR3 px = top + D3DXVECTOR3(q, 0, 0), nx = top - D3DXVECTOR3(q, 0, 0);
    const D3DXVECTOR3 py = top + D3DXVECTOR3(0, q, 0), ny = top - D3DXVECTOR3(0, q, 0);
    debug->DrawLine(point, top, colour);
    debug->DrawLine(point, px, colour);
    debug->DrawLine(point, nx, colour);
    debug->DrawLine(point, py, colour);
    debug->DrawLine(point, ny, colour);
    debug->DrawLine(px, nx, colour);
    debug->DrawLine(py, ny, colour);
}
} // namespace

float CUnit::TargetAngle(const D3DXVECTOR3& direction)
{
    return HeadingFromDirection(direction);
}

// Undoes the position part of Advance. The path, the state and the arrival flag are not covered by
// the saved place and keep their current values.
void CUnit::RestorePlace(const SavedPlace& place)
{
    m_DistanceAlongPath = place.distance;
    m_Position = place.position;
    m_Direction = place.direction;
}

// Saves the place before moving and hands it back with the step length, because CollisionCheck
// needs both to undo the step and spend it on another path. Returns false when the path gives no
// position for the new distance, which the callers treat as the end of the path.
bool CUnit::Advance(SavedPlace& saved, float& step)
{
    saved = SavePlace();
    step = static_cast<float>(m_Clock.GetFrameTime()) * m_Speed;
    m_DistanceAlongPath += step;
    const bool ok = m_Path.GetPositionAtDistance(m_DistanceAlongPath, m_Position);
    // The direction is read after the position query because GetDirection takes no distance of its
    // own.
    m_Direction = m_Path.GetDirection();
    return ok;
}

void CUnit::CollisionCheck(const SavedPlace& saved, float step)
{
    // The order matters: DetectCollisions fills m_Colliders, so front() exists when it returns
    // true. Pushing the first collider away is tried before anything else, and when that works
    // this unit keeps its step.
    if (DetectCollisions() && !TryPushAside(m_Colliders.front()))
    {
        // The unit must be back at its place before the step, since ResolveCollision starts the
        // arc from m_Position and spends the same step along it.
        RestorePlace(saved);
        ResolveCollision(step);
    }
}

// Zero in m_PausedUntil means no pause. A pause that has run out is reset to zero here, and
// movement goes on in the same call.
bool CUnit::PauseCheck()
{
    if (m_PausedUntil == 0.0f)
        return false;
    if (m_PausedUntil > m_Clock.GetTime())
        return true;
    m_PausedUntil = 0.0f;
    return false;
}

// Shrinks the unit's collision distance while it is crowded and lets it grow back when it is free,
// so that packed units can squeeze past each other. If shrinking has not helped for a while, the
// unit is slowed down for a time. It reads m_bCrowded and m_NearUnits as left by the previous
// collision pass.
void CUnit::UpdateCrowding()
{
    if (UnitManager::IsCollisionEnabled())
    {
        m_CrowdingFactor = 1.0f;
        return;
    }
    const float dt = static_cast<float>(m_Clock.GetFrameTime());
    const double now = m_Clock.GetTime();
    // At 0.25 per second, a factor of 1 needs about 3.6 seconds of crowding to fall below 0.1.
    if (!m_bCrowded && m_State != StateResolve)
        m_CrowdingFactor += 0.25f * dt;
    else
        m_CrowdingFactor -= 0.25f * dt;
    if (m_CrowdingFactor < 0.1f)
    {
        // The deadline is set once, when the factor first drops low. Setting it again each frame
        // would keep moving it ahead and it would never be reached.
        if (m_LowFactorDeadline < kEpsilon)
            m_LowFactorDeadline = now + 1.0f;
    }
    else
        m_LowFactorDeadline = 0.0f;
    m_CrowdingFactor = std::min(1.0f, std::max(0.0f, m_CrowdingFactor));
    if (m_SlowDownEnd <= kEpsilon && m_LowFactorDeadline > kEpsilon && now > m_LowFactorDeadline)
    {
        // Clearing the deadline also covers the case where a slowed neighbour blocks the slowdown:
        // with the factor still low, the next call starts a fresh one second wait.
        m_LowFactorDeadline = 0.0f;
        bool nearSlowed = false;
        // Only one of a group should give way, so the unit keeps its speed if a near unit is
        // already slowed.
        for (CUnit* other : m_NearUnits)
            nearSlowed = nearSlowed || other->IsSpeedReduced();
        if (!nearSlowed)
        {
            // The argument falls between 0.5 and 0.75, and the random part keeps units from
            // slowing by the same amount.
            SlowDown(0.5f + RandomUnit() * 0.25f);
            m_SlowDownEnd = now + 3.0f;
        }
    }
    // Speed comes back only once the three seconds are over and the crowd has gone, so a unit that
    // is still crowded stays slow for longer.
    if (m_SlowDownEnd > kEpsilon && now > m_SlowDownEnd && !m_bCrowded)
    {
        m_SlowDownEnd = 0.0f;
        m_CrowdingFactor = 1.0f;
        RestoreSpeed();
    }
}

// Walks the unit over the net towards d and is meant to be called each frame with the same target.
// A call with a new target only builds the path, and movement starts with the next call. After
// that the step depends on the state: moving on the path, circling a collider, or steering around
// an oncoming unit.
void CUnit::FollowPathStep(const D3DXVECTOR3& d)
{
    // Taken before any step overwrites m_Position, because ApplyTransform is given the height the
    // unit had on entry.
    const float entryHeight = m_Position.z;
    UpdateSpeed();
    if (PauseCheck())
        return;
    UpdateCrowding();
    // The crowding data must be cleared after UpdateCrowding has read it and before this frame's
    // collision pass fills it again.
    m_bCrowded = false;
    m_NearUnits.clear();
    const double now = m_Clock.GetTime();
    const float dt = static_cast<float>(m_Clock.GetFrameTime());

    // The target is compared in x and y only, so a change of height alone does not cause a new
    // path.
    if (std::fabs(d.x - m_Destination.x) > kEpsilon || std::fabs(d.y - m_Destination.y) > kEpsilon)
    {
        m_Destination = d;
        m_pDestinationNode = m_pSurface ? m_pSurface->FindNodeAt(d.x, d.y) : nullptr;
        m_bArrived = false;
        if (m_Path.BuildNetPathToPoint(m_Position, m_Destination))
        {
            m_DistanceAlongPath = 0.0f;
            m_State = StateMoving;
        }
        else
        {
            if (m_bDebugOutput)
            {
                AddDebugString("___Debug_Error: Failed to build path");
                CDebugInfo* debug = CDebugInfo::GetInstance();
                const D3DXCOLOR red(1.0f, 0.0f, 0.0f, 1.0f);
                DrawMarker(debug, m_Position, red, 10.0f);
                DrawMarker(debug, m_Destination, red, 10.0f);
                debug->DrawLine(m_Position, m_Destination, red);
            }
            // Forgetting the target makes the next call try to build the path again, while
            // m_bArrived tells callers not to wait for this one.
            m_Destination = Unset();
            m_bArrived = true;
            return;
        }
    }
    else
    {
        const bool collisions = UnitManager::IsCollisionEnabled();
        SavedPlace saved;
        float step = 0.0f;
        if (m_State == StateMoving && m_bArrived)
        {
            // Already there: walking the finished path again would put the unit back at its start.
        }
        else if (m_State == StateMoving)
        {
            if (!Advance(saved, step))
            {
                // The last step usually overshoots the path, so the unit is put exactly on the
                // target.
                m_Position = m_Destination;
                m_bArrived = true;
                m_DistanceAlongPath = 0.0f;
            }
            if (!collisions)
            {
                CollisionCheck(saved, step);
                if (CUnit* other = FindUnitToAvoid())
                {
                    m_State = StateAvoid;
                    // The unit with the higher priority picks the side for both: ChooseResolveSide
                    // stores it here and the same value is given to the other unit. Facing each
                    // other and turning the same way, they pass on opposite sides.
                    if (m_Priority > other->GetPriority())
                        other->SetResolveSide(ChooseResolveSide(other));
                    // Limits the evasion to three seconds, after which the avoiding state below
                    // returns to normal movement.
                    m_AvoidUntil = now + 3.0f;
                }
            }
        }
        else if (m_State == StateResolve)
        {
            if (!Advance(saved, step))
            {
                if (!m_Path.BuildNetPathToPoint(m_Position, m_Destination))
                {
                    m_State = StateMoving;
                    m_bArrived = false;
                }
                m_DistanceAlongPath = 0.0f;
                m_ResolveTimeLeft = 0.0f;
            }
            if (!collisions)
            {
                CollisionCheck(saved, step);
                m_ResolveTimeLeft -= dt;
                if (m_ResolveTimeLeft <= 0.0f)
                {
                    const bool built = m_Path.BuildNetPathToPoint(m_Position, m_Destination);
                    m_State = StateMoving;
                    m_DistanceAlongPath = 0.0f;
                    m_ResolveTimeLeft = 0.0f;
                    if (built)
                        m_Destination = Unset();
                }
            }
        }
        else if (m_State == StateAvoid)
        {
            // Side 1 means the other unit lies on the (y, -x) side of the direction, and a
            // positive turn swings away from it. Facing +x with the other unit at negative y, the
            // unit turns towards +y.
            if (FindUnitToAvoid())
                TurnDirectionStep(m_ResolveSide == 1);
            saved = SavePlace();
            step = dt * m_Speed;
            // The distance still advances although the unit has left the path, so that onPath is
            // where it would be by now and shows how far it has strayed.
            m_DistanceAlongPath += step;
            D3DXVECTOR3 onPath = m_Position;
            m_Path.GetPositionAtDistance(m_DistanceAlongPath, onPath);
            D3DXVec3Normalize(&m_Direction, &m_Direction);
            m_Position += m_Direction * step;
            // With a radius of 2, straying more than 6 from the path point ends the evasion, and
            // the cleared target has the next call plan from the current place.
            if (Distance3(m_Position, onPath) > 3.0f * m_Radius)
            {
                m_Destination = Unset();
                m_State = StateMoving;
                m_DistanceAlongPath = 0.0f;
                m_AvoidUntil = 0.0f;
            }
            CollisionCheck(saved, step);
            if (now > m_AvoidUntil)
            {
                m_Destination = Unset();
                m_AvoidUntil = 0.0f;
                m_DistanceAlongPath = 0.0f;
                m_State = StateMoving;
            }
        }
    }
    ApplyTransform(entryHeight);
}

// Walks in a straight line to t without using the net. As in FollowPathStep, a new target only
// builds the path and the following calls move along it, but here the target is compared exactly.
void CUnit::MoveToStep(const D3DXVECTOR3& t)
{
    const float entryHeight = m_Position.z;
    if (t.x == m_Position.x && t.y == m_Position.y)
    {
        m_bArrived = true;
        return;
    }
    UpdateSpeed();
    // There is no avoiding branch here, so a unit left in that state by FollowPathStep would stand
    // still without this.
    if (m_State == StateAvoid)
        m_State = StateMoving;
    if (PauseCheck())
        return;
    if (t.x != m_Destination.x || t.y != m_Destination.y)
    {
        m_Destination = t;
        m_pDestinationNode = m_pSurface ? m_pSurface->FindNodeAt(t.x, t.y) : nullptr;
        m_bArrived = false;
        if (!m_Path.BuildLinePath(m_Position, m_Destination))
        {
            // With the target forgotten, the next call tries the line again.
            m_Destination = Unset();
            return;
        }
        m_DistanceAlongPath = 0.0f;
        m_State = StateMoving;
    }
    else
    {
        SavedPlace saved;
        float step = 0.0f;
        if (m_State == StateMoving)
        {
            if (!Advance(saved, step))
            {
                m_Position = m_Destination;
                m_bArrived = true;
                m_DistanceAlongPath = 0.0f;
            }
            CollisionCheck(saved, step);
        }
        else if (m_State == StateResolve)
        {
            if (!Advance(saved, step))
            {
                if (!m_Path.BuildLinePath(m_Position, m_Destination))
                {
                    m_bArrived = false;
                    m_State = StateMoving;
                }
                m_DistanceAlongPath = 0.0f;
                m_ResolveTimeLeft = 0.0f;
            }
            CollisionCheck(saved, step);
            m_ResolveTimeLeft -= static_cast<float>(m_Clock.GetFrameTime());
            if (m_ResolveTimeLeft <= 0.0f)
            {
                const bool built = m_Path.BuildLinePath(m_Position, m_Destination);
                m_State = StateMoving;
                m_DistanceAlongPath = 0.0f;
                m_ResolveTimeLeft = 0.0f;
                if (built)
                    m_Destination = Unset();
            }
        }
    }
    ApplyTransform(entryHeight);
}

// Walks an arc from the current position that is defined by a and b and ends at b. The two points
// are remembered apart from m_Destination and tell whether the arc has to be built again.
void CUnit::FollowRoundPath(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float entryHeight = m_Position.z;
    UpdateSpeed();
    if (m_State == StateAvoid)
        m_State = StateMoving;
    if (PauseCheck())
        return;
    if (a != m_RoundPathA || b != m_RoundPathB)
    {
        m_RoundPathA = a;
        m_RoundPathB = b;
        m_bArrived = false;
        if (!m_Path.BuildArcPath(m_Position, a, b))
        {
            // Clearing both points makes the next call with the same arguments count as a new
            // request.
            m_RoundPathA = m_RoundPathB = Unset();
            return;
        }
        m_State = StateMoving;
        m_DistanceAlongPath = 0.0f;
    }
    else
    {
        SavedPlace saved;
        float step = 0.0f;
        if (m_State == StateMoving && m_bArrived)
        {
            // Already at the end of the arc.
        }
        else if (m_State == StateMoving)
        {
            if (!Advance(saved, step))
            {
                m_Position = b;
                m_bArrived = true;
                m_DistanceAlongPath = 0.0f;
            }
            CollisionCheck(saved, step);
        }
        else if (m_State == StateResolve)
        {
            if (!Advance(saved, step))
            {
                if (!m_Path.BuildArcPath(m_Position, a, b))
                {
                    m_RoundPathA = m_RoundPathB = Unset();
                    m_State = StateMoving;
                    m_bArrived = false;
                }
                m_DistanceAlongPath = 0.0f;
                m_ResolveTimeLeft = 0.0f;
            }
            CollisionCheck(saved, step);
            m_ResolveTimeLeft -= static_cast<float>(m_Clock.GetFrameTime());
            if (m_ResolveTimeLeft <= 0.0f)
            {
                // Circling has moved the unit off the old arc, so a new one is built from where it
                // stands now, through the same two points.
                const bool built = m_Path.BuildArcPath(m_Position, a, b);
                m_State = StateMoving;
                m_DistanceAlongPath = 0.0f;
                m_ResolveTimeLeft = 0.0f;
                if (!built)
                    m_RoundPathA = m_RoundPathB = Unset();
            }
        }
    }
    ApplyTransform(entryHeight);
}

// Moves along whatever path m_Path holds, without pauses or collision checks. It needs a path
// built or set beforehand, and running past the end just reports arrival.
void CUnit::MoveStep()
{
    const float entryHeight = m_Position.z;
    UpdateSpeed();
    m_State = StateMoving;
    float distance = m_DistanceAlongPath + static_cast<float>(m_Clock.GetFrameTime()) * m_Speed;
    if (m_Path.GetPositionAtDistance(distance, m_Position))
    {
        m_Direction = m_Path.GetDirection();
        m_bArrived = false;
    }
    else
        m_bArrived = true;
    m_DistanceAlongPath = distance;
    ApplyTransform(entryHeight);
}

// Prepares a net path without moving the unit. It returns true without building when d is already
// the current target, and a failure clears the target so that a later call tries again.
bool CUnit::BuildPathTo(const D3DXVECTOR3& d)
{
    if (std::fabs(d.x - m_Destination.x) <= kEpsilon && std::fabs(d.y - m_Destination.y) <= kEpsilon)
        return true;
    m_Destination = d;
    m_bArrived = false;
    if (m_Path.BuildNetPathToPoint(m_Position, m_Destination))
    {
        m_State = StateMoving;
        m_DistanceAlongPath = 0.0f;
        return true;
    }
    m_Destination = Unset();
    return false;
}

// Puts the unit at distance s on its path. The checks work on a copy, so a refusal leaves
// position, distance and direction as they were.
bool CUnit::SetPositionOnPath(float s)
{
    D3DXVECTOR3 p = m_Position;
    if (!m_Path.GetPositionAtDistance(s, p))
    {
        LogPrintf(&g_MainLog, "Warning unable to set new path position, failed to get position from path.\n");
        LogUnitLine();
        return false;
    }
    if (m_pManager && m_pManager->IsPositionOccupied(p, this))
    {
        LogPrintf(&g_MainLog, "Warning unable to set new path position, collisions detected.\n");
        LogUnitLine();
        return false;
    }
    m_DistanceAlongPath = s;
    m_Position = p;
    m_Direction = m_Path.GetDirection();
    // Arrival is set only when s is exactly the path length.
    m_bArrived = s == m_Path.GetLength();
    if (m_bFollowSurface && m_pSurface)
        m_pSurface->IsOnSurface(m_Position.x, m_Position.y, m_Position);
    ApplyTransform(m_Position.z);
    return true;
}

// Assigns the manager's path to the unit's own m_Path, which the stepping methods then use. An
// unknown name leaves the current path in place.
void CUnit::SetCustomPath(const std::string& name)
{
    CPath* path = m_pManager ? m_pManager->GetCustomPath(name) : nullptr;
    if (!path)
    {
        LogPrintf(&g_MainLog, "Failed to set custom path '%s' (doesn't exist)\n", name.c_str());
        return;
    }
    m_Path = *path;
    m_bArrived = false;
}

// Replaces m_Path with a connection from the current distance on it to the named path, then places
// the unit at its start. The result tells only whether the connection was built; a refusal by
// SetPositionOnPath is logged but not returned.
bool CUnit::BuildIntermediatePath(const std::string& name, float value, float* output)
{
    CPath* path = m_pManager ? m_pManager->GetCustomPath(name) : nullptr;
    if (!path)
    {
        LogPrintf(&g_MainLog, "Error at function CUnit::BuildIntermediatePath, no path with name %s.\n", name.c_str());
        LogUnitLine();
        return false;
    }
    if (!m_Path.BuildIntermediatePath(m_DistanceAlongPath, path, output, value))
    {
        LogPrintf(&g_MainLog, "Error at function CUnit::BuildIntermediatePath failed to build path.\n");
        LogUnitLine();
        return false;
    }
    SetPositionOnPath(0.0f);
    return true;
}

// The angle is in radians, and positive values turn from +x towards +y. Only m_Direction changes,
// not the heading or the matrix.
void CUnit::TurnDirectionBy(float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXVec3TransformNormal(&m_Direction, &m_Direction, &rotation);
}

void CUnit::TurnDirectionStep(bool positive)
{
    const float step = static_cast<float>(m_Clock.GetFrameTime()) * m_RotationSpeed;
    TurnDirectionBy(positive ? step : -step);
}

// Turns towards t over several calls and returns true once the heading has reached it.
bool CUnit::TurnToPositionStep(const D3DXVECTOR3& t)
{
    if (t == m_Position)
        return true;
    // The start of the turn is stored once and must be taken before m_Direction is overwritten
    // with the final direction below. It stays set until the turn ends.
    if (IsUnset(m_TurnStartDirection))
        m_TurnStartDirection = Horizontal(m_Direction);
    m_Direction = Horizontal(t - m_Position);
    const float target = TargetAngle(m_Direction);
    const float h = TurnWithProfile(target);
    bool done = false;
    // The exact comparison marks the end of the turn, and clearing the start direction lets the
    // next turn record its own.
    if (h == target)
    {
        m_TurnStartDirection = Unset();
        done = true;
    }
    WriteMatrixFromHeading(h);
    return done;
}

// Turns the unit on the spot to face along the path to d, building that path first if d is new. If
// no path can be built it returns true, so a caller waiting for the turn is not held up.
bool CUnit::TurnToPathDirectionStep(const D3DXVECTOR3& d)
{
    if (d.x != m_Destination.x || d.y != m_Destination.y)
    {
        m_Destination = d;
        m_pDestinationNode = m_pSurface ? m_pSurface->FindNodeAt(d.x, d.y) : nullptr;
        m_bArrived = false;
        if (!m_Path.BuildNetPathToPoint(m_Position, m_Destination))
        {
            m_Destination = Unset();
            return true;
        }
        m_State = StateMoving;
    }
    float ahead = 1.0f;
    D3DXVECTOR3 p;
    // The query selects the point one unit along the path whose direction GetDirection then
    // returns. The point itself is not needed.
    if (m_Path.GetPositionAtDistance(ahead, p))
        m_Direction = Horizontal(m_Path.GetDirection());
    if (IsUnset(m_TurnStartDirection))
        m_TurnStartDirection = m_Direction;
    const float target = TargetAngle(m_Direction);
    const float h = TurnWithProfile(target);
    bool done = false;
    if (h == target)
    {
        m_TurnStartDirection = Unset();
        done = true;
    }
    WriteMatrixFromHeading(h);
    return done;
}

void CUnit::TurnToPositionAtOnce(const D3DXVECTOR3& t)
{
    if (t == m_Position)
        return;
    m_Direction = Horizontal(t - m_Position);
    m_Heading = TargetAngle(m_Direction);
    WriteMatrixFromHeading(m_Heading);
}

// Refuses an occupied place or, for a unit that follows a surface, one off the surface. The
// occupancy test comes first and sees the point as requested, before the surface call is given it.
bool CUnit::SetPositionChecked(const D3DXVECTOR3& position)
{
    D3DXVECTOR3 p = position;
    if (m_pManager && m_pManager->IsPositionOccupied(p, this))
    {
        LogPrintf(&g_MainLog,
                  "Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n");
        LogUnitLine();
        return false;
    }
    if (m_bFollowSurface && m_pSurface && !m_pSurface->IsOnSurface(p.x, p.y, p))
    {
        LogPrintf(
            &g_MainLog,
            "Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n");
        LogUnitLine();
        return false;
    }
    m_Position = p;
    ApplyTransform(p.z);
    return true;
}

// Skips the occupancy test and ignores the surface result, so the unit is placed even where
// SetPositionChecked would refuse.
void CUnit::ForceSetPosition(const D3DXVECTOR3& position)
{
    m_Position = position;
    if (m_bFollowSurface && m_pSurface)
        m_pSurface->IsOnSurface(m_Position.x, m_Position.y, m_Position);
    ApplyTransform(m_Position.z);
}

// Without a surface to follow there is nothing to check, so the point is accepted unchanged.
bool CUnit::SnapToSurface(D3DXVECTOR3& point)
{
    if (!m_bFollowSurface || !m_pSurface)
        return true;
    return m_pSurface->IsOnSurface(point.x, point.y, point);
}

// Tries up to ten points on the circle itself, not inside it. A random value of 0.25 gives a
// quarter turn, so the point lies at centre.y + radius. If all tries fail, the unit stays where it
// is.
bool CUnit::SetRandomPosition(const D3DXVECTOR3& centre, float radius)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        const float a = RandomUnit() * 6.2831855f;
        D3DXVECTOR3 p(centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius, centre.z);
        if (m_pManager && m_pManager->IsPositionOccupied(p, this))
            continue;
        if (m_bFollowSurface && m_pSurface && !m_pSurface->IsOnSurface(p.x, p.y, p))
            continue;
        m_Position = p;
        ApplyTransform(p.z);
        return true;
    }
    return false;
}

// Picks random net nodes for up to five tries and writes out only on success. A surface that is
// not ready uses up the tries and ends in false.
bool CUnit::FindRandomFreeSurfacePosition(D3DXVECTOR3& out)
{
    if (!m_pSurface)
    {
        LogPrintf(&g_MainLog, "Error: unit \"%s\" has no surface to find a position on.\n", m_Name.c_str());
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        if (!m_pSurface->IsReady())
            continue;
        NetNode* node = m_pSurface->GetRandomNode();
        if (!node)
            continue;
        D3DXVECTOR3 p = node->GetPosition();
        if (m_pManager && m_pManager->IsPositionOccupied(p, this))
            continue;
        if (m_bFollowSurface && !m_pSurface->IsOnSurface(p.x, p.y, p))
            continue;
        out = p;
        return true;
    }
    return false;
}

// Failure gives the zero vector, which callers cannot tell apart from a real position at the
// origin.
D3DXVECTOR3 CUnit::GetRandomSurfacePosition()
{
    D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
    if (!FindRandomFreeSurfacePosition(p))
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return p;
}

// A node found in range is returned without an occupancy test. The fallback does test occupancy
// but ignores centre and range.
D3DXVECTOR3 CUnit::GetRandomSurfacePositionInRange(const D3DXVECTOR3& centre, float minimum, float maximum)
{
    if (m_pSurface && m_pSurface->IsReady())
    {
        if (NetNode* node = m_pSurface->GetRandomNodeInRange(minimum, maximum, centre))
            return node->GetPosition();
    }
    return GetRandomSurfacePosition();
}

// Both lists hold plain pointers that outlive the frame, and UpdateCrowding follows those in
// m_NearUnits on a later call, so a unit has to be dropped here before it is destroyed. The
// pointer is only compared, not followed.
void CUnit::ForgetNeighbour(const CUnit* unit)
{
    m_Colliders.erase(std::remove(m_Colliders.begin(), m_Colliders.end(), unit), m_Colliders.end());
    m_NearUnits.erase(const_cast<CUnit*>(unit));
}

// Measures the flat distance to the manager's other units and applies two limits. With radii of 1,
// units closer than 4 count as crowding. They collide below 2 when both factors are 1, but only
// below 1 when both are 0.5.
bool CUnit::DetectCollisions()
{
    m_Colliders.clear();
    bool result = false;
    if (m_pManager)
    {
        for (int i = 0; i < m_pManager->GetUnitCount(); ++i)
        {
            CUnit* other = m_pManager->GetUnitByIndex(i);
            if (!other || other == this)
                continue;
            const float dx = other->m_Position.x - m_Position.x;
            const float dy = other->m_Position.y - m_Position.y;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d < 2.0f * (other->m_Radius + m_Radius))
            {
                m_bCrowded = true;
                m_NearUnits.insert(other);
            }
            if (d < other->m_Radius * other->m_CrowdingFactor + m_Radius * m_CrowdingFactor)
            {
                m_Colliders.push_back(other);
                result = true;
            }
        }
    }
    m_bCollisionDetected = result;
    // A unit that was blocked and is now free asks for its animation to be restored.
    if (!result && m_bBlocked)
    {
        m_bBlocked = false;
        m_bRestoreAnimation = true;
    }
    return result;
}

// Tells on which side of the direction the other unit lies and also stores the answer in
// m_ResolveSide. Facing +x, n points to -y, so a unit at negative y gives 1 and one at positive y
// gives 2.
std::int32_t CUnit::ChooseResolveSide(CUnit* other)
{
    const D3DXVECTOR3 n(m_Direction.y, -m_Direction.x, 0.0f);
    const D3DXVECTOR3 toOther = other->m_Position - m_Position;
    m_ResolveSide = AngleBetween(n, toOther) > D3DX_PI / 2.0f ? 2 : 1;
    return m_ResolveSide;
}

// Builds an arc around the other unit and tries the first step on it. Returns false, with the unit
// back at the start of the arc, if that step still overlaps someone.
bool CUnit::StartResolve(CUnit* other, std::int32_t side, float advance)
{
    m_DistanceAlongPath = 0.0f;
    const float a = AngleBetween(m_Direction, other->m_Position - m_Position);
    // The more directly the other unit is ahead, the longer the arc: straight ahead gives about
    // pi, directly beside gives the minimum of 0.5. The random factor of 0.8 to 1.2 makes repeated
    // attempts differ.
    const float span = (0.8f + RandomUnit() * 0.40000004f) * std::max(0.5f, D3DX_PI - 2.0f * a);
    m_Path.BuildCirclePath(m_Position, other->m_Position, side, span);
    // Half the time the whole arc takes to walk: its length is the circle's radius (about the distance between
    // the two units) times the span.
    m_ResolveTimeLeft = m_Speed != 0.0f ? 0.5f * m_Path.GetCircleRadius() * span / m_Speed : 0.0f;
    // Saved after the distance was reset, so that undoing the step leads to the start of the new
    // arc and not to a distance on the old path.
    const SavedPlace saved = SavePlace();
    m_DistanceAlongPath += advance;
    if (m_Path.GetPositionAtDistance(m_DistanceAlongPath, m_Position))
    {
        m_Direction = m_Path.GetDirection();
        if (!m_pManager || !m_pManager->IsUnitOverlapping(this))
            return true;
    }
    RestorePlace(saved);
    return false;
}

void CUnit::ResolveCollision(float advance)
{
    if (m_Colliders.empty())
        return;
    CUnit* other = m_Colliders.front();
    // A collider that is already resolving or avoiding has a side, and taking the same one makes
    // both circle in the same sense.
    const std::int32_t side = other->m_State == StateMoving ? ChooseResolveSide(other) : other->m_ResolveSide;
    bool started;
    // The unit with the lower priority gets its arc but takes no step on it and waits 0.3 seconds,
    // which lets the other one go first.
    if (m_bAllowPriorityWhileResolving && m_Priority < other->m_Priority)
    {
        started = StartResolve(other, side, 0.0f);
        m_PausedUntil = m_Clock.GetTime() + 0.3;
    }
    else
        started = StartResolve(other, side, advance);
    // The state is set even if the first step failed, so the following frames try to walk the arc.
    // Until a step succeeds the unit counts as blocked.
    m_State = StateResolve;
    if (m_bBlocked && started)
        m_bRestoreAnimation = true;
    m_bBlocked = !started;
}

// True when the directions are opposite to within 20 degrees, the other unit is no more than 10
// degrees off this one's course, and it is within ten radii.
bool CUnit::IsHeadOn(CUnit* other)
{
    if (std::fabs(AngleBetween(m_Direction, other->m_Direction) - D3DX_PI) > 0.34906587f)
        return false;
    D3DXVECTOR3 toOther = other->m_Position - m_Position;
    D3DXVec3Normalize(&toOther, &toOther);
    if (AngleBetween(m_Direction, toOther) > 0.17453294f)
        return false;
    return Distance3(m_Position, other->m_Position) <= 10.0f * m_Radius;
}

// Returns the nearest oncoming unit, or null. Both units must allow avoiding, since both are
// expected to steer.
CUnit* CUnit::FindUnitToAvoid()
{
    if (!m_bAllowAvoidingCollisions || !m_pManager)
        return nullptr;
    CUnit* nearest = nullptr;
    float best = kUnset;
    for (int i = 0; i < m_pManager->GetUnitCount(); ++i)
    {
        CUnit* other = m_pManager->GetUnitByIndex(i);
        if (!other || other == this || !other->m_bAllowAvoidingCollisions || !IsHeadOn(other))
            continue;
        const float distance = Distance3(m_Position, other->m_Position);
        if (distance < best)
        {
            best = distance;
            nearest = other;
        }
    }
    return nearest;
}

// Moves the other unit sideways out of this one's way, just clear of contact. Equal priority is
// enough to push.
bool CUnit::TryPushAside(CUnit* other)
{
    if (!other || !m_bPushLowerPriority || m_Priority < other->m_Priority)
        return false;
    D3DXVECTOR3 v = other->m_Position - m_Position;
    v.z = 0.0f;
    const float dist = D3DXVec3Length(&v);
    D3DXVECTOR3 vn;
    D3DXVec3Normalize(&vn, &v);
    const D3DXVECTOR3 d = Horizontal(m_Direction);
    const float a = AngleBetween(d, vn);
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &d, &kUp);
    // Turns the side vector to the side where the other unit already is, so it takes the shorter
    // way out.
    if (AngleBetween(n, vn) > D3DX_PI / 2.0f)
        n = -n;
    const float along = std::cos(a) * dist;
    const float h = 1.01f * (other->m_Radius + m_Radius);
    // Keeps the distance ahead and picks the sideways part so that the total is h. With radii of 1
    // and a unit 1.5 straight ahead, h is 2.02 and the sideways part about 1.35. The max guards
    // the root when the unit is already further ahead than h.
    const float lateral = std::sqrt(std::max(0.0f, h * h - along * along));
    D3DXVECTOR3 target = m_Position + d * along + n * lateral;
    target.z = m_Position.z;
    return other->MoveAsideAndPause(target);
}

// Called on the unit being pushed. It refuses an occupied place without changing anything, which
// makes the pusher fall back to circling.
bool CUnit::MoveAsideAndPause(D3DXVECTOR3 p)
{
    if (m_bFollowSurface && m_pSurface)
        m_pSurface->IsOnSurface(p.x, p.y, p);
    if (m_pManager && m_pManager->IsPositionOccupied(p, this))
        return false;
    m_Position = p;
    m_State = StateMoving;
    // The old path no longer starts where the unit stands, so the target is cleared and a new path
    // is built after the half second pause.
    m_Destination = Unset();
    m_PausedUntil = m_Clock.GetTime() + 0.5;
    m_DistanceAlongPath = 0.0f;
    m_ResolveTimeLeft = 0.0f;
    ApplyTransform(p.z);
    return true;
}

// The field of view is the full angle, so half of it counts on each side of the direction, limits
// included.
bool CUnit::IsInFOV(CUnit* other)
{
    if (!other || other == this)
        return false;
    D3DXVECTOR3 toOther = other->m_Position - m_Position;
    D3DXVec3Normalize(&toOther, &toOther);
    return AngleBetween(m_Direction, toOther) <= m_FieldOfView * 0.5f;
}
