#include "Engine/CrashHandler.h"

#include "Engine/CD3DApplication.h"
#include "Engine/CrashReportDialog.h"
#include "Engine/Log.h"
#include "Engine/ProcessObjectOrder.h"
#include "Engine/RegistryUtils.h"
#include "Engine/ReportSettings.h"
#include "Engine/SystemUtils.h"

#include <dbghelp.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void (*g_pfnErrorReportSentHook)() = nullptr;
std::string g_RegistryKeyName TARNWICK_PROCESS_OBJECT(5);

namespace
{
// The product's settings key, made when its name is filled: the crash path reads it without the heap.
char g_RegistryKeyPath[sizeof("Software\\Quorvane\\") + MAX_PATH] = {};

// What the crash path needs, made ready when the handler is installed: a crash may come from a broken heap, so the
// filter and the fatal-error hook take nothing from it on their way to the restart.
struct CrashPaths
{
    bool prepared = false;
    bool mailConfigured = false;
    char dbgHelpBesidePlayer[MAX_PATH] = {};
    char dbgHelpInSystem[MAX_PATH] = {};
    char minidump[MAX_PATH + 64] = {};
    char player[MAX_PATH] = {};
    char log[MAX_PATH * 2] = {};
    // The restart's command line: the quoted player, the switch and the quoted dump.
    char command[MAX_PATH * 4 + 64] = {};
};
CrashPaths g_CrashPaths;
bool g_MinidumpWritten = false;
std::string g_WrittenMinidump;

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                          PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// The crash-dump library from the player's folder or the system folder, by full path only: the search order
// would also look in the current folder.
HMODULE LoadDbgHelp()
{
    if (g_CrashPaths.dbgHelpBesidePlayer[0])
    {
        if (HMODULE module = LoadLibraryExA(g_CrashPaths.dbgHelpBesidePlayer, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
            return module;
    }
    if (!g_CrashPaths.dbgHelpInSystem[0])
        return nullptr;
    return LoadLibraryExA(g_CrashPaths.dbgHelpInSystem, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::string TempFolder()
{
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof(folder), folder);
    if (length == 0 || length > MAX_PATH)
        return ".\\";
    return folder;
}

// Splits a command line's arguments the way the C runtime does for simple quoting (no escaped quotes).
std::vector<std::string> SplitArguments(const std::string& text)
{
    std::vector<std::string> arguments;
    size_t at = 0;
    while (at < text.size())
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at >= text.size())
            break;
        std::string argument;
        bool quoted = false;
        for (; at < text.size() && (quoted || (text[at] != ' ' && text[at] != '\t')); ++at)
        {
            if (text[at] == '"')
                quoted = !quoted;
            else
                argument += text[at];
        }
        arguments.push_back(argument);
    }
    return arguments;
}

bool IsOurDumpName(const std::string& name)
{
    // "minidump-" digits "-" hexadecimal digits ".dmp"
    const std::string prefix = "minidump-";
    if (name.size() < prefix.size() + 7 || name.compare(0, prefix.size(), prefix) != 0 ||
        !EqualsNoCase(name.substr(name.size() - 4), ".dmp"))
        return false;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string::npos || dash + 1 >= middle.size())
        return false;
    for (size_t i = 0; i < middle.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(middle[i]);
        if (i == dash)
            continue;
        if (i < dash ? !isdigit(c) : !isxdigit(c))
            return false;
    }
    return true;
}
} // namespace

void InstallCrashTitle(const std::string& screensaverTitle)
{
    g_RegistryKeyName = screensaverTitle;
    snprintf(g_RegistryKeyPath, sizeof(g_RegistryKeyPath), "Software\\Quorvane\\%s", g_RegistryKeyName.c_str());
    g_pfnErrorReportSentHook = &SaveLastErrorReportTime;
}

