// The asynchronous HTTP client against a local server: requests go out without waiting, arrive with their
// headers and release their records once; HTTPS refuses a server whose certificate it cannot verify.
//
// Wine builds its root store from the host's certificate bundle and keeps no roots added at run time, so no
// certificate made here can be trusted for WinINet: the delivery tests use plain HTTP (the client's non-secure
// mode), and the HTTPS tests show that unverifiable servers, of this host name or another, are refused.
#include "LocalServers.h"

#include "Engine/CInternetClient.h"
#include "Engine/GoogleAnalytics4.h"
#include "Engine/Log.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

namespace
{
using ReportTests::LocalServer;
using ReportTests::TestCertificate;

// Polls every 50 ms. The count is static in CInternetClient, so it covers the requests of all
// clients, not just the one a test holds. Time is counted in sleeps rather than read from a clock,
// so the real wait can run somewhat longer than timeoutMs.
bool WaitForNoPendingRequests(DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 50)
    {
        if (CInternetClient::PendingRequestCount() == 0)
            return true;
        Sleep(50);
    }
    // One more look after the last sleep: a request that ended during it still counts as success,
    // and a timeout of 0 checks exactly once.
    return CInternetClient::PendingRequestCount() == 0;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The two certificates are shared by the tests of a suite because making one runs a script that
// may take up to a minute. LocalServer wants a certificate even for plain HTTP, so every test here
// depends on them.
class InternetClient : public testing::Test
{
  protected:
    // googletest runs this once per suite, and the derived InternetClientRefuses is a suite of its
    // own, so the certificate files are made anew for it. TearDownTestSuite clears the pointers in
    // between.
    static void SetUpTestSuite()
    {
        s_pLocalhost = new TestCertificate("reports_localhost", "localhost");
        s_pWrongHost = new TestCertificate("reports_wronghost", "wronghost.invalid");
    }
    static void TearDownTestSuite()
    {
        delete s_pLocalhost;
        delete s_pWrongHost;
        s_pLocalhost = s_pWrongHost = nullptr;
    }
    // A failed assertion here keeps the test body from running, so the bodies may dereference both
    // pointers without checking.
    void SetUp() override
    {
        ASSERT_TRUE(s_pLocalhost->Ready()) << s_pLocalhost->Problem();
        ASSERT_TRUE(s_pWrongHost->Ready()) << s_pWrongHost->Problem();
    }
    // Runs after the body's local client and server are gone. A request left over here would be
    // counted in the next test, where exact counts of 0 or 1 are expected.
    void TearDown() override { EXPECT_TRUE(WaitForNoPendingRequests(20000)); }

    // SetSecure(false) selects plain HTTP; a client without that call is the one the HTTPS tests
    // use.
    static std::unique_ptr<CInternetClient> PlainClient(uint16_t port)
    {
        auto client = std::make_unique<CInternetClient>("ReportsTest/1.0");
        client->SetSecure(false);
        client->SetHost("127.0.0.1");
        client->SetPort(port);
        return client;
    }

    static TestCertificate* s_pLocalhost;
    static TestCertificate* s_pWrongHost;
};

TestCertificate* InternetClient::s_pLocalhost = nullptr;
TestCertificate* InternetClient::s_pWrongHost = nullptr;
} // namespace

TEST_F(InternetClient, PostReturnsAtOnceAndArrivesWithItsHeaders)
{
    // The last argument names the port and recording files in the current folder, so each server
    // needs its own name.
    LocalServer server("http", *s_pLocalhost, "http_post");
    // Port 0 means the script could not be started, or no port number was read within 200 tries of
    // 50 ms, about 10 seconds.
    ASSERT_NE(server.Port(), 0);
    auto client = PlainClient(server.Port());
    client->SetHeaders("X-One: 1\nX-Two: two");

    const DWORD started = GetTickCount();
    const bool finished = client->SendRequest("POST", "/g/collect?v=2&a=b", "", "Application");
    // The unsigned difference stays right even when the tick counter wraps between the two reads.
    EXPECT_LT(GetTickCount() - started, 2000u);
    // Both outcomes are valid: true for a request finished at once, false for one under way. In
    // the second case the error must say pending, or the send really failed.
    if (!finished)
    {
        EXPECT_EQ(client->GetLastErrorCode(), static_cast<DWORD>(ERROR_IO_PENDING));
    }

    ASSERT_TRUE(server.WaitForRequests(1, 20000)) << server.Recorded();
    const std::string recorded = server.Recorded();
    EXPECT_TRUE(Contains(recorded, "POST /g/collect?v=2&a=b HTTP/1.1\n")) << recorded;
    // The line breaks on both sides make this match a whole header line, and show that the block
    // given to SetHeaders was split into separate headers.
    EXPECT_TRUE(Contains(recorded, "\nX-One: 1\n")) << recorded;
    EXPECT_TRUE(Contains(recorded, "\nX-Two: two\n")) << recorded;
    EXPECT_TRUE(Contains(recorded, "\nReferer: Application\n")) << recorded;
    EXPECT_TRUE(Contains(recorded, "\nUser-Agent: ReportsTest/1.0\n")) << recorded;
    EXPECT_TRUE(Contains(recorded, "BODY-LENGTH 0")) << recorded;
    // The server records a request before the client has handled the answer, so the recording
    // alone does not show that the record was released.
    ASSERT_TRUE(WaitForNoPendingRequests(20000));
    // The completed request closed its own handle; closing the client afterwards must not close it again.
    client->Close();
    EXPECT_EQ(CInternetClient::PendingRequestCount(), 0u);
}

