/*
 * Checks how the installed player is searched for, which folder it is started in and what the user
 * is told when that fails. A case puts a copy of the player in a fresh folder and points the
 * program there through ownFolder, the AppPath value or an uninstall entry. The search yields a
 * full path or an empty string, and the path is then an input to the choice of the working folder.
 * RunInstalledPlayer is judged by the starts and message boxes that m_System records.
 */
#include "InstalledPlayer.h"
#include "SettingsTestSupport.h"

#include "Engine/RegistryUtils.h"

#include <fstream>
#include <sstream>

namespace
{
const char kPlayer[] = "Tarnwick 3D Screensaver.exe";

class InstalledPlayerTest : public SettingsTest
{
  protected:
    // A folder holding a copy of the stand-in player under the player's name.
    std::string InstallStandIn(const std::string& name)
    {
        std::string folder = EmptyFolder(name);
        char module[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, module, sizeof(module));
        // GetPathDirectory leaves the last backslash on, so the file name can be appended
        // directly.
        std::string standIn = GetPathDirectory(module) + "PlayerStandIn.exe";
        // EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_TRUE(CopyFileA(standIn.c_str(), (folder + "\\" + kPlayer).c_str(), FALSE)) << standIn;
        return folder;
    }

    void SetAppPath(const std::string& folder)
    {
        ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", folder));
    }

    void SetInstallLocation(const char* suffix, const std::string& folder)
    {
        // The suffix completes the key name: "_is1" gives "Tarnwick 3D Screensaver_is1".
        std::string key = GetSettingsLocations().uninstallKey + "Tarnwick 3D Screensaver" + suffix;
        // The installer's entry as a 32-bit installer leaves it, and as the 64-bit view shows it.
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        {
            // The size counts the closing null, which REG_SZ data has to include.
            ASSERT_TRUE(TestRegistryKey::RawSet(key, "InstallLocation", REG_SZ, folder.c_str(),
                                                static_cast<DWORD>(folder.size() + 1), view));
        }
    }
};

TEST_F(InstalledPlayerTest, PathDirectoryKeepsTheLastBackslash)
{
    EXPECT_EQ(GetPathDirectory("C:\\a\\b.exe"), "C:\\a\\");
    EXPECT_EQ(GetPathDirectory("C:\\"), "C:\\");
    // Without a backslash there is no folder part, so the result is empty and not the file name.
    EXPECT_EQ(GetPathDirectory("b.exe"), "");
    EXPECT_EQ(GetPathDirectory(""), "");
}

TEST_F(InstalledPlayerTest, FindsThePlayerBesideTheProgramWithoutRegistry)
{
    std::string own = InstallStandIn("own");
    // ownFolder carries its closing backslash, while EmptyFolder returns a path without one.
    GetSettingsLocations().ownFolder = own + "\\";
    EXPECT_EQ(LocateInstalledFile(kPlayer), own + "\\" + kPlayer);
    EXPECT_EQ(ChoosePlayerWorkingFolder(own + "\\" + kPlayer), own + "\\");
}

TEST_F(InstalledPlayerTest, UninstallEntryFindsThePlayerButAppPathStaysTheWorkingFolder)
{
    // This folder exists but lacks the player. The search has to go on to the uninstall entry, yet
    // the working folder is still AppPath, because for that the folder need not hold the player.
    std::string wrong = EmptyFolder("wrong");
    std::string right = InstallStandIn("right");
    SetAppPath(wrong);
    SetInstallLocation("_is1", right);
    std::string path = LocateInstalledFile(kPlayer);
    EXPECT_EQ(path, right + "\\" + kPlayer);
    EXPECT_EQ(ChoosePlayerWorkingFolder(path), wrong);
}

TEST_F(InstalledPlayerTest, SecondUninstallEntryAloneGivesThePlayersOwnFolder)
{
    std::string folder = InstallStandIn("wallpaper");
    SetInstallLocation(" and Animated Wallpaper_is1", folder);
    std::string path = LocateInstalledFile(kPlayer);
    EXPECT_EQ(path, folder + "\\" + kPlayer);
    // The closing backslash shows that the folder was cut from the player's path and not read from
    // the registry, where it was written without one.
    EXPECT_EQ(ChoosePlayerWorkingFolder(path), folder + "\\");
}

TEST_F(InstalledPlayerTest, FolderOfThePlayersNameOrACopyInTheCurrentFolderIsNotFound)
{
    std::string fake = EmptyFolder("fake");
    // A directory with the player's exact name would satisfy a test for mere existence, so the
    // search must ask for a file.
    ASSERT_TRUE(CreateDirectoryA((fake + "\\" + kPlayer).c_str(), nullptr));
    SetAppPath(fake);
    // A copy in the caller's current folder must not be picked up either.
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof(current), current);
    std::string stray = std::string(current) + "\\" + kPlayer;
    ASSERT_TRUE(WriteFile(stray, "MZ"));
    EXPECT_EQ(LocateInstalledFile(kPlayer), "");
    DeleteFileA(stray.c_str());
}

TEST_F(InstalledPlayerTest, NothingInstalledShowsTheMessageAndStartsNothing)
{
    // The result is 0 here just as after a good start, so the recorded box is what tells the two
    // apart.
    EXPECT_EQ(RunInstalledPlayer(), 0);
    EXPECT_TRUE(m_System.starts.empty());
    ASSERT_EQ(m_System.boxes.size(), 1u);
    EXPECT_EQ(m_System.boxes[0].text, "Can't find the main file! Please reinstall screensaver.");
    EXPECT_EQ(m_System.boxes[0].caption, "Error!");
    EXPECT_EQ(m_System.boxes[0].style, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(m_System.boxes[0].owner, nullptr);
}

TEST_F(InstalledPlayerTest, StartsTheQuotedPathInItsFolderWaitsAndEndsWithZero)
{
    // A folder name with blanks: the player must see no arguments.
    std::string folder = InstallStandIn("with blanks");
    SetAppPath(folder);
    m_System.realStarts = true;
    EXPECT_EQ(RunInstalledPlayer(), 0);
    ASSERT_EQ(m_System.starts.size(), 1u);
    const std::string path = folder + "\\" + kPlayer;
    EXPECT_EQ(m_System.starts[0].program, path);
    // Without the quotes the command line would break at the first blank of "with blanks", and the
    // rest would reach the player as arguments.
    EXPECT_EQ(m_System.starts[0].commandLine, "\"" + path + "\"");
    EXPECT_EQ(m_System.starts[0].workingFolder, folder);
    EXPECT_TRUE(m_System.boxes.empty());
    // The stand-in ran to its end before the call returned, in the working folder, with the quoted path only.
    std::ifstream notes(folder + "\\started.txt");
    ASSERT_TRUE(notes.good());
    std::string commandLine;
    std::string current;
    std::getline(notes, commandLine);
    std::getline(notes, current);
    EXPECT_EQ(commandLine, "\"" + path + "\"");
    EXPECT_EQ(current, folder);
}

TEST_F(InstalledPlayerTest, FailedStartShowsTheErrorCode)
{
    std::string folder = InstallStandIn("broken");
    SetAppPath(folder);
    // The player is in place, so the failure comes from the start and not from the search. The
    // code set here must appear unchanged in the message.
    m_System.startError = 193;
    EXPECT_EQ(RunInstalledPlayer(), 0);
    ASSERT_EQ(m_System.boxes.size(), 1u);
    EXPECT_EQ(m_System.boxes[0].text,
              "Can't start the screensaver! Error code: 193. Please try to restart your computer.");
    EXPECT_EQ(m_System.boxes[0].caption, "Error!");
}
} // namespace
