#pragma once
// Moves a point from where it is to a destination over a fixed time, easing in and out along a half cosine.
#include <d3dx9math.h>

class CameraInterpolator
{
  public:
    void SetBase(const D3DXVECTOR3& base) { m_Base = base; }
    void SetDestination(const D3DXVECTOR3& destination) { m_Destination = destination; }
    void SetDuration(float duration) { m_Duration = duration; }
    float GetDuration() const { return m_Duration; }
    // Begins a move from the current point when the destination is new.
    void Start();
    void Advance(float dt);
    // Stands still at the base.
    void Snap();
    bool IsAtEnd() const { return m_Current == m_End; }
    const D3DXVECTOR3& GetCurrent() const { return m_Current; }
    const D3DXVECTOR3& GetEnd() const { return m_End; }

  private:
    D3DXVECTOR3 m_Base = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_Destination = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float m_Duration = 15.0f;
    D3DXVECTOR3 m_Current = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_Start = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_End = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float m_Elapsed = 15.0f;
};
