#include "CSettingsDlg.h"
#include "DisplayModes.h"
#include "SettingsTestSupport.h"
#include "StandInDirect3D.h"

#include <memory>

namespace
{
// The parameters put the format before the refresh rate, but D3DDISPLAYMODE holds the refresh rate
// third and the format fourth, so the initialiser swaps them.
D3DDISPLAYMODE Mode(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8, UINT refresh = 60)
{
    D3DDISPLAYMODE mode = {width, height, refresh, format};
    return mode;
}

TEST(DisplayModes, SmallAndRepeatedModesAreDroppedAndTheRestSorted)
{
    std::vector<D3DDISPLAYMODE> modes;
    // AddDisplayMode returns true for a mode it took in. The two rejected for size are 400 and 460
    // lines high, below 480, and the 75 and 85 Hz modes repeat 1280 x 720. The 16-bit 1280 x 1024
    // counts as a mode of its own beside the 32-bit one.
    EXPECT_TRUE(AddDisplayMode(modes, Mode(800, 600), 100));
    EXPECT_FALSE(AddDisplayMode(modes, Mode(640, 400), 100));
    EXPECT_FALSE(AddDisplayMode(modes, Mode(800, 460), 100));
    EXPECT_TRUE(AddDisplayMode(modes, Mode(1280, 720, D3DFMT_X8R8G8B8, 60), 100));
    EXPECT_FALSE(AddDisplayMode(modes, Mode(1280, 720, D3DFMT_X8R8G8B8, 75), 100));
    EXPECT_FALSE(AddDisplayMode(modes, Mode(1280, 720, D3DFMT_X8R8G8B8, 85), 100));
    EXPECT_TRUE(AddDisplayMode(modes, Mode(1920, 1080), 100));
    EXPECT_TRUE(AddDisplayMode(modes, Mode(1280, 1024, D3DFMT_R5G6B5), 100));
    EXPECT_TRUE(AddDisplayMode(modes, Mode(1280, 1024), 100));
    EXPECT_TRUE(AddDisplayMode(modes, Mode(640, 480), 100));
    SortDisplayModes(modes);
    // The third column is the format's number: 22 is D3DFMT_X8R8G8B8 and 23 is D3DFMT_R5G6B5. For
    // equal sizes 22 comes first although the 16-bit mode was added first, so the sort does not
    // just keep the order of arrival.
    const UINT expected[][3] = {{1920, 1080, 22}, {1280, 1024, 22}, {1280, 1024, 23},
                                {1280, 720, 22},  {800, 600, 22},   {640, 480, 22}};
    ASSERT_EQ(modes.size(), 6u);
    for (size_t i = 0; i < modes.size(); ++i)
    {
        EXPECT_EQ(modes[i].Width, expected[i][0]) << i;
        EXPECT_EQ(modes[i].Height, expected[i][1]) << i;
        EXPECT_EQ(static_cast<UINT>(modes[i].Format), expected[i][2]) << i;
        // The rate is kept as 0 whatever was passed in, as one entry stands for all rates of a
        // size.
        EXPECT_EQ(modes[i].RefreshRate, 0u);
    }
}

TEST(DisplayModes, TheListStopsAtItsCapacity)
{
    std::vector<D3DDISPLAYMODE> modes;
    // Ten different widths, 640 to 649, are offered to a list limited to 4 entries, so nothing but
    // the limit keeps the last six out.
    for (UINT i = 0; i < 10; ++i)
        AddDisplayMode(modes, Mode(640 + i, 480), 4);
    EXPECT_EQ(modes.size(), 4u);
}

TEST(DisplayModes, BitsPerPixel)
{
    EXPECT_EQ(FormatBitsPerPixel(D3DFMT_A8R8G8B8), 32);
    EXPECT_EQ(FormatBitsPerPixel(D3DFMT_X8R8G8B8), 32);
    EXPECT_EQ(FormatBitsPerPixel(D3DFMT_R5G6B5), 16);
    EXPECT_EQ(FormatBitsPerPixel(D3DFMT_X1R5G5B5), 16);
    EXPECT_EQ(FormatBitsPerPixel(D3DFMT_A2R10G10B10), 0);
}

// The dialog on two monitors of one adapter group: the Wine device's adapter copied as a second one.
class TwoMonitorDlg : public CSettingsDlg
{
  public:
    // Call this after Create, because it copies the first adapter and monitor that creation filled
    // in. The tables and their count have to be complete before the two combo boxes are filled
    // from them.
    void AddSecondMonitor(const char* name)
    {
        GetAdapterTable()[1] = GetAdapterTable()[0];
        GetAdapterTable()[1].ordinal = 1;
        GetMonitorTable()[1] = GetMonitorTable()[0];
        lstrcpynA(GetMonitorTable()[1].monitorName, name, sizeof(GetMonitorTable()[1].monitorName));
        GetAdapter0CapsRecord().NumberOfAdaptersInGroup = 2;
        SetTableCount(2);
        FillMonitorCombo();
        FillVideoModeCombo();
    }
};

// Opens a dialog, reads its controls by id and plays the user's choices. The ids that recur are
// 1001 for the modes, 1002 for the monitors, 1012 for the box that takes the desktop's settings,
// 1013 for the blank-screen box, 1058 for the aspect ratios and 1059 for widescreen emulation.
class DisplayListsTest : public SettingsTest
{
  protected:
    // The window goes first, while the dialog object still exists to receive the messages
    // DestroyWindow sends; the base fixture is torn down last. The check lets through tests that
    // have destroyed their window themselves.
    void TearDown() override
    {
        if (m_pDialog && m_pDialog->IsWindow())
            DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        SettingsTest::TearDown();
    }

