// The usage-report hits as they go on the wire: query strings byte for byte, field order, the numeric and text
// prefixes, percent-encoding, session fields and the header block.
#include "Engine/GoogleAnalytics4.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct SentRequest
{
    std::string verb;
    std::string path;
    // Tells a body that was passed but is empty from a null one; the body text is empty in both
    // cases.
    bool hasBody = false;
    std::string body;
    std::string referrer;
};

// Keeps every request and header block instead of sending them.
class RecordingTransport : public IHttpClient
{
  public:
    // Both pointers lead to members of the fixture. The client sends a last hit while it is
    // destroyed, so they must still be valid then.
    explicit RecordingTransport(std::vector<SentRequest>* sent, std::string* headers)
        : m_pSent(sent), m_pHeaders(headers)
    {
    }
    void SetHeaders(const char* text) override { *m_pHeaders = text ? text : ""; }
    bool SendRequest(const char* verb, const char* path, const char* optional, const char* referrer) override
    {
        m_pSent->push_back({verb, path, optional != nullptr, optional ? optional : "", referrer ? referrer : ""});
        // Every request is reported as failed. The hit counter goes up all the same, as the tests
        // on it show.
        return false;
    }

  private:
    std::vector<SentRequest>* m_pSent;
    std::string* m_pHeaders;
};

// Runs the real client on a scripted clock, scripted random numbers and a recording transport, so
// every byte of a query can be foretold. A test fills the scripts before it calls MakeClient,
// because the client draws from them as soon as it is built.
class UsageReportQuery : public testing::Test
{
  protected:
    std::unique_ptr<GoogleAnalytics4> MakeClient(int sessionCount, bool firstVisit, const std::string& clientId,
                                                 const std::string& origin = "https://maker.test")
    {
        ReportSettings settings;
        settings.measurementId = "G-TEST123";
        settings.collectionHost = "collect.test";
        settings.origin = origin;
        GoogleAnalytics4::SystemCalls calls;
        // Hands out the scripted readings in order and then repeats the last one, so time stands
        // still once the script is used up. The lambdas hold a pointer to the fixture, so a client
        // must not outlive it.
        calls.milliseconds = [this] {
            uint32_t value = m_Clock.empty() ? m_LastClock : m_Clock.front();
            if (!m_Clock.empty())
                m_Clock.pop_front();
            m_LastClock = value;
            return value;
        };
        // Gives 0 once the script is empty, which is why the tests without one expect _p=0.
        calls.random = [this] {
            int value = m_Random.empty() ? 0 : m_Random.front();
            if (!m_Random.empty())
                m_Random.pop_front();
            return value;
        };
        calls.systemUserAgent = [this] { return m_UserAgent; };
        return std::make_unique<GoogleAnalytics4>(sessionCount, firstVisit, clientId, settings,
                                                  std::make_unique<RecordingTransport>(&m_Sent, &m_Headers), calls);
    }

    // An index past the end gives an empty path, so a hit that was never sent shows up as a failed
    // comparison and not as a read out of bounds.
    std::string PathOf(size_t index) const { return index < m_Sent.size() ? m_Sent[index].path : std::string(); }

    std::deque<uint32_t> m_Clock;
    uint32_t m_LastClock = 0;
    std::deque<int> m_Random;
    std::string m_UserAgent = "TestAgent/1.0";
    std::vector<SentRequest> m_Sent;
    std::string m_Headers;
};
} // namespace

