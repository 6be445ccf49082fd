#pragma once
// What the settings program asks of the system where a test must not let the system act: message boxes,
// starting a program, the open-file dialog, opening a web address, the walk over the top-level windows, the write
// of the start-with-Windows entry, and Direct3D, whose adapters and modes a test may replace. Tests install their own
// with SetSettingsSystem.
#include <windows.h>
#include <commdlg.h>
#include <d3d9.h>

#include <string>

class ISettingsSystem
{
  public:
    virtual ~ISettingsSystem() = default;
    virtual int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style) = 0;
    // Starts the program with the command line in the working folder and waits until it ends; false with the
    // system error code when it cannot be started.
    virtual bool StartProcessAndWait(const std::string& program, const std::string& commandLine,
                                     const std::string& workingFolder, DWORD& error) = 0;
    // GetOpenFileNameA: true when the user confirmed a choice.
    virtual bool ChooseFiles(OPENFILENAMEA& request) = 0;
    virtual void OpenAddress(const std::string& address) = 0;
    virtual BOOL EnumTopLevelWindows(WNDENUMPROC proc, LPARAM param) = 0;
    // A new Direct3D 9 object (SDK version 32) the caller releases, or null when there is none.
    virtual IDirect3D9* CreateDirect3D() = 0;
    // Writes the start-with-Windows entry: a REG_SZ value in the 64-bit view; false when the registry refuses it.
    virtual bool WriteRunValue(HKEY root, const std::string& key, const char* name, const std::string& text) = 0;
};

ISettingsSystem& GetSettingsSystem();
// Null restores the system's own.
void SetSettingsSystem(ISettingsSystem* system);
