// Crashes in a child process: its own minidump, the restart with "/SHOWEXCEPTION", the error report dialog driven
// by messages with its texts as the resource has them, the mail over STARTTLS, the once-a-day rule, and the dump
// gone once its report is over, also when the mail could not be sent. Every crash path ends with exit code 1.
#include "D3DApplication/TestApplication.h"
#include "LocalServers.h"

#include "Engine/Base64.h"
#include "Engine/CrashHandler.h"
#include "Engine/CrashReportDialog.h"
#include "Support/LogWatch.h"
#include "Utils/TestRegistryKey.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
using ReportTests::LocalServer;
using ReportTests::TestCertificate;

// A crashed child writes its dump and restarts within this; the dump alone takes half a minute on a busy machine.
constexpr DWORD kCrashWaitMs = 180000;

// Cuts the running program's path at its last backslash, so the result has no trailing one and
// callers add it. StartChild looks for CrashChild.exe in this folder, beside the test program.
std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.rfind('\\'));
}

// The path comes back with its trailing backslash, unlike ProgramFolder's, so callers append a
// file name directly. The extra byte in the buffer leaves room for the longest path GetTempPathA
// can return plus its terminator.
std::string TempFolder()
{
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(sizeof(folder), folder);
    return folder;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes, so
    // a full disk may show up only here.
    return std::fclose(file) == 0 && written;
}

