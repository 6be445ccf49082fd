// Stands in for a running player in the single-instance tests: holds the named mutex of a mode and either gives
// it up when its instance event is set ("yield") or keeps it ("hold"). Further arguments ("/w") only show in its
// command line. Ends by itself after half a minute.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    HANDLE mutex = CreateMutexA(nullptr, TRUE, argv[1]);
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS)
        return 3;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, argv[2]);
    const bool yield = std::strcmp(argv[3], "yield") == 0;
    if (WaitForSingleObject(event, 30000) == WAIT_OBJECT_0 && yield)
    {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return 0;
    }
    if (!yield)
        Sleep(30000);
    return 1;
}
