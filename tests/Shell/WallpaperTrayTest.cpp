// Wallpaper mode's tray: the icon and its balloon, the menu as the tray thread shows it, the commands it posts
// (start, stop, restart, exit, sounds, music, the start-with-Windows value), the pause while a screensaver runs,
// and the watch on the user's own wallpaper.
#include "ShellTestApp.h"

#include "Engine/DesktopRenderer.h"
#include "Engine/DesktopRendererUtils.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/RegistryUtils.h"
#include "Engine/RenderToDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The tests pass this message to OnWallpaperMessage by hand, so it must equal the uCallbackMessage
// that AddTrayIcon puts in the icon record. The first test checks that they agree.
constexpr UINT kTrayMessage = WM_USER + 1000;
const char kAutostartValue[] = "QuorvaneAnimatedWallpaper";

// Counts mute toggles and ignores everything else. A toggle says nothing about the resulting
// state, so the tests judge by number: one after a stop, two after the start that follows.
class CountingMusic : public IShellMusicPlayer
{
  public:
    void Stop(bool) override {}
    void SetVolume(int) override {}
    void ToggleMute() override { ++toggles; }
    int toggles = 0;
};

// Accepts every frame and colour key without drawing, so that the overlay can run through its
// steps with no graphics device.
class KeyedRenderer : public DesktopRenderer
{
  public:
    HRESULT Render(const BYTE*, UINT) override { return S_OK; }
    HRESULT SetColorKey(DWORD key) override
    {
        keys.push_back(key);
        return S_OK;
    }
    std::vector<DWORD> keys;
};

// The user's desktop as the wallpaper's desktop calls see it.
struct FakeDesktop
{
    // The starting values are what a stop has to bring back; the overlay test compares against the
    // same path and colour.
    std::string wallpaper = "C:\\Users\\me\\lake.jpg";
    COLORREF background = RGB(1, 2, 3);
};

// Global because a window procedure cannot capture the fixture. It outlives a test, so a test must
// clear it before counting.
std::vector<std::pair<WPARAM, LPARAM>> g_ProgmanMessages;
WNDPROC g_ProgmanDefault = nullptr;

// Notes only the one message the tests count and hands everything, that message included, to the
// procedure it replaced, so the window otherwise behaves as before.
LRESULT CALLBACK RecordingProgman(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 0x052C)
        g_ProgmanMessages.push_back({wParam, lParam});
    return CallWindowProcA(g_ProgmanDefault, window, message, wParam, lParam);
}

// A common form for a real menu and for the app's item list, so that Ids can write both the same
// way and the tests can expect the same text from each.
struct MenuEntry
{
    UINT id;
    std::string text;
    bool greyed;
    bool checked;
};

std::vector<MenuEntry> ReadMenu(HMENU menu)
{
    std::vector<MenuEntry> entries;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i)
    {
        char text[128] = {};
        // Built anew for each item, because GetMenuItemInfoA overwrites cch with the length of the
        // text it found. A reused record would offer the next item too small a buffer.
        MENUITEMINFOA info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof(text);
        // TRUE makes the second argument a position. Looking up by id would not do, as separators
        // have no id of their own to be found by.
        GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
        const bool separator = (info.fType & MFT_SEPARATOR) != 0;
        // Some systems report separators as greyed.
        entries.push_back({separator ? 0u : info.wID, separator ? "" : text,
                           !separator && (info.fState & MFS_GRAYED) != 0, (info.fState & MFS_CHECKED) != 0});
    }
    return entries;
}

// Does not tidy up separators as ReadMenu does, so the app's list itself must give them id 0 and
// an empty text for the two forms to match.
std::vector<MenuEntry> ReadMenuOf(const std::vector<CScreensaverApp::TrayMenuItem>& items)
{
    std::vector<MenuEntry> entries;
    for (const auto& item : items)
        entries.push_back({item.id, item.text, (item.flags & MF_GRAYED) != 0, (item.flags & MF_CHECKED) != 0});
    return entries;
}

// Writes each entry as its id, then g if greyed and c if checked, then a space. A greyed Start, an
// available Stop and a separator become "1002g 1003 0 " with the trailing space, which the
// expected texts must therefore have too.
std::string Ids(const std::vector<MenuEntry>& entries)
{
    std::string ids;
    for (const MenuEntry& entry : entries)
        ids += std::to_string(entry.id) + (entry.greyed ? "g" : "") + (entry.checked ? "c" : "") + " ";
    return ids;
}
} // namespace

