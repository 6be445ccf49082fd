/*
 * Drives the settings dialog through its real window: the fixture opens it, finds controls by id,
 * sends clicks and slider messages, and reads back labels, settings in memory and registry values.
 * Stored values that a test needs are written before the dialog opens, since opening is when the
 * controls are filled. Usage reports come from a replaceable factory, here one that records
 * request paths or one that talks to a local server. A modal run blocks its caller, so a thread
 * timer finds the dialog and posts the closing button; callback and tests share two globals for
 * that.
 */
#include "CSettingsDlg.h"
#include "IUsageReportClient.h"
#include "SettingsProgram.h"
#include "SettingsTestSupport.h"
#include "UsageReportClient.h"

#include "Reports/LocalServers.h"

#include "Engine/CInternetClient.h"
#include "Engine/IHttpClient.h"
#include "Engine/ReportSettings.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>

namespace
{
// The transport of a report client: the paths of the hits it was given, in order.
class PathRecorder : public IHttpClient
{
  public:
    // The list is shared with the test because this object goes away with its report client, and
    // the paths are still read after a configuration run has ended that client.
    explicit PathRecorder(std::shared_ptr<std::vector<std::string>> paths) : m_pPaths(std::move(paths)) {}
    void SetHeaders(const char*) override {}
    bool SendRequest(const char*, const char* path, const char*, const char*) override
    {
        m_pPaths->push_back(path);
        return true;
    }

  private:
    std::shared_ptr<std::vector<std::string>> m_pPaths;
};

// The program's own report client over a recording transport, as the factory the program installs makes it.
UsageReportFactory RecordingReports(std::shared_ptr<std::vector<std::string>> paths)
{
    // The pointer is captured by value, so the clients made by one factory add to the same list,
    // and the list lives at least as long as the factory.
    return [paths](const std::string& clientId, int sessions, bool firstVisit) {
        ReportSettings settings;
        settings.measurementId = "G-SETTINGS";
        settings.collectionHost = "collect.test";
        return std::make_shared<UsageReportClient>(std::make_unique<GoogleAnalytics4>(
            sessions, firstVisit, clientId, settings, std::make_unique<PathRecorder>(paths)));
    };
}

size_t CountHits(const std::vector<std::string>& paths, const std::string& event)
{
    // The & on both sides makes the match exact: "end" is found in "&en=end&" but not in
    // "&en=ended&". An event name at the very end of a path, with no & behind it, would not be
    // counted.
    return static_cast<size_t>(std::count_if(paths.begin(), paths.end(), [&event](const std::string& path) {
        return path.find("&en=" + event + "&") != std::string::npos;
    }));
}

class SettingsDialogTest : public SettingsTest
{
  protected:
    // The order matters. The dialog's window goes before the object that serves it, unless the
    // test has closed it already, and the player window goes before its class, which can't be
    // unregistered while in use. Report client and factory are shared by the whole process, so
    // they are cleared before the next test.
    void TearDown() override
    {
        if (m_pDialog && m_pDialog->IsWindow())
            DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        SetUsageReportClient(nullptr);
        SetUsageReportFactory(nullptr);
        if (m_hPlayer)
            DestroyWindow(m_hPlayer);
        UnregisterClassA("Direct3D Window", GetModuleHandleA(nullptr));
        SettingsTest::TearDown();
    }

