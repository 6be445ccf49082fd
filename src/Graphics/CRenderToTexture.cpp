/*
 * Lets a texture be drawn into by swapping the device's render target, depth surface and viewport
 * and putting the old ones back afterwards. Create fixes size and format and makes the surfaces;
 * BeginRender saves the device's state, binds the texture and clears it, and EndRender restores
 * what was saved. After InvalidateDeviceObjects the surfaces are made again on demand from the
 * remembered sizes. Depth surfaces of equal size and format are shared between targets through a
 * process-wide list of weak pointers. Fail clears m_bValid, after which BeginRender, EndRender and
 * Clear refuse to work until Create succeeds.
 */
#include "Engine/CRenderToTexture.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CResourceManager.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/FloatToInt.h"
#include "Engine/Log.h"
#include "Engine/ProcessObjectOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// The name our error lines give this source, the same on every build machine.
constexpr char kSourceName[] = "src/Graphics/RenderToTexture";
// The lines a failed restore at the end of rendering is reported with, one for the surfaces and one for the
// viewport; fixed numbers, so that a log tells the two apart whatever this file looks like now. Every other failure
// reports the line of its own step, which therefore must never be one of these two.
constexpr unsigned kRestoreSurfacesLine = 454;
constexpr unsigned kRestoreViewportLine = 464;

// The line a failed step reports: its own, checked here.
template <unsigned Line> constexpr unsigned StepLine()
{
    static_assert(Line != kRestoreSurfacesLine && Line != kRestoreViewportLine,
                  "this step would read in a log as a failed restore at the end of rendering");
    return Line;
}

// Set while the list below exists; a plain pointer, so that it can still be read after the list is gone.
CRenderToTexture::DepthSurfaceList* g_pDepthSurfaces = nullptr;

// The depth-surface list at its step among the process-wide objects.
struct DepthSurfaceListHolder
{
    // Members are built before this body runs and destroyed after the destructor body, so the
    // pointer never leads to a list that is half built or half gone.
    DepthSurfaceListHolder() { g_pDepthSurfaces = &surfaces; }
    ~DepthSurfaceListHolder() { g_pDepthSurfaces = nullptr; }
    CRenderToTexture::DepthSurfaceList surfaces;
};
DepthSurfaceListHolder g_DepthSurfaces TARNWICK_PROCESS_OBJECT(22);

// Decides whether BeginRender may clear stencil: Direct3D 9 fails the whole clear when stencil is
// asked for and the surface has none.
bool HasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

DWORD PackColor(const float color[4])
{
    // A NaN channel has no byte to truncate to: 0.
    auto channel = [](float c) -> DWORD { return FloatToByte(c * 255.0f + 0.5f); };
    return D3DCOLOR_ARGB(channel(color[3]), channel(color[0]), channel(color[1]), channel(color[2]));
}
} // namespace

// Zero is answered first because its logarithm is not finite. 512 gives exactly 9 and passes; 768
// gives about 9.58 and fails.
bool IsPow2(uint32_t n)
{
    if (n == 0)
        return false;
    const float l = std::log2(static_cast<float>(n));
    return l - std::floor(l) < 1e-6f;
}

// Nearest is measured on the logarithm, so the turning point between 64 and 128 is about 90.5 and
// not 96: 90 gives 64 and 91 gives 128. Zero stays zero. An exponent of 32 is held at 2^31, since
// shifting a 32-bit value by 32 is undefined.
uint32_t RoundToNearestPow2(uint32_t n)
{
    if (n == 0)
        return 0;
    const float l = std::log2(static_cast<float>(n));
    const float whole = std::floor(l);
    const unsigned exponent = static_cast<unsigned>(whole) + (l - whole >= 0.5f ? 1 : 0);
    return exponent >= 32 ? 0x80000000u : 1u << exponent;
}

uint32_t RoundDownToPow2(uint32_t n)
{
    if (n == 0)
        return 0;
    // Near 2^32 the float logarithm comes out as 32, whose power of two does not fit: the largest that does.
    const unsigned exponent = static_cast<unsigned>(std::floor(std::log2(static_cast<float>(n))));
    return exponent >= 32 ? 0x80000000u : 1u << exponent;
}