// Holds one app whose calls to the outside are replaced by lambdas that write into the members
// below. The lambdas capture this fixture and the app points at music, so the app must not outlive
// either.
class WallpaperTray : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Comes before the app because the constructor can already touch the registry: with "/w
        // /a" it writes the Run value, which has to land in the test's own key.
        m_pPlaces = std::make_unique<ShellPlaces>();
        MakeApp("/w");
    }
    void TearDown() override
    {
        // The app goes first, while music and the recording members still exist. Left to the
        // members' own order, music would be destroyed before the app that points at it, since it
        // is declared later.
        app.reset();
        for (HWND window : windows)
            DestroyWindow(window);
        DrainShellMessages();
        m_pPlaces.reset();
    }

    // Puts the app straight into the state of a wallpaper that is set up and running, without
    // running it. A test that wants another command line resets app first; otherwise the
    // assignment would build the new app while the old one still lives and holds its named
    // objects.
    void MakeApp(const std::string& commandLine)
    {
        app = std::make_unique<ShellTestApp>(commandLine);
        app->m_bWallpaperTargetInUse = true;
        app->m_hWnd = MakeWindow();
        // The record is copied, so later changes to the app's own data do not alter what was
        // noted. Only NIM_MODIFY follows modifySucceeds, which lets a test play an Explorer that
        // has forgotten the icon but still accepts a new one.
        app->m_Wallpaper.notifyIcon = [this](DWORD message, NOTIFYICONDATAA* data) {
            icons.push_back({message, *data});
            return message == NIM_MODIFY ? modifySucceeds : TRUE;
        };
        app->m_Wallpaper.isCompositionEnabled = [this]() { return composition; };
        app->m_Wallpaper.shellOpen = [this](const char* file, const char* parameters) {
            shellOpened.push_back(std::string(file) + "|" + parameters);
        };
        // Time stands still until a test moves it, which makes the once-a-second checks in OnIdle
        // exact.
        app->m_Wallpaper.clock = [this]() { return now; };
        // Changes composition as well as recording the call, so the app's next
        // isCompositionEnabled sees the effect of its own switch.
        app->m_System.setDesktopComposition = [this](bool on) {
            compositionSwitches.push_back(on);
            composition = on;
            return true;
        };
        app->m_Sound.toggleMuteAll = [this]() { ++soundToggles; };
        app->m_bSoundInitialised = true;
        app->m_bMusicInitialised = true;
        app->m_pMusicPlayer = &music;
        app->m_bActive = true;
    }

    // The window starts hidden, as it lacks WS_VISIBLE, and is noted for TearDown to destroy. A
    // test that destroys one itself must take it out of the list.
    HWND MakeWindow(const char* className = "Static", const char* title = "")
    {
        HWND window = CreateWindowExA(0, className, title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(nullptr, window);
        windows.push_back(window);
        return window;
    }

    // Overlay mode over a desktop of the test's own.
    void UseOverlay()
    {
        // Every desktop call goes to the FakeDesktop or does nothing, and the registry paths lie
        // under the test's key, so the tests leave the real wallpaper and background colour alone.
        RenderToDesktop::DesktopCalls calls;
        calls.getBackgroundColor = [this]() { return desktop.background; };
        calls.setBackgroundColor = [this](COLORREF color) {
            desktop.background = color;
            return TRUE;
        };
        calls.getWallpaper = [this]() { return desktop.wallpaper; };
        calls.setWallpaper = [this](const std::string& path) { desktop.wallpaper = path; };
        calls.invalidateScreen = []() {};
        calls.makeKeyBitmap = [](const std::string&) {};
        calls.registryRoot = HKEY_LOCAL_MACHINE;
        calls.desktopKey = m_pPlaces->key.Path("Desktop");
        calls.savedStateKey = m_pPlaces->key.Path("Saved");
        app->m_pRenderToDesktop = std::make_unique<RenderToDesktop>(calls);
        app->m_pRenderToDesktop->SetKeyBitmapPath("C:\\Player\\Background.bmp");
        // Must come before ApplyKeyWallpaper. Saved afterwards, the path kept for the restore
        // would be Background.bmp and a stop could not bring back lake.jpg.
        app->m_pRenderToDesktop->SaveDesktopWallpaper();
        app->m_pRenderToDesktop->SetColorManagement(true);
        auto renderer = std::make_unique<KeyedRenderer>();
        // Taken before the move, which leaves the unique_ptr empty. The overlay owns the renderer
        // from then on, so keyed is good only as long as the overlay keeps it.
        keyed = renderer.get();
        app->m_pRenderToDesktop->SetRenderer(std::move(renderer));
        app->m_pRenderToDesktop->ApplyKeyWallpaper();
        // A running overlay has a frame in it before its key shows it.
        const BYTE pixel[4] = {};
        app->m_pRenderToDesktop->Render(pixel, sizeof(pixel));
        app->m_pRenderToDesktop->ShowOverlay();
    }

    // Changes the setting in the app's memory only. Use ProductValue to see whether the app has
    // stored a setting itself.
    void SetSetting(const char* name, int value) { app->m_Settings.Get(name) = NodeValue(value); }
    // Returns the stored text with its type mark in front: a whole number 1 reads as "2: 1".
    std::string ProductValue(const char* name)
    {
        std::string value;
        ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->ProductKey().c_str(), name, value, true);
        return value;
    }
    // Returns false for a missing value and true with an empty text for an empty one. The
    // difference matters: SyncAutostart keeps its state for the first and switches off for the
    // second.
    bool RunValue(std::string& value)
    {
        value.clear();
        return SUCCEEDED(
            ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Run").c_str(), kAutostartValue, value, true));
    }
    void SetRunValue(const std::string& value)
    {
        WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Run").c_str(), kAutostartValue, value.c_str(),
                           true);
    }
    // Writes to the key that UseOverlay gives the overlay as desktopKey, which is also where the
    // wallpaper watch looks in these tests.
    void SetUserWallpaper(const char* name, const std::string& value)
    {
        WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), name, value.c_str(), false);
    }

    // The WM_CLOSE and WM_COMMAND messages waiting for a window, taken from the queue.
    std::vector<MSG> TakeMessages(HWND window, DWORD waitMs = 0)
    {
        std::vector<MSG> taken;
        const DWORD start = GetTickCount();
        // The queue is read at least once, even with a wait of 0. With a longer wait the loop ends
        // as soon as something was taken, so 5000 is only the limit for a failing test.
        do
        {
            MSG msg;
            while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
            {
                // These two are kept back from the window. A dispatched WM_CLOSE would reach the
                // default handling, which destroys the window the test still uses.
                if (msg.message == WM_CLOSE || msg.message == WM_COMMAND)
                    taken.push_back(msg);
                else
                    DispatchMessageA(&msg);
            }
            if (!taken.empty())
                break;
            Sleep(10);
        } while (GetTickCount() - start < waitMs);
        return taken;
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> app;
    std::vector<HWND> windows;
    // One entry for each notifyIcon call in order, so the index tells which step made it: usually
    // 0 for the add and 1 for the balloon.
    std::vector<std::pair<DWORD, NOTIFYICONDATAA>> icons;
    BOOL modifySucceeds = TRUE;
    bool composition = false;
    std::vector<bool> compositionSwitches;
    std::vector<std::string> shellOpened;
    DWORD now = 0;
    int soundToggles = 0;
    CountingMusic music;
    FakeDesktop desktop;
    KeyedRenderer* keyed = nullptr;
};

