/*
 * Reads the settings for usage reports and error mail and tells whether each of the two can run.
 * GetLocation hands out one shared record with the registry key, ports and roots file, so changes
 * to it have to be made before Read. Read returns an independent snapshot, and the two checks look
 * only at that snapshot.
 */
#include "Engine/ReportSettings.h"

#include "Engine/Log.h"
#include "Engine/RegistryUtils.h"

#include <atomic>

namespace
{
// A failed read gives an empty string, which is what the checks below count as not configured.
std::string ReadValue(const ReportSettings::Location& location, const char* name)
{
    std::string value;
    if (FAILED(ReadRegistryString(location.root, location.key.c_str(), name, value, true)))
        value.clear();
    return value;
}

void LogOnce(std::atomic<bool>& logged, const char* text)
{
    // The exchange sets the flag and returns its old value in one step, so of several threads
    // arriving together only one writes the line.
    if (!logged.exchange(true))
        LogPrintf(&g_MainLog, "%s", text);
}
} // namespace

ReportSettings::Location& ReportSettings::GetLocation()
{
    static Location location;
    return location;
}

ReportSettings ReportSettings::Read()
{
    const Location& location = GetLocation();
    ReportSettings settings;
    settings.supportMailAddress = ReadValue(location, "SupportMailAddress");
    settings.mailDomain = ReadValue(location, "SupportMailDomain");
    settings.mailExchanger = ReadValue(location, "SupportMailExchanger");
    settings.senderName = ReadValue(location, "SupportMailSenderName");
    settings.supportWebPage = ReadValue(location, "SupportWebPage");
    settings.measurementId = ReadValue(location, "UsageReportMeasurementId");
    settings.collectionHost = ReadValue(location, "UsageReportCollectionHost");
    settings.origin = ReadValue(location, "UsageReportOrigin");
    // The ports and the roots file are copied from the location record; they are not registry
    // values.
    settings.mailPort = location.mailPort;
    settings.collectionPort = location.collectionPort;
    settings.mailRootsFile = location.mailRootsFile;
    return settings;
}

bool ReportSettings::UsageReportsConfigured() const
{
    // The flag belongs to the function and not to the object, so the line appears once per process
    // however many snapshots are checked.
    static std::atomic<bool> logged(false);
    if (!measurementId.empty() && !collectionHost.empty())
        return true;
    LogOnce(logged, "Usage reports are off: no measurement id or collection host configured\n");
    return false;
}

// All four values are needed; a single empty one turns the mail off.
bool ReportSettings::ErrorMailConfigured() const
{
    static std::atomic<bool> logged(false);
    if (!supportMailAddress.empty() && !mailDomain.empty() && !mailExchanger.empty() && !senderName.empty())
        return true;
    LogOnce(logged, "Error report mail is off: no support mail address, mail domain, exchanger or sender configured\n");
    return false;
}