    // Assigning the new dialog destroys the previous object, so a test that opens twice has to
    // close the first window beforehand. The dialog is created modeless, which lets the test go on
    // sending messages to it.
    CSettingsDlg& Open()
    {
        m_pDialog = std::make_unique<CSettingsDlg>();
        HWND window = m_pDialog->Create(nullptr);
        EXPECT_NE(window, nullptr);
        // Out of the way of other test programs' windows, which share the screen.
        SetWindowPos(m_pDialog->m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump();
        return *m_pDialog;
    }

    HWND Item(int id) const { return GetDlgItem(m_pDialog->m_hWnd, id); }
    std::string Text(int id) const { return CWindow::GetText(Item(id)); }
    bool Checked(int id) const { return CWindow::IsChecked(Item(id)); }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    // BM_CLICK makes the button toggle itself and notify its parent just as a mouse click does, so
    // the dialog's own command handler runs. Pump then handles what was posted meanwhile.
    void Click(int id)
    {
        SendMessageW(Item(id), BM_CLICK, 0, 0);
        Pump();
    }
    void Command(int id, int code)
    {
        SendMessageW(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(Item(id)));
    }
    // TBM_SETPOS moves the thumb without telling the parent, so the WM_HSCROLL of a drag is sent
    // by hand. Its low word is the scroll code, its high word the position, and lParam the slider,
    // by which the dialog can tell its sliders apart.
    void Slide(int id, int position)
    {
        SendMessageW(Item(id), TBM_SETPOS, TRUE, position);
        SendMessageW(m_pDialog->m_hWnd, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, position),
                     reinterpret_cast<LPARAM>(Item(id)));
    }
    int Position(int id) const { return static_cast<int>(SendMessageW(Item(id), TBM_GETPOS, 0, 0)); }
    // Numbers are stored as text behind "2: " and the language behind "3: ", so "2: 70" reads back
    // as the integer 70. A failed ASSERT ends just this helper: the test is marked failed but runs
    // on.
    void Store(const char* name, const std::string& text)
    {
        ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), name, text));
    }

    // A window of the player's class in this thread, counting the reload messages it gets.
    HWND MakePlayerWindow()
    {
        WNDCLASSA wc = {};
        // An already registered class is reused with the window procedure it has. One left over
        // from elsewhere would count no reloads here, which is why TearDown unregisters the class.
        if (!GetClassInfoA(GetModuleHandleA(nullptr), "Direct3D Window", &wc))
        {
            wc.lpfnWndProc = PlayerProc;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "Direct3D Window";
            RegisterClassA(&wc);
        }
        // The counter is static because the window procedure has no fixture object. It outlives a
        // test, so it starts again with each player window.
        s_Reloads = 0;
        m_hPlayer = CreateWindowA("Direct3D Window", "player", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        return m_hPlayer;
    }

    static LRESULT CALLBACK PlayerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Windows gives the same number for the same message name throughout the session, so this
        // matches the number the sender gets from registering that name.
        if (message == RegisterWindowMessageA("QuorvaneReloadRegInfoMessage") && wParam == 0 && lParam == 0)
            ++s_Reloads;
        return DefWindowProcA(window, message, wParam, lParam);
    }

    static int s_Reloads;
    std::unique_ptr<CSettingsDlg> m_pDialog;
    HWND m_hPlayer = nullptr;
};
int SettingsDialogTest::s_Reloads = 0;

TEST_F(SettingsDialogTest, ControlsShowTheDefaultsOfAnEmptyKey)
{
    Open();
    EXPECT_FALSE(Checked(1023)) << "DisableOnMouseActivate 1 shows exit on mouse move cleared";
    // Boxes 1022 and 1032 show the reverse of the stored DisableSound and DisableMusic: a stored 0
    // is a checked box.
    EXPECT_TRUE(Checked(1022));
    EXPECT_TRUE(Checked(1032));
    EXPECT_FALSE(Checked(1069));
    EXPECT_FALSE(Enabled(4)) << "no playlist in use";
    EXPECT_FALSE(Checked(1072)) << "nothing installed, nothing starts with Windows";
    EXPECT_EQ(Position(1047), 80);
    EXPECT_EQ(Position(1044), 60);
    EXPECT_EQ(Position(1075), 100);
    EXPECT_EQ(Position(1043), 50);
    EXPECT_EQ(Text(1046), "Sounds volume: 80%");
    EXPECT_EQ(Text(1045), "Music volume: 60%");
    EXPECT_EQ(Text(1074), "Camera rocking: 100%");
    EXPECT_EQ(Text(1042), "Gamma control: 1.00");
    // The default quality depends on the graphics hardware, so the expected number is taken from
    // the dialog's own settings. The ASSERT below keeps it within 0 to 4, as it then indexes the
    // five names.
    const int quality = m_pDialog->GetSettings().Get("GraphicsQuality").GetInt();
    EXPECT_EQ(Position(1070), quality);
    const char* names[] = {"Minimal", "Low", "Middle", "High", "Maximal"};
    ASSERT_TRUE(quality >= 0 && quality <= 4);
    EXPECT_EQ(Text(1071), std::string("Graphics quality: ") + names[quality]);
    EXPECT_EQ(CWindow::GetText(m_pDialog->m_hWnd), "Tarnwick 3D Screensaver 1.0 Configuration");
}