// Dump files of one process in the temporary folder.
std::vector<std::string> DumpsOf(DWORD processId)
{
    std::vector<std::string> dumps;
    WIN32_FIND_DATAA found;
    // The hyphen after the id keeps other processes out: the pattern for process 12 does not match
    // "minidump-123-a.dmp".
    const std::string pattern = TempFolder() + "minidump-" + std::to_string(processId) + "-*.dmp";
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return dumps;
    // FindFirstFileA has already delivered the first match, so it is stored before the next one is
    // asked for. The found name has no folder, which is put back in front.
    do
        dumps.push_back(TempFolder() + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return dumps;
}

// Carries the question into the EnumWindows callback and the answer out of it, through the one
// LPARAM that the callback gets.
struct DialogSearch
{
    DWORD excludedProcess;
    HWND found;
};

// Takes a window as the report dialog when its title, the standard dialog class "#32770" and both
// buttons fit: 202 is "Send" and 200 "Don't send". The title alone would also match an ordinary
// error box. This process is excluded because a test below creates the same dialog here. Returning
// FALSE ends the enumeration at the first match.
BOOL CALLBACK FindReportDialog(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<DialogSearch*>(parameter);
    char title[64] = {}, className[64] = {};
    GetWindowTextA(window, title, sizeof(title));
    GetClassNameA(window, className, sizeof(className));
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (std::string(title) == "Error" && std::string(className) == "#32770" && process != search->excludedProcess &&
        GetDlgItem(window, 202) && GetDlgItem(window, 200))
    {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Searches the desktop every 100 ms and returns null when time is up, which the tests for silent
// endings count on. Only the sleeps are added up, so a timeout of 3000 means 31 searches, and the
// real wait is somewhat longer. A timeout of 0 still looks once.
HWND WaitForReportDialog(DWORD timeoutMs)
{
    for (DWORD waited = 0; waited <= timeoutMs; waited += 100)
    {
        DialogSearch search = {GetCurrentProcessId(), nullptr};
        EnumWindows(&FindReportDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        Sleep(100);
    }
    return nullptr;
}

// Gives 0xFFFFFFFF when the process is still running at the end of the wait or the wait itself
// fails, as with a null handle. That value cannot be mistaken for the expected exit code 1.
DWORD WaitForExit(HANDLE process, DWORD timeoutMs)
{
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0)
        return 0xFFFFFFFF;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

// Steers the child through environment variables, which a new process copies from this one when it
// is created. Whatever a test sets must therefore be set before StartChild; later changes do not
// reach the child.
class CrashReport : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The title is the test key's path without its "Software\Quorvane\" prefix, plus
        // "\Product". For a key "Software\Quorvane\X" it is "X\Product", and Stored puts the
        // prefix back and reads "Software\Quorvane\X\Product". The product's values so stay below
        // the test's own key.
        m_Title = m_Key.Path().substr(strlen("Software\\Quorvane\\")) + "\\Product";
        m_LogPath = ReportTests::CurrentFolder() + "\\Crash Child.log";
        // A log left by an earlier test would satisfy the searches for this run's lines.
        DeleteFileA(m_LogPath.c_str());
        SetEnvironmentVariableA("TARNWICK_TEST_REPORT_KEY", m_Key.Path().c_str());
        SetEnvironmentVariableA("TARNWICK_TEST_CRASH_TITLE", m_Title.c_str());
        SetEnvironmentVariableA("TARNWICK_TEST_LOG", m_LogPath.c_str());
        SetEnvironmentVariableA("TARNWICK_TEST_MAIL_PORT", "1");
    }
    // Runs after a failed ASSERT too, so variables, handles and files do not leak into the next
    // test. The list also names variables that just some tests set; clearing an unset one does no
    // harm.
    void TearDown() override
    {
        for (const char* name :
             {"TARNWICK_TEST_REPORT_KEY", "TARNWICK_TEST_CRASH_TITLE", "TARNWICK_TEST_LOG", "TARNWICK_TEST_MAIL_PORT",
              "TARNWICK_TEST_MAIL_ROOTS", "TARNWICK_TEST_ALLOCATION_LIMIT"})
            SetEnvironmentVariableA(name, nullptr);
        for (HANDLE process : m_Processes)
        {
            if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0)
                TerminateProcess(process, 99);
            CloseHandle(process);
        }
        for (const std::string& dump : m_Dumps)
            DeleteFileA(dump.c_str());
    }

    // Must run before StartChild, as part of the settings travels in the environment. The
    // exchanger "localhost" is the name the test certificates are made out to, and the certificate
    // itself is handed over as the root for the child to accept. An ASSERT that fails here returns
    // from this method alone; the calling test goes on with the failure recorded.
    void ConfigureMail(uint16_t port, const TestCertificate& roots)
    {
        const std::string key = m_Key.Path();
        ASSERT_TRUE(TestRegistryKey::RawSetText(key, "SupportMailAddress", "support@reports.test"));
        ASSERT_TRUE(TestRegistryKey::RawSetText(key, "SupportMailDomain", "reports.test"));
        ASSERT_TRUE(TestRegistryKey::RawSetText(key, "SupportMailExchanger", "localhost"));
        ASSERT_TRUE(TestRegistryKey::RawSetText(key, "SupportMailSenderName", "Crash Test"));
        SetEnvironmentVariableA("TARNWICK_TEST_MAIL_PORT", std::to_string(port).c_str());
        SetEnvironmentVariableA("TARNWICK_TEST_MAIL_ROOTS", roots.Pem().c_str());
    }

    // Starts the child with the mode; returns its process id, the handle kept for clean-up.
    HANDLE StartChild(const std::string& mode, DWORD* processId)
    {
        // The program path is quoted because the folder may contain spaces. The mode is appended
        // as it stands, so it can hold several arguments with quotes of their own, as in the
        // "/SHOWEXCEPTION" tests.
        std::string command = "\"" + ProgramFolder() + "\\CrashChild.exe\" " + mode;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        // No environment block is passed, so the child inherits the variables set by the fixture.
        // On failure the result is null and processId is left untouched.
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return nullptr;
        CloseHandle(process.hThread);
        // The open handle keeps the exit code readable after the child has ended, and keeps
        // Windows from giving its id to another process while DumpsOf still searches by that id.
        m_Processes.push_back(process.hProcess);
        *processId = process.dwProcessId;
        return process.hProcess;
    }

    // The restarted process was not started by the test, so its id is taken from the dialog
    // window. Call this before answering the dialog: afterwards the process may be gone and its
    // exit code out of reach. The access rights are those WaitForExit needs.
    HANDLE OpenDialogProcess(HWND dialog)
    {
        DWORD processId = 0;
        GetWindowThreadProcessId(dialog, &processId);
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
        if (process)
            m_Processes.push_back(process);
        return process;
    }

    std::string Stored(const char* name)
    {
        DWORD type = 0;
        std::string data;
        if (!TestRegistryKey::RawGet("Software\\Quorvane\\" + m_Title, name, type, data))
            return "<none>";
        return std::string(data.c_str());
    }

    TestRegistryKey m_Key;
    std::string m_Title;
    std::string m_LogPath;
    std::vector<HANDLE> m_Processes;
    // Paths of dumps to delete in TearDown. The entries stay after the files are gone, so a test
    // can still compare the names.
    std::vector<std::string> m_Dumps;
};

// Returns an empty string while no mail has been recorded, so callers can poll with it or use it
// to show that nothing arrived.
std::string FirstMail(const LocalServer& server)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((server.RecordPath() + "\\*.eml").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return std::string();
    FindClose(search);
    return ReportTests::ReadWholeFile(server.RecordPath() + "\\" + found.cFileName);
}
} // namespace

