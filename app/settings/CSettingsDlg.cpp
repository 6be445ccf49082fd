/*
 * Runs the settings dialog on working values that the handlers read with GetInt and change with
 * SetInt. Opening fills them with defaults chosen from the hardware, then loads the registry's
 * values, and sets the controls from the result. Clicks and slider moves update the values and the
 * controls that depend on them, while OK saves them and tells the player to reload. Two things do
 * not wait for OK: the Windows start entry is written on the click, and the playlist editor stores
 * its own list.
 */
#include "CSettingsDlg.h"

#include "CPlaylistDlg.h"
#include "IUsageReportClient.h"
#include "ReloadMessage.h"
#include "SettingsLocations.h"
#include "SettingsStore.h"
#include "SettingsSystem.h"
#include "TextFormat.h"

#include "Engine/CLanguageTable.h"
#include "Engine/Log.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

namespace
{
const char kTextBlock[] = "Screensaver Settings Dialog";
const char* const kQualityNames[] = {"Minimal", "Low", "Middle", "High", "Maximal"};
} // namespace

// The order fixes each control's slot in m_Controls, which OnInitDialog fills by the same index. A
// control whose id is absent here can't be reached through Control.
const int CSettingsDlg::kControlIds[CSettingsDlg::kControlCount] = {1002, 1013, 1001, 1012, 1043, 1042, 1022, 1047,
                                                                    1046, 1032, 1044, 1045, 1021, 1023, 1072, 1058,
                                                                    1059, 1069, 4,    1071, 1070, 1068, 1075, 1074};

// Zeros stand for "nothing known": if Direct3D can't be created, the defaults are worked out from
// zero capabilities and the gamma controls stay disabled.
CSettingsDlg::CSettingsDlg()
{
    std::memset(m_Adapters, 0, sizeof(m_Adapters));
    std::memset(m_Monitors, 0, sizeof(m_Monitors));
    std::memset(&m_Adapter0Caps, 0, sizeof(m_Adapter0Caps));
}

CSettingsDlg::~CSettingsDlg() = default;

// Looks up a window handle by control id; null for an id outside the table or a control the
// template does not have.
HWND CSettingsDlg::Control(int id) const
{
    for (int i = 0; i < kControlCount; ++i)
    {
        if (kControlIds[i] == id)
            return m_Controls[i];
    }
    return nullptr;
}

// Sorts messages first by type, then WM_COMMAND by notification code and control id. What it does
// not recognise returns FALSE and gets the default dialog handling.
BOOL CSettingsDlg::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return FALSE;
    result = 0;
    switch (message)
    {
    // The icon was loaded unshared, so it has to be destroyed here; the quit message ends the loop
    // that drives the dialog.
    case WM_DESTROY:
        if (m_hIcon)
            DestroyIcon(m_hIcon);
        m_hIcon = nullptr;
        PostQuitMessage(0);
        return TRUE;
    case WM_CLOSE:
        EndDialog(0);
        return TRUE;
    case WM_INITDIALOG:
        result = OnInitDialog();
        return TRUE;
    case WM_HSCROLL:
        OnHScroll(reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_COMMAND:
        break;
    default:
        return FALSE;
    }
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (code == BN_CLICKED)
    {
        switch (id)
        {
        case IDCANCEL:
            EndDialog(0);
            return TRUE;
        case IDOK:
            OnOK();
            return TRUE;
        case 1012:
            OnUseDesktopSettings();
            return TRUE;
        case 1022:
            OnEnableSounds();
            return TRUE;
        case 1032:
            OnEnableMusic();
            return TRUE;
        case 1021:
            OnShowFPS();
            return TRUE;
        case 1023:
            OnExitOnMouseMove();
            return TRUE;
        case 6:
            OnVisitWebsite();
            return TRUE;
        case 1013:
            OnShowBlankScreens();
            return TRUE;
        case 1059:
            OnWidescreenEmulation();
            return TRUE;
        case 1069:
            OnPlayMyMusic();
            return TRUE;
        case 4:
            OnEditPlaylist();
            return TRUE;
        case 1072:
            OnRunAtStartup();
            return TRUE;
        case 1068:
            OnShowClock();
            return TRUE;
        default:
            return FALSE;
        }
    }
    // CBN_SELENDOK arrives once the user has accepted a choice in the drop-down list, so merely
    // browsing the entries does not trigger these handlers.
    if (code == CBN_SELENDOK)
    {
        switch (id)
        {
        case 1001:
            OnVideoModeSelected();
            return TRUE;
        case 1002:
            OnMonitorSelected();
            return TRUE;
        case 1058:
            OnAspectRatioSelected();
            return TRUE;
        default:
            return FALSE;
        }
    }
    // The aspect ratio box also reacts to the selection change itself, apart from the accepted
    // choice handled above.
    if (code == CBN_SELCHANGE && id == 1058)
    {
        OnAspectRatioChanging();
        return TRUE;
    }
    return FALSE;
}

