/*
 * Swaps the user's wallpaper for a bitmap in the key color, runs the renderer that draws on the
 * desktop, and puts the user's settings back afterwards. SaveDesktopWallpaper has to come before
 * ApplyKeyWallpaper; ShowOverlay then gives the key color to the current renderer and to the
 * desktop background. The saved settings also go to the registry, where RestoreLeftoverWallpaper
 * finds them if an earlier run ended without a restore. The current renderer is a plain pointer
 * into one of two owned objects, so it has to change whenever its owner does.
 */
#include "Engine/RenderToDesktop.h"

#include "Engine/BitBltRenderer.h"
#include "Engine/DesktopRendererUtils.h"
#include "Engine/Log.h"
#include "Engine/OverlayRenderer.h"
#include "Engine/RegistryUtils.h"
#include "Engine/SystemUtils.h"

#include <cstdio>
#include <cstdlib>

namespace
{
const char kStyleValue[] = "WallpaperStyle";
// Windows reads "2" as stretched. The same text is the mark by which IsWallpaperStyleChanged tells
// whether the style is still the one written here.
const char kKeyStyle[] = "2";
// The desktop stretches it, so a small one does.
constexpr int kKeyBitmapSize = 16;

// Keeps the folder with its backslash and adds the file name: in "C:\Player\app.exe" the last
// backslash is at 9, so 10 characters stay and the result is "C:\Player\Background.bmp".
std::string KeyBitmapPathOfModule()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    const size_t slash = FindLastBackslash(folder);
    if (slash != std::string::npos)
        folder.resize(slash + 1);
    return folder + "Background.bmp";
}
} // namespace

// The default functions work on the real desktop. A caller can pass the constructor a DesktopCalls
// with other functions or registry places, and the logic below runs on those instead.
RenderToDesktop::DesktopCalls::DesktopCalls()
{
    getBackgroundColor = []() { return GetSysColor(COLOR_BACKGROUND); };
    // SetSysColors changes the color for the running session only and does not store it in the
    // user's settings.
    setBackgroundColor = [](COLORREF color) {
        const INT element = COLOR_BACKGROUND;
        return SetSysColors(1, &element, &color);
    };
    getWallpaper = []() {
        // The array starts zeroed, so a failed call gives an empty path.
        char path[MAX_PATH] = {};
        SystemParametersInfoA(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0);
        return std::string(path);
    };
    // Only the change notice: the user's stored wallpaper value is not rewritten.
    setWallpaper = [](const std::string& path) {
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, const_cast<char*>(path.c_str()), SPIF_SENDCHANGE);
    };
    // A null window means all windows, so the whole screen is repainted.
    invalidateScreen = []() { InvalidateRect(nullptr, nullptr, TRUE); };
    // Nothing else puts the bitmap into the player's folder; the overlay shows only where it lies.
    makeKeyBitmap = [](const std::string& path) {
        // A file that already exists is left as it is.
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            WriteKeyColorBitmap(path.c_str(), kKeyBitmapSize, kKeyBitmapSize);
    };
}

RenderToDesktop::RenderToDesktop() : RenderToDesktop(DesktopCalls())
{
}

RenderToDesktop::RenderToDesktop(const DesktopCalls& calls) : m_Calls(calls), m_KeyBitmapPath(KeyBitmapPathOfModule())
{
}

// Only the renderers go here. The wallpaper stays as it is unless RestoreDesktopWallpaper is
// called before.
RenderToDesktop::~RenderToDesktop()
{
    ReleaseRenderers();
}

std::string RenderToDesktop::ReadWallpaperStyle() const
{
    std::string style;
    ReadRegistryString(m_Calls.registryRoot, m_Calls.desktopKey.c_str(), kStyleValue, style, false);
    return style;
}

void RenderToDesktop::WriteWallpaperStyle(const std::string& style) const
{
    // A failed write is skipped: the wallpaper itself still changes.
    WriteRegistryValue(m_Calls.registryRoot, m_Calls.desktopKey.c_str(), kStyleValue, style.c_str(), false);
}

void RenderToDesktop::StoreSavedState() const
{
    const char* key = m_Calls.savedStateKey.c_str();
    char color[16];
    // The color is kept as a decimal number with red in the low byte: pure blue, 0xFF0000, becomes
    // "16711680". RestoreLeftoverWallpaper reads it back in base 10.
    snprintf(color, sizeof(color), "%lu", static_cast<unsigned long>(m_SavedBackgroundColor));
    // The saved flag goes last: a half-written state is never taken for a whole one.
    if (FAILED(WriteRegistryValue(m_Calls.registryRoot, key, "Wallpaper", m_SavedWallpaper.c_str(), false)) ||
        FAILED(WriteRegistryValue(m_Calls.registryRoot, key, "WallpaperStyle", m_SavedWallpaperStyle.c_str(), false)) ||
        FAILED(WriteRegistryValue(m_Calls.registryRoot, key, "Background", color, false)) ||
        FAILED(WriteRegistryValue(m_Calls.registryRoot, key, "KeyBitmap", m_KeyBitmapPath.c_str(), false)) ||
        FAILED(WriteRegistryValue(m_Calls.registryRoot, key, "Saved", "1", false)))
        LogPrintf(&g_MainLog, "FAILED to keep the desktop wallpaper settings for a later restore\n");
}

