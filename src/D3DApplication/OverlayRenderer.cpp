/*
 * Shows frames on the desktop through a DirectDraw overlay, which appears where the primary
 * surface holds the color key. Init builds the chain of objects, each from the one before:
 * DirectDraw, primary surface, overlay, back buffer. SetColorKey then makes the overlay visible,
 * and Render packs a frame into the back buffer between BeginFrame and EndFrame, which flips it to
 * the front. RenderRgbFlipped instead writes into the overlay surface itself. The object owns one
 * reference to each of these interfaces and gives them back in ReleaseSurfaces.
 */
#include "Engine/OverlayRenderer.h"

#include "Engine/DesktopRendererUtils.h"
#include "Engine/Log.h"

namespace
{
using DirectDrawCreateExFunction = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);

// Clearing the pointer after the release makes a second call do nothing, so ReleaseSurfaces can
// run after an Init that stopped halfway and once more from the destructor.
template <class T> void ReleaseInterface(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

const char* TrueFalse(bool value)
{
    return value ? "true" : "false";
}
} // namespace

OverlayRenderer::~OverlayRenderer()
{
    ReleaseSurfaces();
}

// A failing step returns at once and leaves what was built so far in the members, for
// ReleaseSurfaces to free. m_bReady turns true only after the last step.
HRESULT OverlayRenderer::Init(int width, int height)
{
    LogPrintf(&g_MainLog, "Initializing overlay desktop renderer.\n");
    m_Width = width;
    m_Height = height;
    m_bReady = false;

    // The module handle stays in its member, so a later Init uses the DLL already loaded.
    if (!m_hDirectDraw)
        m_hDirectDraw = LoadLibraryA("DDRAW.DLL");
    if (!m_hDirectDraw)
    {
        LogPrintf(&g_MainLog, "Error at COverlay::InitDirectDraw failed to load DDRAW.DLL\n");
        return E_FAIL;
    }
    // Looking the function up at run time turns a missing DLL or export into a failed Init instead
    // of a program that cannot start.
    auto create = reinterpret_cast<DirectDrawCreateExFunction>(
        reinterpret_cast<void*>(GetProcAddress(m_hDirectDraw, "DirectDrawCreateEx")));
    if (!create)
    {
        LogPrintf(&g_MainLog, "Error failed to load function DirectDrawCreateEx from dll.\n");
        return E_FAIL;
    }
    HRESULT hr = create(nullptr, reinterpret_cast<void**>(&m_pDirectDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "Error failed to creat IID_IDirectDraw7.\n");
        return hr;
    }
    // The normal level leaves the screen shared with other programs. DirectDraw wants a
    // cooperative level before it creates surfaces.
    hr = m_pDirectDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "Error failed to set cooperative level to DDSCL_NORMAL.\n");
        return hr;
    }
    DDSURFACEDESC2 desc = {};
    // DirectDraw recognises its structures by dwSize and rejects one where it is not set.
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    hr = m_pDirectDraw->CreateSurface(&desc, &m_pPrimary, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "Failed to creat surface.\n");
        return hr;
    }
    hr = GetSurfacePixelFormat(m_pPrimary, m_PixelFormat);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "Failed to get pixel format from surface.\n");
        return hr;
    }
    LogPrintf(&g_MainLog, "Direct draw initialized correctly.\n");

    hr = CreateOverlay();
    if (FAILED(hr))
        return hr;
    LogPrintf(&g_MainLog, "Overlay initialized correctly.\n");
    m_bReady = true;
    return hr;
}

// All three abilities are needed: an overlay at all, stretching of the frame to the screen size,
// and a color key on the destination. On a refusal the three log lines tell which one is missing.
bool OverlayRenderer::CheckOverlayCaps(const DDCAPS& caps)
{
    const bool enabled = (caps.dwCaps & DDCAPS_OVERLAY) != 0;
    const bool stretch = (caps.dwCaps & DDCAPS_OVERLAYSTRETCH) != 0;
    const bool destKey = (caps.dwCKeyCaps & DDCKEYCAPS_DESTOVERLAY) != 0;
    if (enabled && stretch && destKey)
        return true;
    LogPrintf(&g_MainLog, "Bad overlay caps.\n");
    LogPrintf(&g_MainLog, "Overlay.Enabled (%s).\n", TrueFalse(enabled));
    LogPrintf(&g_MainLog, "Overlay.Stretch(%s).\n", TrueFalse(stretch));
    LogPrintf(&g_MainLog, "Overlay.DestCKey(%s).\n", TrueFalse(destKey));
    return false;
}