TEST_F(WallpaperTray, IconRecordAndTaskbarMessage)
{
    const UINT taskbarCreated = app->AddTrayIcon();
    EXPECT_EQ(RegisterWindowMessageA("TaskbarCreated"), taskbarCreated);
    ASSERT_EQ(1u, icons.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), icons[0].first);
    const NOTIFYICONDATAA& icon = icons[0].second;
    EXPECT_EQ(sizeof(NOTIFYICONDATAA), icon.cbSize);
    EXPECT_EQ(app->m_hWnd, icon.hWnd);
    EXPECT_EQ(15u, icon.uID);
    EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP), icon.uFlags);
    EXPECT_EQ(kTrayMessage, icon.uCallbackMessage);
    EXPECT_EQ(3u, icon.uVersion);
    EXPECT_STREQ("Tarnwick 3D Animated Wallpaper", icon.szTip);

    // Explorer came back: the icon is modified, or added when the new Explorer does not know it.
    modifySucceeds = FALSE;
    EXPECT_EQ(-1, app->OnWallpaperMessage(app->m_hWnd, taskbarCreated, 0, 0));
    // Three calls in all: the first add, the modify that fails here, and the add that makes up for
    // it. The result is -1 although the message was acted on.
    ASSERT_EQ(3u, icons.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), icons[1].first);
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), icons[2].first);

    app->RemoveTrayIcon();
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), icons.back().first);
    EXPECT_EQ(15u, icons.back().second.uID);
}

TEST_F(WallpaperTray, LongTitleIsCutToTheTipAndBalloonSizes)
{
    app->m_WallpaperTitle = std::string(300, 'x');
    app->AddTrayIcon();
    app->ShowBalloon(std::string(400, 'y'), 1.5f);
    ASSERT_EQ(2u, icons.size());
    // The fields hold 128, 64 and 256 characters including the closing zero, so 127, 63 and 255
    // remain. The balloon's 1.5 seconds become 1500 milliseconds.
    EXPECT_EQ(127u, strlen(icons[0].second.szTip));
    EXPECT_EQ(63u, strlen(icons[1].second.szInfoTitle));
    EXPECT_EQ(255u, strlen(icons[1].second.szInfo));
    EXPECT_EQ(1500u, icons[1].second.uTimeout);
}

TEST_F(WallpaperTray, BalloonIsTranslatedAndLeavesTheIconAlone)
{
    m_pPlaces->SetProduct("Language", "3: de");
    // The language has to be read before the balloon is shown. The test then asks only for a text
    // that is neither empty nor the English one, so a reworded translation does not break it.
    app->ReadSettings();
    app->AddTrayIcon();
    app->ShowBalloon("Wallpaper has been stopped.", 3.0f);
    ASSERT_EQ(2u, icons.size());
    const NOTIFYICONDATAA& balloon = icons[1].second;
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), icons[1].first);
    EXPECT_EQ(static_cast<UINT>(NIF_INFO), balloon.uFlags);
    EXPECT_EQ(static_cast<DWORD>(NIIF_INFO), balloon.dwInfoFlags);
    EXPECT_EQ(3000u, balloon.uTimeout);
    EXPECT_STREQ("Tarnwick 3D Animated Wallpaper", balloon.szInfoTitle);
    EXPECT_STRNE("", balloon.szInfo);
    EXPECT_STRNE("Wallpaper has been stopped.", balloon.szInfo);
    // The balloon must work on a copy of the icon record. If its NIF_INFO stayed in the app's own
    // data, an icon added again after an Explorer restart would come back without picture, tip or
    // callback message.
    EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP), app->GetTrayIconData().uFlags);
}

