/*
 * Checks the rules behind the settings program without its dialog: defaults chosen from hardware
 * facts, registry values turned into language, start command and web address, and the usage
 * report. Registry tests write raw values, call the function and compare its result or the text
 * stored afterwards. For reports, the fixture installs a factory that logs the identity it is
 * given and returns a client that records, so a report can be followed from the stored identity
 * and session count to its properties and view. Factory and client are shared by the process, so
 * the fixture clears both.
 */
#include "IUsageReportClient.h"
#include "SettingsStore.h"
#include "SettingsTestSupport.h"
#include "SettingsUsageReport.h"
#include "DisplayRecords.h"

#include "Engine/Node.h"
#include "Engine/UsageReportIdentity.h"

#include <map>
#include <memory>

namespace
{
struct DefaultsCase
{
    const char* name;
    // As the case names tell, the values include the vendor, the pixel shader version (0x300 for
    // ps3, 0x103 for ps1.3) and the memory in bytes: 512u << 20 is 512 MiB.
    HardwareFacts facts;
    int quality;
    int useDesktop;
    int width;
    int height;
    int format;
};

// Neighbouring rows differ in little, to pin the limits. For Nvidia with ps3, the third value
// alone, 8192 or 4096, decides between quality 4 and 3. For AMD with ps2, exactly 128 MiB gives 2
// and exactly 64 MiB gives 1. Even with nothing known there must be a complete mode, 800 by 600.
const DefaultsCase kDefaults[] = {
    {"Nvidia ps3 512MiB 8192", {0x10DE, 0x300, 8192, 512u << 20}, 4, 1, 1024, 768, 22},
    {"Nvidia ps3 512MiB 4096", {0x10DE, 0x300, 4096, 512u << 20}, 3, 1, 1024, 768, 22},
    {"Amd ps2 exactly 128MiB", {0x1002, 0x200, 4096, 128u << 20}, 2, 0, 1024, 768, 22},
    {"Amd ps2 exactly 64MiB", {0x1002, 0x200, 4096, 64u << 20}, 1, 0, 1024, 768, 22},
    {"Intel ps3 256MiB", {0x8086, 0x300, 8192, 256u << 20}, 1, 0, 800, 600, 22},
    {"Intel ps3 64MiB", {0x8086, 0x300, 8192, 64u << 20}, 0, 0, 800, 600, 22},
    {"Nvidia ps1.3", {0x10DE, 0x103, 4096, 512u << 20}, 0, 0, 800, 600, 22},
    {"Any ps1.4 128MiB", {0x1234, 0x104, 4096, 128u << 20}, 1, 0, 800, 600, 22},
    {"Nvidia 8MiB", {0x10DE, 0x300, 4096, 8u << 20}, 1, 0, 1024, 768, 23},
    {"Unknown memory", {0x8086, 0x300, 4096, 0}, 0, 0, 800, 600, 23},
    {"Nothing known", {0, 0, 0, 0}, 0, 0, 800, 600, 23},
};

class DefaultsTest : public testing::TestWithParam<DefaultsCase>
{
};

TEST_P(DefaultsTest, FollowTheHardware)
{
    const DefaultsCase& c = GetParam();
    Node settings;
    // The node starts empty, so what is read below was put there by this call. From the volumes
    // on, the expected values are the same for each hardware case.
    ApplyDefaultSettings(settings, c.facts);
    EXPECT_EQ(settings.Get("GraphicsQuality").GetInt(), c.quality) << c.name;
    EXPECT_EQ(settings.Get("UseDesktopRes").GetInt(), c.useDesktop) << c.name;
    EXPECT_EQ(settings.Get("ModeWidth").GetInt(), c.width) << c.name;
    EXPECT_EQ(settings.Get("ModeHeight").GetInt(), c.height) << c.name;
    EXPECT_EQ(settings.Get("ModeFormat").GetInt(), c.format) << c.name;
    // The volumes of the settings program, not the player's shell defaults.
    EXPECT_EQ(settings.Get("MusicVolumePercentage").GetInt(), 60);
    EXPECT_EQ(settings.Get("SoundsVolumePercentage").GetInt(), 80);
    EXPECT_EQ(settings.Get("CameraRockingPercentage").GetInt(), 100);
    EXPECT_EQ(settings.Get("GammaControl").GetInt(), 50);
    EXPECT_EQ(settings.Get("DisableOnMouseActivate").GetInt(), 1);
    EXPECT_EQ(settings.Get("MonitorAspectRatio").GetInt(), 4);
    EXPECT_EQ(settings.Get("EnableMultiMonitorMode").GetInt(), 1);
    EXPECT_EQ(settings.Get("ShowBlackScreens").GetInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Hardware, DefaultsTest, testing::ValuesIn(kDefaults));

class SettingsStoreTest : public SettingsTest
{
};

TEST_F(SettingsStoreTest, InstallerLanguageOnlyFromTheExactTypedText)
{
    // The comparison is exact: "3: DE" differs in case, "3: de " has a trailing blank and "de"
    // lacks the type prefix, so each of them falls back to English.
    const struct
    {
        const char* stored;
        const char* language;
    } cases[] = {{"3: de", "de"}, {"3: fr", "fr"},  {"3: ru", "ru"}, {"3: en", "en"},
                 {"3: DE", "en"}, {"3: de ", "en"}, {"de", "en"},    {"", "en"}};
    EXPECT_EQ(GetInstallerLanguage(), "en");
    for (const auto& c : cases)
    {
        ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "Language", c.stored));
        EXPECT_EQ(GetInstallerLanguage(), c.language) << '"' << c.stored << '"';
    }
}

