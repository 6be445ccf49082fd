/*
 * Joins points by Catmull-Rom pieces and answers positions by distance along the whole curve.
 * Edits only change the stored points and set m_bChanged; the next length or position query runs
 * Build, which replaces the pieces and writes each point's distance. A position query finds the
 * piece that holds the distance, hands it the fraction inside and copies the piece's direction to
 * m_Direction.
 */
#include "Engine/CSpline.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/Log.h"

#include <algorithm>
#include <cmath>

namespace
{
float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}
} // namespace

CSpline::CSpline() : m_Direction(0, 0, 0), m_bChanged(true)
{
}

void CSpline::AddPoint(const D3DXVECTOR3& position)
{
    m_Points.push_back({0.0f, position});
    m_bChanged = true;
}

void CSpline::AddPathPoint(const PathPoint& point)
{
    m_Points.push_back(point);
    m_bChanged = true;
}

void CSpline::RemovePoint(size_t index)
{
    if (index >= m_Points.size())
    {
        LogPrintf(&g_MainLog, "Error at function CSpline::RemovePoint index %u out of range.\n", unsigned(index));
        return;
    }
    m_Points.erase(m_Points.begin() + index);
    m_bChanged = true;
}

// The distance in the returned copy is up to date only if Build has run since the last edit.
PathPoint CSpline::GetPoint(size_t index) const
{
    if (index >= m_Points.size())
    {
        LogPrintf(&g_MainLog, "Error at function CSpline::GetPoint index %u out of range.\n", unsigned(index));
        return {0.0f, D3DXVECTOR3(0, 0, 0)};
    }
    return m_Points[index];
}

void CSpline::Clear()
{
    m_Points.clear();
    m_Segments.clear();
    m_bChanged = true;
}

// The piece runs from p1 to p2 and starts where the last one ends, so pieces must be added in
// order. endPoint receives the length so far, which replaces a distance given through
// AddPathPoint.
void CSpline::AddSegment(size_t endPoint, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                         const D3DXVECTOR3& p3)
{
    auto segment = std::make_shared<TSplineSegment>();
    segment->start = m_Segments.empty() ? 0.0f : m_Segments.back()->end;
    segment->curve.Set(p0, p1, p2, p3);
    segment->end = segment->start + segment->curve.GetLength();
    m_Points[endPoint].distance = segment->end;
    m_Segments.push_back(segment);
}

// The outer pieces lack a neighbour, so the end point is used twice. Four points give pieces from
// points 0 0 1 2, then 0 1 2 3, then 1 2 3 3. With fewer than two points m_bChanged stays set, and
// the next query tries again.
bool CSpline::Build()
{
    m_Segments.clear();
    const size_t n = m_Points.size();
    if (n < 2)
    {
        LogPrintf(&g_MainLog, "Error: spline must have more than one point!\n");
        return false;
    }
    m_Segments.reserve(n - 1);
    m_bChanged = false;
    m_Points[0].distance = 0.0f;

    auto p = [this](size_t i) -> const D3DXVECTOR3& { return m_Points[i].position; };
    if (n == 2)
    {
        AddSegment(1, p(0), p(0), p(1), p(1));
        return true;
    }
    AddSegment(1, p(0), p(0), p(1), p(2));
    size_t i = 1;
    for (; i + 2 < n; ++i)
        AddSegment(i + 1, p(i - 1), p(i), p(i + 1), p(i + 2));
    AddSegment(n - 1, p(n - 3), p(n - 2), p(n - 1), p(n - 1));
    return true;
}

bool CSpline::GetPositionAtDistance(float distance, D3DXVECTOR3& out)
{
    if (m_bChanged && !Build())
        return false;
    for (const auto& segment : m_Segments)
    {
        // Both bounds are included, so a joint is answered by the earlier piece. Distances below 0
        // or past the end match no piece.
        if (segment->start <= distance && distance <= segment->end)
        {
            float span = segment->end - segment->start;
            // A piece between two equal points has no length; it answers with its start.
            float u = span > 0.0f ? (distance - segment->start) / span : 0.0f;
            segment->curve.GetPositionAt(u, out);
            m_Direction = segment->curve.GetDirection();
            return true;
        }
    }
    return false;
}

float CSpline::GetLength()
{
    if (m_Points.empty())
        return 0.0f;
    if (m_bChanged)
        Build();
    return m_Points.back().distance;
}

// Walks ahead until the straight line back to the position at distance is radius long, then finds
// the crossing inside the last step. If the curve ends first, its last point is returned.
D3DXVECTOR3 CSpline::GetPointAtChordDistance(float distance, float radius)
{
    D3DXVECTOR3 base;
    if (!GetPositionAtDistance(distance, base))
        return m_Points.empty() ? D3DXVECTOR3(0, 0, 0) : m_Points.back().position;
    if (!(radius > 0.0f))
        return base;

    const float step = 0.05f * radius;
    D3DXVECTOR3 previous = base;
    float previousReach = 0.0f;
    D3DXVECTOR3 sample;
    // A curve is at least as long as its chord, so the search can begin one step short of radius:
    // with radius 10 the step is 0.5 and the first sample lies 9.5 ahead.
    for (float s = distance + radius - step; GetPositionAtDistance(s, sample);)
    {
        float reach = Distance(sample, base);
        if (previousReach <= radius && radius <= reach)
        {
            D3DXVECTOR3 chord = sample - previous;
            float chordLength = D3DXVec3Length(&chord);
            if (Distance(previous, base) < 1.1920929e-7f)
                return chordLength > 0.0f ? previous + chord * (radius / chordLength) : sample;
            // The point previous + t * chord at distance radius from the base: |p + t c|^2 = radius^2.
            D3DXVECTOR3 p = previous - base;
            float cc = D3DXVec3Dot(&chord, &chord);
            if (cc <= 0.0f)
                return sample;
            float pc = D3DXVec3Dot(&p, &chord);
            float pp = D3DXVec3Dot(&p, &p);
            float discriminant = pc * pc - cc * (pp - radius * radius);
            // previous is no farther than radius from the base, so the larger root is the one that
            // leads towards sample. With p = (9.5,0,0), chord (1,0,0) and radius 10, the
            // discriminant is 100 and t = 0.5.
            float t = (-pc + std::sqrt(std::max(discriminant, 0.0f))) / cc;
            t = std::min(std::max(t, 0.0f), 1.0f);
            return previous + chord * t;
        }
        previous = sample;
        previousReach = reach;
        float next = s + step;
        // A step too small to move the distance on would never reach the end.
        if (!(next > s))
            break;
        s = next;
    }
    return m_Points.back().position;
}

void CSpline::DrawDebug(const D3DXCOLOR& color)
{
    CDeviceStateCache::GetInstance();
    CDebugInfo* debug = CDebugInfo::GetInstance();
    if (m_Points.empty())
        return;
    const float length = GetLength();
    D3DXVECTOR3 previous = m_Points.front().position;
    for (int i = 0; i < 1000; ++i)
    {
        D3DXVECTOR3 position;
        if (GetPositionAtDistance(float(i) * 0.001f * length, position))
        {
            debug->DrawLine(previous, position, color);
            previous = position;
        }
    }
    for (const PathPoint& point : m_Points)
        debug->DrawBox(point.position, 5.0f, 5.0f, 5.0f, color);
}
