#pragma once
// Starts a program, or opens a document or web address, in a way that also works while a password-protected
// screensaver holds the desktop.
#include <string>

// What the launcher asks of the system; tests pass their own.
class ILaunchSystem
{
  public:
    virtual ~ILaunchSystem() = default;
    // The value "ScreenSaverIsSecure" of HKEY_CURRENT_USER "Control Panel\Desktop"; false when it cannot be read.
    virtual bool ReadScreenSaverIsSecure(std::string& value) = 0;
    // Hands the start to "ExecDLL.dll" from the system folder; false when it is missing or started nothing.
    virtual bool StartThroughExecDll(const std::string& program, const std::string& arguments, bool useShell) = 0;
    // Opens the file or address with the shell's default verb; `arguments` may be null.
    virtual bool ShellOpen(const char* program, const char* arguments) = 0;
    // CreateProcess with the given application name and command line, either of which may be null.
    virtual bool StartProcess(const char* applicationName, char* commandLine) = 0;
};

// The launcher that asks Windows itself.
ILaunchSystem& GetSystemLaunchSystem();

// The command line for a program and its arguments: the program first, quoted when it holds blanks.
std::string BuildCommandLine(const std::string& program, const std::string& arguments);

bool LaunchProgram(const std::string& program, const std::string& arguments, bool useShell);
bool LaunchProgram(const std::string& program, const std::string& arguments, bool useShell, ILaunchSystem& system);
