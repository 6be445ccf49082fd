// The settings program's usage reports go through the player's client, and only when the maker configured them.
#include "UsageReportClient.h"
#include "Utils/TestRegistryKey.h"

#include "Engine/IHttpClient.h"
#include "Engine/ReportSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Notes the path of each request and reports failure without sending anything. The client owns and
// destroys the recorder, so the paths go to a vector that belongs to the test and must outlive the
// client.
class PathRecorder : public IHttpClient
{
  public:
    explicit PathRecorder(std::vector<std::string>* paths) : m_pPaths(paths) {}
    void SetHeaders(const char*) override {}
    bool SendRequest(const char*, const char* path, const char*, const char*) override
    {
        m_pPaths->push_back(path);
        return false;
    }

  private:
    std::vector<std::string>* m_pPaths;
};

// GetLocation hands out a reference to shared state. The fixture points its key at a test key and
// puts the whole saved location back afterwards, so other tests keep theirs.
class SettingsUsageReportClient : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_Saved = ReportSettings::GetLocation();
        ReportSettings::GetLocation().key = m_Key.Path();
    }
    void TearDown() override { ReportSettings::GetLocation() = m_Saved; }

    TestRegistryKey m_Key;
    ReportSettings::Location m_Saved;
};
} // namespace

// Adds one value at a time: with none or only the measurement id there is no client, with the host
// as well there is one. The changing result shows that each Create call reads the settings again.
TEST_F(SettingsUsageReportClient, NoClientWhileReportsAreNotConfigured)
{
    EXPECT_EQ(UsageReportClient::Create("ID", 1, false), nullptr);
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "UsageReportMeasurementId", "G-SETTINGS"));
    EXPECT_EQ(UsageReportClient::Create("ID", 1, false), nullptr);
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "UsageReportCollectionHost", "127.0.0.1"));
    EXPECT_NE(UsageReportClient::Create("ID", 1, false), nullptr);
}

TEST_F(SettingsUsageReportClient, CallsReachTheMeasurementProtocolClient)
{
    std::vector<std::string> paths;
    ReportSettings settings;
    settings.measurementId = "G-SETTINGS";
    settings.collectionHost = "collect.test";
    {
        UsageReportClient client(std::make_unique<GoogleAnalytics4>(5, true, "SETTINGS-ID", settings,
                                                                    std::make_unique<PathRecorder>(&paths)));
        client.SetAppName("Tarnwick");
        client.SetScreenResolution("1024x768");
        client.SetUserLanguage("fr");
        client.SetUserProperty("screen_count", "1");
        client.ScreenView("Tarnwick/Settings");
    }
    // Counted after the block has destroyed the client: the single ScreenView call leads to three
    // requests, the last of them the "end" event.
    ASSERT_EQ(paths.size(), 3u);
    // rfind with position 0 gives 0 only if the path starts with this text, so the order of the
    // leading parameters is checked too.
    EXPECT_EQ(paths[0].rfind("/g/collect?v=2&tid=G-SETTINGS&cid=SETTINGS-ID&seg=1&sr=1024x768&ul=fr&", 0), 0u)
        << paths[0];
    EXPECT_NE(paths[0].find("&_fv=1&"), std::string::npos) << paths[0];
    // The slash in "Tarnwick/Settings" must arrive escaped as %2F.
    EXPECT_NE(paths[0].find("&dl=Tarnwick%2FSettings&"), std::string::npos) << paths[0];
    EXPECT_NE(paths[1].find("&en=ScreenView&"), std::string::npos) << paths[1];
    EXPECT_NE(paths[2].find("&en=end&"), std::string::npos) << paths[2];
    EXPECT_NE(paths[2].find("&upn.screen_count=1"), std::string::npos) << paths[2];
}
