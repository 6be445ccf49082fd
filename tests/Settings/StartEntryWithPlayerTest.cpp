// The start-with-Windows entry between the two programs: the settings dialog's box writes it at a click and a
// Cancel sends the running wallpaper nothing; the wallpaper's tray shows the entry as the click left it, and the
// wallpaper's end does not write over it.
#include "StartBoxTestSupport.h"

#include "Shell/TrayAutostartSupport.h"

#include <memory>
#include <string>

namespace
{
class StartEntryWithPlayer : public StartBoxTest
{
  protected:
    void SetUp() override
    {
        StartBoxTest::SetUp();
        m_pPlaces = std::make_unique<ShellPlaces>();
        // The player's Run entry is the one the settings program writes.
        CScreensaverApp::Locations& places = CScreensaverApp::DefaultLocations();
        places.userRoot = GetSettingsLocations().runRoot;
        places.runKey = GetSettingsLocations().runKey;
        m_hWindow = MakeWindow();
        m_hCommandWindow = MakeWindow();
        m_pPlayer = MakeTrayShell(m_hWindow);
    }
    void TearDown() override
    {
        m_pPlayer.reset();
        DestroyWindow(m_hCommandWindow);
        DestroyWindow(m_hWindow);
        m_pPlaces.reset();
        StartBoxTest::TearDown();
    }

    static HWND MakeWindow()
    {
        HWND window = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(window, nullptr);
        return window;
    }
    void Cancel()
    {
        SendMessageW(GetDlgItem(m_pDialog->m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
        Pump();
        EXPECT_FALSE(m_pDialog->IsWindow());
        DrainQuit();
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> m_pPlayer;
    HWND m_hWindow = nullptr;
    HWND m_hCommandWindow = nullptr;
};
} // namespace

TEST_F(StartEntryWithPlayer, TheTrayShowsAClickThatWasCancelled)
{
    // The wallpaper started with Windows through its own entry.
    ASSERT_TRUE(StoreEntry(GetAutostartCommand()));
    m_pPlayer->SyncAutostart();
    ASSERT_TRUE(TrayShowsAutostart(*m_pPlayer, m_hCommandWindow));

    Open();
    // The box compares the entry with the installed player's command, which this test program is not: it is shown
    // ticked as it is for the user whose wallpaper starts with Windows.
    CWindow::SetChecked(Box(), true);
    Click();
    ASSERT_FALSE(Ticked());
    Cancel();
    EXPECT_EQ(Entry(), "") << "the click is written whatever the dialog's end";

    EXPECT_FALSE(TrayShowsAutostart(*m_pPlayer, m_hCommandWindow));
    m_pPlayer->EndWallpaper();
    EXPECT_EQ(Entry(), "");
}

TEST_F(StartEntryWithPlayer, AClickAfterTheTraysItemStandsAtTheWallpapersEnd)
{
    const std::string player = InstallPlayer("installed");
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", FolderOf(player)));
    m_pPlayer->SyncAutostart();
    // "Run at Windows startup" in the tray writes this player's entry at once.
    ASSERT_FALSE(TrayShowsAutostart(*m_pPlayer, m_hCommandWindow));
    m_pPlayer->OnTrayCommand(1006);
    ASSERT_EQ(Entry(), GetAutostartCommand());

    // The settings program's box: not ticked for another player's entry; the click makes it the installed one's.
    Open();
    ASSERT_FALSE(Ticked());
    Click();
    ASSERT_TRUE(Ticked());
    Cancel();
    ASSERT_EQ(Entry(), CommandFor(player));

    m_pPlayer->EndWallpaper();
    EXPECT_EQ(Entry(), CommandFor(player)) << "the wallpaper's end wrote its own choice over the user's later click";
}