const char* GetFormatName(D3DFORMAT format)
{
    switch (format)
    {
#define FORMAT_NAME(name)                                                                                              \
    case name:                                                                                                         \
        return #name;
        FORMAT_NAME(D3DFMT_UNKNOWN)
        FORMAT_NAME(D3DFMT_R8G8B8)
        FORMAT_NAME(D3DFMT_A8R8G8B8)
        FORMAT_NAME(D3DFMT_X8R8G8B8)
        FORMAT_NAME(D3DFMT_R5G6B5)
        FORMAT_NAME(D3DFMT_X1R5G5B5)
        FORMAT_NAME(D3DFMT_A1R5G5B5)
        FORMAT_NAME(D3DFMT_A4R4G4B4)
        FORMAT_NAME(D3DFMT_R3G3B2)
        FORMAT_NAME(D3DFMT_A8)
        FORMAT_NAME(D3DFMT_A8R3G3B2)
        FORMAT_NAME(D3DFMT_X4R4G4B4)
        FORMAT_NAME(D3DFMT_A8P8)
        FORMAT_NAME(D3DFMT_P8)
        FORMAT_NAME(D3DFMT_L8)
        FORMAT_NAME(D3DFMT_A8L8)
        FORMAT_NAME(D3DFMT_A4L4)
        FORMAT_NAME(D3DFMT_V8U8)
        FORMAT_NAME(D3DFMT_L6V5U5)
        FORMAT_NAME(D3DFMT_X8L8V8U8)
        FORMAT_NAME(D3DFMT_Q8W8V8U8)
        FORMAT_NAME(D3DFMT_V16U16)
        FORMAT_NAME(D3DFMT_D16_LOCKABLE)
        FORMAT_NAME(D3DFMT_D32)
        FORMAT_NAME(D3DFMT_D15S1)
        FORMAT_NAME(D3DFMT_D24S8)
        FORMAT_NAME(D3DFMT_D16)
        FORMAT_NAME(D3DFMT_D24X8)
        FORMAT_NAME(D3DFMT_D24X4S4)
        FORMAT_NAME(D3DFMT_VERTEXDATA)
        FORMAT_NAME(D3DFMT_INDEX16)
        FORMAT_NAME(D3DFMT_INDEX32)
        FORMAT_NAME(D3DFMT_D32_LOCKABLE)
        FORMAT_NAME(D3DFMT_S8_LOCKABLE)
        FORMAT_NAME(D3DFMT_L16)
        FORMAT_NAME(D3DFMT_Q16W16V16U16)
        FORMAT_NAME(D3DFMT_R16F)
        FORMAT_NAME(D3DFMT_G16R16F)
        FORMAT_NAME(D3DFMT_A16B16G16R16F)
        FORMAT_NAME(D3DFMT_R32F)
        FORMAT_NAME(D3DFMT_G32R32F)
        FORMAT_NAME(D3DFMT_A32B32G32R32F)
        FORMAT_NAME(D3DFMT_CxV8U8)
        FORMAT_NAME(D3DFMT_MULTI2_ARGB8)
        FORMAT_NAME(D3DFMT_YUY2)
        FORMAT_NAME(D3DFMT_UYVY)
        FORMAT_NAME(D3DFMT_DXT1)
        FORMAT_NAME(D3DFMT_DXT2)
        FORMAT_NAME(D3DFMT_DXT3)
        FORMAT_NAME(D3DFMT_DXT4)
        FORMAT_NAME(D3DFMT_DXT5)
#undef FORMAT_NAME
    default:
        return "UNKNOWN FORMAT";
    }
}

bool IsRenderTargetFormatSupported(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT format)
{
    return SUCCEEDED(
        d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, format));
}

