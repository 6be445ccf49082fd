/*
 * Holds one route as a spline, a polyline, a straight line or a circle and answers where a
 * traveller is after a given distance along it. The Build methods fill the data of one shape and
 * set m_Type, by which GetLength and GetPositionAtDistance choose their branch. Searching,
 * resampling and the look-ahead tests all sample through GetPositionAtDistance. A successful
 * sample also rewrites m_Position and, except on a line, m_Direction, so the direction must be
 * read before the next sample is taken. Net routes and ground height come from m_pSurface, which
 * may be null.
 */
#include "Engine/CPath.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CSurface.h"
#include "Engine/Log.h"
#include "Engine/MathUtils.h"
#include "Engine/NetNode.h"
#include "Engine/Object.h"
#include "Engine/RegularNet.h"
#include "Engine/UnitManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
const D3DXVECTOR3 kUp(0.0f, 0.0f, 1.0f);
const D3DXCOLOR kRed(1.0f, 0.0f, 0.0f, 1.0f);
const D3DXCOLOR kGreen(0.0f, 1.0f, 0.0f, 1.0f);
const D3DXCOLOR kBlue(0.0f, 0.0f, 1.0f, 1.0f);
const D3DXCOLOR kWhite(1.0f, 1.0f, 1.0f, 1.0f);

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

void DrawPointMarker(CDebugInfo* debug, const D3DXVECTOR3& point, const D3DXCOLOR& color, float size)
{
    const D3DXVECTOR3 top = point + D3DXVECTOR3(0.0f, 0.0f, size);
    const float q = size * 0.25f;
    const D3DXVECTOR3 px = top + D3DXVECTOR3(q, 0, 0), nx = top - D3DXVECTOR3(q, 0, 0);
    const D3DXVECTOR3 py = top + D3DXVECTOR3(0, q, 0), ny = top - D3DXVECTOR3(0, q, 0);
    debug->DrawLine(point, top, color);
    debug->DrawLine(point, px, color);
    debug->DrawLine(point, nx, color);
    debug->DrawLine(point, py, color);
    debug->DrawLine(point, ny, color);
    debug->DrawLine(px, nx, color);
    debug->DrawLine(py, ny, color);
}

// Every path type reports its exact end as reached and some write no position there, so a sample meant for the
// end is taken just inside it.
float InsideEnd(float length)
{
    return length > 0.0f ? std::nextafter(length, 0.0f) : length;
}
} // namespace

CPath::CPath()
    : m_pSurface(nullptr), m_LineEnd(0, 0, 0), m_LineStart(0, 0, 0), m_Position(0, 0, 0), m_Direction(0, 0, 0),
      m_Type(TypeNone), m_CircleCentre(0, 0, 0), m_CircleRadius(0.0f), m_CircleStartAngle(0.0f),
      m_CircleAngleSpan(0.0f), m_CircleDirection(Clockwise), m_bSnapToSurface(true), m_bLoop(false),
      m_bUseSmoothPath(true)
{
}

// Keeps the loop flag, the surface and the line and circle values; TypeNone stops those values
// from being used until a builder sets a type again.
void CPath::Clear()
{
    m_Type = TypeNone;
    m_NetNodes.clear();
    m_Polyline.clear();
    m_Bezier.Clear();
}

// Each point stores its distance from the first along the straight pieces, so the last one holds
// the length. Points (0,0,0), (3,4,0) and (3,4,10) get 0, 5 and 15.
void CPath::AppendPolylinePoint(const D3DXVECTOR3& point)
{
    float distance =
        m_Polyline.empty() ? 0.0f : m_Polyline.back().distance + Distance(point, m_Polyline.back().position);
    m_Polyline.push_back({distance, point});
}

// Two or three points become a polyline, four or more a spline. The old path is cleared before the
// count is checked, so a failed call leaves TypeNone.
bool CPath::BuildCustomPath(const std::vector<D3DXVECTOR3>& points)
{
    m_bLoop = false;
    Clear();
    if (points.size() < 2)
    {
        LogPrintf(&g_MainLog, "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n");
        return false;
    }
    m_Type = points.size() <= 3 ? TypePolyline : TypeSmooth;
    for (const D3DXVECTOR3& point : points)
    {
        if (m_Type == TypePolyline)
            AppendPolylinePoint(point);
        else
            m_Bezier.AddPoint(point);
    }
    return true;
}

