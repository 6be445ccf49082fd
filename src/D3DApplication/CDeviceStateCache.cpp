/*
 * Stands between the engine and the Direct3D 9 device: it remembers what the device holds, drops
 * calls that would change nothing, and can put states back. SetDevice must come first, because it
 * fills the picture with a fresh device's values and most other methods call the device directly.
 * Setters record old values in the current undo level, which PushStates opens and PopStates
 * replays. Resource creation goes through here so memory can be counted. ResetDevice has the
 * registered device objects let go of their resources, resets, and starts the picture afresh.
 */
#include "Engine/CDeviceStateCache.h"
#include "Engine/CBufferManager.h"
#include "Engine/ProcessObjectOrder.h"
#include "Engine/StartupProfile.h"

#include "Engine/CDeviceObject.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/ImageFiles.h"
#include "Engine/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace
{
// The spacing of floats just above 1.0; the projection code uses it as the limit below which a
// value counts as zero.
constexpr float kEpsilon = 1.1920929e-7f;

// Remembers that the exit clean-up has run, so that device objects destroyed later find no cache instead of
// one built anew in freed storage.
struct CacheHolderAtExit
{
    // Owns the single cache. GetInstance fills it on first use, and the destructor below empties
    // it at exit.
    std::unique_ptr<CDeviceStateCache> cache;
    bool bGone = false;
    ~CacheHolderAtExit()
    {
        cache.reset();
        bGone = true;
    }
};
CacheHolderAtExit g_CacheHolder TARNWICK_PROCESS_OBJECT(9);

std::unique_ptr<CDeviceStateCache>& CacheHolder()
{
    return g_CacheHolder.cache;
}

// One copy for the whole process, zero until the first successful read; GetDeviceCaps hands out
// its address.
D3DCAPS9 g_DeviceCaps;

// Direct3D takes float states as the raw bits in a DWORD. memcpy keeps those bits without breaking
// aliasing rules: 1.0f becomes 0x3F800000, while a cast would give 1.
DWORD FloatBits(float f)
{
    DWORD bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// One table serves three users: SetDevice takes the starting values from it, GetRenderStateName
// the names, and VerifyStates picks its random states from it.
struct NamedRenderState
{
    D3DRENDERSTATETYPE state;
    // Raw bits as the device stores them, so for float states 0x3F800000 means 1.0.
    DWORD freshValue;
    const char* name;
};

// What a freshly created or reset device holds, in the order the state names are listed. Fog start and the
// point scale factors B and C start at 0 on the device; a cache that believed 1.0 would skip a later set to 1.0.
const NamedRenderState kRenderStates[] = {
    {D3DRS_ZENABLE, 1, "ZEnable"},
    {D3DRS_FILLMODE, D3DFILL_SOLID, "FillMode"},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD, "ShadeMode"},
    {D3DRS_ZWRITEENABLE, 1, "ZWriteEnable"},
    {D3DRS_ALPHATESTENABLE, 0, "AlphaTestEnable"},
    {D3DRS_LASTPIXEL, 1, "LastPixel"},
    {D3DRS_SRCBLEND, D3DBLEND_ONE, "SrcBlend"},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO, "DestBlend"},
    {D3DRS_CULLMODE, D3DCULL_CCW, "CullMode"},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL, "ZFunc"},
    {D3DRS_ALPHAREF, 0, "AlphaRef"},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS, "AlphaFunc"},
    {D3DRS_DITHERENABLE, 0, "DitherEnable"},
    {D3DRS_ALPHABLENDENABLE, 0, "AlphaBlendEnable"},
    {D3DRS_FOGENABLE, 0, "FogEnable"},
    {D3DRS_SPECULARENABLE, 0, "SpecularEnable"},
    {D3DRS_FOGCOLOR, 0, "FogColor"},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE, "FogTableMode"},
    {D3DRS_FOGSTART, 0, "FogStart"},
    {D3DRS_FOGEND, 0x3F800000, "FogEnd"},
    {D3DRS_FOGDENSITY, 0x3F800000, "FogDensity"},
    {D3DRS_DEPTHBIAS, 0, "DepthBias"},
    {D3DRS_RANGEFOGENABLE, 0, "RangeFogEnable"},
    {D3DRS_STENCILENABLE, 0, "StencilEnable"},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP, "StencilFail"},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP, "StencilZFail"},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP, "StencilPass"},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS, "StencilFunc"},
    {D3DRS_STENCILREF, 0, "StencilRef"},
    {D3DRS_STENCILMASK, 0xFFFFFFFF, "StencilMask"},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF, "StencilWriteMask"},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF, "TextureFactor"},
    {D3DRS_WRAP0, 0, "Wrap0"},
    {D3DRS_WRAP1, 0, "Wrap1"},
    {D3DRS_WRAP2, 0, "Wrap2"},
    {D3DRS_WRAP3, 0, "Wrap3"},
    {D3DRS_WRAP4, 0, "Wrap4"},
    {D3DRS_WRAP5, 0, "Wrap5"},
    {D3DRS_WRAP6, 0, "Wrap6"},
    {D3DRS_WRAP7, 0, "Wrap7"},
    {D3DRS_CLIPPING, 1, "Clipping"},
    {D3DRS_LIGHTING, 1, "Lighting"},
    {D3DRS_AMBIENT, 0, "Ambient"},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE, "FogVertexMode"},
    {D3DRS_COLORVERTEX, 1, "ColorVertex"},
    {D3DRS_LOCALVIEWER, 1, "LocalViewer"},
    {D3DRS_NORMALIZENORMALS, 0, "NormalizeNormals"},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1, "DiffuseMaterialSource"},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2, "SpecularMaterialSource"},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL, "AmbientMaterialSource"},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL, "EmissiveMaterialSource"},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE, "VertexBlend"},
    {D3DRS_CLIPPLANEENABLE, 0, "ClipPlaneEnable"},
    {D3DRS_POINTSIZE, 0x3F800000, "PointSize"},
    {D3DRS_POINTSIZE_MIN, 0x3F800000, "PointSizeMin"},
    {D3DRS_POINTSPRITEENABLE, 0, "PointSpriteEnable"},
    {D3DRS_POINTSCALEENABLE, 0, "PointScaleEnable"},
    {D3DRS_POINTSCALE_A, 0x3F800000, "PointScaleA"},
    {D3DRS_POINTSCALE_B, 0, "PointScaleB"},
    {D3DRS_POINTSCALE_C, 0, "PointScaleC"},
    {D3DRS_MULTISAMPLEANTIALIAS, 1, "MultiSampleAntialias"},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF, "MultiSampleMask"},
    {D3DRS_PATCHEDGESTYLE, 0, "PatchEdgeStyle"},
    {D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE, "DebugMonitorToken"},
    {D3DRS_POINTSIZE_MAX, 0, "PointSizeMax"},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, 0, "IndexedVertexBlendEnable"},
    {D3DRS_COLORWRITEENABLE, 0xF, "ColorWriteEnable"},
    {D3DRS_TWEENFACTOR, 0, "TweenFactor"},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD, "BlendOp"},
};

