/*
 * Checks which player the start command names and how the box judges an entry already stored.
 * Players are laid out on disk and in the test's own registry keys, then a real dialog is opened,
 * clicked and compared with the Run entry. Tests that loop over cases close each dialog and drain
 * its quit message before opening the next, since all cases share one thread and one fixture.
 */
#include "SettingsStore.h"
#include "StartBoxTestSupport.h"

#include <cctype>
#include <vector>

namespace
{
// The start command is the player run mode would start, found where run mode finds it.
class StartCommandTest : public StartBoxTest
{
  protected:
    // An uninstall entry as the 32-bit installer writes it, in its own registry view only.
    void StoreInstallLocation(const std::string& folder)
    {
        // The uninstall key already ends in a backslash, so the entry's name is simply appended.
        const std::string key = GetSettingsLocations().uninstallKey + "Tarnwick 3D Screensaver_is1";
        // A REG_SZ size counts the terminating null, hence the + 1.
        ASSERT_TRUE(TestRegistryKey::RawSet(key, "InstallLocation", REG_SZ, folder.c_str(),
                                            static_cast<DWORD>(folder.size() + 1), KEY_WOW64_32KEY));
    }
    void StoreAppPath(const std::string& folder)
    {
        ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", folder));
    }
    static std::string Recased(std::string text, int (*change)(int))
    {
        // The change functions accept only unsigned char values or EOF; a negative char from a
        // path would be undefined behaviour.
        for (char& c : text)
            c = static_cast<char>(change(static_cast<unsigned char>(c)));
        return text;
    }
    static std::string Upper(const std::string& text) { return Recased(text, &toupper); }
    static std::string Lower(const std::string& text) { return Recased(text, &tolower); }
};

TEST_F(StartCommandTest, TickingWritesThePlayerRunModeFinds)
{
    enum Place
    {
        kBeside,
        kGoneAppPathAndInstaller,
        kInstallerOnly,
        kAppPathWithoutPlayerAndInstaller,
    };
    const struct
    {
        Place place;
        const char* name;
    } cases[] = {
        {kBeside, "beside the settings program, nothing in the registry"},
        {kGoneAppPathAndInstaller, "an AppPath whose folder is gone, the installer's entry"},
        {kInstallerOnly, "no AppPath, only the installer's entry in its own view"},
        {kAppPathWithoutPlayerAndInstaller, "an AppPath folder without the player, the installer's entry"},
    };
    for (const auto& c : cases)
    {
        // The enum value also numbers the case's keys, giving "Product 0" to "Product 3" and
        // likewise for the others.
        SCOPED_TRACE(c.name);
        // Every case in keys and folders of its own.
        GetSettingsLocations().productKey = m_Key.Path(std::string("Product ") + std::to_string(c.place));
        GetSettingsLocations().uninstallKey = m_Key.Path(std::string("Uninstall ") + std::to_string(c.place)) + "\\";
        GetSettingsLocations().runKey = m_Key.Path(std::string("Run ") + std::to_string(c.place));
        // The first case points the own folder at its player, which stays on disk. Without this
        // reset the later cases could find that one instead of the installer's.
        GetSettingsLocations().ownFolder = EmptyFolder("own") + "\\";
        m_System.boxes.clear();
        std::string player;
        switch (c.place)
        {
        case kBeside:
            player = InstallPlayerBeside();
            break;
        case kGoneAppPathAndInstaller: {
            const std::string gone = EmptyFolder("gone");
            // EmptyFolder creates what it names, so the folder has to be removed again for AppPath
            // to point nowhere.
            RemoveFolder(gone);
            StoreAppPath(gone);
            player = InstallPlayer("installer");
            StoreInstallLocation(FolderOf(player));
            break;
        }
        case kInstallerOnly:
            player = InstallPlayer("installer");
            StoreInstallLocation(FolderOf(player));
            break;
        case kAppPathWithoutPlayerAndInstaller:
            StoreAppPath(EmptyFolder("empty app path"));
            player = InstallPlayer("installer");
            StoreInstallLocation(FolderOf(player));
            break;
        }
        // Asked before the dialog opens, so a wrong path shows up apart from any trouble with the
        // box.
        EXPECT_EQ(BuildStartCommand(), CommandFor(player));
        Open();
        EXPECT_FALSE(Ticked());
        Click();
        EXPECT_TRUE(Ticked());
        EXPECT_EQ(Entry(), CommandFor(player)) << "the entry starts the player that exists";
        EXPECT_TRUE(m_System.boxes.empty()) << "the player was found";
        DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        // TearDown drains only once, after the last case.
        DrainQuit();
    }
}

TEST_F(StartCommandTest, BoxIsTickedWhenTheEntryStartsThatPlayerWhateverTheCase)
{
    const std::string player = InstallPlayerBeside();
    const std::string command = CommandFor(player);
    // Letter case is ignored, but the rest of the command has to match: another folder, a missing
    // /w or an added /x each leave the box clear, as does an empty entry.
    const struct
    {
        std::string stored;
        bool ticked;
    } cases[] = {
        {command, true},
        {Upper(command), true},
        {Lower(command), true},
        {CommandFor(FolderOf(player) + "\\other\\" + kPlayer), false},
        {"\"" + player + "\"", false},
        {command + " /x", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(StoreEntry(c.stored));
        Open();
        EXPECT_EQ(Ticked(), c.ticked);
        DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        DrainQuit();
    }
}

TEST_F(StartCommandTest, RefusedClearingWriteLeavesTheStoredEntryTicked)
{
    const std::string command = CommandFor(InstallPlayerBeside());
    // Written by the settings program in another case: still the player's entry.
    ASSERT_TRUE(StoreEntry(Upper(command)));
    Open();
    ASSERT_TRUE(Ticked());
    // Refused only after opening, so the box has already been ticked from the stored entry.
    m_System.refuseRunWrites = true;
    Click();
    // Clearing writes an empty text. The recorder notes the attempt before refusing it, so exactly
    // one empty string is listed.
    EXPECT_EQ(m_System.runWrites, std::vector<std::string>{""}) << "the clearing was asked for";
    EXPECT_TRUE(Ticked()) << "the refused write left the entry, which still starts the player";
    // Still in upper case, so the entry was not rewritten in the player's own spelling.
    EXPECT_EQ(Entry(), Upper(command));
    ASSERT_EQ(m_System.boxes.size(), 1u);
    EXPECT_EQ(m_System.boxes[0].text, kRegistryError);
    EXPECT_EQ(m_System.boxes[0].caption, "Error!");
    EXPECT_EQ(m_System.boxes[0].owner, m_pDialog->m_hWnd);

    // Once the registry takes writes again, clearing is stored.
    m_System.refuseRunWrites = false;
    Click();
    EXPECT_FALSE(Ticked());
    EXPECT_EQ(Entry(), "");
    // The one box is from the refused click; the accepted one adds none.
    EXPECT_EQ(m_System.boxes.size(), 1u);
}
} // namespace