// The first random number, 4242, is the session number; 17, 18 and 19 go to the hits as _p. The
// first hit's _et is 1250 - 1000 = 250, and the last one's is 0 from the equal readings of 1300.
// ScreenView sends two hits, a page_view and an event of its own name, so two calls make three
// requests.
TEST_F(UsageReportQuery, StartHitsOfAFirstVisitByteForByte)
{
    m_Clock = {1000, 1250, 1300, 1300};
    m_Random = {4242, 17, 18, 19};
    auto client = MakeClient(7, true, "0A1B2C3D-0000-4000-8000-00000000ABCD");
    client->SetAppName("Tarnwick_3D");
    client->SetAppVersion("1.0.5");
    client->SetScreenResolution("1920x1080");
    client->SetUserLanguage("en");
    client->SetUserProperty("screen_count", "2");
    client->Timing(1500);
    client->ScreenView("Tarnwick_3D/Screensaver");

    const std::string base = "/g/collect?v=2&tid=G-TEST123&cid=0A1B2C3D-0000-4000-8000-00000000ABCD&seg=1"
                             "&sr=1920x1080&ul=en";
    // User properties close each query. The numeric screen_count comes last because "up." sorts
    // before "upn".
    const std::string user = "&up.app_name=Tarnwick_3D&up.app_version=1.0.5&upn.screen_count=2";
    ASSERT_EQ(m_Sent.size(), 3u);
    EXPECT_EQ(PathOf(0), base + "&_et=250&_fv=1&_p=17&_s=1&_ss=1&en=timing&epn.value=1500&sct=7&sid=4242" + user);
    // The page_view goes without engagement time and session number, unlike the hits on either
    // side of it.
    EXPECT_EQ(PathOf(1), base +
                             "&_p=18&_s=2&dl=Tarnwick_3D%2FScreensaver&dt=Tarnwick_3D%2FScreensaver&en=page_view"
                             "&sct=7" +
                             user);
    EXPECT_EQ(PathOf(2), base +
                             "&_et=0&_p=19&_s=3&dl=Tarnwick_3D%2FScreensaver&dt=Tarnwick_3D%2FScreensaver"
                             "&en=ScreenView&ep.page_location=Tarnwick_3D%2FScreensaver"
                             "&ep.page_title=Tarnwick_3D%2FScreensaver&sct=7&sid=4242" +
                             user);
    for (const SentRequest& request : m_Sent)
    {
        EXPECT_EQ(request.verb, "POST");
        // The data is all in the path; the body is passed, but empty.
        EXPECT_TRUE(request.hasBody);
        EXPECT_EQ(request.body, "");
        EXPECT_EQ(request.referrer, "Application");
    }
}

// The hit counter _s starts at 1 and _ss=1 goes only with that first hit. The client was built
// with firstVisit false, so _fv stays away even there.
TEST_F(UsageReportQuery, SessionStartAndFirstVisitOnlyOnTheFirstHit)
{
    auto client = MakeClient(3, false, "ID");
    client->Event("one");
    client->Event("two");
    client->Event("three");
    ASSERT_EQ(m_Sent.size(), 3u);
    EXPECT_NE(PathOf(0).find("&_s=1&_ss=1&"), std::string::npos);
    EXPECT_EQ(PathOf(1).find("_ss="), std::string::npos);
    EXPECT_NE(PathOf(1).find("&_s=2&"), std::string::npos);
    EXPECT_NE(PathOf(2).find("&_s=3&"), std::string::npos);
    // Not created in this run: no first-visit field at all.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(PathOf(i).find("_fv"), std::string::npos) << i;
    EXPECT_EQ(client->GetHitCounter(), 3);
}

// The event's own name never reaches the wire. Before any screen is shown the location and title
// fields are left out; later they carry the last screen. ScreenView takes hits 2 and 3, so the
// second supportSession is hit 4, at index 3.
TEST_F(UsageReportQuery, SupportSessionIsAPageViewWithTheLastScreen)
{
    m_Random = {5};
    auto client = MakeClient(1, false, "ID");
    client->Event("supportSession");
    EXPECT_EQ(PathOf(0), "/g/collect?v=2&tid=G-TEST123&cid=ID&seg=1&_p=0&_s=1&_ss=1&en=page_view&sct=1");
    client->ScreenView("App/Wallpaper");
    client->Event("supportSession");
    ASSERT_EQ(m_Sent.size(), 4u);
    EXPECT_EQ(PathOf(3),
              "/g/collect?v=2&tid=G-TEST123&cid=ID&seg=1&_p=0&_s=4&dl=App%2FWallpaper&dt=App%2FWallpaper&en=page_view"
              "&sct=1");
    EXPECT_EQ(client->GetPageLocation(), "App/Wallpaper");
}