TEST_F(CrashReport, CrashWritesItsOwnDumpRestartsAndSendMailsLogAndDump)
{
    TestCertificate certificate("crash_localhost", "localhost");
    ASSERT_TRUE(certificate.Ready());
    LocalServer server("smtp", certificate, "crash_smtp");
    ASSERT_NE(server.Port(), 0);
    ConfigureMail(server.Port(), certificate);

    DWORD childId = 0;
    HANDLE child = StartChild("crash", &childId);
    ASSERT_TRUE(child);
    EXPECT_EQ(WaitForExit(child, kCrashWaitMs), 1u);
    m_Dumps = DumpsOf(childId);
    ASSERT_EQ(m_Dumps.size(), 1u) << "the crashed process wrote no dump of its own";
    // Read now, while the dialog still waits for its answer: the dump is deleted once the report
    // is over, and the bytes are needed below to check the attachment.
    const std::string dumpBytes = ReportTests::ReadWholeFile(m_Dumps[0]);
    EXPECT_EQ(dumpBytes.substr(0, 4), "MDMP");

    HWND dialog = WaitForReportDialog(kCrashWaitMs);
    ASSERT_TRUE(dialog) << "no error report dialog after the restart";
    HANDLE restarted = OpenDialogProcess(dialog);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(Stored("LastErrorReportTime"), "<none>");
    // Posted rather than sent, so the test does not block inside the dialog's handling of the
    // click while the mail goes out. The message has the form of a click on button 202.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(202, BN_CLICKED), 0);
    EXPECT_EQ(WaitForExit(restarted, kCrashWaitMs), 1u);
    EXPECT_TRUE(DumpsOf(childId).empty()) << "the dump outlived its report";

    EXPECT_EQ(Stored("LastErrorReportTime"), TodayReportDate());
    std::string mail;
    // The server records the mail in its own time, so the test allows it 100 tries of 100 ms,
    // about ten seconds.
    for (int i = 0; i < 100 && mail.empty(); ++i)
    {
        mail = FirstMail(server);
        if (mail.empty())
            Sleep(100);
    }
    ASSERT_FALSE(mail.empty()) << "no mail arrived";
    EXPECT_NE(mail.find("Subject: Crash report data\r\n"), std::string::npos) << mail.substr(0, 600);
    EXPECT_NE(mail.find("boundary=\"==cd42448edf10bca4640bc7d6365e1961==\""), std::string::npos);
    // The log "Crash Child.log" is attached under the extension .txt, while the dump keeps its own
    // name.
    EXPECT_NE(mail.find("filename=\"Crash Child.txt\""), std::string::npos) << mail.substr(0, 600);
    const size_t slash = m_Dumps[0].rfind('\\');
    EXPECT_NE(mail.find("filename=\"" + m_Dumps[0].substr(slash + 1) + "\""), std::string::npos) << mail.substr(0, 600);
    // The crashed run's own log, as it was when it crashed.
    const std::string log = ReportTests::ReadWholeFile(m_LogPath);
    EXPECT_NE(log.find("Crash child running: crash"), std::string::npos) << log;
    const std::string encodedLog = Base64Encode(reinterpret_cast<const unsigned char*>(log.data()), log.size());
    // A base64 line of 72 characters holds 54 bytes (72 / 4 * 3), so this compares the start of
    // the log and does not depend on lines added to it later.
    EXPECT_NE(mail.find(encodedLog.substr(0, 72) + "\r\n"), std::string::npos);
    // The dump's first base64 line, 72 characters of the "MDMP" header.
    const std::string encodedDump =
        Base64Encode(reinterpret_cast<const unsigned char*>(dumpBytes.data()), dumpBytes.size());
    // The empty line in front ends the headers of the mail part, so the match must be the very
    // beginning of the attachment's body.
    EXPECT_NE(mail.find("\r\n\r\n" + encodedDump.substr(0, 72) + "\r\n"), std::string::npos);
}

