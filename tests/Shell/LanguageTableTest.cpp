// The language texts from the shipped document: every text the player shows, in the four languages.
#include "ShellTestApp.h"

#include "Engine/CLanguageTable.h"
#include "Engine/TextConversion.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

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

// Builds the table once, at the first call, and shares it between tests. The text block is
// selected anew at each call but the language is not, so tests put it back to "en" when they
// finish.
CLanguageTable& PlayerTable()
{
    static CLanguageTable table{std::string()};
    table.SelectTextBlock("Screensaver");
    return table;
}
} // namespace

TEST(LanguageTable, ShippedDocumentHasFourLanguagesAndTwoBlocks)
{
    // A table of its own, because the state right after construction is checked here and the
    // shared one keeps the language selected last.
    CLanguageTable table{std::string()};
    EXPECT_EQ(table.GetLanguageCount(), 4u);
    EXPECT_EQ(table.GetTextBlockCount(), 2u);
    // English is selected at the start, and the first block is current.
    EXPECT_EQ(table.GetLanguageTag(), "en");
    EXPECT_EQ(table.GetLanguageName(), "English");
    EXPECT_EQ(table.GetCodepage(), 1252u);
    EXPECT_TRUE(table.SelectLanguage("ru"));
    EXPECT_EQ(table.GetCodepage(), 1251u);
    // An unknown language is refused and the one selected before stays.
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
        // The key is the English text itself, so the "en" entry must repeat it exactly.
        if (std::string(language) == "en")
        {
            EXPECT_EQ(translated, GetParam());
        }
        // TranslateWide gives this marker, not the key, for a text it cannot translate, so
        // comparing with it catches a missing entry.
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
    // Pins the conversion by itself: ten UTF-8 bytes become five, one for each letter. Without
    // this, a wrong conversion could stand on both sides of the comparisons below and cancel out.
    EXPECT_EQ(expected, "\xC2\xFB\xF5\xEE\xE4");
    EXPECT_EQ(table.Translate("Exit"), expected);
    EXPECT_EQ(table.TranslateToCodepage("Exit"), expected);
    EXPECT_EQ(table.TranslateWide("Exit"), L"\x0412\x044B\x0445\x043E\x0434");
    // The same key is asked again after a change of language, so a result kept from the Russian
    // lookup would show.
    ASSERT_TRUE(table.SelectLanguage("de"));
    EXPECT_EQ(table.Translate("Exit"), "Beenden");
    table.SelectLanguage("en");
}

