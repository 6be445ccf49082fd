// The configuration dialog's monitor, display-mode and aspect-ratio lists.
#include "CSettingsDlg.h"

#include "SettingsSystem.h"
#include "TextFormat.h"

#include "Engine/CLanguageTable.h"

#include <cstdio>
#include <vector>

namespace
{
// Fills the monitor, mode and aspect-ratio lists from the hardware tables and the settings tree,
// and writes the user's choices back to that tree. Each entry carries its meaning as item data (a
// table row, a mode index or an aspect value), which the handlers read back through
// SelectedItemData. Settings name a monitor by its Direct3D ordinal while the tables go by row,
// and CurrentMonitorIndex translates between the two. The tables must be filled first, and
// choosing a monitor fills the mode list again.
struct AspectEntry
{
    const char* text;
    int value;
};

// The value is what gets stored, not the position: 21:9 stands fifth but is 5, and Autodetect
// stands last but is 4. The number of entries must match the loop in FillAspectRatioCombo and the
// size of m_AspectPositions.
const AspectEntry kAspectEntries[] = {
    {"5:4 (most LCDs 17-19\")", 0},      {"4:3 (CRT, most LCDs 15, 20-21\")", 1}, {"16:9 (widescreen LCDs)", 2},
    {"16:10 (most widescreen LCDs)", 3}, {"21:9 (ultra widescreen LCDs)", 5},     {"Autodetect", 4},
};

std::string AnsiToUtf8(const char* text)
{
    wchar_t wide[256] = {};
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 255);
    return CWindow::Narrow(wide);
}

// The data is attached at the index the list returns, so it is right wherever the entry lands. A
// negative result means nothing was added, and callers check for it before selecting.
LRESULT AddComboString(HWND combo, const std::string& utf8, LPARAM data)
{
    LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(CWindow::Widen(utf8).c_str()));
    if (index >= 0)
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return index;
}

// Returns -1 when nothing is selected; the handlers take any negative value as nothing to do.
LPARAM SelectedItemData(HWND combo)
{
    LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index < 0)
        return -1;
    return static_cast<LPARAM>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
} // namespace

// The name to write under: monitor 0 gives "ModeWidth", monitor 2 gives "ModeWidth2".
std::string CSettingsDlg::MonitorValueName(const char* name, int monitor) const
{
    return monitor < 1 ? std::string(name) : std::string(name) + std::to_string(monitor);
}

// Asks for the numbered name first, even for monitor 0. What MonitorValueName stores for monitor 0
// is thus found through the plain name, which also serves monitors without a value of their own.
int CSettingsDlg::GetMonitorInt(const char* name, int monitor)
{
    return m_Settings.GetWithFallback(std::string(name) + std::to_string(monitor), name).GetInt();
}

int CSettingsDlg::CurrentMonitorIndex()
{
    // "CurMonitor" is the player's adapter number; the table holds only the adapters that were kept.
    const int current = GetInt("CurMonitor");
    // With kept ordinals 0 and 2, a setting of 2 gives row 1 and a setting of 1 gives -1.
    for (unsigned i = 0; i < m_MonitorCount && i < kMaxAdapters; ++i)
    {
        // The sign is tested first because a negative number would turn into a huge ordinal in the
        // cast.
        if (current >= 0 && m_Adapters[i].ordinal == static_cast<UINT>(current))
            return static_cast<int>(i);
    }
    return -1;
}

