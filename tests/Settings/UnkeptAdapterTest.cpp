#include "CSettingsDlg.h"
#include "SettingsTestSupport.h"
#include "StandInDirect3D.h"

#include <memory>

namespace
{
// Three adapters, the first without a usable mode: the kept records are adapters 1 and 2, so a record's index is
// one less than the adapter number that "CurMonitor" holds.
class UnkeptAdapterTest : public SettingsTest
{
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        StandInAdapter unusable;
        // 640 x 400 is wide enough but too low, 600 x 480 high enough but too narrow: each misses
        // 640 x 480, the smallest mode of the square adapter, in one dimension.
        unusable.modes = {StandInMode(640, 400), StandInMode(600, 480)};
        unusable.desktop = StandInMode(1024, 768);
        StandInAdapter square;
        square.modes = {StandInMode(1920, 1080), StandInMode(1280, 1024), StandInMode(1024, 768),
                        StandInMode(640, 480)};
        square.desktop = StandInMode(1280, 1024);
        square.deviceName = "\\\\.\\DISPLAY2";
        StandInAdapter wide;
        wide.modes = {StandInMode(1600, 900), StandInMode(1366, 768), StandInMode(1280, 720), StandInMode(800, 600)};
        wide.desktop = StandInMode(1600, 900);
        wide.deviceName = "\\\\.\\DISPLAY3";
        m_Hardware.adapters = {unusable, square, wide};
        // The hardware is read when the dialog asks for Direct3D, not here, so a test can still
        // change m_Hardware before it calls Open.
        m_System.direct3D = [this] { return StandInDirect3D::Create(m_Hardware); };
        // Each monitor's saved mode sits at a different place in its own list.
        Store("UseDesktopRes", "2: 0");
        // Adapter 0 uses the names without a suffix. Its 1920 x 1080 is also in adapter 1's list,
        // so reading the wrong name would select a valid but different entry and the tests would
        // notice.
        StoreMode("", 1920, 1080);
        StoreMode("1", 1024, 768);
        StoreMode("2", 1366, 768);
    }

    // A failed ASSERT leaves a test early with the dialog still open, so it is closed here as
    // well.
    void TearDown() override
    {
        Close();
        SettingsTest::TearDown();
    }

