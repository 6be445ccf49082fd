#pragma once
// A diffuse texture thrown onto the scene from a projector's view.
#include "Engine/DiffuseMap.h"

class ProjectionMap : public DiffuseMap
{
  public:
    ProjectionMap();

    void UpdateTransform() override;
    std::int32_t GetType() override { return 9; }
    void SetProjectionSize(float width, float height);

  private:
    float m_ProjectionWidth = 1024.0f;
    float m_ProjectionHeight = 768.0f;
};