TEST_F(InternetClient, GetSendsNoBodyAndNoReferrerWhenNoneIsGiven)
{
    LocalServer server("http", *s_pLocalhost, "http_get");
    ASSERT_NE(server.Port(), 0);
    auto client = PlainClient(server.Port());
    client->SetHeaders(nullptr);
    client->Get("/page", nullptr);
    ASSERT_TRUE(server.WaitForRequests(1, 20000)) << server.Recorded();
    const std::string recorded = server.Recorded();
    EXPECT_TRUE(Contains(recorded, "GET /page HTTP/1.1\n")) << recorded;
    EXPECT_FALSE(Contains(recorded, "Referer:")) << recorded;
    EXPECT_TRUE(Contains(recorded, "BODY-LENGTH 0")) << recorded;
}

TEST_F(InternetClient, CloseBeforeCompletionReleasesTheRecordOnceAndTheClientOpensAgain)
{
    LocalServer server("http", *s_pLocalhost, "http_close");
    ASSERT_NE(server.Port(), 0);
    auto client = PlainClient(server.Port());
    client->SendRequest("POST", "/a", "", "Application");
    client->Close();
    EXPECT_TRUE(WaitForNoPendingRequests(20000));
    client->SendRequest("POST", "/b", "", "Application");
    // The first request may or may not have gone out before the close; the second one must arrive.
    for (int i = 0; i < 400 && !Contains(server.Recorded(), "POST /b HTTP/1.1"); ++i)
        Sleep(50);
    // Looks for the path instead of counting requests, since a count of 1 could also come from
    // "/a".
    EXPECT_TRUE(Contains(server.Recorded(), "POST /b HTTP/1.1")) << server.Recorded();
}

TEST_F(InternetClient, NoServerStillReturnsAtOnceAndReleasesTheRequest)
{
    LogWatch log;
    // A port nobody listens on.
    auto client = PlainClient(9);
    const DWORD started = GetTickCount();
    // False covers both a pending request and an immediate failure; the log line checked below
    // tells that it failed.
    EXPECT_FALSE(client->SendRequest("POST", "/nothing", "", "Application"));
    EXPECT_LT(GetTickCount() - started, 2000u);
    EXPECT_TRUE(WaitForNoPendingRequests(20000));
    EXPECT_TRUE(Contains(log.Added(), "FAILED to")) << log.Added();
}

struct RefusedCase
{
    // Becomes part of the test name and of the server's file names, so it must be unique and hold
    // only characters valid in both.
    const char* name;
    bool wrongHost;
};

class InternetClientRefuses : public InternetClient, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(InternetClientRefuses, UnverifiableServerGetsNoRequest)
{
    LogWatch log;
    LocalServer server("https", GetParam().wrongHost ? *s_pWrongHost : *s_pLocalhost,
                       std::string("https_") + GetParam().name);
    ASSERT_NE(server.Port(), 0);
    // Left in its default mode, without SetSecure(false). The host is "localhost", which matches
    // the first certificate's name, so in that case only the missing trust can cause the refusal.
    CInternetClient client("ReportsTest/1.0");
    client.SetHost("localhost");
    client.SetPort(server.Port());
    client.SendRequest("POST", "/g/collect?v=2&cid=secret", "", "Application");
    ASSERT_TRUE(WaitForNoPendingRequests(20000));
    EXPECT_EQ(server.RequestCount(), 0u) << server.Recorded();
    // RequestCount sees only requests recorded up to their BODY-LENGTH line; this also catches a
    // query that reached the recording without one.
    EXPECT_FALSE(Contains(server.Recorded(), "cid=secret")) << server.Recorded();
    // ERROR_INTERNET_INVALID_CA or ERROR_INTERNET_SEC_CERT_CN_INVALID, whichever the check meets first.
    EXPECT_TRUE(Contains(log.Added(), "FAILED to complete request: error 1204")) << log.Added();
}

