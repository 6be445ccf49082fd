// Paths on the double-byte code pages, where the second byte of a character may be the backslash's (0x5C) or an
// ASCII letter's: the helpers step a whole character at a time in the code page they are given.
#include "Engine/CDiskStorage.h"
#include "Engine/SystemUtils.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// The text in the code page's bytes, as the "A" functions hand it over on a system that uses it.
std::string InCodePage(const std::wstring& text, unsigned codePage)
{
    const int size =
        WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// Characters whose second byte is 0x5C: in 932 U+8868 and U+80FD (two kanji) and U+30BD (katakana so); in 936
// U+4E57 and U+8AA0.
const wchar_t kHyou[] = L"\u8868";
const wchar_t kNou[] = L"\u80FD";
const wchar_t kSo[] = L"\u30BD";
const wchar_t kJou[] = L"\u4E57";
const wchar_t kSei[] = L"\u8AA0";
// Pairs that differ only in the case of their second byte: U+30A2 and U+30C2 in 932 (0x83 0x41, 0x83 0x61), U+8A82
// and U+8AA5 in 936 (0xD5 0x41, 0xD5 0x61).
const wchar_t kKataA[] = L"\u30A2";
const wchar_t kKataDi[] = L"\u30C2";
const wchar_t kChou[] = L"\u8A82";
const wchar_t kKou[] = L"\u8AA5";

std::wstring W(const wchar_t* a, const wchar_t* b = L"", const wchar_t* c = L"", const wchar_t* d = L"")
{
    return std::wstring(a) + b + c + d;
}
} // namespace

TEST(DoubleBytePath, TheCharactersUsedHaveTheBackslashOrALetterAsTheirSecondByte)
{
    EXPECT_EQ(InCodePage(kHyou, 932), "\x95\x5C");
    EXPECT_EQ(InCodePage(kNou, 932), "\x94\x5C");
    EXPECT_EQ(InCodePage(kSo, 932), "\x83\x5C");
    EXPECT_EQ(InCodePage(kJou, 936), "\x81\x5C");
    EXPECT_EQ(InCodePage(kSei, 936), "\xD5\x5C");
    EXPECT_EQ(InCodePage(kKataA, 932), "\x83\x41");
    EXPECT_EQ(InCodePage(kKataDi, 932), "\x83\x61");
    EXPECT_EQ(InCodePage(kChou, 936), "\xD5\x41");
    EXPECT_EQ(InCodePage(kKou, 936), "\xD5\x61");
}

TEST(DoubleBytePath, AFolderEndingInSuchACharacterGetsItsSeparator)
{
    const struct
    {
        unsigned codePage;
        std::wstring folder;
        std::wstring joined;
    } cases[] = {
        {932, W(L"C:\\Program Files\\", kHyou), W(L"C:\\Program Files\\", kHyou, L"\\")},
        {932, W(L"C:\\", kSo), W(L"C:\\", kSo, L"\\")},
        {932, W(L"C:\\", kNou, L"\\"), W(L"C:\\", kNou, L"\\")},
        {932, W(kNou), W(kNou, L"\\")},
        {936, W(L"D:\\", kJou), W(L"D:\\", kJou, L"\\")},
        {936, W(L"D:\\", kSei, L"\\"), W(L"D:\\", kSei, L"\\")},
        {932, L"C:\\Tarnwick", L"C:\\Tarnwick\\"},
        {936, L"C:\\", L"C:\\"},
        {932, L"", L"\\"},
    };
    for (const auto& c : cases)
    {
        const std::string folder = InCodePage(c.folder, c.codePage);
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage << ", " << folder);
        EXPECT_EQ(WithBackslash(folder, c.codePage), InCodePage(c.joined, c.codePage));
    }
    // Where 0x5C is a backslash of its own, the same bytes end in one.
    EXPECT_EQ(WithBackslash("C:\\\x95\x5C", 1252), "C:\\\x95\x5C");
    // A lead byte cut off at the end is a character of its own.
    EXPECT_EQ(WithBackslash("C:\\\x95", 932), "C:\\\x95\\");
}

