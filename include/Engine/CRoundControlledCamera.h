#pragma once
// A controlled camera that circles around a centre instead of flying: mouse drags turn and tilt the view axis,
// keys orbit, zoom and roll, and the digit keys keep views as the free camera does.
#include "Engine/CControlledCamera.h"

class CRoundControlledCamera : public CControlledCamera
{
  public:
    // With the save flag the states file is read now (record 1 gives the start) and written at destruction.
    explicit CRoundControlledCamera(bool saveOnExit);
    ~CRoundControlledCamera() override;

    // The singleton: an existing one as it is, otherwise a new orbiting camera replacing whatever was there.
    static CControlledCamera* GetInstance(bool saveOnExit);

    const D3DXVECTOR3& GetPosition() override;
    void UpdateViewMatrix() override;
    void ProcessInput() override;
    bool IsControlKey(int key) override;

    void SetPitchLimits(float minimum, float maximum);
    void SetPositionAndAxis(const D3DXVECTOR3& position, const D3DXVECTOR3& axis);
    void SetDistance(float distance);
    const D3DXVECTOR3& GetAxis() const { return m_Axis; }
    void SetOptions(bool needsLeftButton, bool rollKeys, bool zoomKeys, bool pitchLimit);
    void SetCentre(const D3DXVECTOR3& centre) { m_Centre = centre; }
    const D3DXVECTOR3& GetCentre() const { return m_Centre; }
    float GetRoll() const { return m_Roll; }
    // The cursor values the input step keeps for the process, back to their start.
    static void ResetCursorTracking();

  private:
    void LoadRoundState(int index);
    void SaveRoundState(int index);

    D3DXVECTOR3 m_Centre = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_Axis = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    float m_Roll = 0.0f;
    float m_PitchMin = 0.5235988f;
    float m_PitchMax = 2.0943952f;
    bool m_bNeedsLeftButton = true;
    bool m_bRollKeys = true;
    bool m_bPitchLimit = false;
    bool m_bZoomKeys = true;
};

// A view matrix from the camera's axes and eye: the axes are its first three columns.
void ViewFromAxes(D3DXMATRIX& out, const D3DXVECTOR3& zAxis, const D3DXVECTOR3& yAxis, const D3DXVECTOR3& xAxis,
                  const D3DXVECTOR3& eye);
