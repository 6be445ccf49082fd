// The manager's collision pass: predicts meetings of unit pairs along their paths and settles them.
#include "Engine/UnitManager.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CSurface.h"
#include "Engine/CUnit.h"
#include "Engine/RegularNet.h"
#include "Engine/SimpleCollision.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Finds pairs of units about to meet and settles each meeting by slowing, sidestepping or waiting.
// DetectCollisions looks ahead along the paths of pairs that have no record yet and adds a
// SimpleCollision to m_Collisions. ResolveCollisions then takes each record through its states
// until ResolveCollision reports it finished, and erases it. The records hold plain pointers to
// their units, which resolving and drawing follow, so a unit must outlive its records.
D3DXVECTOR3 HorizontalDirection(const D3DXVECTOR3& direction)
{
    D3DXVECTOR3 h(direction.x, direction.y, 0.0f);
    D3DXVec3Normalize(&h, &h);
    return h;
}

// Samples both paths, advancing each unit by a thirtieth of its speed per step, and stops at the
// first sample where the distance is below the sum of the radii. The 45 samples reach 44/30, about
// 1.47 seconds ahead. The meeting point is the midpoint between the units; it is written only on a
// hit and may be null.
bool PredictCollision(CUnit* a, CUnit* b, D3DXVECTOR3* meeting, bool unreducedSpeeds)
{
    const float r = a->GetRadius() + b->GetRadius();
    const D3DXVECTOR3 apart = a->GetPosition() - b->GetPosition();
    if (D3DXVec3Length(&apart) > 20.0f * r)
        return false;
    // Copies, so that the look-ahead leaves the units' own paths and their last positions alone.
    CPath pathA = a->GetPath();
    CPath pathB = b->GetPath();
    float da = a->GetDistanceAlongPath();
    float db = b->GetDistanceAlongPath();
    const float sa = unreducedSpeeds ? a->GetUnreducedSpeed() : a->GetSpeed();
    const float sb = unreducedSpeeds ? b->GetUnreducedSpeed() : b->GetSpeed();
    for (int step = 0; step < 45; ++step)
    {
        D3DXVECTOR3 pa, pb;
        if (!pathA.GetPositionAtDistance(da, pa) || !pathB.GetPositionAtDistance(db, pb))
            return false;
        const D3DXVECTOR3 d = pa - pb;
        if (D3DXVec3LengthSq(&d) < r * r)
        {
            if (meeting)
                *meeting = (pa + pb) * 0.5f;
            return true;
        }
        da += sa / 30.0f;
        db += sb / 30.0f;
    }
    return false;
}

bool PredictCollisionNow(CUnit* a, CUnit* b)
{
    return PredictCollision(a, b, nullptr, true);
}

bool UnitManager::HasCollision(const CUnit* a, const CUnit* b) const
{
    for (const auto& record : m_Collisions)
    {
        if (record->Involves(a) && record->Involves(b))
            return true;
    }
    return false;
}

void UnitManager::DetectCollisions()
{
    if (m_Units.size() < 2)
        return;
    // Starting j at i + 1 tests each pair once and never a unit against itself: 4 units give 6
    // pairs.
    for (size_t i = 0; i < m_Units.size(); ++i)
    {
        for (size_t j = i + 1; j < m_Units.size(); ++j)
        {
            CUnit* a = m_Units[i];
            CUnit* b = m_Units[j];
            D3DXVECTOR3 point;
            if (!HasCollision(a, b) && PredictCollision(a, b, &point, false))
                m_Collisions.push_back(std::make_shared<SimpleCollision>(a, b, point));
        }
    }
}

namespace
{
bool OverCompleteCell(CSurface* surface, const D3DXVECTOR3& point)
{
    return surface && surface->GetNet().IsCellInside(point);
}

void StepAsideOnNet(CUnit* unit, const D3DXVECTOR3& side, CSurface* surface)
{
    // The opposite side is taken untested, so without a surface the unit goes to -side.
    unit->StepAside(OverCompleteCell(surface, unit->GetPosition() + side) ? side : -side);
}

// A standing unit never gets there, also when it stands on the point (where the quotient would be 0/0).
float TimeToReach(const D3DXVECTOR3& from, const D3DXVECTOR3& point, float speed)
{
    if (speed == 0.0f)
        return std::numeric_limits<float>::infinity();
    const D3DXVECTOR3 way = point - from;
    return D3DXVec3Length(&way) / speed;
}
} // namespace