TEST_F(SettingsDialogTest, ControlsShowTheStoredValues)
{
    Store("GammaControl", "2: 70");
    Store("MusicVolumePercentage", "2: 100");
    Store("SoundsVolumePercentage", "2: 5");
    Store("DisableOnMouseActivate", "2: 0");
    Store("DisableSound", "2: 1");
    Store("CameraRockingPercentage", "2: 0");
    Open();
    EXPECT_EQ(Position(1043), 70);
    // The label shows 0.50 plus a hundredth of the position: 0.50 + 70 / 100 = 1.20.
    EXPECT_EQ(Text(1042), "Gamma control: 1.20");
    EXPECT_EQ(Position(1044), 100);
    EXPECT_EQ(Text(1045), "Music volume: 100%");
    EXPECT_EQ(Text(1046), "Sounds volume: 5%");
    EXPECT_TRUE(Checked(1023));
    EXPECT_FALSE(Checked(1022));
    // With sounds off, both the slider and its label are greyed, while the stored 5% is still
    // shown.
    EXPECT_FALSE(Enabled(1047));
    EXPECT_FALSE(Enabled(1046));
    EXPECT_EQ(Text(1074), "Camera rocking: 0%");
}

TEST_F(SettingsDialogTest, GammaLabelFollowsTheSlider)
{
    Open();
    const struct
    {
        int position;
        const char* label;
    } cases[] = {{0, "Gamma control: 0.50"}, {50, "Gamma control: 1.00"}, {100, "Gamma control: 1.50"}};
    for (const auto& c : cases)
    {
        Slide(1043, c.position);
        EXPECT_EQ(Text(1042), c.label);
        // Each move changes the setting in memory at once. The registry gets it when OK is
        // clicked, so Cancel can simply drop it.
        EXPECT_EQ(m_pDialog->GetSettings().Get("GammaControl").GetInt(), c.position);
    }
    // Positions count from 0, so 2 is the third of the five quality names.
    Slide(1070, 2);
    EXPECT_EQ(Text(1071), "Graphics quality: Middle");
    Slide(1047, 33);
    EXPECT_EQ(Text(1046), "Sounds volume: 33%");
    // A scroll message from a window that is no slider of ours changes nothing.
    SendMessageW(m_pDialog->m_hWnd, WM_HSCROLL, TB_THUMBTRACK, reinterpret_cast<LPARAM>(Item(IDOK)));
    EXPECT_EQ(m_pDialog->GetSettings().Get("SoundsVolumePercentage").GetInt(), 33);
}

// The playlist button needs both music on and the playlist in use. It starts disabled because
// DisableMusic is 1, is enabled when box 1032 sets that to 0, and is disabled again when box 1069
// sets UsePlaylist to 0.
TEST_F(SettingsDialogTest, MusicBoxesEnableThePlaylistButton)
{
    Store("DisableMusic", "2: 1");
    Store("UsePlaylist", "2: 1");
    Open();
    EXPECT_FALSE(Checked(1032));
    EXPECT_TRUE(Checked(1069));
    EXPECT_FALSE(Enabled(4));
    EXPECT_FALSE(Enabled(1044));
    // Turning music off greys the playlist box but leaves its check mark, so the choice is still
    // there when music comes back on.
    EXPECT_FALSE(Enabled(1069));
    Click(1032);
    EXPECT_EQ(m_pDialog->GetSettings().Get("DisableMusic").GetInt(), 0);
    EXPECT_TRUE(Enabled(4));
    EXPECT_TRUE(Enabled(1044));
    Click(1069);
    EXPECT_EQ(m_pDialog->GetSettings().Get("UsePlaylist").GetInt(), 0);
    EXPECT_FALSE(Enabled(4));
    Click(1023);
    EXPECT_EQ(m_pDialog->GetSettings().Get("DisableOnMouseActivate").GetInt(), 0);
    Click(1022);
    EXPECT_EQ(m_pDialog->GetSettings().Get("DisableSound").GetInt(), 1);
    EXPECT_FALSE(Enabled(1047));
}

