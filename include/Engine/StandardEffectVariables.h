#pragma once
// The thirty-two variable names a material fills before every pass: matrices, camera, lights, fog, ambient, time
// and the shared normalization cube map.
#include "Engine/EffectVariable.h"

#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class MaterialEffect;
class Technique;

struct StandardVariableBinding
{
    EffectVariablePtr variable;
    std::int32_t number;
};

enum StandardVariableNumber : std::int32_t
{
    SVWorldViewProjectionMatrix = 0,
    SVViewProjectionMatrix = 1,
    SVWorldViewMatrix = 2,
    SVWorldMatrix = 3,
    SVInverseWorldMatrix = 4,
    SVEyePosition = 5,
    SVTextureFactor = 6,
    SVInverseTransposeWorldMatrix = 7,
    SVNormalizationCubeMap = 8,
    SVLightPosition = 9,
    SVLightRangeValues = 10,
    SVLightMaterialAmbient = 11,
    SVLightMaterialDiffuse = 12,
    SVLightMaterialSpecular = 13,
    SVMaterialDiffuse = 14,
    SVEnvironmentType = 15,
    SVInverseTransposeWorldViewMatrix = 16,
    SVSpecularType = 17,
    SVInverseTransposeViewMatrix = 18,
    SVFogColor = 20,
    SVFogDensity = 21,
    SVFogLinearParameters = 22,
    SVAmbient = 23,
    SVAmbientColor = 24,
    SVLightRange = 25,
    SVLightDirection = 26,
    SVShaderLightParameters = 27,
    SVTime = 28,
    SVProjectionMatrix = 29,
    SVViewMatrix = 30,
    SVDepthBias = 31,
    SVClipPlane = 32,
};

// The name table: every standard name with its number.
const std::map<std::string, std::int32_t>& GetStandardVariableNames();
// Appends a binding for every standard name the technique's passes read, in name order.
void BindStandardEffectVariables(MaterialEffect& effect, Technique& technique);
// Writes every binding of the material effect; light index -1 means none.
void UpdateStandardEffectVariables(MaterialEffect& effect, std::int32_t lightIndex);
// Fills the shared cube map with unit directions; true at once when there is none.
bool CreateNormalizationCubeMap();
// Creates the shared cube map on the state cache's device and fills it, once for the process; false when there is
// no map (no device yet, or creating or filling failed, which is not tried again).
bool MakeNormalizationCubeMap();
// The shared cube map; null until made or when it could not be made.
IDirect3DCubeTexture9* GetNormalizationCubeMap();

// One standard variable at a time, each written as UpdateStandardEffectVariables writes it.
namespace StandardEffectVariables
{
void WorldViewProjectionMatrix(MaterialEffect& effect, EffectVariable& variable);
void ViewProjectionMatrix(MaterialEffect& effect, EffectVariable& variable);
void WorldViewMatrix(MaterialEffect& effect, EffectVariable& variable);
void WorldMatrix(MaterialEffect& effect, EffectVariable& variable);
void InverseWorldMatrix(MaterialEffect& effect, EffectVariable& variable);
void InverseTransposeWorldMatrix(MaterialEffect& effect, EffectVariable& variable);
void InverseTransposeWorldViewMatrix(MaterialEffect& effect, EffectVariable& variable);
void InverseTransposeViewMatrix(MaterialEffect& effect, EffectVariable& variable);
void ProjectionMatrix(MaterialEffect& effect, EffectVariable& variable);
void ViewMatrix(MaterialEffect& effect, EffectVariable& variable);
void TextureFactor(MaterialEffect& effect, EffectVariable& variable);
// Makes the shared cube map when needed; writes nothing once making it has failed.
void NormalizationCubeMap(MaterialEffect& effect, EffectVariable& variable);
void MaterialDiffuse(MaterialEffect& effect, EffectVariable& variable);
void EnvironmentType(MaterialEffect& effect, EffectVariable& variable);
void SpecularType(MaterialEffect& effect, EffectVariable& variable);
void Ambient(MaterialEffect& effect, EffectVariable& variable);
} // namespace StandardEffectVariables

// 0.04 / linear attenuation, the fourth term of the light range values; an attenuation of 0 gives a large finite
// term of the quotient's sign instead of infinity, NaN the positive one.
float GetLightRangeTerm(float linearAttenuation);
// (-1 / range, -1 / smoothing, range / smoothing + 1, 1 / (range / smoothing + 1)), kept finite: a range or
// smoothing near 0 or NaN divides as 1e-6 of its sign, an infinite one gives the limit.
void GetShaderLightParameters(float range, float smoothing, float out[4]);