bool CPath::BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points)
{
    m_bLoop = false;
    Clear();
    if (points.size() < 2)
    {
        LogPrintf(&g_MainLog,
                  "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n");
        return false;
    }
    m_Type = TypePolyline;
    for (const D3DXVECTOR3& point : points)
        AppendPolylinePoint(point);
    return true;
}

// Turns five or more nodes into a spline and two to four into a polyline. m_Type is reset before
// the checks, so after a false result the path gives no positions.
bool CPath::BuildNetPath(NetNode* from, NetNode* to)
{
    m_bLoop = false;
    m_Type = TypeNone;
    if (!m_pSurface || !m_pSurface->IsReady() || !from || !to || from == to)
        return false;
    m_NetNodes.clear();
    if (!m_pSurface->FindPath(from, to, m_NetNodes, m_bUseSmoothPath))
        return false;
    const size_t n = m_NetNodes.size();
    if (n >= 5)
    {
        m_Type = TypeSmooth;
        m_Bezier.Clear();
        for (NetNode* node : m_NetNodes)
            m_Bezier.AddPoint(node->GetPosition());
        return true;
    }
    if (n < 2)
        return false;
    m_Type = TypePolyline;
    m_Polyline.clear();
    for (NetNode* node : m_NetNodes)
        AppendPolylinePoint(node->GetPosition());
    return true;
}

// Up to five nodes all follow the start in a polyline, so even one node is enough. With six, the
// spline gets the start and nodes 1 to 4, which ends it one node short of the goal.
bool CPath::BuildNetPathFromPoint(const D3DXVECTOR3& start, NetNode* goal)
{
    m_bLoop = false;
    m_Type = TypeNone;
    if (!goal || !m_pSurface || !m_pSurface->IsReady())
        return false;
    m_NetNodes.clear();
    if (!m_pSurface->FindPathFromPoint(start, goal, m_NetNodes, m_bUseSmoothPath))
        return false;
    const size_t n = m_NetNodes.size();
    if (n >= 6)
    {
        // The start stands in for the first node; the goal is left for the caller to end the path at.
        m_Type = TypeSmooth;
        m_Bezier.Clear();
        m_Bezier.AddPoint(start);
        for (size_t i = 1; i + 1 < n; ++i)
            m_Bezier.AddPoint(m_NetNodes[i]->GetPosition());
        return true;
    }
    if (n == 0)
        return false;
    m_Type = TypePolyline;
    m_Polyline.clear();
    AppendPolylinePoint(start);
    for (NetNode* node : m_NetNodes)
        AppendPolylinePoint(node->GetPosition());
    return true;
}

// Routes to the node found at the target, then ends the path at the target's own x and y with that
// node's height.
bool CPath::BuildNetPathToPoint(const D3DXVECTOR3& start, const D3DXVECTOR3& target)
{
    m_bLoop = false;
    NetNode* goal = m_pSurface ? m_pSurface->FindNodeAt(target.x, target.y) : nullptr;
    if (!goal || !BuildNetPathFromPoint(start, goal))
        return false;
    const D3DXVECTOR3 exact(target.x, target.y, goal->GetZ());
    if (m_Type == TypePolyline)
    {
        // The polyline already ends at the goal node, so the exact point is added only when it
        // lies elsewhere; this avoids a piece of no length.
        if (Distance(exact, goal->GetPosition()) > 0.0f)
            AppendPolylinePoint(exact);
    }
    else if (m_Type == TypeSmooth)
    {
        m_Bezier.AddPoint(exact);
    }
    return true;
}

// LinePosition does not touch the direction, so it is set once here. Equal ends keep the earlier
// direction, since the zero vector between them has none.
bool CPath::BuildLinePath(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    m_bLoop = false;
    m_LineStart = from;
    m_LineEnd = to;
    m_Type = TypeLine;
    if (from != to)
        m_Direction = Normalized(to - from);
    return true;
}