// VerifyStates draws an index from 0 to 16 into these 17 entries; that range has to follow when
// entries are added or removed.
const std::pair<DWORD, const char*> kStageStateNames[] = {
    {D3DTSS_COLOROP, "ColorOp"},
    {D3DTSS_COLORARG1, "ColorArg1"},
    {D3DTSS_COLORARG2, "ColorArg2"},
    {D3DTSS_ALPHAOP, "AlphaOp"},
    {D3DTSS_ALPHAARG1, "AlphaArg1"},
    {D3DTSS_ALPHAARG2, "AlphaArg2"},
    {D3DTSS_BUMPENVMAT00, "BumpEnvMat00"},
    {D3DTSS_BUMPENVMAT01, "BumpEnvMat01"},
    {D3DTSS_BUMPENVMAT10, "BumpEnvMat10"},
    {D3DTSS_BUMPENVMAT11, "BumpEnvMat11"},
    {D3DTSS_TEXCOORDINDEX, "TexCoordIndex"},
    {D3DTSS_BUMPENVLSCALE, "BumpEnvLScale"},
    {D3DTSS_BUMPENVLOFFSET, "BumpEnvLOffset"},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags"},
    {D3DTSS_COLORARG0, "ColorArg0"},
    {D3DTSS_ALPHAARG0, "AlphaArg0"},
    {D3DTSS_RESULTARG, "ResultArg"},
};

// Maps the scattered transform types onto a small dense array: 1 to 3 for view, world and
// projection, 4 to 6 for the further world matrices, 7 to 14 for the texture matrices.
// D3DTS_TEXTURE3, for example, lands in 10. Types not listed share slot 0.
int TransformSlot(D3DTRANSFORMSTATETYPE type)
{
    // The world types are macros that cast numbers outside the enumerators, so the switch works on
    // the plain number.
    switch (static_cast<DWORD>(type))
    {
    case D3DTS_VIEW:
        return 1;
    case D3DTS_WORLD:
        return 2;
    case D3DTS_PROJECTION:
        return 3;
    case D3DTS_WORLD1:
        return 4;
    case D3DTS_WORLD2:
        return 5;
    case D3DTS_WORLD3:
        return 6;
    default:
        if (static_cast<DWORD>(type) >= D3DTS_TEXTURE0 && static_cast<DWORD>(type) <= D3DTS_TEXTURE7)
            return 7 + (type - D3DTS_TEXTURE0);
        return 0;
    }
}

// DXT1 packs 4x4 texels into 8 bytes and the other DXT formats into 16, which is one byte per
// texel. A 256x256 level takes 32768 bytes in DXT1, 65536 in DXT5 and 262144 in A8R8G8B8.
uint32_t LevelSize(D3DFORMAT format, uint32_t width, uint32_t height)
{
    if (format == D3DFMT_DXT1)
        return (width * height / 16) * 8;
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 || format == D3DFMT_DXT5)
        return width * height;
    return GetFormatBytesPerPixel(format) * width * height;
}
} // namespace

CDeviceStateCache::CDeviceStateCache()
{
    std::memset(m_TextureStageStates, 0, sizeof(m_TextureStageStates));
    std::memset(m_SamplerStates, 0, sizeof(m_SamplerStates));
    std::memset(m_RenderStates, 0, sizeof(m_RenderStates));
    std::memset(m_Transforms, 0, sizeof(m_Transforms));
    // All undo storage up front: setting, pushing and popping never allocate.
    m_pTextureStageUndo = new UndoLevel<kStageCount * kStageTypeCount, StageChange>[kUndoLevelCount]();
    m_pSamplerUndo = new UndoLevel<kSamplerCount * kSamplerTypeCount, StageChange>[kUndoLevelCount]();
    m_pRenderUndo = new UndoLevel<kRenderStateCount, RenderChange>[kUndoLevelCount]();
    for (LightEntry& entry : m_Lights)
    {
        std::memset(&entry, 0, sizeof(entry));
        // Zero is not a valid light type, so a cleared entry still needs one.
        entry.light.Type = D3DLIGHT_POINT;
    }
    m_ClipPlane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
    m_WorldClipPlane = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
}

CDeviceStateCache::~CDeviceStateCache()
{
    delete[] m_pTextureStageUndo;
    delete[] m_pSamplerUndo;
    delete[] m_pRenderUndo;
}

// Builds the cache on first use and returns the same one afterwards. Code that may run during exit
// has to use PeekInstance, which never builds.
CDeviceStateCache* CDeviceStateCache::GetInstance()
{
    std::unique_ptr<CDeviceStateCache>& holder = CacheHolder();
    if (!holder)
    {
        // Building may re-enter through a first use; the newest instance wins and the older one goes.
        std::unique_ptr<CDeviceStateCache> created(new CDeviceStateCache());
        holder = std::move(created);
    }
    return holder.get();
}

CDeviceStateCache* CDeviceStateCache::PeekInstance()
{
    return g_CacheHolder.bGone ? nullptr : g_CacheHolder.cache.get();
}