TEST_F(WallpaperTray, MenuFollowsTheRunningStateAndTheSettings)
{
    // While running, Start (1002) is greyed and Stop (1003) is available; once m_bActive is false
    // it is the other way round. Both settings are unset here and count as off.
    EXPECT_EQ("1002g 1003 0 1007 0 1008 1009 0 1004 0 1006 0 1001 ", Ids(ReadMenuOf(app->GetTrayMenuItems())));
    app->m_bActive = false;
    SetSetting("SoundsInWallpaper", 1);
    SetSetting("MusicInWallpaper", 5);
    app->SetAutostart(true);
    EXPECT_EQ("1002 1003g 0 1007 0 1008c 1009c 0 1004 0 1006c 0 1001 ", Ids(ReadMenuOf(app->GetTrayMenuItems())));
    // Settings of 0 or less, or that are no numbers, are off.
    SetSetting("SoundsInWallpaper", -3);
    // A text "1" is not the number 1, so music stays unchecked. The autostart check on 1006 was
    // set on its own and must survive these changes.
    app->m_Settings.Get("MusicInWallpaper") = NodeValue(std::string("1"));
    EXPECT_EQ("1002 1003g 0 1007 0 1008 1009 0 1004 0 1006c 0 1001 ", Ids(ReadMenuOf(app->GetTrayMenuItems())));

    const auto items = app->GetTrayMenuItems();
    const std::vector<std::string> texts = {"Start",
                                            "Stop",
                                            "",
                                            "Restart",
                                            "",
                                            "Enable sounds",
                                            "Enable music",
                                            "",
                                            "Settings...",
                                            "",
                                            "Run at Windows startup",
                                            "",
                                            "Exit"};
    ASSERT_EQ(texts.size(), items.size());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], items[i].text);
}

TEST_F(WallpaperTray, RightClickShowsTheMenuOnItsOwnThreadAndPostsTheChoice)
{
    std::atomic<DWORD> menuThread{0};
    std::vector<MenuEntry> shown;
    HWND menuOwner = nullptr;
    // Runs on the menu's thread. The plain locals it fills are read only after the posted command
    // has arrived, by which time this call has returned.
    app->m_Wallpaper.trackMenu = [&](HMENU menu, HWND owner) {
        menuThread = GetCurrentThreadId();
        shown = ReadMenu(menu);
        menuOwner = owner;
        return 1003u;
    };
    // A window other than m_hWnd, to show that the choice goes to the window that received the
    // tray notice.
    HWND commandWindow = MakeWindow();
    EXPECT_EQ(0, app->OnWallpaperMessage(commandWindow, kTrayMessage, 15, WM_RBUTTONUP));
    EXPECT_EQ(commandWindow, app->GetCommandWindow());
    const std::vector<MSG> posted = TakeMessages(commandWindow, 5000);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(static_cast<UINT>(WM_COMMAND), posted[0].message);
    EXPECT_EQ(1003u, posted[0].wParam);
    EXPECT_EQ(0, posted[0].lParam);
    EXPECT_NE(0u, menuThread.load());
    EXPECT_NE(GetCurrentThreadId(), menuThread.load());
    EXPECT_NE(commandWindow, menuOwner);
    EXPECT_EQ("1002g 1003 0 1007 0 1008 1009 0 1004 0 1006 0 1001 ", Ids(shown));
    ASSERT_EQ(13u, shown.size());
    EXPECT_EQ("Run at Windows startup", shown[10].text);

    // Every other tray notice is answered without a menu.
    EXPECT_EQ(0, app->OnWallpaperMessage(commandWindow, kTrayMessage, 15, WM_LBUTTONUP));
    // Waits 300 ms, since a menu thread started by mistake would post its command only after
    // OnWallpaperMessage had returned.
    EXPECT_TRUE(TakeMessages(commandWindow, 300).empty());
}

TEST_F(WallpaperTray, RealMenuDismissedPostsCommandZeroWhichChangesNothing)
{
    HWND commandWindow = MakeWindow();
    std::atomic<bool> stop{false};
    // Closes the menu as a click elsewhere would, once it is up.
    std::thread closer([&stop]() {
        while (!stop)
        {
            // "#32768" is the window class Windows uses for menus. The loop keeps trying, as the
            // moment the menu appears is not known and an early Escape could be lost.
            if (HWND menu = FindWindowA("#32768", nullptr))
            {
                if (IsWindowVisible(menu))
                {
                    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
                    PostMessageA(menu, WM_KEYUP, VK_ESCAPE, 0);
                }
            }
            Sleep(50);
        }
    });
    app->OnWallpaperMessage(commandWindow, kTrayMessage, 15, WM_RBUTTONUP);
    const std::vector<MSG> posted = TakeMessages(commandWindow, 10000);
    // The thread must be stopped and joined before the ASSERT. A failing ASSERT leaves the
    // function, and destroying a thread that is still joinable ends the whole test program.
    stop = true;
    closer.join();
    ASSERT_EQ(1u, posted.size()) << "the menu never closed";
    EXPECT_EQ(0u, posted[0].wParam);
    // Id 0 is what a dismissed menu yields, so the command handler has to take it as no choice at
    // all.
    app->OnTrayCommand(static_cast<UINT>(posted[0].wParam));
    EXPECT_TRUE(app->m_bActive);
    EXPECT_TRUE(TakeMessages(app->m_hWnd).empty());
}