// angleSpan is in radians, as the length is span times radius. A start on the centre gives radius
// 0 and a false result, and CirclePosition then refuses each query.
bool CPath::BuildCirclePath(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int direction, float angleSpan)
{
    m_bLoop = false;
    m_Type = TypeCircle;
    m_CircleCentre = centre;
    m_LineStart = start;
    m_CircleAngleSpan = angleSpan;
    m_CircleDirection = direction;
    // A little wider than the start, so that a unit going round another keeps clear of it.
    m_CircleRadius = 1.01f * Distance(start, centre);
    DirectionToAngles(Normalized(start - centre), &m_CircleStartAngle, nullptr);
    return m_CircleRadius > 0.0f;
}

// Lays eleven spline points from start to end, the shorter way round the centre. While the angle
// grows by tenths of the turn, the radius blends from ra to rb: with ra = 10 and rb = 20, the
// point at i = 5 lies 15 from the centre, half way through the turn.
bool CPath::BuildArcPath(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, const D3DXVECTOR3& end)
{
    m_bLoop = false;
    m_Type = TypeSmooth;
    m_Bezier.Clear();

    D3DXVECTOR3 a = start - centre;
    D3DXVECTOR3 b = end - centre;
    const float ra = D3DXVec3Length(&a);
    const float rb = D3DXVec3Length(&b);
    a = Normalized(a);
    b = Normalized(b);
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    // This angle is unsigned, from 0 to pi, so the side to turn to has to come from sense.
    const float turn = std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
    D3DXVECTOR3 side;
    D3DXVec3Cross(&side, &b, &kUp);
    // a lies less than a right angle from b x up exactly when the turn from a to b goes counter-clockwise.
    const float sense = D3DXVec3Dot(&a, &side) > 0.0f ? 1.0f : -1.0f;

    m_Bezier.AddPoint(start);
    for (int i = 1; i <= 9; ++i)
    {
        const float f = float(i) / 10.0f;
        const float angle = sense * f * turn;
        const float c = std::cos(angle), s = std::sin(angle);
        const D3DXVECTOR3 rotated(a.x * c - a.y * s, a.x * s + a.y * c, a.z);
        m_Bezier.AddPoint(centre + rotated * ((1.0f - f) * ra + f * rb));
    }
    m_Bezier.AddPoint(end);
    return true;
}

// Null or equal objects are refused before anything changes, so the current path survives. The
// positions are read once; the arc does not follow objects that move later.
bool CPath::BuildArcPathAroundObjects(const D3DXVECTOR3& start, Object* centre, Object* end)
{
    if (!centre || !end || centre == end)
        return false;
    return BuildArcPath(start, centre->GetPosition(), end->GetPosition());
}

// Replaces this path with a bridge to newPath. Four spline points make it leave along the old
// direction and arrive along the new one. With transitionLength 30 and the nearest position at 12,
// it meets newPath at 42, and the inner points lie 10 from the ends.
bool CPath::BuildIntermediatePath(float distance, CPath* newPath, float* rejoinDistance, float transitionLength)
{
    if (!newPath)
    {
        LogPrintf(&g_MainLog, "Error at function CPath::BuildIntermediatePath, new path is null.\n");
        return false;
    }
    D3DXVECTOR3 p0;
    if (!GetPositionAtDistance(distance, p0))
    {
        LogPrintf(&g_MainLog,
                  "Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n");
        return false;
    }
    // The direction is copied now because the path it belongs to is cleared below.
    const D3DXVECTOR3 v0 = m_Direction;
    D3DXVECTOR3 p1;
    float d1 = 0.0f;
    if (!newPath->FindNearestPosition(p0, p1, d1))
    {
        LogPrintf(&g_MainLog,
                  "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n");
        return false;
    }
    if (transitionLength == 0.0f)
        return BuildLinePath(p0, p1);

    Clear();
    m_bLoop = false;
    m_Type = TypeSmooth;
    m_Bezier.AddPoint(p0);
    m_Bezier.AddPoint(p0 + v0 * (transitionLength / 3.0f));
    d1 += transitionLength;
    D3DXVECTOR3 p2;
    // A looped newPath wraps d1 in this call, so rejoinDistance stays within its length: on a loop
    // of 100, 120 comes back as 20.
    if (!newPath->GetPositionAtDistance(d1, p2))
    {
        LogPrintf(&g_MainLog,
                  "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n");
        Clear();
        return false;
    }
    const D3DXVECTOR3 v2 = newPath->GetDirection();
    m_Bezier.AddPoint(p2 - v2 * (transitionLength / 3.0f));
    m_Bezier.AddPoint(p2);
    if (rejoinDistance)
        *rejoinDistance = d1;
    return true;
}

