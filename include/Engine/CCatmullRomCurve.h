#pragma once
// One Catmull-Rom piece from m_P1 to m_P2 with a table of the length fraction reached at even steps of the curve
// parameter, so that positions can be asked for by the fraction of the length travelled.
#include <d3dx9math.h>

#include <vector>

class CCatmullRomCurve
{
  public:
    CCatmullRomCurve();

    void Set(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3);
    // u runs from 0 (m_P1) to 1 (m_P2); beyond the table the end is returned.
    void GetPositionAt(float u, D3DXVECTOR3& out);
    float GetLength() const { return m_Length; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    const std::vector<float>& GetTable() const { return m_Table; }

    const D3DXVECTOR3& GetP0() const { return m_P0; }
    const D3DXVECTOR3& GetP1() const { return m_P1; }
    const D3DXVECTOR3& GetP2() const { return m_P2; }
    const D3DXVECTOR3& GetP3() const { return m_P3; }

  private:
    void Compute();
    D3DXVECTOR3 PointAt(float t) const;

    int m_Steps;
    D3DXVECTOR3 m_P0;
    D3DXVECTOR3 m_P1;
    D3DXVECTOR3 m_P2;
    D3DXVECTOR3 m_P3;
    float m_Length;
    std::vector<float> m_Table;
    D3DXVECTOR3 m_Direction;
};