struct PrefixCase
{
    const char* value;
    // The prefix for an event parameter; the one for a user property follows from it, "epn" going
    // with "upn" and "ep" with "up".
    const char* field;
};

class UsageReportPrefix : public UsageReportQuery, public testing::WithParamInterface<PrefixCase>
{
};

// Numeric means one or more digits and nothing else, so "-1", "4.2" and an empty value go as text.
// The value is sent as written: "0042" keeps its zeros.
TEST_P(UsageReportPrefix, NumericValuesGoWithTheNumericPrefix)
{
    auto client = MakeClient(1, false, "ID");
    client->SetUserProperty("prop", GetParam().value);
    client->SendEvent("custom", {{"param", GetParam().value}});
    ASSERT_EQ(m_Sent.size(), 1u);
    const std::string field = GetParam().field;
    EXPECT_NE(PathOf(0).find("&" + field + ".param=" + GetParam().value + "&"), std::string::npos) << PathOf(0);
    const std::string userField = field == "epn" ? "upn" : "up";
    // No closing "&" is looked for, as the user property is the last field of the query.
    EXPECT_NE(PathOf(0).find("&" + userField + ".prop=" + GetParam().value), std::string::npos) << PathOf(0);
}

INSTANTIATE_TEST_SUITE_P(Values, UsageReportPrefix,
                         testing::Values(PrefixCase{"0042", "epn"}, PrefixCase{"7", "epn"}, PrefixCase{"4.2", "ep"},
                                         PrefixCase{"", "ep"}, PrefixCase{"-1", "ep"}, PrefixCase{"12a", "ep"}));

// Fields are sorted by bytes with their prefix on: "ep.b_text" comes before "epn.a_num", and
// "Beta" before "zeta". The caller's session_id and engagement_time_msec do not get through; the
// client's own sid=9 and _et=30 (130 - 100) are sent instead. The parameter debug_mode turns into
// _dbg=1 even though its text is "false".
TEST_F(UsageReportQuery, EventFieldsInByteOrder)
{
    m_Clock = {100, 130};
    m_Random = {9, 33};
    auto client = MakeClient(12, true, "ID");
    client->SetUserProperty("zeta", "z");
    client->SetUserProperty("alpha", "01");
    client->SetUserProperty("Beta", "b");
    client->SendEvent("ev", {{"debug_mode", "false"},
                             {"b_text", "x"},
                             {"a_num", "5"},
                             {"session_id", "999"},
                             {"engagement_time_msec", "999"}});
    EXPECT_EQ(PathOf(0), "/g/collect?v=2&tid=G-TEST123&cid=ID&seg=1&_dbg=1&_et=30&_fv=1&_p=33&_s=1&_ss=1&en=ev"
                         "&ep.b_text=x&epn.a_num=5&sct=12&sid=9&up.Beta=b&up.zeta=z&upn.alpha=01");
}

struct EncodingCase
{
    const char* text;
    const char* encoded;
};

class UsageReportEncoding : public testing::TestWithParam<EncodingCase>
{
};