TEST_F(SettingsDialogTest, OkWritesTypedTextsAndTellsThePlayer)
{
    Store("ShowFPS", "2: 1");
    Store("ShowClock", "2: 1");
    Store("Language", "3: de");
    Store("PlayList", "C:\\music\\a.ogg\n");
    // The window has to exist before OK is clicked. Without a player, the notice would be
    // broadcast to the top-level windows instead.
    HWND player = MakePlayerWindow();
    ASSERT_NE(player, nullptr);
    Open();
    Slide(1047, 35);
    Click(1023);
    Click(IDOK);
    Pump(20);
    EXPECT_FALSE(m_pDialog->IsWindow()) << "OK closes the dialog";
    EXPECT_EQ(s_Reloads, 1);
    EXPECT_EQ(Stored(Product(), "SoundsVolumePercentage"), "2: 35");
    EXPECT_EQ(Stored(Product(), "DisableOnMouseActivate"), "2: 0");
    // The key held no music volume before: OK writes the default of a setting that nobody touched
    // as well.
    EXPECT_EQ(Stored(Product(), "MusicVolumePercentage"), "2: 60");
    // Values this test only stored must survive the save with their type prefix. The playlist has
    // no prefix and keeps its line break.
    EXPECT_EQ(Stored(Product(), "ShowFPS"), "2: 1");
    EXPECT_EQ(Stored(Product(), "ShowClock"), "2: 1");
    EXPECT_EQ(Stored(Product(), "Language"), "3: de");
    EXPECT_EQ(Stored(Product(), "PlayList"), "C:\\music\\a.ogg\n");
    EXPECT_TRUE(m_System.boxes.empty());
}

TEST_F(SettingsDialogTest, CancelAndCloseWriteNothing)
{
    for (int way = 0; way < 2; ++way)
    {
        Open();
        Slide(1047, 12);
        if (way == 0)
            Click(IDCANCEL);
        else
            SendMessageW(m_pDialog->m_hWnd, WM_CLOSE, 0, 0);
        Pump();
        EXPECT_FALSE(m_pDialog->IsWindow());
        // Even the product key is missing, so neither opening the dialog nor moving a slider
        // writes to it.
        EXPECT_FALSE(TestRegistryKey::KeyExists(Product(), KEY_WOW64_64KEY));
        DrainQuit();
    }
}

TEST_F(SettingsDialogTest, RefusedWriteKeepsTheDialogAndTheChanges)
{
    HWND player = MakePlayerWindow();
    ASSERT_NE(player, nullptr);
    // A root no key can be created under.
    GetSettingsLocations().productRoot = reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x7654));
    Open();
    Slide(1047, 44);
    Click(IDOK);
    Pump(20);
    // An ASSERT, because the lines below index the first box and there must be one.
    ASSERT_EQ(m_System.boxes.size(), 1u);
    EXPECT_EQ(m_System.boxes[0].caption, "Error!");
    EXPECT_EQ(m_System.boxes[0].text, "Error writing to the system registry. Please NOTE: You need to have sufficient "
                                      "administrative rights to run this program successfully.");
    EXPECT_EQ(m_System.boxes[0].owner, m_pDialog->m_hWnd);
    // After a refused write the dialog stays open with the slider and the setting at 44, so the
    // user can try again without entering the change anew.
    EXPECT_TRUE(m_pDialog->IsWindow());
    EXPECT_EQ(Position(1047), 44);
    EXPECT_EQ(m_pDialog->GetSettings().Get("SoundsVolumePercentage").GetInt(), 44);
    EXPECT_EQ(s_Reloads, 0) << "nothing changed for the player";
}

