// The user's settings: defaults, the product key in the 64-bit view, broken values and the language.
#include "ShellTestApp.h"

#include "Engine/CLanguageTable.h"

#include <gtest/gtest.h>

namespace
{
// The scene application's defaults on top of the shell's, as the player sets them.
class SceneDefaultsApp : public ShellTestApp
{
  public:
    // The shell's defaults must be set first. In the other order its own 100 for the music and
    // sounds volumes would overwrite the 60 and 80 set here.
    void SetDefaultSettings() override
    {
        CScreensaverApp::SetDefaultSettings();
        m_Settings.Get("MusicVolumePercentage") = NodeValue(60);
        m_Settings.Get("SoundsVolumePercentage") = NodeValue(80);
        m_Settings.Get("CameraRockingPercentage") = NodeValue(100);
    }
};
} // namespace

TEST(ShellSettings, EmptyProductKeyGivesTheDefaults)
{
    ShellPlaces places;
    // An unrelated value makes the product key exist without setting anything the test checks.
    // With no key at all, ReadSettings would log the warning that this test rules out.
    places.SetProduct("Unrelated", "2: 7");
    SceneDefaultsApp app;
    ShellLogMark mark;
    EXPECT_EQ(app.ReadSettings(), 0);
    EXPECT_EQ(mark.Since().find("Warning: Can't load m_Settings!"), std::string::npos) << mark.Since();
    EXPECT_EQ(app.GetSettingInt("DisableOnMouseActivate"), 1);
    EXPECT_EQ(app.GetSettingInt("SoundsVolumePercentage"), 80);
    EXPECT_EQ(app.GetSettingInt("MusicVolumePercentage"), 60);
    EXPECT_EQ(app.GetSettingInt("GammaControl"), 50);
    EXPECT_EQ(app.GetSettingInt("EnableMultiMonitorMode"), 1);
    EXPECT_EQ(app.GetSettingInt("ShowBlackScreens"), 1);
    EXPECT_EQ(app.GetSettingInt("MonitorAspectRatio"), 4);
    EXPECT_EQ(app.GetSettingInt("HighQualityTextures"), 1);
    EXPECT_EQ(app.GetSettingInt("CurMonitor"), 0);
}

TEST(ShellSettings, MissingKeyWarnsAndKeepsTheDefaults)
{
    // Nothing is stored, so the product key does not exist. The read must warn and leave the
    // shell's own defaults in place, such as 100 for the music volume.
    ShellPlaces places;
    ShellTestApp app;
    ShellLogMark mark;
    app.ReadSettings();
    const std::string log = mark.Since();
    EXPECT_NE(log.find("Reading m_Settings\n"), std::string::npos);
    EXPECT_NE(log.find("Warning: Can't load m_Settings!\n"), std::string::npos) << log;
    EXPECT_EQ(app.GetSettingInt("MusicVolumePercentage"), 100);
    EXPECT_EQ(app.GetSettingInt("DisableOnMouseActivate"), 1);
}

TEST(ShellSettings, TypedTextsOfTheProductKeyReplaceTheDefaults)
{
    ShellPlaces places;
    // Values are stored as text with a type number in front: 2 marks an integer, 1 a fraction and
    // 3 a text, as the language cases use it.
    places.SetProduct("DisableOnMouseActivate", "2: 0");
    places.SetProduct("CurMonitor", "2: 1");
    places.SetProduct("GraphicsQuality", "2: 3");
    // A value of another type reads as 0 where an integer is asked for.
    places.SetProduct("GammaControl", "1: 0.750000");
    // Only the 64-bit view counts: the same name in the 32-bit view is not read.
    TestRegistryKey::RawSet(places.ProductKey(), "ShowFPS", REG_SZ, "2: 1", 5, KEY_WOW64_32KEY);
    ShellTestApp app;
    app.ReadSettings();
    EXPECT_EQ(app.GetSettingInt("DisableOnMouseActivate"), 0);
    EXPECT_EQ(app.GetSettingInt("CurMonitor"), 1);
    EXPECT_EQ(app.GetSettingInt("GraphicsQuality"), 3);
    // The result is 0 and not the default 50, so the fraction was accepted and did replace the
    // default. Only the integer read of it gives 0.
    EXPECT_EQ(app.GetSettingInt("GammaControl"), 0);
    EXPECT_EQ(app.GetSettingInt("ShowFPS"), 0);

    // A second read logs the quality the first one found, and the defaults come back for removed values.
    TestRegistryKey::RawSetText(places.ProductKey(), "DisableOnMouseActivate", "2: 0");
    // Marked after the first read, so the quality line can come only from the second one.
    ShellLogMark mark;
    app.ReadSettings();
    EXPECT_NE(mark.Since().find("Autodetected graphics quality: 3\n"), std::string::npos) << mark.Since();
}

