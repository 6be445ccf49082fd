/*
 * Supplies shader effects with the values they ask for by standard names, such as matrices,
 * material, fog and lights. Binding asks a technique which of the names it uses and stores each
 * such variable with its number; an update then walks these bindings and writes current values.
 * The values come from the device state cache, from the effect itself or from the current variable
 * source, which a caller may replace and which reports the active lights. Arrays of light values
 * are built in scratch storage held by the effect. Binding has to come before updating, since an
 * effect without bindings gets nothing written.
 */
#include "Engine/StandardEffectVariables.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/Log.h"
#include "Engine/MaterialEffect.h"
#include "Engine/SceneStandardVariableSource.h"
#include "Engine/StandardVariableSource.h"
#include "Engine/Technique.h"

#include <d3dx9math.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{

// Set through SetCurrent and not released here. Null means that GetCurrent falls back to the
// scene's own source.
StandardVariableSource* g_pStandardVariableSource = nullptr;
// One texture shared by all effects. The reference is held here and released when the device turns
// out to have changed.
IDirect3DCubeTexture9* g_pNormalizationCubeMap = nullptr;
// Kept only to be compared with the cache's present device; no reference is taken on it.
IDirect3DDevice9* g_pNormalizationCubeMapDevice = nullptr;
// Once set, it stops further attempts, so a failing creation is not repeated and logged on each
// update.
bool g_bNormalizationCubeMapFailed = false;

// A light term that would divide by zero gets this divisor instead: far enough to mean "no limit", small enough
// that the shader's own arithmetic on it stays finite.
constexpr float kSmallestDivisor = 1.0e-6f;
// The largest magnitude GetLightRangeTerm returns. It leaves headroom: a shader can still multiply
// it by about 3e8 before single precision overflows.
constexpr float kNoRangeLimit = 1.0e30f;

// The names a technique is asked for, with the number that the switch in
// UpdateStandardEffectVariables acts on. A new entry needs a case there too, as a number without
// one leaves its variable untouched.
const std::map<std::string, std::int32_t> kNames = {
    {"WorldViewProjectionMatrix", SVWorldViewProjectionMatrix},
    {"ViewProjectionMatrix", SVViewProjectionMatrix},
    {"WorldViewMatrix", SVWorldViewMatrix},
    {"WorldMatrix", SVWorldMatrix},
    {"InverseWorldMatrix", SVInverseWorldMatrix},
    {"EyePosition", SVEyePosition},
    {"TextureFactor", SVTextureFactor},
    {"InverseTransposeWorldMatrix", SVInverseTransposeWorldMatrix},
    {"NormalizationCubeMap", SVNormalizationCubeMap},
    {"LightPosition", SVLightPosition},
    {"LightRangeValues", SVLightRangeValues},
    {"LightMaterialAmbient", SVLightMaterialAmbient},
    {"LightMaterialDiffuse", SVLightMaterialDiffuse},
    {"LightMaterialSpecular", SVLightMaterialSpecular},
    {"MaterialDiffuse", SVMaterialDiffuse},
    {"EnvironmentType", SVEnvironmentType},
    {"InverseTransposeWorldViewMatrix", SVInverseTransposeWorldViewMatrix},
    {"SpecularType", SVSpecularType},
    {"InverseTransposeViewMatrix", SVInverseTransposeViewMatrix},
    {"FogColor", SVFogColor},
    {"FogDensity", SVFogDensity},
    {"FogLinearParameters", SVFogLinearParameters},
    {"Ambient", SVAmbient},
    {"AmbientColor", SVAmbientColor},
    {"LightRange", SVLightRange},
    {"LightDirection", SVLightDirection},
    {"ShaderLightParameters", SVShaderLightParameters},
    {"Time", SVTime},
    {"ProjectionMatrix", SVProjectionMatrix},
    {"ViewMatrix", SVViewMatrix},
    {"DepthBias", SVDepthBias},
    {"ClipPlane", SVClipPlane},
};

// Direct3D keeps float render states as raw bits in a DWORD. The bits are copied, not converted:
// 0x3F800000 gives 1.0, where a cast would give 1065353216.
float RenderStateFloat(CDeviceStateCache* cache, D3DRENDERSTATETYPE state)
{
    const DWORD bits = cache->GetRenderState(state);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

D3DXMATRIX Transform(CDeviceStateCache* cache, D3DTRANSFORMSTATETYPE type)
{
    const D3DMATRIX* matrix = cache->GetTransform(type);
    return matrix ? D3DXMATRIX(*matrix) : D3DXMATRIX();
}

D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX out;
    D3DXMatrixTranspose(&out, &matrix);
    return out;
}

