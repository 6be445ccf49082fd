// Folder values that end in a backslash, as the installer writes "InstallLocation": the player's path and the
// start-with-Windows entry hold one separator, and an entry stored earlier with a doubled one still ticks the box.
#include "InstalledPlayer.h"
#include "SettingsStore.h"
#include "StartBoxTestSupport.h"

namespace
{
class FolderBackslashTest : public StartBoxTest
{
  protected:
    void StoreInstallLocation(const char* suffix, const std::string& folder)
    {
        const std::string key = GetSettingsLocations().uninstallKey + "Tarnwick 3D Screensaver" + suffix;
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        {
            ASSERT_TRUE(TestRegistryKey::RawSet(key, "InstallLocation", REG_SZ, folder.c_str(),
                                                static_cast<DWORD>(folder.size() + 1), view));
        }
    }
    void StoreAppPath(const std::string& folder)
    {
        ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", folder));
    }
    void Close()
    {
        DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        DrainQuit();
    }
};
} // namespace

TEST_F(FolderBackslashTest, PlayerFoundThroughAFolderWithATrailingBackslashHasOneSeparator)
{
    enum Source
    {
        kAppPath,
        kInstaller,
        kWallpaperInstaller,
    };
    const struct
    {
        Source source;
        const char* name;
    } cases[] = {
        {kAppPath, "AppPath"},
        {kInstaller, "the installer's entry"},
        {kWallpaperInstaller, "the wallpaper installer's entry"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GetSettingsLocations().productKey = m_Key.Path(std::string("Product ") + std::to_string(c.source));
        GetSettingsLocations().uninstallKey = m_Key.Path(std::string("Uninstall ") + std::to_string(c.source)) + "\\";
        GetSettingsLocations().runKey = m_Key.Path(std::string("Run ") + std::to_string(c.source));
        const std::string player = InstallPlayer(std::string("installed ") + std::to_string(c.source));
        const std::string folder = FolderOf(player) + "\\";
        switch (c.source)
        {
        case kAppPath:
            StoreAppPath(folder);
            break;
        case kInstaller:
            StoreInstallLocation("_is1", folder);
            break;
        case kWallpaperInstaller:
            StoreInstallLocation(" and Animated Wallpaper_is1", folder);
            break;
        }
        EXPECT_EQ(LocateInstalledFile(kPlayer), player);
        EXPECT_EQ(BuildStartCommand(), CommandFor(player));
        // Ticking writes the entry the player compares with its own path.
        Open();
        EXPECT_FALSE(Ticked());
        Click();
        EXPECT_TRUE(Ticked());
        EXPECT_EQ(Entry(), CommandFor(player));
        Close();
        // Run mode starts that path, in the folder as the registry names it.
        EXPECT_EQ(RunInstalledPlayer(), 0);
        ASSERT_EQ(m_System.starts.size(), 1u);
        EXPECT_EQ(m_System.starts[0].program, player);
        EXPECT_EQ(m_System.starts[0].commandLine, "\"" + player + "\"");
        m_System.starts.clear();
    }
}

TEST_F(FolderBackslashTest, AnEntryStoredWithADoubledSeparatorTicksTheBox)
{
    const std::string player = InstallPlayer("installed");
    StoreInstallLocation("_is1", FolderOf(player) + "\\");
    const std::string doubled = CommandFor(FolderOf(player) + "\\\\" + kPlayer);
    const struct
    {
        std::string stored;
        bool ticked;
    } cases[] = {
        // Written by an earlier settings program from the folder with its trailing backslash.
        {doubled, true},
        {CommandFor(FolderOf(player) + "\\\\\\" + kPlayer), true},
        {CommandFor(player), true},
        {CommandFor(FolderOf(player) + "\\\\other\\\\" + kPlayer), false},
        {"\"" + FolderOf(player) + "\\\\" + kPlayer + "\"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(StoreEntry(c.stored));
        Open();
        EXPECT_EQ(Ticked(), c.ticked);
        Close();
    }

    // Clearing and ticking again rewrites the entry with one separator.
    ASSERT_TRUE(StoreEntry(doubled));
    Open();
    ASSERT_TRUE(Ticked());
    Click();
    EXPECT_FALSE(Ticked());
    EXPECT_EQ(Entry(), "");
    Click();
    EXPECT_TRUE(Ticked());
    EXPECT_EQ(Entry(), CommandFor(player));
    EXPECT_TRUE(m_System.boxes.empty());
}