void PrepareCrashPaths()
{
    CrashPaths& paths = g_CrashPaths;
    paths = CrashPaths();
    char module[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, module, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
    {
        snprintf(paths.player, sizeof(paths.player), "%s", module);
        const std::string folder = PathFolder(module);
        if (!folder.empty() && folder.size() + sizeof("DBGHELP.DLL") <= sizeof(paths.dbgHelpBesidePlayer))
            snprintf(paths.dbgHelpBesidePlayer, sizeof(paths.dbgHelpBesidePlayer), "%sDBGHELP.DLL", folder.c_str());
    }
    char system[MAX_PATH] = {};
    const UINT systemLength = GetSystemDirectoryA(system, MAX_PATH);
    if (systemLength > 0 && systemLength + sizeof("\\DBGHELP.DLL") <= MAX_PATH)
        snprintf(paths.dbgHelpInSystem, sizeof(paths.dbgHelpInSystem), "%s\\DBGHELP.DLL", system);
    snprintf(paths.minidump, sizeof(paths.minidump), "%s", MinidumpPathForThisProcess().c_str());
    snprintf(paths.log, sizeof(paths.log), "%s", g_MainLog.GetName().c_str());
    paths.mailConfigured = ReportSettings::Read().ErrorMailConfigured();
    paths.prepared = true;
}

void InstallCrashHandler()
{
    PrepareCrashPaths();
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(&CrashExceptionFilter);
    g_pfnFatalErrorHook = &OnFatalError;
}

std::string CrashSettingsKey()
{
    return "Software\\Quorvane\\" + g_RegistryKeyName;
}

bool TodayReportDate(char* text, size_t size)
{
    if (size == 0)
        return false;
    text[0] = '\0';
    return GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", text, static_cast<int>(size)) != 0;
}

std::string TodayReportDate()
{
    char text[256] = {};
    if (!TodayReportDate(text, sizeof(text)))
        return std::string();
    return text;
}

std::string MinidumpPathForThisProcess()
{
    FILETIME created, exited, kernel, user;
    unsigned long long start = 0;
    if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        start = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    char name[96];
    snprintf(name, sizeof(name), "minidump-%lu-%llx.dmp", static_cast<unsigned long>(GetCurrentProcessId()), start);
    return TempFolder() + name;
}

const std::string& WrittenMinidumpPath()
{
    // Read after the crash path, never on it.
    g_WrittenMinidump = g_MinidumpWritten ? g_CrashPaths.minidump : "";
    return g_WrittenMinidump;
}

LONG WINAPI CrashExceptionFilter(EXCEPTION_POINTERS* exception)
{
    bool written = false;
    HMODULE dbghelp = LoadDbgHelp();
    auto writeDump = dbghelp ? reinterpret_cast<MiniDumpWriteDumpFn>(
                                   reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")))
                             : nullptr;
    const char* path = g_CrashPaths.minidump;
    if (writeDump && path[0])
    {
        // A normal dump needs no symbols; some dump writers read every module's symbols unless told to defer.
        using SymOptionsFn = DWORD(WINAPI*)(DWORD);
        using GetSymOptionsFn = DWORD(WINAPI*)();
        auto setOptions =
            reinterpret_cast<SymOptionsFn>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "SymSetOptions")));
        auto getOptions =
            reinterpret_cast<GetSymOptionsFn>(reinterpret_cast<void*>(GetProcAddress(dbghelp, "SymGetOptions")));
        if (setOptions && getOptions)
            setOptions(getOptions() | SYMOPT_DEFERRED_LOADS);
        // A new file only: a name already taken in the shared folder is never written through.
        HANDLE file =
            CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
        {
            MINIDUMP_EXCEPTION_INFORMATION information = {};
            information.ThreadId = GetCurrentThreadId();
            information.ExceptionPointers = exception;
            information.ClientPointers = FALSE;
            written = writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &information, nullptr,
                                nullptr) != FALSE;
            CloseHandle(file);
            g_MinidumpWritten = written;
            if (!written)
                DeleteFileA(path);
        }
    }
    if (g_pfnFatalErrorHook)
        g_pfnFatalErrorHook();
    return written ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

std::string BuildShowExceptionCommandLine(const std::string& playerPath, const std::string& dumpPath)
{
    std::string command = "\"" + playerPath + "\" /SHOWEXCEPTION";
    if (!dumpPath.empty())
        command += " \"" + dumpPath + "\"";
    return command;
}

