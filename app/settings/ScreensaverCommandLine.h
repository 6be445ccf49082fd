#pragma once
// The screensaver command line Windows passes: "/c", "/p <window>", "/a <window>", "/t", "/s" and the rest.
#include <cstdint>

enum class ScreensaverMode
{
    Configure,
    Preview,
    Run,
    Test,
    ChangePassword,
};

struct ScreensaverCommand
{
    ScreensaverMode mode = ScreensaverMode::Configure;
    // The window number that followed the switch; 0 when none (or too large for 32 bits).
    uint32_t window = 0;
};

// Reads the whole process command line, the program name first.
ScreensaverCommand ParseScreensaverCommandLine(const char* commandLine);
