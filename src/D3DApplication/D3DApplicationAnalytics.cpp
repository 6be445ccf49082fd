// The frame's side of the usage reports: the start of the report client after the device is up, and the
// keep-alive hits of the run loop.
#include "Engine/CD3DApplication.h"

#include "Engine/CMultimediaTimer.h"
#include "Engine/GoogleAnalytics4.h"
#include "Engine/IHttpClient.h"
#include "Engine/ReportSettings.h"
#include "Engine/UsageReportIdentity.h"

#include <cstdio>

namespace
{
// Seconds after which the loop sends a keep-alive, and after which that keep-alive is a full screen view.
constexpr double kKeepAliveSeconds = 300.0;
constexpr double kScreenViewSeconds = 1800.0;

std::string Underscored(std::string text)
{
    for (char& c : text)
    {
        if (c == ' ')
            c = '_';
    }
    return text;
}
} // namespace

void CD3DApplication::StartAnalytics()
{
    const std::string build = GetBuildHash();
    const std::string appName = Underscored(GetAppName());
    const std::string appVersion = GetAppVersion();

    const std::pair<std::string, bool> client = GetClientGuid();
    if (client.first.empty())
        return;
    const int sessionCount = IncrementSessionCount();
    // The identity and the count are kept on every start, as the settings program keeps them; only sending waits
    // for the maker's measurement id and collection host.
    const ReportSettings settings = ReportSettings::Read();
    if (!settings.UsageReportsConfigured())
        return;
    m_pAnalytics = std::make_shared<GoogleAnalytics4>(
        sessionCount, client.second, client.first, settings,
        m_System.usageReportTransport ? m_System.usageReportTransport(settings) : nullptr);
    GoogleAnalytics4& analytics = *m_pAnalytics;

    analytics.SetAppName(appName);
    const size_t underscore = build.rfind('_');
    analytics.SetAppVersion(appVersion + "." +
                            (underscore == std::string::npos ? build : build.substr(underscore + 1)));

    const D3DPRESENT_PARAMETERS& parameters = m_pd3dppInUse ? *m_pd3dppInUse : m_d3dpp;
    char text[64];
    snprintf(text, sizeof(text), "%ux%u", static_cast<unsigned>(parameters.BackBufferWidth),
             static_cast<unsigned>(parameters.BackBufferHeight));
    analytics.SetScreenResolution(text);
    const std::string language = GetLanguage();
    analytics.SetUserLanguage(language);

    analytics.SetUserProperty("language", language);
    const std::string os = GetOsBuildVersion();
    if (!os.empty())
        analytics.SetUserProperty("os_version", os);
    analytics.SetUserProperty("is_wallpaper", m_bWallpaperMode ? "True" : "False");
    snprintf(text, sizeof(text), "%u", static_cast<unsigned>(m_MonitorCount));
    analytics.SetUserProperty("screen_count", text);
    for (uint32_t i = 0; i < m_MonitorCount && i < kMaxMonitors; ++i)
    {
        const RECT& screen = m_Monitors[i].rcScreen;
        snprintf(text, sizeof(text), "%ix%i", static_cast<int>(screen.right - screen.left),
                 static_cast<int>(screen.bottom - screen.top));
        char key[32];
        snprintf(key, sizeof(key), "screen_size%i", static_cast<int>(i + 1));
        analytics.SetUserProperty(i == 0 ? std::string("screen_size") : std::string(key), text);
    }
    const std::string country = GetUserCountryCode();
    if (!country.empty())
        analytics.SetUserProperty("country", country);
    const std::string osLanguage = GetUserInterfaceLanguageCode();
    if (!osLanguage.empty())
        analytics.SetUserProperty("os_language", osLanguage);

    m_ScreenName = appName + "/" + (m_bWallpaperMode ? "Wallpaper" : "Screensaver");
    const double now = m_pAppTimer ? m_pAppTimer->GetTime() : 0.0;
    analytics.Timing(static_cast<uint32_t>(now * 1000.0));
    analytics.ScreenView(m_ScreenName);
    m_fLastKeepAliveTime = static_cast<float>(now);
}

void CD3DApplication::SendKeepAlive()
{
    if (!m_pAppTimer)
        return;
    // Read on every idle pass, reports or not: while no frame is drawn (a display off for weeks) the reads still come
    // less than a wrap of the tick count apart.
    const double now = m_pAppTimer->GetTime();
    if (!m_pAnalytics)
        return;
    const double since = now - m_fLastKeepAliveTime;
    if (since <= kKeepAliveSeconds)
        return;
    if (since > kScreenViewSeconds)
        m_pAnalytics->ScreenView(m_ScreenName);
    else
        m_pAnalytics->Event("supportSession");
    m_fLastKeepAliveTime = static_cast<float>(now);
}
