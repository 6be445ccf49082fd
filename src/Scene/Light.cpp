#include "Engine/Light.h"

#include "Engine/CDeviceStateCache.h"

#include "Scene.pb.h"

namespace
{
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

void Light::UpdateWorldTransform(const D3DXMATRIX& parentWorld)
{
    if (!m_bEnabled)
        return;
    Object::UpdateWorldTransform(parentWorld);
    m_Description.Position = D3DVECTOR{m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43};
    m_Description.Direction = D3DVECTOR{-m_WorldMatrix._31, -m_WorldMatrix._32, -m_WorldMatrix._33};
}

void Light::SetDeviceEnabled(bool enabled)
{
    if (m_bEnabled && m_DeviceIndex >= 0 && m_DeviceIndex < 8 && m_pCache->GetDevice())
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

bool Light::IsObjectExcluded(const std::string& name) const
{
    for (const std::string& excluded : m_ExcludedObjects)
    {
        if (excluded == name)
            return true;
    }
    return false;
}
