#pragma once
// Three coherent noise values that drift with time, one per axis, each on a clock of its own: the source of the
// camera's sway. Each axis samples improved Perlin noise along its own time line, scaled by its amplitude, or
// mapped into a range; the whole result can fade in or out.
#include "Engine/CLocalTimer.h"

#include <d3dx9math.h>

#include <utility>

class CNoiseCoord
{
  public:
    CNoiseCoord();

    void SetSpeed(float speed);
    void SetSpeed(float x, float y, float z);
    void SetSpeed(const D3DXVECTOR3& speed);
    D3DXVECTOR3 GetSpeed();
    void SetScale(float scale);
    void SetScale(const D3DXVECTOR3& scale);
    const D3DXVECTOR3& GetScale() const { return m_Scale; }
    void SetOffset(const D3DXVECTOR3& offset) { m_Offset = offset; }
    // Phases are fixed at the first evaluation; later calls have no effect on the running noise.
    void SetPhase(float phase);
    void SetPhase(float x, float y, float z);
    void SetPhase(const D3DXVECTOR3& phase);
    void SetAmplitude(float amplitude);
    void SetAmplitude(float x, float y, float z);
    void SetAmplitude(const D3DXVECTOR3& amplitude);
    const D3DXVECTOR3& GetAmplitude() const { return m_Amplitude; }
    void SetAmplitudeRange(const D3DXVECTOR3& upper, const D3DXVECTOR3& lower);
    // (lower, upper).
    std::pair<D3DXVECTOR3, D3DXVECTOR3> GetAmplitudeRange() const { return {m_LowerAmplitude, m_Amplitude}; }
    void FadeTo(float target, float duration);
    float GetFade() const { return m_Fade; }
    bool IsAxisActive(int axis) const { return m_bAxisActive[axis]; }

    // Where each axis samples the noise now: its clock plus its phase, brought into the noise's period.
    D3DXVECTOR3 GetNoiseTime();
    D3DXVECTOR3 Evaluate();

  protected:
    CLocalTimer m_AxisClocks[3];
    D3DXVECTOR3 m_PhaseInUse;
    D3DXVECTOR3 m_Offset = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_Scale = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_Phase = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_Amplitude = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_LowerAmplitude = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    bool m_bSymmetric = true;
    bool m_bRange = false;
    bool m_bAxisActive[3] = {false, false, false};
    float m_Fade = 1.0f;
    bool m_bFading = false;
    CLocalTimer m_FadeClock;
    float m_FadeFrom = 0.0f;
    float m_FadeTo = 0.0f;
};