TEST_F(WallpaperTray, StopAndStartInOverlayModeSwapTheDesktopAndTheSounds)
{
    UseOverlay();
    SetSetting("SoundsInWallpaper", 1);
    SetSetting("MusicInWallpaper", 1);
    // Composition starts off, as the overlay leaves it while running. The stop switches it on and
    // the start switches it off again, which gives the list true, false.
    composition = false;

    app->OnTrayCommand(1003);
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_EQ("C:\\Users\\me\\lake.jpg", desktop.wallpaper);
    EXPECT_EQ(RGB(1, 2, 3), desktop.background);
    EXPECT_EQ(std::vector<bool>{true}, compositionSwitches);
    EXPECT_EQ(1, soundToggles);
    EXPECT_EQ(1, music.toggles);
    // A second stop must not turn the sound back on.
    app->OnTrayCommand(1003);
    EXPECT_EQ(1, soundToggles);
    EXPECT_EQ(1, music.toggles);

    app->OnTrayCommand(1002);
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_EQ("C:\\Player\\Background.bmp", desktop.wallpaper);
    EXPECT_EQ(kDesktopKeyColor, desktop.background);
    EXPECT_EQ(2u, keyed->keys.size());
    EXPECT_EQ((std::vector<bool>{true, false}), compositionSwitches);
    EXPECT_EQ(2, soundToggles);
    EXPECT_EQ(2, music.toggles);
    // The replaced desktop is kept for a restore again, should this run be killed now.
    std::string saved;
    EXPECT_TRUE(
        SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Saved").c_str(), "Saved", saved, false)));
    EXPECT_EQ("1", saved);
}

TEST_F(WallpaperTray, SoundsStayMutedAcrossStopAndStartWhenTheSettingsAreOff)
{
    UseOverlay();
    // Muted as the set-up's end leaves them with both settings off.
    app->UpdateMutes();
    // Both have to be muted before the counters are cleared. From this state even one toggle would
    // turn the sound on, so the stop and the start must make none.
    ASSERT_TRUE(app->AreSoundsMuted());
    ASSERT_TRUE(app->IsMusicMuted());
    soundToggles = 0;
    music.toggles = 0;
    app->OnTrayCommand(1003);
    app->OnTrayCommand(1002);
    EXPECT_EQ(0, soundToggles);
    EXPECT_EQ(0, music.toggles);
}

TEST_F(WallpaperTray, ChildWindowModeHidesAndShowsTheWindowAndRedrawsTheDesktop)
{
    app->m_bDesktopChildWindow = true;
    // Composition has to be on here; with it off, a start in child window mode restarts the player
    // and does not show the window, as the next test checks.
    composition = true;
    // A desktop of the test's own: the class may be registered already by another test.
    WNDCLASSA progmanClass = {};
    progmanClass.lpfnWndProc = DefWindowProcA;
    progmanClass.hInstance = GetModuleHandleA(nullptr);
    progmanClass.lpszClassName = "Progman";
    RegisterClassA(&progmanClass);
    HWND progman = MakeWindow("Progman", "Program Manager");
    // The procedure is replaced on the window itself, because the registration above fails if the
    // class exists already and the window then has some other procedure.
    g_ProgmanDefault = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(progman, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingProgman)));
    g_ProgmanMessages.clear();
    // MakeWindow leaves the window hidden, so without this the check after the stop would pass
    // without the stop doing anything.
    ShowWindow(app->m_hWnd, SW_SHOWNA);

    app->OnTrayCommand(1003);
    EXPECT_FALSE(IsWindowVisible(app->m_hWnd));
    ASSERT_EQ(1u, g_ProgmanMessages.size());
    EXPECT_EQ(13u, g_ProgmanMessages[0].first);
    EXPECT_EQ(1, g_ProgmanMessages[0].second);

    app->OnTrayCommand(1002);
    EXPECT_TRUE(IsWindowVisible(app->m_hWnd));
    EXPECT_EQ(2u, g_ProgmanMessages.size());
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_TRUE(compositionSwitches.empty());

    // The desktop search tests register the class with a procedure of their own.
    DestroyWindow(progman);
    // Keeps TearDown from destroying the handle a second time, when Windows may have given it to
    // another window.
    windows.erase(std::find(windows.begin(), windows.end(), progman));
    // Works only once the last window of the class is gone, hence after DestroyWindow.
    UnregisterClassA("Progman", GetModuleHandleA(nullptr));
}

TEST_F(WallpaperTray, StartWithCompositionNowOffRestartsThePlayer)
{
    app->m_bDesktopChildWindow = true;
    composition = false;
    app->m_bActive = false;
    app->OnTrayCommand(1002);
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand(), app->startedPrograms[0]);
    // The start does not take place in this process: the player launches a new one, stays stopped
    // and posts itself WM_CLOSE.
    EXPECT_TRUE(app->IsWallpaperStopped());
    const std::vector<MSG> posted = TakeMessages(app->m_hWnd);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(static_cast<UINT>(WM_CLOSE), posted[0].message);
}