// Takes over a device that has just been created or reset, or null. Nothing is sent to it: the
// cache simply assumes the default values. Calling this for a device whose states were already
// changed would make later setters skip calls that are needed.
void CDeviceStateCache::SetDevice(IDirect3DDevice9* device)
{
    // Another device has failed no reset yet.
    if (device != m_pDevice)
    {
        m_ResetFailures = 0;
        m_LastResetResult = S_OK;
        m_LoggedResetLines.clear();
    }
    m_pDevice = device;
    // Forces the next GetDeviceCaps to read again, even if the new device has the same address as
    // the old one.
    m_pCapsDevice = nullptr;
    for (const NamedRenderState& entry : kRenderStates)
        m_RenderStates[entry.state] = entry.freshValue;
    // The largest point size starts at what the device can draw, which no fixed value knows.
    if (device)
    {
        DWORD pointSizeMax = 0;
        D3DCAPS9 caps;
        // A pure device refuses to report its states, so the capabilities serve as the second
        // source. If both fail, the 0 from the table stays.
        if (SUCCEEDED(device->GetRenderState(D3DRS_POINTSIZE_MAX, &pointSizeMax)))
            m_RenderStates[D3DRS_POINTSIZE_MAX] = pointSizeMax;
        else if (SUCCEEDED(device->GetDeviceCaps(&caps)))
            m_RenderStates[D3DRS_POINTSIZE_MAX] = FloatBits(caps.MaxPointSize);
    }
    for (DWORD stage = 0; stage < kStageCount; ++stage)
    {
        DWORD* s = &m_TextureStageStates[stage * kStageTypeCount];
        // By default only stage 0 does any work, and the first disabled stage ends the chain.
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s[D3DTSS_BUMPENVMAT00] = 0;
        s[D3DTSS_BUMPENVMAT01] = 0;
        s[D3DTSS_BUMPENVMAT10] = 0;
        s[D3DTSS_BUMPENVMAT11] = 0;
        // Each stage starts out reading the texture coordinate set of its own number.
        s[D3DTSS_TEXCOORDINDEX] = stage;
        s[D3DTSS_BUMPENVLSCALE] = 0;
        s[D3DTSS_BUMPENVLOFFSET] = 0;
        s[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (DWORD sampler = 0; sampler < kSamplerCount; ++sampler)
    {
        DWORD* s = &m_SamplerStates[sampler * kSamplerTypeCount];
        s[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        s[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DSAMP_BORDERCOLOR] = 0;
        s[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        s[D3DSAMP_MIPMAPLODBIAS] = 0;
        s[D3DSAMP_MAXMIPLEVEL] = 0;
        s[D3DSAMP_MAXANISOTROPY] = 1;
        s[D3DSAMP_SRGBTEXTURE] = 0;
        s[D3DSAMP_ELEMENTINDEX] = 0;
        s[D3DSAMP_DMAPOFFSET] = 0;
    }
    // A fresh or reset device has every light switched off; a cache that still believed them on would never
    // send LightEnable again.
    for (LightEntry& entry : m_Lights)
    {
        std::memset(&entry, 0, sizeof(entry));
        entry.light.Type = D3DLIGHT_POINT;
    }
    m_EnabledLightCount = 0;
}

D3DCAPS9* CDeviceStateCache::GetDeviceCaps()
{
    // A device's capabilities never change, and asking for them is not cheap (every pooled buffer range asks):
    // they are read once per device.
    if (m_pDevice && m_pDevice != m_pCapsDevice && SUCCEEDED(m_pDevice->GetDeviceCaps(&g_DeviceCaps)))
        m_pCapsDevice = m_pDevice;
    return &g_DeviceCaps;
}

// The two other state setters follow the same steps: check the range, skip an unchanged value,
// note the old value for the undo level, then update device and cache together. The old value must
// be noted before the cache is overwritten.
HRESULT CDeviceStateCache::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (static_cast<unsigned>(state) >= kRenderStateCount)
    {
        LogPrintf(&g_MainLog, "Error: render state %u out of range\n", static_cast<unsigned>(state));
        return D3DERR_INVALIDCALL;
    }
    if (m_RenderStates[state] == value)
    {
        ++m_SkippedStateCalls;
        return S_OK;
    }
    ++m_PassedStateCalls;
    auto& level = m_pRenderUndo[m_UndoLevel];
    // Only the first change of a state within a level is recorded, since the pop needs the value
    // from before the push. Going from 5 to 7 and then to 9 leaves one entry holding 5. This also
    // limits the list to one entry per state, so its fixed storage cannot overflow.
    if (!level.changed[state])
    {
        level.changed[state] = 1;
        level.changes[level.count++] = {static_cast<uint32_t>(state), m_RenderStates[state]};
    }
    m_pDevice->SetRenderState(state, value);
    m_RenderStates[state] = value;
    return S_OK;
}

// Answers from the cache without asking the device; a state out of range reads as 0.
DWORD CDeviceStateCache::GetRenderState(D3DRENDERSTATETYPE state) const
{
    return static_cast<unsigned>(state) < kRenderStateCount ? m_RenderStates[state] : 0;
}

HRESULT CDeviceStateCache::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kStageCount || static_cast<unsigned>(type) >= kStageTypeCount)
    {
        LogPrintf(&g_MainLog, "Error: texture stage state %u of stage %u out of range\n", static_cast<unsigned>(type),
                  static_cast<unsigned>(stage));
        return D3DERR_INVALIDCALL;
    }
    // The stages lie one after another in a flat array, kStageTypeCount entries each. The undo
    // flags use the same index.
    unsigned index = stage * kStageTypeCount + type;
    if (m_TextureStageStates[index] == value)
    {
        ++m_SkippedStateCalls;
        return S_OK;
    }
    ++m_PassedStateCalls;
    auto& level = m_pTextureStageUndo[m_UndoLevel];
    if (!level.changed[index])
    {
        level.changed[index] = 1;
        level.changes[level.count++] = {static_cast<uint32_t>(stage), static_cast<uint32_t>(type),
                                        m_TextureStageStates[index]};
    }
    m_pDevice->SetTextureStageState(stage, type, value);
    m_TextureStageStates[index] = value;
    return S_OK;
}

DWORD CDeviceStateCache::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
    if (stage >= kStageCount || static_cast<unsigned>(type) >= kStageTypeCount)
        return 0;
    return m_TextureStageStates[stage * kStageTypeCount + type];
}

HRESULT CDeviceStateCache::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kSamplerCount || static_cast<unsigned>(type) >= kSamplerTypeCount)
    {
        LogPrintf(&g_MainLog, "Error: sampler state %u of sampler %u out of range\n", static_cast<unsigned>(type),
                  static_cast<unsigned>(sampler));
        return D3DERR_INVALIDCALL;
    }
    // Samplers have their own row length, kSamplerTypeCount, so an index from here must not be
    // used with the stage arrays.
    unsigned index = sampler * kSamplerTypeCount + type;
    if (m_SamplerStates[index] == value)
    {
        ++m_SkippedStateCalls;
        return S_OK;
    }
    ++m_PassedStateCalls;
    auto& level = m_pSamplerUndo[m_UndoLevel];
    if (!level.changed[index])
    {
        level.changed[index] = 1;
        level.changes[level.count++] = {static_cast<uint32_t>(sampler), static_cast<uint32_t>(type),
                                        m_SamplerStates[index]};
    }
    m_pDevice->SetSamplerState(sampler, type, value);
    m_SamplerStates[index] = value;
    return S_OK;
}

DWORD CDeviceStateCache::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    if (sampler >= kSamplerCount || static_cast<unsigned>(type) >= kSamplerTypeCount)
        return 0;
    return m_SamplerStates[sampler * kSamplerTypeCount + type];
}