TEST_F(SettingsStoreTest, StartCommandFromAppPathOrInstallLocation)
{
    EXPECT_EQ(BuildStartCommand(), "");
    // Folders that hold the player: the command names the player run mode starts.
    const std::string installed = EmptyFolder("installed");
    ASSERT_TRUE(WriteFile(installed + "\\Tarnwick 3D Screensaver.exe", "MZ"));
    std::string uninstall = GetSettingsLocations().uninstallKey + "Tarnwick 3D Screensaver_is1";
    // Where the 32-bit installer writes its entry.
    ASSERT_TRUE(TestRegistryKey::RawSet(uninstall, "InstallLocation", REG_SZ, installed.c_str(),
                                        static_cast<DWORD>(installed.size() + 1), KEY_WOW64_32KEY));
    EXPECT_EQ(BuildStartCommand(), "\"" + installed + "\\Tarnwick 3D Screensaver.exe\" /w");
    const std::string app = EmptyFolder("app path");
    ASSERT_TRUE(WriteFile(app + "\\Tarnwick 3D Screensaver.exe", "MZ"));
    ASSERT_TRUE(TestRegistryKey::RawSetText(Product(), "AppPath", app));
    // Both folders hold a player now and the InstallLocation is still in the registry, so this
    // shows that AppPath comes first. The quotes keep a path with blanks in one piece when the
    // command line is split.
    EXPECT_EQ(BuildStartCommand(), "\"" + app + "\\Tarnwick 3D Screensaver.exe\" /w");
}

TEST_F(SettingsStoreTest, WebSiteOnlyWhenAHostIsConfigured)
{
    EXPECT_EQ(GetWebSiteAddress("en"), "");
    const std::string maker = GetSettingsLocations().makerKey;
    ASSERT_TRUE(TestRegistryKey::RawSetText(maker, "WebSite", "main.example"));
    ASSERT_TRUE(TestRegistryKey::RawSetText(maker, "WebSiteFr", "fr.example"));
    // English uses the plain WebSite value, while other languages add their code to the name, as
    // in WebSiteFr.
    EXPECT_EQ(GetWebSiteAddress("en"), "https://main.example/?source=Tarnwick&url=settings_more");
    EXPECT_EQ(GetWebSiteAddress("fr"), "https://fr.example/?source=Tarnwick&url=settings_more");
    // A language without its own site opens nothing rather than another language's.
    EXPECT_EQ(GetWebSiteAddress("de"), "");
    // Anything but a host name could make the shell start a program.
    ASSERT_TRUE(TestRegistryKey::RawSetText(maker, "WebSite", "C:\\Windows\\system32\\calc.exe"));
    EXPECT_EQ(GetWebSiteAddress("en"), "");
    // A value with more than a host name is refused as a whole, not cut down to "host.example".
    ASSERT_TRUE(TestRegistryKey::RawSetText(maker, "WebSite", "host.example/path?x"));
    EXPECT_EQ(GetWebSiteAddress("en"), "");
}

