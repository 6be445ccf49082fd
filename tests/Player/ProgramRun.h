#pragma once
// Starts a program of the build in a folder of its own and waits for it.
#include <windows.h>

#include <algorithm>
#include <string>

// The exit code; -1 when it did not end in time (it is then ended), -2 when it could not start.
inline int RunProgramInFolder(std::string program, const std::string& switches, const std::string& folder,
                              DWORD timeoutMs)
{
    std::replace(program.begin(), program.end(), '/', '\\');
    std::string commandLine = "\"" + program + "\" " + switches;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
        return -2;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
