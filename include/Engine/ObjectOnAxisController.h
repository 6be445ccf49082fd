#pragma once
// A ball on an axis whose value is its distance from the axis origin: a size handle.
#include "Engine/AxisController.h"

class ObjectOnAxisController : public AxisController
{
  public:
    ObjectOnAxisController();

    void Update() override;
    float GetValue() override { return m_Length; }
    void SetValue(float value) override;
    // The pick ray against the ball; the distance along the ray is reported.
    bool HitTest(Camera* camera, float x, float y, float& distance) override;
    void Draw() override;

    const D3DXVECTOR3& GetBallCentre() const { return m_BallCentre; }
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius) { m_Radius = radius; }

  private:
    D3DXVECTOR3 m_BallCentre = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float m_Radius = 100.0f;
};

// The nearest non-negative t with |origin + t direction - centre| = radius; false when the ray misses.
bool RayHitsSphere(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& centre, float radius,
                   float& distance);