TEST(ShellSettings, ABrokenValueIsSkippedWithItsLogLine)
{
    ShellPlaces places;
    places.SetProduct("MusicVolumePercentage", "2: 35");
    const DWORD number = 5;
    // A real REG_DWORD and not a typed text. It is skipped although its content is a number, and
    // DisableSound keeps 0 rather than taking 5.
    TestRegistryKey::RawSet(places.ProductKey(), "DisableSound", REG_DWORD, &number, sizeof(number));
    places.SetProduct("SoundsVolumePercentage", "2: loud");
    // There is no type number in front, so the text is not taken as a setting and the default 50
    // stays.
    places.SetProduct("GammaControl", "plain text of another program");
    ShellTestApp app;
    ShellLogMark mark;
    app.ReadSettings();
    EXPECT_NE(mark.Since().find("Error: Registry value \"SoundsVolumePercentage\" holds no 32-bit number; skipped"),
              std::string::npos)
        << mark.Since();
    EXPECT_EQ(app.GetSettingInt("GammaControl"), 50);
    // A good value beside the broken ones must still be read, so one bad entry does not end the
    // reading of the key.
    EXPECT_EQ(app.GetSettingInt("MusicVolumePercentage"), 35);
    // The broken ones keep their defaults.
    EXPECT_EQ(app.GetSettingInt("DisableSound"), 0);
    EXPECT_EQ(app.GetSettingInt("SoundsVolumePercentage"), 100);
}

TEST(ShellSettings, DefaultsReplaceOnlyTheirOwnValues)
{
    ShellPlaces places;
    ShellTestApp app;
    // UsePlaylist has no default of its own and must survive the call, while ShowFPS has one and
    // must go back to 0.
    app.m_Settings.Get("UsePlaylist") = NodeValue(1);
    app.m_Settings.Get("ShowFPS") = NodeValue(1);
    app.SetDefaultSettings();
    EXPECT_EQ(app.GetSettingInt("UsePlaylist"), 1);
    EXPECT_EQ(app.GetSettingInt("ShowFPS"), 0);
}

struct LanguageCase
{
    const char* stored; // null: absent
    const char* language;
};

class ShellLanguage : public testing::TestWithParam<LanguageCase>
{
};

TEST_P(ShellLanguage, ComesFromTheTypedLanguageValue)
{
    ShellPlaces places;
    if (GetParam().stored)
        places.SetProduct("Language", GetParam().stored);
    ShellTestApp app;
    // No ReadSettings call comes before this, so GetLanguage has to find the stored value by
    // itself.
    EXPECT_EQ(app.GetLanguage(), GetParam().language);
}

// English is the fallback in four ways: no value, a text without its type number ("de"), a
// language that is not offered ("3: es") and a value of the integer type ("2: 1").
INSTANTIATE_TEST_SUITE_P(Values, ShellLanguage,
                         testing::Values(LanguageCase{nullptr, "en"}, LanguageCase{"3: de", "de"},
                                         LanguageCase{"3: fr", "fr"}, LanguageCase{"3: ru", "ru"},
                                         LanguageCase{"3: en", "en"}, LanguageCase{"de", "en"},
                                         LanguageCase{"3: es", "en"}, LanguageCase{"2: 1", "en"}));

TEST(ShellSettings, TranslationKeepsTheLanguageOfTheFirstCall)
{
    ShellPlaces places;
    places.SetProduct("Language", "3: de");
    ShellTestApp app;
    // This first call fixes the language. The registry then changes to French, and the same shell
    // must still answer in German.
    EXPECT_EQ(app.TranslateText("Exit"), "Beenden");
    places.SetProduct("Language", "3: fr");
    EXPECT_EQ(app.TranslateText("Exit"), "Beenden");
    // The process-wide table goes back to English for the tests after this one.
    GetLanguageTable().SelectLanguage("en");
}
