#include "Engine/CHermiteCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
// A table longer than this would only follow a step length far below the curve's size.
const int kMaxSteps = 1 << 16;
} // namespace

CHermiteCurve::CHermiteCurve(const D3DXVECTOR3& p0, const D3DXVECTOR3& t0, const D3DXVECTOR3& p1, const D3DXVECTOR3& t1,
                             float stepLength)
    : m_P0(p0), m_T0(t0), m_P1(p1), m_T1(t1), m_LastIndex(0), m_Steps(1), m_StepLength(stepLength), m_Length(0.0f),
      m_Direction(0, 0, 0)
{
    D3DXVECTOR3 previous = PointAt(0.0f);
    for (int i = 1; i <= 100; ++i)
    {
        D3DXVECTOR3 point = PointAt(float(i) * 0.01f);
        D3DXVECTOR3 chord = point - previous;
        m_Length += D3DXVec3Length(&chord);
        previous = point;
    }

    // A step length that is not positive, or longer than the curve, still gives one interval.
    if (stepLength > 0.0f && std::isfinite(m_Length / stepLength))
        m_Steps = int(std::min(m_Length / stepLength, float(kMaxSteps)));
    m_Steps = std::max(m_Steps, 1);

    m_Table.assign(m_Steps + 1, 0.0f);
    float travelled = 0.0f;
    previous = m_P0;
    for (int i = 1; i <= m_Steps; ++i)
    {
        D3DXVECTOR3 point = PointAt(float(i) / float(m_Steps));
        D3DXVECTOR3 chord = point - previous;
        travelled += D3DXVec3Length(&chord);
        previous = point;
        m_Table[i] = m_Length > 0.0f ? travelled / m_Length : float(i) / float(m_Steps);
    }
}

D3DXVECTOR3 CHermiteCurve::PointAt(float t) const
{
    D3DXVECTOR3 out;
    D3DXVec3Hermite(&out, &m_P0, &m_T0, &m_P1, &m_T1, t);
    return out;
}

void CHermiteCurve::GetPositionAt(float u, D3DXVECTOR3& out)
{
    u = std::min(u, m_Table.back());
    const int intervals = int(m_Table.size()) - 1;
    int i = std::min(std::max(m_LastIndex, 0), intervals - 1);
    // Positions are asked for in order as a rule, so the search starts where the last one ended.
    for (int tried = 0; tried < intervals; ++tried, i = (i + 1) % intervals)
    {
        if (m_Table[i] <= u && u <= m_Table[i + 1])
        {
            float span = m_Table[i + 1] - m_Table[i];
            float within = span > 0.0f ? (u - m_Table[i]) / span : 0.0f;
            float t = (within + float(i)) / float(m_Steps);
            out = PointAt(t);
            m_Direction = PointAt(t + 0.001f) - out;
            m_LastIndex = i;
            return;
        }
    }
    out = m_P0;
}

const D3DXVECTOR3& CHermiteCurve::GetDirection()
{
    D3DXVec3Normalize(&m_Direction, &m_Direction);
    return m_Direction;
}

const D3DXVECTOR3& CHermiteCurve::GetControlPoint(int index) const
{
    switch (index)
    {
    case 1:
        return m_T0;
    case 2:
        return m_P1;
    case 3:
        return m_T1;
    default:
        return m_P0;
    }
}