// Takes the closest of 31 evenly spaced samples, so on a path of length 300 the answer is a
// multiple of 10, not the exact nearest point. The outputs are written only on success. m_Position
// and m_Direction are left at the last sample, not at the position found.
bool CPath::FindNearestPosition(const D3DXVECTOR3& point, D3DXVECTOR3& outPosition, float& outDistance)
{
    const float length = GetLength();
    float best = FLT_MAX;
    D3DXVECTOR3 bestPosition(0, 0, 0);
    float bestDistance = 0.0f;
    for (int k = 0; k <= 30; ++k)
    {
        float d = k == 30 ? InsideEnd(length) : length * float(k) / 30.0f;
        const float sampled = d;
        D3DXVECTOR3 position;
        if (!GetPositionAtDistance(d, position))
            return false;
        const float away = Distance(position, point);
        if (away < best)
        {
            best = away;
            bestPosition = position;
            // The last sample was taken just short of the end but stands for it, so the full
            // length is reported.
            bestDistance = k == 30 ? length : sampled;
        }
    }
    outPosition = bestPosition;
    outDistance = bestDistance;
    return true;
}

// Rebuilds the path from count evenly spaced positions: with count 5 and length 100 they lie at 0,
// 25, 50, 75 and just below 100. A sample that fails repeats the one before; if the first fails,
// the path stays as it was.
bool CPath::Resample(int count)
{
    if (count <= 2)
        return false;
    const bool loop = m_bLoop;
    const float length = GetLength();
    const float step = length / float(count - 1);
    std::vector<D3DXVECTOR3> positions;
    positions.reserve(size_t(count) + 1);
    for (int i = 0; i < count; ++i)
    {
        float d = i == count - 1 ? InsideEnd(length) : float(i) * step;
        D3DXVECTOR3 position;
        if (GetPositionAtDistance(d, position))
            positions.push_back(position);
        else if (!positions.empty())
            positions.push_back(positions.back());
        else
            return false;
    }
    // A loop is closed by repeating its first position. BuildCustomPath clears the shape the
    // samples came from and switches the loop flag off, so sampling must be over by then and the
    // flag is put back afterwards.
    if (loop)
        positions.push_back(positions.front());
    const bool built = BuildCustomPath(positions);
    m_bLoop = loop;
    return built;
}

float CPath::GetLength()
{
    switch (m_Type)
    {
    case TypeSmooth:
        return m_Bezier.GetLength();
    case TypePolyline:
        return m_Polyline.empty() ? 0.0f : m_Polyline.back().distance;
    case TypeLine:
        return Distance(m_LineEnd, m_LineStart);
    case TypeCircle:
        return m_CircleAngleSpan * m_CircleRadius;
    default:
        return 0.0f;
    }
}

// False marks the end of the path, yet out may still be filled: past their end, a polyline and a
// line give their last point, and so does a spline that can be built. distance is a reference
// because a loop reduces it; with length 100, 250 becomes 50, while exactly 100 is left alone.
bool CPath::GetPositionAtDistance(float& distance, D3DXVECTOR3& out)
{
    if (m_bLoop)
    {
        const float length = GetLength();
        if (length > 0.0f && distance > length)
            distance = std::fmod(distance, length);
    }
    switch (m_Type)
    {
    case TypeSmooth: {
        const float end = m_Bezier.GetLength();
        const bool beyond = distance > end;
        D3DXVECTOR3 position;
        if (!m_Bezier.GetPositionAtDistance(beyond ? end : distance, position))
            return false;
        m_Position = position;
        m_Direction = m_Bezier.GetDirection();
        out = m_Position;
        return !beyond;
    }
    case TypePolyline:
        return PolylinePosition(distance, out);
    case TypeLine:
        return LinePosition(distance, out);
    case TypeCircle:
        return CirclePosition(distance, out);
    default:
        return false;
    }
}

