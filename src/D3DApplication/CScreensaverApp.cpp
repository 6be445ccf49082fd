// The shell's construction, identity and the texture size hook.
#include "Engine/CScreensaverApp.h"

#include "Engine/CSystemClock.h"
#include "Engine/CachedText.h"
#include "Engine/Font.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/Log.h"
#include "Engine/RegistryUtils.h"
#include "Engine/Screenshot.h"
#include "Engine/TimeUtils.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

CScreensaverApp::ShellCalls::ShellCalls()
    : createProcess([](const char* applicationName, char* commandLine, PROCESS_INFORMATION* started) {
          STARTUPINFOA startup = {};
          startup.cb = sizeof(startup);
          startup.dwFlags = STARTF_USESHOWWINDOW;
          startup.wShowWindow = SW_SHOWNORMAL;
          // On success the process and thread handles in started belong to the caller, who must
          // close them.
          return CreateProcessA(applicationName, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                started);
      }),
      shellOpen(
          [](const char* file) { ShellExecuteA(GetDesktopWindow(), "open", file, nullptr, nullptr, SW_SHOWNORMAL); }),
      systemDriveFileSystem([]() {
          char name[MAX_PATH + 1] = {};
          // Yields the file system's name, such as "NTFS", or an empty string if the volume cannot
          // be queried.
          if (!GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, name, sizeof(name)))
              return std::string();
          return std::string(name);
      }),
      processCommandLine([]() { return std::string(GetCommandLineA()); }), screenshot(&Screenshot)
{
}

// Handed out by reference so that the values can be changed before an application is built: its
// constructor already reads the registry through them.
CScreensaverApp::Locations& CScreensaverApp::DefaultLocations()
{
    static Locations locations;
    return locations;
}

CScreensaverApp::CScreensaverApp(const std::string& commandLine)
    : CD3DApplication(commandLine), m_Locations(DefaultLocations()), m_SceneTimer(1.0f, 0.0f, GetGlobalTimer())
{
    m_ScreensaverTitle = m_ProductName + " 3D Screensaver";
    // These metrics describe the primary monitor only.
    m_dwCreationWidth = static_cast<uint32_t>(GetSystemMetrics(SM_CXSCREEN));
    m_dwCreationHeight = static_cast<uint32_t>(GetSystemMetrics(SM_CYSCREEN));
    m_pOverlayFont = std::make_unique<Font>();
    m_pOverlayText = std::make_unique<CachedText>();

    // Both switches are found by plain substring search, so a new switch must not contain "/w" or
    // "/a". The mode has to be known first, because the restart, frame cap, key and autostart
    // steps below depend on it.
    m_bWallpaperMode = commandLine.find("/w") != std::string::npos;
    m_bAutostartSwitch = commandLine.find("/a") != std::string::npos;
    m_StartReason = ReadRestartReason(commandLine, m_UnknownStartReason);
    if (m_StartReason != RestartReason::None)
    {
        // An older player tells the reason alone, and a count that cannot be read tells nothing: either way the
        // restart just now is the first of a chain. An older player's chain counts no restarts for sound, so a
        // restart for sound it started is the first of those.
        RestartChain chain;
        std::string text;
        if (!ReadRestartChain(commandLine, chain, text))
            m_UnreadableRestartChain = text;
        m_RestartChainCount = chain.pictureCount;
        m_RestartSoundCount = chain.soundCount;
        m_RestartChainTick = chain.tick;
        // Picks the counter that belongs to the reason for this start. With a sound restart, 2
        // picture restarts and 0 for sound, the sound count becomes 1 and the chain keeps its
        // tick; only when both counts are 0 does the chain start at the current tick.
        unsigned& own = m_StartReason == RestartReason::Sound ? m_RestartSoundCount : m_RestartChainCount;
        if (own == 0)
        {
            if (m_RestartChainCount == 0 && m_RestartSoundCount == 0)
                m_RestartChainTick = GetSystemClock().ReadTickCount();
            own = 1;
        }
        // A stopped chain matters in wallpaper mode only; there the window is also created hidden.
        m_bStartStopped = m_bWallpaperMode && chain.stopped;
        m_bCreateWindowHidden = m_bStartStopped;
    }
    m_Wallpaper.findDesktopWindow = [this]() { return FindAnsweringDesktopWindow(); };
    if (m_bWallpaperMode)
        m_fFrameCap = 25.0f;

    std::string value;
    // In wallpaper mode the key is off without asking the registry. Otherwise it works only if
    // EnableShowFPS can be read and is exactly "1".
    if (m_bWallpaperMode)
        m_bDisableShowFPSKey = true;
    else
        m_bDisableShowFPSKey = FAILED(ReadRegistryString(m_Locations.registryRoot, m_Locations.makerKey.c_str(),
                                                         "EnableShowFPS", value, true)) ||
                               value != "1";

    // A missing EnableVSync leaves m_bVSync as it was, while a value other than "1" turns it off.
    value.clear();
    if (SUCCEEDED(
            ReadRegistryString(m_Locations.registryRoot, m_Locations.makerKey.c_str(), "EnableVSync", value, true)))
        m_bVSync = value == "1";

    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    // A path that was cut short fills the buffer, so a length that close to its size is rejected
    // and no version is read.
    if (length > 0 && length < sizeof(path) - 1)
    {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(path, &ignored);
        if (size > 0)
        {
            std::string block(size, '\0');
            VS_FIXEDFILEINFO* info = nullptr;
            UINT infoSize = 0;
            // On success info points into block, so it must be used before block goes out of
            // scope.
            if (GetFileVersionInfoA(path, 0, size, block.data()) &&
                VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &infoSize) && info &&
                infoSize >= sizeof(VS_FIXEDFILEINFO))
            {
                char text[32];
                // The high word is the major number and the low word the minor one: 0x00020005
                // becomes "2.5".
                std::snprintf(text, sizeof(text), "%u.%u", static_cast<unsigned>(HIWORD(info->dwFileVersionMS)),
                              static_cast<unsigned>(LOWORD(info->dwFileVersionMS)));
                m_VersionText = text;
            }
        }
    }

    // WriteAutostart takes no arguments, so the two members are set just for the call and cleared
    // afterwards.
    if (m_bWallpaperMode && m_bAutostartSwitch)
    {
        m_bAutostart = true;
        m_bAutostartChanged = true;
        WriteAutostart();
        m_bAutostart = false;
        m_bAutostartChanged = false;
    }
}

