/*
 * Starts another program by one of three routes. LaunchProgram first tries a helper DLL if the
 * screensaver is password-protected, and if that does not succeed it goes on to the shell or to
 * direct process creation, as useShell says. Every system call goes through ILaunchSystem, so a
 * caller can pass its own implementation; the shorter overload uses the Windows one.
 */
#include "Engine/LaunchProgram.h"

#include "Engine/Log.h"
#include "Engine/RegistryUtils.h"

#include <windows.h>

#include <shellapi.h>

#include <vector>

namespace
{
typedef int(__cdecl* ExecCreateProcessFn)(const char* program, const char* arguments, int useShell);

class CSystemLaunchSystem : public ILaunchSystem
{
  public:
    bool ReadScreenSaverIsSecure(std::string& value) override
    {
        return SUCCEEDED(
            ReadRegistryString(HKEY_CURRENT_USER, "Control Panel\\Desktop", "ScreenSaverIsSecure", value, true));
    }

    bool StartThroughExecDll(const std::string& program, const std::string& arguments, bool useShell) override
    {
        char systemFolder[MAX_PATH] = {};
        UINT length = GetSystemDirectoryA(systemFolder, MAX_PATH);
        // A result of MAX_PATH or more is the size the buffer would have needed, so the buffer
        // then holds no usable path.
        if (length == 0 || length >= MAX_PATH)
            return false;
        const std::string path = std::string(systemFolder) + "\\ExecDLL.dll";
        // The full path ties the load to the system folder instead of the DLL search order.
        HMODULE library = LoadLibraryA(path.c_str());
        if (!library)
            return false;
        bool started = false;
        auto create =
            reinterpret_cast<ExecCreateProcessFn>(reinterpret_cast<void*>(GetProcAddress(library, "eCreateProcess")));
        if (create)
            started = create(program.c_str(), arguments.c_str(), useShell ? 1 : 0) != 0;
        // The function pointer is dead after this, so the call has to come first.
        FreeLibrary(library);
        return started;
    }

    bool ShellOpen(const char* program, const char* arguments) override
    {
        HINSTANCE result = ShellExecuteA(nullptr, nullptr, program, arguments, nullptr, SW_SHOWNORMAL);
        // ShellExecuteA returns a status dressed as a handle: values above 32 mean success, the
        // rest are error codes.
        return reinterpret_cast<INT_PTR>(result) > 32;
    }

    bool StartProcess(const char* applicationName, char* commandLine) override
    {
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_SHOWNORMAL;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(applicationName, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
        {
            LogPrintf(&g_MainLog, "FAILED to start \"%s\" (error %lu)\n",
                      applicationName ? applicationName : (commandLine ? commandLine : ""), GetLastError());
            return false;
        }
        // Closing the handles does not end the program; keeping them would leak two handles per
        // launch.
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return true;
    }
};

bool HasBlank(const std::string& text)
{
    return text.find_first_of(" \t") != std::string::npos;
}
} // namespace

ILaunchSystem& GetSystemLaunchSystem()
{
    static CSystemLaunchSystem system;
    return system;
}

std::string BuildCommandLine(const std::string& program, const std::string& arguments)
{
    // With no program the arguments are the whole command line, and their first word names what to
    // start.
    if (program.empty())
        return arguments;
    // Unquoted, "C:\Program Files\x.exe" would start "C:\Program" with "Files\x.exe" as its first argument.
    std::string line = (HasBlank(program) && program.front() != '"') ? "\"" + program + "\"" : program;
    // The blank is added only when something follows it. A program "C:\My Tools\a.exe" with "-x"
    // gives "C:\My Tools\a.exe" in quotes, then -x.
    if (!arguments.empty())
        line += " " + arguments;
    return line;
}

bool LaunchProgram(const std::string& program, const std::string& arguments, bool useShell)
{
    return LaunchProgram(program, arguments, useShell, GetSystemLaunchSystem());
}

bool LaunchProgram(const std::string& program, const std::string& arguments, bool useShell, ILaunchSystem& system)
{
    // A password-protected screensaver owns the desktop; a helper outside the system may start programs then.
    std::string secure;
    // The order of the tests matters: the helper runs only when the setting was read and is "1",
    // and its failure falls through to the ordinary routes.
    if (system.ReadScreenSaverIsSecure(secure) && secure == "1" &&
        system.StartThroughExecDll(program, arguments, useShell))
        return true;

    if (useShell)
        return system.ShellOpen(program.c_str(), arguments.empty() ? nullptr : arguments.c_str());

    // The program also opens the command line, as the started program expects to find itself there.
    std::string line = BuildCommandLine(program, arguments);
    // StartProcess takes a writable char*, so the text is copied into a buffer with its own
    // terminating zero.
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    // The application name is a plain path; quotes belong on the command line only.
    std::string application = program;
    if (application.size() >= 2 && application.front() == '"' && application.back() == '"')
        application = application.substr(1, application.size() - 2);
    // A null application name makes CreateProcessA take the program from the command line, which
    // serves the case of an empty program.
    return system.StartProcess(program.empty() ? nullptr : application.c_str(),
                               line.empty() ? nullptr : commandLine.data());
}