    // Replaces the dialog of an earlier call, so a reference from that call is dead afterwards,
    // and the test must destroy the old window first. A failed creation is reported with EXPECT,
    // because ASSERT cannot be used in a function that returns a value.
    CSettingsDlg& Open()
    {
        m_pDialog = std::make_unique<CSettingsDlg>();
        EXPECT_NE(m_pDialog->Create(nullptr), nullptr);
        // Out of the way of other test programs' windows, which share the screen.
        SetWindowPos(m_pDialog->m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Pump();
        return *m_pDialog;
    }

    HWND Item(int id) const { return GetDlgItem(m_pDialog->m_hWnd, id); }
    int Count(int id) const { return static_cast<int>(SendMessageW(Item(id), CB_GETCOUNT, 0, 0)); }
    int Selected(int id) const { return static_cast<int>(SendMessageW(Item(id), CB_GETCURSEL, 0, 0)); }
    // CB_GETLBTEXT takes no buffer size, so entries must stay below 256 characters. A bad index
    // leaves the zeroed buffer alone and gives an empty string.
    std::string ItemText(int id, int index) const
    {
        wchar_t text[256] = {};
        SendMessageW(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
        return CWindow::Narrow(text);
    }
    // CB_SETCURSEL does not notify the parent as a user's pick would, so both notifications are
    // sent by hand, after the selection is set, so that the dialog finds the new position when it
    // handles them.
    void Choose(int id, int index)
    {
        SendMessageW(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
        SendMessageW(m_pDialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(Item(id)));
    }
    // Numbers are stored as text with a leading "2: "; "2: 1280" is read back through GetInt as
    // 1280. A failed ASSERT leaves only this helper, and the calling test goes on.
    void Store(const char* name, const std::string& text)
    {
        ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), name, text));
    }

