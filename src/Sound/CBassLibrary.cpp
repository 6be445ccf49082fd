/*
 * Loads bass.dll from a given folder at run time and binds its functions to pointers. Load
 * resolves the functions, initialises the output and then loads the format plug-ins from the same
 * folder; it returns false if the module, a required function or the initialisation fails. Free
 * shuts the library down and unloads it, and leaves the object so that a second call does nothing.
 */
#include "Engine/CBassLibrary.h"

#include "Engine/Log.h"
#include "Engine/SystemUtils.h"

#include <vector>

namespace
{
// A missing export leaves null in function, so the pointer itself can be tested later.
template <class T> bool Resolve(HMODULE module, const char* name, T& function)
{
    function = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}
} // namespace

CBassLibrary::~CBassLibrary()
{
    Free();
}

std::string CBassLibrary::GetProgramFolder()
{
    std::vector<char> path(MAX_PATH, 0);
    for (;;)
    {
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::string();
        // A path that does not fit returns the full buffer size, so only a shorter length means a
        // whole path. Otherwise the buffer doubles, from 260 to 520 and so on, and the call is
        // repeated.
        if (length < path.size())
        {
            std::string full(path.data(), length);
            size_t slash = FindLastCharacterOf(full, "\\/");
            // The slash is kept so that file names can be appended directly: C:\Games\play.exe
            // gives C:\Games\.
            return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
        }
        path.resize(path.size() * 2);
    }
}

bool CBassLibrary::Load(const std::string& folder)
{
    // Only the copy beside the player: a bare name would also search the current folder.
    const std::string path = folder + "bass.dll";
    m_hModule = folder.empty() ? nullptr : LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_hModule)
    {
        LogPrintf(&g_MainLog, "Loading bass library FAILED!\n");
        return false;
    }
    bool complete = true;
    // The &= does not short-circuit: every function is looked up even after one is missing, so
    // GetVersion may still be there for the message below.
    complete &= Resolve(m_hModule, "BASS_Init", Init);
    complete &= Resolve(m_hModule, "BASS_Free", FreeLibraryFn);
    complete &= Resolve(m_hModule, "BASS_SetConfig", SetConfig);
    complete &= Resolve(m_hModule, "BASS_GetConfig", GetConfig);
    complete &= Resolve(m_hModule, "BASS_GetVersion", GetVersion);
    complete &= Resolve(m_hModule, "BASS_StreamCreateFile", StreamCreateFile);
    complete &= Resolve(m_hModule, "BASS_StreamFree", StreamFree);
    complete &= Resolve(m_hModule, "BASS_ChannelPlay", ChannelPlay);
    complete &= Resolve(m_hModule, "BASS_ChannelStop", ChannelStop);
    // The result is not counted: a library without this function is still accepted, as it is
    // without BASS_PluginLoad.
    Resolve(m_hModule, "BASS_ErrorGetCode", ErrorGetCode);
    complete &= Resolve(m_hModule, "BASS_ChannelIsActive", ChannelIsActive);
    complete &= Resolve(m_hModule, "BASS_ChannelFlags", ChannelFlags);
    Resolve(m_hModule, "BASS_PluginLoad", PluginLoad);
    complete &= Resolve(m_hModule, "BASS_ChannelGetPosition", ChannelGetPosition);
    complete &= Resolve(m_hModule, "BASS_ChannelBytes2Seconds", ChannelBytes2Seconds);
    complete &= Resolve(m_hModule, "BASS_ChannelGetLength", ChannelGetLength);
    if (!complete)
    {
        if (GetVersion)
            LogPrintf(&g_MainLog, "Can't use bass library %x\n", (unsigned)GetVersion());
        return false;
    }
    m_bInUse = true;
    LogPrintf(&g_MainLog, "Using bass library %x\n", (unsigned)GetVersion());
    if (!Init(-1, 44100, 0, nullptr, nullptr))
    {
        LogPrintf(&g_MainLog, "Bass init FAILED with error: %d!\n", GetErrorCode());
        m_bInUse = false;
        return false;
    }
    if (!PluginLoad)
    {
        LogPrintf(&g_MainLog, "Bass: no BASS_PluginLoad function found!\n");
        return true;
    }
    static const char* const kPlugins[] = {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"};
    for (const char* plugin : kPlugins)
    {
        const std::string pluginPath = folder + plugin;
        // A plug-in that fails to load is only logged; the library stays in use without it.
        if (!PluginLoad(pluginPath.c_str(), 0))
            LogPrintf(&g_MainLog, "Bass: FAILED to load %s with error: %d!\n", plugin, GetErrorCode());
    }
    return true;
}

void CBassLibrary::Free()
{
    // This has to come before FreeLibrary, which leaves the function pointers dangling.
    if (m_bInUse && FreeLibraryFn)
        FreeLibraryFn();
    m_bInUse = false;
    if (m_hModule)
        FreeLibrary(m_hModule);
    m_hModule = nullptr;
}