// The order matters. The language is chosen before any text is translated, the handles are
// gathered before the first call of Control, and the settings are loaded before any control is set
// from them.
LRESULT CSettingsDlg::OnInitDialog()
{
    CLanguageTable& texts = GetLanguageTable();
    texts.SelectLanguage(GetInstallerLanguage());
    texts.SelectTextBlock(kTextBlock);
    texts.TranslateWindow(m_hWnd);

    for (int i = 0; i < kControlCount; ++i)
        m_Controls[i] = GetDlgItem(kControlIds[i]);

    // Every WMI question of the opening at once: the settings and the monitor list take the answers in turn.
    m_pQuestions = std::make_unique<HardwareQuestions>();
    m_pQuestions->AskAll(kMaxAdapters);
    LoadSettings();
    EnumerateDisplayModes();
    // An answer still missing is abandoned, never waited for.
    m_pQuestions.reset();

    CWindow::SetChecked(Control(1021), GetInt("ShowFPS") != 0);
    CWindow::SetChecked(Control(1023), GetInt("DisableOnMouseActivate") == 0);

    // The gamma slider is usable only if the first adapter reports that it can change gamma in
    // full screen; its stored value is shown either way.
    const bool gamma = (m_Adapter0Caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) != 0;
    EnableWindow(Control(1043), gamma);
    EnableWindow(Control(1042), gamma);
    InitSlider(1043, 1042, "GammaControl", 100);

    CWindow::SetChecked(Control(1059), GetInt("WidescreenMode") != 0);
    UpdateWidescreenBox(GetInt("MonitorAspectRatio"));
    FillAspectRatioCombo(Control(1058));

    // Several settings are stored as "Disable..." while their boxes say the opposite, so 0 shows
    // as a tick here and is written back as 0 when the box is ticked.
    CWindow::SetChecked(Control(1022), GetInt("DisableSound") == 0);
    InitSlider(1047, 1046, "SoundsVolumePercentage", 100);
    if (GetInt("DisableSound") != 0)
    {
        EnableWindow(Control(1047), FALSE);
        EnableWindow(Control(1046), FALSE);
    }

    CWindow::SetChecked(Control(1068), GetInt("ShowClock") != 0);
    InitSlider(1075, 1074, "CameraRockingPercentage", 100);

    // With no installed player there is no command, and an absent entry must not read as a match.
    CWindow::SetChecked(Control(1072), IsStartEntryFor(ReadStartEntry(), BuildStartCommand()));

    CWindow::SetChecked(Control(1032), GetInt("DisableMusic") == 0);
    CWindow::SetChecked(Control(1069), GetInt("UsePlaylist") != 0);
    InitSlider(1044, 1045, "MusicVolumePercentage", 100);
    // The playlist button needs both music and the user's own list switched on, so either setting
    // alone can disable it.
    if (GetInt("UsePlaylist") == 0)
        EnableWindow(Control(4), FALSE);
    if (GetInt("DisableMusic") != 0)
    {
        EnableWindow(Control(1044), FALSE);
        EnableWindow(Control(1045), FALSE);
        EnableWindow(Control(1069), FALSE);
        EnableWindow(Control(4), FALSE);
    }

    // Quality has five levels, 0 to 4, while the other sliders run from 0 to 100.
    InitSlider(1070, 1071, "GraphicsQuality", 4);

    FillMonitorCombo();
    FillVideoModeCombo();

    CWindow::SetText(m_hWnd, FormatTranslated(texts, "%s %s Configuration", SettingsLocations::kProductName, "1.0"));
    ShowWindow(m_hWnd, SW_SHOWNORMAL);

    m_hIcon = static_cast<HICON>(
        LoadImageA(g_Module.GetResourceInstance(), MAKEINTRESOURCEA(100), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    if (m_hIcon)
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    return TRUE;
}

// The range is set before the position, because a trackbar limits a position to its current range:
// with the maximum still at its default of 100, a later change to 4 would move the thumb. The
// label is refreshed even if the slider is absent.
void CSettingsDlg::InitSlider(int sliderId, int labelId, const char* setting, int maximum)
{
    HWND slider = Control(sliderId);
    if (slider)
    {
        SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, maximum));
        SendMessageW(slider, TBM_SETPOS, TRUE, GetInt(setting));
    }
    UpdateSliderLabel(labelId, setting);
}

