#pragma once
// What the standard effect variables read of the scene: the current camera's eye and the lights the scene's light
// manager put on the device slots. The scene graph's own view is used unless another is made current.
#include <windows.h>

#include <d3d9.h>

#include <cstddef>

struct ShaderLight
{
    D3DLIGHT9 light;
    // The light's world position row: x, y, z and the fourth element of that row.
    float positionRow[4];
    D3DVECTOR direction;
    float shaderRange;
    float attenuationSmooth;
};

class StandardVariableSource
{
  public:
    // False when no camera has been applied.
    virtual bool GetEyePosition(D3DVECTOR* eye) = 0;
    // False when there is no current light manager; otherwise the number of active lights, in device slot order.
    virtual bool GetActiveLightCount(size_t* count) = 0;
    virtual ShaderLight GetActiveLight(size_t index) = 0;

    // Null returns to the scene graph's view.
    static void SetCurrent(StandardVariableSource* source);
    static StandardVariableSource* GetCurrent();

  protected:
    ~StandardVariableSource() = default;
};
