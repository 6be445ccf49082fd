// Folder values that end in a backslash, as the installer writes them: the player's paths built from them hold one
// separator, and a start-with-Windows entry written from them (with a doubled one) is still the player's own.
#include "ShellTestApp.h"

#include "Engine/RegistryUtils.h"

#include <gtest/gtest.h>

namespace
{
void StoreInstallerLocation(const ShellPlaces& places, const char* entry, const std::string& folder)
{
    TestRegistryKey::RawSet(places.key.Path(std::string("Uninstall\\") + entry), "InstallLocation", REG_SZ,
                            folder.c_str(), static_cast<DWORD>(folder.size() + 1), KEY_WOW64_32KEY);
}

// The command with the backslash before the program's name written n times.
std::string WithSeparatorRun(const std::string& command, int n)
{
    const size_t last = command.find_last_of('\\');
    return command.substr(0, last) + std::string(static_cast<size_t>(n), '\\') + command.substr(last + 1);
}
} // namespace

TEST(ShellFolderBackslash, InstallPathsFromFoldersWithATrailingBackslashHoldOneSeparator)
{
    const struct
    {
        const char* name;
        bool appPath;
        const char* entry;
    } cases[] = {
        {"AppPath", true, nullptr},
        {"the installer's entry", false, "Tarnwick 3D Screensaver_is1"},
        {"the wallpaper installer's entry", false, "Tarnwick 3D Screensaver and Animated Wallpaper_is1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShellPlaces places;
        const std::string installed = places.folder.MakeFolder("installed");
        places.folder.MakeFile("installed\\tarnwick.sss");
        if (c.appPath)
            places.SetProduct("AppPath", installed + "\\");
        else
            StoreInstallerLocation(places, c.entry, installed + "\\");
        ShellTestApp shell;
        EXPECT_EQ(shell.GetInstallPath("tarnwick.sss"), installed + "\\tarnwick.sss");
        EXPECT_EQ(shell.FindExternalScene(), installed + "\\");
        EXPECT_TRUE(shell.startedPrograms.empty());
    }
}

TEST(ShellFolderBackslash, AStartEntryWithADoubledSeparatorIsThePlayersOwn)
{
    ShellPlaces places;
    const std::string own = GetAutostartCommand();
    ASSERT_NE(own.find_last_of('\\'), std::string::npos);
    const struct
    {
        std::string stored;
        bool on;
    } cases[] = {
        {own, true},
        // As the settings program wrote it from an install folder that ended in a backslash.
        {WithSeparatorRun(own, 2), true},
        {WithSeparatorRun(own, 3), true},
        {"\"C:\\\\other\\\\Tarnwick 3D Screensaver.exe\" /w", false},
        {WithSeparatorRun(own, 2) + " /x", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(SUCCEEDED(WriteRegistryValue(HKEY_LOCAL_MACHINE, places.key.Path("Run").c_str(),
                                                 "QuorvaneAnimatedWallpaper", c.stored.c_str(), true)));
        ShellTestApp app("/w");
        app.SetAutostart(!c.on);
        app.SyncAutostart();
        EXPECT_EQ(app.GetAutostart(), c.on);
    }
}