// Opens a new undo level. Calls must be paired with PopStates even when the result is false,
// because a refused push is counted and uses up one pop.
bool CDeviceStateCache::PushStates()
{
    // Level 0 is the base that is never popped, so kUndoLevelCount levels allow one fewer nested
    // push.
    if (m_UndoLevel + 1 >= static_cast<int>(kUndoLevelCount))
    {
        // Changes made now stay recorded in the deepest level and are undone by its own pop.
        ++m_RefusedPushes;
        LogPrintf(&g_MainLog, "Error: PushStates beyond %u nested levels\n", kUndoLevelCount - 1);
        return false;
    }
    ++m_UndoLevel;
    auto& render = m_pRenderUndo[m_UndoLevel];
    // Levels are cleared when opened, not when closed, so the leftovers of an earlier use at this
    // depth disappear here.
    std::memset(render.changed, 0, sizeof(render.changed));
    render.count = 0;
    auto& stage = m_pTextureStageUndo[m_UndoLevel];
    std::memset(stage.changed, 0, sizeof(stage.changed));
    stage.count = 0;
    auto& sampler = m_pSamplerUndo[m_UndoLevel];
    std::memset(sampler.changed, 0, sizeof(sampler.changed));
    sampler.count = 0;
    return true;
}

// Puts back the states changed since the matching push. The outer level needs no record of this:
// afterwards the values are what they were when the inner level was opened. Transforms, lights and
// clip planes are not part of it.
bool CDeviceStateCache::PopStates()
{
    // Refused pushes are always the innermost ones, so the first pops belong to them and must
    // leave the real levels alone.
    if (m_RefusedPushes > 0)
    {
        --m_RefusedPushes;
        return false;
    }
    if (m_UndoLevel == 0)
    {
        LogPrintf(&g_MainLog, "Error: PopStates without a matching PushStates\n");
        return false;
    }
    const auto& render = m_pRenderUndo[m_UndoLevel];
    for (uint32_t i = 0; i < render.count; ++i)
    {
        const RenderChange& change = render.changes[i];
        // A state that was changed and then set back by hand already has its old value, and the
        // device call is saved.
        if (m_RenderStates[change.state] != change.previous)
        {
            m_pDevice->SetRenderState(static_cast<D3DRENDERSTATETYPE>(change.state), change.previous);
            m_RenderStates[change.state] = change.previous;
        }
    }
    const auto& stage = m_pTextureStageUndo[m_UndoLevel];
    for (uint32_t i = 0; i < stage.count; ++i)
    {
        const StageChange& change = stage.changes[i];
        // A reference into the cache, so the assignment below updates the remembered value along
        // with the device.
        DWORD& cached = m_TextureStageStates[change.stage * kStageTypeCount + change.type];
        if (cached != change.previous)
        {
            m_pDevice->SetTextureStageState(change.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(change.type),
                                            change.previous);
            cached = change.previous;
        }
    }
    const auto& sampler = m_pSamplerUndo[m_UndoLevel];
    for (uint32_t i = 0; i < sampler.count; ++i)
    {
        const StageChange& change = sampler.changes[i];
        DWORD& cached = m_SamplerStates[change.stage * kSamplerTypeCount + change.type];
        if (cached != change.previous)
        {
            m_pDevice->SetSamplerState(change.stage, static_cast<D3DSAMPLERSTATETYPE>(change.type), change.previous);
            cached = change.previous;
        }
    }
    --m_UndoLevel;
    return true;
}

// The cache keeps the matrix as the caller gave it, while a projection may go to the device with
// its near plane moved by m_ProjectionDepthBias. GetTransform and the clip plane calculation
// therefore see the unmodified projection. Unlike states, transforms are sent even if they are
// unchanged.
HRESULT CDeviceStateCache::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    D3DMATRIX& cached = m_Transforms[TransformSlot(type)];
    // SetProjectionDepthBias passes the cached matrix itself, which needs no copy.
    if (matrix != &cached)
        cached = *matrix;
    const D3DMATRIX* sent = &cached;
    D3DXMATRIX rebuilt;
    // _33 = 1 is a projection with its far plane at infinity: there is no far plane to read back, so it goes out
    // as it is.
    if (type == D3DTS_PROJECTION && m_ProjectionDepthBias > kEpsilon && std::fabs(cached._33) > kEpsilon &&
        std::fabs(1.0f - cached._33) > kEpsilon && std::fabs(cached._11) > kEpsilon && std::fabs(cached._22) > kEpsilon)
    {
        // Reverses the formulas of D3DXMatrixPerspectiveFovLH. For planes at 1 and 101, _33 is
        // 1.01 and _43 is -1.01, so zf is -1.01 / -0.01 = 101. The near plane comes out as (1 -
        // 1/1.01) * 101 = 1, and a bias of 0.01 moves it to 1.01. The conditions above keep the
        // divisors away from zero.
        float zf = cached._43 / (1.0f - cached._33);
        float fovY = 2.0f * std::atan(1.0f / cached._22);
        float aspect = cached._22 / cached._11;
        float zn = (1.0f - 1.0f / cached._33) * zf * (1.0f + m_ProjectionDepthBias);
        D3DXMatrixPerspectiveFovLH(&rebuilt, fovY, aspect, zn, zf);
        sent = &rebuilt;
    }
    // The clip-space plane depends on both matrices; it is recalculated only when next needed.
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_bClipPlaneDirty = true;
    return m_pDevice->SetTransform(type, sent);
}

const D3DMATRIX* CDeviceStateCache::GetTransform(D3DTRANSFORMSTATETYPE type) const
{
    return &m_Transforms[TransformSlot(type)];
}

// Sends the projection again with the new factor. Because it starts from the unmodified cached
// matrix, successive factors replace each other and do not add up, and a factor of 0 brings back
// the caller's projection.
void CDeviceStateCache::SetProjectionDepthBias(float factor)
{
    if (std::fabs(m_ProjectionDepthBias - factor) <= kEpsilon)
        return;
    m_ProjectionDepthBias = factor;
    SetTransform(D3DTS_PROJECTION, &m_Transforms[TransformSlot(D3DTS_PROJECTION)]);
}

// Takes a plane in world space and keeps it as the source for the clip-space version that
// TransformClipPlane derives.
HRESULT CDeviceStateCache::SetClipPlane(DWORD index, const float* plane)
{
    m_bClipPlaneDirty = true;
    m_WorldClipPlane = D3DXPLANE(plane);
    return m_pDevice->SetClipPlane(index, plane);
}

// Brings the plane from world space into clip space and returns whether it had to be calculated.
// Repeated calls are cheap until the plane, the view or the projection changes.
bool CDeviceStateCache::TransformClipPlane()
{
    if (!m_bClipPlaneDirty)
        return false;
    D3DXMATRIX viewProjection =
        D3DXMATRIX(m_Transforms[TransformSlot(D3DTS_VIEW)]) * D3DXMATRIX(m_Transforms[TransformSlot(D3DTS_PROJECTION)]);
    // A view or projection that flattens space has no inverse: the plane then goes on as given.
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &viewProjection))
        D3DXMatrixIdentity(&inverse);
    // Planes transform by the inverse transpose of the matrix that transforms points; using the
    // view-projection matrix itself would tilt the plane wrongly.
    D3DXMATRIX inverseTranspose;
    D3DXMatrixTranspose(&inverseTranspose, &inverse);
    D3DXPlaneTransform(&m_ClipPlane, &m_WorldClipPlane, &inverseTranspose);
    m_bClipPlaneDirty = false;
    return true;
}

bool CDeviceStateCache::IsClipPlaneEnabled() const
{
    // Bit 0 stands for plane 0, the one the methods below send.
    return (m_RenderStates[D3DRS_CLIPPLANEENABLE] & 1) != 0;
}

// Direct3D 9 reads clip planes in clip space while a vertex shader is bound and in world space
// with the fixed pipeline, so the plane sent has to follow the current shader. The result is true
// only when a world-space plane on the device has just been replaced by the clip-space one.
bool CDeviceStateCache::UpdateClipPlane()
{
    if (!IsClipPlaneEnabled())
        return false;
    IDirect3DVertexShader9* shader = nullptr;
    m_pDevice->GetVertexShader(&shader);
    if (shader)
    {
        // GetVertexShader adds a reference. Only the presence of a shader matters here, so the
        // reference is given back at once.
        shader->Release();
        bool wasWorld = m_bWorldClipPlaneOnDevice;
        TransformClipPlane();
        m_pDevice->SetClipPlane(0, m_ClipPlane);
        m_bWorldClipPlaneOnDevice = false;
        return wasWorld;
    }
    m_pDevice->SetClipPlane(0, m_WorldClipPlane);
    m_bWorldClipPlaneOnDevice = true;
    return false;
}

// For callers that already know the following draws use a vertex shader; it saves the query
// UpdateClipPlane makes.
void CDeviceStateCache::ApplyClipSpacePlane()
{
    if (!IsClipPlaneEnabled())
        return;
    TransformClipPlane();
    m_pDevice->SetClipPlane(0, m_ClipPlane);
    m_bWorldClipPlaneOnDevice = false;
}

// The counterpart for draws through the fixed pipeline. It leaves the calculated clip-space plane
// valid for later.
void CDeviceStateCache::ApplyWorldClipPlane()
{
    if (!IsClipPlaneEnabled())
        return;
    m_pDevice->SetClipPlane(0, m_WorldClipPlane);
    m_bWorldClipPlaneOnDevice = true;
}

HRESULT CDeviceStateCache::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (index >= kLightCount)
    {
        LogPrintf(&g_MainLog, "Error: light %u out of range\n", static_cast<unsigned>(index));
        return D3DERR_INVALIDCALL;
    }
    if (!light)
    {
        LogPrintf(&g_MainLog, "Error: no light given for light %u\n", static_cast<unsigned>(index));
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = m_pDevice->SetLight(index, light);
    // A light the device refused is not remembered, so GetLight keeps returning the last one that
    // was accepted.
    if (SUCCEEDED(hr))
        m_Lights[index].light = *light;
    return hr;
}

// The light is written out even when it is switched off; E_FAIL then only reports that it is off.
// A bad index or a null pointer gives D3DERR_INVALIDCALL and writes nothing.
HRESULT CDeviceStateCache::GetLight(DWORD index, D3DLIGHT9* out) const
{
    if (index >= kLightCount || !out)
        return D3DERR_INVALIDCALL;
    *out = m_Lights[index].light;
    return m_Lights[index].enabled ? S_OK : E_FAIL;
}

HRESULT CDeviceStateCache::LightEnable(DWORD index, BOOL enable)
{
    if (index >= kLightCount)
    {
        LogPrintf(&g_MainLog, "Error: light %u out of range\n", static_cast<unsigned>(index));
        return D3DERR_INVALIDCALL;
    }
    if (m_Lights[index].enabled == enable)
        return S_OK;
    HRESULT hr = m_pDevice->LightEnable(index, enable);
    // The flag and the count change only after the device has agreed, so a failed call can be
    // tried again and is not skipped as already done.
    if (FAILED(hr))
        return hr;
    m_Lights[index].enabled = enable;
    m_EnabledLightCount += enable ? 1 : -1;
    return hr;
}

bool CDeviceStateCache::IsLightEnabled(DWORD index) const
{
    return index < kLightCount && m_Lights[index].enabled != 0;
}

// Counts the requested length as used memory. Nothing here notices the release of the buffer:
// whoever releases it has to report the same length through ReleaseVertexBufferMemory, or the
// totals drift.
HRESULT CDeviceStateCache::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                              IDirect3DVertexBuffer9** out)
{
    HRESULT hr = m_pDevice->CreateVertexBuffer(length, usage, fvf, pool, out, nullptr);
    if (FAILED(hr))
        return hr;
    m_TotalMemory += length;
    m_VertexBufferMemory += length;
    return hr;
}

HRESULT CDeviceStateCache::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                             IDirect3DIndexBuffer9** out)
{
    HRESULT hr = m_pDevice->CreateIndexBuffer(length, usage, format, pool, out, nullptr);
    if (FAILED(hr))
        return hr;
    m_TotalMemory += length;
    m_IndexBufferMemory += length;
    return hr;
}

void CDeviceStateCache::ReleaseVertexBufferMemory(uint32_t bytes)
{
    m_VertexBufferMemory -= bytes;
    m_TotalMemory -= bytes;
}

// Must be called once per released buffer, with the length it was created with; the counters are
// simply reduced, with no check against going below zero.
void CDeviceStateCache::ReleaseIndexBufferMemory(uint32_t bytes)
{
    m_IndexBufferMemory -= bytes;
    m_TotalMemory -= bytes;
}

void CDeviceStateCache::ReleaseLoadedTextureMemory(uint32_t bytes)
{
    m_LoadedTextureMemory -= bytes;
    m_TotalMemory -= bytes;
}

// Common bookkeeping of the texture and depth surface creators. Failed creations count nothing.
// Loaded textures are kept apart from created ones, and both go into the total.
void CDeviceStateCache::CountTexture(HRESULT hr, uint32_t bytes, bool loaded)
{
    if (FAILED(hr))
        return;
    m_TotalMemory += bytes;
    if (loaded)
        m_LoadedTextureMemory += bytes;
    else
        m_CreatedTextureMemory += bytes;
}

HRESULT CDeviceStateCache::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                         D3DPOOL pool, IDirect3DTexture9** out)
{
    return CreateTexture(m_pDevice, width, height, levels, usage, format, pool, out);
}

// This form takes the device explicitly, and the shorter one passes the cache's own device. Either
// way the memory lands in the same counters.
HRESULT CDeviceStateCache::CreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                                         D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out)
{
    HRESULT hr = device->CreateTexture(width, height, levels, usage, format, pool, out, nullptr);
    // The size is measured on the finished texture, not worked out from the arguments: with 0
    // levels, for instance, the device decides how many there are.
    CountTexture(hr, SUCCEEDED(hr) ? GetTextureMemorySize(*out) : 0, false);
    return hr;
}