bool CPath::PolylinePosition(float distance, D3DXVECTOR3& out)
{
    if (m_Polyline.empty())
        return false;
    const size_t n = m_Polyline.size();
    if (distance > m_Polyline.back().distance)
    {
        out = m_Polyline.back().position;
        m_Position = out;
        if (n >= 2)
            m_Direction = Normalized(m_Polyline[n - 1].position - m_Polyline[n - 2].position);
        return false;
    }
    // The first point strictly farther than distance closes the piece. Points at equal distances
    // are stepped over, so for distances from 0 up the divisor is positive. With stored distances
    // 0, 5 and 15, asking for 8 gives i = 2 and w = 0.3.
    for (size_t i = 1; i < n; ++i)
    {
        if (distance < m_Polyline[i].distance)
        {
            const PathPoint& a = m_Polyline[i - 1];
            const PathPoint& b = m_Polyline[i];
            const float w = (distance - a.distance) / (b.distance - a.distance);
            out = a.position * (1.0f - w) + b.position * w;
            m_Position = out;
            m_Direction = Normalized(b.position - a.position);
            return true;
        }
    }
    return false;
}

// Distance is measured on the straight line before the point is put on the ground. The result
// tells only whether the end is still ahead; the answer of PlaceOnSurface does not change it.
bool CPath::LinePosition(float distance, D3DXVECTOR3& out)
{
    bool result;
    if (m_LineStart == m_LineEnd)
    {
        out = m_LineStart;
        result = false;
    }
    else if (Distance(m_LineEnd, m_LineStart) > distance)
    {
        out = m_LineStart + Normalized(m_LineEnd - m_LineStart) * distance;
        result = true;
    }
    else
    {
        out = m_LineEnd;
        result = false;
    }
    PlaceOnSurface(out);
    m_Position = out;
    return result;
}

bool CPath::CirclePosition(float distance, D3DXVECTOR3& out)
{
    if (!(m_CircleRadius > 0.0f))
        return false;
    const float a = distance / m_CircleRadius;
    // The span itself is excluded, so the exact end gives false and leaves out unwritten.
    if (!(a < m_CircleAngleSpan))
        return false;
    const bool clockwise = m_CircleDirection == Clockwise;
    const float angle = clockwise ? m_CircleStartAngle - a : m_CircleStartAngle + a;
    out.x = m_CircleCentre.x + m_CircleRadius * std::cos(angle);
    out.y = m_CircleCentre.y + m_CircleRadius * std::sin(angle);
    if (!PlaceOnSurface(out))
        return false;
    m_Position = out;
    D3DXVECTOR3 tangent;
    // The cross product points along the motion: clockwise, radial (1,0,0) and axis (0,0,1) give
    // (0,-1,0). It has no z part, so the direction stays level on sloping ground.
    const D3DXVECTOR3 axis(0.0f, 0.0f, clockwise ? 1.0f : -1.0f);
    const D3DXVECTOR3 radial = m_Position - m_CircleCentre;
    D3DXVec3Cross(&tangent, &radial, &axis);
    m_Direction = Normalized(tangent);
    return true;
}

bool CPath::PlaceOnSurface(D3DXVECTOR3& point)
{
    // Without a surface there is no ground to follow; the point keeps its height, as on a surface not ready.
    if (!m_bSnapToSurface || !m_pSurface)
        return true;
    return m_pSurface->IsOnSurface(point.x, point.y, point);
}

// A null manager counts as nothing occupied, but a path that runs out still reports a block.
bool CPath::IsBlockedAhead(const CUnit* unit, const UnitManager* manager, float limit, int samples)
{
    return IsBlockedAhead(
        [unit, manager](const D3DXVECTOR3& position) { return manager && manager->IsPositionOccupied(position, unit); },
        limit, samples);
}

// Tests evenly spaced samples up to limit, leaving out the start, and counts a sample without a
// position as blocked. With limit 20 on a polyline of length 15, four samples lie 3.75 apart; the
// fourth falls on the end, where a polyline answers false, so the way is blocked.
bool CPath::IsBlockedAhead(const std::function<bool(const D3DXVECTOR3&)>& isOccupied, float limit, int samples)
{
    if (limit < 0.0f)
        return true;
    if (samples < 1)
        return false;
    const float step = std::min(GetLength(), limit) / float(samples);
    for (int i = 1; i <= samples; ++i)
    {
        float d = float(i) * step;
        D3DXVECTOR3 position;
        if (!GetPositionAtDistance(d, position))
            return true;
        if (isOccupied && isOccupied(position))
            return true;
    }
    return false;
}