TEST_F(SettingsDialogTest, StartBoxWritesTheRunEntryAtOnce)
{
    const std::string run = GetSettingsLocations().runKey;
    const std::string installed = EmptyFolder("Program Files Tarnwick");
    // A two-byte file under the player's name is enough, as the test compares the command text and
    // starts nothing.
    ASSERT_TRUE(WriteFile(installed + "\\Tarnwick 3D Screensaver.exe", "MZ"));
    Store("AppPath", installed);
    Open();
    EXPECT_FALSE(Checked(1072));
    Click(1072);
    // No OK has been clicked yet. The run entry is written by the box itself, apart from the
    // settings that OK saves, and so the Cancel that follows leaves it in place.
    EXPECT_EQ(Stored(run, "QuorvaneAnimatedWallpaper"), "\"" + installed + "\\Tarnwick 3D Screensaver.exe\" /w");
    // Reopened, the box shows the entry.
    Click(IDCANCEL);
    DrainQuit();
    Open();
    EXPECT_TRUE(Checked(1072));
    Click(1072);
    EXPECT_EQ(Stored(run, "QuorvaneAnimatedWallpaper"), "") << "cleared, not deleted";
    Click(IDCANCEL);
    EXPECT_EQ(Stored(run, "QuorvaneAnimatedWallpaper"), "") << "Cancel does not restore it";
}

TEST_F(SettingsDialogTest, EveryLanguageShowsItsTexts)
{
    const struct
    {
        const char* stored;
        const char* caption;
        const char* cancel;
        const char* sounds;
    } cases[] = {
        {"3: en", "Tarnwick 3D Screensaver 1.0 Configuration", "Cancel", "Enable sounds"},
        {"3: de", "Tarnwick 3D Screensaver 1.0 - Einstellungen", "Abbrechen", "Klänge einschalten"},
        {"3: fr", "Configuration de Tarnwick 3D Screensaver 1.0", "Annuler", "Activer les sons"},
        {"3: ru", "Настройка Tarnwick 3D Screensaver 1.0", "Отмена", "Включить звуки"},
    };
    // The language is stored while no dialog is open, and a new dialog is made for each case, so
    // its texts are those of the language stored just before.
    for (const auto& c : cases)
    {
        Store("Language", c.stored);
        Open();
        EXPECT_EQ(CWindow::GetText(m_pDialog->m_hWnd), c.caption) << c.stored;
        EXPECT_EQ(Text(IDCANCEL), c.cancel) << c.stored;
        EXPECT_EQ(Text(1022), c.sounds) << c.stored;
        Click(IDCANCEL);
        DrainQuit();
    }
}

TEST_F(SettingsDialogTest, VisitOpensTheConfiguredSiteOfTheLanguage)
{
    const std::string maker = GetSettingsLocations().makerKey;
    Open();
    Click(6);
    EXPECT_TRUE(m_System.addresses.empty()) << "no site configured: nothing opens";
    Click(IDCANCEL);
    DrainQuit();
    ASSERT_TRUE(TestRegistryKey::RawSetText(maker, "WebSite", "main.example"));
    ASSERT_TRUE(TestRegistryKey::RawSetText(maker, "WebSiteFr", "fr.example"));
    // Both a main and a French site are configured by now, so the address below shows that the
    // language picks the French one.
    Store("Language", "3: fr");
    Open();
    Click(6);
    ASSERT_EQ(m_System.addresses.size(), 1u);
    EXPECT_EQ(m_System.addresses[0], "https://fr.example/?source=Tarnwick&url=settings_more");
}