bool IsCrashDumpPath(const std::string& path)
{
    const size_t slash = FindLastCharacterOf(path, "\\/");
    if (slash == std::string::npos)
        return false;
    return IsOurDumpName(path.substr(slash + 1)) && EqualsPathNoCase(path.substr(0, slash + 1), TempFolder());
}

std::string ParseShowExceptionDump(const std::string& commandLine)
{
    const std::vector<std::string> arguments = SplitArguments(commandLine);
    size_t at = 0;
    while (at < arguments.size() && !EqualsNoCase(arguments[at], "/SHOWEXCEPTION"))
        ++at;
    std::string dump;
    for (++at; at < arguments.size(); ++at)
    {
        const std::string& path = arguments[at];
        if (dump.empty() && IsCrashDumpPath(path))
            dump = path;
        else if (!path.empty())
            LogPrintf(&g_MainLog, "Error: not an error report attachment, left out: %s\n", path.c_str());
    }
    return dump;
}

void DeleteCrashDumps(const std::vector<std::string>& paths)
{
    // Only dumps of ours: the log and anything else named stay.
    for (const std::string& path : paths)
    {
        if (IsCrashDumpPath(path))
            DeleteFileA(path.c_str());
    }
}

namespace
{
// Adds a line to the end of the closed log file, stamped as the log would have written it. A log that never had a
// file gets none: the file is only opened when it is there.
void AppendToClosedLog(const char* path, bool atLineStart, const char* text)
{
    if (!path[0] || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return;
    std::string line = text;
    StampLogLines(atLineStart, line);
    if (FILE* file = fopen(path, "a"))
    {
        fwrite(line.data(), 1, line.size(), file);
        fclose(file);
    }
}

// No report follows: the dump this crash wrote would lie in the temporary folder for good.
[[noreturn]] void EndWithoutReport()
{
    if (g_MinidumpWritten)
        DeleteFileA(g_CrashPaths.minidump);
    exit(1);
}
} // namespace

void OnFatalError()
{
    // Installed as the hook without the handler: make ready now.
    if (!g_CrashPaths.prepared)
        PrepareCrashPaths();
    CrashPaths& paths = g_CrashPaths;
    // Without the maker's mail settings there is nobody to send a report to, so none is offered.
    if (!paths.mailConfigured)
        EndWithoutReport();

    // The date of the last report sent, read into this frame: nothing here takes from the heap.
    char sent[64] = {};
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, g_RegistryKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) ==
        ERROR_SUCCESS)
    {
        DWORD type = 0;
        DWORD size = sizeof(sent) - 1;
        if (RegQueryValueExA(key, "LastErrorReportTime", nullptr, &type, reinterpret_cast<BYTE*>(sent), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            sent[0] = '\0';
        sent[sizeof(sent) - 1] = '\0';
        RegCloseKey(key);
    }
    char today[64] = {};
    if (TodayReportDate(today, sizeof(today)) && strcmp(sent, today) == 0)
        EndWithoutReport();

    if (!paths.player[0])
        EndWithoutReport();
    // The restarted player finds the log by its own rule; only the dump is named.
    if (g_MinidumpWritten)
        snprintf(paths.command, sizeof(paths.command), "\"%s\" /SHOWEXCEPTION \"%s\"", paths.player, paths.minidump);
    else
        snprintf(paths.command, sizeof(paths.command), "\"%s\" /SHOWEXCEPTION", paths.player);
    // The new process reads the log; this one must not hold it open.
    g_MainLog.Close();

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(nullptr, paths.command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        exit(1);
    }
    // Past here the report is shown in this process, which needs the heap anyway.
    char failed[128];
    snprintf(failed, sizeof(failed), "FAILED to restart the player for the error report: error %u\n",
             static_cast<unsigned>(GetLastError()));
    const bool atLineStart = g_MainLog.m_bAtLineStart;
    LogPrintf(&g_MainLog, "%s", failed);
    // The file was closed for the restart; the report attaches it, so the reason goes to its end as well.
    AppendToClosedLog(paths.log, atLineStart, failed);
    std::vector<std::string> attachments;
    if (paths.log[0])
        attachments.push_back(paths.log);
    if (g_MinidumpWritten)
        attachments.push_back(paths.minidump);
    CrashReportDialog(attachments);
}

void SaveLastErrorReportTime()
{
    const std::string today = TodayReportDate();
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, CrashSettingsKey().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, "LastErrorReportTime", 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                   static_cast<DWORD>(today.size() + 1));
    RegFlushKey(key);
    RegCloseKey(key);
}

