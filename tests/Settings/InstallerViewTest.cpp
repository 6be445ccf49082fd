#include "InstalledPlayer.h"
#include "SettingsTestSupport.h"

#include "Engine/RegistryUtils.h"

namespace
{
const char kPlayer[] = "Tarnwick 3D Screensaver.exe";

class InstallerViewTest : public SettingsTest
{
  protected:
    // The player in a folder of its own, named by one uninstall entry written in one registry view only.
    std::string InstallOnlyIn(REGSAM view, const char* suffix, const std::string& name)
    {
        std::string folder = EmptyFolder(name);
        EXPECT_TRUE(WriteFile(folder + "\\" + kPlayer, "MZ"));
        // A key of this case's own, so the views of earlier cases are not seen.
        GetSettingsLocations().uninstallKey = m_Key.Path(name) + "\\";
        std::string key = GetSettingsLocations().uninstallKey + "Tarnwick 3D Screensaver" + suffix;
        EXPECT_TRUE(TestRegistryKey::RawSet(key, "InstallLocation", REG_SZ, folder.c_str(),
                                            static_cast<DWORD>(folder.size() + 1), view));
        return folder;
    }
};

// The installer is a 32-bit program: whichever build reads its entries, it reads them where that program wrote them.
TEST_F(InstallerViewTest, UninstallEntriesAreReadInTheInstallersView)
{
    const bool twoViews = IsWindows64Bit();
    const struct
    {
        REGSAM view;
        const char* suffix;
        const char* name;
    } cases[] = {
        {KEY_WOW64_32KEY, "_is1", "32-bit screensaver"},
        {KEY_WOW64_32KEY, " and Animated Wallpaper_is1", "32-bit wallpaper"},
        {KEY_WOW64_64KEY, "_is1", "64-bit screensaver"},
        {KEY_WOW64_64KEY, " and Animated Wallpaper_is1", "64-bit wallpaper"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_System.starts.clear();
        m_System.boxes.clear();
        const std::string folder = InstallOnlyIn(c.view, c.suffix, c.name);
        // On 32-bit Windows there is one view, and every entry is the installer's.
        const bool found = c.view == KEY_WOW64_32KEY || !twoViews;
        const std::string path = folder + "\\" + kPlayer;
        EXPECT_EQ(LocateInstalledFile(kPlayer), found ? path : std::string());

        EXPECT_EQ(RunInstalledPlayer(), 0);
        if (!found)
        {
            EXPECT_TRUE(m_System.starts.empty());
            EXPECT_EQ(m_System.boxes.size(), 1u);
            continue;
        }
        EXPECT_TRUE(m_System.boxes.empty());
        ASSERT_EQ(m_System.starts.size(), 1u);
        EXPECT_EQ(m_System.starts[0].program, path);
        // The working folder asks the first entry in the 64-bit view, where this one is not on 64-bit Windows.
        const bool folderFromEntry = !twoViews && std::string(c.suffix) == "_is1";
        EXPECT_EQ(m_System.starts[0].workingFolder, folderFromEntry ? folder : folder + "\\");
    }
}
} // namespace
