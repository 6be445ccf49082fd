#pragma once
// After a crash: a minidump of this process, then the player restarted with "/SHOWEXCEPTION", the dump's and the
// log's paths, so that a healthy process can offer the error report. At most one report is offered per day after
// one was sent ("LastErrorReportTime" under the product's settings key), and none while the maker's mail settings
// are not configured.
#include <windows.h>

#include <string>
#include <vector>

extern void (*g_pfnErrorReportSentHook)();

// At the very start of the shell's creation: the title names the product's settings key below the maker's.
void InstallCrashTitle(const std::string& screensaverTitle);
// Once the log is open: the unhandled-exception filter and the fatal-error hook, with everything their way to the
// restart needs (paths, command line buffer, whether mail is configured) made ready beforehand.
void InstallCrashHandler();
void PrepareCrashPaths();

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* exception);
LONG WINAPI LogExceptionInfo(EXCEPTION_POINTERS* exception);
// Never returns.
void OnFatalError();
void SaveLastErrorReportTime();

// Today's local date as "ddMMyy".
std::string TodayReportDate();
bool TodayReportDate(char* text, size_t size);
// "Software\Quorvane\" + the crash title.
std::string CrashSettingsKey();
// The dump file this process writes when it crashes: "minidump-<process id>-<start time>.dmp" in the temporary
// folder (".\" when there is none).
std::string MinidumpPathForThisProcess();
// The path CrashExceptionFilter wrote, empty when none was written.
const std::string& WrittenMinidumpPath();

// The restarted player's command line: quoted path, "/SHOWEXCEPTION", then the quoted dump and log paths.
std::string BuildShowExceptionCommandLine(const std::string& playerPath, const std::string& dumpPath,
                                          const std::string& logPath);
// The attachments named after "/SHOWEXCEPTION": only a dump in the temporary folder with this program's dump
// name pattern and a file ending in ".log" are taken, so nobody can make the report mail other files.
std::vector<std::string> ParseShowExceptionAttachments(const std::string& commandLine);
