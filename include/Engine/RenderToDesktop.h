#pragma once
// Owns the desktop renderers and looks after the user's desktop while the overlay wallpaper runs: the user's
// wallpaper, its style and the background colour are saved, replaced by the key bitmap and key colour, and
// restored at the end. The saved values are also kept in the registry until they are restored, so that the next
// start puts back what a killed run left behind.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class DesktopRenderer;
class OverlayRenderer;

class RenderToDesktop
{
  public:
    // The calls that change the desktop; tests replace them. The defaults call the system.
    struct DesktopCalls
    {
        std::function<COLORREF()> getBackgroundColor;
        std::function<BOOL(COLORREF)> setBackgroundColor;
        std::function<std::string()> getWallpaper;
        std::function<void(const std::string&)> setWallpaper;
        std::function<void()> invalidateScreen;
        // Makes sure the key bitmap exists at the path; the default writes it in the key colour when missing.
        std::function<void(const std::string&)> makeKeyBitmap;
        // Where "WallpaperStyle" lives, and where the saved values wait for their restore.
        HKEY registryRoot = HKEY_CURRENT_USER;
        std::string desktopKey = "Control Panel\\Desktop";
        std::string savedStateKey = "Software\\Quorvane\\Animated Wallpaper\\Saved desktop";

        DesktopCalls();
    };

    RenderToDesktop();
    explicit RenderToDesktop(const DesktopCalls& calls);
    ~RenderToDesktop();

    HRESULT SaveDesktopWallpaper();
    HRESULT RestoreDesktopWallpaper();
    HRESULT ApplyKeyWallpaper();
    HRESULT ShowOverlay();
    HRESULT Render(const BYTE* pixels, UINT pitch);
    void EnableShaderMode();
    HRESULT InitOverlayRenderer(int width, int height);
    HRESULT ReleaseRenderers();
    bool IsActive() const { return m_bActive; }
    // A frame has reached the current renderer. Until one has, an overlay holds zero bytes, which show dark green.
    bool HasRenderedFrame() const { return m_bFrameRendered; }
    void SetActive(bool active) { m_bActive = active; }
    bool IsWallpaperStyleChanged() const;
    bool IsKeyWallpaperReplaced() const;
    bool IsBackgroundColorChanged() const;

    // Restores what an earlier run saved and never restored. False when there was nothing to restore.
    bool RestoreLeftoverWallpaper();

    // Makes `renderer` current (owned); for renderers made elsewhere.
    void SetRenderer(std::unique_ptr<DesktopRenderer> renderer);
    DesktopRenderer* GetCurrentRenderer() const { return m_pCurrentRenderer; }
    void SetColorManagement(bool on) { m_bColorManagement = on; }
    const std::string& GetKeyBitmapPath() const { return m_KeyBitmapPath; }
    void SetKeyBitmapPath(const std::string& path) { m_KeyBitmapPath = path; }

  private:
    std::string ReadWallpaperStyle() const;
    void WriteWallpaperStyle(const std::string& style) const;
    // Saves again what of the desktop is the user's own (not the key picture, not the key colour).
    void TakeUsersDesktop();
    void StoreSavedState() const;
    void ForgetSavedState() const;

    DesktopCalls m_Calls;
    bool m_bActive = false;
    bool m_bFrameRendered = false;
    DesktopRenderer* m_pCurrentRenderer = nullptr;
    std::unique_ptr<OverlayRenderer> m_pOverlayRenderer;
    std::unique_ptr<DesktopRenderer> m_pOtherRenderer;
    bool m_bSaved = false;
    COLORREF m_SavedBackgroundColor = 0;
    std::string m_SavedWallpaper;
    std::string m_KeyBitmapPath;
    std::string m_SavedWallpaperStyle;
    COLORREF m_KeyColor = 0;
    bool m_bColorManagement = false;
};