// Once the length is known to exceed limit, the samples look for a place where the path gives no
// position sooner, such as a circle point that PlaceOnSurface refuses.
bool CPath::EndsWithin(float limit, int samples)
{
    if (limit < 0.0f)
        return true;
    if (samples < 1)
        return false;
    const float length = GetLength();
    // A smooth path answers at its very end, so the samples alone would miss an end that lies within reach.
    if (limit >= length)
        return true;
    const bool loop = m_bLoop;
    // With the flag off, no sample is wrapped back to the start. The early returns stand above
    // this line, so the flag is restored on each way out.
    m_bLoop = false;
    const float step = std::min(length, limit) / float(samples);
    bool ends = false;
    for (int i = 1; i <= samples && !ends; ++i)
    {
        float d = float(i) * step;
        D3DXVECTOR3 position;
        ends = !GetPositionAtDistance(d, position);
    }
    m_bLoop = loop;
    return ends;
}

float CPath::MarkerSize() const
{
    if (!m_pSurface)
        return 100.0f;
    const RegularNet& net = m_pSurface->GetNet();
    return std::max(net.GetCellSizeX(), net.GetCellSizeY());
}

// Splines and circles are drawn by sampling, which moves m_Position and m_Direction. The loop flag
// is off meanwhile and is restored at the end.
void CPath::DrawDebug(CDebugInfo* debugInfo)
{
    if (!debugInfo)
        return;
    const float size = MarkerSize();
    const bool loop = m_bLoop;
    m_bLoop = false;
    switch (m_Type)
    {
    case TypeSmooth:
        if (m_Bezier.GetPointCount() > 0)
        {
            m_Bezier.DrawDebug(kBlue);
            D3DXVECTOR3 position;
            float d = 0.0f;
            if (GetPositionAtDistance(d, position))
                DrawPointMarker(debugInfo, position, kRed, size);
            d = GetLength() - 0.01f;
            if (GetPositionAtDistance(d, position))
                DrawPointMarker(debugInfo, position, kRed, size);
        }
        break;
    case TypePolyline:
        if (m_Polyline.size() >= 2)
        {
            DrawPointMarker(debugInfo, m_Polyline.front().position, kRed, size);
            for (size_t i = 1; i < m_Polyline.size(); ++i)
                debugInfo->DrawLine(m_Polyline[i - 1].position, m_Polyline[i].position, i % 2 ? kBlue : kRed);
            DrawPointMarker(debugInfo, m_Polyline.back().position, kRed, size);
        }
        break;
    case TypeLine:
        debugInfo->DrawLine(m_LineStart, m_LineEnd, kBlue);
        break;
    case TypeCircle: {
        const float length = m_CircleAngleSpan * m_CircleRadius;
        for (int i = 1; i <= 10; ++i)
        {
            float from = float(i - 1) * length / 10.0f;
            // CirclePosition refuses the full span, so the last chord ends just inside it;
            // otherwise that tenth of the circle would not be drawn.
            float to = i == 10 ? InsideEnd(length) : float(i) * length / 10.0f;
            D3DXVECTOR3 a, b;
            if (GetPositionAtDistance(from, a) && GetPositionAtDistance(to, b))
                debugInfo->DrawLine(a, b, kGreen);
        }
        break;
    }
    default:
        break;
    }
    if (g_bNetDebugMode)
    {
        for (NetNode* node : m_NetNodes)
        {
            const D3DXVECTOR3 p = node->GetPosition();
            debugInfo->DrawLine(p, p + D3DXVECTOR3(size, 0, 0), kWhite);
            debugInfo->DrawLine(p, p + D3DXVECTOR3(0, size, 0), kWhite);
            debugInfo->DrawLine(p, p + D3DXVECTOR3(0, 0, size), kWhite);
        }
    }
    m_bLoop = loop;
}
