#pragma once
// After a crash: a minidump of this process, then the player restarted with "/SHOWEXCEPTION" and the dump's path,
// so that a healthy process can offer the error report with the log and the dump. At most one report is offered per
// day after one was sent ("LastErrorReportTime" under the product's settings key), and none while the maker's mail
// settings are not configured. A dump lives until its report dialog ends, or until the crash ends without one.
#include <windows.h>

#include <string>
#include <vector>

extern void (*g_pfnErrorReportSentHook)();
// The name of the product's settings key below "Software\Quorvane\"; empty until the shell's creation fills it.
extern std::string g_RegistryKeyName;

// At the very start of the shell's creation: the title becomes g_RegistryKeyName, and the key path the crash path
// reads is made from it.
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
// "Software\Quorvane\" + g_RegistryKeyName.
std::string CrashSettingsKey();
// The dump file this process writes when it crashes: "minidump-<process id>-<start time>.dmp" in the temporary
// folder (".\" when there is none).
std::string MinidumpPathForThisProcess();
// The path CrashExceptionFilter wrote, empty when none was written.
const std::string& WrittenMinidumpPath();

// The restarted player's command line: quoted path, "/SHOWEXCEPTION", then the quoted dump path when there is one.
std::string BuildShowExceptionCommandLine(const std::string& playerPath, const std::string& dumpPath);
// Whether the path names a dump of this program: in the temporary folder, named as MinidumpPathForThisProcess
// names them.
bool IsCrashDumpPath(const std::string& path);
// The dump named after "/SHOWEXCEPTION", empty when none is. Nothing but such a dump is taken from the command
// line, so nobody can make the report mail another file; the restarted player finds the log by its own rule.
std::string ParseShowExceptionDump(const std::string& commandLine);
// Deletes the dumps of this program among the paths; other files stay.
void DeleteCrashDumps(const std::vector<std::string>& paths);