// Builds the label from the setting, not from the slider, so the new value must be stored before
// this is called. An id without a text of its own changes nothing.
void CSettingsDlg::UpdateSliderLabel(int labelId, const char* setting)
{
    CLanguageTable& texts = GetLanguageTable();
    const int value = GetInt(setting);
    std::string text;
    switch (labelId)
    {
    case 1046:
        text = FormatTranslated(texts, "Sounds volume: %.01i%%", value);
        break;
    case 1045:
        text = FormatTranslated(texts, "Music volume: %.01i%%", value);
        break;
    case 1042:
        // Maps 0 to 100 onto a gamma of 0.50 to 1.50: a stored 50 shows as 1.00, and 75 as 1.25.
        text = FormatTranslated(texts, "Gamma control: %.2f", static_cast<double>(value / 100.0f + 0.5f));
        break;
    case 1071: {
        // The slider offers 0 to 4 only; a stored value outside is named by the nearest level.
        const int level = std::clamp(value, 0, 4);
        text = FormatTranslated(texts, "Graphics quality: %s", texts.TranslateUtf8(kQualityNames[level]).c_str());
        break;
    }
    case 1074:
        text = FormatTranslated(texts, "Camera rocking: %.01i%%", value);
        break;
    default:
        return;
    }
    CWindow::SetText(Control(labelId), text);
}

// One handler serves the five sliders, finding the setting and label by comparing window handles.
// The value is stored on every move, so the label follows the thumb while it is dragged.
void CSettingsDlg::OnHScroll(HWND slider)
{
    static const struct
    {
        int slider;
        int label;
        const char* setting;
    } kSliders[] = {{1047, 1046, "SoundsVolumePercentage"},
                    {1044, 1045, "MusicVolumePercentage"},
                    {1043, 1042, "GammaControl"},
                    {1070, 1071, "GraphicsQuality"},
                    {1075, 1074, "CameraRockingPercentage"}};
    // A standard scroll bar of the window sends a null handle. Without this check it would match a
    // slider missing from the template, whose handle is null too, and overwrite that setting.
    if (!slider)
        return;
    for (const auto& entry : kSliders)
    {
        if (Control(entry.slider) != slider)
            continue;
        SetInt(entry.setting, static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0)));
        UpdateSliderLabel(entry.label, entry.setting);
        return;
    }
}

// The player is told to reload only after the save has succeeded, so that it finds the new values
// in the registry.
void CSettingsDlg::OnOK()
{
    // A refused write keeps the dialog open, so the user's changes are not lost with it.
    if (!SaveSettings())
        return;
    NotifyPlayerReload();
    EndDialog(0);
}

// Stores the inverse of the tick, then reads the setting back to enable or grey the volume slider
// and its label.
void CSettingsDlg::OnEnableSounds()
{
    SetInt("DisableSound", CWindow::IsChecked(Control(1022)) ? 0 : 1);
    const BOOL enable = GetInt("DisableSound") == 0;
    EnableWindow(Control(1047), enable);
    EnableWindow(Control(1046), enable);
}

// Brings the music controls in line with both settings. With music off everything is greyed; with
// music on the playlist button still waits for "UsePlaylist".
void CSettingsDlg::UpdateMusicControls()
{
    const bool music = GetInt("DisableMusic") == 0;
    EnableWindow(Control(1044), music);
    EnableWindow(Control(1045), music);
    EnableWindow(Control(1069), music);
    EnableWindow(Control(4), music && GetInt("UsePlaylist") != 0);
}

void CSettingsDlg::OnEnableMusic()
{
    SetInt("DisableMusic", CWindow::IsChecked(Control(1032)) ? 0 : 1);
    UpdateMusicControls();
}

// Music need not be checked here: this box is itself disabled while music is off, so a click on it
// means music is on.
void CSettingsDlg::OnPlayMyMusic()
{
    SetInt("UsePlaylist", CWindow::IsChecked(Control(1069)) ? 1 : 0);
    EnableWindow(Control(4), GetInt("UsePlaylist") != 0);
}

void CSettingsDlg::OnShowFPS()
{
    SetInt("ShowFPS", CWindow::IsChecked(Control(1021)) ? 1 : 0);
}

void CSettingsDlg::OnShowClock()
{
    SetInt("ShowClock", CWindow::IsChecked(Control(1068)) ? 1 : 0);
}

void CSettingsDlg::OnExitOnMouseMove()
{
    SetInt("DisableOnMouseActivate", CWindow::IsChecked(Control(1023)) ? 0 : 1);
}

void CSettingsDlg::OnShowBlankScreens()
{
    SetInt("ShowBlackScreens", CWindow::IsChecked(Control(1013)) ? 1 : 0);
}

