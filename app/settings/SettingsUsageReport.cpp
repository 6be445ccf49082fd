/*
 * Gathers facts about the system and the monitors and hands them to a usage-report client made by
 * an installable factory. SendSettingsUsageReport drives it all: it stops if the registry holds
 * the opt-out value, then gets or creates the client id, counts the session, makes the client,
 * fills in its properties and reports one screen view. The opt-out, id and session count lie under
 * one registry key, whose place GetSettingsLocations gives at each access. The factory must be
 * installed before the send, or no client is made.
 */
#include "SettingsUsageReport.h"

#include "DisplayRecords.h"
#include "IUsageReportClient.h"
#include "SettingsLocations.h"
#include "SettingsStore.h"

#include "Engine/RegistryUtils.h"
#include "Engine/UsageReportIdentity.h"

#include <windows.h>

#include <cstdio>

namespace
{
// Empty until SetUsageReportFactory is called; CreateUsageReportClient then returns null instead
// of calling it.
UsageReportFactory g_Factory;
// Shared ownership keeps the last report's client alive after SendSettingsUsageReport returns,
// until the next one replaces it.
std::shared_ptr<IUsageReportClient> g_pClient;

std::string MakerKey()
{
    return GetSettingsLocations().makerKey;
}

HKEY MakerRoot()
{
    return GetSettingsLocations().productRoot;
}

} // namespace

void SetUsageReportFactory(UsageReportFactory factory)
{
    g_Factory = std::move(factory);
}

std::shared_ptr<IUsageReportClient> GetUsageReportClient()
{
    return g_pClient;
}

void SetUsageReportClient(std::shared_ptr<IUsageReportClient> client)
{
    g_pClient = std::move(client);
}

std::shared_ptr<IUsageReportClient> CreateUsageReportClient(const std::string& clientId, int sessionCount,
                                                            bool firstVisit)
{
    return g_Factory ? g_Factory(clientId, sessionCount, firstVisit) : nullptr;
}

bool SettingsIsAnalyticsDisabled()
{
    std::string value;
    // Present as text, even empty, means off: an empty REG_SZ reads as success with nothing stored.
    return SUCCEEDED(ReadRegistryString(MakerRoot(), MakerKey().c_str(), "DisableAnalytics", value, true));
}

std::string FormatGuid()
{
    GUID guid = {};
    // An empty string means failure, and SettingsGetClientGuid tests for it.
    if (FAILED(CoCreateGuid(&guid)))
        return std::string();
    // The text takes 36 characters and a terminator: 32 hex digits and four hyphens, without
    // braces.
    char text[64];
    snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(guid.Data1),
             guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
             guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

ClientIdentity SettingsGetClientGuid()
{
    ClientIdentity identity;
    std::string value;
    if (SUCCEEDED(ReadRegistryString(MakerRoot(), MakerKey().c_str(), "ClientGuid", value, true)))
    {
        identity.text = value;
        return identity;
    }
    // A new id counts only once it is stored. If creating or writing it fails, the identity stays
    // empty and no report is sent, so no id is used that the next run could not find again.
    std::string guid = FormatGuid();
    if (guid.empty() || FAILED(WriteRegistryValue(MakerRoot(), MakerKey().c_str(), "ClientGuid", guid.c_str(), true)))
        return identity;
    identity.text = guid;
    // Passed on to the factory as firstVisit.
    identity.createdNow = true;
    return identity;
}

bool GetOsVersion(unsigned& major, unsigned& minor, unsigned& build)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (!ntdll)
        return false;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    auto getVersion =
        reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (!getVersion)
        return false;
    OSVERSIONINFOEXW version = {};
    // RtlGetVersion requires the structure's size to be set before the call.
    version.dwOSVersionInfoSize = sizeof(version);
    if (getVersion(&version) != 0)
        return false;
    major = version.dwMajorVersion;
    minor = version.dwMinorVersion;
    build = version.dwBuildNumber;
    return true;
}

int SettingsIncrementSessionCount()
{
    std::string value;
    if (FAILED(ReadRegistryString(MakerRoot(), MakerKey().c_str(), "SessionCount", value, true)))
        value.clear();
    // Counted by the player's rule: both programs count into the one value.
    const int count = NextSessionCount(value);
    // The write's result is not checked: this report still carries the new count, but the next run
    // starts from the old one.
    WriteRegistryValue(MakerRoot(), MakerKey().c_str(), "SessionCount", std::to_string(count).c_str(), true);
    return count;
}

void SendSettingsUsageReport(const MonitorRecord* monitors, unsigned monitorCount)
{
    if (SettingsIsAnalyticsDisabled())
        return;
    ClientIdentity identity = SettingsGetClientGuid();
    if (identity.text.empty())
        return;
    // Counted only after the opt-out and identity checks, so a run stopped by either leaves the
    // shared counter alone.
    int sessions = SettingsIncrementSessionCount();
    std::shared_ptr<IUsageReportClient> client = CreateUsageReportClient(identity.text, sessions, identity.createdNow);
    // Stored before the null check, so a null result also replaces an earlier client.
    SetUsageReportClient(client);
    if (!client)
        return;
    const std::string appName = "Tarnwick";
    client->SetAppName(appName);
    client->SetAppVersion("1.0.5");
    char text[64];
    snprintf(text, sizeof(text), "%ux%u", static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)),
             static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN)));
    client->SetScreenResolution(text);
    const std::string language = GetInstallerLanguage();
    client->SetUserLanguage(language);
    client->SetUserProperty("language", language);
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
    if (GetOsVersion(major, minor, build))
    {
        snprintf(text, sizeof(text), "%i.%i.%i", static_cast<int>(major), static_cast<int>(minor),
                 static_cast<int>(build));
        client->SetUserProperty("os_version", text);
    }
    client->SetUserProperty("screen_count", std::to_string(monitorCount));
    for (unsigned i = 0; i < monitorCount; ++i)
    {
        const MonitorRecord& monitor = monitors[i];
        // Size comes from the edges: left 1920 and right 3840 give a width of 1920, wherever the
        // monitor lies on the desktop.
        snprintf(text, sizeof(text), "%ix%i", static_cast<int>(monitor.right - monitor.left),
                 static_cast<int>(monitor.bottom - monitor.top));
        // The first monitor's name has no number and the second is "screen_size2", so numbers
        // count from one.
        client->SetUserProperty(i == 0 ? std::string("screen_size") : "screen_size" + std::to_string(i + 1), text);
    }
    std::string country = GetUserCountryCode();
    if (!country.empty())
        client->SetUserProperty("country", country);
    std::string displayLanguage = GetUserInterfaceLanguageCode();
    if (!displayLanguage.empty())
        client->SetUserProperty("os_language", displayLanguage);
    // Comes last, when the properties are already set.
    client->ScreenView(appName + "/Settings");
}
