/*
 * Answers questions about the current camera and active lights from global engine state. Nothing
 * is cached here, so each call sees the camera or light manager current at that moment. Without
 * one, the eye and light count queries return false and GetActiveLight returns a zeroed light.
 */
#include "Engine/SceneStandardVariableSource.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"

namespace
{
// The cache keeps the current light manager untyped; only LightManager::Update stores it.
LightManager* CurrentLightManager()
{
    return static_cast<LightManager*>(CDeviceStateCache::GetInstance()->GetLightList());
}
} // namespace

SceneStandardVariableSource* SceneStandardVariableSource::GetInstance()
{
    static SceneStandardVariableSource instance;
    return &instance;
}

// Without a camera the output is left as it was, so use it only after true.
bool SceneStandardVariableSource::GetEyePosition(D3DVECTOR* eye)
{
    if (!g_CurrentCamera)
        return false;
    const D3DXVECTOR3& position = g_CurrentCamera->GetPosition();
    *eye = {position.x, position.y, position.z};
    return true;
}

// A manager with no active lights gives true and 0; a missing manager gives false and 0.
bool SceneStandardVariableSource::GetActiveLightCount(size_t* count)
{
    LightManager* manager = CurrentLightManager();
    *count = manager ? manager->GetActiveLights().size() : 0;
    return manager != nullptr;
}

ShaderLight SceneStandardVariableSource::GetActiveLight(size_t index)
{
    ShaderLight result = {};
    LightManager* manager = CurrentLightManager();
    if (!manager || index >= manager->GetActiveLights().size())
        return result;
    Light* light = manager->GetActiveLights()[index];
    result.light = light->GetDescription();
    const D3DXMATRIX& world = light->GetWorldMatrix();
    // Row 3 of a Direct3D world matrix holds the translation; its fourth element is copied too.
    for (int i = 0; i < 4; ++i)
        result.positionRow[i] = world.m[3][i];
    result.direction = light->GetDirection();
    result.shaderRange = light->GetLightingRange();
    result.attenuationSmooth = light->GetAttenuationSmooth();
    return result;
}