TEST_F(SettingsDialogTest, VisitIsReportedWhenReportsAreOn)
{
    const std::string maker = GetSettingsLocations().makerKey;
    const struct
    {
        bool reportsOff;
        size_t reported;
    } cases[] = {{false, 1}, {true, 0}};
    // The order of the cases matters: the DisableAnalytics value written in the second pass stays
    // in the registry, so a pass with reports on could not come after it.
    for (const auto& c : cases)
    {
        auto paths = std::make_shared<std::vector<std::string>>();
        SetUsageReportFactory(RecordingReports(paths));
        if (c.reportsOff)
        {
            ASSERT_TRUE(TestRegistryKey::RawSetText(maker, "DisableAnalytics", ""));
        }
        Open();
        // This hit belongs to opening the dialog, as nothing has been clicked yet.
        EXPECT_EQ(CountHits(*paths, "page_view"), c.reported) << c.reportsOff;
        Click(6);
        // Sent before the address is looked at: no site is configured here, and the click still counts.
        EXPECT_EQ(CountHits(*paths, "VisitWebsiteClicked"), c.reported) << c.reportsOff;
        EXPECT_TRUE(m_System.addresses.empty());
        Click(IDCANCEL);
        DrainQuit();
        // Drops this pass's client, so the next pass starts without one and its hits go to its own
        // list.
        SetUsageReportClient(nullptr);
    }
}

// Set by the timer callback once it has found the dialog, and reset by a test before each run.
// Afterwards a handle that isn't null proves that a dialog came up, and IsWindow on it tells
// whether it is gone.
HWND g_ModalDialog = nullptr;
// The id of the button the callback presses. Set it before starting the timer, as an earlier test
// may have left another one here.
int g_CloseCommand = IDCANCEL;

BOOL CALLBACK FindOurDialog(HWND window, LPARAM)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof(name));
    // "#32770" is the window class Windows gives to dialog boxes. Returning FALSE ends the
    // enumeration at the first match, TRUE goes on to the next window.
    if (std::string(name) != "#32770")
        return TRUE;
    g_ModalDialog = window;
    return FALSE;
}

// Clicks Cancel in this thread's modal dialog, as a user would.
void CALLBACK CancelOurDialog(HWND, UINT, UINT_PTR, DWORD)
{
    // Early ticks may come before the dialog exists; they post nothing and the next tick looks
    // again. The command is posted rather than sent, so the dialog's message loop handles it after
    // this callback has returned.
    EnumThreadWindows(GetCurrentThreadId(), FindOurDialog, 0);
    if (g_ModalDialog)
        PostMessageW(g_ModalDialog, WM_COMMAND, MAKEWPARAM(g_CloseCommand, BN_CLICKED), 0);
}

TEST_F(SettingsDialogTest, ModalRunEndsWithCancel)
{
    g_ModalDialog = nullptr;
    g_CloseCommand = IDCANCEL;
    // Started before DoModal, which returns only when the dialog has closed; the modal loop
    // dispatches the ticks. A timer without a window gets its id from Windows, and KillTimer needs
    // that id.
    UINT_PTR timer = SetTimer(nullptr, 0, 20, CancelOurDialog);
    auto dialog = std::make_unique<CSettingsDlg>();
    INT_PTR result = dialog->DoModal(nullptr);
    KillTimer(nullptr, timer);
    EXPECT_EQ(result, 0);
    EXPECT_NE(g_ModalDialog, nullptr);
    EXPECT_FALSE(IsWindow(g_ModalDialog));
    EXPECT_FALSE(TestRegistryKey::KeyExists(Product(), KEY_WOW64_64KEY));
}
TEST_F(SettingsDialogTest, ConfigurationOpensEvenForAWindowNumberThatIsNoWindow)
{
    g_ModalDialog = nullptr;
    g_CloseCommand = IDCANCEL;
    UINT_PTR timer = SetTimer(nullptr, 0, 20, CancelOurDialog);
    // The result alone would not tell this from a run that showed nothing, so the handle caught by
    // the callback is checked as well.
    EXPECT_EQ(RunConfigure(reinterpret_cast<HWND>(static_cast<UINT_PTR>(4711))), 0);
    KillTimer(nullptr, timer);
    EXPECT_NE(g_ModalDialog, nullptr);
}