D3DXMATRIX Inverse(const D3DXMATRIX& matrix)
{
    D3DXMATRIX out;
    // A singular matrix, for instance a world matrix that scales one axis to 0, has no inverse.
    // The identity then keeps the shader's input finite.
    if (!D3DXMatrixInverse(&out, nullptr, &matrix))
        D3DXMatrixIdentity(&out);
    return out;
}

void WriteVector(EffectVariable& variable, float x, float y, float z, float w)
{
    const float value[4] = {x, y, z, w};
    variable.SetVector(value);
}

// Splits a D3DCOLOR, alpha in the top byte, into floats from 0 to 1: 0xFF804000 gives red 0.502,
// green 0.251, blue 0 and alpha 1.
D3DCOLORVALUE ColorOf(DWORD color)
{
    return {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
            ((color >> 24) & 0xFF) / 255.0f};
}

// Which degenerate values of one light quantity were logged: each once, so a frame loop does not fill the log.
struct DegenerateReports
{
    bool zero = false;
    bool nan = false;
};

void ReportDegenerate(const char* what, float value, DegenerateReports& reports)
{
    const bool nan = std::isnan(value);
    // Zero and near-zero values share one flag, so after a logged 0 a later 1e-7 of the same
    // quantity stays silent. NaN has its own flag.
    bool& reported = nan ? reports.nan : reports.zero;
    if (reported)
        return;
    reported = true;
    const char* why = nan ? "NaN" : value == 0.0f ? "0" : "below 1e-06 in magnitude";
    LogPrintf(&g_MainLog, "Error: %s is %s; the shaders get a finite stand-in value\n", what, why);
}

// Infinities pass, as a formula divides by them to its limit. Values too close to 0 take the smallest divisor with
// their own sign, so that a quotient keeps the sign it heads for; NaN has none and takes the positive one.
float SafeDivisor(float value, const char* what, DegenerateReports& reports)
{
    // NaN fails this comparison and so falls through to the replacement below, like the values
    // that are too small.
    if (std::fabs(value) >= kSmallestDivisor)
        return value;
    ReportDegenerate(what, value, reports);
    // For example 1e-7 becomes 1e-6 and -1e-7 becomes -1e-6. copysign also sees the sign of a
    // zero, so -0.0 becomes -1e-6.
    return std::isnan(value) ? kSmallestDivisor : std::copysign(kSmallestDivisor, value);
}

D3DMATERIAL9 CurrentMaterial(CDeviceStateCache* cache)
{
    // Without a device the material stays all zero, which turns each product of material and light
    // colour into 0. The material is asked of the device itself, not of the cache.
    D3DMATERIAL9 material = {};
    if (cache->GetDevice())
        cache->GetDevice()->GetMaterial(&material);
    return material;
}

// The first enabled device light, false when none.
bool FirstEnabledLight(CDeviceStateCache* cache, D3DLIGHT9* light)
{
    // The lowest enabled slot decides. If its light cannot be read the result is false, and the
    // later slots are not tried.
    for (DWORD slot = 0; slot < CDeviceStateCache::kLightCount; ++slot)
        if (cache->IsLightEnabled(slot))
            return SUCCEEDED(cache->GetLight(slot, light));
    return false;
}

} // namespace

void StandardVariableSource::SetCurrent(StandardVariableSource* source)
{
    // Null is allowed and brings back the fallback in GetCurrent. The pointer is stored as it is,
    // so the source has to outlive its time as the current one.
    g_pStandardVariableSource = source;
}

StandardVariableSource* StandardVariableSource::GetCurrent()
{
    if (g_pStandardVariableSource)
        return g_pStandardVariableSource;
    return SceneStandardVariableSource::GetInstance();
}

const std::map<std::string, std::int32_t>& GetStandardVariableNames()
{
    return kNames;
}

float GetLightRangeTerm(float linearAttenuation)
{
    // Static, so the record is shared by all lights: once a zero has been logged for one light, a
    // zero in another is not logged again.
    static DegenerateReports reports;
    // Only zero and NaN are caught here, as the division below deals with very small values by its
    // cap. A zero keeps its sign: -0.0 gives -1e30.
    if (std::isnan(linearAttenuation) || linearAttenuation == 0.0f)
    {
        ReportDegenerate("a light's linear attenuation", linearAttenuation, reports);
        return std::isnan(linearAttenuation) ? kNoRangeLimit : std::copysign(kNoRangeLimit, linearAttenuation);
    }
    // An infinite attenuation gives the limit, 0.
    const double term = 0.04 / static_cast<double>(linearAttenuation);
    // An attenuation of 0.02 gives 2, while 1e-32 would give 4e30 and is capped to 1e30. The
    // quotient is a double because a tiny attenuation can push it beyond the range of a float,
    // which has to be seen before the conversion.
    if (std::fabs(term) > kNoRangeLimit)
        return term < 0 ? -kNoRangeLimit : kNoRangeLimit;
    return static_cast<float>(term);
}

