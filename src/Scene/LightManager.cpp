/*
 * Hands the device's light slots to enabled lights, in the order they were added. Update makes
 * this manager the cache's current list, switches the slots off and fills them again from 0. The
 * active list records the outcome, its position being the slot number, and HoldsSlot checks a
 * light's index against it.
 */
#include "Engine/LightManager.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/Light.h"

#include <algorithm>

LightManager::LightManager() : m_pCache(CDeviceStateCache::GetInstance())
{
}

LightManager::~LightManager()
{
    // The cache holds a plain pointer, which would dangle after this.
    if (m_pCache->GetLightList() == this)
        m_pCache->SetLightList(nullptr);
    for (Light* light : m_Lights)
    {
        if (light)
            light->RemoveManager(this);
    }
}

void LightManager::AddLight(Light* light)
{
    m_Lights.push_back(light);
    if (light)
        light->AddManager(this);
}

// Enabled, disabled, enabled gives 0, -1, 1; the device is not touched.
void LightManager::Renumber()
{
    std::int32_t enabled = 0;
    for (Light* light : m_Lights)
        light->SetDeviceIndex(light->IsEnabled() ? enabled++ : -1);
}

void LightManager::RemoveLight(Light* light)
{
    m_Lights.erase(std::remove(m_Lights.begin(), m_Lights.end(), light), m_Lights.end());
    m_ActiveLights.erase(std::remove(m_ActiveLights.begin(), m_ActiveLights.end(), light), m_ActiveLights.end());
    if (light)
        light->RemoveManager(this);
}

void LightManager::Update()
{
    m_pCache->SetLightList(this);
    // Without a device there are no slots to hand out (a scene built for tests or tools).
    if (!m_pCache->GetDevice())
    {
        m_ActiveLights.clear();
        return;
    }
    // The cache switches a slot off, and counts it, only when the device accepts.
    for (DWORD slot = 0; slot < kSlotCount; ++slot)
    {
        if (m_pCache->IsLightEnabled(slot))
            m_pCache->LightEnable(slot, FALSE);
    }
    m_ActiveLights.clear();
    DWORD slot = 0;
    for (Light* light : m_Lights)
    {
        if (slot >= kSlotCount)
            break;
        // A skipped light takes no slot and keeps its old index, which is why HoldsSlot also
        // compares the pointer.
        if (!light->IsEnabled())
            continue;
        light->SetDeviceIndex(static_cast<std::int32_t>(slot));
        D3DLIGHT9& description = light->GetDescription();
        description.Position = light->GetPosition();
        m_pCache->SetLight(slot, &description);
        // A slot the device refused to switch off is still on, and needs only the new data.
        if (!m_pCache->IsLightEnabled(slot))
            m_pCache->LightEnable(slot, TRUE);
        m_ActiveLights.push_back(light);
        ++slot;
    }
}

bool LightManager::HoldsSlot(const Light* light) const
{
    // The active lights are in slot order, one a slot.
    const std::int32_t index = light ? light->GetDeviceIndex() : -1;
    return index >= 0 && static_cast<size_t>(index) < m_ActiveLights.size() &&
           m_ActiveLights[static_cast<size_t>(index)] == light;
}

void LightManager::Apply()
{
    Update();
}