// Records what the report would send.
class RecordingReport : public IUsageReportClient
{
  public:
    // The setters share one map. A later call replaces an earlier one, and a user property named
    // like a fixed key, such as "ul", would overwrite it.
    void SetAppName(const std::string& name) override { properties["app_name"] = name; }
    void SetAppVersion(const std::string& version) override { properties["app_version"] = version; }
    void SetScreenResolution(const std::string& resolution) override { properties["sr"] = resolution; }
    void SetUserLanguage(const std::string& language) override { properties["ul"] = language; }
    void SetUserProperty(const std::string& name, const std::string& value) override { properties[name] = value; }
    void ScreenView(const std::string& path) override { views.push_back(path); }
    void Event(const std::string& name) override { events.push_back(name); }

    std::map<std::string, std::string> properties;
    std::vector<std::string> views;
    std::vector<std::string> events;
};

class UsageReportTest : public SettingsTest
{
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The factory captures the fixture, so it must not outlive it; TearDown takes it out
        // again. The arguments are logged per call, while m_pReport points to the newest client
        // alone.
        SetUsageReportFactory([this](const std::string& id, int sessions, bool firstVisit) {
            m_Made.push_back({id, sessions, firstVisit});
            m_pReport = std::make_shared<RecordingReport>();
            return m_pReport;
        });
    }
    void TearDown() override
    {
        SetUsageReportFactory(nullptr);
        SetUsageReportClient(nullptr);
        SettingsTest::TearDown();
    }

    struct Made
    {
        std::string id;
        int sessions;
        bool firstVisit;
    };
    std::vector<Made> m_Made;
    std::shared_ptr<RecordingReport> m_pReport;
};

MonitorRecord MonitorOf(int width, int height)
{
    // Left and top stay 0, so right and bottom are the width and height themselves.
    MonitorRecord monitor = {};
    monitor.right = width;
    monitor.bottom = height;
    return monitor;
}

TEST_F(UsageReportTest, FirstReportMakesTheIdentityThenReadsItBack)
{
    MonitorRecord monitors[] = {MonitorOf(1920, 1080), MonitorOf(1280, 1024), MonitorOf(1024, 768)};
    SendSettingsUsageReport(monitors, 3);
    ASSERT_EQ(m_Made.size(), 1u);
    const std::string maker = GetSettingsLocations().makerKey;
    const std::string id = Stored(maker, "ClientGuid");
    ASSERT_EQ(id.size(), 36u);
    // The identity is GUID text in groups of 8, 4, 4, 4 and 12 digits. That puts the hyphens at 8,
    // 13, 18 and 23, and 32 digits plus 4 hyphens make 36. Lower-case digits would fail here.
    for (size_t i = 0; i < id.size(); ++i)
    {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(id[i], '-');
        else
            EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'A' && id[i] <= 'F')) << id;
    }
    // The factory must get the very text that was stored, or later runs would report under another
    // identity.
    EXPECT_EQ(m_Made[0].id, id);
    EXPECT_TRUE(m_Made[0].firstVisit);
    EXPECT_EQ(m_Made[0].sessions, 1);
    EXPECT_EQ(m_pReport->properties["app_name"], "Tarnwick");
    EXPECT_EQ(m_pReport->properties["app_version"], "1.0.5");
    EXPECT_EQ(m_pReport->properties["language"], "en");
    EXPECT_EQ(m_pReport->properties["ul"], "en");
    EXPECT_EQ(m_pReport->properties["screen_count"], "3");
    // The first screen has no number in its property name; numbering starts with screen_size2.
    EXPECT_EQ(m_pReport->properties["screen_size"], "1920x1080");
    EXPECT_EQ(m_pReport->properties["screen_size2"], "1280x1024");
    EXPECT_EQ(m_pReport->properties["screen_size3"], "1024x768");
    EXPECT_FALSE(m_pReport->properties["os_version"].empty());
    ASSERT_EQ(m_pReport->views.size(), 1u);
    EXPECT_EQ(m_pReport->views[0], "Tarnwick/Settings");
    // The client stays installed after the report, ready for later events.
    EXPECT_EQ(GetUsageReportClient(), m_pReport);

    // Run again over the same registry: the identity is kept, the visit is no longer the first,
    // and the count goes from 1 to 2.
    SendSettingsUsageReport(monitors, 1);
    ASSERT_EQ(m_Made.size(), 2u);
    EXPECT_EQ(m_Made[1].id, id);
    EXPECT_FALSE(m_Made[1].firstVisit);
    EXPECT_EQ(m_Made[1].sessions, 2);
    EXPECT_EQ(Stored(maker, "SessionCount"), "2");
}