// One way of turning the report down, as the message posted to the dialog; lParam is 0 in each
// case.
struct DeclineCase
{
    const char* name;
    UINT message;
    WPARAM wParam;
};

// Adding the parameter interface to the fixture gives parameterised tests the same set-up and
// clean-up as the plain ones.
class CrashReportDecline : public CrashReport, public testing::WithParamInterface<DeclineCase>
{
};

TEST_P(CrashReportDecline, EndsWithExitCodeOneAndStoresNoDate)
{
    // Configured, though no server listens: declining sends nothing.
    TestCertificate certificate("decline_localhost", "localhost");
    // Without mail settings no dialog would appear, and there would be nothing to decline.
    ConfigureMail(1, certificate);
    DWORD childId = 0;
    HANDLE child = StartChild("crash-thread", &childId);
    ASSERT_TRUE(child);
    EXPECT_EQ(WaitForExit(child, kCrashWaitMs), 1u);
    m_Dumps = DumpsOf(childId);
    EXPECT_EQ(m_Dumps.size(), 1u) << "a crash on another thread writes its dump too";
    HWND dialog = WaitForReportDialog(kCrashWaitMs);
    ASSERT_TRUE(dialog);
    HANDLE restarted = OpenDialogProcess(dialog);
    ASSERT_TRUE(restarted);
    PostMessageA(dialog, GetParam().message, GetParam().wParam, 0);
    // Nothing is sent after a refusal, so a much shorter wait than kCrashWaitMs is enough.
    EXPECT_EQ(WaitForExit(restarted, 30000), 1u);
    EXPECT_EQ(Stored("LastErrorReportTime"), "<none>");
    EXPECT_TRUE(DumpsOf(childId).empty()) << "a declined report keeps no dump";
}