void GetShaderLightParameters(float range, float smoothing, float out[4])
{
    // One record for each quantity, so a bad range that was logged does not hide a bad smoothing.
    // Both are shared by all lights.
    static DegenerateReports rangeReports;
    static DegenerateReports smoothingReports;
    const float r = SafeDivisor(range, "a light's shader range", rangeReports);
    const float s = SafeDivisor(smoothing, "a light's shader attenuation smoothing", smoothingReports);
    // An unlimited range outweighs any smoothing, an unlimited one included: r / s is then infinite, not NaN.
    const double quotient =
        std::isinf(r) ? (std::signbit(r) == std::signbit(s) ? HUGE_VAL : -HUGE_VAL) : static_cast<double>(r) / s;
    // Neither divisor is NaN or 0 after SafeDivisor and an infinite range was handled apart, so
    // the ratio may be infinite but is never NaN.
    const double ratio = quotient + 1.0;
    // A range of 10 with a smoothing of 2 gives -0.1, -0.5, 6 and about 0.167. An infinite range
    // gives a zero in the first place.
    out[0] = -1.0f / r;
    out[1] = -1.0f / s;
    // The clamp turns an infinite ratio, or one too large for a float, into plus or minus FLT_MAX.
    out[2] = static_cast<float>(std::min<double>(std::max<double>(ratio, -FLT_MAX), FLT_MAX));
    // The ratio is 0 when range and smoothing are equal with opposite signs, such as 2 and -2; 0
    // is then written in place of an infinite reciprocal. An infinite ratio gives 0 through the
    // division itself.
    out[3] = ratio == 0.0 ? 0.0f : static_cast<float>(1.0 / ratio);
}

void BindStandardEffectVariables(MaterialEffect& effect, Technique& technique)
{
    // The effect gets its own copy of the names, and the loop runs over that copy.
    effect.m_StandardNames = kNames;
    // Bindings are appended, never cleared here, so binding a second technique to the same effect
    // adds its variables to those of the first. Names the technique does not use get no binding
    // and cost nothing in an update.
    for (const auto& [name, number] : effect.m_StandardNames)
        if (technique.IsVariableUsed(name))
            effect.m_StandardBindings.push_back({technique.GetVariable(name), number});
}

IDirect3DCubeTexture9* GetNormalizationCubeMap()
{
    return g_pNormalizationCubeMap;
}

bool MakeNormalizationCubeMap()
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // A texture of an earlier device cannot be used on this one.
    if (g_pNormalizationCubeMap && g_pNormalizationCubeMapDevice != cache->GetDevice())
    {
        g_pNormalizationCubeMap->Release();
        g_pNormalizationCubeMap = nullptr;
    }
    // A texture already made, an earlier failure or a missing device ends the call here, so
    // calling again costs little.
    if (g_pNormalizationCubeMap || g_bNormalizationCubeMapFailed || !cache->GetDevice())
        return g_pNormalizationCubeMap != nullptr;
    // Noted before the creation, so that a later call can tell whether the texture belongs to the
    // device in use.
    g_pNormalizationCubeMapDevice = cache->GetDevice();
    // A managed texture survives a device reset, so only a different device forces a new one. The
    // edge of 256 and the single level must agree with the loops in CreateNormalizationCubeMap,
    // which fill 256 by 256 texels of level 0.
    const HRESULT hr = cache->CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &g_pNormalizationCubeMap);
    if (FAILED(hr) || !g_pNormalizationCubeMap)
    {
        LogPrintf(&g_MainLog, "Failed to create normalization cube map: %s\n", DXGetErrorString(hr));
        g_pNormalizationCubeMap = nullptr;
        g_bNormalizationCubeMapFailed = true;
        return false;
    }
    if (!CreateNormalizationCubeMap())
        g_bNormalizationCubeMapFailed = true;
    return true;
}

