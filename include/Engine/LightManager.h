#pragma once
// A scene's lights and the device light slots they take: every frame the enabled lights, in list order, get
// slots 0 to 7; enabled lights after the eighth sit that frame out.
#include <vector>

class CDeviceStateCache;
class Light;

class LightManager
{
  public:
    static constexpr int kSlotCount = 8;

    LightManager();
    // The device state cache stops pointing at a manager that is gone, and so do its lights.
    ~LightManager();
    LightManager(const LightManager&) = delete;
    LightManager& operator=(const LightManager&) = delete;

    // The light knows its managers: a deleted light leaves them.
    void AddLight(Light* light);
    // Out of the registered and the active lights, every entry of it.
    void RemoveLight(Light* light);
    // Device index of each light: the number of enabled lights before it, -1 for a disabled one.
    void Renumber();
    // Once a frame: switches every enabled device slot off, then sets and enables the slots of this frame's lights.
    void Update();
    // The scene's render pass calls the same step by this name.
    void Apply();

    const std::vector<Light*>& GetLights() const { return m_Lights; }
    const std::vector<Light*>& GetActiveLights() const { return m_ActiveLights; }
    // Whether the last Update put the light in the slot its device index names. A light that sat the frame out
    // keeps an older index, which may be another light's slot now.
    bool HoldsSlot(const Light* light) const;

  private:
    std::vector<Light*> m_Lights;
    std::vector<Light*> m_ActiveLights;
    CDeviceStateCache* m_pCache;
};
