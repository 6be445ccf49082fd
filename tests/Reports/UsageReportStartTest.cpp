// The frame's start of the usage reports after the device is up, and the run loop's keep-alive on the
// application clock.
#include "D3DApplication/TestApplication.h"
#include "RecordingTransport.h"

#include "Engine/CMultimediaTimer.h"
#include "Engine/GoogleAnalytics4.h"
#include "Engine/ReportSettings.h"
#include "Utils/TestRegistryKey.h"

#include <gtest/gtest.h>

namespace
{
using ReportTests::Recorded;
using ReportTests::RecordingTransport;

// Puts fixed texts and a recording transport under the frame, so the tests can spell out the query
// strings they expect. The four overrides reach the hits in changed form: the space in the name
// becomes an underscore (Tarnwick_3D), and "1.0" with the build hash's final 5 becomes 1.0.5.
class ReportingApplication : public TestApplication
{
  public:
    ReportingApplication(std::shared_ptr<Recorded> recorded)
    {
        // Has to be set before Create, which starts the reports. The lambda holds its own share of
        // the record, so whatever transport it makes writes to the list the test reads.
        m_System.usageReportTransport = [recorded](const ReportSettings&) {
            return std::make_unique<RecordingTransport>(recorded);
        };
    }
    std::string GetAppName() override { return "Tarnwick 3D"; }
    std::string GetAppVersion() override { return "1.0"; }
    std::string GetBuildHash() override { return "build_abc_5"; }
    std::string GetLanguage() override { return "de"; }
};

// Moves the process-wide report settings to a registry key of the test's own and puts the old
// location back afterwards. Each test then creates an application on top of these settings and
// looks at the recorded paths and the registry values.
class UsageReportStart : public testing::Test
{
  protected:
    void SetUp() override
    {
        // GetLocation returns a reference to shared state, so the old value is copied before the
        // key is replaced. It also comes before the first ASSERT: gtest runs TearDown even when
        // SetUp fails, and TearDown writes m_Saved back.
        m_Saved = ReportSettings::GetLocation();
        ReportSettings::GetLocation().key = m_Key.Path();
        ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "UsageReportMeasurementId", "G-TEST"));
        ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "UsageReportCollectionHost", "collect.test"));
        DrainMessages();
    }
    void TearDown() override
    {
        ReportSettings::GetLocation() = m_Saved;
        DrainMessages();
    }

    // Tells only whether the value exists; its type and data are dropped.
    bool Has(const char* name)
    {
        DWORD type = 0;
        std::string data;
        return TestRegistryKey::RawGet(m_Key.Path(), name, type, data);
    }

    TestRegistryKey m_Key;
    ReportSettings::Location m_Saved;
    std::shared_ptr<Recorded> m_Recorded = std::make_shared<Recorded>();
};

