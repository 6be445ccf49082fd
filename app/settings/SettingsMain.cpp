// Entry point of the settings program that Windows starts for the screensaver.
#include "SettingsProgram.h"
#include "UsageReportClient.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    SetUsageReportFactory(&UsageReportClient::Create);
    // The whole line, program name included, as the parser expects it.
    return RunScreensaverCommand(instance, GetCommandLineA());
}