// IDCANCEL is the command a dialog receives when Escape is pressed, so no key has to be simulated.
// The close box arrives as WM_CLOSE instead and needs a case of its own.
INSTANTIATE_TEST_SUITE_P(Ways, CrashReportDecline,
                         testing::Values(DeclineCase{"DontSend", WM_COMMAND, MAKEWPARAM(200, BN_CLICKED)},
                                         DeclineCase{"Escape", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
                                         DeclineCase{"CloseBox", WM_CLOSE, 0}),
                         [](const testing::TestParamInfo<DeclineCase>& info) { return info.param.name; });

struct FailedSendCase
{
    const char* name;
    const char* server; // the local server's kind, or "" for none listening
    const char* allocationLimit;
};

// GoogleTest finds this by the parameter's type and prints the case name. Otherwise it would dump
// the struct's bytes, which are pointers and say nothing to a reader.
void PrintTo(const FailedSendCase& c, std::ostream* out)
{
    *out << c.name;
}

class CrashReportSendFails : public CrashReport, public testing::WithParamInterface<FailedSendCase>
{
};

// "Send" that cannot send, a failed transfer or no memory for the mail: the date stays stored (the user chose to
// send), the dump is deleted as after any report, and the process ends with exit code 1. The child is started as
// the restarted player, with a log of its own and a dump of a crash that needs no crashing.
TEST_P(CrashReportSendFails, StillStoresTheDateDeletesTheDumpAndEndsWithOne)
{
    TestCertificate certificate(std::string("failed_") + GetParam().name, "localhost");
    ASSERT_TRUE(certificate.Ready());
    std::unique_ptr<LocalServer> server;
    // With an empty kind the pointer stays null, port 1 is configured below, and the check for a
    // recorded mail is skipped.
    if (*GetParam().server)
    {
        server = std::make_unique<LocalServer>(GetParam().server, certificate,
                                               std::string("failed_smtp_") + GetParam().name);
        ASSERT_NE(server->Port(), 0);
    }
    ConfigureMail(server ? server->Port() : 1, certificate);
    SetEnvironmentVariableA("TARNWICK_TEST_ALLOCATION_LIMIT", GetParam().allocationLimit);

    // A megabyte of log: within what the mail takes, beyond the allocation limit.
    std::string log;
    // Stops at the first line that brings the text to 1048576 bytes or more, four times the 262144
    // of the OutOfMemory case.
    for (int line = 0; log.size() < (1u << 20); ++line)
        log += "crashed run line " + std::to_string(line) + "\r\n";
    ASSERT_TRUE(WriteBytes(m_LogPath, log));
    // The name must have the form that IsCrashDumpPath accepts: this folder, a decimal number,
    // then hexadecimal digits, here "5e0d". Otherwise the child would leave the file out as no
    // dump.
    const std::string dump = TempFolder() + "minidump-" + std::to_string(GetCurrentProcessId()) + "-5e0d.dmp";
    m_Dumps.push_back(dump);
    ASSERT_TRUE(WriteBytes(dump, "MDMP" + std::string(4096, '\x01')));

    DWORD childId = 0;
    // This child shows the dialog itself instead of crashing first, so its own handle is the one
    // to wait for and OpenDialogProcess is not needed.
    HANDLE child = StartChild("/SHOWEXCEPTION \"" + dump + "\"", &childId);
    ASSERT_TRUE(child);
    HWND dialog = WaitForReportDialog(kCrashWaitMs);
    ASSERT_TRUE(dialog);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(202, BN_CLICKED), 0);
    EXPECT_EQ(WaitForExit(child, kCrashWaitMs), 1u) << "3: ended by terminate";
    EXPECT_EQ(Stored("LastErrorReportTime"), TodayReportDate());
    EXPECT_EQ(GetFileAttributesA(dump.c_str()), INVALID_FILE_ATTRIBUTES) << "the dump outlived its report";
    EXPECT_EQ(ReportTests::ReadWholeFile(m_LogPath), log) << "the log is the user's, not the report's";
    if (server)
    {
        EXPECT_TRUE(FirstMail(*server).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, CrashReportSendFails,
                         testing::Values(FailedSendCase{"RefusingServer", "smtp-refuse", "0"},
                                         FailedSendCase{"NoServer", "", "0"},
                                         FailedSendCase{"OutOfMemory", "smtp", "262144"}),
                         [](const testing::TestParamInfo<FailedSendCase>& info) { return info.param.name; });

TEST_F(CrashReport, SecondCrashTheSameDayEndsSilently)
{
    TestCertificate certificate("sameday_localhost", "localhost");
    ConfigureMail(1, certificate);
    // Today's date stored beforehand stands for a report already made today. The mail settings are
    // complete, so the date is what keeps the dialog away.
    ASSERT_TRUE(
        TestRegistryKey::RawSetText("Software\\Quorvane\\" + m_Title, "LastErrorReportTime", TodayReportDate()));
    DWORD childId = 0;
    HANDLE child = StartChild("crash", &childId);
    ASSERT_TRUE(child);
    EXPECT_EQ(WaitForExit(child, kCrashWaitMs), 1u);
    // No report will take the dump, so the crash leaves none behind.
    m_Dumps = DumpsOf(childId);
    EXPECT_TRUE(m_Dumps.empty());
    // The child has already ended, so a restarted process would have been started by now; three
    // seconds are left for its dialog to appear.
    EXPECT_FALSE(WaitForReportDialog(3000));
}

// ConfigureMail is deliberately not called. The crash still ends with exit code 1, but leaves no
// dump and no dialog, and the log gives the reason.
TEST_F(CrashReport, WithoutMailSettingsNoReportIsOffered)
{
    DWORD childId = 0;
    HANDLE child = StartChild("crash", &childId);
    ASSERT_TRUE(child);
    EXPECT_EQ(WaitForExit(child, kCrashWaitMs), 1u);
    m_Dumps = DumpsOf(childId);
    EXPECT_TRUE(m_Dumps.empty());
    EXPECT_FALSE(WaitForReportDialog(3000));
    const std::string log = ReportTests::ReadWholeFile(m_LogPath);
    EXPECT_NE(log.find("Error report mail is off"), std::string::npos) << log;
}

TEST_F(CrashReport, FatalStartupFailureRestartsWithoutADump)
{
    TestCertificate certificate("fatal_localhost", "localhost");
    ConfigureMail(1, certificate);
    DWORD childId = 0;
    HANDLE child = StartChild("fatal", &childId);
    ASSERT_TRUE(child);
    EXPECT_EQ(WaitForExit(child, kCrashWaitMs), 1u);
    // The dialog below has not been answered yet, so an empty list means that no dump was written,
    // not that one was already deleted.
    EXPECT_TRUE(DumpsOf(childId).empty());
    HWND dialog = WaitForReportDialog(kCrashWaitMs);
    ASSERT_TRUE(dialog);
    HANDLE restarted = OpenDialogProcess(dialog);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(200, BN_CLICKED), 0);
    EXPECT_EQ(WaitForExit(restarted, 30000), 1u);
}

// A crash may come from a broken heap: the way from the crash to the restart takes nothing from it (the child ends
// itself with 77 at the first allocation after the fault), and still writes its dump and restarts.
TEST_F(CrashReport, TheWayToTheRestartTakesNothingFromTheHeap)
{
    // Mail has to be configured here: without it the crash neither keeps a dump nor offers a
    // report, and the longer way to the restart would go untested.
    TestCertificate certificate("noheap_localhost", "localhost");
    ConfigureMail(1, certificate);
    DWORD childId = 0;
    HANDLE child = StartChild("crash-no-heap", &childId);
    ASSERT_TRUE(child);
    EXPECT_EQ(WaitForExit(child, kCrashWaitMs), 1u) << "77: the crash path allocated";
    m_Dumps = DumpsOf(childId);
    EXPECT_EQ(m_Dumps.size(), 1u);
    HWND dialog = WaitForReportDialog(kCrashWaitMs);
    ASSERT_TRUE(dialog) << "no error report dialog after the restart";
    HANDLE restarted = OpenDialogProcess(dialog);
    ASSERT_TRUE(restarted);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(200, BN_CLICKED), 0);
    EXPECT_EQ(WaitForExit(restarted, 30000), 1u);
    EXPECT_TRUE(DumpsOf(childId).empty());
}