LONG WINAPI LogExceptionInfo(EXCEPTION_POINTERS* exception)
{
    g_MainLog.SetLineLimit(-1);
    const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
    const CONTEXT* context = exception ? exception->ContextRecord : nullptr;
    if (record)
    {
        LogPrintf(&g_MainLog, "Exception Address: <0x%llx>\n",
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(record->ExceptionAddress)));
        LogPrintf(&g_MainLog, "Exception Code: %x\n", static_cast<unsigned>(record->ExceptionCode));
    }
    if (context)
    {
#ifdef _WIN64
        const ULONG_PTR stackPointer = context->Rsp;
#else
        const ULONG_PTR stackPointer = context->Esp;
#endif
        LogPrintf(&g_MainLog, "Stack:\n");
        // The stack may end before 400 words: rows stop at the first word that cannot be read.
        MEMORY_BASIC_INFORMATION region = {};
        ULONG_PTR readableEnd = stackPointer;
        if (VirtualQuery(reinterpret_cast<const void*>(stackPointer), &region, sizeof(region)) &&
            region.State == MEM_COMMIT)
            readableEnd = reinterpret_cast<ULONG_PTR>(region.BaseAddress) + region.RegionSize;
        const uint32_t* words = reinterpret_cast<const uint32_t*>(stackPointer);
        for (int row = 0; row < 40; ++row)
        {
            std::string line;
            for (int column = 0; column < 10; ++column)
            {
                const uint32_t* word = words + row * 10 + column;
                if (reinterpret_cast<ULONG_PTR>(word + 1) > readableEnd)
                    break;
                char text[16];
                snprintf(text, sizeof(text), "0x%08x ", *word);
                line += text;
            }
            LogPrintf(&g_MainLog, "%s\n", line.c_str());
        }
        LogPrintf(&g_MainLog, "\n");
        LogPrintf(&g_MainLog, "Registers: \n");
#ifdef _WIN64
        LogPrintf(&g_MainLog, "EAX: 0x%llx\tEBX: 0x%llx\tECX: 0x%llx\tEDX: 0x%llx\n",
                  static_cast<unsigned long long>(context->Rax), static_cast<unsigned long long>(context->Rbx),
                  static_cast<unsigned long long>(context->Rcx), static_cast<unsigned long long>(context->Rdx));
        LogPrintf(&g_MainLog, "EDI: 0x%llx\tESI: 0x%llx\tEBP: 0x%llx\tEIP: 0x%llx\tESP: 0x%llx\n",
                  static_cast<unsigned long long>(context->Rdi), static_cast<unsigned long long>(context->Rsi),
                  static_cast<unsigned long long>(context->Rbp), static_cast<unsigned long long>(context->Rip),
                  static_cast<unsigned long long>(context->Rsp));
#else
        LogPrintf(&g_MainLog, "EAX: 0x%x\tEBX: 0x%x\tECX: 0x%x\tEDX: 0x%x\n", static_cast<unsigned>(context->Eax),
                  static_cast<unsigned>(context->Ebx), static_cast<unsigned>(context->Ecx),
                  static_cast<unsigned>(context->Edx));
        LogPrintf(&g_MainLog, "EDI: 0x%x\tESI: 0x%x\tEBP: 0x%x\tEIP: 0x%x\tESP: 0x%x\n",
                  static_cast<unsigned>(context->Edi), static_cast<unsigned>(context->Esi),
                  static_cast<unsigned>(context->Ebp), static_cast<unsigned>(context->Eip),
                  static_cast<unsigned>(context->Esp));
#endif
        LogPrintf(&g_MainLog, "SegCS: 0x%x\tSegDS: 0x%x\tFlags: 0x%x\n", static_cast<unsigned>(context->SegCs),
                  static_cast<unsigned>(context->SegDs), static_cast<unsigned>(context->EFlags));
    }
    if (g_pfnFatalErrorHook)
        g_pfnFatalErrorHook();
    return EXCEPTION_EXECUTE_HANDLER;
}
