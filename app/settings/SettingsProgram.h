#pragma once
// The settings program's modes, as the entry point runs them for a command line.
#include <windows.h>

#include "ScreensaverCommandLine.h"

void InitComForDialog();
int RunConfigure(HWND parent);
// Shows the picture in a child of the given window until that window goes away.
int RunPreview(HWND parent);
int RunChangePassword();
// Releases the dialog's usage-report client, whose last report goes out now, and ends the network, waiting up to
// kNetworkEndingMs for the reports in flight: before the program ends.
constexpr DWORD kNetworkEndingMs = 2000;
void EndUsageReports();
// The language and text block of the settings program on the process-wide language table; runs before WinMain.
void LanguageTableInit();
int RunScreensaverCommand(HINSTANCE instance, const char* commandLine);
