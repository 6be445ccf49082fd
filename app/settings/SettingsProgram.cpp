#include "SettingsProgram.h"

#include "CAppModule.h"
#include "CMessageLoop.h"
#include "CPreviewWnd.h"
#include "CSettingsDlg.h"
#include "IUsageReportClient.h"
#include "InstalledPlayer.h"

#include "Engine/CInternetClient.h"
#include "Engine/CLanguageTable.h"
#include "Engine/ProcessObjectOrder.h"

#include <commctrl.h>
#include <objbase.h>

#include <string>

namespace
{
const char kTextBlock[] = "Screensaver Settings Dialog";

// Right after the shared language table is built, before WinMain.
struct LanguageTableInitializer
{
    LanguageTableInitializer() { LanguageTableInit(); }
} g_LanguageTableInit TARNWICK_PROCESS_OBJECT_AFTER(4);

HWND WindowFromNumber(uint32_t number)
{
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(number));
}

void InitDialogServices(HINSTANCE instance)
{
    InitComForDialog();
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES;
    InitCommonControlsEx(&controls);
    g_Module.Init(instance);
}
} // namespace

void InitComForDialog()
{
    // Apartment threading: the same thread later shows the open-file dialog, which needs it.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                         EOAC_NONE, nullptr);
}

int RunConfigure(HWND parent)
{
    // Large fixed tables: kept out of the stack, one per process.
    static CSettingsDlg dialog;
    // A number that names no window would make the dialog fail to open at all.
    dialog.DoModal(IsWindow(parent) ? parent : nullptr, 0);
    return 0;
}

int RunPreview(HWND parent)
{
    CMessageLoop loop;
    g_Module.AddMessageLoop(&loop);
    RECT rect = {};
    GetClientRect(parent, &rect);
    AdjustWindowRect(&rect, WS_CHILD | WS_VISIBLE, FALSE);
    static CPreviewWnd preview;
    if (!preview.Create(parent, rect, L"", WS_CHILD | WS_VISIBLE))
    {
        g_Module.RemoveMessageLoop();
        return 0;
    }
    preview.LoadPicture();
    ShowWindow(preview.m_hWnd, SW_SHOW);
    loop.Run();
    g_Module.RemoveMessageLoop();
    return 0;
}

int RunChangePassword()
{
    // By full path from the system folder, never from wherever the search path would find one.
    char system[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(system, sizeof(system));
    if (length == 0 || length >= sizeof(system))
        return 0;
    HMODULE mpr = LoadLibraryA((std::string(system) + "\\MPR.DLL").c_str());
    if (!mpr)
        return 0;
    using ChangePassword = DWORD(WINAPI*)(LPCSTR, HWND, DWORD, LPVOID);
    auto change = reinterpret_cast<ChangePassword>(reinterpret_cast<void*>(GetProcAddress(mpr, "PwdChangePasswordA")));
    if (change)
        change("SCRSAVE", nullptr, 0, nullptr);
    FreeLibrary(mpr);
    return 0;
}

void EndUsageReports()
{
    // The client sends its "end" as it goes; that request must be done (or cancelled) while the network's
    // process-wide objects still exist, not during static destruction.
    SetUsageReportClient(nullptr);
    CInternetClient::Shutdown(kNetworkEndingMs);
}

void LanguageTableInit()
{
    // The shared table has read this program's texts (resource 11) with English current; every text of ours
    // comes from the dialog's block, also the message boxes shown before any dialog opens.
    CLanguageTable& table = GetLanguageTable();
    table.SelectLanguage("en");
    table.SelectTextBlock(kTextBlock);
}

int RunScreensaverCommand(HINSTANCE instance, const char* commandLine)
{
    const ScreensaverCommand command = ParseScreensaverCommandLine(commandLine);
    switch (command.mode)
    {
    case ScreensaverMode::Configure:
        InitDialogServices(instance);
        RunConfigure(WindowFromNumber(command.window));
        EndUsageReports();
        g_Module.Term();
        CoUninitialize();
        return 0;
    case ScreensaverMode::Preview:
        InitDialogServices(instance);
        RunPreview(WindowFromNumber(command.window));
        g_Module.Term();
        CoUninitialize();
        return 0;
    case ScreensaverMode::ChangePassword:
        return RunChangePassword();
    case ScreensaverMode::Test:
        return 0;
    case ScreensaverMode::Run:
    default:
        return RunInstalledPlayer();
    }
}
