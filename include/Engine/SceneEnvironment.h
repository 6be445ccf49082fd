#pragma once
// A package's environment record: the ambient colour (alpha always 1) and the objects that keep their own ambient.
#include <windows.h>

#include <d3d9.h>

#include <string>
#include <vector>

namespace ScenePack
{
class Environment;
} // namespace ScenePack

class SceneEnvironment
{
  public:
    explicit SceneEnvironment(const ScenePack::Environment& record);

    bool HasAmbient() const { return m_bHasAmbient; }
    const D3DCOLORVALUE& GetAmbient() const { return m_Ambient; }
    // The ambient as A8R8G8B8, alpha 255.
    D3DCOLOR GetAmbientColor() const;
    const std::vector<std::string>& GetExcludedObjects() const { return m_ExcludedObjects; }
    bool IsExcluded(const std::string& name) const;

  private:
    bool m_bHasAmbient = false;
    D3DCOLORVALUE m_Ambient = {0.0f, 0.0f, 0.0f, 1.0f};
    std::vector<std::string> m_ExcludedObjects;
};

// A colour channel as a byte: 255 from 1.0 up, 0 from 0.0 down, else the integer part of v x 255 + 0.5.
unsigned char ColorChannelToByte(float value);
