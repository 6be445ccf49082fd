// The start-with-Windows entry shared with the settings program, which writes it the moment its box is clicked and
// tells a running player only on OK: the tray menu shows the entry as it stands, and the end of the run writes over
// nothing the user chose since.
#include "TrayAutostartSupport.h"

#include "Engine/RegistryUtils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char kEntry[] = "QuorvaneAnimatedWallpaper";
const char kOtherInstall[] = "\"C:\\Program Files\\Tarnwick\\Tarnwick 3D Screensaver.exe\" /w";

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What the user does, in order.
struct Step
{
    enum Kind
    {
        TrayItem,      // "Run at Windows startup" in the tray menu
        SettingsClick, // the settings program's box, then Cancel: the entry is written, no reload is sent
        TrayMenu,      // a right-click that only looks at the menu
    };
    Kind kind;
    std::string written; // SettingsClick: the entry the settings program writes
    bool checked;        // TrayMenu: the check the menu shows
};

Step Tray()
{
    return {Step::TrayItem, std::string(), false};
}
Step Settings(const std::string& written)
{
    return {Step::SettingsClick, written, false};
}
Step Menu(bool checked)
{
    return {Step::TrayMenu, std::string(), checked};
}

struct ExitCase
{
    const char* name;
    bool presentAtStart;
    std::string atStart;
    std::vector<Step> steps;
    std::string atEnd;
};

class AutostartShell : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_pPlaces = std::make_unique<ShellPlaces>();
        m_hWindow = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        m_hCommandWindow = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                           GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(m_hWindow, nullptr);
        ASSERT_NE(m_hCommandWindow, nullptr);
        app = MakeTrayShell(m_hWindow);
    }
    void TearDown() override
    {
        app.reset();
        DestroyWindow(m_hCommandWindow);
        DestroyWindow(m_hWindow);
        DrainShellMessages();
        m_pPlaces.reset();
    }

    // "OWN" is this player's own command, "UPPER" the same in capitals, as the settings program may write it.
    static std::string Resolve(const std::string& text)
    {
        if (text == "OWN")
            return GetAutostartCommand();
        if (text == "UPPER")
            return Upper(GetAutostartCommand());
        return text;
    }
    void SetEntry(const std::string& text)
    {
        ASSERT_TRUE(SUCCEEDED(WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Run").c_str(), kEntry,
                                                 Resolve(text).c_str(), true)));
    }
    std::string Entry()
    {
        std::string text;
        if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Run").c_str(), kEntry, text, true)))
            return "<absent>";
        return text;
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> app;
    HWND m_hWindow = nullptr;
    HWND m_hCommandWindow = nullptr;
};

class WallpaperAutostartEntry : public AutostartShell, public testing::WithParamInterface<ExitCase>
{
};
} // namespace

TEST_P(WallpaperAutostartEntry, TheEndOfTheRunLeavesTheUsersLastChoice)
{
    const ExitCase& c = GetParam();
    if (c.presentAtStart)
        SetEntry(c.atStart);
    // The wallpaper's set-up reads the entry.
    app->SyncAutostart();
    for (size_t i = 0; i < c.steps.size(); ++i)
    {
        const Step& step = c.steps[i];
        switch (step.kind)
        {
        case Step::TrayItem:
            app->OnTrayCommand(1006);
            break;
        case Step::SettingsClick:
            SetEntry(step.written);
            break;
        case Step::TrayMenu:
            EXPECT_EQ(TrayShowsAutostart(*app, m_hCommandWindow), step.checked) << "step " << i;
            break;
        }
    }
    app->EndWallpaper();
    EXPECT_EQ(Entry(), Resolve(c.atEnd));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, WallpaperAutostartEntry,
    testing::Values(
        // The tray's own choice is written at once and again, the same, at the end.
        ExitCase{"trayItemAlone", false, "", {Tray()}, "OWN"},
        // Off is the empty text: the entry is never deleted.
        ExitCase{"trayItemOff", true, "OWN", {Tray()}, ""},
        // A settings click after the tray's item stands, seen by the tray or not.
        ExitCase{"trayItemThenSettingsClears", false, "", {Tray(), Settings("")}, ""},
        ExitCase{
            "trayItemThenSettingsTicksAnotherInstall", true, "OWN", {Tray(), Settings(kOtherInstall)}, kOtherInstall},
        ExitCase{"trayItemThenSettingsClearsThenMenu", false, "", {Tray(), Settings(""), Menu(false)}, ""},
        // Seen by the tray as not this player's: shown off, and still not written over at the end.
        ExitCase{"trayItemThenSettingsTicksAnotherInstallThenMenu",
                 true,
                 "OWN",
                 {Tray(), Settings(kOtherInstall), Menu(false)},
                 kOtherInstall},
        // The tray's item flips what the menu showed, which is the settings program's choice.
        ExitCase{"settingsClearsThenMenuThenTrayItem", true, "OWN", {Settings(""), Menu(false), Tray()}, "OWN"},
        ExitCase{"settingsTicksThenMenuThenTrayItem", true, "", {Settings("UPPER"), Menu(true), Tray()}, ""}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

struct MenuCase
{
    const char* name;
    bool presentAtStart;
    std::string atStart;
    std::string clicked;
    bool checked;
};

class WallpaperAutostartMenu : public AutostartShell, public testing::WithParamInterface<MenuCase>
{
};

// The settings program's click, then Cancel: no reload reaches the player, and its tray still shows the entry.
TEST_P(WallpaperAutostartMenu, TheMenuShowsTheEntryTheSettingsProgramLeft)
{
    const MenuCase& c = GetParam();
    if (c.presentAtStart)
        SetEntry(c.atStart);
    app->SyncAutostart();
    const std::string clicked = Resolve(c.clicked);
    SetEntry(clicked);
    EXPECT_EQ(TrayShowsAutostart(*app, m_hCommandWindow), c.checked);
    EXPECT_EQ(app->GetAutostart(), c.checked);
    // Nothing of the tray's was chosen: the end of the run leaves the entry as the settings program wrote it.
    app->EndWallpaper();
    EXPECT_EQ(Entry(), clicked);
}

INSTANTIATE_TEST_SUITE_P(Clicks, WallpaperAutostartMenu,
                         testing::Values(MenuCase{"cleared", true, "OWN", "", false},
                                         MenuCase{"ticked", false, "", "OWN", true},
                                         MenuCase{"tickedInAnotherCase", true, "", "UPPER", true},
                                         MenuCase{"tickedForAnotherInstall", true, "OWN", kOtherInstall, false}),
                         [](const testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });
