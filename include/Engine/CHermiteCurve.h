#pragma once
// A Hermite piece from two points and their tangents, with a length table whose intervals are about one step
// length long.
#include <d3dx9math.h>

#include <vector>

class CHermiteCurve
{
  public:
    CHermiteCurve(const D3DXVECTOR3& p0, const D3DXVECTOR3& t0, const D3DXVECTOR3& p1, const D3DXVECTOR3& t1,
                  float stepLength);

    // u is the fraction of the length, limited to the end of the table.
    void GetPositionAt(float u, D3DXVECTOR3& out);
    const D3DXVECTOR3& GetDirection();
    float GetLength() const { return m_Length; }
    int GetStepCount() const { return m_Steps; }
    // 0 P0, 1 T0, 2 P1, 3 T1; any other index gives P0.
    const D3DXVECTOR3& GetControlPoint(int index) const;

  private:
    D3DXVECTOR3 PointAt(float t) const;

    D3DXVECTOR3 m_P0;
    D3DXVECTOR3 m_T0;
    D3DXVECTOR3 m_P1;
    D3DXVECTOR3 m_T1;
    std::vector<float> m_Table;
    int m_LastIndex;
    int m_Steps;
    float m_StepLength;
    float m_Length;
    D3DXVECTOR3 m_Direction;
};