TEST_F(WallpaperTray, RestartFallsBackToShellExecuteWithTheSwitchApart)
{
    app->startSucceeds = false;
    ShellLogMark mark;
    app->OnTrayCommand(1007);
    ASSERT_EQ(1u, shellOpened.size());
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    // ShellExecute takes the file and its parameters apart, so the path appears here without the
    // quotes that the autostart command has around it.
    EXPECT_EQ(std::string(path) + "|/w", shellOpened[0]);
    EXPECT_NE(std::string::npos, mark.Since().find("Restarting " + GetAutostartCommand() + " ... failed (2)"));
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_EQ(1u, TakeMessages(app->m_hWnd).size());
}

TEST_F(WallpaperTray, RestartStartsTheQuotedPlayerWithTheWallpaperSwitch)
{
    ShellLogMark mark;
    app->OnTrayCommand(1007);
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand(), app->startedPrograms[0]);
    EXPECT_TRUE(shellOpened.empty());
    EXPECT_NE(std::string::npos, mark.Since().find("succeeded\n"));
}

TEST_F(WallpaperTray, ExitClosesAndUnknownCommandsDoNothing)
{
    // 1005 is an id between the menu's own that no item uses, and 0 is a dismissed menu.
    app->OnTrayCommand(1005);
    app->OnTrayCommand(0);
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_TRUE(TakeMessages(app->m_hWnd).empty());
    app->OnTrayCommand(1001);
    EXPECT_TRUE(app->IsWallpaperStopped());
    const std::vector<MSG> posted = TakeMessages(app->m_hWnd);
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(static_cast<UINT>(WM_CLOSE), posted[0].message);
}

TEST_F(WallpaperTray, RunAtStartupWritesTheCommandOrTheEmptyText)
{
    const std::string command = GetAutostartCommand();
    ASSERT_EQ('"', command.front());
    // The command is the quoted path followed by the switch, so its last four characters are the
    // closing quote, a space and "/w".
    ASSERT_EQ("\" /w", command.substr(command.size() - 4));
    std::string value;
    app->OnTrayCommand(1006);
    EXPECT_TRUE(app->GetAutostart());
    ASSERT_TRUE(RunValue(value));
    EXPECT_EQ(command, value);
    app->OnTrayCommand(1006);
    EXPECT_FALSE(app->GetAutostart());
    // Switching off leaves an empty value in place and does not delete it. A deleted value would
    // make SyncAutostart keep whatever state it had.
    ASSERT_TRUE(RunValue(value));
    EXPECT_EQ("", value);
}

struct AutostartCase
{
    const char* name;
    bool present;
    // "OWN" and "UPPER" stand for the player's own command, as it is and in capitals, which is
    // known only at run time. Other texts are written as they are.
    std::string value;
    bool before;
    bool after;
};

class WallpaperAutostartSync : public WallpaperTray, public testing::WithParamInterface<AutostartCase>
{
};

TEST_P(WallpaperAutostartSync, FollowsTheRunValue)
{
    const AutostartCase& c = GetParam();
    std::string value = c.value;
    if (value == "OWN" || value == "UPPER")
        value = GetAutostartCommand();
    if (c.value == "UPPER")
    {
        for (char& ch : value)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    }
    if (c.present)
        SetRunValue(value);
    // Sets the app's flag only and leaves the registry alone. If it wrote the value too, the empty
    // case would find a command there and stay on.
    app->SetAutostart(c.before);
    app->SyncAutostart();
    EXPECT_EQ(c.after, app->GetAutostart());
}

