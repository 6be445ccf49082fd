// A fatal error whose restart for the report cannot start: the report is offered in the failing process itself, and
// its log, closed for the restart that never came, still gets the line that says why, after what it held before.
#include "LocalServers.h"

#include "Utils/TestRegistryKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// The child's way to its dialog is short, but a busy machine may take its time starting a process.
constexpr DWORD kDialogWaitMs = 180000;

std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.rfind('\\'));
}

struct OwnDialogSearch
{
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindDialogOfProcess(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<OwnDialogSearch*>(parameter);
    char title[64] = {}, className[64] = {};
    GetWindowTextA(window, title, sizeof(title));
    GetClassNameA(window, className, sizeof(className));
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && std::string(title) == "Error" && std::string(className) == "#32770" &&
        GetDlgItem(window, 200))
    {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

class CrashRestartFailure : public testing::Test
{
  protected:
    void SetUp() override
    {
        const std::string title = m_Key.Path().substr(strlen("Software\\Quorvane\\")) + "\\Product";
        m_LogPath = ReportTests::CurrentFolder() + "\\Crash Child Restart.log";
        DeleteFileA(m_LogPath.c_str());
        SetEnvironmentVariableA("TARNWICK_TEST_REPORT_KEY", m_Key.Path().c_str());
        SetEnvironmentVariableA("TARNWICK_TEST_CRASH_TITLE", title.c_str());
        SetEnvironmentVariableA("TARNWICK_TEST_LOG", m_LogPath.c_str());
        SetEnvironmentVariableA("TARNWICK_TEST_MAIL_PORT", "1");
        // Mail configured, though nothing listens: the report is offered and declined.
        const std::string key = m_Key.Path();
        ASSERT_TRUE(TestRegistryKey::RawSetText(key, "SupportMailAddress", "support@reports.test"));
        ASSERT_TRUE(TestRegistryKey::RawSetText(key, "SupportMailDomain", "reports.test"));
        ASSERT_TRUE(TestRegistryKey::RawSetText(key, "SupportMailExchanger", "localhost"));
        ASSERT_TRUE(TestRegistryKey::RawSetText(key, "SupportMailSenderName", "Crash Test"));
    }
    void TearDown() override
    {
        for (const char* name :
             {"TARNWICK_TEST_REPORT_KEY", "TARNWICK_TEST_CRASH_TITLE", "TARNWICK_TEST_LOG", "TARNWICK_TEST_MAIL_PORT"})
            SetEnvironmentVariableA(name, nullptr);
        if (m_Child.hProcess)
        {
            if (WaitForSingleObject(m_Child.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess(m_Child.hProcess, 99);
            CloseHandle(m_Child.hProcess);
            CloseHandle(m_Child.hThread);
        }
        DeleteFileA(m_LogPath.c_str());
    }

    bool StartChild(const std::string& mode)
    {
        std::string command = "\"" + ProgramFolder() + "\\CrashChild.exe\" " + mode;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        return CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &m_Child) != FALSE;
    }

    // The report dialog of the child itself; null when the child ended first or none came.
    HWND WaitForChildDialog()
    {
        for (DWORD waited = 0; waited <= kDialogWaitMs; waited += 100)
        {
            OwnDialogSearch search = {m_Child.dwProcessId, nullptr};
            EnumWindows(&FindDialogOfProcess, reinterpret_cast<LPARAM>(&search));
            if (search.found)
                return search.found;
            if (WaitForSingleObject(m_Child.hProcess, 100) == WAIT_OBJECT_0)
                return nullptr;
        }
        return nullptr;
    }

    DWORD ChildExitCode(DWORD timeoutMs)
    {
        if (WaitForSingleObject(m_Child.hProcess, timeoutMs) != WAIT_OBJECT_0)
            return 0xFFFFFFFF;
        DWORD code = 0;
        GetExitCodeProcess(m_Child.hProcess, &code);
        return code;
    }

    TestRegistryKey m_Key;
    std::string m_LogPath;
    PROCESS_INFORMATION m_Child = {};
};
} // namespace

TEST_F(CrashRestartFailure, TheReportComesInProcessAndTheLogKeepsItsLinesAndGetsTheReason)
{
    ASSERT_TRUE(StartChild("fatal-no-restart"));
    HWND dialog = WaitForChildDialog();
    ASSERT_TRUE(dialog) << "no report dialog in the child; exit code " << ChildExitCode(0)
                        << " (4: the child could not hold back its restart)";
    // "Don't send".
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(200, BN_CLICKED), 0);
    EXPECT_EQ(ChildExitCode(30000), 1u);

    const std::string log = ReportTests::ReadWholeFile(m_LogPath);
    const size_t running = log.find("Crash child running: fatal-no-restart\r\n");
    EXPECT_NE(running, std::string::npos) << "the log was emptied:\n" << log;
    const std::string reason = "FAILED to restart the player for the error report: error ";
    const size_t failed = log.find(reason);
    ASSERT_NE(failed, std::string::npos) << log;
    EXPECT_GT(failed, running);
    // One whole stamped line, with the system's error number, ends the log.
    const std::string tail = log.substr(failed + reason.size());
    ASSERT_GE(tail.size(), 3u) << log;
    EXPECT_NE(strchr("0123456789", tail[0]), nullptr) << tail;
    EXPECT_EQ(tail.find_first_not_of("0123456789"), tail.size() - 2) << tail;
    EXPECT_EQ(tail.substr(tail.size() - 2), "\r\n");
    EXPECT_EQ(log.rfind(" - ", failed), failed - 3) << "the line is not stamped:\n" << log;
}
