// Stands in for a running player in the single-instance tests: holds the named mutex of a mode and either gives
// it up when its instance event is set ("yield") or keeps it ("hold", "deny"). With "deny" both objects carry a
// security that lets no other process open them, as another user's player would. Further arguments ("/w") only
// show in its command line. Ends by itself after half a minute.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    SECURITY_DESCRIPTOR descriptor = {};
    ACL noAccess = {};
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), nullptr, FALSE};
    SECURITY_ATTRIBUTES* security = nullptr;
    if (std::strcmp(argv[3], "deny") == 0)
    {
        // A list without entries grants nothing to anyone.
        if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
            !InitializeAcl(&noAccess, sizeof(noAccess), ACL_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor, TRUE, &noAccess, FALSE))
            return 4;
        attributes.lpSecurityDescriptor = &descriptor;
        security = &attributes;
    }
    HANDLE mutex = CreateMutexA(security, TRUE, argv[1]);
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS)
        return 3;
    HANDLE event = CreateEventA(security, FALSE, FALSE, argv[2]);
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
