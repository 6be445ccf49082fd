/*
 * Finds the first switch after the program name and turns its letter into a mode, reading a window
 * number from the text after it for configure, preview and password.
 */
#include "ScreensaverCommandLine.h"

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

uint32_t ReadWindowNumber(const char* p)
{
    // Skips whatever separates letter and number, so "/p 1234" and "/p:1234" both give 1234;
    // without digits the result is 0.
    while (*p && !IsDigit(*p))
        ++p;
    uint64_t value = 0;
    for (; IsDigit(*p); ++p)
    {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // A number past 32 bits names no window we could be given.
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    return static_cast<uint32_t>(value);
}
} // namespace

ScreensaverCommand ParseScreensaverCommandLine(const char* commandLine)
{
    ScreensaverCommand command;
    if (!commandLine)
        return command;
    const char* p = commandLine;
    // A quoted name is skipped to its closing quote, so a dash or slash inside the path is not
    // taken for a switch.
    if (*p == '"')
    {
        ++p;
        while (*p && *p != '"')
            ++p;
        if (*p == '"')
            ++p;
    }
    else
    {
        while (*p && *p != ' ')
            ++p;
        if (*p == ' ')
            ++p;
    }
    while (*p && *p != '/' && *p != '-')
        ++p;
    // No switch leaves the defaults: Configure with window 0.
    if (!*p)
        return command;
    const char letter = p[1];
    switch (letter)
    {
    case 'c':
    case 'C':
        command.mode = ScreensaverMode::Configure;
        command.window = ReadWindowNumber(p + 2);
        break;
    case 'p':
    case 'P':
        command.mode = ScreensaverMode::Preview;
        command.window = ReadWindowNumber(p + 2);
        break;
    case 'a':
    case 'A':
        command.mode = ScreensaverMode::ChangePassword;
        command.window = ReadWindowNumber(p + 2);
        break;
    case 't':
    case 'T':
        command.mode = ScreensaverMode::Test;
        break;
    default:
        command.mode = ScreensaverMode::Run;
        break;
    }
    return command;
}