void CSettingsDlg::OnWidescreenEmulation()
{
    SetInt("WidescreenMode", CWindow::IsChecked(Control(1059)) ? 1 : 0);
}

// Takes effect at once, so Cancel does not undo it. The box is put back whenever the request can't
// be carried out, so that it keeps showing the real state of the entry.
void CSettingsDlg::OnRunAtStartup()
{
    const bool wanted = CWindow::IsChecked(Control(1072));
    const std::string command = BuildStartCommand();
    CLanguageTable& texts = GetLanguageTable();
    if (wanted && command.empty())
    {
        // An empty entry starts nothing: the box must not claim that the player starts with Windows.
        LogPrintf(&g_MainLog, "Error: no installed player is found: nothing can start with Windows\n");
        CWindow::SetChecked(Control(1072), false);
        GetSettingsSystem().ShowMessageBox(
            m_hWnd, texts.TranslateUtf8("Can't find the main file! Please reinstall screensaver."),
            texts.TranslateUtf8("Error!"), MB_ICONERROR);
        return;
    }
    // An unticked box is passed on as an empty command, which starts nothing.
    if (WriteStartEntry(wanted ? command : std::string()))
        return;
    // The box shows the entry as it stands after the refused write.
    CWindow::SetChecked(Control(1072), IsStartEntryFor(ReadStartEntry(), command));
    GetSettingsSystem().ShowMessageBox(
        m_hWnd,
        texts.TranslateUtf8("Error writing to the system registry. Please NOTE: You need to have sufficient "
                            "administrative rights to run this program successfully."),
        texts.TranslateUtf8("Error!"), MB_ICONERROR);
}

// The click is reported first if a report client exists; holding the shared pointer keeps the
// client alive during the call. A language without an address opens nothing.
void CSettingsDlg::OnVisitWebsite()
{
    if (std::shared_ptr<IUsageReportClient> client = GetUsageReportClient())
        client->Event("VisitWebsiteClicked");
    const std::string address = GetWebSiteAddress(GetLanguageTable().GetLanguageTag());
    if (!address.empty())
        GetSettingsSystem().OpenAddress(address);
}

// The editor runs modally and writes its list on its own OK, so cancelling the settings afterwards
// does not take the playlist back.
void CSettingsDlg::OnEditPlaylist()
{
    CPlaylistDlg playlist(SettingsLocations::kProductName);
    playlist.DoModal(m_hWnd);
}

// The adapter's data comes first because the defaults are worked out from it, and the registry
// comes last so that stored values win over the defaults. Without Direct3D the zeros set in the
// constructor are used.
int CSettingsDlg::LoadSettings()
{
    if (IDirect3D9* d3d = GetSettingsSystem().CreateDirect3D())
    {
        d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Adapter0Caps);
        d3d->GetAdapterIdentifier(0, 0, &m_Adapters[0].identifier);
        d3d->Release();
    }
    LoadDefaultSettings();
    const SettingsLocations& locations = GetSettingsLocations();
    m_Settings.LoadFromRegistry(locations.productRoot, locations.productKey.c_str());
    return 0;
}

// Collects what is known about the first adapter and lets ApplyDefaultSettings choose from it. It
// runs while the hardware questions are still open, as the video memory figure may come from their
// answers.
void CSettingsDlg::LoadDefaultSettings()
{
    HardwareFacts facts;
    facts.videoMemory = QueryAdapterVideoMemory(m_pQuestions.get());
    facts.vendorId = m_Adapters[0].identifier.VendorId;
    // The low word holds the version, major in the high byte and minor in the low one; the upper
    // word only marks a pixel shader. Version 3.0 is reported as 0xFFFF0300 and becomes 0x0300.
    facts.pixelShaderVersion = m_Adapter0Caps.PixelShaderVersion & 0xFFFF;
    facts.maxTextureWidth = m_Adapter0Caps.MaxTextureWidth;
    ApplyDefaultSettings(m_Settings, facts);
}

// Reports a failed write to the user itself, so the caller only has to decide whether to go on;
// OnOK then leaves the dialog open.
bool CSettingsDlg::SaveSettings()
{
    const SettingsLocations& locations = GetSettingsLocations();
    if (m_Settings.SaveToRegistry(locations.productRoot, locations.productKey.c_str()))
        return true;
    LogPrintf(&g_MainLog, "FAILED to write the settings to the registry\n");
    CLanguageTable& texts = GetLanguageTable();
    GetSettingsSystem().ShowMessageBox(
        m_hWnd,
        texts.TranslateUtf8("Error writing to the system registry. Please NOTE: You need to have sufficient "
                            "administrative rights to run this program successfully."),
        texts.TranslateUtf8("Error!"), MB_ICONERROR);
    return false;
}