// The configuration run ends its report client itself, so the client's last hit ("end") goes out while the
// program still runs, whichever button closes the dialog.
TEST_F(SettingsDialogTest, ConfigurationEndsItsReportClientBeforeItReturns)
{
    // OK tells the player; ours, not one of another test's.
    ASSERT_NE(MakePlayerWindow(), nullptr);
    // Cancel runs first and OK second, each with its own path list and factory. The player window
    // serves both passes, so the reload count at the end covers the two together.
    for (int button : {IDCANCEL, IDOK})
    {
        auto paths = std::make_shared<std::vector<std::string>>();
        SetUsageReportFactory(RecordingReports(paths));
        g_ModalDialog = nullptr;
        g_CloseCommand = button;
        UINT_PTR timer = SetTimer(nullptr, 0, 20, CancelOurDialog);
        // Goes through the command line entry instead of the dialog class; /c is the switch with
        // which Windows asks a screensaver for its configuration.
        EXPECT_EQ(RunScreensaverCommand(GetModuleHandleA(nullptr), "\"Tarnwick 3D Screensaver.scr\" /c"), 0);
        KillTimer(nullptr, timer);
        Pump();
        DrainQuit();
        ASSERT_NE(g_ModalDialog, nullptr) << button;
        EXPECT_FALSE(IsWindow(g_ModalDialog)) << button;
        // The test hasn't cleared the client itself, so null means that the run did.
        EXPECT_EQ(GetUsageReportClient(), nullptr) << button;
        EXPECT_EQ(CountHits(*paths, "ScreenView"), 1u) << button;
        ASSERT_FALSE(paths->empty());
        EXPECT_EQ(CountHits(*paths, "end"), 1u) << button;
        // The last path must be the end hit: nothing may be reported after it.
        EXPECT_NE(paths->back().find("&en=end&"), std::string::npos) << button << ": " << paths->back();
    }
    // Two runs but one reload, so the Cancel pass sent none.
    EXPECT_EQ(s_Reloads, 1) << "OK told the player";
}

// With a report client over the network, the configuration run returns only once its last report ("end") has been
// answered: the program's static objects, the network's among them, are not yet gone when it arrives.
TEST_F(SettingsDialogTest, ConfigurationEndsTheNetworkAfterItsLastReport)
{
    ReportTests::TestCertificate certificate("settings_localhost", "localhost");
    ASSERT_TRUE(certificate.Ready()) << certificate.Problem();
    ReportTests::LocalServer server("http-slow", certificate, "settings_slow_end");
    ASSERT_NE(server.Port(), 0);
    const uint16_t port = server.Port();
    // The port is copied instead of capturing the server. The factory stays installed until
    // TearDown, when the server, a local of the test body, is already destroyed.
    SetUsageReportFactory([port](const std::string& clientId, int sessions, bool firstVisit) {
        ReportSettings settings;
        settings.measurementId = "G-SETTINGS";
        settings.collectionHost = "127.0.0.1";
        auto transport = std::make_unique<CInternetClient>("SettingsTest/1.0");
        // The local server speaks plain HTTP in this mode, so the client must not start a TLS
        // handshake.
        transport->SetSecure(false);
        transport->SetHost("127.0.0.1");
        transport->SetPort(port);
        return std::make_shared<UsageReportClient>(
            std::make_unique<GoogleAnalytics4>(sessions, firstVisit, clientId, settings, std::move(transport)));
    });
    g_ModalDialog = nullptr;
    g_CloseCommand = IDCANCEL;
    UINT_PTR timer = SetTimer(nullptr, 0, 20, CancelOurDialog);
    EXPECT_EQ(RunScreensaverCommand(GetModuleHandleA(nullptr), "\"Tarnwick 3D Screensaver.scr\" /c"), 0);
    KillTimer(nullptr, timer);
    ASSERT_NE(g_ModalDialog, nullptr);
    EXPECT_EQ(GetUsageReportClient(), nullptr);
    // The answer to the last report takes 1.5 s, so a run that returned without waiting would
    // still have that request pending here.
    EXPECT_EQ(CInternetClient::PendingRequestCount(), 0u) << "every report answered before the run returned";
    // The server records each request as it comes and answers 1.5 s later; "end" was the last one sent.
    const std::string recorded = server.Recorded();
    EXPECT_NE(recorded.find("&en=ScreenView&"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("&en=end&"), std::string::npos) << recorded;
}
} // namespace
