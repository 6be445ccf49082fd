/*
 * Reports usage events as HTTP POST requests whose data is all in the query string. The
 * constructor and the resolution and language setters build a base query; SendEvent copies it,
 * adds the fields of one event and gives the result to the transport. Hit counter, first-visit
 * flag, time of the last hit and last page location pass from one event to the next, so the order
 * of events matters. Name, version and the other settings should be in place before the first
 * event, because they affect only later requests.
 */
#include "Engine/GoogleAnalytics4.h"

#include "Engine/CInternetClient.h"

#include <windows.h>
#include <mmsystem.h>
#include <urlmon.h>

#include <cstdlib>

namespace
{
const char kDefaultHeaders[] = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";

// At least one character, and all of them decimal digits.
bool IsNumeric(const std::string& value)
{
    // Signs and decimal points do not count as digits, so "-5" and "1.5" are sent as text
    // parameters.
    if (value.empty())
        return false;
    for (char c : value)
    {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Any failure gives an empty string, which makes GetUserAgent fall back to the application name
// and version.
std::string ObtainSystemUserAgent()
{
    char agent[1024] = {};
    DWORD size = sizeof(agent);
    if (FAILED(ObtainUserAgentString(0, agent, &size)))
        return std::string();
    agent[sizeof(agent) - 1] = '\0';
    return agent;
}
} // namespace

// Works byte by byte, so a space becomes %20 and a two-byte UTF-8 character becomes two escapes.
// The loop variable must be unsigned: a negative char would index outside kHex.
std::string UrlEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (unsigned char c : text)
    {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == '~';
        if (plain)
        {
            encoded += static_cast<char>(c);
        }
        else
        {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

// The default sources of time, random numbers and user agent; a caller can pass others to the
// constructor to get repeatable requests.
GoogleAnalytics4::SystemCalls::SystemCalls()
    : milliseconds([] { return static_cast<uint32_t>(timeGetTime()); }), random([] { return rand(); }),
      systemUserAgent(&ObtainSystemUserAgent)
{
}

GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId,
                                   const ReportSettings& settings, std::unique_ptr<IHttpClient> transport,
                                   SystemCalls calls)
    : m_System(std::move(calls)), m_ClientId(clientId), m_SessionCount(sessionCount), m_bFirstVisit(firstVisit),
      m_Origin(settings.origin)
{
    // The client id goes through UrlEncode like every other value: it comes from the registry.
    m_BaseQuery = "v=2&tid=" + UrlEncode(settings.measurementId) + "&cid=" + UrlEncode(clientId) + "&seg=1";
    m_SessionNumber = (m_System.random() % 1000000001);
    // Starting the clock here makes the first event report the time since construction.
    m_LastHitTime = m_System.milliseconds();
    if (transport)
    {
        m_pTransport = std::move(transport);
    }
    else
    {
        auto client = std::make_unique<CInternetClient>(GetUserAgent().c_str());
        client->SetHost(settings.collectionHost.c_str());
        client->SetPort(settings.collectionPort);
        m_pTransport = std::move(client);
    }
    // These headers serve until SetAppName or SetAppVersion has BuildHeaders make the full set.
    m_pTransport->SetHeaders(kDefaultHeaders);
    m_AppName = "undefined";
}

// The closing event goes out from the destructor body, while the transport member still exists.
GoogleAnalytics4::~GoogleAnalytics4()
{
    Event("end");
}

void GoogleAnalytics4::SetAppName(const std::string& name)
{
    m_AppName = name;
    SetUserProperty("app_name", name);
    BuildHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version)
{
    m_AppVersion = version;
    SetUserProperty("app_version", version);
    BuildHeaders();
}

// Call it once: the value is appended to the base query, not replaced there. The same holds for
// SetUserLanguage.
void GoogleAnalytics4::SetScreenResolution(const std::string& text)
{
    m_ScreenResolution = text;
    m_BaseQuery += "&sr=" + UrlEncode(text);
}

void GoogleAnalytics4::SetUserLanguage(const std::string& text)
{
    m_UserLanguage = text;
    m_BaseQuery += "&ul=" + UrlEncode(text);
}

// A property goes out with every later event; setting the same key again replaces its value.
void GoogleAnalytics4::SetUserProperty(const std::string& key, const std::string& value)
{
    m_UserProperties[key] = value;
}

void GoogleAnalytics4::Event(const std::string& name)
{
    SendEvent(name == "supportSession" ? std::string("page_view") : name, Parameters());
}

// The page_view must go first: SendEvent stores its page_location, and the ScreenView event after
// it then carries the new page.
void GoogleAnalytics4::ScreenView(const std::string& name)
{
    Parameters parameters;
    parameters["page_location"] = name;
    parameters["page_title"] = name;
    SendEvent("page_view", parameters);
    SendEvent("ScreenView", parameters);
}

void GoogleAnalytics4::Timing(uint32_t milliseconds)
{
    Parameters parameters;
    parameters["value"] = std::to_string(milliseconds);
    SendEvent("timing", parameters);
}

// Each call counts as one hit, whatever the transport makes of it. Page views contribute only
// their page_location; other events send all their parameters.
void GoogleAnalytics4::SendEvent(const std::string& name, Parameters parameters)
{
    std::string query = m_BaseQuery;

    const uint32_t now = m_System.milliseconds();
    parameters["session_id"] = std::to_string(m_SessionNumber);
    // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967290 to 10
    // gives 16.
    parameters["engagement_time_msec"] = std::to_string(static_cast<uint32_t>(now - m_LastHitTime));
    m_LastHitTime = now;

    Parameters fields;
    // Sent once per object, with the first event, because the flag is cleared at once.
    if (m_bFirstVisit)
    {
        fields["_fv"] = "1";
        m_bFirstVisit = false;
    }
    if (m_HitCounter == 0)
    {
        fields["_ss"] = "1";
        m_HitCounter = 1;
    }
    else
    {
        ++m_HitCounter;
    }
    fields["sct"] = std::to_string(m_SessionCount);
    fields["_s"] = std::to_string(m_HitCounter);
    // The cast and the modulus keep the number between 0 and 2147483647 even if the random source
    // returns a negative value.
    fields["_p"] = std::to_string(static_cast<unsigned>(m_System.random()) % 2147483648u);
    fields["en"] = name;

    if (name == "page_view")
    {
        auto location = parameters.find("page_location");
        if (location != parameters.end())
            m_PageLocation = location->second;
    }
    else
    {
        // Three keys have short names of their own. The others are prefixed by type: value = "250"
        // becomes epn.value, while a text value gets ep.
        for (const auto& [key, value] : parameters)
        {
            if (key == "engagement_time_msec")
                fields["_et"] = value;
            else if (key == "session_id")
                fields["sid"] = value;
            else if (key == "debug_mode")
                fields["_dbg"] = "1";
            else
                fields[(IsNumeric(value) ? "epn." : "ep.") + key] = value;
        }
    }
    // The last page view's location is repeated with every later event, as both address and title.
    if (!m_PageLocation.empty())
    {
        fields["dl"] = m_PageLocation;
        fields["dt"] = m_PageLocation;
    }
    for (const auto& [key, value] : m_UserProperties)
        fields[(IsNumeric(value) ? "upn." : "up.") + key] = value;

    // Only values are encoded, so parameter and property keys must already be fit for a query
    // string.
    for (const auto& [key, value] : fields)
        query += "&" + key + "=" + UrlEncode(value);

    const std::string path = "/g/collect?" + query;
    m_pTransport->SendRequest("POST", path.c_str(), "", "Application");
}

// Sends the path as it is: the caller does the encoding, and the hit counter and times stay
// untouched.
void GoogleAnalytics4::Post(const std::string& path)
{
    m_pTransport->SendRequest("POST", path.c_str(), "", "Application");
}

// The system function may be unset or return nothing; then a name "Viewer" and version "1.2" give
// "Viewer/1.2".
std::string GoogleAnalytics4::GetUserAgent()
{
    std::string agent = m_System.systemUserAgent ? m_System.systemUserAgent() : std::string();
    if (agent.empty())
        agent = m_AppName + "/" + m_AppVersion;
    return agent;
}

// Run again after each change of name or version, because the fallback user agent contains both.
void GoogleAnalytics4::BuildHeaders()
{
    std::string headers = "User-Agent: " + GetUserAgent() + "\n";
    headers += "Content-Length: 0\n";
    headers += "Content-Type: text/plain; charset=utf-8\n";
    // Without a configured origin the line is left out rather than sent empty.
    if (!m_Origin.empty())
        headers += "Origin: " + m_Origin + "\n";
    headers += "sec-fetch-site: cross-site\n";
    headers += "sec-fetch-mode: no-cors\n";
    headers += "sec-fetch-dest: empty\n";
    headers += "Connection: close\n";
    m_pTransport->SetHeaders(headers.c_str());
}
