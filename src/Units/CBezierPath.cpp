#include "Engine/CBezierPath.h"

#include "Engine/Log.h"

namespace
{
D3DXVECTOR3 Mid(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return (a + b) * 0.5f;
}

// The cubic Bernstein form, in double precision.
D3DXVECTOR3 BezierPoint(const CBezierPath::TBezierSegment& s, double t)
{
    double u = 1.0 - t;
    double wa = u * u * u;
    double wb = 3.0 * t * u * u;
    double wc = 3.0 * t * t * u;
    double wd = t * t * t;
    return D3DXVECTOR3(float(wa * s.a.x + wb * s.b.x + wc * s.c.x + wd * s.d.x),
                       float(wa * s.a.y + wb * s.b.y + wc * s.c.y + wd * s.d.y),
                       float(wa * s.a.z + wb * s.b.z + wc * s.c.z + wd * s.d.z));
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}
} // namespace

CBezierPath::CBezierPath()
    : m_Length(0.0f), m_LengthSteps(20), m_bBuilt(false), m_SamplesPerSegment(3), m_Direction(0, 0, 0)
{
}

float CBezierPath::MeasureSegment(const TBezierSegment& segment) const
{
    float length = 0.0f;
    D3DXVECTOR3 previous = segment.a;
    for (int i = 1; i < m_LengthSteps; ++i)
    {
        D3DXVECTOR3 point = BezierPoint(segment, double(i) / double(m_LengthSteps));
        length += Distance(point, previous);
        previous = point;
    }
    return length + Distance(segment.d, previous);
}

void CBezierPath::AddPoint(const D3DXVECTOR3& position)
{
    m_ControlPoints.push_back(position);
    m_bBuilt = false;
    const size_t count = m_ControlPoints.size();
    if (count == 4)
    {
        TBezierSegment first = {
            0.0f, 0.0f, m_ControlPoints[0], m_ControlPoints[1], m_ControlPoints[2], m_ControlPoints[3]};
        first.end = MeasureSegment(first);
        m_Segments.push_back(first);
        m_Length = first.end;
    }
    else if (count > 4)
    {
        // The last piece is split at its middle; the new piece starts there, leaving in the direction the old
        // curve had, and runs through the old end towards the new point.
        const TBezierSegment last = m_Segments.back();
        D3DXVECTOR3 m1 = Mid(last.a, last.b);
        D3DXVECTOR3 m2 = Mid(last.b, last.c);
        D3DXVECTOR3 m3 = Mid(last.c, last.d);
        D3DXVECTOR3 m12 = Mid(m1, m2);
        D3DXVECTOR3 m23 = Mid(m2, m3);
        D3DXVECTOR3 x = Mid(m12, m23);
        float middle = (last.start + last.end) * 0.5f;
        TBezierSegment next = {middle, middle, x, m23, last.d, position};
        next.end = middle + MeasureSegment(next);
        m_Segments.push_back(next);
        m_Length = next.end;
    }
}

void CBezierPath::Clear()
{
    m_ControlPoints.clear();
    m_Segments.clear();
    m_Length = 0.0f;
    m_Spline.Clear();
    m_bBuilt = false;
}

void CBezierPath::SetSamplesPerSegment(int count)
{
    if (count < 1)
    {
        LogPrintf(&g_MainLog, "Error at function CBezierPath::SetSamplesPerSegment bad count %i, 1 used.\n", count);
        count = 1;
    }
    m_SamplesPerSegment = count;
    Build();
}

void CBezierPath::PositionOnSegment(const TBezierSegment& segment, float distance, D3DXVECTOR3& out)
{
    float span = segment.end - segment.start;
    double t = span > 0.0f ? double(distance - segment.start) / double(span) : 0.0;
    out = BezierPoint(segment, t);
    D3DXVECTOR3 ahead = BezierPoint(segment, t + 0.01) - out;
    D3DXVec3Normalize(&m_Direction, &ahead);
}

bool CBezierPath::GetBezierPositionAtDistance(float distance, D3DXVECTOR3& out)
{
    if (m_ControlPoints.size() <= 3 || distance < 0.0f || distance > m_Length)
        return false;
    // The newer piece takes over from the middle of the older one.
    for (auto it = m_Segments.rbegin(); it != m_Segments.rend(); ++it)
    {
        if (it->start <= distance && distance <= it->end)
        {
            PositionOnSegment(*it, distance, out);
            return true;
        }
    }
    return false;
}

void CBezierPath::Build()
{
    m_Spline.Clear();
    if (!m_Segments.empty() && m_ControlPoints.size() > 3)
    {
        const size_t samples = m_Segments.size() * size_t(m_SamplesPerSegment);
        const float step = m_Length / float(samples);
        if (m_Length > step)
        {
            // The samples take the newest piece that covers them, as GetBezierPositionAtDistance does, without
            // searching every piece for each: pieces start in order, and the samples only move forward, so a piece
            // that ends before one sample covers no later sample. The open pieces stand on a stack, the newest on
            // top; each piece is pushed and popped at most once.
            std::vector<size_t> open;
            size_t next = 0;
            // One sample per whole step, counted rather than compared with the length: past a thousand samples the
            // rounding of i x step adds one almost on top of the end, and the last spline piece overshoots it.
            for (size_t i = 0; i < samples; ++i)
            {
                float c = float(i) * step;
                if (c >= 0.0f && c <= m_Length)
                {
                    while (next < m_Segments.size() && m_Segments[next].start <= c)
                        open.push_back(next++);
                    while (!open.empty() && !(c <= m_Segments[open.back()].end))
                        open.pop_back();
                    if (!open.empty())
                    {
                        D3DXVECTOR3 position;
                        PositionOnSegment(m_Segments[open.back()], c, position);
                        m_Spline.AddPoint(position);
                    }
                }
            }
        }
    }
    if (!m_ControlPoints.empty())
        m_Spline.AddPoint(m_ControlPoints.back());
    m_Spline.MarkChanged();
    m_bBuilt = true;
}

bool CBezierPath::GetPositionAtDistance(float distance, D3DXVECTOR3& out)
{
    if (!m_bBuilt)
        Build();
    if (!m_Spline.GetPositionAtDistance(distance, out))
        return false;
    m_Direction = m_Spline.GetDirection();
    return true;
}

float CBezierPath::GetLength()
{
    // A length asked for before the first position query must not read an unbuilt, empty spline.
    if (!m_bBuilt)
        Build();
    return m_Spline.GetPoints().empty() ? 0.0f : m_Spline.GetLength();
}

void CBezierPath::DrawDebug(const D3DXCOLOR& color)
{
    if (!m_bBuilt)
        Build();
    m_Spline.DrawDebug(color);
}
