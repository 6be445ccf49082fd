// A program that crashes as the player would, for the crash tests: it installs the crash handler, writes its
// log and then crashes (or fails fatally) as its argument says. Started again with "/SHOWEXCEPTION" it shows the
// error report dialog with the attachments named on its command line, as the restarted player does.
// The tests' registry key, mail port and roots, crash title and log path come from the environment, so the restarted
// process finds them too.
#include "Engine/CD3DApplication.h"
#include "Engine/CrashHandler.h"
#include "Engine/CrashReportDialog.h"
#include "Engine/Log.h"
#include "Engine/ReportSettings.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
std::string Environment(const char* name)
{
    char value[1024] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value) : std::string();
}

DWORD WINAPI CrashingThread(void*)
{
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    ReportSettings::Location& location = ReportSettings::GetLocation();
    location.key = Environment("TARNWICK_TEST_REPORT_KEY");
    location.mailPort = static_cast<uint16_t>(atoi(Environment("TARNWICK_TEST_MAIL_PORT").c_str()));
    location.mailRootsFile = Environment("TARNWICK_TEST_MAIL_ROOTS");
    InstallCrashTitle(Environment("TARNWICK_TEST_CRASH_TITLE"));

    const std::string commandLine = GetCommandLineA();
    if (commandLine.find("/SHOWEXCEPTION") != std::string::npos)
    {
        // The crashed run's log stays as it was: this process writes none.
        CrashReportDialog(ParseShowExceptionAttachments(commandLine));
    }

    if (!g_MainLog.Open(Environment("TARNWICK_TEST_LOG").c_str()))
        return 3;
    InstallCrashHandler();
    LogPrintf(&g_MainLog, "Crash child running: %s\n", argc > 1 ? argv[1] : "");

    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "crash")
    {
        *static_cast<volatile int*>(nullptr) = 1;
    }
    else if (mode == "crash-thread")
    {
        HANDLE thread = CreateThread(nullptr, 0, &CrashingThread, nullptr, 0, nullptr);
        WaitForSingleObject(thread, 60000);
    }
    else if (mode == "fatal")
    {
        if (g_pfnFatalErrorHook)
            g_pfnFatalErrorHook();
    }
    return 2;
}