TEST(DoubleBytePath, FolderAndFileNameSplitAtTheLastBackslashCharacter)
{
    const struct
    {
        unsigned codePage;
        std::wstring path;
        std::wstring folder;
        std::wstring fileName;
    } cases[] = {
        {932, W(L"C:\\", kHyou, L"\\", kSo) + L".exe", W(L"C:\\", kHyou, L"\\"), W(kSo, L".exe")},
        {932, W(L"C:\\", kNou, L"\\Tarnwick 3D Screensaver.exe"), W(L"C:\\", kNou, L"\\"),
         L"Tarnwick 3D Screensaver.exe"},
        {932, W(kSo, L".log"), L"", W(kSo, L".log")},
        {932, W(L"C:\\a\\", kHyou, kNou), L"C:\\a\\", W(kHyou, kNou)},
        {936, W(L"D:\\", kJou, L"\\", kSei) + L".ogg", W(L"D:\\", kJou, L"\\"), W(kSei, L".ogg")},
        {936, W(kJou), L"", W(kJou)},
        {936, L"D:\\", L"D:\\", L""},
    };
    for (const auto& c : cases)
    {
        const std::string path = InCodePage(c.path, c.codePage);
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage << ", " << path);
        EXPECT_EQ(PathFolder(path, c.codePage), InCodePage(c.folder, c.codePage));
        EXPECT_EQ(PathFileName(path, c.codePage), InCodePage(c.fileName, c.codePage));
        const size_t expected = c.folder.empty() ? std::string::npos : InCodePage(c.folder, c.codePage).size() - 1;
        EXPECT_EQ(FindLastBackslash(path, c.codePage), expected);
    }
    // A slash counts where it is asked for; the second byte after it does not.
    const std::string mixed = InCodePage(W(L"C:\\a/", kHyou), 932);
    EXPECT_EQ(FindLastCharacterOf(mixed, "\\/", 932), 4u);
    EXPECT_EQ(FindLastCharacterOf(mixed, "\\/", 1252), mixed.size() - 1);
}

TEST(DoubleBytePath, PathsCompareWithoutFoldingOrMergingSecondBytes)
{
    const std::wstring player = L"\\Tarnwick 3D Screensaver.exe\" /w";
    const struct
    {
        unsigned codePage;
        std::wstring a;
        std::wstring b;
        bool same;
    } cases[] = {
        // Second bytes 'A' and 'a': two different characters.
        {932, W(L"\"C:\\", kKataA) + player, W(L"\"c:\\", kKataDi) + player, false},
        {936, W(L"\"D:\\", kChou) + player, W(L"\"D:\\", kKou) + player, false},
        // A character ending in 0x5C followed by a backslash is not a run of backslashes.
        {932, W(L"\"C:\\", kHyou) + player, W(L"\"C:\\", kHyou) + player.substr(1), false},
        {936, W(L"\"D:\\", kJou) + player, W(L"\"D:\\", kJou) + player.substr(1), false},
        // Letters of one byte still fold, and a real run of backslashes is still one.
        {932, W(L"\"C:\\", kKataA) + player, W(L"\"c:\\", kKataA, L"\\\\") + L"TARNWICK 3D Screensaver.EXE\" /W", true},
        {932, W(L"\"C:\\", kHyou, L"\\") + player, W(L"\"C:\\", kHyou) + player, true},
        {936, W(L"\"d:\\\\", kSei) + player, W(L"\"D:\\", kSei) + player, true},
    };
    for (const auto& c : cases)
    {
        const std::string a = InCodePage(c.a, c.codePage);
        const std::string b = InCodePage(c.b, c.codePage);
        SCOPED_TRACE(testing::Message() << "code page " << c.codePage << ", " << a << " and " << b);
        EXPECT_EQ(EqualsPathNoCase(a, b, c.codePage), c.same);
        EXPECT_EQ(EqualsPathNoCase(b, a, c.codePage), c.same) << "the other way round";
    }
}

TEST(DoubleBytePath, StorageNamesSplitOnlyAtSeparatorCharacters)
{
    const struct
    {
        unsigned codePage;
        std::wstring name;
        bool inside;
    } cases[] = {
        // One part each: no device name and no step up in them.
        {932, W(kHyou, L"CON.txt"), true},
        {932, W(L"textures\\", kSo, L".."), true},
        {936, W(kJou, L"NUL"), true},
        // Real separators after such a character still split.
        {932, W(kHyou, L"\\..\\secret.txt"), false},
        {932, W(kSo, L"\\CON"), false},
        {936, W(kSei, L"/../x"), false},
    };
    for (const auto& c : cases)
    {
        const std::string name = InCodePage(c.name, c.codePage);
        EXPECT_EQ(Storage::CDiskStorage::IsNameInsideRoot(name, c.codePage), c.inside)
            << "code page " << c.codePage << ", " << name;
    }
    // Read byte by byte, as in a code page where 0x5C is the backslash, the first name holds the device "CON".
    EXPECT_FALSE(Storage::CDiskStorage::IsNameInsideRoot(InCodePage(W(kHyou, L"CON.txt"), 932), 1252));
}
