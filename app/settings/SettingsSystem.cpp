/*
 * Carries out the settings program's dealings with Windows, such as message boxes, child
 * processes, file choice and Direct3D, behind the ISettingsSystem interface. Callers reach it
 * through GetSettingsSystem, which returns the object last given to SetSettingsSystem, or the
 * built-in one when none was given.
 */
#include "SettingsSystem.h"

#include "CWindow.h"

#include "Engine/RegistryUtils.h"

#include <shellapi.h>

#include <vector>

namespace
{
class CWindowsSettingsSystem : public ISettingsSystem
{
  public:
    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style) override
    {
        return MessageBoxW(owner, CWindow::Widen(text).c_str(), CWindow::Widen(caption).c_str(), style);
    }

    bool StartProcessAndWait(const std::string& program, const std::string& commandLine,
                             const std::string& workingFolder, DWORD& error) override
    {
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        // CreateProcessA takes a writable command line, so the text is copied into a buffer with
        // its own terminator.
        std::vector<char> line(commandLine.begin(), commandLine.end());
        line.push_back('\0');
        // The program is named as well as quoted, so nothing on the search path can stand in for it.
        if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &process))
        {
            // Read at once, before another call can overwrite the thread's last error.
            error = GetLastError();
            return false;
        }
        // Blocks the calling thread until the program ends, with no time limit; its exit code is
        // not fetched, so true means only that it started and ended.
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        error = 0;
        return true;
    }

    bool ChooseFiles(OPENFILENAMEA& request) override { return GetOpenFileNameA(&request) != FALSE; }

    void OpenAddress(const std::string& address) override
    {
        ShellExecuteA(nullptr, nullptr, address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

    BOOL EnumTopLevelWindows(WNDENUMPROC proc, LPARAM param) override { return EnumWindows(proc, param); }

    IDirect3D9* CreateDirect3D() override { return Direct3DCreate9(D3D_SDK_VERSION); }

    bool WriteRunValue(HKEY root, const std::string& key, const char* name, const std::string& text) override
    {
        return SUCCEEDED(WriteRegistryValue(root, key.c_str(), name, text.c_str(), true));
    }
};

CWindowsSettingsSystem g_WindowsSystem;
ISettingsSystem* g_pSystem = &g_WindowsSystem;
} // namespace

ISettingsSystem& GetSettingsSystem()
{
    return *g_pSystem;
}

// The pointer is not owned: the caller keeps the object alive until another, or null for the
// built-in one, takes its place.
void SetSettingsSystem(ISettingsSystem* system)
{
    g_pSystem = system ? system : &g_WindowsSystem;
}
