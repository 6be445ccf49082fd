/*
 * Clicks the startup box of a real dialog when the registry refuses the write, when no player can
 * be found, and when all is in order. Each test compares the tick, the Run entry or the recorded
 * message boxes, because the tick has to follow what was really stored.
 */
#include "StartBoxTestSupport.h"

namespace
{
// Adds no members; it gives these tests a suite name of their own, which EmptyFolder builds into
// its paths.
class StartWithWindowsTest : public StartBoxTest
{
};

TEST_F(StartWithWindowsTest, RefusedWriteIsReportedAndTheBoxStaysClear)
{
    // A player that can be found leaves the write as the only step to fail.
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", FolderOf(InstallPlayer("installed"))));
    // A root no key can be opened or created under.
    GetSettingsLocations().runRoot = reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x7654));
    Open();
    ASSERT_FALSE(Ticked());
    Click();
    EXPECT_FALSE(Ticked()) << "nothing was stored, so nothing starts with Windows";
    ASSERT_EQ(m_System.boxes.size(), 1u);
    EXPECT_EQ(m_System.boxes[0].text, kRegistryError);
    EXPECT_EQ(m_System.boxes[0].caption, "Error!");
    EXPECT_EQ(m_System.boxes[0].style, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(m_System.boxes[0].owner, m_pDialog->m_hWnd);
    EXPECT_TRUE(m_pDialog->IsWindow());
}

TEST_F(StartWithWindowsTest, WithNoInstalledFolderTickingWritesNothingAndShowsTheError)
{
    Open();
    ASSERT_FALSE(Ticked());
    Click();
    EXPECT_FALSE(Ticked());
    EXPECT_EQ(Entry(), "<absent>") << "an empty entry must not be written for a tick";
    ASSERT_EQ(m_System.boxes.size(), 1u);
    EXPECT_EQ(m_System.boxes[0].text, "Can't find the main file! Please reinstall screensaver.");
    EXPECT_EQ(m_System.boxes[0].caption, "Error!");
    EXPECT_EQ(m_System.boxes[0].owner, m_pDialog->m_hWnd);

    // Clearing a ticked box still writes the empty text, folder or not, and is no error.
    ASSERT_TRUE(TestRegistryKey::RawSetText(GetSettingsLocations().runKey, kEntry, "\"C:\\old\\x.exe\" /w"));
    // The entry was stored after the dialog opened, so the tick is set by hand for the click to
    // clear.
    CWindow::SetChecked(Box(), true);
    Click();
    EXPECT_FALSE(Ticked());
    EXPECT_EQ(Entry(), "");
    EXPECT_EQ(m_System.boxes.size(), 1u);
}

TEST_F(StartWithWindowsTest, AcceptedWritesShowNoError)
{
    const std::string player = InstallPlayer("installed");
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", FolderOf(player)));
    Open();
    Click();
    EXPECT_TRUE(Ticked());
    EXPECT_EQ(Entry(), CommandFor(player));
    // Same dialog, second click: the entry just written is emptied, not deleted.
    Click();
    EXPECT_FALSE(Ticked());
    EXPECT_EQ(Entry(), "");
    EXPECT_TRUE(m_System.boxes.empty());
}
} // namespace