HRESULT OverlayRenderer::CreateOverlay()
{
    DDCAPS caps = {};
    caps.dwSize = sizeof(caps);
    HRESULT hr = m_pDirectDraw->GetCaps(&caps, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "Failed to get overlay caps.\n");
        return hr;
    }
    if (!CheckOverlayCaps(caps))
        return E_FAIL;

    DDPIXELFORMAT format = {};
    // A negative result means failure and anything from 0 up is accepted. The format handed back
    // supplies the FourCC that later tells PackYuvFrame how to lay out the pixels.
    const int made = CreateYuvOverlaySurface(m_pDirectDraw, static_cast<DWORD>(m_Width), static_cast<DWORD>(m_Height),
                                             &m_pOverlay, &format);
    if (made < 0)
    {
        LogPrintf(&g_MainLog, "Failed to create overaly.\n");
        return E_FAIL;
    }
    m_FourCC = format.dwFourCC;
    FillPixelFormatInfo(format, m_PixelFormat);
    // Frames are written to the surface attached behind the overlay. If there is none, the result
    // returned here makes Init fail.
    DDSCAPS2 backCaps = {};
    backCaps.dwCaps = DDSCAPS_BACKBUFFER;
    return m_pOverlay->GetAttachedSurface(&backCaps, &m_pBackBuffer);
}

// The key is remembered before the surfaces are checked, so it is kept even when the call fails.
// RestoreLostSurfaces passes it in again after a restore.
HRESULT OverlayRenderer::SetColorKey(DWORD key)
{
    m_ColorKey = key;
    if (!m_pOverlay || !m_pPrimary)
        return E_FAIL;
    RECT source = {0, 0, m_Width, m_Height};
    DDOVERLAYFX fx = {};
    fx.dwSize = sizeof(fx);
    // Equal low and high values make a range of exactly one color, so only pixels of that color
    // let the overlay through.
    fx.dckDestColorkey.dwColorSpaceLowValue = key;
    fx.dckDestColorkey.dwColorSpaceHighValue = key;
    // The null rectangle stands for the whole primary surface, so the frame is stretched over it.
    // DDOVER_KEYDESTOVERRIDE takes the key from fx rather than from one stored in the destination
    // surface.
    return m_pOverlay->UpdateOverlay(&source, m_pPrimary, nullptr, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx);
}

// Surfaces can lose their memory, for instance on a display mode change, and must be restored
// before they are used again. The three pointers must not be null; BeginFrame checks them first.
HRESULT OverlayRenderer::RestoreLostSurfaces()
{
    bool restored = false;
    if (m_pPrimary->IsLost() == DDERR_SURFACELOST)
    {
        if (FAILED(m_pPrimary->Restore()))
            return E_FAIL;
        restored = true;
    }
    if (m_pOverlay->IsLost() == DDERR_SURFACELOST)
    {
        if (FAILED(m_pOverlay->Restore()))
            return E_FAIL;
        restored = true;
    }
    if (m_pBackBuffer->IsLost() == DDERR_SURFACELOST)
    {
        if (FAILED(m_pBackBuffer->Restore()))
            return E_FAIL;
        restored = true;
    }
    // A restored overlay is hidden until it is keyed again.
    if (restored)
        SetColorKey(m_ColorKey);
    return S_OK;
}