// Takes the first supported format in the listed order, 32-bit before 16-bit. D3DFMT_UNKNOWN means
// that a query failed or none is supported, so callers must test for it.
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device)
{
    ComPtr<IDirect3D9> d3d;
    D3DDISPLAYMODE mode = {};
    if (FAILED(device->GetDirect3D(d3d.GetAddressOf())) || FAILED(device->GetDisplayMode(0, &mode)))
        return D3DFMT_UNKNOWN;
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5})
    {
        if (IsRenderTargetFormatSupported(d3d.Get(), mode.Format, format))
            return format;
    }
    return D3DFMT_UNKNOWN;
}

CRenderToTexture::CRenderToTexture() = default;

CRenderToTexture::~CRenderToTexture() = default;

HRESULT CRenderToTexture::ReadDeviceCaps(D3DCAPS9* caps)
{
    return m_pDevice->GetDeviceCaps(caps);
}

// Target 0 goes first, and when it is refused the depth surface is left alone; a refused depth
// surface leaves the new target bound. Direct3D 9 resets the viewport when target 0 changes, so
// the viewport has to be set after this call. A null depth surface switches depth off.
HRESULT CRenderToTexture::SetDeviceSurfaces(IDirect3DSurface9* colour, IDirect3DSurface9* depth)
{
    const HRESULT hr = m_pDevice->SetRenderTarget(0, colour);
    if (FAILED(hr))
        return hr;
    return m_pDevice->SetDepthStencilSurface(depth);
}

HRESULT CRenderToTexture::SetDeviceViewport(const D3DVIEWPORT9& viewport)
{
    return m_pDevice->SetViewport(&viewport);
}

HRESULT CRenderToTexture::Fail(HRESULT hr, unsigned line)
{
    LogPrintf(&g_MainLog, "Error in %s, line %u\n", kSourceName, line);
    m_bValid = false;
    return hr;
}

// Results are ignored because the caller is already returning an earlier failure. Dropping the
// saved surfaces makes a later EndRender see that no render is open.
void CRenderToTexture::RestoreSaved()
{
    SetDeviceSurfaces(m_pSavedRenderTarget.Get(), m_pSavedDepthSurface.Get());
    SetDeviceViewport(m_SavedViewport);
    m_pSavedRenderTarget.Reset();
    m_pSavedDepthSurface.Reset();
}

// Width or height 0 takes the size of the render target bound at the time of the call. m_bValid is
// set only at the very end, so an early return leaves the target unusable. m_bAllowNonPow2 and
// m_bKeepDepth are switched off here, so values set before Create are lost.
HRESULT CRenderToTexture::Create(IDirect3DDevice9* device, uint32_t width, uint32_t height, bool useDepthBuffer)
{
    m_bValid = false;
    m_bCapsRead = m_bCapsPow2 = m_bCapsSquareOnly = m_bCapsNonPow2Conditional = false;
    m_bCreatedNonPow2 = false;
    m_bAllowNonPow2 = false;
    m_bKeepDepth = false;
    if (!device)
        return E_INVALIDARG;

    m_bUseDepth = useDepthBuffer;
    // A second Create lets go of what the first one made.
    m_pTexture.Reset();
    m_pDepthSurface.reset();
    m_pSavedRenderTarget.Reset();
    m_pSavedDepthSurface.Reset();
    m_pDevice = device;

    D3DCAPS9 caps = {};
    // Unreadable caps are not fatal: m_bCapsRead stays false and CreateRenderTarget then asks for
    // the size as given.
    if (SUCCEEDED(ReadDeviceCaps(&caps)))
    {
        m_bCapsRead = true;
        m_bCapsPow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
        m_bCapsSquareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
        m_bCapsNonPow2Conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    }

    HRESULT hr = device->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return hr;
    ComPtr<IDirect3DSurface9> backBuffer;
    hr = device->GetRenderTarget(0, backBuffer.GetAddressOf());
    if (FAILED(hr))
        return hr;
    hr = backBuffer->GetDesc(&m_BackBufferDesc);
    if (FAILED(hr))
        return hr;
    backBuffer.Reset();
    m_Format = m_BackBufferDesc.Format;
    // A device without a depth surface still gets colour targets; an own depth surface then starts from D16.
    ComPtr<IDirect3DSurface9> currentDepth;
    D3DSURFACE_DESC currentDepthDesc = {};
    currentDepthDesc.Format = D3DFMT_D16;
    hr = device->GetDepthStencilSurface(currentDepth.GetAddressOf());
    if (SUCCEEDED(hr) && currentDepth)
        currentDepth->GetDesc(&currentDepthDesc);
    else if (hr != D3DERR_NOTFOUND)
        return hr;

    m_Width = width ? width : m_BackBufferDesc.Width;
    m_Height = height ? height : m_BackBufferDesc.Height;

    // Runs before the depth buffer and viewport are made, because it replaces m_Width and m_Height
    // with the real size. With a power-of-two limit 800 x 600 becomes 1024 x 512, and the depth
    // buffer must be at least as large as the target.
    hr = CreateRenderTarget();
    if (FAILED(hr))
        return hr;

    if (m_bUseDepth)
    {
        hr = CreateDepthBuffer(m_Width, m_Height, currentDepthDesc.Format, m_pDepthSurface);
        if (FAILED(hr))
            hr = CreateDepthBuffer(m_Width, m_Height, D3DFMT_D16, m_pDepthSurface);
        if (FAILED(hr))
        {
            m_pTexture.Reset();
            return Fail(hr, StepLine<__LINE__>());
        }
        D3DSURFACE_DESC desc = {};
        // The created surface is asked, not the requested format, since the D16 attempt may have
        // replaced it.
        m_pDepthSurface->surface->GetDesc(&desc);
        m_bDepthHasStencil = HasStencil(desc.Format);
    }

    m_Viewport = {0, 0, m_Width, m_Height, 0.0f, 1.0f};
    m_bValid = true;
    return S_OK;
}