// Lists the monitors in a first pass and, for an adapter group, a second entry for each as
// multi-monitor master. Plain entries carry the row, master entries 1000 plus the row.
void CSettingsDlg::FillMonitorCombo()
{
    HWND combo = Control(1002);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    CWindow::SetChecked(Control(1013), GetInt("ShowBlackScreens") != 0);
    const BOOL several = m_MonitorCount > 1;
    EnableWindow(Control(1013), several);
    EnableWindow(combo, several);

    const int current = CurrentMonitorIndex();
    std::vector<unsigned> listed;
    for (unsigned i = 0; i < m_MonitorCount && i < kMaxAdapters; ++i)
    {
        const AdapterRecord& adapter = m_Adapters[i];
        if (adapter.deviceCount == 0 || adapter.devices[0].modeCount == 0)
            continue;
        LRESULT index = AddComboString(combo, AnsiToUtf8(m_Monitors[i].monitorName), static_cast<LPARAM>(i));
        listed.push_back(i);
        if (index >= 0 && static_cast<int>(i) == current)
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    // Adapter 0 must belong to a group of several adapters; several separate cards alone do not
    // bring the master entries.
    if (m_MonitorCount > 1 && m_Adapter0Caps.NumberOfAdaptersInGroup > 1)
    {
        CLanguageTable& texts = GetLanguageTable();
        for (unsigned i : listed)
        {
            std::string text =
                FormatTranslated(texts, "Multi-monitor: %s master", AnsiToUtf8(m_Monitors[i].monitorName).c_str());
            // Row 1 appears as 1 and again as 1001. The offset must stay above the largest row,
            // since OnMonitorSelected splits the two kinds at 1000.
            LRESULT index = AddComboString(combo, text, static_cast<LPARAM>(1000 + i));
            if (index >= 0 && GetInt("EnableMultiMonitorMode") != 0 && static_cast<int>(i) == current)
            {
                // Runs after the first pass, so in multi-monitor mode the master entry replaces
                // the plain one as the selection.
                SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
                EnableWindow(Control(1013), FALSE);
            }
        }
    }
}

void CSettingsDlg::FillVideoModeCombo()
{
    HWND combo = Control(1001);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // This is the ordinal for reading settings; the row for the tables is found separately below.
    const int m = GetInt("CurMonitor");
    const int useDesktop = GetMonitorInt("UseDesktopRes", m);
    uint32_t width = static_cast<uint32_t>(GetMonitorInt("ModeWidth", m));
    uint32_t height = static_cast<uint32_t>(GetMonitorInt("ModeHeight", m));
    D3DFORMAT format = static_cast<D3DFORMAT>(GetMonitorInt("ModeFormat", m));
    const int monitor = CurrentMonitorIndex();
    if (useDesktop != 0)
    {
        // If the desktop mode cannot be read, these zeros stay and the lookup normally falls back
        // to mode 0.
        width = 0;
        height = 0;
        format = D3DFMT_UNKNOWN;
        // The adapter that shows the chosen monitor, by its own Direct3D number.
        if (monitor >= 0)
        {
            if (IDirect3D9* d3d = GetSettingsSystem().CreateDirect3D())
            {
                D3DDISPLAYMODE mode = {};
                if (SUCCEEDED(d3d->GetAdapterDisplayMode(m_Adapters[monitor].ordinal, &mode)))
                {
                    width = mode.Width;
                    height = mode.Height;
                    format = mode.Format;
                }
                d3d->Release();
            }
        }
    }
    const int selected = monitor >= 0 ? FindModeIndex(static_cast<unsigned>(monitor), width, height, format) : 0;
    CWindow::SetChecked(Control(1012), useDesktop != 0);
    EnableWindow(combo, useDesktop == 0);
    if (monitor < 0 || m_Adapters[monitor].deviceCount == 0)
        return;
    // Only the first device's modes are offered, the same device OnVideoModeSelected writes to.
    const DeviceRecord& device = m_Adapters[monitor].devices[0];
    for (uint32_t k = 0; k < device.modeCount && k < DeviceRecord::kMaxModes; ++k)
    {
        char text[64];
        snprintf(text, sizeof(text), "%ld x %ld", static_cast<long>(device.modes[k].width),
                 static_cast<long>(device.modes[k].height));
        // The item data is the mode's index in the record, which OnVideoModeSelected uses
        // directly.
        LRESULT index = AddComboString(combo, text, static_cast<LPARAM>(k));
        if (index >= 0 && static_cast<int>(k) == selected)
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

// A stored value that matches no entry leaves position 0 selected.
void CSettingsDlg::FillAspectRatioCombo(HWND combo)
{
    CLanguageTable& texts = GetLanguageTable();
    const int stored = GetInt("MonitorAspectRatio");
    int select = 0;
    for (int i = 0; i < 6; ++i)
    {
        LRESULT position = AddComboString(combo, texts.TranslateUtf8(kAspectEntries[i].text), kAspectEntries[i].value);
        m_AspectPositions[i] = static_cast<int>(position);
        if (kAspectEntries[i].value == stored && position >= 0)
            select = static_cast<int>(position);
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

// The box is open to the narrow shapes 5:4 and 4:3, and to Autodetect when the desktop itself is
// narrow.
void CSettingsDlg::UpdateWidescreenBox(int aspect)
{
    bool enable = false;
    if (aspect == 0 || aspect == 1)
    {
        enable = true;
    }
    else if (aspect == 4)
    {
        const int monitor = CurrentMonitorIndex();
        // The height is tested before it is divided by; with no kept monitor or no height the box
        // stays disabled.
        if (monitor >= 0 && m_Adapters[monitor].desktopMode.Height != 0)
        {
            const float ratio = static_cast<float>(m_Adapters[monitor].desktopMode.Width) /
                                static_cast<float>(m_Adapters[monitor].desktopMode.Height);
            // The limit lies just below 16:10: 1280 x 1024 gives 1.25 and enables the box, 1920 x
            // 1200 gives 1.6 and does not.
            enable = ratio < 1.59f;
        }
    }
    EnableWindow(Control(1059), enable);
}

void CSettingsDlg::OnMonitorSelected()
{
    const LPARAM data = SelectedItemData(Control(1002));
    if (data < 0)
        return;
    // Takes the offset off a master entry, so 1001 means row 1, and checks the row before it is
    // used.
    const LPARAM index = data < 1000 ? data : data - 1000;
    if (index >= static_cast<LPARAM>(m_MonitorCount))
        return;
    SetInt("EnableMultiMonitorMode", data < 1000 ? 0 : 1);
    // Must be stored before the mode list is filled, because FillVideoModeCombo reads it to know
    // whose modes to show.
    SetInt("CurMonitor", static_cast<int>(m_Adapters[index].ordinal));
    FillVideoModeCombo();
    EnableWindow(Control(1013), GetInt("EnableMultiMonitorMode") == 0);
}

void CSettingsDlg::OnVideoModeSelected()
{
    const LPARAM k = SelectedItemData(Control(1001));
    const int m = CurrentMonitorIndex();
    if (k < 0 || m < 0 || m_Adapters[m].deviceCount == 0)
        return;
    // Settings are written under the ordinal, not the row: row 1 holding ordinal 2 writes
    // "ModeWidth2".
    const int adapter = static_cast<int>(m_Adapters[m].ordinal);
    DeviceRecord& device = m_Adapters[m].devices[0];
    if (static_cast<uint32_t>(k) >= device.modeCount)
        return;
    // Remembered so that OnUseDesktopSettings can return to this mode when its box is cleared.
    device.currentMode = static_cast<uint32_t>(k);
    const ModeRecord& mode = device.modes[k];
    SetInt(MonitorValueName("ModeWidth", adapter), static_cast<int>(mode.width));
    SetInt(MonitorValueName("ModeHeight", adapter), static_cast<int>(mode.height));
    SetInt(MonitorValueName("ModeFormat", adapter), static_cast<int>(mode.format));
}

// Stores only the flag and leaves the saved width, height and format alone, so the user's own mode
// survives while the desktop's is shown.
void CSettingsDlg::OnUseDesktopSettings()
{
    const bool checked = CWindow::IsChecked(Control(1012));
    const int m = GetInt("CurMonitor");
    SetInt(MonitorValueName("UseDesktopRes", m), checked ? 1 : 0);
    CWindow::SetChecked(Control(1012), checked);
    HWND combo = Control(1001);
    EnableWindow(combo, !checked);
    const int monitor = CurrentMonitorIndex();
    if (monitor < 0 || m_Adapters[monitor].deviceCount == 0)
        return;
    const AdapterRecord& adapter = m_Adapters[monitor];
    // The mode index serves directly as the list position here, so the list has to keep the order
    // of the device's modes.
    const int select = checked ? FindModeIndex(static_cast<unsigned>(monitor), adapter.desktopMode.Width,
                                               adapter.desktopMode.Height, adapter.desktopMode.Format)
                               : static_cast<int>(adapter.devices[0].currentMode);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

void CSettingsDlg::OnAspectRatioSelected()
{
    const LPARAM data = SelectedItemData(Control(1058));
    if (data >= 0)
        SetInt("MonitorAspectRatio", static_cast<int>(data));
}

// Only adjusts the widescreen box to the entry now selected; storing the value is left to
// OnAspectRatioSelected.
void CSettingsDlg::OnAspectRatioChanging()
{
    const LPARAM data = SelectedItemData(Control(1058));
    if (data >= 0)
        UpdateWidescreenBox(static_cast<int>(data));
}
