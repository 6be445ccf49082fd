#pragma once
// A handle that is a segment from an origin along a direction: picked near its picture on the screen, dragged
// along its line in the world.
#include "Engine/ControlObject.h"

#include <functional>

class AxisController : public ControlObject
{
  public:
    AxisController();

    // Recomputes derived positions.
    virtual void Update() {}
    virtual float GetValue() = 0;
    virtual void SetValue(float value) = 0;

    bool HitTest(Camera* camera, float x, float y, float& distance) override;
    bool BeginDrag(Camera* camera, float x, float y) override;
    void Drag(Camera* camera, float x, float y) override;
    // Every handle draws itself in its own way.
    void Draw() override = 0;

    void SetOrigin(float x, float y, float z);
    // Normalized before it is stored.
    void SetDirection(float x, float y, float z);
    void SetRotation(const D3DXQUATERNION& rotation);
    void SetLength(float length);
    void SetValueCallback(const std::function<void(float)>& callback) { m_ValueCallback = callback; }
    void ClearValueCallback() { m_ValueCallback = nullptr; }

    const D3DXVECTOR3& GetOrigin() const { return m_Origin; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    float GetLength() const { return m_Length; }
    float GetDragOffset() const { return m_DragOffset; }
    // The world direction of the handle and its far end.
    D3DXVECTOR3 GetWorldDirection() const;
    D3DXVECTOR3 GetEnd() const;
    // The screen point of the handle nearest to (x, y), limited to the handle's picture when clamped.
    D3DXVECTOR2 GetScreenPointOnHandle(Camera* camera, float x, float y, bool clamp) const;
    // Where along the handle's line the pick ray through (x, y) passes; false when it cannot be told.
    bool GetValueUnderMouse(Camera* camera, float x, float y, float& value) const;

  protected:
    D3DXVECTOR3 m_Origin = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_Direction = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXQUATERNION m_Rotation = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
    float m_Length = 0.0f;
    std::function<void(float)> m_ValueCallback;
    float m_DragOffset = 0.0f;
};

// Projects a world point to the normalized screen through the camera's view and projection.
D3DXVECTOR2 ProjectToScreen(Camera* camera, const D3DXVECTOR3& point);