HRESULT CDeviceStateCache::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                             IDirect3DCubeTexture9** out)
{
    HRESULT hr = m_pDevice->CreateCubeTexture(edge, levels, usage, format, pool, out, nullptr);
    CountTexture(hr, SUCCEEDED(hr) ? GetCubeTextureMemorySize(*out) : 0, false);
    return hr;
}

HRESULT CDeviceStateCache::CreateTextureD3DX(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                             D3DPOOL pool, IDirect3DTexture9** out)
{
    return CreateTextureD3DX(m_pDevice, width, height, levels, usage, format, pool, out);
}

HRESULT CDeviceStateCache::CreateTextureD3DX(IDirect3DDevice9* device, UINT width, UINT height, UINT levels,
                                             DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out)
{
    // D3DX may adjust size, level count or format to what the device supports, which is one more
    // reason to measure the result.
    HRESULT hr = D3DXCreateTexture(device, width, height, levels, usage, format, pool, out);
    CountTexture(hr, SUCCEEDED(hr) ? GetTextureMemorySize(*out) : 0, false);
    return hr;
}

HRESULT CDeviceStateCache::CreateCubeTextureD3DX(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                 IDirect3DCubeTexture9** out)
{
    HRESULT hr = D3DXCreateCubeTexture(m_pDevice, edge, levels, usage, format, pool, out);
    CountTexture(hr, SUCCEEDED(hr) ? GetCubeTextureMemorySize(*out) : 0, false);
    return hr;
}

HRESULT CDeviceStateCache::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** out)
{
    return CreateDepthStencilSurface(m_pDevice, width, height, format, out);
}

// Depth surfaces are counted together with the created textures. They are made without
// multisampling and with discard on, so their contents may not survive a change to another depth
// surface.
HRESULT CDeviceStateCache::CreateDepthStencilSurface(IDirect3DDevice9* device, UINT width, UINT height,
                                                     D3DFORMAT format, IDirect3DSurface9** out)
{
    HRESULT hr = device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, out, nullptr);
    CountTexture(hr, SUCCEEDED(hr) ? GetSurfaceMemorySize(*out) : 0, false);
    return hr;
}

// Files are read here and decoded from memory, so that what D3DX decodes is exactly what was checked.
HRESULT CDeviceStateCache::CreateTextureFromFile(const char* file, IDirect3DTexture9** out)
{
    StartupProfile::Scope timed(StartupProfile::Textures);
    std::vector<unsigned char> bytes;
    // A file that cannot be read gives the same error as one with bad contents.
    if (!ReadImageFile(file, bytes))
        return D3DXERR_INVALIDDATA;
    return CreateTextureFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), out);
}

HRESULT CDeviceStateCache::CreateTextureFromFileEx(const char* file, UINT width, UINT height, UINT mipLevels,
                                                   DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                                   DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                                   PALETTEENTRY* palette, IDirect3DTexture9** out)
{
    StartupProfile::Scope timed(StartupProfile::Textures);
    std::vector<unsigned char> bytes;
    if (!ReadImageFile(file, bytes))
        return D3DXERR_INVALIDDATA;
    // The memory version does the checking and the counting, so neither is done here; doing so
    // would count the texture twice.
    return CreateTextureFromFileInMemoryEx(bytes.data(), static_cast<UINT>(bytes.size()), width, height, mipLevels,
                                           usage, format, pool, filter, mipFilter, colorKey, info, palette, out);
}

// The image comes from the resources of the given module, and the texture is counted as loaded.
HRESULT CDeviceStateCache::CreateTextureFromResource(HMODULE module, const char* resource, IDirect3DTexture9** out)
{
    StartupProfile::Scope timed(StartupProfile::Textures);
    HRESULT hr = D3DXCreateTextureFromResourceA(m_pDevice, module, resource, out);
    CountTexture(hr, SUCCEEDED(hr) ? GetTextureMemorySize(*out) : 0, true);
    return hr;
}

HRESULT CDeviceStateCache::CreateTextureFromResourceEx(HMODULE module, const char* resource, UINT width, UINT height,
                                                       UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                       DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                       D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                       IDirect3DTexture9** out)
{
    StartupProfile::Scope timed(StartupProfile::Textures);
    HRESULT hr = D3DXCreateTextureFromResourceExA(m_pDevice, module, resource, width, height, mipLevels, usage, format,
                                                  pool, filter, mipFilter, colorKey, info, palette, out);
    CountTexture(hr, SUCCEEDED(hr) ? GetTextureMemorySize(*out) : 0, true);
    return hr;
}

HRESULT CDeviceStateCache::CreateTextureFromFileInMemory(const void* data, UINT size, IDirect3DTexture9** out)
{
    StartupProfile::Scope timed(StartupProfile::Textures);
    // Image bytes come from packages, fonts and folders; D3DX trusts a DDS header, so it is checked first.
    if (!CheckDdsImage(data, size))
        return D3DXERR_INVALIDDATA;
    HRESULT hr = D3DXCreateTextureFromFileInMemory(m_pDevice, data, size, out);
    CountTexture(hr, SUCCEEDED(hr) ? GetTextureMemorySize(*out) : 0, true);
    return hr;
}

HRESULT CDeviceStateCache::CreateTextureFromFileInMemoryEx(const void* data, UINT size, UINT width, UINT height,
                                                           UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                           DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                           D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                           IDirect3DTexture9** out)
{
    StartupProfile::Scope timed(StartupProfile::Textures);
    // Checked before D3DX sees the bytes, as in the simpler version above; a refused image leaves
    // the output and the counters untouched.
    if (!CheckDdsImage(data, size))
        return D3DXERR_INVALIDDATA;
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(m_pDevice, data, size, width, height, mipLevels, usage, format,
                                                     pool, filter, mipFilter, colorKey, info, palette, out);
    CountTexture(hr, SUCCEEDED(hr) ? GetTextureMemorySize(*out) : 0, true);
    return hr;
}

HRESULT CDeviceStateCache::CreateCubeTextureFromFileInMemory(const void* data, UINT size, IDirect3DCubeTexture9** out)
{
    StartupProfile::Scope timed(StartupProfile::Textures);
    if (!CheckDdsImage(data, size))
        return D3DXERR_INVALIDDATA;
    HRESULT hr = D3DXCreateCubeTextureFromFileInMemory(m_pDevice, data, size, out);
    CountTexture(hr, SUCCEEDED(hr) ? GetCubeTextureMemorySize(*out) : 0, true);
    return hr;
}

