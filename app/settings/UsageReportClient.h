#pragma once
// The settings program's usage-report client: the player's measurement-protocol client behind the interface the
// settings dialog uses.
#include "IUsageReportClient.h"

#include "Engine/GoogleAnalytics4.h"

#include <memory>
#include <string>

class UsageReportClient : public IUsageReportClient
{
  public:
    explicit UsageReportClient(std::unique_ptr<GoogleAnalytics4> client) : m_pClient(std::move(client)) {}

    void SetAppName(const std::string& name) override { m_pClient->SetAppName(name); }
    void SetAppVersion(const std::string& version) override { m_pClient->SetAppVersion(version); }
    void SetScreenResolution(const std::string& resolution) override { m_pClient->SetScreenResolution(resolution); }
    void SetUserLanguage(const std::string& language) override { m_pClient->SetUserLanguage(language); }
    void SetUserProperty(const std::string& name, const std::string& value) override
    {
        m_pClient->SetUserProperty(name, value);
    }
    void ScreenView(const std::string& path) override { m_pClient->ScreenView(path); }
    void Event(const std::string& name) override { m_pClient->Event(name); }

    // The factory the program installs: a client over HTTPS to the configured collection host, or none (nothing
    // sent) while the maker's measurement id or collection host is not configured.
    static std::shared_ptr<IUsageReportClient> Create(const std::string& clientId, int sessionCount, bool firstVisit);

  private:
    std::unique_ptr<GoogleAnalytics4> m_pClient;
};
