/*
 * Checks the order in which the player's working folder is chosen: AppPath, then InstallLocation
 * of the "_is1" entry, then the folder the player was found in. A candidate that is gone or is no
 * folder gives way to the next. The search for the player runs apart from this choice, so the two
 * can end in different folders. Cases set up registry and folders first, then call StartedIn,
 * which reads the folder from the recorded start.
 */
#include "InstalledPlayer.h"
#include "SettingsTestSupport.h"

namespace
{
const char kPlayer[] = "Tarnwick 3D Screensaver.exe";

// Where the registry points and where the player really lies, and the folder it must be started in.
class PlayerWorkingFolderTest : public SettingsTest
{
  protected:
    std::string PlayerIn(const std::string& name)
    {
        std::string folder = EmptyFolder(name);
        // Two bytes are enough for a player here, because the start is recorded and the file is
        // not run.
        EXPECT_TRUE(WriteFile(folder + "\\" + kPlayer, "MZ"));
        return folder;
    }

    // A folder that existed once: named, then removed.
    std::string GoneFolder(const std::string& name)
    {
        std::string folder = EmptyFolder(name);
        RemoveFolder(folder);
        EXPECT_EQ(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
        return folder;
    }

    void SetInstallLocation(const char* suffix, const std::string& folder)
    {
        std::string key = GetSettingsLocations().uninstallKey + "Tarnwick 3D Screensaver" + suffix;
        // Writing both views makes the outcome independent of the view that is read.
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        {
            ASSERT_TRUE(TestRegistryKey::RawSet(key, "InstallLocation", REG_SZ, folder.c_str(),
                                                static_cast<DWORD>(folder.size() + 1), view));
        }
    }

    // Runs the run mode with the recording system and gives the folder the start was asked in.
    std::string StartedIn()
    {
        EXPECT_EQ(RunInstalledPlayer(), 0);
        EXPECT_TRUE(m_System.boxes.empty());
        // ASSERT cannot be used in a function that returns a string, so the failure is added by
        // hand. Returning here also keeps starts[0] from being read when the list is empty.
        if (m_System.starts.size() != 1)
        {
            ADD_FAILURE() << m_System.starts.size() << " starts";
            return "<none>";
        }
        return m_System.starts[0].workingFolder;
    }
};

TEST_F(PlayerWorkingFolderTest, StaleAppPathGivesWayToTheInstallLocation)
{
    std::string installed = PlayerIn("installed");
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", GoneFolder("moved")));
    SetInstallLocation("_is1", installed);
    EXPECT_EQ(LocateInstalledFile(kPlayer), installed + "\\" + kPlayer);
    // There is no closing backslash, so the folder is the registry text and not one cut from the
    // player's path.
    EXPECT_EQ(StartedIn(), installed);
}

TEST_F(PlayerWorkingFolderTest, StaleAppPathAndInstallLocationGiveThePlayersOwnFolder)
{
    for (bool beside : {true, false})
    {
        SCOPED_TRACE(beside ? "beside the settings program" : "second uninstall entry");
        // StartedIn expects exactly one start, and the first pass would otherwise still be counted
        // in the second.
        m_System.starts.clear();
        std::string folder = PlayerIn(beside ? "own copy" : "wallpaper");
        // In the second pass the program's own folder is empty, which leaves the uninstall entry
        // as the way to the player.
        GetSettingsLocations().ownFolder = beside ? folder + "\\" : EmptyFolder("own") + "\\";
        if (!beside)
            SetInstallLocation(" and Animated Wallpaper_is1", folder);
        ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", GoneFolder("old app")));
        SetInstallLocation("_is1", GoneFolder("old install"));
        EXPECT_EQ(LocateInstalledFile(kPlayer), folder + "\\" + kPlayer);
        // With both registry folders gone, the folder comes from the player's path and so ends in
        // a backslash.
        EXPECT_EQ(StartedIn(), folder + "\\");
    }
}

TEST_F(PlayerWorkingFolderTest, ExistingInstallLocationWithoutThePlayerStillComesBeforeThePlayersFolder)
{
    // The order stays: a folder that exists is used even when the player was found elsewhere.
    std::string emptyInstall = EmptyFolder("empty install");
    std::string wallpaper = PlayerIn("wallpaper");
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", GoneFolder("moved")));
    SetInstallLocation("_is1", emptyInstall);
    SetInstallLocation(" and Animated Wallpaper_is1", wallpaper);
    EXPECT_EQ(LocateInstalledFile(kPlayer), wallpaper + "\\" + kPlayer);
    // The player lies in "wallpaper", yet it is started in a folder without it: existing is all
    // that is asked of InstallLocation.
    EXPECT_EQ(StartedIn(), emptyInstall);
}

TEST_F(PlayerWorkingFolderTest, AFileInPlaceOfTheFolderIsPassedOver)
{
    std::string installed = PlayerIn("installed");
    // The path exists, so a test for existence alone would accept it; the choice must also ask
    // whether it is a directory.
    std::string notAFolder = EmptyFolder("file") + "\\AppPath.txt";
    ASSERT_TRUE(WriteFile(notAFolder, "x"));
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", notAFolder));
    SetInstallLocation("_is1", installed);
    EXPECT_EQ(StartedIn(), installed);
}
} // namespace
