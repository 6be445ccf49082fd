#pragma once
// The usage-report client as the settings program uses it. The client itself comes with the player's usage
// reports; until a factory is installed no client exists and nothing is sent.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class IUsageReportClient
{
  public:
    virtual ~IUsageReportClient() = default;
    virtual void SetAppName(const std::string& name) = 0;
    virtual void SetAppVersion(const std::string& version) = 0;
    virtual void SetScreenResolution(const std::string& resolution) = 0;
    virtual void SetUserLanguage(const std::string& language) = 0;
    virtual void SetUserProperty(const std::string& name, const std::string& value) = 0;
    virtual void ScreenView(const std::string& path) = 0;
    virtual void Event(const std::string& name) = 0;
};

// Makes a client for a client identity, session count and first-visit flag; may return null (reports off).
typedef std::function<std::shared_ptr<IUsageReportClient>(const std::string&, int, bool)> UsageReportFactory;

void SetUsageReportFactory(UsageReportFactory factory);
// The process-wide client of the last report, or null.
std::shared_ptr<IUsageReportClient> GetUsageReportClient();
void SetUsageReportClient(std::shared_ptr<IUsageReportClient> client);
std::shared_ptr<IUsageReportClient> CreateUsageReportClient(const std::string& clientId, int sessionCount,
                                                            bool firstVisit);