// The player's own command in either case means on, while an empty text or another program means
// off. A missing value decides nothing, so that case is tried from both states.
INSTANTIATE_TEST_SUITE_P(Cases, WallpaperAutostartSync,
                         testing::Values(AutostartCase{"ownCommand", true, "OWN", false, true},
                                         AutostartCase{"otherCase", true, "UPPER", false, true},
                                         AutostartCase{"missingKeepsOn", false, "", true, true},
                                         AutostartCase{"missingKeepsOff", false, "", false, false},
                                         AutostartCase{"emptyIsOff", true, "", true, false},
                                         AutostartCase{"otherProgramIsOff", true, "\"C:\\other.exe\" /w", true, false}),
                         [](const testing::TestParamInfo<AutostartCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WallpaperTray, AutostartSwitchWritesTheValueAtConstructionOnlyInWallpaperMode)
{
    app.reset();
    MakeApp("/a");
    std::string value;
    EXPECT_FALSE(RunValue(value));
    app.reset();
    MakeApp("/w /a");
    ASSERT_TRUE(RunValue(value));
    EXPECT_EQ(GetAutostartCommand(), value);
    // The switch writes the registry but does not set the app's flag; SyncAutostart is what takes
    // the state over from the value.
    EXPECT_FALSE(app->GetAutostart());
    // Both marks are cleared again: the end of the run writes nothing.
    app->WriteAutostart();
    // A marker in place of the command, so that a further write would show.
    SetRunValue("kept");
    app->WriteAutostart();
    ASSERT_TRUE(RunValue(value));
    EXPECT_EQ("kept", value);
}

struct ToggleCase
{
    const char* name;
    UINT command;
    const char* setting;
    int before;
    bool running;
    int settingAfter;
    int togglesAfter;
    // Counted from the same zero as togglesAfter, so it includes those toggles. It is checked only
    // in the cases that begin stopped.
    int togglesAfterStart;
};

class WallpaperSoundToggle : public WallpaperTray, public testing::WithParamInterface<ToggleCase>
{
  protected:
    // Picks the counter that belongs to the case's command: 1008 is sounds, and the other cases
    // use 1009 for music.
    int Toggles() const { return GetParam().command == 1008 ? soundToggles : music.toggles; }
};

TEST_P(WallpaperSoundToggle, TogglesAtOnceWhileRunningAndAtTheNextStartOtherwise)
{
    const ToggleCase& c = GetParam();
    SetSetting(c.setting, c.before);
    // As the set-up's end leaves them: muted unless the setting lets them play.
    app->UpdateMutes();
    soundToggles = 0;
    music.toggles = 0;
    if (!c.running)
    {
        // The stop may itself toggle, when the setting was on. The counters are cleared again so
        // that only the command and the later start are counted.
        app->OnTrayCommand(1003);
        soundToggles = 0;
        music.toggles = 0;
    }
    app->OnTrayCommand(c.command);
    EXPECT_EQ(c.settingAfter, app->GetSettingInt(c.setting));
    // The new setting must be in the registry at once, not only in memory when the player ends.
    EXPECT_EQ("2: " + std::to_string(c.settingAfter), ProductValue(c.setting));
    EXPECT_EQ(c.togglesAfter, Toggles());
    if (!c.running)
    {
        app->OnTrayCommand(1002);
        EXPECT_EQ(c.togglesAfterStart, Toggles());
    }
}

// A toggle goes from off to 1 and from on to 0, whatever the old number was: -2 counts as off and
// becomes 1, 7 counts as on and becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, WallpaperSoundToggle,
    testing::Values(ToggleCase{"soundsOnWhileRunning", 1008, "SoundsInWallpaper", 0, true, 1, 1, 1},
                    ToggleCase{"soundsOffWhileRunning", 1008, "SoundsInWallpaper", 1, true, 0, 1, 1},
                    // Stopped: muted since the set-up (setting off) and unmuted by the next start.
                    ToggleCase{"soundsOnWhileStopped", 1008, "SoundsInWallpaper", 0, false, 1, 0, 1},
                    // Stopped: muted by the stop (setting on) and left muted by the next start.
                    ToggleCase{"soundsOffWhileStopped", 1008, "SoundsInWallpaper", 1, false, 0, 0, 0},
                    ToggleCase{"musicOnWhileRunning", 1009, "MusicInWallpaper", -2, true, 1, 1, 1},
                    ToggleCase{"musicOnWhileStopped", 1009, "MusicInWallpaper", 0, false, 1, 0, 1},
                    ToggleCase{"musicOffWhileStopped", 1009, "MusicInWallpaper", 7, false, 0, 0, 0}),
    [](const testing::TestParamInfo<ToggleCase>& info) { return std::string(info.param.name); });

TEST_F(WallpaperTray, ScreensaverPausesTheWallpaperAndItsEndResumesIt)
{
    // The real named objects: this wallpaper's pause event, and a screensaver that starts and ends.
    ASSERT_TRUE(app->AcquireSingleInstance());
    // A default-made WallpaperCalls carries the real check, so the app can find the mutex the
    // second app creates below.
    app->m_Wallpaper.mutexExists = CScreensaverApp::WallpaperCalls().mutexExists;
    SetSetting("SoundsInWallpaper", 1);
    SetSetting("MusicInWallpaper", 1);

    // Makes the first check at time 0, before the screensaver exists. From there 900 is too early,
    // 1200 is due and pauses, 2400 is due and finds the screensaver still there, 3000 is only 600
    // later, and 3500 is due and resumes.
    app->OnIdle();
    auto screensaver = std::make_unique<ShellTestApp>("/s");
    ASSERT_TRUE(screensaver->AcquireSingleInstance());

    now = 900;
    app->OnIdle();
    EXPECT_FALSE(app->IsWallpaperStopped()) << "checked at most once a second";
    now = 1200;
    app->OnIdle();
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_TRUE(app->IsPausedByScreensaver());
    EXPECT_EQ(1, soundToggles);
    EXPECT_EQ(1, music.toggles);

    now = 2400;
    app->OnIdle();
    EXPECT_TRUE(app->IsWallpaperStopped()) << "the screensaver still runs";

    // Destroying the second app releases its named objects, which is how the wallpaper can tell
    // that the screensaver has ended.
    screensaver.reset();
    now = 3000;
    app->OnIdle();
    EXPECT_TRUE(app->IsWallpaperStopped()) << "checked at most once a second";
    now = 3500;
    app->OnIdle();
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_FALSE(app->IsPausedByScreensaver());
    EXPECT_EQ(2, soundToggles);
    EXPECT_EQ(2, music.toggles);
    // The last frame stayed on the desktop: the window was never hidden by the pause.
    EXPECT_TRUE(TakeMessages(app->m_hWnd).empty());
}

