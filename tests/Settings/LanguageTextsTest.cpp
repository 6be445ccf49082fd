/*
 * Checks the XML language tables, both those built from a string in memory and the process-wide
 * one filled from a resource. What a lookup returns depends on two choices held in the table, the
 * language and the text block, and a key without a translation comes back unchanged.
 * FormatTranslated builds on this lookup and uses a translation as a format when its directives
 * fit the key. Refused or broken documents leave a table that still answers, with the keys
 * themselves.
 */
#include "CSettingsLanguageTable.h"
#include "Engine/CLanguageTable.h"
#include "TextFormat.h"

#include "Support/LogWatch.h"
#include "Support/NestedXml.h"

#include <gtest/gtest.h>

namespace
{
// "Cancel" stands in both blocks with different German texts, so a lookup shows which block is
// current. The Russian volume text has a "%s" where its key has "%.01i%%".
const char kDocument[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<Root><Languages>"
    "<Language Tag=\"ru\" Codepage=\"1251\" Name=\"R\" />"
    "<Language Tag=\"en\" Codepage=\"1252\" Name=\"E\" />"
    "<Language Tag=\"de\" Codepage=\"1252\" Name=\"D\" />"
    "</Languages>"
    "<TextBlock Tag=\"Screensaver Settings Dialog\">"
    "<Var Tag=\"Cancel\"><String Lang=\"ru\" Text=\"\xD0\x9E\xD1\x82\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB0\" />"
    "<String Lang=\"en\" Text=\"Cancel\" /><String Lang=\"de\" Text=\"Abbrechen\" /></Var>"
    "<Var Tag=\"Music volume: %.01i%%\"><String Lang=\"de\" Text=\"Musik: %.01i%%\" />"
    "<String Lang=\"ru\" Text=\"%s broken\" /></Var>"
    "</TextBlock>"
    "<TextBlock Tag=\"Screensaver\"><Var Tag=\"Cancel\"><String Lang=\"de\" Text=\"Nein\" /></Var>"
    "</TextBlock></Root>";

TEST(LanguageTexts, EnglishFirstThenTheSelectedLanguageAndBlock)
{
    CSettingsLanguageTable table{std::string(kDocument)};
    EXPECT_EQ(table.GetLanguageCount(), 3u);
    // English is second in the document, after "ru", so it is not current merely by being first.
    EXPECT_EQ(table.GetLanguageTag(), "en");
    EXPECT_EQ(table.Translate("Cancel"), "Cancel");
    EXPECT_TRUE(table.SelectLanguage("ru"));
    EXPECT_EQ(table.Translate("Cancel"), "\xD0\x9E\xD1\x82\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB0");
    // An unknown tag returns false and leaves the earlier choice in force.
    EXPECT_FALSE(table.SelectLanguage("xx"));
    EXPECT_EQ(table.GetLanguageTag(), "ru");
    EXPECT_TRUE(table.SelectLanguage("de"));
    EXPECT_EQ(table.Translate("Not in the texts"), "Not in the texts");
    EXPECT_TRUE(table.SelectTextBlock("Screensaver"));
    // The language survives the change of block: German "Abbrechen" becomes German "Nein".
    EXPECT_EQ(table.Translate("Cancel"), "Nein");
    EXPECT_FALSE(table.SelectTextBlock("Nothing"));
    EXPECT_EQ(table.Translate("Cancel"), "Nein");
}

TEST(LanguageTexts, TranslationWithOtherDirectivesIsNotUsedAsAFormat)
{
    CSettingsLanguageTable table{std::string(kDocument)};
    table.SelectLanguage("de");
    EXPECT_EQ(FormatTranslated(table, "Music volume: %.01i%%", 42), "Musik: 42%");
    // A "%s" where the key has "%i" would read an int as a text pointer.
    table.SelectLanguage("ru");
    // The key itself becomes the format, so 42 still appears, in English.
    EXPECT_EQ(FormatTranslated(table, "Music volume: %.01i%%", 42), "Music volume: 42%");
    // Each directive is followed by "|", "%%" included, and plain text is dropped. The volume key
    // gives "%.01i|%%|" and its Russian text "%s|", so the two differ.
    EXPECT_EQ(FormatDirectives("a %s b %.2f %% %.01i%%"), "%s|%.2f|%%|%.01i|%%|");
}

TEST(LanguageTexts, DocumentsNestedTooDeepAreRefusedBeforeTheyAreParsed)
{
    for (const NestedXmlCase& c : NestedXmlCases())
    {
        const std::string document = "<Root><Languages><Language Tag=\"en\" Codepage=\"1252\" Name=\"E\"/>"
                                     "</Languages><TextBlock Tag=\"Screensaver Settings Dialog\"><Var Tag=\"Cancel\">"
                                     "<String Lang=\"en\" Text=\"Stop\"/></Var></TextBlock>" +
                                     c.body + "</Root>";
        // The watch must exist before the table, because the document is read in the table's
        // constructor.
        LogWatch log;
        CSettingsLanguageTable table{document};
        EXPECT_EQ(table.GetLanguageCount(), c.read ? 1u : 0u) << c.what;
        // The text "Stop" differs from its key, so a translation that was read cannot be mistaken
        // for the fallback "Cancel".
        EXPECT_EQ(table.Translate("Cancel"), c.read ? "Stop" : "Cancel") << c.what;
        EXPECT_EQ(log.Added().find("language texts nests XML elements deeper than 256 levels; not read") !=
                      std::string::npos,
                  !c.read)
            << c.what;
    }
}

TEST(LanguageTexts, BrokenDocumentsTranslateNothing)
{
    // The cases are an empty text, an unclosed root, well-formed XML without languages, and bytes
    // that are no XML.
    for (const char* document : {"", "<Root>", "<Root><TextBlock Tag=\"x\"/></Root>", "\x01\x02 not xml"})
    {
        CSettingsLanguageTable table{std::string(document)};
        EXPECT_EQ(table.GetLanguageTag(), "") << document;
        EXPECT_EQ(table.Translate("Cancel"), "Cancel") << document;
        table.TranslateWindow(nullptr);
    }
}
} // namespace

// The engine's process-wide table finds the settings program's own texts (resource 11) too, so both programs can
// share it: loaded before the program's code, English current, the settings dialog's block there to choose.
TEST(LanguageTexts, TheProcessWideTableReadsTheSettingsProgramsTexts)
{
    // Type 10 is RT_RCDATA. If that resource were present too, the table could have been filled
    // from it, and the checks below would prove nothing about the settings program's texts.
    ASSERT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(CLanguageTable::kResourceId), MAKEINTRESOURCEA(10)), nullptr)
        << "this program carries only the settings program's texts";
    EXPECT_EQ(g_LanguageTable.GetLanguageCount(), 4u);
    EXPECT_EQ(g_LanguageTable.GetLanguageTag(), "en");
    ASSERT_TRUE(g_LanguageTable.SelectTextBlock("Screensaver Settings Dialog"));
    ASSERT_TRUE(g_LanguageTable.SelectLanguage("de"));
    EXPECT_EQ(g_LanguageTable.Translate("Cancel"), "Abbrechen");
    // The table is shared by the whole process, so English is put back for whatever runs next.
    g_LanguageTable.SelectLanguage("en");
}
