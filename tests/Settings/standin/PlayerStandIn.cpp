// Stands in for the player in the settings program's tests: notes how it was started and ends at once.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main()
{
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, sizeof(module));
    char* slash = std::strrchr(module, '\\');
    if (slash)
        slash[1] = '\0';
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof(folder), folder);
    std::strcat(module, "started.txt");
    if (FILE* file = std::fopen(module, "wb"))
    {
        std::fprintf(file, "%s\n%s\n", GetCommandLineA(), folder);
        std::fclose(file);
    }
    // An exit code of its own, which the settings program must not pass on.
    return 7;
}
