/*
 * Works out default options from hardware facts and reads or builds the texts kept in the
 * registry: the stored monitor, the installer's language, the start-with-Windows entry and the web
 * site. Registry places come from GetSettingsLocations, while creating Direct3D and writing the
 * Run entry go through GetSettingsSystem, so both can be redirected. QueryAdapterVideoMemory gives
 * bytes, the unit ApplyDefaultSettings expects in HardwareFacts; BuildStartCommand gives the text
 * that IsStartEntryFor can compare and WriteStartEntry can store.
 */
#include "SettingsStore.h"

#include "HardwareQuestions.h"
#include "InstalledPlayer.h"
#include "SettingsLocations.h"
#include "SettingsSystem.h"

#include "Engine/AdapterInfo.h"
#include "Engine/Log.h"
#include "Engine/Node.h"
#include "Engine/RegistryUtils.h"
#include "Engine/SystemUtils.h"

#include <d3d9.h>
#include <ddraw.h>

#include <cstdlib>

namespace
{
const char kStartEntryName[] = "QuorvaneAnimatedWallpaper";

// Asks DirectDraw for the total video memory; a failure at any step returns 0, the same value that
// stands for unknown.
uint32_t QueryDirectDrawVideoMemory()
{
    // By full path: a DDRAW.DLL in the current folder must not be loaded in its place.
    char system[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(system, sizeof(system));
    if (length == 0 || length >= sizeof(system))
        return 0;
    std::string path = std::string(system) + "\\DDRAW.DLL";
    HMODULE ddraw = LoadLibraryA(path.c_str());
    if (!ddraw)
        return 0;
    using CreateEx = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);
    auto create = reinterpret_cast<CreateEx>(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
    uint32_t total = 0;
    IDirectDraw7* draw = nullptr;
    if (create && SUCCEEDED(create(nullptr, reinterpret_cast<void**>(&draw), IID_IDirectDraw7, nullptr)) && draw)
    {
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_VIDEOMEMORY;
        DWORD totalMemory = 0;
        if (SUCCEEDED(draw->GetAvailableVidMem(&caps, &totalMemory, nullptr)))
            total = totalMemory;
        // The object's code lives in the DLL, so it has to be released before FreeLibrary unloads
        // that code.
        draw->Release();
    }
    FreeLibrary(ddraw);
    return total;
}

// Accepts letters, digits, dots, dashes and a colon, which lets a port follow the name. Slashes,
// spaces, quotes and question marks are refused, so the value cannot add a path or query of its
// own.
bool IsHostName(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    for (char c : host)
    {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == ':';
        if (!ok)
            return false;
    }
    return host.front() != '-' && host.front() != '.';
}
} // namespace

// Starts with fixed options, then picks quality and display mode from the maker number, shader
// version and memory. Unknown memory counts as 0 MB, which ends in the lowest tier of either
// branch and a 16-bit mode.
void ApplyDefaultSettings(Node& settings, const HardwareFacts& facts)
{
    settings.Get("EnableMultiMonitorMode") = NodeValue(1);
    settings.Get("ShowBlackScreens") = NodeValue(1);
    settings.Get("ShowFPS") = NodeValue(0);
    settings.Get("GammaControl") = NodeValue(50);
    settings.Get("DisableOnMouseActivate") = NodeValue(1);
    settings.Get("SoundsVolumePercentage") = NodeValue(100);
    settings.Get("MusicVolumePercentage") = NodeValue(100);
    settings.Get("DisableSound") = NodeValue(0);
    settings.Get("DisableMusic") = NodeValue(0);
    settings.Get("MonitorAspectRatio") = NodeValue(4);
    settings.Get("WidescreenMode") = NodeValue(0);

    // Whole megabytes, rounded down: 268435456 bytes give exactly 256, which does not pass the
    // "more than 256" test below.
    const uint32_t megabytes = facts.videoMemory >> 20;
    // Major times ten plus minor, so the low 16 bits 0x0200 give 20 and 0x0104 give 14; the masks
    // drop the upper half of the version word.
    const uint32_t shader = ((facts.pixelShaderVersion >> 8) & 0xFF) * 10 + (facts.pixelShaderVersion & 0xFF);
    settings.Get("GraphicsQuality") = NodeValue(0);
    if ((facts.vendorId == 0x10DE || facts.vendorId == 0x1002) && shader >= 20)
    {
        settings.Get("UseDesktopRes") = NodeValue(0);
        // Both conditions must hold for the top level: 512 MB with 4096-pixel textures falls
        // through to the next test and gets quality 3.
        if (megabytes > 256 && facts.maxTextureWidth >= 8192)
        {
            settings.Get("GraphicsQuality") = NodeValue(4);
            settings.Get("UseDesktopRes") = NodeValue(1);
        }
        else if (megabytes > 128)
        {
            settings.Get("GraphicsQuality") = NodeValue(3);
            settings.Get("UseDesktopRes") = NodeValue(1);
        }
        else if (megabytes > 64)
        {
            settings.Get("GraphicsQuality") = NodeValue(2);
        }
        else
        {
            settings.Get("GraphicsQuality") = NodeValue(1);
        }
        settings.Get("ModeWidth") = NodeValue(1024);
        settings.Get("ModeHeight") = NodeValue(768);
        settings.Get("ModeFormat") = NodeValue(static_cast<int>(D3DFMT_X8R8G8B8));
    }
    else
    {
        // Shader 1.4 with 128 MB gets 1; shader 1.3, or just 64 MB, gets 0. Cards of other makers
        // land here even with newer shaders.
        settings.Get("GraphicsQuality") = NodeValue((shader < 14 || megabytes <= 64) ? 0 : 1);
        settings.Get("ModeWidth") = NodeValue(800);
        settings.Get("ModeHeight") = NodeValue(600);
        settings.Get("ModeFormat") = NodeValue(static_cast<int>(D3DFMT_X8R8G8B8));
        settings.Get("UseDesktopRes") = NodeValue(0);
    }
    // Has to come after both branches, since each of them sets a 32-bit ModeFormat that this
    // replaces.
    if (megabytes < 16)
        settings.Get("ModeFormat") = NodeValue(static_cast<int>(D3DFMT_R5G6B5));
    // These replace the 100 set for both volumes at the top, so the defaults end up as 60 for
    // music and 80 for sounds.
    settings.Get("MusicVolumePercentage") = NodeValue(60);
    settings.Get("SoundsVolumePercentage") = NodeValue(80);
    settings.Get("CameraRockingPercentage") = NodeValue(100);
}

HMONITOR FindStoredMonitor(IDirect3D9* d3d)
{
    const SettingsLocations& locations = GetSettingsLocations();
    UINT adapter = 0;
    std::string stored;
    if (SUCCEEDED(
            ReadRegistryString(locations.productRoot, locations.productKey.c_str(), "CurMonitor", stored, true)) &&
        stored.size() >= 2)
    {
        // The number starts after a two-character prefix, and the size check above keeps that
        // offset inside the text. Text that is not a number reads as 0, and a negative one is
        // turned into 0 too.
        long index = std::strtol(stored.c_str() + 2, nullptr, 10);
        adapter = index > 0 ? static_cast<UINT>(index) : 0;
    }
    // The adapter may have been removed since the value was stored, so an index past the present
    // count falls back to the first.
    if (adapter >= d3d->GetAdapterCount())
        adapter = 0;
    return d3d->GetAdapterMonitor(adapter);
}

uint32_t QueryAdapterVideoMemory(HardwareQuestions* askedAhead)
{
    uint32_t bytes = 0;
    if (askedAhead)
    {
        bytes = askedAhead->TakeAdapterMemory();
    }
    else if (IDirect3D9* d3d = GetSettingsSystem().CreateDirect3D())
    {
        HMONITOR monitor = FindStoredMonitor(d3d);
        // The monitor handle belongs to the system, not to Direct3D, so it can still be used after
        // this release.
        d3d->Release();
        if (!monitor || FAILED(GetAdapterRamWmi(monitor, &bytes)))
            bytes = 0;
    }
    // A zero from either WMI route, asked ahead or asked here, leads to the DirectDraw question.
    return bytes != 0 ? bytes : QueryDirectDrawVideoMemory();
}

std::string GetInstallerLanguage()
{
    const SettingsLocations& locations = GetSettingsLocations();
    std::string value;
    if (FAILED(ReadRegistryString(locations.productRoot, locations.productKey.c_str(), "Language", value, true)))
        return "en";
    // The whole text has to match, "3: " included; a bare "de" would give "en", as does a missing
    // value.
    if (value == "3: de")
        return "de";
    if (value == "3: fr")
        return "fr";
    if (value == "3: ru")
        return "ru";
    return "en";
}

std::string BuildStartCommand()
{
    // The player run mode starts, in the form the player writes its own entry in.
    const std::string player = LocateInstalledFile(SettingsLocations::kPlayerFileName);
    // Without this check the result would be a pair of empty quotes and " /w", which would no
    // longer look empty to callers.
    if (player.empty())
        return std::string();
    return "\"" + player + "\" /w";
}

bool IsStartEntryFor(const std::string& entry, const std::string& command)
{
    // As the player compares its own entry: the paths' letters may be written in another case, and an entry written
    // from an install folder that ended in a backslash holds a doubled one.
    return !entry.empty() && !command.empty() && EqualsPathNoCase(entry, command, GetSettingsLocations().pathCodePage);
}

std::string ReadStartEntry()
{
    const SettingsLocations& locations = GetSettingsLocations();
    std::string value;
    ReadRegistryString(locations.runRoot, locations.runKey.c_str(), kStartEntryName, value, true);
    return value;
}

bool WriteStartEntry(const std::string& command)
{
    const SettingsLocations& locations = GetSettingsLocations();
    // The write goes through the replaceable system, whereas ReadStartEntry reads the registry
    // directly; a substitute that only records writes will not change what is read back.
    if (!GetSettingsSystem().WriteRunValue(locations.runRoot, locations.runKey, kStartEntryName, command))
    {
        LogPrintf(&g_MainLog, "FAILED to write the start-with-Windows entry\n");
        return false;
    }
    return true;
}

std::string GetWebSiteAddress(const std::string& languageTag)
{
    const SettingsLocations& locations = GetSettingsLocations();
    const char* name = "WebSite";
    // Tags are compared exactly, and any other tag keeps the general "WebSite" name. A language
    // whose own value is empty gets no address; the general one is not tried in its place.
    if (languageTag == "de")
        name = "WebSiteDe";
    else if (languageTag == "fr")
        name = "WebSiteFr";
    else if (languageTag == "ru")
        name = "WebSiteRu";
    std::string host;
    ReadRegistryString(locations.productRoot, locations.makerKey.c_str(), name, host, true);
    if (host.empty())
    {
        LogPrintf(&g_MainLog, "No web site is configured (\"%s\"): nothing to open\n", name);
        return std::string();
    }
    // Only a host name goes into the address, so the value cannot make the shell start a program.
    if (!IsHostName(host))
    {
        LogPrintf(&g_MainLog, "Error: the web site \"%s\" is not a host name\n", name);
        return std::string();
    }
    return "https://" + host + "/?source=Tarnwick&url=settings_more";
}