INSTANTIATE_TEST_SUITE_P(Certificates, InternetClientRefuses,
                         testing::Values(RefusedCase{"SelfMadeForThisHost", false},
                                         RefusedCase{"SelfMadeForAnotherHost", true}),
                         [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(InternetClient, UsageReportHitsReachTheServerWithTheHeaderBlock)
{
    LocalServer server("http", *s_pLocalhost, "http_hits");
    ASSERT_NE(server.Port(), 0);
    ReportSettings settings;
    settings.measurementId = "G-LOCAL";
    settings.collectionHost = "127.0.0.1";
    settings.origin = "https://origin.test";
    {
        // The analytics object takes over the client, and the inner block exists to end its life
        // at a known point.
        GoogleAnalytics4 analytics(1, true, "LOCAL-CLIENT", settings, PlainClient(server.Port()));
        analytics.SetAppName("Tarnwick_3D");
        analytics.SetAppVersion("1.0.5");
        analytics.Timing(1234);
        analytics.ScreenView("Tarnwick_3D/Screensaver");
        // Waiting for three hits before the block closes means the fourth can be put down to the
        // destructor.
        ASSERT_TRUE(server.WaitForRequests(3, 20000)) << server.Recorded();
    }
    // The destructor's "end" hit.
    ASSERT_TRUE(server.WaitForRequests(4, 20000)) << server.Recorded();
    const std::string recorded = server.Recorded();
    EXPECT_TRUE(Contains(recorded, "POST /g/collect?v=2&tid=G-LOCAL&cid=LOCAL-CLIENT&seg=1&_et=")) << recorded;
    EXPECT_TRUE(Contains(recorded, "&_fv=1&")) << recorded;
    EXPECT_TRUE(Contains(recorded, "&en=timing&epn.value=1234&sct=1&")) << recorded;
    EXPECT_TRUE(Contains(recorded, "&en=page_view&")) << recorded;
    EXPECT_TRUE(Contains(recorded, "&en=ScreenView&")) << recorded;
    EXPECT_TRUE(Contains(recorded, "&en=end&")) << recorded;
    // The recording is searched as a whole, so each header needs to appear in at least one hit,
    // not in all four.
    for (const char* header : {"\nUser-Agent: ", "\nOrigin: https://origin.test\n", "\nsec-fetch-site: cross-site\n",
                               "\nsec-fetch-mode: no-cors\n", "\nsec-fetch-dest: empty\n", "\nReferer: Application\n",
                               "\nContent-Type: text/plain; charset=utf-8\n"})
        EXPECT_TRUE(Contains(recorded, header)) << header << "\n" << recorded;
}

// The ending before the static objects go: it waits for the "end" report still on its way, and no longer than told
// for one that never finishes, which it cancels.
TEST_F(InternetClient, TheEndingWaitsForTheLastReportAndGivesUpOnAHungOne)
{
    {
        LocalServer server("http-slow", *s_pLocalhost, "http_slow_end");
        ASSERT_NE(server.Port(), 0);
        auto client = PlainClient(server.Port());
        client->SendRequest("POST", "/g/collect?en=end", "", "Application");
        // The request must have reached the server first; otherwise the wait measured below could
        // include connecting.
        ASSERT_TRUE(server.WaitForRequests(1, 20000)) << server.Recorded();
        EXPECT_EQ(CInternetClient::PendingRequestCount(), 1u) << "the server answers only later";
        const DWORD started = GetTickCount();
        // 20000 is only a ceiling: the result 0 says that nothing had to be cancelled.
        EXPECT_EQ(CInternetClient::Shutdown(20000), 0u);
        EXPECT_GE(GetTickCount() - started, 500u) << "it waited for the answer";
        EXPECT_EQ(CInternetClient::PendingRequestCount(), 0u);
    }
    {
        LogWatch log;
        LocalServer server("http-hang", *s_pLocalhost, "http_hang_end");
        ASSERT_NE(server.Port(), 0);
        auto client = PlainClient(server.Port());
        // Sending works again after the Shutdown above, so that call must not disable the class
        // for good.
        client->SendRequest("POST", "/g/collect?en=end", "", "Application");
        ASSERT_TRUE(server.WaitForRequests(1, 20000)) << server.Recorded();
        const DWORD started = GetTickCount();
        // Returns the number of requests still in flight when the time ran out, here the single
        // hung one.
        EXPECT_EQ(CInternetClient::Shutdown(700), 1u);
        const DWORD waited = GetTickCount() - started;
        // 100 ms below the limit given, because GetTickCount advances in coarse steps and may show
        // less than the true wait.
        EXPECT_GE(waited, 600u);
        EXPECT_LT(waited, 5000u) << "the wait is bounded";
        EXPECT_EQ(CInternetClient::PendingRequestCount(), 0u) << "the hung request was cancelled";
        EXPECT_TRUE(Contains(log.Added(), "Error: 1 request(s) still in flight after 700 ms, cancelled"))
            << log.Added();
        // A late word from WinINet about the cancelled request finds nothing to release.
        Sleep(300);
        EXPECT_EQ(CInternetClient::PendingRequestCount(), 0u);
    }
}