// Locks the back buffer and returns its first byte, or null when no frame can be written. After a
// non-null result the caller must call EndFrame, because the surface stays locked until then.
BYTE* OverlayRenderer::BeginFrame(size_t& pitch)
{
    if (!m_pPrimary || !m_pOverlay || !m_pBackBuffer)
        return nullptr;
    if (FAILED(RestoreLostSurfaces()))
        return nullptr;
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    if (m_pBackBuffer->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr) != DD_OK || !desc.lpSurface)
        return nullptr;
    // The pitch is the distance in bytes from one row to the next and can be larger than the
    // visible row, so rows have to be stepped by it and not by the width.
    pitch = static_cast<size_t>(desc.lPitch);
    return static_cast<BYTE*>(desc.lpSurface);
}

// The unlock has to come first, since a locked surface cannot be flipped. DDFLIP_WAIT waits while
// an earlier flip is still pending instead of returning a busy error.
void OverlayRenderer::EndFrame()
{
    m_pBackBuffer->Unlock(nullptr);
    // A failed flip shows the previous frame; the next one tries again.
    m_pOverlay->Flip(nullptr, DDFLIP_WAIT);
}

HRESULT OverlayRenderer::Render(const BYTE* pixels, UINT pitch)
{
    // Whatever is not ModeYuv is treated as RGB.
    return m_Mode == ModeYuv ? RenderYuv(pixels, pitch) : RenderRgb(pixels, pitch);
}

HRESULT OverlayRenderer::RenderRgb(const BYTE* pixels, UINT pitch)
{
    return PackAndShow(pixels, pitch, false);
}

HRESULT OverlayRenderer::RenderYuv(const BYTE* pixels, UINT pitch)
{
    return PackAndShow(pixels, pitch, true);
}

// Common path of both pixel kinds; the flag only tells PackYuvFrame how to read the source. Null
// pixels are refused before the lock, so there is nothing to undo. S_OK means the frame was
// packed, not that the flip succeeded.
HRESULT OverlayRenderer::PackAndShow(const BYTE* pixels, UINT pitch, bool sourceIsYuv)
{
    if (!pixels)
        return E_FAIL;
    size_t destPitch = 0;
    BYTE* dest = BeginFrame(destPitch);
    if (!dest)
        return E_FAIL;
    PackYuvFrame(pixels, pitch, m_Width, m_Height, sourceIsYuv, m_FourCC, dest, destPitch);
    EndFrame();
    return S_OK;
}

HRESULT OverlayRenderer::RenderRgbFlipped(const BYTE* pixels, UINT pitch)
{
    if (!pixels || !m_pOverlay)
        return E_FAIL;
    LONG destPitch = 0;
    // The lock is on the overlay surface and not on the back buffer, so the picture needs no flip
    // to appear.
    BYTE* dest = LockSurfaceForWrite(m_pOverlay, destPitch);
    if (!dest)
        return E_FAIL;
    PackYuvFrameFlipped(pixels, pitch, m_Width, m_Height, m_FourCC, dest, static_cast<size_t>(destPitch));
    m_pOverlay->Unlock(nullptr);
    return S_OK;
}

// Takes over interfaces made elsewhere in place of those from Init. The caller gives up one
// reference for each pointer, because ReleaseSurfaces releases them later. Null pointers are
// accepted but leave m_bReady false.
void OverlayRenderer::UseSurfaces(IDirectDraw7* directDraw, IDirectDrawSurface7* primary, IDirectDrawSurface7* overlay,
                                  IDirectDrawSurface7* backBuffer, DWORD fourCC, int width, int height)
{
    ReleaseSurfaces();
    m_pDirectDraw = directDraw;
    m_pPrimary = primary;
    m_pOverlay = overlay;
    m_pBackBuffer = backBuffer;
    m_FourCC = fourCC;
    m_Width = width;
    m_Height = height;
    m_bReady = directDraw && primary && overlay && backBuffer;
}

// Releases in the reverse order of creation, the DirectDraw object last. The pointers are null
// afterwards, so BeginFrame and SetColorKey refuse to work until new surfaces are set.
HRESULT OverlayRenderer::ReleaseSurfaces()
{
    // GetAttachedSurface added a reference to the back buffer of the overlay's flip chain.
    ReleaseInterface(m_pBackBuffer);
    ReleaseInterface(m_pOverlay);
    ReleaseInterface(m_pPrimary);
    ReleaseInterface(m_pDirectDraw);
    m_bReady = false;
    return S_OK;
}