// The report through the user's mail program: the same dialog; "Send" hands the note to MAPISendMail for the
// support mailbox and stores the date, "Don't send" hands nothing; both end with exit code 1.
TEST_F(CrashReport, TheMailProgramReportSendsTheNoteToTheSupportMailbox)
{
    TestCertificate certificate("mapi_localhost", "localhost");
    ConfigureMail(1, certificate);
    const std::string record = ReportTests::CurrentFolder() + "\\mapi_record.txt";
    SetEnvironmentVariableA("TARNWICK_TEST_MAPI_RECORD", record.c_str());
    for (const bool send : {false, true})
    {
        SCOPED_TRACE(send ? "send" : "decline");
        // Each round starts without a record, so any text found afterwards comes from this round's
        // child.
        DeleteFileA(record.c_str());
        DWORD childId = 0;
        HANDLE child = StartChild("mapi-report", &childId);
        ASSERT_TRUE(child);
        HWND dialog = WaitForReportDialog(kCrashWaitMs);
        ASSERT_TRUE(dialog);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(send ? 202 : 200, BN_CLICKED), 0);
        EXPECT_EQ(WaitForExit(child, kCrashWaitMs), 1u);
        const std::string recorded = ReportTests::ReadWholeFile(record);
        if (!send)
        {
            EXPECT_EQ(recorded, "");
            EXPECT_EQ(Stored("LastErrorReportTime"), "<none>");
            continue;
        }
        // The recipient is the address that ConfigureMail stored, and "files 0" shows that this
        // report goes out without attachments.
        EXPECT_EQ(recorded, "session 0 window 0 flags 1\n"
                            "subject Error report\n"
                            "note The player stopped.\n"
                            "files 0\n"
                            "recipient 1 support@reports.test\n");
        EXPECT_EQ(Stored("LastErrorReportTime"), TodayReportDate());
    }
    // This variable is not in TearDown's list, so the test that sets it also clears it.
    SetEnvironmentVariableA("TARNWICK_TEST_MAPI_RECORD", nullptr);
    DeleteFileA(record.c_str());
}

TEST(ShowExceptionArguments, RoundTripOfTheRestartCommandLine)
{
    const std::string dump = MinidumpPathForThisProcess();
    // The program path contains spaces on purpose: unquoted, it would split into several arguments
    // and the switch would no longer be found in its place.
    const std::string command = BuildShowExceptionCommandLine("C:\\Program Files\\T 3D\\Player.exe", dump);
    EXPECT_EQ(command, "\"C:\\Program Files\\T 3D\\Player.exe\" /SHOWEXCEPTION \"" + dump + "\"");
    EXPECT_EQ(ParseShowExceptionDump(command), dump);
    // A fatal start-up failure writes no dump: the switch alone.
    EXPECT_EQ(BuildShowExceptionCommandLine("P.exe", ""), "\"P.exe\" /SHOWEXCEPTION");
    EXPECT_EQ(ParseShowExceptionDump("\"P.exe\" /SHOWEXCEPTION"), "");
}

