#pragma once
// The standard variables' view of the scene graph: the camera applied last and the lights the current light
// manager put on the device slots.
#include "Engine/StandardVariableSource.h"

class SceneStandardVariableSource final : public StandardVariableSource
{
  public:
    bool GetEyePosition(D3DVECTOR* eye) override;
    bool GetActiveLightCount(size_t* count) override;
    ShaderLight GetActiveLight(size_t index) override;

    // The one the standard variables read unless another is made current.
    static SceneStandardVariableSource* GetInstance();
};
