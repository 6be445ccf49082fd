// The language texts from the shipped document: every text the player shows, in the four languages.
#include "ShellTestApp.h"

#include "Engine/CLanguageTable.h"
#include "Engine/TextConversion.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The texts the player asks for.
const char* const kPlayerTexts[] = {
    "- Help",
    "- Widescreen emulation",
    "- Show FPS",
    "- Mute",
    "- Take a screenshot to My Pictures",
    "- Open settings",
    "Loading... %.1i%%",
    "No hardware-accelerated Direct3D devices were found.\nPlease refer to ",
    "Could not find any compatible Direct3D devices.\nPlease refer to ",
    "Could not initialize wallpaper mode. Please write us at ",
    "This screensaver will now exit.",
    "Not enough memory.",
    "Not enough video memory for selected mode.",
    "Error!",
    "Can't find the resource file! Please reinstall screensaver.",
    "Settings...",
    "Start",
    "Restart",
    "Stop",
    "Exit",
    "Animated Wallpaper",
    "Run at Windows startup",
    "Wallpaper has been stopped.",
    "Enable music",
    "Enable sounds",
};

CLanguageTable& PlayerTable()
{
    static CLanguageTable table{std::string()};
    table.SelectTextBlock("Screensaver");
    return table;
}
} // namespace

TEST(LanguageTable, ShippedDocumentHasFourLanguagesAndTwoBlocks)
{
    CLanguageTable table{std::string()};
    EXPECT_EQ(table.GetLanguageCount(), 4u);
    EXPECT_EQ(table.GetTextBlockCount(), 2u);
    // English is selected at the start, and the first block is current.
    EXPECT_EQ(table.GetLanguageTag(), "en");
    EXPECT_EQ(table.GetLanguageName(), "English");
    EXPECT_EQ(table.GetCodepage(), 1252u);
    EXPECT_TRUE(table.SelectLanguage("ru"));
    EXPECT_EQ(table.GetCodepage(), 1251u);
    EXPECT_FALSE(table.SelectLanguage("es"));
    EXPECT_EQ(table.GetLanguageTag(), "ru");
    EXPECT_FALSE(table.SelectTextBlock("Nothing"));
}

class LanguageTablePlayerTexts : public testing::TestWithParam<const char*>
{
};

TEST_P(LanguageTablePlayerTexts, EveryPlayerTextTranslatesInEveryLanguage)
{
    CLanguageTable& table = PlayerTable();
    for (const char* language : {"en", "de", "fr", "ru"})
    {
        ASSERT_TRUE(table.SelectLanguage(language));
        std::string translated;
        EXPECT_TRUE(table.TryTranslate(GetParam(), translated)) << language << ": " << GetParam();
        if (std::string(language) == "en")
        {
            EXPECT_EQ(translated, GetParam());
        }
        EXPECT_NE(table.TranslateWide(GetParam()), L"translate me!") << language << ": " << GetParam();
    }
    table.SelectLanguage("en");
}

INSTANTIATE_TEST_SUITE_P(Shipped, LanguageTablePlayerTexts, testing::ValuesIn(kPlayerTexts));

TEST(LanguageTable, RussianComesInItsOwnCodePage)
{
    CLanguageTable& table = PlayerTable();
    ASSERT_TRUE(table.SelectLanguage("ru"));
    const std::string expected = Utf8ToCodepage("\xD0\x92\xD1\x8B\xD1\x85\xD0\xBE\xD0\xB4", 1251); // "Выход"
    EXPECT_EQ(expected, "\xC2\xFB\xF5\xEE\xE4");
    EXPECT_EQ(table.Translate("Exit"), expected);
    EXPECT_EQ(table.TranslateToCodepage("Exit"), expected);
    EXPECT_EQ(table.TranslateWide("Exit"), L"\x0412\x044B\x0445\x043E\x0434");
    ASSERT_TRUE(table.SelectLanguage("de"));
    EXPECT_EQ(table.Translate("Exit"), "Beenden");
    table.SelectLanguage("en");
}

TEST(LanguageTable, MissingTextLogsAndStaysEnglish)
{
    CLanguageTable& table = PlayerTable();
    ASSERT_TRUE(table.SelectLanguage("de"));
    struct Case
    {
        const char* key;
    } cases[] = {{"- Start/stop video recording"}, {"exit"}, {"Exit "}};
    for (const Case& c : cases)
    {
        ShellLogMark mark;
        std::string out;
        EXPECT_FALSE(table.TryTranslate(c.key, out));
        EXPECT_EQ(out, c.key);
        EXPECT_EQ(table.Translate(c.key), c.key);
        EXPECT_NE(mark.Since().find(std::string("Can't translate string \"") + c.key + "\"\n"), std::string::npos)
            << mark.Since();
        EXPECT_EQ(table.TranslateWide(c.key), L"translate me!");
        EXPECT_EQ(table.TranslateToCodepage(c.key), "translate me!");
    }
    table.SelectLanguage("en");
}

