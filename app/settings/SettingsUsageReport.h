#pragma once
// The one usage report the configuration dialog sends when it opens, under the client identity and session
// counter that the player shares.
#include <string>
#include <vector>

struct MonitorRecord;

struct ClientIdentity
{
    std::string text;
    bool createdNow = false;
};

bool SettingsIsAnalyticsDisabled();
ClientIdentity SettingsGetClientGuid();
int SettingsIncrementSessionCount();
std::string FormatGuid();
// Windows' own version numbers through ntdll's RtlGetVersion; false when the library or the function is missing.
bool GetOsVersion(unsigned& major, unsigned& minor, unsigned& build);

// Sends the settings screen's report with the monitors' sizes; nothing when reports are off.
void SendSettingsUsageReport(const MonitorRecord* monitors, unsigned monitorCount);
