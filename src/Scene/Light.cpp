/*
 * Keeps a D3DLIGHT9 description filled from the scene record, the setters and the world matrix,
 * for a light manager to upload. The light also lists the managers, scenes and excluding objects
 * that refer to it, as plain pointers it does not own. Its destructor walks those lists so that no
 * holder is left with a dangling pointer. Switching the device light goes through the manager that
 * is current in the state cache, since only that manager knows which slot the light holds.
 */
#include "Engine/Light.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/GeomObject.h"
#include "Engine/LightManager.h"
#include "Engine/Scene.h"

#include "Scene.pb.h"

#include <algorithm>

namespace
{
// Null and an item already listed change nothing, so the destructor meets each holder once.
template <class T> void AddOnce(std::vector<T*>& list, T* item)
{
    if (item && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

template <class T> void RemoveAll(std::vector<T*>& list, T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

D3DCOLORVALUE ToColor(const ScenePack::Color& color)
{
    return D3DCOLORVALUE{color.r(), color.g(), color.b(), color.a()};
}
} // namespace

Light::Light(const ScenePack::Light& record) : Object(record.object()), m_pCache(CDeviceStateCache::GetInstance())
{
    m_Description.Diffuse = ToColor(record.diffuse());
    m_Description.Specular = ToColor(record.specular());
    m_Description.Ambient = ToColor(record.ambient());
    // A type other than spot or directional, unknown values included, becomes a point light.
    switch (record.type())
    {
    case ScenePack::Light::SPOT:
        m_Description.Type = D3DLIGHT_SPOT;
        m_Description.Falloff = record.falloff();
        m_Description.Theta = record.theta();
        m_Description.Phi = record.phi();
        break;
    case ScenePack::Light::DIRECTIONAL:
        m_Description.Type = D3DLIGHT_DIRECTIONAL;
        break;
    default:
        m_Description.Type = D3DLIGHT_POINT;
        break;
    }
    // Direct3D uses neither attenuation nor range for a directional light, so those members keep
    // their initial values.
    if (m_Description.Type != D3DLIGHT_DIRECTIONAL)
    {
        m_Description.Attenuation0 = record.attenconst();
        m_Description.Attenuation1 = record.attenlinear();
        m_Description.Attenuation2 = record.attenquad();
        m_Description.Range = record.range();
        m_LightingRange = record.range();
    }
    m_ExcludedObjects.assign(record.excludedobject().begin(), record.excludedobject().end());
}

Light::~Light()
{
    // Each holder's removal calls back here: the lists are emptied first.
    std::vector<GeomObject*> objects;
    objects.swap(m_ExcludingObjects);
    for (GeomObject* object : objects)
        object->RemoveExcludedLight(this);
    std::vector<Scene*> scenes;
    scenes.swap(m_Scenes);
    for (Scene* scene : scenes)
        scene->ForgetLight(this);
    std::vector<LightManager*> managers;
    managers.swap(m_Managers);
    for (LightManager* manager : managers)
    {
        manager->RemoveLight(this);
        // The lights behind the removed one move up a place, so their indices are handed out
        // again.
        manager->Renumber();
    }
}

void Light::AddManager(LightManager* manager)
{
    AddOnce(m_Managers, manager);
}

void Light::RemoveManager(LightManager* manager)
{
    RemoveAll(m_Managers, manager);
}

void Light::AddScene(Scene* scene)
{
    AddOnce(m_Scenes, scene);
}

void Light::RemoveScene(Scene* scene)
{
    RemoveAll(m_Scenes, scene);
}

void Light::AddExcludingObject(GeomObject* object)
{
    AddOnce(m_ExcludingObjects, object);
}

void Light::RemoveExcludingObject(GeomObject* object)
{
    RemoveAll(m_ExcludingObjects, object);
}

// A disabled light keeps its last matrix, position and direction until an update after it is
// enabled.
void Light::UpdateWorldTransform(const D3DXMATRIX& parentWorld)
{
    if (!m_bEnabled)
        return;
    Object::UpdateWorldTransform(parentWorld);
    m_Description.Position = D3DVECTOR{m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43};
    // The light shines along its negative local z axis: an identity world matrix gives the
    // direction (0, 0, -1).
    m_Description.Direction = D3DVECTOR{-m_WorldMatrix._31, -m_WorldMatrix._32, -m_WorldMatrix._33};
}

void Light::SetDeviceEnabled(bool enabled)
{
    // Only the slot this frame's manager gave the light: an index kept from an earlier frame may be another's.
    const LightManager* manager = static_cast<const LightManager*>(m_pCache->GetLightList());
    if (m_bEnabled && manager && manager->HoldsSlot(this) && m_pCache->GetDevice())
        m_pCache->LightEnable(static_cast<DWORD>(m_DeviceIndex), enabled ? TRUE : FALSE);
}

void Light::SetColor(float r, float g, float b)
{
    SetDiffuse(r, g, b);
    SetSpecular(r, g, b);
}

void Light::SetAttenuation(float a0, float a1, float a2)
{
    m_Description.Attenuation0 = a0;
    m_Description.Attenuation1 = a1;
    m_Description.Attenuation2 = a2;
}

// The match is exact, case included.
bool Light::IsObjectExcluded(const std::string& name) const
{
    for (const std::string& excluded : m_ExcludedObjects)
    {
        if (excluded == name)
            return true;
    }
    return false;
}