// The D3DX call may adjust the size to what the device supports, while the plain call takes it as
// given. Direct3D 9 allows render targets only in the default pool, which is why they must be
// released before a reset.
HRESULT CRenderToTexture::CreateTextureCounted(bool d3dx, uint32_t width, uint32_t height, IDirect3DTexture9** out)
{
    // Through the cache on whichever device this target renders with, so that every creation is counted.
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    if (d3dx)
        return cache->CreateTextureD3DX(m_pDevice.Get(), width, height, 1, D3DUSAGE_RENDERTARGET, m_Format,
                                        D3DPOOL_DEFAULT, out);
    return cache->CreateTexture(m_pDevice.Get(), width, height, 1, D3DUSAGE_RENDERTARGET, m_Format, D3DPOOL_DEFAULT,
                                out);
}

// Tries up to three creations: the exact size when m_bAllowNonPow2 permits it, then the D3DX call
// with a size rounded if the caps need it, and the rounded size again if the result is unexpected.
// On success m_Width and m_Height hold the real size.
HRESULT CRenderToTexture::CreateRenderTarget()
{
    if (!m_pDevice)
        return E_FAIL;
    m_pTexture.Reset();
    m_bCreatedNonPow2 = false;
    uint32_t w = m_Width;
    uint32_t h = m_Height;
    const uint32_t nw = RoundToNearestPow2(w);
    const uint32_t nh = RoundToNearestPow2(h);
    const bool exactSize = IsPow2(w) && IsPow2(h);
    HRESULT hr = S_OK;

    bool created = false;
    bool roundForCaps = true;
    if (m_bAllowNonPow2)
    {
        if (!m_bCapsRead)
        {
            roundForCaps = false;
        }
        else if (!m_bCapsPow2 && !exactSize)
        {
            // A failure here is not reported; the D3DX path below takes over. Success sets
            // m_bCreatedNonPow2, on which ApplySamplerStates depends.
            if (SUCCEEDED(CreateTextureCounted(false, w, h, m_pTexture.ReleaseAndGetAddressOf())) && m_pTexture)
            {
                m_bCreatedNonPow2 = true;
                created = true;
                LogPrintf(&g_MainLog, " RenderToTexture: Creating render target (NONPOW2CONDITIONAL) %u x %u x %s... ",
                          w, h, GetFormatName(m_Format));
            }
        }
    }
    if (!created)
    {
        if (roundForCaps && m_bCapsRead && m_bCapsPow2 && !exactSize)
        {
            w = nw;
            h = nh;
        }
        LogPrintf(&g_MainLog, " RenderToTexture: Creating render target %u x %u x %s... ", w, h,
                  GetFormatName(m_Format));
        hr = CreateTextureCounted(true, w, h, m_pTexture.ReleaseAndGetAddressOf());
        if (FAILED(hr) || !m_pTexture)
        {
            m_pTexture.Reset();
            LogPrintf(&g_MainLog, "error %x - %s\n", static_cast<unsigned>(hr), DXGetErrorString(hr));
            // A success code without a texture becomes E_FAIL, or the caller's FAILED test would
            // let it pass.
            return Fail(FAILED(hr) ? hr : E_FAIL, StepLine<__LINE__>());
        }
    }

    D3DSURFACE_DESC desc = {};
    m_pTexture->GetLevelDesc(0, &desc);
    LogPrintf(&g_MainLog, "real params %u x %u\n", desc.Width, desc.Height);
    // Each side may be the requested or the rounded one. If 800 came back as 832, it would be
    // neither 800 nor 1024, and the texture is made again at the rounded size.
    if ((desc.Width != w && desc.Width != nw) || (desc.Height != h && desc.Height != nh))
    {
        w = nw;
        h = nh;
        m_pTexture.Reset();
        LogPrintf(&g_MainLog, " RenderToTexture:  adjusting params to %u x %u x %s... ", w, h, GetFormatName(m_Format));
        hr = CreateTextureCounted(true, w, h, m_pTexture.ReleaseAndGetAddressOf());
        if (FAILED(hr) || !m_pTexture)
        {
            m_pTexture.Reset();
            LogPrintf(&g_MainLog, "error %x\n", static_cast<unsigned>(hr));
            return Fail(FAILED(hr) ? hr : E_FAIL, StepLine<__LINE__>());
        }
        m_pTexture->GetLevelDesc(0, &desc);
        LogPrintf(&g_MainLog, "real params %u x %u\n", w, h);
    }

    m_Width = desc.Width;
    m_Height = desc.Height;
    char label[64];
    std::snprintf(label, sizeof(label), "Render texture %ux%u", m_Width, m_Height);
    CResourceManager::GetInstance()->AddTexture(label, m_pTexture.Get());
    return S_OK;
}