// A missing key or value is passed over silently, so it can be called whether or not an earlier
// start wrote the value. The WOW64 flag makes a 32-bit build open the 64-bit view of the registry.
void DeleteValue(const std::string& subKey, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS)
    {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace

TEST_F(UsageReportStart, FirstStartSendsTimingPageViewAndScreenView)
{
    ReportingApplication app(m_Recorded);
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    ASSERT_TRUE(app.m_pAnalytics);
    ASSERT_EQ(m_Recorded->paths.size(), 3u);
    const std::string& timing = m_Recorded->paths[0];
    // rfind with position 0 can match only at the beginning, so this is a "starts with" test. It
    // ends at "cid=" because the id is made during the start and can't be known here.
    EXPECT_EQ(timing.rfind("/g/collect?v=2&tid=G-TEST&cid=", 0), 0u) << timing;
    EXPECT_TRUE(Contains(timing, "&seg=1&sr=320x240&ul=de&_et=")) << timing;
    EXPECT_TRUE(Contains(timing, "&_fv=1&")) << timing;
    EXPECT_TRUE(Contains(timing, "&_s=1&_ss=1&en=timing&epn.value=")) << timing;
    EXPECT_TRUE(Contains(timing, "&sct=1&sid=")) << timing;
    EXPECT_TRUE(Contains(timing, "&up.app_name=Tarnwick_3D&up.app_version=1.0.5&")) << timing;
    EXPECT_TRUE(Contains(timing, "&up.is_wallpaper=False&up.language=de&")) << timing;
    EXPECT_TRUE(Contains(timing, "&up.screen_size=")) << timing;
    EXPECT_TRUE(Contains(timing, "&upn.screen_count=")) << timing;
    EXPECT_TRUE(Contains(m_Recorded->paths[1], "&en=page_view&")) << m_Recorded->paths[1];
    EXPECT_TRUE(Contains(m_Recorded->paths[1], "&dl=Tarnwick_3D%2FScreensaver&")) << m_Recorded->paths[1];
    EXPECT_TRUE(Contains(m_Recorded->paths[2], "&en=ScreenView&ep.page_location=Tarnwick_3D%2FScreensaver&"))
        << m_Recorded->paths[2];
    // The member keeps the plain slash; only the hits carry it escaped as %2F.
    EXPECT_EQ(app.m_ScreenName, "Tarnwick_3D/Screensaver");
    EXPECT_TRUE(Has("ClientGuid"));
    DWORD type = 0;
    std::string count;
    ASSERT_TRUE(TestRegistryKey::RawGet(m_Key.Path(), "SessionCount", type, count));
    // Going through c_str() cuts the data at its first zero byte, so a terminator stored with the
    // registry text doesn't disturb the comparison.
    EXPECT_EQ(std::string(count.c_str()), "1");
    app.Cleanup3DEnvironment();
}

TEST_F(UsageReportStart, KeepAliveOnTheHandMovedApplicationClock)
{
    ReportingApplication app(m_Recorded);
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    ASSERT_TRUE(app.m_pAnalytics);
    // With speed 0 the clock stands still between the SetTime calls, so the distances below are
    // exact however long the test takes.
    app.m_pAppTimer->SetSpeed(0.0f);
    app.m_pAppTimer->SetTime(10.0f);
    // Lines the last keep-alive up with the clock, which puts the first step, 310, exactly 300 s
    // after it.
    app.m_fLastKeepAliveTime = 10.0f;
    const size_t start = m_Recorded->paths.size();

    struct Step
    {
        float time;
        size_t newHits;
        // Event name expected in the last of the new hits; null where none is expected.
        const char* event;
    };
    // 300 s exactly is not yet "more than 300"; past it a page view keeps the session; past 1800 s a screen view.
    const Step steps[] = {{310.0f, 0, nullptr},     {310.5f, 1, "page_view"},   {400.0f, 0, nullptr},
                          {611.0f, 1, "page_view"}, {2412.0f, 2, "ScreenView"}, {2500.0f, 0, nullptr}};
    // Each distance counts from the last hit, not from the last step: 310.5 sends, 400 is 89.5 s
    // later and stays quiet, 611 is 300.5 s after 310.5 and sends. 2412 is 1801 s after 611 and
    // gives two hits, the screen view last.
    for (const Step& step : steps)
    {
        const size_t before = m_Recorded->paths.size();
        app.m_pAppTimer->SetTime(step.time);
        app.SendKeepAlive();
        ASSERT_EQ(m_Recorded->paths.size() - before, step.newHits) << step.time;
        if (step.event)
        {
            EXPECT_TRUE(Contains(m_Recorded->paths.back(), std::string("&en=") + step.event + "&"))
                << m_Recorded->paths.back();
        }
        if (step.newHits)
        {
            EXPECT_FLOAT_EQ(app.m_fLastKeepAliveTime, step.time);
        }
    }
    EXPECT_EQ(m_Recorded->paths.size() - start, 4u);
    app.Cleanup3DEnvironment();
}

TEST_F(UsageReportStart, DisableAnalyticsStopsEverything)
{
    // Even the text "0" turns the reports off here.
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "DisableAnalytics", "0"));
    {
        // The inner block destroys the application before the checks, so a hit sent during
        // shutdown would be caught too.
        ReportingApplication app(m_Recorded);
        ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
        EXPECT_FALSE(app.m_pAnalytics);
        // Far past both keep-alive limits, so silence can't be put down to the clock;
        // SendKeepAlive has to cope without an analytics object.
        app.m_pAppTimer->SetTime(5000.0f);
        app.SendKeepAlive();
        app.Cleanup3DEnvironment();
    }
    EXPECT_TRUE(m_Recorded->paths.empty());
    EXPECT_FALSE(Has("ClientGuid"));
    EXPECT_FALSE(Has("SessionCount"));
}

// Without the maker's measurement id or collection host nothing is sent, but every start keeps the identity and
// counts itself, as the settings program does: both programs count into one value.
TEST_F(UsageReportStart, UnconfiguredReportsStillKeepTheIdentityAndCount)
{
    for (const char* missing : {"UsageReportMeasurementId", "UsageReportCollectionHost"})
    {
        SCOPED_TRACE(missing);
        // Both values are written anew in each round, so the second round lacks only its own one
        // and not the first round's as well.
        ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "UsageReportMeasurementId", "G-TEST"));
        ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "UsageReportCollectionHost", "collect.test"));
        ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), missing, ""));
        // Without these deletions the second round would find the first round's id and go on
        // counting at 3.
        DeleteValue(m_Key.Path(), "ClientGuid");
        DeleteValue(m_Key.Path(), "SessionCount");
        std::string firstId;
        for (const char* count : {"1", "2"})
        {
            ReportingApplication app(m_Recorded);
            ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
            EXPECT_FALSE(app.m_pAnalytics);
            app.m_pAppTimer->SetTime(5000.0f);
            app.SendKeepAlive();
            app.Cleanup3DEnvironment();
            DWORD type = 0;
            std::string id, stored;
            ASSERT_TRUE(TestRegistryKey::RawGet(m_Key.Path(), "ClientGuid", type, id));
            // 36 characters are the 32 hex digits and 4 hyphens of a GUID without braces.
            EXPECT_EQ(std::string(id.c_str()).size(), 36u);
            if (firstId.empty())
                firstId = id;
            EXPECT_EQ(id, firstId) << "made once, then kept";
            ASSERT_TRUE(TestRegistryKey::RawGet(m_Key.Path(), "SessionCount", type, stored));
            EXPECT_EQ(std::string(stored.c_str()), count);
        }
    }
    EXPECT_TRUE(m_Recorded->paths.empty());
}

TEST_F(UsageReportStart, SecondStartCountsOnWithoutFirstVisit)
{
    // The stored id is no GUID, yet it must be sent as it stands. The count goes from 41 to 42,
    // and the first-visit mark "_fv" has to be absent.
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "ClientGuid", "stored-id"));
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "SessionCount", "41"));
    ReportingApplication app(m_Recorded);
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    ASSERT_FALSE(m_Recorded->paths.empty());
    EXPECT_TRUE(Contains(m_Recorded->paths[0], "&cid=stored-id&")) << m_Recorded->paths[0];
    EXPECT_TRUE(Contains(m_Recorded->paths[0], "&sct=42&")) << m_Recorded->paths[0];
    EXPECT_FALSE(Contains(m_Recorded->paths[0], "_fv")) << m_Recorded->paths[0];
    app.Cleanup3DEnvironment();
}
