#pragma once
// A scene node carrying one fixed-function light, plus what the shaders and per-object light culling read: the
// lighting range, the attenuation smoothness and the names of objects it must not light. It shines along its
// local -Z axis.
#include "Engine/Object.h"

#include <windows.h>

#include <d3d9.h>

#include <string>
#include <vector>

namespace ScenePack
{
class Light;
} // namespace ScenePack

class CDeviceStateCache;
class GeomObject;
class LightManager;
class Scene;

class Light : public Object
{
  public:
    explicit Light(const ScenePack::Light& record);
    // Leaves every manager, scene and excluded-light list that still holds it: a light taken out of its scene
    // stays in all of them, and a host may delete it then.
    ~Light() override;
    // The holders point at this light, not at a copy.
    Light(const Light&) = delete;
    Light& operator=(const Light&) = delete;

    int GetType() override { return ObjectTypeLight; }
    // A disabled light keeps its last world matrix, position and direction.
    void UpdateWorldTransform(const D3DXMATRIX& parentWorld) override;

    const D3DLIGHT9& GetDescription() const { return m_Description; }
    D3DLIGHT9& GetDescription() { return m_Description; }
    const D3DVECTOR& GetDirection() const { return m_Description.Direction; }
    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    std::int32_t GetDeviceIndex() const { return m_DeviceIndex; }
    void SetDeviceIndex(std::int32_t index) { m_DeviceIndex = index; }
    void SetDeviceEnabled(bool enabled);
    void SetDevice(IDirect3DDevice9* device) { m_pDevice = device; }

    void SetDiffuse(const D3DCOLORVALUE& color) { m_Description.Diffuse = color; }
    void SetDiffuse(float r, float g, float b) { m_Description.Diffuse = {r, g, b, 1.0f}; }
    void SetSpecular(const D3DCOLORVALUE& color) { m_Description.Specular = color; }
    void SetSpecular(float r, float g, float b) { m_Description.Specular = {r, g, b, 1.0f}; }
    void SetColor(float r, float g, float b);
    void SetAttenuation(float a0, float a1, float a2);
    void SetRange(float range) { m_Description.Range = range; }
    void SetAttenuationSmooth(float smooth) { m_AttenuationSmooth = smooth; }
    float GetAttenuationSmooth() const { return m_AttenuationSmooth; }
    void SetLightingRange(float range) { m_LightingRange = range; }
    float GetLightingRange() const { return m_LightingRange; }

    const std::vector<std::string>& GetExcludedObjects() const { return m_ExcludedObjects; }
    bool IsObjectExcluded(const std::string& name) const;

    // Holders that keep the light beyond the scene's registry; each says when it goes first.
    void AddManager(LightManager* manager);
    void RemoveManager(LightManager* manager);
    void AddScene(Scene* scene);
    void RemoveScene(Scene* scene);
    void AddExcludingObject(GeomObject* object);
    void RemoveExcludingObject(GeomObject* object);

  private:
    D3DLIGHT9 m_Description = {};
    bool m_bEnabled = false;
    std::int32_t m_DeviceIndex = 0;
    std::vector<std::string> m_ExcludedObjects;
    CDeviceStateCache* m_pCache = nullptr;
    float m_AttenuationSmooth = 0.0f;
    float m_LightingRange = 0.0f;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::vector<LightManager*> m_Managers;
    std::vector<Scene*> m_Scenes;
    std::vector<GeomObject*> m_ExcludingObjects;
};
