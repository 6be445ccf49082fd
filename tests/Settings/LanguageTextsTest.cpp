// The settings program's texts come from the process-wide language table, which reads this program's own
// resource (11) before its code runs.
#include "SettingsProgram.h"
#include "TextFormat.h"

#include "Engine/CLanguageTable.h"

#include <gtest/gtest.h>

#include <string>

TEST(LanguageTexts, TheProcessWideTableReadsTheSettingsProgramsTexts)
{
    ASSERT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(CLanguageTable::kResourceId), MAKEINTRESOURCEA(10)), nullptr)
        << "this program carries only the settings program's texts";
    EXPECT_EQ(&GetLanguageTable(), &g_LanguageTable);
    EXPECT_EQ(g_LanguageTable.GetLanguageCount(), 4u);
    ASSERT_TRUE(g_LanguageTable.SelectTextBlock("Screensaver Settings Dialog"));
    ASSERT_TRUE(g_LanguageTable.SelectLanguage("de"));
    EXPECT_EQ(g_LanguageTable.TranslateUtf8("Cancel"), "Abbrechen");
    EXPECT_EQ(g_LanguageTable.Translate("Cancel"), "Abbrechen");
    g_LanguageTable.SelectLanguage("en");
}

// What runs before WinMain: English and the dialog's block, whatever was current, so that the message boxes of a
// run without the dialog are translated from the right block too.
TEST(LanguageTexts, TheInitialiserSelectsEnglishAndTheDialogsBlock)
{
    CLanguageTable& table = GetLanguageTable();
    ASSERT_TRUE(table.SelectTextBlock("Screensaver"));
    ASSERT_TRUE(table.SelectLanguage("fr"));
    std::string out;
    EXPECT_FALSE(table.TryTranslateUtf8("Exit on mouse move", out)) << "not a text of the player's block";
    LanguageTableInit();
    EXPECT_EQ(table.GetLanguageTag(), "en");
    EXPECT_TRUE(table.TryTranslateUtf8("Exit on mouse move", out));
    EXPECT_EQ(out, "Exit on mouse move");
    ASSERT_TRUE(table.SelectLanguage("ru"));
    // Russian stays UTF-8 for the dialog's UTF-16 windows; the code-page form is only for 8-bit output.
    EXPECT_EQ(table.TranslateUtf8("Cancel"), "\xD0\x9E\xD1\x82\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB0");
    EXPECT_EQ(table.Translate("Cancel"), "\xCE\xF2\xEC\xE5\xED\xE0");
    table.SelectLanguage("en");
}

TEST(LanguageTexts, TranslatedFormatsAreFilledIn)
{
    CLanguageTable& table = GetLanguageTable();
    LanguageTableInit();
    EXPECT_EQ(FormatTranslated(table, "Music volume: %.01i%%", 42), "Music volume: 42%");
    ASSERT_TRUE(table.SelectLanguage("de"));
    const std::string format = table.TranslateUtf8("Music volume: %.01i%%");
    ASSERT_NE(format, "Music volume: %.01i%%") << "the shipped German text";
    const std::string filled = FormatTranslated(table, "Music volume: %.01i%%", 42);
    EXPECT_NE(filled.find("42%"), std::string::npos) << filled;
    EXPECT_EQ(filled.find('%', filled.find("42%") + 3), std::string::npos) << filled;
    table.SelectLanguage("en");
}