// Whatever else a command line names, a log file above all, is left out: only a dump of ours is taken.
TEST(ShowExceptionArguments, OnlyADumpOfThisProgramIsTaken)
{
    const std::string temp = TempFolder();
    // The accepted form is the temporary folder itself, "minidump-", decimal digits, "-",
    // hexadecimal digits and ".dmp" in either case. "minidump-4711-1d9f0c2ab.DMP" fits.
    // "minidump-x-a.dmp" fails on the process number, "minidump-1-g.dmp" on the digit g,
    // "minidump--a.dmp" on the missing number. A right name in another folder, in a subfolder or
    // with no folder is refused as well.
    const struct
    {
        std::string path;
        bool ours;
    } cases[] = {
        {temp + "minidump-1-a.dmp", true},
        {temp + "minidump-4711-1d9f0c2ab.DMP", true},
        {"C:\\x\\a.log", false},
        {temp + "Tarnwick.log", false},
        {"C:\\Users\\me\\secret.txt", false},
        {temp + "minidump.dmp", false},
        {"C:\\Elsewhere\\minidump-1-a.dmp", false},
        {temp + "sub\\minidump-1-a.dmp", false},
        {temp + "minidump-1-a.log", false},
        {temp + "minidump-x-a.dmp", false},
        {temp + "minidump-1-g.dmp", false},
        {temp + "minidump--a.dmp", false},
        {"minidump-1-a.dmp", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsCrashDumpPath(c.path), c.ours) << c.path;
        LogWatch watch;
        // A refused path gives the same empty result as no dump at all, so the report can go on
        // without it; the log line checked below is what tells the two apart.
        EXPECT_EQ(ParseShowExceptionDump("\"P.exe\" /SHOWEXCEPTION \"" + c.path + "\""), c.ours ? c.path : "")
            << c.path;
        if (!c.ours)
        {
            EXPECT_NE(watch.Added().find("Error: not an error report attachment, left out: " + c.path),
                      std::string::npos);
        }
    }

    // The first dump of ours among other arguments.
    const std::string command =
        "\"P.exe\" /SHOWEXCEPTION \"C:\\x\\a.log\" \"" + temp + "minidump-1-a.dmp\" \"" + temp + "minidump-2-b.dmp\"";
    // The refused log does not end the search, and the second dump is ignored once the first is
    // found.
    EXPECT_EQ(ParseShowExceptionDump(command), temp + "minidump-1-a.dmp");
    // Empty quoted arguments are no dump either.
    EXPECT_EQ(ParseShowExceptionDump("\"P.exe\" /SHOWEXCEPTION \"\" \"\""), "");
    EXPECT_EQ(ParseShowExceptionDump("\"P.exe\" " + temp + "minidump-1-a.dmp"), "") << "no switch, no dump";
}

