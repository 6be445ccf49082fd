#pragma once
// What the wallpaper tests give the shell in place of the desktop: desktop calls over a colour and a wallpaper that
// nothing outside the test changes, and a music player that only counts its mute toggles.
#include "ShellTestApp.h"

#include "Engine/IShellMusicPlayer.h"
#include "Engine/RenderToDesktop.h"

#include <string>

// The desktop's values live under the test's own key, so the prefix's desktop is never touched.
inline RenderToDesktop::DesktopCalls FixedDesktopCalls(const ShellPlaces& places, const std::string& wallpaper)
{
    RenderToDesktop::DesktopCalls calls;
    calls.getBackgroundColor = []() { return COLORREF(RGB(1, 2, 3)); };
    calls.setBackgroundColor = [](COLORREF) { return TRUE; };
    calls.getWallpaper = [wallpaper]() { return wallpaper; };
    calls.setWallpaper = [](const std::string&) {};
    calls.invalidateScreen = []() {};
    calls.makeKeyBitmap = [](const std::string&) {};
    calls.registryRoot = HKEY_LOCAL_MACHINE;
    calls.desktopKey = places.key.Path("Desktop");
    calls.savedStateKey = places.key.Path("Saved");
    return calls;
}

class MuteCountingMusic : public IShellMusicPlayer
{
  public:
    explicit MuteCountingMusic(int& toggles) : m_Toggles(toggles) {}
    void Stop(bool) override {}
    void SetVolume(int) override {}
    void ToggleMute() override { ++m_Toggles; }

  private:
    int& m_Toggles;
};