TEST(LanguageTable, EmptyTextTranslatesToEmptyWithoutALogLine)
{
    CLanguageTable& table = PlayerTable();
    ASSERT_TRUE(table.SelectLanguage("fr"));
    ShellLogMark mark;
    std::string out = "x";
    EXPECT_TRUE(table.TryTranslate("", out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(mark.Since(), "");
    table.SelectLanguage("en");
}

TEST(LanguageTable, AFileAtThePathIsUsedInsteadOfTheResource)
{
    TestFolder folder;
    // "Café" in UTF-8 as the key; the program asks in its ANSI code page.
    const std::string path = folder.MakeFile(
        "Languages.xml",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root><Languages>"
        "<Language Tag=\"en\" Codepage=\"1252\" Name=\"English\"/><Language Tag=\"de\" Codepage=\"1252\" "
        "Name=\"Deutsch\"/></Languages><TextBlock Tag=\"Screensaver\">"
        "<Var Tag=\"Caf\xC3\xA9\"><String Lang=\"en\" Text=\"Caf\xC3\xA9\"/><String Lang=\"de\" Text=\"Kaffee\"/></Var>"
        "</TextBlock></Root>");
    CLanguageTable table(path);
    EXPECT_EQ(table.GetLanguageCount(), 2u);
    ASSERT_TRUE(table.SelectLanguage("de"));
    const std::string ansiKey = Utf8ToCodepage("Caf\xC3\xA9", CP_ACP);
    EXPECT_EQ(table.Translate(ansiKey), "Kaffee");
    EXPECT_EQ(table.Translate("Exit"), "Exit");
}

TEST(LanguageTable, UnreadableDocumentsLeaveNoLanguage)
{
    TestFolder folder;
    struct Case
    {
        const char* name;
        const char* text;
    } cases[] = {{"broken.xml", "<Root><Languages>"},
                 {"noroot.xml", "<Other/>"},
                 {"nolanguage.xml", "<Root><Languages/><TextBlock Tag=\"Screensaver\"/></Root>"}};
    for (const Case& c : cases)
    {
        // A broken file falls back to the resource, so the table is built without one.
        CLanguageTable table(folder.MakeFile(c.name, c.text), GetModuleHandleA("kernel32.dll"));
        EXPECT_EQ(table.GetLanguageCount(), 0u) << c.name;
        EXPECT_EQ(table.Translate("Exit"), "Exit");
        EXPECT_EQ(table.TranslateWide("Exit"), L"translate me!");
        EXPECT_EQ(table.GetLanguageTag(), "");
    }
}

TEST(LanguageTable, ConversionsGiveEachCallItsOwnBuffers)
{
    // The tray thread translates while the main thread does: each conversion must stand alone.
    const std::string first = Utf8ToCodepage("Caf\xC3\xA9 au lait", CP_ACP);
    const std::string second(3000, 'x');
    bool mismatch = false;
    std::thread other([&]() {
        for (int i = 0; i < 2000; ++i)
        {
            if (AnsiToUtf8(second) != second)
                mismatch = true;
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        if (AnsiToUtf8(first) != "Caf\xC3\xA9 au lait")
            mismatch = true;
    }
    other.join();
    EXPECT_FALSE(mismatch);
    // Longer than the old fixed buffers, and nothing cut.
    EXPECT_EQ(AnsiToUtf8(second).size(), 3000u);
}

TEST(LanguageTable, TranslateWindowReplacesTheWindowAndItsChildren)
{
    CLanguageTable& table = PlayerTable();
    ASSERT_TRUE(table.SelectLanguage("de"));
    HWND parent = CreateWindowExA(0, "STATIC", "Exit", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExA(0, "STATIC", "Start", WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr, nullptr);
    HWND untranslated =
        CreateWindowExA(0, "STATIC", "no such text", WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr, nullptr);
    table.TranslateWindow(parent);
    char text[64] = {};
    GetWindowTextA(parent, text, sizeof(text));
    EXPECT_STREQ(text, "Beenden");
    GetWindowTextA(child, text, sizeof(text));
    EXPECT_STRNE(text, "Start");
    GetWindowTextA(untranslated, text, sizeof(text));
    EXPECT_STREQ(text, "no such text");
    DestroyWindow(parent);
    table.SelectLanguage("en");
}