TEST_F(WallpaperTray, PauseEventWhileStoppedChangesNothing)
{
    ASSERT_TRUE(app->AcquireSingleInstance());
    app->m_bActive = false;
    app->OnIdle();
    // Signals the pause directly, with no screensaver behind it. The pause mark must stay off,
    // because a wallpaper that carries it is started again when the screensaver ends, even if the
    // user had stopped it.
    SetEvent(app->GetPauseEvent());
    now = 1500;
    app->OnIdle();
    EXPECT_FALSE(app->IsPausedByScreensaver());
    EXPECT_EQ(0, soundToggles);
}

TEST_F(WallpaperTray, SecondStartOfTheModeClosesThePlayerInEveryMode)
{
    for (const char* mode : {"/w", "/s"})
    {
        // The previous mode's app has to be gone first, so that its named objects do not make the
        // next AcquireSingleInstance fail.
        app.reset();
        MakeApp(mode);
        ASSERT_TRUE(app->AcquireSingleInstance());
        // Does what a second start would do, without starting a second program.
        SetEvent(app->GetInstanceEvent());
        app->OnIdle();
        EXPECT_TRUE(app->IsWallpaperStopped()) << mode;
        const std::vector<MSG> posted = TakeMessages(app->m_hWnd);
        ASSERT_EQ(1u, posted.size()) << mode;
        EXPECT_EQ(static_cast<UINT>(WM_CLOSE), posted[0].message);
    }
}

TEST_F(WallpaperTray, WatchReportsOnlyAChangeOfTheUsersWallpaperValue)
{
    // Written before the watch starts, so this path is what later values are compared with.
    SetUserWallpaper("WallPaper", "C:\\Users\\me\\lake.jpg");
    app->StartWallpaperWatch();
    EXPECT_FALSE(app->WatchDesktopWallpaper());

    // A registry change is signalled a moment after the write, so an immediate check could miss
    // it.
    auto settle = []() { Sleep(100); };
    // Another value in the same key: the key has changed, but the wallpaper path is the same and
    // nothing may be reported.
    SetUserWallpaper("WallpaperStyle", "10");
    settle();
    EXPECT_FALSE(app->WatchDesktopWallpaper());

    SetUserWallpaper("WallPaper", "C:\\Users\\me\\new.png");
    settle();
    EXPECT_TRUE(app->WatchDesktopWallpaper());
    // Reporting a change also makes the new path the one to compare with, so the same change is
    // not reported twice.
    EXPECT_FALSE(app->WatchDesktopWallpaper());

    // A change during a stop is reported by the message handler only while running.
    SetUserWallpaper("WallPaper", "C:\\Users\\me\\third.png");
    settle();
    app->m_bActive = false;
    EXPECT_EQ(0, app->OnWallpaperMessage(app->m_hWnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0));
    EXPECT_TRUE(icons.empty());
    app->StopWallpaperWatch();
    EXPECT_FALSE(app->WatchDesktopWallpaper());
}

TEST_F(WallpaperTray, UsersNewWallpaperStopsTheRunningWallpaperWithABalloon)
{
    UseOverlay();
    SetUserWallpaper("WallPaper", "C:\\Users\\me\\lake.jpg");
    app->AddTrayIcon();
    app->StartWallpaperWatch();
    SetUserWallpaper("WallPaper", "C:\\Users\\me\\new.png");
    // Windows changes both the registry value and the live wallpaper when the user picks a
    // picture, so the test sets both.
    desktop.wallpaper = "C:\\Users\\me\\new.png";
    Sleep(100);
    EXPECT_EQ(0, app->OnWallpaperMessage(app->m_hWnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0));
    EXPECT_TRUE(app->IsWallpaperStopped());
    // The added icon and the balloon. Unlike a stop from the menu, this one must not restore the
    // saved lake.jpg over the picture just chosen.
    ASSERT_EQ(2u, icons.size());
    EXPECT_EQ(static_cast<UINT>(NIF_INFO), icons[1].second.uFlags);
    EXPECT_STREQ("Wallpaper has been stopped.", icons[1].second.szInfo);
    // The user's new choice stays.
    EXPECT_EQ("C:\\Users\\me\\new.png", desktop.wallpaper);

    EXPECT_EQ(-1, app->OnWallpaperMessage(app->m_hWnd, WM_DISPLAYCHANGE, 0, 0));
    EXPECT_EQ(-1, app->OnWallpaperMessage(app->m_hWnd, WM_SETTINGCHANGE, SPI_SETDESKPATTERN, 0));
}

TEST_F(WallpaperTray, WatchWithoutItsKeyNeverReportsAChange)
{
    // Set before the app is made again, because the one from SetUp was built with the key that
    // exists.
    CScreensaverApp::DefaultLocations().desktopKey = m_pPlaces->key.Path("Missing\\Desktop");
    app.reset();
    MakeApp("/w");
    ShellLogMark mark;
    app->StartWallpaperWatch();
    EXPECT_NE(std::string::npos, mark.Since().find("FAILED to watch the desktop wallpaper setting"));
    // With no watch running, the check has to answer no change and not fail.
    EXPECT_FALSE(app->WatchDesktopWallpaper());
}