TEST(LanguageTable, MissingTextLogsAndStaysEnglish)
{
    CLanguageTable& table = PlayerTable();
    ASSERT_TRUE(table.SelectLanguage("de"));
    // The last two keys differ from the known "Exit" by case and by a trailing space: the lookup
    // matches exactly and trims nothing.
    struct Case
    {
        const char* key;
    } cases[] = {{"- Start/stop video recording"}, {"exit"}, {"Exit "}};
    for (const Case& c : cases)
    {
        // A fresh mark for each case, so the log line of one key cannot satisfy the check for the
        // next.
        ShellLogMark mark;
        std::string out;
        EXPECT_FALSE(table.TryTranslate(c.key, out));
        EXPECT_EQ(out, c.key);
        EXPECT_EQ(table.Translate(c.key), c.key);
        EXPECT_NE(mark.Since().find(std::string("Can't translate string \"") + c.key + "\"\n"), std::string::npos)
            << mark.Since();
        // The wide and code page calls answer a miss with a marker, unlike TryTranslate and
        // Translate, which hand back the key.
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
    // In code page 1252 the accented letter is one byte, while the document holds two, so the key
    // must be converted before it can match.
    const std::string ansiKey = Utf8ToCodepage("Caf\xC3\xA9", CP_ACP);
    EXPECT_EQ(table.Translate(ansiKey), "Kaffee");
    // The shipped document has "Beenden" for this key in German. Getting the key back shows that
    // the file replaces that document and is not merged with it.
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
        // With no language at all the calls must still answer: Translate with the key,
        // TranslateWide with its marker, and the tag as an empty text.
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
    // Plain ASCII reads the same in UTF-8, and both its length and its letters differ from the
    // other text, so a buffer shared between calls would visibly mix the two.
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
    // The thread uses this function's strings and flag by reference, so it must end before the
    // flag is read and before they go out of scope.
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
    // Checks just that the text changed; the German wording is not pinned here.
    EXPECT_STRNE(text, "Start");
    GetWindowTextA(untranslated, text, sizeof(text));
    EXPECT_STREQ(text, "no such text");
    DestroyWindow(parent);
    table.SelectLanguage("en");
}

namespace
{
// "Выход" (exit) in UTF-8 and UTF-16: a key the system's ANSI code page here cannot hold.
const char kCyrillicUtf8[] = "\xD0\x92\xD1\x8B\xD1\x85\xD0\xBE\xD0\xB4";
// Must stay the same word as kCyrillicUtf8, since the document is written with one and the window
// texts are compared with the other.
const wchar_t kCyrillicWide[] = L"\x0412\x044B\x0445\x043E\x0434";

std::wstring WideText(HWND window)
{
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    return text;
}
} // namespace

// Window texts go through UTF-16 both ways, and a text too long for the reading buffer is looked up by its first
// 1,023 characters rather than skipped.
TEST(LanguageTable, TranslateWindowReadsAndWritesUtf16)
{
    TestFolder folder;
    const std::string longKey(1023, 'L');
    const std::string path = folder.MakeFile(
        "Languages.xml", std::string("<Root><Languages><Language Tag=\"en\" Codepage=\"1252\" Name=\"English\"/>"
                                     "<Language Tag=\"ru\" Codepage=\"1251\" Name=\"R\"/></Languages>"
                                     "<TextBlock Tag=\"Screensaver\"><Var Tag=\"") +
                             kCyrillicUtf8 + "\"><String Lang=\"en\" Text=\"Exit\"/><String Lang=\"ru\" Text=\"" +
                             kCyrillicUtf8 +
                             "!\"/></Var><Var Tag=\"Exit\"><String Lang=\"en\" Text=\"Exit\"/>"
                             "<String Lang=\"ru\" Text=\"" +
                             kCyrillicUtf8 + "\"/></Var><Var Tag=\"" + longKey +
                             "\"><String Lang=\"en\" Text=\"long\"/><String Lang=\"ru\" Text=\"long\"/></Var>"
                             "</TextBlock></Root>");
    CLanguageTable table(path);
    ASSERT_TRUE(table.SelectLanguage("ru"));
    // "Exit" becomes the Russian word, and that word has an entry of its own that adds "!", so a
    // window translated twice would give itself away. The 1,500 letters are cut to 1,023 and match
    // the long key; 1,022 letters are one short, match nothing and keep their text.
    const struct
    {
        std::wstring before;
        std::wstring after;
    } cases[] = {
        {L"Exit", kCyrillicWide},
        {kCyrillicWide, std::wstring(kCyrillicWide) + L"!"},
        {std::wstring(1500, L'L'), L"long"},
        {std::wstring(1022, L'L'), std::wstring(1022, L'L')},
        {L"nothing", L"nothing"},
    };
    HWND parent = CreateWindowExW(0, L"STATIC", L"Exit", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    std::vector<HWND> children;
    for (const auto& c : cases)
        children.push_back(
            CreateWindowExW(0, L"STATIC", c.before.c_str(), WS_CHILD, 0, 0, 5, 5, parent, nullptr, nullptr, nullptr));
    table.TranslateWindow(parent);
    EXPECT_EQ(WideText(parent), kCyrillicWide);
    for (size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ(WideText(children[i]), cases[i].after) << i;
    DestroyWindow(parent);
    // A null window must be accepted; there is no result to check beyond the call returning.
    table.TranslateWindow(nullptr);
}

// A translation whose printf directives differ from its key's would make the caller's formatting read its
// arguments wrongly (a "%s" for an int reads a number as a text pointer): it is refused, the key stays.
TEST(LanguageTable, TranslationsWithOtherDirectivesAreNotHandedOut)
{
    TestFolder folder;
    // "Volume" keeps its directives. "Loading" turns an integer into a text pointer, "Gamma" takes
    // a second argument the caller does not pass, and "Plain" gains a %n, which would write
    // through a pointer nobody passed.
    const std::string path = folder.MakeFile(
        "Languages.xml",
        "<Root><Languages><Language Tag=\"en\" Codepage=\"1252\" Name=\"English\"/>"
        "<Language Tag=\"de\" Codepage=\"1252\" Name=\"Deutsch\"/></Languages><TextBlock Tag=\"Screensaver\">"
        "<Var Tag=\"Volume: %.01i%%\"><String Lang=\"de\" Text=\"Lautst\xC3\xA4rke: %.01i%%\"/></Var>"
        "<Var Tag=\"Loading... %.1i%%\"><String Lang=\"de\" Text=\"Laden... %s\"/></Var>"
        "<Var Tag=\"Gamma: %.2f\"><String Lang=\"de\" Text=\"Gamma %.2f %d\"/></Var>"
        "<Var Tag=\"Plain\"><String Lang=\"de\" Text=\"Schlicht %n\"/></Var>"
        "</TextBlock></Root>");
    CLanguageTable table(path);
    ASSERT_TRUE(table.SelectLanguage("de"));
    const struct
    {
        const char* key;
        const char* utf8;
    } cases[] = {
        {"Volume: %.01i%%", "Lautst\xC3\xA4rke: %.01i%%"},
        {"Loading... %.1i%%", nullptr},
        {"Gamma: %.2f", nullptr},
        {"Plain", nullptr},
    };
    for (const auto& c : cases)
    {
        ShellLogMark mark;
        std::string out;
        EXPECT_EQ(table.TryTranslateUtf8(c.key, out), c.utf8 != nullptr) << c.key;
        EXPECT_EQ(out, c.utf8 ? c.utf8 : c.key);
        // Translate hands out the language's own code page, 1252 here, so the accented letter
        // shrinks from two bytes to one.
        EXPECT_EQ(table.Translate(c.key), c.utf8 ? Utf8ToCodepage(c.utf8, 1252) : std::string(c.key));
        const bool refused = mark.Since().find(std::string("Error: the \"de\" translation of \"") + c.key +
                                               "\" takes other arguments; not used\n") != std::string::npos;
        // Checked both ways: a refused translation must leave its line in the log, and the
        // accepted one must not.
        EXPECT_EQ(refused, c.utf8 == nullptr) << mark.Since();
    }
    // Each directive is kept as written, with its flags, width and precision, and closed by "|",
    // while plain text drops out. In this form "Loading... %.1i%%" gives "%.1i|%%|" and "Laden...
    // %s" gives "%s|", so the two differ.
    EXPECT_EQ(CLanguageTable::FormatDirectives("a %s b %.2f %% %.01i%% %-*d"), "%s|%.2f|%%|%.01i|%%|%-*d|");
    EXPECT_EQ(CLanguageTable::FormatDirectives("no directives"), "");
    // A lone "%" at the end still counts as a directive, and the scan must stop at the end of the
    // text rather than read on for a conversion letter.
    EXPECT_EQ(CLanguageTable::FormatDirectives("ends with %"), "%|");
}
