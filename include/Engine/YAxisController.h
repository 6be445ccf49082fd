#pragma once
// A move handle whose value is the y coordinate of its own origin: dragging it moves the handle itself.
#include "Engine/AxisController.h"

class YAxisController : public AxisController
{
  public:
    // Wins over the other two move handles where they overlap.
    YAxisController() { m_Priority = -2; }
    float GetValue() override { return m_Origin.y; }
    void SetValue(float value) override;
    void Draw() override;
};
