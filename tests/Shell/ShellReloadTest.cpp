// The reload message in screensaver mode: the settings program may have changed the start-with-Windows entry, and
// the shell takes the entry's state again whatever mode it runs in.
#include "ShellTestApp.h"

#include "Engine/RegistryUtils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace
{
// Posted messages reach the window procedure only when this thread dispatches them. Emptying the
// queue here lets a caller check the shell's state straight after a PostMessage.
void DispatchWaiting()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

// toupper is undefined for negative values, so each char passes through unsigned char first.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

TEST(ShellReload, ScreensaverTakesTheStartWithWindowsEntryAgain)
{
    ShellPlaces places;
    ShellTestApp app("/s");
    app.m_dwCreationWidth = 320;
    app.m_dwCreationHeight = 240;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    // The state starts out false, so the first step below can pass only if the reload really reads
    // the entry.
    ASSERT_FALSE(app.GetAutostart());

    struct Step
    {
        const char* name;
        std::string runValue;
        bool autostart;
    };
    // The expected states run true, false, true, false from a false start. Each reload therefore
    // has to change the state, and a message that did nothing would fail in every row.
    const Step steps[] = {
        {"this player", GetAutostartCommand(), true},
        {"emptied", "", false},
        {"this player in another case", Upper(GetAutostartCommand()), true},
        {"another program", "\"C:\\Other\\Other.exe\" /w", false},
    };
    const std::string runKey = places.key.Path("Run");
    for (const Step& step : steps)
    {
        ASSERT_TRUE(SUCCEEDED(WriteRegistryValue(HKEY_LOCAL_MACHINE, runKey.c_str(), "QuorvaneAnimatedWallpaper",
                                                 step.runValue.c_str(), true)))
            << step.name;
        PostMessageA(app.m_hWnd, app.GetReloadMessage(), 0, 0);
        DispatchWaiting();
        EXPECT_EQ(app.GetAutostart(), step.autostart) << step.name;
    }

    if (app.m_hWnd)
        SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
    app.ReleaseDeviceAndDestroyWindow();
    DrainShellMessages();
}
