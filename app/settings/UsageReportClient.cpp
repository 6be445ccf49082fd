/*
 * Builds the reporting client from settings read afresh on each call, and returns null when they
 * are not configured, which callers take as nothing to send.
 */
#include "UsageReportClient.h"

#include "Engine/ReportSettings.h"

std::shared_ptr<IUsageReportClient> UsageReportClient::Create(const std::string& clientId, int sessionCount,
                                                              bool firstVisit)
{
    const ReportSettings settings = ReportSettings::Read();
    if (!settings.UsageReportsConfigured())
        return nullptr;
    return std::make_shared<UsageReportClient>(
        std::make_unique<GoogleAnalytics4>(sessionCount, firstVisit, clientId, settings));
}