// Fills the six faces so that each texel holds the unit vector pointing from the cube's centre
// towards it, packed into a colour. A lookup with an unnormalized vector then returns its
// normalized direction.
bool CreateNormalizationCubeMap()
{
    if (!g_pNormalizationCubeMap)
        return true;
    // The order matters: the switch below goes by the index in this array, not by the Direct3D
    // face constant.
    const D3DCUBEMAP_FACES faces[6] = {D3DCUBEMAP_FACE_POSITIVE_X, D3DCUBEMAP_FACE_NEGATIVE_X,
                                       D3DCUBEMAP_FACE_POSITIVE_Y, D3DCUBEMAP_FACE_NEGATIVE_Y,
                                       D3DCUBEMAP_FACE_POSITIVE_Z, D3DCUBEMAP_FACE_NEGATIVE_Z};
    for (int face = 0; face < 6; ++face)
    {
        IDirect3DSurface9* surface = nullptr;
        HRESULT hr = g_pNormalizationCubeMap->GetCubeMapSurface(faces[face], 0, &surface);
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(hr))
            hr = surface->LockRect(&locked, nullptr, 0);
        if (FAILED(hr))
        {
            // The surface is null if it could not be obtained and held if only the lock failed, so
            // it is released on the second path alone. Faces filled before the failure keep their
            // contents.
            LogPrintf(&g_MainLog, "Failed to lock normalization cube map surface: %s\n", DXGetErrorString(hr));
            if (surface)
                surface->Release();
            return false;
        }
        for (int y = 0; y < 256; ++y)
        {
            // Rows are Pitch bytes apart, which may be more than 256 * 4.
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(locked.pBits) +
                                                         static_cast<size_t>(y) * size_t(locked.Pitch));
            for (int x = 0; x < 256; ++x)
            {
                // Maps the texel index to the face's span: 0 gives -1, 128 gives 0 and 255 gives
                // about 0.992.
                const float s = x / 256.0f * 2.0f - 1.0f;
                const float t = y / 256.0f * 2.0f - 1.0f;
                D3DXVECTOR3 d;
                // Each case fixes the face's main axis at 1 or -1 and lays s and t along the other
                // two as Direct3D orients that face. With one component of magnitude 1 the vector
                // is never zero, so it can always be normalized.
                switch (face)
                {
                case 0:
                    d = D3DXVECTOR3(1.0f, -t, -s);
                    break;
                case 1:
                    d = D3DXVECTOR3(-1.0f, -t, s);
                    break;
                case 2:
                    d = D3DXVECTOR3(s, 1.0f, t);
                    break;
                case 3:
                    d = D3DXVECTOR3(s, -1.0f, -t);
                    break;
                case 4:
                    d = D3DXVECTOR3(s, -t, 1.0f);
                    break;
                default:
                    d = D3DXVECTOR3(-s, -t, -1.0f);
                    break;
                }
                D3DXVec3Normalize(&d, &d);
                // Packs -1 to 1 into a byte, rounding to nearest: -1 gives 0, 0 gives 128 and 1
                // gives 255. The end checks catch results that rounding pushed slightly out of
                // range.
                auto toByte = [](float v) -> std::uint32_t {
                    const float u = v * 0.5f + 0.5f;
                    if (u >= 1.0f)
                        return 255;
                    if (u <= 0.0f)
                        return 0;
                    return static_cast<std::uint32_t>(u * 255.0f + 0.5f);
                };
                // Red, green and blue carry x, y and z. The middle of the positive X face has the
                // direction (1, 0, 0) and becomes 0xFF8080.
                row[x] = toByte(d.x) << 16 | toByte(d.y) << 8 | toByte(d.z);
            }
        }
        surface->UnlockRect();
        surface->Release();
    }
    return true;
}