CScreensaverApp::~CScreensaverApp()
{
    // The global hooks go first, so that nothing calls into an object half destroyed. The loading
    // handler is cleared only if it is still this object, since another may have replaced it.
    Map::SetTextureSizeModifier(nullptr);
    if (SoundObject::GetLoadingProgressHandler() == this)
        SoundObject::SetLoadingProgressHandler(nullptr);
    // A player that is not owned is only forgotten, and its owner has to delete it.
    if (m_bOwnsMusicPlayer)
        delete m_pMusicPlayer;
    m_pMusicPlayer = nullptr;
    // Sounds a run without its resource release left behind.
    for (SoundObject* sound : m_Sounds)
        delete sound;
    m_Sounds.clear();
    if (m_Loading.picture)
        m_Loading.picture->Release();
    m_Loading.picture = nullptr;
    m_HotKeys.clear();
    m_pOverlayText.reset();
    m_pOverlayFont.reset();
    if (m_hInstanceMutex)
        CloseHandle(m_hInstanceMutex);
    m_hInstanceMutex = nullptr;
    if (m_hInstanceEvent)
        CloseHandle(m_hInstanceEvent);
    if (m_hPauseEvent)
        CloseHandle(m_hPauseEvent);
    StopWallpaperWatch();
    // If the title still points at the characters of m_WindowTitle, it moves to a literal, which
    // outlives that string.
    if (m_strWindowTitle == m_WindowTitle.c_str())
        m_strWindowTitle = "";
}

// With m_HighQualityTextures at 0 each side is halved: 512 by 256 becomes 256 by 128, a quarter of
// the pixels. Other values leave the size alone.
void CScreensaverApp::ModifyTextureSize(const std::string&, std::int32_t& width, std::int32_t& height)
{
    if (m_HighQualityTextures != 0)
        return;
    width >>= 1;
    height >>= 1;
}

// Reads the hash from the module's resources and caches it. A failure returns an empty string and
// is not remembered, so the next call tries again.
std::string CScreensaverApp::GetBuildHash()
{
    if (!m_BuildHash.empty())
        return m_BuildHash;
    HMODULE module = m_Locations.resourceModule ? m_Locations.resourceModule : GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, "BUILDHASH", MAKEINTRESOURCEA(10)); // RT_RCDATA
    if (!info)
        return m_BuildHash;
    HGLOBAL handle = LoadResource(module, info);
    const DWORD size = SizeofResource(module, info);
    const char* bytes = handle ? static_cast<const char*>(LockResource(handle)) : nullptr;
    if (!bytes)
        return m_BuildHash;
    // The resource need not end in a NUL: never read past its size.
    const void* end = std::memchr(bytes, '\0', size);
    // The text ends at the first NUL or at the resource's size: 40 bytes with a NUL at index 12
    // give 12 characters, and without one all 40.
    m_BuildHash.assign(bytes, end ? static_cast<const char*>(end) : bytes + size);
    return m_BuildHash;
}

int CScreensaverApp::GetSettingInt(const std::string& name) const
{
    auto found = m_Settings.GetEntries().find(name);
    // An unknown name reads as 0, which the caller cannot tell from a stored 0.
    if (found == m_Settings.GetEntries().end())
        return 0;
    return found->second.GetInt();
}

// Holds the setting within 0 to 100, so 150 gives 100 and -5 gives 0. The stored setting itself is
// not corrected.
int CScreensaverApp::GetSettingPercent(const std::string& name) const
{
    // The settings program writes 0-100 only; a value written by hand outside it would reach the volume law and
    // the gamma ramp, where it means nothing.
    const int value = GetSettingInt(name);
    const int held = std::clamp(value, 0, 100);
    if (held != value)
    {
        auto reported = m_ReportedPercentages.find(name);
        // Logs a bad value once instead of at each read. The last one reported is kept per name,
        // so 150 is logged once, a change to 130 is logged again, and so is a return to 150.
        if (reported == m_ReportedPercentages.end() || reported->second != value)
        {
            m_ReportedPercentages[name] = value;
            LogPrintf(&g_MainLog, "Error: Setting \"%s\" is %d, outside 0-100; %d is used\n", name.c_str(), value,
                      held);
        }
    }
    return held;
}

std::string CScreensaverApp::GetProductKey() const
{
    return m_Locations.makerKey + "\\" + m_ScreensaverTitle;
}

// The unnamed second parameter is ignored, so its value has no effect. Entries are appended
// without a check for duplicates, and the same key may be registered twice.
void CScreensaverApp::AddHotKey(int keyCode, int, UINT message, const std::string& keyName,
                                const std::string& description, const HotKey::Handler& handler, int argument)
{
    HotKey key;
    key.keyCode = keyCode;
    key.message = message;
    key.handler = handler;
    key.keyName = keyName;
    key.description = description;
    key.argument = argument;
    m_HotKeys.push_back(std::move(key));
}
