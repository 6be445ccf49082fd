#pragma once
// Usage reports in the measurement-protocol format: every hit is one POST of "/g/collect?" and a query string
// that carries all data, handed to the asynchronous transport and forgotten.
#include "Engine/IHttpClient.h"
#include "Engine/ReportSettings.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class GoogleAnalytics4
{
  public:
    typedef std::map<std::string, std::string> Parameters;

    // The clock, the random numbers and the system's user agent; tests pass their own.
    struct SystemCalls
    {
        std::function<uint32_t()> milliseconds;
        std::function<int()> random;
        std::function<std::string()> systemUserAgent;

        SystemCalls();
    };

    // The maker's measurement id, collection host and origin come from the settings; the transport is a
    // CInternetClient to the collection host unless one is given.
    GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId,
                     const ReportSettings& settings = ReportSettings::Read(),
                     std::unique_ptr<IHttpClient> transport = nullptr, SystemCalls calls = SystemCalls());
    virtual ~GoogleAnalytics4();

    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    void SetScreenResolution(const std::string& text);
    void SetUserLanguage(const std::string& text);
    void SetUserProperty(const std::string& key, const std::string& value);

    void Event(const std::string& name);
    void ScreenView(const std::string& name);
    void Timing(uint32_t milliseconds);
    void SendEvent(const std::string& name, Parameters parameters);
    void Post(const std::string& path);

    std::string GetUserAgent();
    void BuildHeaders();

    const std::string& GetBaseQuery() const { return m_BaseQuery; }
    const std::string& GetPageLocation() const { return m_PageLocation; }
    int GetSessionNumber() const { return m_SessionNumber; }
    int GetHitCounter() const { return m_HitCounter; }
    IHttpClient* GetTransport() const { return m_pTransport.get(); }

  private:
    SystemCalls m_System;
    std::unique_ptr<IHttpClient> m_pTransport;
    std::string m_ClientId;
    std::string m_BaseQuery;
    std::string m_ScreenResolution;
    std::string m_UserLanguage;
    std::string m_AppVersion;
    // "undefined" once the transport exists; empty while the constructor takes the fallback user agent.
    std::string m_AppName;
    uint32_t m_LastHitTime = 0;
    std::string m_PageLocation;
    int m_SessionCount = 0;
    int m_SessionNumber = 0;
    int m_HitCounter = 0;
    bool m_bFirstVisit = false;
    std::string m_Origin;
    Parameters m_UserProperties;
};

// Every byte but ASCII letters, digits and "-_.~" as "%" and two upper-case hexadecimal digits.
std::string UrlEncode(const std::string& text);
