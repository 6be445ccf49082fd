#pragma once
// The optional outside music library, reached through the entry points it exports when its DLL lies beside the
// player. Only what the music player calls is declared here.
#include <windows.h>

#include <cstdint>
#include <string>

class CBassLibrary
{
  public:
    typedef BOOL(WINAPI* InitFn)(int device, DWORD frequency, DWORD flags, HWND window, const void* classId);
    typedef BOOL(WINAPI* FreeFn)();
    typedef BOOL(WINAPI* SetConfigFn)(DWORD option, DWORD value);
    typedef DWORD(WINAPI* GetConfigFn)(DWORD option);
    typedef DWORD(WINAPI* GetVersionFn)();
    typedef DWORD(WINAPI* StreamCreateFileFn)(BOOL memory, const void* file, uint64_t offset, uint64_t length,
                                              DWORD flags);
    typedef BOOL(WINAPI* StreamFreeFn)(DWORD handle);
    typedef BOOL(WINAPI* ChannelPlayFn)(DWORD handle, BOOL restart);
    typedef BOOL(WINAPI* ChannelStopFn)(DWORD handle);
    typedef int(WINAPI* ErrorGetCodeFn)();
    typedef DWORD(WINAPI* ChannelIsActiveFn)(DWORD handle);
    typedef DWORD(WINAPI* ChannelFlagsFn)(DWORD handle, DWORD flags, DWORD mask);
    typedef DWORD(WINAPI* PluginLoadFn)(const char* file, DWORD flags);
    typedef uint64_t(WINAPI* ChannelGetPositionFn)(DWORD handle, DWORD mode);
    typedef double(WINAPI* ChannelBytes2SecondsFn)(DWORD handle, uint64_t bytes);
    typedef uint64_t(WINAPI* ChannelGetLengthFn)(DWORD handle, DWORD mode);

    static const DWORD kLoopFlag = 4;
    static const DWORD kStreamVolumeOption = 5;

    CBassLibrary() = default;
    ~CBassLibrary();

    // Loads the library from the given folder (never through the search path) and starts it; false and the log
    // lines of the music player when it is absent, incomplete or fails to start.
    bool Load(const std::string& folder);
    bool IsInUse() const { return m_bInUse; }
    HMODULE GetModule() const { return m_hModule; }
    int GetErrorCode() const { return ErrorGetCode ? ErrorGetCode() : -1; }
    void Free();

    // The folder of the running program, with its trailing backslash.
    static std::string GetProgramFolder();

    InitFn Init = nullptr;
    FreeFn FreeLibraryFn = nullptr;
    SetConfigFn SetConfig = nullptr;
    GetConfigFn GetConfig = nullptr;
    GetVersionFn GetVersion = nullptr;
    StreamCreateFileFn StreamCreateFile = nullptr;
    StreamFreeFn StreamFree = nullptr;
    ChannelPlayFn ChannelPlay = nullptr;
    ChannelStopFn ChannelStop = nullptr;
    ErrorGetCodeFn ErrorGetCode = nullptr;
    ChannelIsActiveFn ChannelIsActive = nullptr;
    ChannelFlagsFn ChannelFlags = nullptr;
    PluginLoadFn PluginLoad = nullptr;
    ChannelGetPositionFn ChannelGetPosition = nullptr;
    ChannelBytes2SecondsFn ChannelBytes2Seconds = nullptr;
    ChannelGetLengthFn ChannelGetLength = nullptr;

  private:
    HMODULE m_hModule = nullptr;
    bool m_bInUse = false;
};