    std::unique_ptr<CSettingsDlg> m_pDialog;
};

TEST_F(DisplayListsTest, TheWineDeviceGivesOneMonitorWithItsModes)
{
    CSettingsDlg& dialog = Open();
    ASSERT_GE(dialog.GetAdapterCount(), 1u);
    EXPECT_EQ(dialog.GetMonitorCount(), dialog.GetAdapterCount());
    const AdapterRecord& adapter = dialog.GetAdapter(0);
    ASSERT_GE(adapter.deviceCount, 1u);
    const DeviceRecord& device = adapter.devices[0];
    EXPECT_EQ(device.deviceType, D3DDEVTYPE_HAL);
    ASSERT_GT(device.modeCount, 0u);
    for (uint32_t i = 0; i < device.modeCount; ++i)
    {
        EXPECT_GE(device.modes[i].width, 640u);
        EXPECT_GE(device.modes[i].height, 480u);
        EXPECT_TRUE(device.modes[i].behavior == D3DCREATE_HARDWARE_VERTEXPROCESSING ||
                    device.modes[i].behavior == D3DCREATE_SOFTWARE_VERTEXPROCESSING);
        EXPECT_NE(device.modes[i].depthStencilFormat, D3DFMT_UNKNOWN);
        if (i > 0)
        {
            EXPECT_TRUE(device.modes[i - 1].width > device.modes[i].width ||
                        (device.modes[i - 1].width == device.modes[i].width &&
                         device.modes[i - 1].height >= device.modes[i].height));
        }
    }
    const MonitorRecord& monitor = dialog.GetMonitor(0);
    EXPECT_NE(monitor.monitorName[0], '\0');
    EXPECT_EQ(monitor.right - monitor.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(monitor.bottom - monitor.top, GetSystemMetrics(SM_CYSCREEN));
    // Filling the lists at creation leaves the link to an adapter at -1; after EnumerateMonitors a
    // later test finds 0 here.
    EXPECT_EQ(monitor.adapterIndex, -1);

    // One monitor: its list and the blank-screen box are disabled, the monitor listed and chosen.
    if (dialog.GetMonitorCount() == 1)
    {
        EXPECT_FALSE(IsWindowEnabled(Item(1002)));
        EXPECT_FALSE(IsWindowEnabled(Item(1013)));
        ASSERT_EQ(Count(1002), 1);
        EXPECT_EQ(Selected(1002), 0);
        EXPECT_EQ(ItemText(1002, 0), monitor.monitorName);
    }
    ASSERT_EQ(Count(1001), static_cast<int>(device.modeCount));
    for (uint32_t i = 0; i < device.modeCount; ++i)
        EXPECT_EQ(ItemText(1001, static_cast<int>(i)),
                  std::to_string(device.modes[i].width) + " x " + std::to_string(device.modes[i].height));
}

TEST_F(DisplayListsTest, ChosenModeIsStoredForTheMonitorAndDesktopSettingsSelectTheDesktopMode)
{
    Store("UseDesktopRes", "2: 0");
    CSettingsDlg& dialog = Open();
    // Xvfb may offer a single mode; the last one is as good a choice as any.
    const int last = Count(1001) - 1;
    ASSERT_GE(last, 0);
    EXPECT_TRUE(IsWindowEnabled(Item(1001)));
    const DeviceRecord& device = dialog.GetAdapter(0).devices[0];
    Choose(1001, last);
    EXPECT_EQ(dialog.GetSettings().Get("ModeWidth").GetInt(), static_cast<int>(device.modes[last].width));
    EXPECT_EQ(dialog.GetSettings().Get("ModeHeight").GetInt(), static_cast<int>(device.modes[last].height));
    EXPECT_EQ(dialog.GetSettings().Get("ModeFormat").GetInt(), static_cast<int>(device.modes[last].format));
    EXPECT_EQ(device.currentMode, static_cast<uint32_t>(last));
    EXPECT_FALSE(dialog.GetSettings().HasValue("ModeWidth0", NodeValue::TypeInt)) << "monitor 0 uses the plain names";

    // BM_CLICK acts like a mouse click: it toggles the box and notifies the dialog, so no extra
    // message is needed.
    SendMessageW(Item(1012), BM_CLICK, 0, 0);
    EXPECT_EQ(dialog.GetSettings().Get("UseDesktopRes").GetInt(), 1);
    EXPECT_FALSE(IsWindowEnabled(Item(1001)));
    const D3DDISPLAYMODE& desktop = dialog.GetAdapter(0).desktopMode;
    // Showing the desktop's mode changes the selection only; the picked mode is remembered and
    // comes back when the box is cleared.
    EXPECT_EQ(Selected(1001), dialog.FindModeIndex(0, desktop.Width, desktop.Height, desktop.Format));
    SendMessageW(Item(1012), BM_CLICK, 0, 0);
    EXPECT_EQ(Selected(1001), last) << "back to the mode last picked";
    EXPECT_TRUE(IsWindowEnabled(Item(1001)));
}

TEST_F(DisplayListsTest, StoredModeIsSelectedAndAnUnknownOneSelectsTheFirst)
{
    Store("UseDesktopRes", "2: 0");
    // A first dialog is opened just to learn a mode this machine offers. The last one is taken so
    // that, where there are several, finding it differs from falling back to the first.
    CSettingsDlg& probe = Open();
    const DeviceRecord& device = probe.GetAdapter(0).devices[0];
    ASSERT_GT(device.modeCount, 0u);
    // Copied, not referenced, because the probe's tables go away when the next Open replaces the
    // dialog.
    const ModeRecord mode = device.modes[device.modeCount - 1];
    DestroyWindow(probe.m_hWnd);
    DrainQuit();

    Store("ModeWidth", "2: " + std::to_string(mode.width));
    Store("ModeHeight", "2: " + std::to_string(mode.height));
    Store("ModeFormat", "2: " + std::to_string(static_cast<int>(mode.format)));
    CSettingsDlg& dialog = Open();
    const int index = dialog.FindModeIndex(0, mode.width, mode.height, mode.format);
    EXPECT_EQ(index, static_cast<int>(dialog.GetAdapter(0).devices[0].modeCount - 1));
    EXPECT_EQ(Selected(1001), index);
    EXPECT_EQ(dialog.GetAdapter(0).devices[0].currentMode, static_cast<uint32_t>(index)) << "set by the enumeration";
    EXPECT_EQ(ItemText(1001, index), std::to_string(mode.width) + " x " + std::to_string(mode.height));
    // Beyond the table, and for an adapter that is not there: the first mode.
    EXPECT_EQ(dialog.FindModeIndex(0, 123, 45, D3DFMT_X8R8G8B8), 0);
    // Position 0 is both a valid match and the answer when nothing matches, so the result alone
    // does not tell the two apart.
    EXPECT_EQ(dialog.FindModeIndex(9, mode.width, mode.height, mode.format), 0);
    DestroyWindow(dialog.m_hWnd);
    DrainQuit();

    // One wrong part is enough: height and format still match, but no mode is 123 wide.
    Store("ModeWidth", "2: 123");
    Open();
    EXPECT_EQ(Selected(1001), 0);
}

TEST_F(DisplayListsTest, ChoosingAMonitorStoresItAndLeavesMultiMonitorMode)
{
    CSettingsDlg& dialog = Open();
    ASSERT_GE(Count(1002), 1);
    EXPECT_EQ(dialog.GetSettings().Get("EnableMultiMonitorMode").GetInt(), 1);
    Choose(1002, 0);
    EXPECT_EQ(dialog.GetSettings().Get("EnableMultiMonitorMode").GetInt(), 0);
    EXPECT_EQ(dialog.GetSettings().Get("CurMonitor").GetInt(), static_cast<int>(dialog.GetAdapter(0).ordinal));
    // Enabled now even with one monitor, where the box starts out disabled.
    EXPECT_TRUE(IsWindowEnabled(Item(1013)));
    EXPECT_EQ(Count(1001), static_cast<int>(dialog.GetAdapter(0).devices[0].modeCount)) << "modes listed again";
}

TEST_F(DisplayListsTest, TwoMonitorsOfAGroupGetMultiMonitorEntries)
{
    // Open would create a plain CSettingsDlg, so this test creates the derived class itself; that
    // also makes the cast below valid.
    m_pDialog = std::make_unique<TwoMonitorDlg>();
    ASSERT_NE(m_pDialog->Create(nullptr), nullptr);
    SetWindowPos(m_pDialog->m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    CSettingsDlg& dialog = *m_pDialog;
    Node& settings = dialog.GetSettings();
    // Set before the lists are refilled, because AddSecondMonitor selects entries according to
    // these values.
    settings.Get("EnableMultiMonitorMode") = NodeValue(1);
    settings.Get("CurMonitor") = NodeValue(1);
    settings.Get("UseDesktopRes") = NodeValue(0);
    static_cast<TwoMonitorDlg&>(dialog).AddSecondMonitor("Second Monitor");
    const std::string first = dialog.GetMonitor(0).monitorName;
    // Two plain entries come first, then one master entry for each monitor. In multi-monitor mode
    // the position is the monitor count plus CurMonitor, here 2 + 1 = 3; otherwise it is
    // CurMonitor itself.
    ASSERT_EQ(Count(1002), 4);
    EXPECT_EQ(ItemText(1002, 0), first);
    EXPECT_EQ(ItemText(1002, 1), "Second Monitor");
    EXPECT_EQ(ItemText(1002, 2), "Multi-monitor: " + first + " master");
    EXPECT_EQ(ItemText(1002, 3), "Multi-monitor: Second Monitor master");
    EXPECT_EQ(Selected(1002), 3);
    EXPECT_TRUE(IsWindowEnabled(Item(1002)));
    EXPECT_FALSE(IsWindowEnabled(Item(1013)));

    // Monitor 1 without values of its own reads monitor 0's; a mode chosen there is stored as its own.
    Choose(1002, 1);
    EXPECT_EQ(settings.Get("EnableMultiMonitorMode").GetInt(), 0);
    EXPECT_EQ(settings.Get("CurMonitor").GetInt(), 1);
    EXPECT_TRUE(IsWindowEnabled(Item(1013)));
    ASSERT_GT(Count(1001), 0);
    const int widthBefore = settings.Get("ModeWidth").GetInt();
    Choose(1001, 0);
    const ModeRecord& mode = dialog.GetAdapter(1).devices[0].modes[0];
    EXPECT_EQ(settings.Get("ModeWidth1").GetInt(), static_cast<int>(mode.width));
    EXPECT_EQ(settings.Get("ModeHeight1").GetInt(), static_cast<int>(mode.height));
    EXPECT_EQ(settings.Get("ModeWidth").GetInt(), widthBefore) << "monitor 0's value untouched";
    // UseDesktopRes1 has no value yet, so the box starts from monitor 0's 0 and the click stores 1
    // under monitor 1's own name.
    SendMessageW(Item(1012), BM_CLICK, 0, 0);
    EXPECT_EQ(settings.Get("UseDesktopRes1").GetInt(), 1);
    EXPECT_EQ(settings.Get("UseDesktopRes").GetInt(), 0);

    // Position 2 is past the two plain entries, so it turns multi-monitor mode on with monitor 2 -
    // 2 = 0 as the master.
    Choose(1002, 2);
    EXPECT_EQ(settings.Get("EnableMultiMonitorMode").GetInt(), 1);
    EXPECT_EQ(settings.Get("CurMonitor").GetInt(), 0);
    EXPECT_FALSE(IsWindowEnabled(Item(1013)));
}

TEST_F(DisplayListsTest, OutOfRangeMonitorIsCorrectedToTheFirst)
{
    Store("CurMonitor", "2: 7");
    CSettingsDlg& dialog = Open();
    // The wrong number is replaced in the settings themselves, and the modes listed are those of a
    // monitor that exists.
    EXPECT_EQ(dialog.GetSettings().Get("CurMonitor").GetInt(), 0);
    EXPECT_GT(Count(1001), 0);
}

TEST_F(DisplayListsTest, AspectListStoresItsValuesAndDecidesWidescreenEmulation)
{
    // Positions 0 to 3 store their own number, but the last two are crossed: position 4 stores 5,
    // and position 5, Autodetect, stores 4. An unknown value such as 7 selects position 0.
    const struct
    {
        const char* stored;
        int selected;
    } cases[] = {{"2: 5", 4}, {"2: 4", 5}, {"2: 7", 0}, {"2: 2", 2}};
    for (const auto& c : cases)
    {
        Store("MonitorAspectRatio", c.stored);
        Open();
        ASSERT_EQ(Count(1058), 6);
        EXPECT_EQ(Selected(1058), c.selected) << c.stored;
        DestroyWindow(m_pDialog->m_hWnd);
        DrainQuit();
    }
    Store("MonitorAspectRatio", "2: 4");
    CSettingsDlg& dialog = Open();
    EXPECT_EQ(ItemText(1058, 0), "5:4 (most LCDs 17-19\")");
    EXPECT_EQ(ItemText(1058, 5), "Autodetect");
    const D3DDISPLAYMODE& desktop = dialog.GetAdapter(0).desktopMode;
    // Under Autodetect the desktop's shape decides: 1280 x 1024 is 1.25 and enables the control,
    // 1920 x 1080 is about 1.78 and does not. The limit of 1.59 keeps 16:10, which is 1.6, on the
    // wide side.
    const bool narrow = static_cast<float>(desktop.Width) / static_cast<float>(desktop.Height) < 1.59f;
    EXPECT_EQ(IsWindowEnabled(Item(1059)) != FALSE, narrow) << desktop.Width << "x" << desktop.Height;
    // The order alternates between ratios that disable and enable the control, so from the second
    // choice on each one has to flip its state.
    const struct
    {
        int position;
        int value;
        bool enabled;
    } choices[] = {{2, 2, false}, {0, 0, true}, {3, 3, false}, {1, 1, true}, {4, 5, false}};
    for (const auto& c : choices)
    {
        Choose(1058, c.position);
        EXPECT_EQ(dialog.GetSettings().Get("MonitorAspectRatio").GetInt(), c.value);
        EXPECT_EQ(IsWindowEnabled(Item(1059)) != FALSE, c.enabled) << c.position;
    }
    // The rule changes the enabled state only.
    EXPECT_EQ(dialog.GetSettings().Get("WidescreenMode").GetInt(), 0);
}

// Dialogs over hardware of the test's own.
class StandInListsTest : public DisplayListsTest
{
  protected:
    void Use(const StandInHardware& hardware)
    {
        m_System.direct3D = [hardware] { return StandInDirect3D::Create(hardware); };
    }
    std::vector<std::string> Entries(int id) const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < Count(id); ++i)
            texts.push_back(ItemText(id, i));
        return texts;
    }
    bool Checked(int id) const { return CWindow::IsChecked(Item(id)); }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    void Click(int id) { SendMessageW(Item(id), BM_CLICK, 0, 0); }
    // The suffix is empty for monitor 0 and "1" for monitor 1. The format is always 22,
    // D3DFMT_X8R8G8B8.
    void StoreMode(const char* suffix, UINT width, UINT height)
    {
        Store((std::string("ModeWidth") + suffix).c_str(), "2: " + std::to_string(width));
        Store((std::string("ModeHeight") + suffix).c_str(), "2: " + std::to_string(height));
        Store((std::string("ModeFormat") + suffix).c_str(), "2: 22");
    }
};

TEST_F(StandInListsTest, ClearingDesktopSettingsShowsTheSavedMode)
{
    StandInAdapter adapter;
    // Eight modes shrink to five: 1280 x 1024 comes at two rates, 640 x 400 is too low and the
    // 1024 x 768 in R5G6B5 has a 32-bit twin. AddDisplayMode keeps both formats of a size, so that
    // last one is left out by a separate step.
    adapter.modes = {StandInMode(800, 600),
                     StandInMode(1600, 1200),
                     StandInMode(1280, 1024, D3DFMT_X8R8G8B8, 60),
                     StandInMode(640, 400),
                     StandInMode(1920, 1080),
                     StandInMode(1280, 1024, D3DFMT_X8R8G8B8, 75),
                     StandInMode(1024, 768),
                     StandInMode(1024, 768, D3DFMT_R5G6B5)};
    adapter.desktop = StandInMode(1600, 1200);
    Use({{adapter}});
    Store("UseDesktopRes", "2: 1");
    StoreMode("", 1280, 1024);
    CSettingsDlg& dialog = Open();
    // Sizes once whatever the refresh rate, none below 640 x 480, no 16-bit mode beside 32-bit ones, widest first.
    EXPECT_EQ(Entries(1001),
              (std::vector<std::string>{"1920 x 1080", "1600 x 1200", "1280 x 1024", "1024 x 768", "800 x 600"}));
    EXPECT_TRUE(Checked(1012));
    EXPECT_FALSE(Enabled(1001));
    // While the box is ticked the list shows position 1 and currentMode holds 2. Keeping the two
    // apart is what lets the next click go back to 1280 x 1024.
    EXPECT_EQ(Selected(1001), 1) << "the desktop's mode";
    EXPECT_EQ(dialog.GetAdapter(0).devices[0].currentMode, 2u) << "the saved mode, found by the enumeration";

    Click(1012);
    EXPECT_EQ(dialog.GetSettings().Get("UseDesktopRes").GetInt(), 0);
    EXPECT_TRUE(Enabled(1001));
    ASSERT_EQ(Selected(1001), 2) << "the saved mode, not the widest";
    EXPECT_EQ(ItemText(1001, Selected(1001)), "1280 x 1024");
    EXPECT_EQ(dialog.GetSettings().Get("ModeWidth").GetInt(), 1280) << "nothing chosen, nothing changed";
    Click(1012);
    EXPECT_EQ(Selected(1001), 1);
}

TEST_F(StandInListsTest, EachMonitorComesBackToItsOwnSavedMode)
{
    StandInAdapter first;
    first.modes = {StandInMode(1920, 1080), StandInMode(1280, 1024), StandInMode(1024, 768)};
    first.desktop = StandInMode(1920, 1080);
    StandInAdapter second;
    second.modes = {StandInMode(1600, 900), StandInMode(1366, 768), StandInMode(1280, 720), StandInMode(800, 600)};
    second.desktop = StandInMode(1600, 900);
    second.deviceName = "\\\\.\\DISPLAY2";
    Use({{first, second}});
    // The box is ticked for monitor 1 only. Each monitor's saved mode sits at index 2 of its own
    // table, yet the list opens at 0, the 1600 x 900 desktop mode of monitor 1.
    Store("CurMonitor", "2: 1");
    Store("EnableMultiMonitorMode", "2: 0");
    Store("UseDesktopRes", "2: 0");
    Store("UseDesktopRes1", "2: 1");
    StoreMode("", 1024, 768);
    StoreMode("1", 1280, 720);
    CSettingsDlg& dialog = Open();
    ASSERT_EQ(dialog.GetAdapterCount(), 2u);
    EXPECT_EQ(dialog.GetAdapter(0).devices[0].currentMode, 2u);
    EXPECT_EQ(dialog.GetAdapter(1).devices[0].currentMode, 2u);
    ASSERT_EQ(Count(1002), 2);
    EXPECT_EQ(Selected(1002), 1);
    EXPECT_EQ(Entries(1001), (std::vector<std::string>{"1600 x 900", "1366 x 768", "1280 x 720", "800 x 600"}));
    EXPECT_EQ(Selected(1001), 0);

    Click(1012);
    EXPECT_EQ(dialog.GetSettings().Get("UseDesktopRes1").GetInt(), 0);
    EXPECT_EQ(ItemText(1001, Selected(1001)), "1280 x 720");
    Choose(1002, 0);
    EXPECT_EQ(Entries(1001), (std::vector<std::string>{"1920 x 1080", "1280 x 1024", "1024 x 768"}));
    EXPECT_EQ(ItemText(1001, Selected(1001)), "1024 x 768");

    // The adapters by their device names, and the monitors walked from the display devices.
    const std::string own = dialog.GetAdapter(0).identifier.DeviceName;
    ASSERT_FALSE(own.empty());
    // The whole name has to match, case included: a shorter name, a longer one and one in small
    // letters all give -1, as does a null pointer.
    const struct
    {
        const char* name;
        int index;
    } names[] = {{own.c_str(), 0},       {"\\\\.\\DISPLAY2", 1},   {"\\\\.\\display2", -1},
                 {"\\\\.\\DISPLAY", -1}, {"\\\\.\\DISPLAY22", -1}, {"", -1},
                 {nullptr, -1}};
    for (const auto& c : names)
        EXPECT_EQ(dialog.FindAdapterByDeviceName(c.name), c.index) << (c.name ? c.name : "(null)");

    const unsigned monitors = dialog.EnumerateMonitors();
    EXPECT_EQ(monitors, static_cast<unsigned>(GetSystemMetrics(SM_CMONITORS)));
    ASSERT_GE(monitors, 1u);
    EXPECT_EQ(dialog.GetMonitorCount(), monitors);
    const MonitorRecord& primary = dialog.GetMonitor(0);
    // Windows puts the primary monitor's upper left corner at the origin, so its right and bottom
    // equal the screen's width and height.
    EXPECT_EQ(primary.left, 0);
    EXPECT_EQ(primary.top, 0);
    EXPECT_EQ(primary.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(primary.bottom, GetSystemMetrics(SM_CYSCREEN));
    const POINT origin = {0, 0};
    EXPECT_EQ(primary.monitor, MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
    EXPECT_EQ(primary.adapterIndex, 0) << "the display device of the machine's adapter";
    EXPECT_NE(primary.adapterName[0], '\0');
}

TEST_F(StandInListsTest, GammaNeedsFullScreenGamma)
{
    StandInAdapter adapter;
    adapter.modes = {StandInMode(1024, 768)};
    adapter.desktop = adapter.modes[0];
    // Both passes use the same adapter and differ in the gamma flag alone, so a difference in the
    // controls' state comes from it.
    for (bool gamma : {true, false})
    {
        StandInHardware hardware;
        hardware.adapters = {adapter};
        hardware.fullscreenGamma = gamma;
        Use(hardware);
        CSettingsDlg& dialog = Open();
        EXPECT_EQ(Enabled(1043), gamma);
        EXPECT_EQ(Enabled(1042), gamma);
        // The label still tells the stored value.
        EXPECT_EQ(CWindow::GetText(Item(1042)), "Gamma control: 1.00");
        // Nothing the user does elsewhere brings the slider back.
        Click(1012);
        Click(1012);
        Choose(1058, 1);
        EXPECT_EQ(Enabled(1043), gamma);
        // 50 is the value the label shows as 1.00, and none of the steps above changed it.
        EXPECT_EQ(dialog.GetSettings().Get("GammaControl").GetInt(), 50);
        DestroyWindow(dialog.m_hWnd);
        DrainQuit();
    }
}
} // namespace