TEST_F(UsageReportTest, SessionCountFromItsStoredText)
{
    const std::string maker = GetSettingsLocations().makerKey;
    // The whole text has to be digits, so "12a" and "-3" start again at 1, while leading zeros are
    // accepted. The count stops at the largest int: 2147483646 becomes 2147483647, and that value
    // or a longer number stays there instead of overflowing.
    const struct
    {
        const char* stored;
        int count;
    } cases[] = {{"41", 42},
                 {"12a", 1},
                 {"", 1},
                 {"-3", 1},
                 {"000000000000041", 42},
                 {"2147483646", 2147483647},
                 {"2147483647", 2147483647},
                 {"99999999999999999999", 2147483647}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(TestRegistryKey::RawSetText(maker, "SessionCount", c.stored));
        EXPECT_EQ(SettingsIncrementSessionCount(), c.count) << c.stored;
        // The new count is written back in plain form, so "000000000000041" becomes "42".
        EXPECT_EQ(Stored(maker, "SessionCount"), std::to_string(c.count));
        // The player counts into the same value by the same rule.
        EXPECT_EQ(NextSessionCount(c.stored), c.count) << c.stored;
    }
}

TEST_F(UsageReportTest, OptOutTextStopsTheReportButADwordDoesNot)
{
    const std::string maker = GetSettingsLocations().makerKey;
    MonitorRecord monitor = MonitorOf(800, 600);
    DWORD one = 1;
    // The type decides, not the number: a DWORD of this name does not opt out, and the first
    // report is made.
    ASSERT_TRUE(TestRegistryKey::RawSet(maker, "DisableAnalytics", REG_DWORD, &one, sizeof(one)));
    SendSettingsUsageReport(&monitor, 1);
    EXPECT_EQ(m_Made.size(), 1u);
    ASSERT_TRUE(TestRegistryKey::RawSetText(maker, "DisableAnalytics", ""));
    SendSettingsUsageReport(&monitor, 1);
    // Still 1, the client from the first call: the second call asked for none.
    EXPECT_EQ(m_Made.size(), 1u);
}

TEST_F(UsageReportTest, EmptyStoredIdentitySendsNothing)
{
    ASSERT_TRUE(TestRegistryKey::RawSetText(GetSettingsLocations().makerKey, "ClientGuid", ""));
    MonitorRecord monitor = MonitorOf(800, 600);
    SendSettingsUsageReport(&monitor, 1);
    EXPECT_TRUE(m_Made.empty());
    // "<absent>" is what Stored gives for a missing value. The report stops before the session is
    // counted, so a visit that isn't reported leaves the count alone.
    EXPECT_EQ(Stored(GetSettingsLocations().makerKey, "SessionCount"), "<absent>");
}

// Uses the plain store fixture on purpose, because UsageReportTest would install a factory in its
// SetUp.
TEST_F(SettingsStoreTest, WithoutAReportClientNothingIsMadeOrSent)
{
    // No client is configured by default: the report stops at the client, and nothing is there to send with.
    MonitorRecord monitor = MonitorOf(800, 600);
    SendSettingsUsageReport(&monitor, 1);
    EXPECT_EQ(GetUsageReportClient(), nullptr);
}
} // namespace