// The device reset and the pause after a failure go through replaceable calls; these defaults do
// the real work.
CDeviceStateCache::ResetCalls::ResetCalls()
    : reset([](IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters) { return device->Reset(parameters); }),
      wait([](DWORD milliseconds) { Sleep(milliseconds); })
{
}

// Resets the device, then lets the caller's remake function build its resources again. The result
// is true only if both worked; after a failure the caller may try again, and CountFailedReset has
// already waited. An empty remake function is allowed.
bool CDeviceStateCache::ResetDevice(D3DPRESENT_PARAMETERS* parameters, const RemakeAfterReset& remake)
{
    // Must come first: Direct3D refuses to reset a device while resources in the default pool
    // still exist.
    InvalidateDeviceObjects();
    HRESULT hr = m_ResetCalls.reset(m_pDevice, parameters);
    if (FAILED(hr))
    {
        CountFailedReset(hr, std::string("FAILED to reset device: ") + DXGetErrorString(hr) + "\n");
        return false;
    }
    // Not every driver switches the lights off on a reset; make the device match the fresh picture the cache
    // returns to, or a light the cache believes off could never be switched off again.
    for (DWORD i = 0; i < kLightCount; ++i)
    {
        if (m_Lights[i].enabled)
            m_pDevice->LightEnable(i, FALSE);
    }
    // Has to follow the loop above, because it clears the enabled flags the loop reads. Since the
    // device is the same, the count of failed resets survives this call.
    SetDevice(m_pDevice);
    if (remake)
    {
        std::string failed;
        // The function names in its string what could not be made; the text is used only for the
        // log line.
        hr = remake(failed);
        if (FAILED(hr))
        {
            CountFailedReset(hr, "FAILED to make " + failed + " again after the device reset: " + DXGetErrorString(hr) +
                                     "\n");
            return false;
        }
    }
    // The counters are cleared only here, after the remake as well, so a reset that works but
    // whose remake fails still continues the row of failures.
    if (m_ResetFailures > 0)
        LogPrintf(&g_MainLog, "Device reset after %u failed attempts\n", static_cast<unsigned>(m_ResetFailures));
    m_ResetFailures = 0;
    m_LastResetResult = S_OK;
    m_LoggedResetLines.clear();
    return true;
}

// Keeps the record of failures, logs a line not seen before and pauses, which keeps a caller that
// retries in a loop from spinning.
void CDeviceStateCache::CountFailedReset(HRESULT hr, const std::string& line)
{
    // A lost device that turns into a refusal, or back, starts another spell: the refusal's time counts one
    // unbroken spell.
    const bool lost = hr == D3DERR_DEVICELOST;
    // With the results lost, lost, refused, lost, new spells start at the first, third and fourth.
    // Two different refusals in a row stay in one spell, because only lost or not lost is
    // compared.
    if (m_ResetFailures == 0 || m_bResetSpellEnded || lost != (m_LastResetResult == D3DERR_DEVICELOST))
    {
        ++m_ResetSpell;
        m_bResetSpellEnded = false;
    }
    // A mode a remote session lacks, or a driver updated under the player, fails every pass for as long as it lasts,
    // and a device may turn between lost and refusing every other pass for hours: the log gets each result once
    // until a reset works, not a line a second.
    if (std::find(m_LoggedResetLines.begin(), m_LoggedResetLines.end(), line) == m_LoggedResetLines.end())
    {
        m_LoggedResetLines.push_back(line);
        LogPrintf(&g_MainLog, "%s", line.c_str());
    }
    ++m_ResetFailures;
    // Must be stored after the comparison above, which needs the previous result.
    m_LastResetResult = hr;
    // Half a second between attempts; the call blocks the calling thread.
    m_ResetCalls.wait(500);
}

void CDeviceStateCache::InvalidateDeviceObjects()
{
    // An object may unregister others while it releases; walk a copy.
    std::vector<CDeviceObject*> objects = m_DeviceObjects;
    for (CDeviceObject* object : objects)
    {
        // An object removed since the copy was made may already be destroyed, so its pointer is
        // looked up in the live list before it is used. Objects registered during the walk are not
        // visited.
        if (std::find(m_DeviceObjects.begin(), m_DeviceObjects.end(), object) != m_DeviceObjects.end())
            object->InvalidateDeviceObjects();
    }
}

// Called from the CDeviceObject constructor, when the derived part does not exist yet, so the
// pointer is only stored here.
void CDeviceStateCache::AddDeviceObject(CDeviceObject* object)
{
    m_DeviceObjects.push_back(object);
}

void CDeviceStateCache::RemoveDeviceObject(CDeviceObject* object)
{
    // Removes the pointer wherever it occurs; an object that is not registered changes nothing.
    m_DeviceObjects.erase(std::remove(m_DeviceObjects.begin(), m_DeviceObjects.end(), object), m_DeviceObjects.end());
}

// The map is built on the first call and kept. A state that is not in the table gives an empty
// string.
std::string CDeviceStateCache::GetRenderStateName(DWORD state)
{
    static const std::map<DWORD, std::string> names = [] {
        std::map<DWORD, std::string> m;
        for (const NamedRenderState& entry : kRenderStates)
            m[entry.state] = entry.name;
        return m;
    }();
    auto it = names.find(state);
    return it != names.end() ? it->second : std::string();
}

std::string CDeviceStateCache::GetTextureStageStateName(DWORD type)
{
    static const std::map<DWORD, std::string> names = [] {
        std::map<DWORD, std::string> m;
        for (const auto& entry : kStageStateNames)
            m[entry.first] = entry.second;
        return m;
    }();
    auto it = names.find(type);
    return it != names.end() ? it->second : std::string();
}

