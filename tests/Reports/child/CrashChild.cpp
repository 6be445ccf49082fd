// A program that crashes as the player would, for the crash tests: it installs the crash handler, writes its
// log and then crashes (or fails fatally, or offers the report through the mail program) as its argument says. Started
// again with "/SHOWEXCEPTION" it shows the error report dialog with its log and the dump named on its command line, as
// the restarted player does; in the "fatal-no-restart" mode the system refuses the restart, so the report comes in
// this process. The tests' registry key, mail port and roots, crash title, log path and allocation limit come from
// the environment, so the restarted process finds them too.
#include "Engine/CD3DApplication.h"
#include "Engine/CMapiMessage.h"
#include "Engine/CrashHandler.h"
#include "Engine/CrashReportDialog.h"
#include "Engine/Log.h"
#include "Engine/ReportSettings.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
// Set when the crash is raised in the "crash-no-heap" mode: from then on an allocation ends the process with 77.
std::atomic<bool> g_NoHeap(false);
constexpr UINT kAllocatedOnTheCrashPath = 77;
// From the environment's "TARNWICK_TEST_ALLOCATION_LIMIT": a larger single allocation fails as it would in a
// long-running 32-bit player whose address space is used up; 0 for no limit.
size_t g_AllocationLimit = 0;

LONG CALLBACK ForbidTheHeap(EXCEPTION_POINTERS* exception)
{
    if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
        g_NoHeap = true;
    return EXCEPTION_CONTINUE_SEARCH;
}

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

// The MAPI mail program of the "mapi-report" mode: writes what it was handed to the file the test names.
ULONG WINAPI RecordMapiMail(LHANDLE session, ULONG_PTR window, lpMapiMessage message, FLAGS flags, ULONG)
{
    FILE* file = std::fopen(Environment("TARNWICK_TEST_MAPI_RECORD").c_str(), "wb");
    if (!file)
        return MAPI_E_FAILURE;
    std::fprintf(file, "session %lu window %lu flags %lu\n", static_cast<unsigned long>(session),
                 static_cast<unsigned long>(window), static_cast<unsigned long>(flags));
    std::fprintf(file, "subject %s\nnote %s\nfiles %lu\n", message->lpszSubject, message->lpszNoteText,
                 static_cast<unsigned long>(message->nFileCount));
    for (ULONG i = 0; i < message->nRecipCount; ++i)
        std::fprintf(file, "recipient %lu %s\n", static_cast<unsigned long>(message->lpRecips[i].ulRecipClass),
                     message->lpRecips[i].lpszName);
    std::fclose(file);
    return SUCCESS_SUCCESS;
}
// Stands in for CreateProcessA in the "fatal-no-restart" mode: the system refuses every new process.
BOOL WINAPI RefuseProcess(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCSTR,
                          LPSTARTUPINFOA, LPPROCESS_INFORMATION)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Points this program's import of CreateProcessA at RefuseProcess; false when there is no such import.
bool RefuseNewProcesses()
{
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return false;
    bool patched = false;
    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         library->Name != 0; ++library)
    {
        const DWORD namesAt = library->OriginalFirstThunk ? library->OriginalFirstThunk : library->FirstThunk;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + namesAt);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots)
        {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), "CreateProcessA") != 0)
                continue;
            DWORD protection = 0;
            if (!VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection))
                return false;
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(&RefuseProcess);
            VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            patched = true;
        }
    }
    return patched;
}
} // namespace

// Every allocation of this program comes through here, so the "crash-no-heap" mode sees one on the crash path.
void* operator new(size_t size)
{
    if (g_NoHeap)
        TerminateProcess(GetCurrentProcess(), kAllocatedOnTheCrashPath);
    if (g_AllocationLimit != 0 && size > g_AllocationLimit)
        throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, size_t) noexcept
{
    std::free(memory);
}

int main(int argc, char** argv)
{
    g_AllocationLimit =
        static_cast<size_t>(strtoull(Environment("TARNWICK_TEST_ALLOCATION_LIMIT").c_str(), nullptr, 10));
    ReportSettings::Location& location = ReportSettings::GetLocation();
    location.key = Environment("TARNWICK_TEST_REPORT_KEY");
    location.mailPort = static_cast<uint16_t>(atoi(Environment("TARNWICK_TEST_MAIL_PORT").c_str()));
    location.mailRootsFile = Environment("TARNWICK_TEST_MAIL_ROOTS");
    InstallCrashTitle(Environment("TARNWICK_TEST_CRASH_TITLE"));

    const std::string commandLine = GetCommandLineA();
    if (commandLine.find("/SHOWEXCEPTION") != std::string::npos)
    {
        // The crashed run's log stays as it was: this process writes none.
        std::vector<std::string> files = {Environment("TARNWICK_TEST_LOG")};
        const std::string dump = ParseShowExceptionDump(commandLine);
        if (!dump.empty())
            files.push_back(dump);
        CrashReportDialog(files);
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
    else if (mode == "crash-no-heap")
    {
        AddVectoredExceptionHandler(1, &ForbidTheHeap);
        *static_cast<volatile int*>(nullptr) = 1;
    }
    else if (mode == "mapi-report")
    {
        CMapiMessage::SetSendMailOverride(&RecordMapiMail);
        CrashReportDialogMapi("The player stopped.");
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
    else if (mode == "fatal-no-restart")
    {
        if (!RefuseNewProcesses())
            return 4;
        if (g_pfnFatalErrorHook)
            g_pfnFatalErrorHook();
    }
    return 2;
}
