/*
 * Evaluates one Catmull-Rom piece, which runs from m_P1 to m_P2 while the outer points shape its
 * ends, by fraction of length instead of curve parameter. Set stores the points and has Compute
 * measure the length and fill m_Table. GetPositionAt then searches that table and also leaves the
 * unit direction in m_Direction.
 */
#include "Engine/CCatmullRomCurve.h"

#include "Engine/Log.h"

CCatmullRomCurve::CCatmullRomCurve()
    : m_Steps(10), m_P0(0, 0, 0), m_P1(0, 0, 0), m_P2(0, 0, 0), m_P3(0, 0, 0), m_Length(0.0f), m_Direction(0, 0, 0)
{
}

void CCatmullRomCurve::Set(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3)
{
    m_P0 = p0;
    m_P1 = p1;
    m_P2 = p2;
    m_P3 = p3;
    Compute();
}

D3DXVECTOR3 CCatmullRomCurve::PointAt(float t) const
{
    D3DXVECTOR3 out;
    D3DXVec3CatmullRom(&out, &m_P0, &m_P1, &m_P2, &m_P3, t);
    return out;
}

void CCatmullRomCurve::Compute()
{
    // The length is estimated by chords: one to t = 0.1, then every 0.05.
    m_Length = 0.0f;
    D3DXVECTOR3 previous = m_P1;
    for (float t = 0.1f; t < 1.000001f; t += 0.05f)
    {
        D3DXVECTOR3 point = PointAt(t);
        D3DXVECTOR3 chord = point - previous;
        m_Length += D3DXVec3Length(&chord);
        previous = point;
    }

    m_Table.assign(m_Steps + 1, 0.0f);
    float travelled = 0.0f;
    previous = m_P1;
    for (int i = 0; i <= m_Steps; ++i)
    {
        D3DXVECTOR3 point = PointAt(float(i) / float(m_Steps));
        D3DXVECTOR3 chord = point - previous;
        travelled += D3DXVec3Length(&chord);
        previous = point;
        // A piece between two equal points has no length; its table then follows the parameter.
        m_Table[i] = m_Length > 0.0f ? travelled / m_Length : float(i) / float(m_Steps);
    }
    // These coarser chords add up to slightly less than m_Length on a bend, so the last entry is
    // set to 1 to give u = 1 an interval.
    m_Table[m_Steps] = 1.0f;
}

void CCatmullRomCurve::GetPositionAt(float u, D3DXVECTOR3& out)
{
    for (int i = 1; i <= m_Steps && i < int(m_Table.size()); ++i)
    {
        if (u <= m_Table[i])
        {
            // With table entries 0.2 and 0.3 around i = 4, u = 0.25 gives within = 0.5 and t =
            // 0.35.
            float span = m_Table[i] - m_Table[i - 1];
            float within = span > 0.0f ? (u - m_Table[i - 1]) / span : 0.0f;
            float t = (within + float(i - 1)) / float(m_Steps);
            out = PointAt(t);
            D3DXVECTOR3 back = out - PointAt(t - 0.01f);
            D3DXVec3Normalize(&m_Direction, &back);
            return;
        }
    }
    LogPrintf(&g_MainLog, "Error! %f\n", u);
    out = m_P2;
}