namespace
{
// Both ends are included: RandomInt(0, 16) takes the remainder by 17. hi must not be below lo,
// since hi = lo - 1 would divide by zero.
int RandomInt(int lo, int hi)
{
    return lo + std::rand() % (hi - lo + 1);
}

float RandomFloat(float lo, float hi)
{
    // 32767 is the largest value rand returns in the Microsoft runtime, so the result runs from lo
    // up to and including hi.
    return lo + static_cast<float>(std::rand()) / 32767.0f * (hi - lo);
}

// Picks a value that suits the state: small ranges for enumerated states, float bits for float
// states, and 0 or 1 for the switches that reach the default.
DWORD RandomRenderValue(D3DRENDERSTATETYPE state)
{
    switch (state)
    {
    case D3DRS_ZENABLE:
        return RandomInt(0, 2);
    case D3DRS_FILLMODE:
        return RandomInt(1, 3);
    case D3DRS_SHADEMODE:
        return RandomInt(1, 3);
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
        return RandomInt(1, 13);
    case D3DRS_CULLMODE:
        return RandomInt(1, 3);
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC:
        return RandomInt(1, 8);
    case D3DRS_ALPHAREF:
        return RandomInt(0, 255);
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
        return RandomInt(0, 3);
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
        return RandomInt(1, 8);
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_TWEENFACTOR:
    case D3DRS_DEPTHBIAS:
        return FloatBits(RandomFloat(0.0f, 1.0f));
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_FOGCOLOR:
    case D3DRS_AMBIENT:
    case D3DRS_MULTISAMPLEMASK:
        // One call of rand yields 15 bits. The shifted one fills bits 17 to 31 and the other bits
        // 0 to 14, while bits 15 and 16 stay 0.
        return (static_cast<DWORD>(std::rand()) << 17) ^ static_cast<DWORD>(std::rand());
    case D3DRS_WRAP0:
    case D3DRS_WRAP1:
    case D3DRS_WRAP2:
    case D3DRS_WRAP3:
    case D3DRS_WRAP4:
    case D3DRS_WRAP5:
    case D3DRS_WRAP6:
    case D3DRS_WRAP7:
    case D3DRS_COLORWRITEENABLE:
        return RandomInt(0, 15);
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
        return RandomInt(0, 2);
    case D3DRS_VERTEXBLEND:
        return RandomInt(0, 3);
    case D3DRS_CLIPPLANEENABLE:
        return RandomInt(0, 63);
    case D3DRS_PATCHEDGESTYLE:
        return RandomInt(0, 1);
    case D3DRS_DEBUGMONITORTOKEN:
        return RandomInt(0, 1);
    case D3DRS_BLENDOP:
        return RandomInt(1, 5);
    default:
        return RandomInt(0, 1);
    }
}

// The same idea for texture stages; the bump mapping values reach the default and get float bits.
DWORD RandomStageValue(D3DTEXTURESTAGESTATETYPE type, DWORD stage)
{
    switch (type)
    {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
        return RandomInt(1, 26);
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
        return RandomInt(0, 6);
    case D3DTSS_RESULTARG:
        return RandomInt(0, 1) ? D3DTA_CURRENT : D3DTA_TEMP;
    case D3DTSS_TEXCOORDINDEX:
        return RandomInt(0, 7) | (RandomInt(0, 1) ? 0 : stage);
    case D3DTSS_TEXTURETRANSFORMFLAGS:
        return RandomInt(0, 4);
    default:
        return FloatBits(RandomFloat(0.0f, 1.0f));
    }
}
} // namespace

// Self-test: sets random states through the cache, reads them back from the device and returns how
// often the two differ. Random pushes and pops in between exercise the undo levels. Changes made
// while no level is open are not undone, so the device does not come back to its earlier states.
int CDeviceStateCache::VerifyStates(int passes, int operationsPerPass)
{
    int mismatches = 0;
    int openLevels = 0;
    for (int pass = 0; pass < passes; ++pass)
    {
        for (int op = 0; op < operationsPerPass; ++op)
        {
            if (RandomInt(0, 1) == 0)
            {
                DWORD stage = RandomInt(0, 3);
                auto type = static_cast<D3DTEXTURESTAGESTATETYPE>(kStageStateNames[RandomInt(0, 16)].first);
                SetTextureStageState(stage, type, RandomStageValue(type, stage));
                DWORD deviceValue = 0;
                // Asks the device directly, past the cache. A device that does not report its
                // states leaves the 0 from above, and that would count as a mismatch.
                m_pDevice->GetTextureStageState(stage, type, &deviceValue);
                DWORD cached = GetTextureStageState(stage, type);
                if (deviceValue != cached)
                {
                    ++mismatches;
                    LogPrintf(&g_MainLog,
                              "Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %i; "
                              "DeviceValue: %i)\n",
                              static_cast<unsigned>(stage), GetTextureStageStateName(type).c_str(),
                              static_cast<int>(cached), static_cast<int>(deviceValue));
                }
            }
            else
            {
                D3DRENDERSTATETYPE state = kRenderStates[RandomInt(0, std::size(kRenderStates) - 1)].state;
                SetRenderState(state, RandomRenderValue(state));
                DWORD deviceValue = 0;
                m_pDevice->GetRenderState(state, &deviceValue);
                DWORD cached = GetRenderState(state);
                if (deviceValue != cached)
                {
                    ++mismatches;
                    LogPrintf(&g_MainLog,
                              "Error: RenderState values not equal(State: %s; ManagerValue: %i; DeviceValue: %i)\n",
                              GetRenderStateName(state).c_str(), static_cast<int>(cached),
                              static_cast<int>(deviceValue));
                }
            }
        }
        // After about one pass in ten a level is opened or closed, with equal chances. A wrong
        // restore shows up only when a later operation touches the same state.
        if (RandomInt(0, 9) == 0)
        {
            if (RandomInt(0, 1) == 0)
            {
                // openLevels counts just the pushes that succeeded here, so levels the caller had
                // open before the test are not popped.
                if (openLevels < 9 && PushStates())
                    ++openLevels;
            }
            else if (openLevels > 0 && PopStates())
            {
                --openLevels;
            }
        }
    }
    // Closes what the random sequence left open, so the undo depth is the same as before the call.
    while (openLevels-- > 0)
        PopStates();
    return mismatches;
}

// Knows the uncompressed formats listed here; any other format gives 0 and so adds nothing to the
// memory counts. LevelSize handles the DXT formats before asking.
uint32_t GetFormatBytesPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_G16R16F:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R16F:
        return 2;
    default:
        return 0;
    }
}

// Adds up the levels the texture really has. A 256x256 A8R8G8B8 texture with its full chain of
// nine levels has 87381 texels and so takes 349524 bytes. Null gives 0.
uint32_t GetTextureMemorySize(IDirect3DTexture9* texture)
{
    if (!texture)
        return 0;
    uint32_t total = 0;
    DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc)))
            total += LevelSize(desc.Format, desc.Width, desc.Height);
    }
    return total;
}

uint32_t GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture)
{
    if (!texture)
        return 0;
    uint32_t face = 0;
    DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc)))
            face += LevelSize(desc.Format, desc.Width, desc.Height);
    }
    // The six faces of a cube texture have the same size and level count, so one face is measured
    // and multiplied.
    return 6 * face;
}

uint32_t GetSurfaceMemorySize(IDirect3DSurface9* surface)
{
    if (!surface)
        return 0;
    D3DSURFACE_DESC desc;
    if (FAILED(surface->GetDesc(&desc)))
        return 0;
    return LevelSize(desc.Format, desc.Width, desc.Height);
}

namespace
{
// A pool is a device object and unregisters from this cache when it goes: a pool still alive at exit (the run
// ended without the shell's clean-up) goes just before the cache does.
ProcessExitCleanup g_PoolsBeforeStateCache TARNWICK_PROCESS_OBJECT_AFTER(9)([]() {
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
});
} // namespace