// Both files lie in the temporary folder, so the name decides which one goes. The log is passed
// first to show that skipping it does not keep the dump after it from being deleted.
TEST(ShowExceptionArguments, OnlyTheDumpIsDeletedAfterTheReport)
{
    const std::string temp = TempFolder();
    const std::string dump = temp + "minidump-1-5eed.dmp";
    const std::string log = temp + "CrashReportKept.log";
    for (const std::string& path : {dump, log})
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fputs("x", file);
        // Both files must be closed before the deletion, since Windows refuses to delete a file
        // that is open without delete sharing.
        std::fclose(file);
    }
    DeleteCrashDumps({log, dump});
    EXPECT_EQ(GetFileAttributesA(dump.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(log.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(log.c_str());
}

namespace
{
// An application whose translation would change every text, and counts how often it was asked.
class TranslatingApplication : public TestApplication
{
  public:
    // The prefix makes a translated text differ from the resource, and the counter also catches a
    // translation whose result never reaches the dialog.
    std::string TranslateText(const std::string& text) override
    {
        ++translations;
        return "Translated " + text;
    }
    int translations = 0;
};
} // namespace

// The dialog of a crashed run translates nothing, so it reads nothing of the crashed application's settings.
TEST(CrashReportDialogTexts, StayAsTheResourceHasThem)
{
    TranslatingApplication app;
    // Code that translates would reach the application through this global pointer. If it pointed
    // elsewhere, the count of zero at the end would prove nothing.
    ASSERT_EQ(g_pD3DApp, &app);
    LogWatch watch;
    // Created modeless, so the call returns once the dialog has been initialised and its texts can
    // be read without a message loop. The template comes from the test program's own resources.
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kCrashReportDialogId), nullptr,
                                     &CrashReportDialogProc, 0);
    ASSERT_TRUE(dialog);
    // The texts are compared letter for letter, line breaks and spelling included, so a change to
    // the resource has to be made here too.
    const struct
    {
        int id;
        const char* text;
    } texts[] = {
        {kCrashReportSendId, "Send Error Report"},
        {kCrashReportDontSendId, "Don't send"},
        {kCrashReportFirstTextId,
         "This 3D screensaver has encountered a problem\nand needs to close. We are sorry for the inconvenience."},
        {kCrashReportSecondTextId, "We have created an error report that you can send to us.\nWe will treat this "
                                   "report as confidencial and anonymous.\nPlease tell Quorvane about this problem."},
    };
    for (const auto& t : texts)
    {
        char text[512] = {};
        GetDlgItemTextA(dialog, t.id, text, sizeof(text));
        EXPECT_EQ(std::string(text), t.text) << t.id;
    }
    char caption[64] = {};
    GetWindowTextA(dialog, caption, sizeof(caption));
    EXPECT_EQ(std::string(caption), "Error");
    // Destroyed before the count is checked, so a translation made while the dialog closes would
    // be noticed too.
    DestroyWindow(dialog);
    EXPECT_EQ(app.translations, 0);
    EXPECT_EQ(watch.Added().find("Can't translate string"), std::string::npos) << watch.Added();
}

TEST(ShowExceptionArguments, DumpNameIsUniqueToTheProcess)
{
    const std::string path = MinidumpPathForThisProcess();
    const std::string name = path.substr(path.rfind('\\') + 1);
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    // DumpsOf finds a process's dumps by the same prefix.
    EXPECT_EQ(name.rfind("minidump-" + std::to_string(GetCurrentProcessId()) + "-", 0), 0u) << name;
    // The + 1 keeps the backslash, as TempFolder's result ends with one.
    EXPECT_EQ(path.substr(0, path.rfind('\\') + 1), TempFolder());
}

TEST(LogExceptionInfo, WritesAddressCodeStackAndRegisters)
{
    CONTEXT context = {};
    // The registers are real ones, so the stack pointer leads to readable memory when the stack is
    // written out; a zeroed context would point at address 0. The exception record is made up,
    // which gives the log a known address and code.
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    record.ExceptionAddress = reinterpret_cast<void*>(static_cast<ULONG_PTR>(0x1234));
    EXCEPTION_POINTERS pointers = {&record, &context};
    LogWatch watch;
    // The result is the value an __except filter needs to enter its handler, so the function can
    // stand directly in the filter expression.
    EXPECT_EQ(LogExceptionInfo(&pointers), EXCEPTION_EXECUTE_HANDLER);
    const std::string log = watch.Added();
    EXPECT_NE(log.find("Exception Address: <0x1234>\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Exception Code: c0000005\n"), std::string::npos) << log;
    const size_t stack = log.find("Stack:\n");
    const size_t registers = log.find("Registers: \n");
    ASSERT_NE(stack, std::string::npos);
    ASSERT_NE(registers, std::string::npos);
    size_t rows = 0;
    // Counts line ends between the two headings. "Stack:\n" is 7 characters long, so the search
    // starts behind the heading's own line end, and the first one counted belongs to the first
    // row.
    for (size_t at = log.find('\n', stack + 7); at != std::string::npos && at < registers; at = log.find('\n', at + 1))
        ++rows;
    // 40 rows of words, the empty line, then the registers.
    EXPECT_GE(rows, 40u);
    // Searching from the heading onwards keeps a match in the text before it from counting.
    EXPECT_NE(log.find("EAX: 0x", registers), std::string::npos);
    EXPECT_NE(log.find("SegCS: 0x", registers), std::string::npos);
}