namespace StandardEffectVariables
{

void WorldViewProjectionMatrix(MaterialEffect& effect, EffectVariable& variable)
{
    CDeviceStateCache* cache = effect.GetStateCache();
    // Direct3D matrices act on row vectors, so the product reads in the order of use: world, view,
    // projection. It is transposed as a whole just before it is handed over, as are the other
    // plain matrices here.
    const D3DXMATRIX m =
        Transposed(Transform(cache, D3DTS_WORLD) * Transform(cache, D3DTS_VIEW) * Transform(cache, D3DTS_PROJECTION));
    variable.SetMatrix(&m);
}

void ViewProjectionMatrix(MaterialEffect& effect, EffectVariable& variable)
{
    CDeviceStateCache* cache = effect.GetStateCache();
    const D3DXMATRIX m = Transposed(Transform(cache, D3DTS_VIEW) * Transform(cache, D3DTS_PROJECTION));
    variable.SetMatrix(&m);
}

void WorldViewMatrix(MaterialEffect& effect, EffectVariable& variable)
{
    CDeviceStateCache* cache = effect.GetStateCache();
    const D3DXMATRIX m = Transposed(Transform(cache, D3DTS_WORLD) * Transform(cache, D3DTS_VIEW));
    variable.SetMatrix(&m);
}

void WorldMatrix(MaterialEffect& effect, EffectVariable& variable)
{
    const D3DXMATRIX m = Transposed(Transform(effect.GetStateCache(), D3DTS_WORLD));
    variable.SetMatrix(&m);
}

void InverseWorldMatrix(MaterialEffect& effect, EffectVariable& variable)
{
    // Inverted first and then transposed for the hand-over, like the plain world matrix.
    const D3DXMATRIX m = Transposed(Inverse(Transform(effect.GetStateCache(), D3DTS_WORLD)));
    variable.SetMatrix(&m);
}

void InverseTransposeWorldMatrix(MaterialEffect& effect, EffectVariable& variable)
{
    // No Transposed call here: the wanted matrix is the transpose of the inverse, and the
    // transposition for the hand-over would undo that one. The plain inverse is therefore already
    // in the layout to be written. The other two inverse transpose functions rely on the same
    // cancellation.
    const D3DXMATRIX m = Inverse(Transform(effect.GetStateCache(), D3DTS_WORLD));
    variable.SetMatrix(&m);
}

void InverseTransposeWorldViewMatrix(MaterialEffect& effect, EffectVariable& variable)
{
    CDeviceStateCache* cache = effect.GetStateCache();
    // The product is inverted as one matrix, so if either the world or the view matrix is singular
    // the whole result falls back to the identity.
    const D3DXMATRIX m = Inverse(Transform(cache, D3DTS_WORLD) * Transform(cache, D3DTS_VIEW));
    variable.SetMatrix(&m);
}

void InverseTransposeViewMatrix(MaterialEffect& effect, EffectVariable& variable)
{
    const D3DXMATRIX m = Inverse(Transform(effect.GetStateCache(), D3DTS_VIEW));
    variable.SetMatrix(&m);
}

void ProjectionMatrix(MaterialEffect& effect, EffectVariable& variable)
{
    const D3DXMATRIX m = Transposed(Transform(effect.GetStateCache(), D3DTS_PROJECTION));
    variable.SetMatrix(&m);
}

void ViewMatrix(MaterialEffect& effect, EffectVariable& variable)
{
    const D3DXMATRIX m = Transposed(Transform(effect.GetStateCache(), D3DTS_VIEW));
    variable.SetMatrix(&m);
}

void TextureFactor(MaterialEffect& effect, EffectVariable& variable)
{
    // The first match wins: the diffuse map if its slot is present, then the projection map, and
    // the diffuse alpha map when neither is.
    DiffuseMap* map = &effect.GetDiffuseAlphaMap();
    if (effect.IsSlotPresent(SlotDiffuse))
        map = &effect.GetDiffuseMap();
    else if (effect.IsSlotPresent(SlotProjection))
        map = &effect.GetProjectionMap();
    // Only the top byte, the alpha of a D3DCOLOR, is filled; an alpha of 128 gives 0x80000000. The
    // cast to unsigned comes before the shift so that a high alpha does not run into a sign bit.
    variable.SetDWORD(static_cast<std::uint32_t>(map->GetAlpha()) << 24);
}

void NormalizationCubeMap(MaterialEffect&, EffectVariable& variable)
{
    // After a failure the variable keeps whatever it held.
    if (g_bNormalizationCubeMapFailed)
        return;
    // The texture is made on first use, and again after a device change, so it costs nothing until
    // an effect asks for it.
    MakeNormalizationCubeMap();
    variable.SetTexture(GetNormalizationCubeMap());
}

void MaterialDiffuse(MaterialEffect& effect, EffectVariable& variable)
{
    const D3DCOLORVALUE d = CurrentMaterial(effect.GetStateCache()).Diffuse;
    WriteVector(variable, d.r, d.g, d.b, d.a);
}

void EnvironmentType(MaterialEffect& effect, EffectVariable& variable)
{
    variable.SetDWORD(effect.GetEnvironmentMap().GetCubeTexture() ? 3 : 2);
}

void SpecularType(MaterialEffect& effect, EffectVariable& variable)
{
    variable.SetDWORD(effect.GetSpecularMap().GetCubeTexture() ? 3 : 2);
}

void Ambient(MaterialEffect& effect, EffectVariable& variable)
{
    variable.SetDWORD(effect.GetStateCache()->GetRenderState(D3DRS_AMBIENT));
}

} // namespace StandardEffectVariables

namespace
{

// The light variables form two separate runs of numbers. The test relies on each run being
// unbroken, so a number put inside one of them would be taken for a light variable.
bool IsLightVariable(std::int32_t number)
{
    return (number >= SVLightPosition && number <= SVLightMaterialSpecular) ||
           (number >= SVLightRange && number <= SVShaderLightParameters);
}

// Which of the eight scratch arrays holds the elements of a light variable.
int LightScratchIndex(std::int32_t number)
{
    // The first run, five numbers from SVLightPosition on, takes 0 to 4; the second starts at 5
    // and takes 5 to 7. Reordering the numbers or adding to a run shifts these indices and needs a
    // matching change here.
    return number <= SVLightMaterialSpecular ? number - SVLightPosition : number - SVLightRange + 5;
}

// Elements the array form of a light variable writes, for its capacity and the number of active lights.
size_t LightArrayLength(std::int32_t number, size_t capacity, size_t activeLights)
{
    // With a capacity of 8 and 3 active lights, positions, diffuse colours, ranges and directions
    // come to 8 elements, so that the places without a light are overwritten too. The remaining
    // kinds come to 3.
    switch (number)
    {
    case SVLightPosition:
    case SVLightMaterialDiffuse:
    case SVLightRange:
    case SVLightDirection:
        return capacity;
    case SVLightRangeValues:
    case SVLightMaterialAmbient:
        return activeLights;
    default:
        return std::min(capacity, activeLights);
    }
}

} // namespace