// Returns true when the record is finished and may be erased. A new record becomes settling, or
// waiting if a unit is already in StateResolve; a waiting one goes back to new while a meeting is
// still predicted.
bool UnitManager::ResolveCollision(SimpleCollision& record)
{
    CUnit* a = record.a;
    CUnit* b = record.b;
    const double now = GetTime();
    if (record.state == SimpleCollision::StateWaiting)
    {
        if (a->GetState() == CUnit::StateResolve || b->GetState() == CUnit::StateResolve)
            return false;
        if (PredictCollisionNow(a, b))
        {
            record.state = SimpleCollision::StateNew;
            return false;
        }
        a->RestoreSpeed();
        b->RestoreSpeed();
        return true;
    }
    if (record.state == SimpleCollision::StateSettling)
    {
        const float elapsed = static_cast<float>(now - record.startTime);
        // With a duration of 3, the record is kept unchecked up to 1 second, then only while a
        // meeting is predicted, and ends after 3 at the latest. An infinite duration, from a
        // standing unit, leaves the ending to the prediction.
        if (elapsed <= record.duration && (elapsed <= 1.0f || PredictCollisionNow(a, b)))
            return false;
        a->RestoreSpeed();
        b->RestoreSpeed();
        return true;
    }
    if (a->GetState() == CUnit::StateResolve || b->GetState() == CUnit::StateResolve)
    {
        record.state = SimpleCollision::StateWaiting;
        if (a->GetState() != CUnit::StateResolve)
            a->Stop();
        if (b->GetState() != CUnit::StateResolve)
            b->Stop();
        return false;
    }
    const D3DXVECTOR3 ha = HorizontalDirection(a->GetDirection());
    const D3DXVECTOR3 hb = HorizontalDirection(b->GetDirection());
    // Rounding can push the dot product just past 1 or -1, where acos would give NaN, hence the
    // clamp.
    const float angle = std::acos(std::max(-1.0f, std::min(1.0f, D3DXVec3Dot(&ha, &hb))));
    const float ta = TimeToReach(a->GetPosition(), record.point, a->GetSpeed());
    const float tb = TimeToReach(b->GetPosition(), record.point, b->GetSpeed());
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    // Below 20 or above 150 degrees the units follow or face each other, so one must leave the
    // line; in between, their ways cross and slowing the later one is enough.
    if (angle < 0.34906587f || angle > 2.6179938f)
    {
        D3DXVECTOR3 sideB;
        D3DXVec3Cross(&sideB, &hb, &up);
        D3DXVec3Normalize(&sideB, &sideB);
        if (b->GetSpeed() > a->GetSpeed())
            StepAsideOnNet(b, sideB, m_pSurface);
        else
        {
            D3DXVECTOR3 sideA;
            D3DXVec3Cross(&sideA, &ha, &up);
            D3DXVec3Normalize(&sideA, &sideA);
            if (OverCompleteCell(m_pSurface, a->GetPosition() + sideA))
                a->StepAside(sideA);
            else if (OverCompleteCell(m_pSurface, a->GetPosition() - sideA))
                a->StepAside(-sideA);
            else
                StepAsideOnNet(b, sideB, m_pSurface);
        }
    }
    else
        (tb > ta ? b : a)->SlowDown(0.5f);
    record.state = SimpleCollision::StateSettling;
    record.startTime = now;
    // Uses the times measured before the slowdown: 2 and 3 seconds give a duration of 3.
    record.duration = std::max(ta, tb);
    return false;
}

void UnitManager::ResolveCollisions()
{
    for (size_t i = 0; i < m_Collisions.size();)
    {
        // After an erase the next record moves into index i, so i must not advance.
        if (ResolveCollision(*m_Collisions[i]))
            m_Collisions.erase(m_Collisions.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void UnitManager::DrawCollisions()
{
    CDebugInfo* debug = CDebugInfo::GetInstance();
    const D3DXVECTOR3 up(0.0f, 0.0f, 0.5f);
    for (const auto& record : m_Collisions)
    {
        const D3DXCOLOR colour =
            record->state == SimpleCollision::StateSettling ? D3DXCOLOR(1, 0, 0, 1) : D3DXCOLOR(1, 1, 0, 1);
        debug->DrawCircle(record->point, 0.1f, D3DXVECTOR3(0, 0, 1), colour);
        debug->DrawLine(record->point + up, record->a->GetPosition() + up, D3DXCOLOR(1, 1, 1, 1));
        debug->DrawLine(record->point + up, record->b->GetPosition() + up, D3DXCOLOR(1, 1, 1, 1));
    }
}