HRESULT CRenderToTexture::CreateDepthBuffer(uint32_t width, uint32_t height, D3DFORMAT format,
                                            std::shared_ptr<DepthSurface>& out)
{
    LogPrintf(&g_MainLog, " RenderToTexture:  creating depth buffer %u x %u x %s... ", width, height,
              GetFormatName(format));
    // Remembered before anything can fail, so that GetDepthSurface and BeginRender can repeat the
    // request after the surface is dropped.
    m_bDepthRequested = true;
    m_DepthWidth = width;
    m_DepthHeight = height;
    m_DepthFormat = format;
    if (!m_pDevice)
        return E_FAIL;

    // Once the process-wide list is gone the local one is used: creation still works, but the
    // surface is not shared.
    DepthSurfaceList empty;
    DepthSurfaceList& surfaces = g_pDepthSurfaces ? *g_pDepthSurfaces : empty;
    // The list does not keep surfaces alive, so entries whose last target has gone are swept out
    // before the search.
    surfaces.erase(std::remove_if(surfaces.begin(), surfaces.end(),
                                  [](const std::weak_ptr<DepthSurface>& weak) { return weak.expired(); }),
                   surfaces.end());
    for (const std::weak_ptr<DepthSurface>& weak : surfaces)
    {
        std::shared_ptr<DepthSurface> shared = weak.lock();
        D3DSURFACE_DESC desc = {};
        if (!shared || FAILED(shared->surface->GetDesc(&desc)))
            continue;
        // A surface of another device cannot be bound on this one, however well its size fits.
        ComPtr<IDirect3DDevice9> owner;
        if (FAILED(shared->surface->GetDevice(owner.GetAddressOf())) || owner.Get() != m_pDevice.Get())
            continue;
        // Size and format must match exactly. Targets that share a surface also share its
        // contents, so rendering to one overwrites the depth the other left behind.
        if (desc.Width == width && desc.Height == height && desc.Format == format)
        {
            LogPrintf(&g_MainLog, "found in cache\n");
            out = shared;
            return S_OK;
        }
    }

    auto created = std::make_shared<DepthSurface>();
    const HRESULT hr = CDeviceStateCache::GetInstance()->CreateDepthStencilSurface(
        m_pDevice.Get(), width, height, format, created->surface.GetAddressOf());
    if (FAILED(hr) || !created->surface)
    {
        LogPrintf(&g_MainLog, "error %x\n", static_cast<unsigned>(hr));
        return FAILED(hr) ? hr : E_FAIL;
    }
    D3DSURFACE_DESC desc = {};
    created->surface->GetDesc(&desc);
    LogPrintf(&g_MainLog, "real params %u x %u\n", desc.Width, desc.Height);
    // Listed only after success, as a weak pointer; out becomes the owner, so the surface lives as
    // long as some target holds it.
    surfaces.push_back(created);
    out = std::move(created);
    return S_OK;
}

