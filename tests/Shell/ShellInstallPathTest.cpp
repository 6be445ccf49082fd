// Finding installed files among the places the product can be installed, and the restart for a missing scene.
#include "ShellTestApp.h"

#include <gtest/gtest.h>

// Pins down where GetInstallPath looks: the executable's own folder, then AppPath, the installer's
// uninstall entries and the program files folder. Each test lays out files and registry values in
// a ShellPlaces before it asks a ShellTestApp. A hit is the file's full path and a miss an empty
// string. FindExternalScene gives the scene's folder instead, and on a miss tries to start the
// player anew.
TEST(ShellInstallPath, NextToTheExecutableComesFirst)
{
    ShellPlaces places;
    const std::string app = places.folder.MakeFolder("app");
    places.SetProduct("AppPath", app);
    const std::string own = places.folder.MakeFile("own\\tarnwick.sss");
    places.folder.MakeFile("app\\tarnwick.sss");
    ShellTestApp shell;
    EXPECT_EQ(shell.GetInstallPath("tarnwick.sss"), own);
    // The folder comes back with its closing backslash, unlike the full file name above.
    EXPECT_EQ(shell.FindExternalScene(), places.folder.Path("own\\"));
}

TEST(ShellInstallPath, AppPathIsSearchedAndItsTrailingBackslashIsNotDoubled)
{
    ShellPlaces places;
    const std::string app = places.folder.MakeFolder("app");
    places.folder.MakeFile("app\\tarnwick.sss");
    places.SetProduct("AppPath", app + "\\");
    ShellTestApp shell;
    EXPECT_EQ(shell.GetInstallPath("tarnwick.sss"), app + "\\tarnwick.sss");
}

TEST(ShellInstallPath, WithAppPathTheUninstallEntriesAreNotAsked)
{
    ShellPlaces places;
    // AppPath names a real folder without the file, so the search must end there, although the
    // uninstall entry below would lead to it.
    places.SetProduct("AppPath", places.folder.MakeFolder("app"));
    const std::string installed = places.folder.MakeFolder("installed");
    places.folder.MakeFile("installed\\tarnwick.sss");
    // The size counts the terminating null, which REG_SZ data includes.
    TestRegistryKey::RawSet(places.key.Path("Uninstall\\Tarnwick 3D Screensaver_is1"), "InstallLocation", REG_SZ,
                            installed.c_str(), static_cast<DWORD>(installed.size() + 1), KEY_WOW64_32KEY);
    ShellTestApp shell;
    EXPECT_EQ(shell.GetInstallPath("tarnwick.sss"), "");
}

TEST(ShellInstallPath, TheInstallersEntriesAreReadInItsOwnView)
{
    ShellPlaces places;
    const std::string installed = places.folder.MakeFolder("installed");
    places.folder.MakeFile("installed\\tarnwick.sss");
    // The entry lies in the 32-bit registry view, so the lookup must ask for that view whatever
    // the bitness of the process.
    TestRegistryKey::RawSet(places.key.Path("Uninstall\\Tarnwick 3D Screensaver and Animated Wallpaper_is1"),
                            "InstallLocation", REG_SZ, installed.c_str(), static_cast<DWORD>(installed.size() + 1),
                            KEY_WOW64_32KEY);
    ShellTestApp shell;
    EXPECT_EQ(shell.GetInstallPath("tarnwick.sss"), installed + "\\tarnwick.sss");
}

TEST(ShellInstallPath, ProgramFilesUnderTheProductId)
{
    ShellPlaces places;
    places.folder.MakeFolder("programs\\tarnwick");
    const std::string file = places.folder.MakeFile("programs\\tarnwick\\tarnwick.sss");
    ShellTestApp shell;
    EXPECT_EQ(shell.GetInstallPath("tarnwick.sss"), file);
}

TEST(ShellInstallPath, AFolderOfTheNameAndTheCurrentFolderDoNotCount)
{
    ShellPlaces places;
    // A folder with the file's name would pass a bare existence check.
    places.folder.MakeFolder("own\\tarnwick.sss");
    // A file planted in the current folder is not an installed one.
    char saved[MAX_PATH + 1] = {};
    GetCurrentDirectoryA(sizeof(saved), saved);
    const std::string current = places.folder.MakeFolder("current");
    places.folder.MakeFile("current\\tarnwick.sss");
    SetCurrentDirectoryA(current.c_str());
    ShellTestApp shell;
    const std::string found = shell.GetInstallPath("tarnwick.sss");
    // The current folder belongs to the whole process, so it is put back before anything else
    // runs.
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(found, "");
}

TEST(ShellInstallPath, AMissingSceneRestartsThePlayerToShowTheMessage)
{
    ShellPlaces places;
    ShellTestApp shell;
    ShellLogMark mark;
    EXPECT_EQ(shell.FindExternalScene(), "");
    EXPECT_NE(mark.Since().find("ERROR: Can't find external SSS file\n"), std::string::npos);
    const std::string own = places.folder.Path("own\\Tarnwick 3D Screensaver.exe");
    // Each start is recorded as program, bar, command line; the path is quoted there because it
    // contains spaces.
    EXPECT_EQ(shell.startedPrograms, (std::vector<std::string>{own + "|\"" + own + "\" /SHOWNORES"}));
    // The exit is only recorded, which is why FindExternalScene could return above.
    EXPECT_EQ(shell.exitCodes, (std::vector<UINT>{1}));
}

TEST(ShellInstallPath, AFailedRestartReturnsEmptyAndStaysRunning)
{
    ShellPlaces places;
    ShellTestApp shell;
    // With no new player started, this one must not exit: one attempt, no exit code.
    shell.startSucceeds = false;
    EXPECT_EQ(shell.FindExternalScene(), "");
    EXPECT_EQ(shell.startedPrograms.size(), 1u);
    EXPECT_TRUE(shell.exitCodes.empty());
}