// Without the key there is no "Saved" flag, so the next RestoreLeftoverWallpaper finds nothing to
// do.
void RenderToDesktop::ForgetSavedState() const
{
    RegDeleteKeyA(m_Calls.registryRoot, m_Calls.savedStateKey.c_str());
}

// Reads the live desktop, so it must run before the key picture is set, or that picture would be
// saved as the user's. A failed registry write is only logged: the members still serve a restore
// in this run.
HRESULT RenderToDesktop::SaveDesktopWallpaper()
{
    m_bSaved = false;
    m_SavedBackgroundColor = m_Calls.getBackgroundColor();
    m_SavedWallpaperStyle = ReadWallpaperStyle();
    m_SavedWallpaper = m_Calls.getWallpaper();
    m_bSaved = true;
    StoreSavedState();
    return S_OK;
}

void RenderToDesktop::TakeUsersDesktop()
{
    // A screensaver's pause, a composition stop and a restore whose colour failed leave the key picture or colour
    // on the desktop: those are ours, and the values saved before them stay.
    const std::string inUse = m_Calls.getWallpaper();
    // Picture and style belong together and are taken together; the color is judged by itself. If
    // the user chose a new picture while the key color is still set, the new picture and its style
    // are kept with the old saved color.
    if (inUse != m_KeyBitmapPath)
    {
        m_SavedWallpaper = inUse;
        m_SavedWallpaperStyle = ReadWallpaperStyle();
    }
    const COLORREF color = m_Calls.getBackgroundColor();
    if (color != kDesktopKeyColor)
        m_SavedBackgroundColor = color;
}

HRESULT RenderToDesktop::ApplyKeyWallpaper()
{
    // A start after a stop replaces the user's desktop again: what the user chose meanwhile is what a later
    // restore puts back, and it is kept for one again.
    if (m_bSaved)
    {
        TakeUsersDesktop();
        StoreSavedState();
    }
    // The order matters: the bitmap has to exist and the style has to be written before the
    // wallpaper is set, because that is when the desktop picks both up.
    m_Calls.makeKeyBitmap(m_KeyBitmapPath);
    WriteWallpaperStyle(kKeyStyle);
    m_Calls.setWallpaper(m_KeyBitmapPath);
    m_Calls.invalidateScreen();
    return S_OK;
}

bool RenderToDesktop::IsWallpaperStyleChanged() const
{
    return ReadWallpaperStyle() != kKeyStyle;
}

bool RenderToDesktop::IsKeyWallpaperReplaced() const
{
    return m_Calls.getWallpaper() != m_KeyBitmapPath;
}

// Compares with the key that ShowOverlay set last, so the answer means something only after that
// call.
bool RenderToDesktop::IsBackgroundColorChanged() const
{
    return m_Calls.getBackgroundColor() != m_KeyColor;
}

// The renderer gets its key first, and the desktop is painted in that color only if this worked,
// so the key color does not spread over a desktop without an overlay. E_FAIL after a refused color
// change leaves the renderer keyed.
HRESULT RenderToDesktop::ShowOverlay()
{
    if (!m_pCurrentRenderer || !m_bActive)
        return E_FAIL;
    m_KeyColor = kDesktopKeyColor;
    HRESULT hr = m_pCurrentRenderer->SetColorKey(m_KeyColor);
    if (hr == S_OK && m_bColorManagement && !m_Calls.setBackgroundColor(m_KeyColor))
        return E_FAIL;
    return hr;
}

// Undoes only what is still ours. Style, picture and color are checked one by one, so a setting
// the user changed in the meantime survives.
HRESULT RenderToDesktop::RestoreDesktopWallpaper()
{
    if (!m_bSaved)
        return E_FAIL;
    if (!IsWallpaperStyleChanged())
        WriteWallpaperStyle(m_SavedWallpaperStyle);
    const std::string inUse = m_Calls.getWallpaper();
    if (inUse == m_KeyBitmapPath)
        m_Calls.setWallpaper(m_SavedWallpaper);
    else if (!IsWallpaperStyleChanged())
        m_Calls.setWallpaper(m_Calls.getWallpaper());
    HRESULT hr = S_OK;
    // The color goes back only if it is managed here and still equals the key.
    if (m_bColorManagement && m_Calls.getBackgroundColor() == m_KeyColor &&
        !m_Calls.setBackgroundColor(m_SavedBackgroundColor))
        hr = E_FAIL;
    // After a failed color change the saved state stays in the registry, so a later run can try
    // again.
    if (SUCCEEDED(hr))
        ForgetSavedState();
    return hr;
}

// Loads the stored state into the members, lets RestoreDesktopWallpaper do its normal work on it,
// then resets them. True means that a stored state was found, not that each setting could be
// restored.
bool RenderToDesktop::RestoreLeftoverWallpaper()
{
    const char* key = m_Calls.savedStateKey.c_str();
    std::string saved;
    if (FAILED(ReadRegistryString(m_Calls.registryRoot, key, "Saved", saved, false)) || saved != "1")
        return false;
    std::string color;
    ReadRegistryString(m_Calls.registryRoot, key, "Background", color, false);
    char* end = nullptr;
    const unsigned long value = strtoul(color.c_str(), &end, 10);
    // The whole text must be a number of at most 24 bits: "255" is taken as pure red, "12x" stops
    // at the x and is refused, and "16777216" is one above the limit.
    const bool colorKnown = !color.empty() && end && *end == '\0' && value <= 0xFFFFFF;
    if (!colorKnown)
        LogPrintf(&g_MainLog, "Error: the saved desktop background colour \"%s\" is not a colour; it stays\n",
                  color.c_str());

    m_SavedWallpaper.clear();
    m_SavedWallpaperStyle.clear();
    ReadRegistryString(m_Calls.registryRoot, key, "Wallpaper", m_SavedWallpaper, false);
    ReadRegistryString(m_Calls.registryRoot, key, "WallpaperStyle", m_SavedWallpaperStyle, false);
    // The run that saved them may have used another key bitmap path.
    std::string keyBitmap = m_KeyBitmapPath;
    ReadRegistryString(m_Calls.registryRoot, key, "KeyBitmap", keyBitmap, false);
    const std::string ownKeyBitmap = m_KeyBitmapPath;
    // RestoreDesktopWallpaper compares the wallpaper in use with this member, so it has to hold
    // the path of the run that set it. The own path returns afterwards.
    m_KeyBitmapPath = keyBitmap;
    m_SavedBackgroundColor = colorKnown ? static_cast<COLORREF>(value) : 0;
    m_bSaved = true;
    // With an unreadable color the restore leaves the background alone, so the 0 stored as a
    // substitute is not used.
    m_bColorManagement = colorKnown;
    m_KeyColor = kDesktopKeyColor;
    LogPrintf(&g_MainLog, "Restoring the desktop wallpaper an earlier run left behind\n");
    RestoreDesktopWallpaper();
    // The restore forgets the state only when it succeeds. Here it goes in either case, so a
    // leftover is tried once and not at each start.
    ForgetSavedState();
    m_KeyBitmapPath = ownKeyBitmap;
    // Clearing the flag keeps a later ApplyKeyWallpaper from treating the leftover values as this
    // run's saved desktop.
    m_bSaved = false;
    m_KeyColor = 0;
    m_bColorManagement = false;
    return true;
}

HRESULT RenderToDesktop::Render(const BYTE* pixels, UINT pitch)
{
    if (!m_pCurrentRenderer || !m_bActive)
        return E_FAIL;
    const HRESULT hr = m_pCurrentRenderer->Render(pixels, pitch);
    // Stays true after the first good frame until the renderer is replaced or released.
    if (SUCCEEDED(hr))
        m_bFrameRendered = true;
    return hr;
}

// Reaches only the renderer that is current now, so it has to be called again after the renderer
// is replaced.
void RenderToDesktop::EnableShaderMode()
{
    if (m_pCurrentRenderer)
        m_pCurrentRenderer->SetMode(DesktopRenderer::ModeYuv);
}

HRESULT RenderToDesktop::InitOverlayRenderer(int width, int height)
{
    m_bActive = false;
    m_bFrameRendered = false;
    // The assignment below destroys the old overlay renderer, so a pointer to it must be dropped
    // first. Another renderer stays current here, but Render refuses it while m_bActive is false.
    if (m_pCurrentRenderer == m_pOverlayRenderer.get())
        m_pCurrentRenderer = nullptr;
    m_pOverlayRenderer = std::make_unique<OverlayRenderer>();
    HRESULT hr = m_pOverlayRenderer->Init(width, height);
    if (FAILED(hr))
    {
        m_pOverlayRenderer.reset();
    }
    else
    {
        m_pCurrentRenderer = m_pOverlayRenderer.get();
        m_bActive = true;
    }
    // Set after a failed Init too, so a renderer passed to SetRenderer next also has the
    // background color managed.
    m_bColorManagement = true;
    return hr;
}

// Takes ownership and destroys the renderer given before. Null is allowed and leaves the object
// inactive. An overlay renderer is kept, though it is no longer current.
void RenderToDesktop::SetRenderer(std::unique_ptr<DesktopRenderer> renderer)
{
    m_pOtherRenderer = std::move(renderer);
    m_pCurrentRenderer = m_pOtherRenderer.get();
    m_bFrameRendered = false;
    m_bActive = m_pCurrentRenderer != nullptr;
}

HRESULT RenderToDesktop::ReleaseRenderers()
{
    if (m_pOverlayRenderer)
        m_pOverlayRenderer->ReleaseSurfaces();
    m_pOverlayRenderer.reset();
    // Release is called through the concrete type; the cast gives null for another kind of
    // renderer or for none.
    if (auto* bitBlt = dynamic_cast<BitBltRenderer*>(m_pOtherRenderer.get()))
        bitBlt->Release();
    m_pOtherRenderer.reset();
    m_pCurrentRenderer = nullptr;
    m_bActive = false;
    m_bFrameRendered = false;
    return S_OK;
}
