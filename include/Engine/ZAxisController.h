#pragma once
// A move handle whose value is the z coordinate of its own origin: dragging it moves the handle itself.
#include "Engine/AxisController.h"

class ZAxisController : public AxisController
{
  public:
    float GetValue() override { return m_Origin.z; }
    void SetValue(float value) override;
    void Draw() override;
};