    // Destroys any earlier dialog first, so a reference from a previous call is no longer valid.
    // Creation is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    CSettingsDlg& Open()
    {
        Close();
        m_pDialog = std::make_unique<CSettingsDlg>();
        EXPECT_NE(m_pDialog->Create(nullptr), nullptr);
        SetWindowPos(m_pDialog->m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump();
        return *m_pDialog;
    }

    // Can be called repeatedly, and also when the window is already gone. The window is destroyed
    // before the object behind it.
    void Close()
    {
        if (m_pDialog && m_pDialog->IsWindow())
            DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        DrainQuit();
    }

    // The text must be in stored form, prefix included, such as "2: 1920". A failed ASSERT returns
    // only from this helper: the test is marked failed but runs on.
    void Store(const char* name, const std::string& text)
    {
        ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), name, text));
    }
    void StoreMode(const std::string& suffix, UINT width, UINT height)
    {
        Store(("ModeWidth" + suffix).c_str(), "2: " + std::to_string(width));
        Store(("ModeHeight" + suffix).c_str(), "2: " + std::to_string(height));
        Store(("ModeFormat" + suffix).c_str(), "2: 22");
    }

    HWND Item(int id) const { return GetDlgItem(m_pDialog->m_hWnd, id); }
    int Selected(int id) const { return static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0)); }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    // Without a selection the index is -1 and the buffer stays empty. CB_GETLBTEXT takes no buffer
    // length, so an entry must fit in 255 characters.
    std::string SelectedText(int id) const
    {
        wchar_t text[256] = {};
        SendMessageW(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(Selected(id)), reinterpret_cast<LPARAM>(text));
        return CWindow::Narrow(text);
    }
    // Keeps the list's order, so comparing the result checks the order too.
    std::vector<std::string> Entries(int id) const
    {
        std::vector<std::string> texts;
        const int count = static_cast<int>(SendMessageW(Item(id), CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
        {
            wchar_t text[256] = {};
            SendMessageW(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            texts.push_back(CWindow::Narrow(text));
        }
        return texts;
    }
    // CB_SETCURSEL sends no notifications to the parent, so the two that the dialog would get from
    // a user's choice are sent by hand.
    void Choose(int id, int index)
    {
        SendMessageW(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
        SendMessageW(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(Item(id)));
    }
    int Setting(const char* name) { return m_pDialog->GetSettings().Get(name).GetInt(); }

    StandInHardware m_Hardware;
    std::unique_ptr<CSettingsDlg> m_pDialog;

    // Must repeat the modes given in SetUp, in the same order.
    const std::vector<std::string> kSquareModes = {"1920 x 1080", "1280 x 1024", "1024 x 768", "640 x 480"};
    const std::vector<std::string> kWideModes = {"1600 x 900", "1366 x 768", "1280 x 720", "800 x 600"};
};

TEST_F(UnkeptAdapterTest, TheStoredAdapterNumberSelectsItsRecord)
{
    Store("MonitorAspectRatio", "2: 4");
    const struct
    {
        const char* stored;
        int adapter; // "CurMonitor" once the dialog is open
        int listed;
        const std::vector<std::string>* modes;
        const char* savedMode;
        const char* desktopMode;
        // 1280 x 1024 is 1.25, below 1.6, so the control is enabled; 1600 x 900 is about 1.78, so
        // it is not.
        bool widescreenEmulation; // Autodetect: only a desktop narrower than 16:10
    } cases[] = {
        {"2: 1", 1, 0, &kSquareModes, "1024 x 768", "1280 x 1024", true},
        {"2: 2", 2, 1, &kWideModes, "1366 x 768", "1600 x 900", false},
        // The adapter that was not kept gives way to the first kept one.
        {"2: 0", 1, 0, &kSquareModes, "1024 x 768", "1280 x 1024", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        Store("CurMonitor", c.stored);
        CSettingsDlg& dialog = Open();
        ASSERT_EQ(dialog.GetAdapterCount(), 2u);
        EXPECT_EQ(dialog.GetAdapter(0).ordinal, 1u);
        EXPECT_EQ(dialog.GetAdapter(1).ordinal, 2u);
        EXPECT_EQ(Setting("CurMonitor"), c.adapter);
        EXPECT_EQ(Selected(1002), c.listed);
        EXPECT_EQ(Entries(1001), *c.modes);
        EXPECT_EQ(SelectedText(1001), c.savedMode);
        EXPECT_EQ(Enabled(1059), c.widescreenEmulation);

        // The desktop mode is the one of the adapter that shows the monitor, whether taken from the record or
        // asked of Direct3D when the list is filled again; cleared again, the saved mode comes back.
        SendMessageW(Item(1012), BM_CLICK, 0, 0);
        EXPECT_EQ(Setting(("UseDesktopRes" + std::to_string(c.adapter)).c_str()), 1);
        EXPECT_EQ(SelectedText(1001), c.desktopMode);
        // Selects the entry that is already current: the adapter must stay the same while the mode
        // list is filled again.
        Choose(1002, c.listed);
        EXPECT_EQ(Setting("CurMonitor"), c.adapter);
        EXPECT_FALSE(Enabled(1001));
        EXPECT_EQ(SelectedText(1001), c.desktopMode);
        SendMessageW(Item(1012), BM_CLICK, 0, 0);
        EXPECT_EQ(SelectedText(1001), c.savedMode);
        Close();
    }
}

TEST_F(UnkeptAdapterTest, ChoosingAMonitorStoresItsAdapterNumber)
{
    m_Hardware.adaptersInGroup = 2;
    Store("CurMonitor", "2: 1");
    Store("EnableMultiMonitorMode", "2: 0");
    CSettingsDlg& dialog = Open();
    ASSERT_EQ(Entries(1002).size(), 4u);
    ASSERT_EQ(Selected(1002), 0);
    const int plainWidth = Setting("ModeWidth");

    // The four entries are the two adapters alone, then the same two with multi-monitor mode:
    // adapter is position % 2 + 1 and the mode is position / 2, so position 3 gives adapter 2 and
    // mode 1. Starting at 1 makes every choice change the adapter.
    const struct
    {
        int position;
        int adapter;
        int multiMonitor;
        const std::vector<std::string>* modes;
    } choices[] = {
        {1, 2, 0, &kWideModes},
        {0, 1, 0, &kSquareModes},
        {3, 2, 1, &kWideModes},
        {2, 1, 1, &kSquareModes},
    };
    for (const auto& c : choices)
    {
        SCOPED_TRACE(c.position);
        Choose(1002, c.position);
        EXPECT_EQ(Setting("CurMonitor"), c.adapter);
        EXPECT_EQ(Setting("EnableMultiMonitorMode"), c.multiMonitor);
        ASSERT_EQ(Entries(1001), *c.modes);

        // A mode chosen there is saved under that adapter's number.
        const int last = static_cast<int>(c.modes->size()) - 1;
        Choose(1001, last);
        // The record sits one below the adapter number, and its modes must be in the combo box's
        // order for the same index to fit both.
        const ModeRecord& mode = dialog.GetAdapter(static_cast<unsigned>(c.adapter - 1)).devices[0].modes[last];
        const std::string suffix = std::to_string(c.adapter);
        EXPECT_EQ(Setting(("ModeWidth" + suffix).c_str()), static_cast<int>(mode.width));
        EXPECT_EQ(Setting(("ModeHeight" + suffix).c_str()), static_cast<int>(mode.height));
        EXPECT_EQ(Setting("ModeWidth"), plainWidth) << "the unkept adapter's values stay";
    }

    // What the player reads: the adapter number and each adapter's mode, stored by OK.
    SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // The last choice was position 2, adapter 1. The widths are those of each list's last entry,
    // 640 and 800, while adapter 0 keeps its 1920.
    EXPECT_EQ(Stored(Product(), "CurMonitor"), "2: 1");
    EXPECT_EQ(Stored(Product(), "ModeWidth1"), "2: 640");
    EXPECT_EQ(Stored(Product(), "ModeWidth2"), "2: 800");
    EXPECT_EQ(Stored(Product(), "ModeWidth"), "2: 1920");
}
} // namespace
