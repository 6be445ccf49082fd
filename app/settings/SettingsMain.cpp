// Entry point of the settings program that Windows starts for the screensaver.
#include "SettingsProgram.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    // The whole line, program name included, as the parser expects it.
    return RunScreensaverCommand(instance, GetCommandLineA());
}
