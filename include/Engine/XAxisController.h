#pragma once
// A move handle whose value is the x coordinate of its own origin: dragging it moves the handle itself.
#include "Engine/AxisController.h"

class XAxisController : public AxisController
{
  public:
    float GetValue() override { return m_Origin.x; }
    void SetValue(float value) override;
    void Draw() override;
};