// Must be paired with EndRender: a second BeginRender before it would save this texture as the
// target to return to.
HRESULT CRenderToTexture::BeginRender()
{
    if (!m_bValid)
    {
        LogPrintf(&g_MainLog, "Error in %s, line %u\n", kSourceName, StepLine<__LINE__>());
        return E_FAIL;
    }
    if (!m_pTexture)
    {
        const HRESULT hr = CreateRenderTarget();
        if (FAILED(hr))
            return hr;
    }

    // What the device draws with now, put back by EndRender or by a failure below.
    HRESULT hr = m_pDevice->GetViewport(&m_SavedViewport);
    if (FAILED(hr))
        return Fail(hr, StepLine<__LINE__>());
    hr = m_pDevice->GetRenderTarget(0, m_pSavedRenderTarget.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return Fail(hr, StepLine<__LINE__>());
    hr = m_pDevice->GetDepthStencilSurface(m_pSavedDepthSurface.ReleaseAndGetAddressOf());
    // D3DERR_NOTFOUND only means that no depth surface is bound; null is then saved and EndRender
    // puts null back.
    if (FAILED(hr) && hr != D3DERR_NOTFOUND)
        return Fail(hr, StepLine<__LINE__>());

    // The texture's top level becomes render target 0.
    ComPtr<IDirect3DSurface9> level;
    hr = m_pTexture->GetSurfaceLevel(0, level.GetAddressOf());
    if (FAILED(hr))
        return Fail(hr, StepLine<__LINE__>());
    if (m_bUseDepth && !m_pDepthSurface)
    {
        // A shared depth surface is the one the device had bound, wrapped without entering the
        // list. It stays in m_pDepthSurface for later renders until InvalidateDeviceObjects or
        // Create drops it.
        if (m_bShareDepth)
        {
            if (m_pSavedDepthSurface)
            {
                m_pDepthSurface = std::make_shared<DepthSurface>();
                m_pDepthSurface->surface = m_pSavedDepthSurface;
            }
        }
        else
        {
            // A failure is tolerated: m_pDepthSurface stays empty and the render goes on without
            // depth.
            CreateDepthBuffer(m_DepthWidth, m_DepthHeight, m_DepthFormat, m_pDepthSurface);
        }
    }

    IDirect3DSurface9* depth = m_bUseDepth && m_pDepthSurface ? m_pDepthSurface->surface.Get() : nullptr;
    hr = SetDeviceSurfaces(level.Get(), depth);
    if (FAILED(hr))
    {
        // The colour target may already be the texture when the depth surface is refused; the device must not go
        // on drawing into a target that can no longer be ended.
        RestoreSaved();
        return Fail(hr, StepLine<__LINE__>());
    }
    level.Reset();

    hr = SetDeviceViewport(m_Viewport);
    if (FAILED(hr))
    {
        RestoreSaved();
        return Fail(hr, StepLine<__LINE__>());
    }

    // Depth and stencil are added only with a surface bound, because Direct3D 9 otherwise refuses
    // the whole clear, colour included.
    DWORD flags = D3DCLEAR_TARGET;
    if (m_bUseDepth && depth && !m_bKeepDepth)
        flags |= D3DCLEAR_ZBUFFER;
    if (m_bDepthHasStencil && depth)
        flags |= D3DCLEAR_STENCIL;
    m_pDevice->Clear(0, nullptr, flags, PackColor(m_ClearColor), 1.0f, 0);
    return hr;
}

// The saved surfaces are let go before the result is tested, so a second EndRender returns E_FAIL
// even when this one failed.
HRESULT CRenderToTexture::EndRender()
{
    if (!m_bValid)
        return E_FAIL;
    // Nothing was saved: there was no BeginRender to end.
    if (!m_pSavedRenderTarget)
        return E_FAIL;
    HRESULT hr = SetDeviceSurfaces(m_pSavedRenderTarget.Get(), m_pSavedDepthSurface.Get());
    m_pSavedRenderTarget.Reset();
    m_pSavedDepthSurface.Reset();
    if (FAILED(hr))
        return Fail(hr, kRestoreSurfacesLine);
    hr = SetDeviceViewport(m_SavedViewport);
    if (FAILED(hr))
        return Fail(hr, kRestoreViewportLine);
    return S_OK;
}

// Acts on whatever the device has bound, so it reaches the texture only between BeginRender and
// EndRender. It clears to 0, not to m_ClearColor.
HRESULT CRenderToTexture::Clear()
{
    if (!m_bValid)
        return E_FAIL;
    DWORD flags = D3DCLEAR_TARGET;
    if (m_bUseDepth && !m_bKeepDepth)
        flags |= D3DCLEAR_ZBUFFER;
    return m_pDevice->Clear(0, nullptr, flags, 0, 1.0f, 0);
}

// Builds the texture again after InvalidateDeviceObjects; its contents are then undefined until
// the next render. Returns null before Create or when building fails.
IDirect3DTexture9* CRenderToTexture::GetTexture()
{
    if (!m_pTexture && m_pDevice)
        CreateRenderTarget();
    return m_pTexture.Get();
}

IDirect3DSurface9* CRenderToTexture::GetDepthSurface()
{
    if (!m_pDepthSurface && m_bDepthRequested)
        CreateDepthBuffer(m_DepthWidth, m_DepthHeight, m_DepthFormat, m_pDepthSurface);
    return m_pDepthSurface ? m_pDepthSurface->surface.Get() : nullptr;
}

// Applies to textures made by the exact-size path, which on devices with conditional support need
// clamped addressing, no mipmaps and no wrapping.
void CRenderToTexture::ApplySamplerStates(DWORD sampler)
{
    // The limit is 8 because D3DRS_WRAP0 to D3DRS_WRAP7 are consecutive values while D3DRS_WRAP8
    // lies elsewhere, so the sum used below holds only for samplers 0 to 7.
    if (!m_bCreatedNonPow2 || sampler >= 8)
        return;
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    cache->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    cache->SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    cache->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_NONE);
    cache->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    cache->SetRenderState(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + sampler), 0);
}

void CRenderToTexture::SetClearColor(float r, float g, float b, float a)
{
    m_ClearColor[0] = r;
    m_ClearColor[1] = g;
    m_ClearColor[2] = b;
    m_ClearColor[3] = a;
}

// Must run before the device is reset. m_bValid and the remembered sizes stay, so BeginRender can
// build the surfaces again.
void CRenderToTexture::InvalidateDeviceObjects()
{
    m_pTexture.Reset();
    m_pDepthSurface.reset();
    // Surfaces held across a reset would make it fail; a render in progress cannot outlive the reset anyway.
    m_pSavedRenderTarget.Reset();
    m_pSavedDepthSurface.Reset();
    // Clearing the list frees no surface, since its entries are weak: every target has to drop its
    // own.
    if (g_pDepthSurfaces)
        g_pDepthSurfaces->clear();
}

CRenderToTexture::DepthSurfaceList* CRenderToTexture::GetDepthSurfaceList()
{
    return g_pDepthSurfaces;
}