// Works byte by byte without regard to the character set: a two-byte UTF-8 letter gives two
// escapes, and a lone 0xFF is encoded like any other byte. A blank becomes %20, not "+". A percent
// sign is encoded too, so text that is already encoded must not be passed in again.
TEST_P(UsageReportEncoding, PercentEncodesAllButUnreservedBytes)
{
    EXPECT_EQ(UrlEncode(GetParam().text), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(Texts, UsageReportEncoding,
                         testing::Values(EncodingCase{"aZ09-_.~", "aZ09-_.~"}, EncodingCase{"a b", "a%20b"},
                                         EncodingCase{"A/B", "A%2FB"}, EncodingCase{"x+y=z&w", "x%2By%3Dz%26w"},
                                         EncodingCase{"\xC3\xA9\xFF", "%C3%A9%FF"}, EncodingCase{"%", "%25"},
                                         EncodingCase{"", ""}));

// Encoding the values keeps a "&" or "=" inside them from starting a field of its own. Keys are
// sent as given, so callers must choose ones that need no encoding.
TEST_F(UsageReportQuery, ClientIdResolutionAndLanguageAreEncodedKeysAreNot)
{
    auto client = MakeClient(1, false, "a b&c=d");
    client->SetScreenResolution("1920 x 1080");
    client->SetUserLanguage("en&x=1");
    client->SetUserProperty("k k", "v v");
    client->SendEvent("e", {{"p/q", "r s"}});
    ASSERT_EQ(m_Sent.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(
        PathOf(0).rfind("/g/collect?v=2&tid=G-TEST123&cid=a%20b%26c%3Dd&seg=1&sr=1920%20x%201080&ul=en%26x%3D1&", 0),
        0u)
        << PathOf(0);
    EXPECT_NE(PathOf(0).find("&ep.p/q=r%20s&"), std::string::npos) << PathOf(0);
    EXPECT_NE(PathOf(0).find("&up.k k=v%20v"), std::string::npos) << PathOf(0);
}

// The setter adds to the base query and does not replace an earlier value, so each client should
// have it called once.
TEST_F(UsageReportQuery, SecondCallsAppendSecondCopies)
{
    auto client = MakeClient(1, false, "ID");
    client->SetScreenResolution("800x600");
    client->SetScreenResolution("1024x768");
    EXPECT_EQ(client->GetBaseQuery(), "v=2&tid=G-TEST123&cid=ID&seg=1&sr=800x600&sr=1024x768");
}

// The system's user agent is empty here, and the line is made from the application's name and
// version. The block set while the client is built is replaced as a whole, not added to.
TEST_F(UsageReportQuery, HeaderBlockAfterNameAndVersion)
{
    m_UserAgent = "";
    auto client = MakeClient(1, false, "ID");
    // Before any name: the transport's default block.
    EXPECT_EQ(m_Headers, "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8");
    client->SetAppName("Tarnwick");
    client->SetAppVersion("1.0.5");
    EXPECT_EQ(m_Headers, "User-Agent: Tarnwick/1.0.5\nContent-Length: 0\nContent-Type: text/plain; charset=utf-8\n"
                         "Origin: https://maker.test\nsec-fetch-site: cross-site\nsec-fetch-mode: no-cors\n"
                         "sec-fetch-dest: empty\nConnection: close\n");
}

// Setting the name is enough to build the block. The user agent is the system's, and an empty
// origin drops its line entirely instead of sending it without a value.
TEST_F(UsageReportQuery, HeaderBlockWithoutOriginLeavesTheLineOut)
{
    auto client = MakeClient(1, false, "ID", "");
    client->SetAppName("Tarnwick");
    EXPECT_EQ(m_Headers, "User-Agent: TestAgent/1.0\nContent-Length: 0\nContent-Type: text/plain; charset=utf-8\n"
                         "sec-fetch-site: cross-site\nsec-fetch-mode: no-cors\nsec-fetch-dest: empty\n"
                         "Connection: close\n");
}

// The session number is the first random value, unchanged; 32767 is the largest that rand gives in
// Microsoft's C runtime.
TEST_F(UsageReportQuery, SessionNumberStaysInRandRange)
{
    m_Random = {32767};
    auto client = MakeClient(1, false, "ID");
    EXPECT_EQ(client->GetSessionNumber(), 32767);
}

// The hit leaves from the destructor. The record belongs to the fixture, so it can still be read
// once the client is gone.
TEST_F(UsageReportQuery, DestroyingTheClientSendsEnd)
{
    auto client = MakeClient(1, false, "ID");
    client.reset();
    ASSERT_EQ(m_Sent.size(), 1u);
    EXPECT_NE(PathOf(0).find("&en=end&"), std::string::npos) << PathOf(0);
}

// A millisecond tick count of 32 bits starts again at 0 after about 49.7 days. Unsigned
// subtraction still gives the true span: 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms.
TEST_F(UsageReportQuery, EngagementTimeWrapsAsUnsigned)
{
    m_Clock = {0xFFFFFFF0u, 0x10u};
    auto client = MakeClient(1, false, "ID");
    client->Event("e");
    EXPECT_NE(PathOf(0).find("&_et=32&"), std::string::npos) << PathOf(0);
}