// Writes current values into all bound variables of the effect. lightIndex matters only to the
// single, non-array forms of range, direction and shader light parameters; array forms cover the
// active lights at once. State is read anew on each call, so the device state has to be set before
// it.
void UpdateStandardEffectVariables(MaterialEffect& effect, std::int32_t lightIndex)
{
    CDeviceStateCache* cache = effect.m_pCache;
    StandardVariableSource* source = StandardVariableSource::GetCurrent();
    size_t activeLights = 0;
    // False when there is no source or the source cannot count lights. The light arrays and the
    // single values of an indexed light are then left alone.
    const bool hasLightManager = source && source->GetActiveLightCount(&activeLights);
    // Read once and used by the ambient colour as well as the ambient light terms, so they agree
    // within one update.
    const D3DCOLORVALUE globalAmbient = ColorOf(cache->GetRenderState(D3DRS_AMBIENT));

    // Several variables may show one scratch array (the technique's and the ambient technique's): it is grown to
    // the largest length of this update before any of them is pointed into it, so that none is left pointing
    // into storage that a later, longer one reallocated.
    if (hasLightManager)
    {
        for (const StandardVariableBinding& binding : effect.m_StandardBindings)
        {
            if (!binding.variable || binding.variable->GetKind() != TVVectorArray || !IsLightVariable(binding.number))
                continue;
            // Counted in floats, four to an element: 70 elements need 280.
            const size_t length =
                LightArrayLength(binding.number, binding.variable->GetArrayCapacity(), activeLights) * 4;
            // Scratch arrays only grow. The first growth goes to at least 256 floats, or 64
            // elements, so small changes in the number of lights do not reallocate.
            std::vector<float>& values = effect.m_LightArrays[LightScratchIndex(binding.number)];
            if (values.size() < length)
                values.resize(std::max<size_t>(length, 256));
        }
    }

    for (StandardVariableBinding& binding : effect.m_StandardBindings)
    {
        if (!binding.variable)
            continue;
        EffectVariable& variable = *binding.variable;
        // A light variable is served either as an array over the active lights or as a single
        // vector, depending on how the effect declares it.
        const bool array = variable.GetKind() == TVVectorArray;
        const std::int32_t number = binding.number;
        switch (number)
        {
        case SVWorldViewProjectionMatrix:
            StandardEffectVariables::WorldViewProjectionMatrix(effect, variable);
            break;
        case SVViewProjectionMatrix:
            StandardEffectVariables::ViewProjectionMatrix(effect, variable);
            break;
        case SVWorldViewMatrix:
            StandardEffectVariables::WorldViewMatrix(effect, variable);
            break;
        case SVWorldMatrix:
            StandardEffectVariables::WorldMatrix(effect, variable);
            break;
        case SVInverseWorldMatrix:
            StandardEffectVariables::InverseWorldMatrix(effect, variable);
            break;
        case SVInverseTransposeWorldMatrix:
            StandardEffectVariables::InverseTransposeWorldMatrix(effect, variable);
            break;
        case SVInverseTransposeWorldViewMatrix:
            StandardEffectVariables::InverseTransposeWorldViewMatrix(effect, variable);
            break;
        case SVInverseTransposeViewMatrix:
            StandardEffectVariables::InverseTransposeViewMatrix(effect, variable);
            break;
        case SVProjectionMatrix:
            StandardEffectVariables::ProjectionMatrix(effect, variable);
            break;
        case SVViewMatrix:
            StandardEffectVariables::ViewMatrix(effect, variable);
            break;
        case SVEyePosition: {
            D3DVECTOR eye = {0.0f, 0.0f, 0.0f};
            // The eye is reset after a failed call as well, because the source may have changed it
            // before giving up.
            if (!source || !source->GetEyePosition(&eye))
                eye = {0.0f, 0.0f, 0.0f};
            WriteVector(variable, eye.x, eye.y, eye.z, 0.0f);
            break;
        }
        case SVTextureFactor:
            StandardEffectVariables::TextureFactor(effect, variable);
            break;
        case SVNormalizationCubeMap:
            StandardEffectVariables::NormalizationCubeMap(effect, variable);
            break;
        case SVMaterialDiffuse:
            StandardEffectVariables::MaterialDiffuse(effect, variable);
            break;
        case SVEnvironmentType:
            StandardEffectVariables::EnvironmentType(effect, variable);
            break;
        case SVSpecularType:
            StandardEffectVariables::SpecularType(effect, variable);
            break;
        case SVFogColor: {
            const D3DCOLORVALUE c = ColorOf(cache->GetRenderState(D3DRS_FOGCOLOR));
            WriteVector(variable, c.r, c.g, c.b, c.a);
            break;
        }
        case SVFogDensity: {
            const float density = RenderStateFloat(cache, D3DRS_FOGDENSITY);
            WriteVector(variable, density, density, density, density);
            break;
        }
        // Slope and end are enough for linear fog, (end - distance) * slope. A start of 10 and an
        // end of 50 give 0.025 and 50, so a distance of 30 comes to 0.5.
        case SVFogLinearParameters: {
            const float start = RenderStateFloat(cache, D3DRS_FOGSTART);
            const float end = RenderStateFloat(cache, D3DRS_FOGEND);
            // Fog that starts where it ends has no ramp: a zero slope rather than an infinite one.
            const float span = end - start;
            WriteVector(variable, span != 0.0f ? 1.0f / span : 0.0f, end, 0.0f, 0.0f);
            break;
        }
        case SVAmbient:
            StandardEffectVariables::Ambient(effect, variable);
            break;
        case SVAmbientColor:
            WriteVector(variable, globalAmbient.r, globalAmbient.g, globalAmbient.b, globalAmbient.a);
            break;
        case SVTime: {
            const float time = static_cast<float>(effect.m_Timer.GetTime());
            WriteVector(variable, time, time, time, time);
            break;
        }
        case SVDepthBias:
            WriteVector(variable, RenderStateFloat(cache, D3DRS_DEPTHBIAS), 0.0f, 0.0f, 0.0f);
            break;
        case SVClipPlane: {
            // This default gives 1 for every point, so with clipping off nothing lies behind the
            // plane.
            float plane[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            // Bit 0 stands for clip plane 0, the only one passed on; other enabled planes have no
            // effect here.
            if ((cache->GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) && cache->GetDevice())
                cache->GetDevice()->GetClipPlane(0, plane);
            variable.SetVector(plane);
            break;
        }
        case SVLightPosition:
        case SVLightRangeValues:
        case SVLightMaterialAmbient:
        case SVLightMaterialDiffuse:
        case SVLightMaterialSpecular:
        case SVLightRange:
        case SVLightDirection:
        case SVShaderLightParameters: {
            // Variables with the same number share a scratch array. Their contents are computed
            // from the same lights, so a later one rewrites the same values where they overlap.
            const int scratch = LightScratchIndex(number);
            if (array)
            {
                // Without a source that counts lights the array keeps its earlier contents.
                if (!hasLightManager)
                    break;
                // Read once per variable, outside the loop, since it is the same for all lights.
                const D3DMATERIAL9 material = CurrentMaterial(cache);
                const size_t n = activeLights;
                const size_t c = variable.GetArrayCapacity();
                const size_t length = LightArrayLength(number, c, n);
                // Without a light the range values are left as they are; every other array is written, a count of
                // 0 included, so that no light's values stay on after it went out.
                if (length == 0 && number == SVLightRangeValues)
                    break;
                // Grown above for the whole update.
                std::vector<float>& values = effect.m_LightArrays[scratch];
                for (size_t i = 0; i < length; ++i)
                {
                    // Element i takes the floats 4 * i to 4 * i + 3, so element 2 starts at float
                    // 8.
                    float* e = &values[i * 4];
                    // Elements past the last active light occur in the kinds whose length is the
                    // capacity. They must not reach GetActiveLight, whose index has to stay below
                    // the light count.
                    const bool lit = i < n && (number != SVLightMaterialDiffuse || i < std::min(c, n));
                    if (!lit)
                    {
                        // An unused position goes to the far end of the float range instead of the
                        // origin, where it would look like a real light; the other kinds become 0.
                        const float unlit = number == SVLightPosition ? FLT_MAX : 0.0f;
                        e[0] = e[1] = e[2] = unlit;
                        e[3] = 0.0f;
                        continue;
                    }
                    // Returned by value or copied here, so the reference below stays good for the
                    // whole loop step.
                    const ShaderLight light = source->GetActiveLight(i);
                    const D3DLIGHT9& l = light.light;
                    switch (number)
                    {
                    case SVLightPosition:
                        std::copy(light.positionRow, light.positionRow + 4, e);
                        break;
                    case SVLightRangeValues:
                        e[0] = l.Attenuation0;
                        e[1] = l.Attenuation1;
                        e[2] = l.Attenuation2;
                        // The fourth component is derived from the linear attenuation beside it
                        // and is finite even when that is 0.
                        e[3] = GetLightRangeTerm(l.Attenuation1);
                        break;
                    case SVLightMaterialAmbient:
                        // The global ambient is added to the light's own before the material
                        // scales the sum: a material of 0.5, a light of 0.2 and a global 0.4 give
                        // 0.3.
                        e[0] = material.Ambient.r * (l.Ambient.r + globalAmbient.r);
                        e[1] = material.Ambient.g * (l.Ambient.g + globalAmbient.g);
                        e[2] = material.Ambient.b * (l.Ambient.b + globalAmbient.b);
                        e[3] = 0.0f;
                        break;
                    case SVLightMaterialDiffuse:
                        e[0] = material.Diffuse.r * l.Diffuse.r;
                        e[1] = material.Diffuse.g * l.Diffuse.g;
                        e[2] = material.Diffuse.b * l.Diffuse.b;
                        e[3] = 1.0f;
                        break;
                    case SVLightMaterialSpecular:
                        e[0] = material.Specular.r * l.Specular.r;
                        e[1] = material.Specular.g * l.Specular.g;
                        e[2] = material.Specular.b * l.Specular.b;
                        e[3] = material.Specular.a * l.Specular.a;
                        break;
                    case SVLightRange:
                        e[0] = e[1] = e[2] = light.shaderRange;
                        e[3] = 0.0f;
                        break;
                    case SVLightDirection:
                        e[0] = l.Direction.x;
                        e[1] = l.Direction.y;
                        e[2] = l.Direction.z;
                        e[3] = 0.0f;
                        break;
                    default:
                        // Reached only by SVShaderLightParameters, as the other light numbers have
                        // their own cases. It writes all four floats of the element.
                        GetShaderLightParameters(light.shaderRange, light.attenuationSmooth, e);
                        break;
                    }
                }
                // The variable is pointed at the scratch storage, so the vector must not be
                // resized after this within the update.
                variable.SetVectorArray(values.data(), static_cast<std::uint32_t>(length));
                break;
            }
            // The second run of numbers describes one particular light, chosen by lightIndex. The
            // first run, handled further down, uses the first enabled device light instead.
            if (number >= SVLightRange)
            {
                // The light of this pass; an index beyond the active lights leaves the variable as it was.
                if (!hasLightManager || lightIndex < 0 || size_t(lightIndex) >= activeLights)
                    break;
                // The check above makes the conversion to size_t valid: a negative index never
                // gets here.
                const ShaderLight light = source->GetActiveLight(size_t(lightIndex));
                if (number == SVLightRange)
                    WriteVector(variable, light.shaderRange, light.shaderRange, light.shaderRange, light.shaderRange);
                else if (number == SVLightDirection)
                    WriteVector(variable, light.direction.x, light.direction.y, light.direction.z, 0.0f);
                else
                {
                    float parameters[4];
                    GetShaderLightParameters(light.shaderRange, light.attenuationSmooth, parameters);
                    variable.SetVector(parameters);
                }
                break;
            }
            // Each light pass writes these itself.
            if (effect.m_bPerLight)
                break;
            // Starts at zero, so with no light enabled the material terms are still written:
            // ambient becomes material times global ambient, diffuse (0, 0, 0, 1) and specular 0.
            // Position and range values need a light and otherwise stay as they were. Specular is
            // scaled by 3.3 here, which the array form does not do.
            D3DLIGHT9 l = {};
            const bool lit = FirstEnabledLight(cache, &l);
            const D3DMATERIAL9 material = CurrentMaterial(cache);
            if (number == SVLightPosition && lit)
                WriteVector(variable, l.Position.x, l.Position.y, l.Position.z, 0.0f);
            else if (number == SVLightRangeValues && lit)
                WriteVector(variable, l.Attenuation0, l.Attenuation1, l.Attenuation2,
                            GetLightRangeTerm(l.Attenuation1));
            else if (number == SVLightMaterialAmbient)
                WriteVector(variable, material.Ambient.r * (l.Ambient.r + globalAmbient.r),
                            material.Ambient.g * (l.Ambient.g + globalAmbient.g),
                            material.Ambient.b * (l.Ambient.b + globalAmbient.b), 0.0f);
            else if (number == SVLightMaterialDiffuse)
                WriteVector(variable, material.Diffuse.r * l.Diffuse.r, material.Diffuse.g * l.Diffuse.g,
                            material.Diffuse.b * l.Diffuse.b, 1.0f);
            else if (number == SVLightMaterialSpecular)
                WriteVector(variable, 3.3f * material.Specular.r * l.Specular.r,
                            3.3f * material.Specular.g * l.Specular.g, 3.3f * material.Specular.b * l.Specular.b,
                            3.3f * material.Specular.a * l.Specular.a);
            break;
        }
        // A number without a case leaves its variable as it was.
        default:
            break;
        }
    }
}
