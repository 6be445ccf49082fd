/*
 * Runs the registry read, write and delete helpers against a real key under HKEY_LOCAL_MACHINE.
 * Where the stored form matters, one side of the round trip goes through the raw calls of
 * TestRegistryKey, so an error shared by the helpers' reading and writing can't cancel itself out.
 * Both fixtures hold that key as a member, and since gtest builds a new fixture for each test, a
 * test starts without its key and leaves none behind. The account running the tests needs the
 * right to create keys there.
 */
#include "Engine/RegistryUtils.h"

#include "TestRegistryKey.h"

#include <gtest/gtest.h>

#include <cstring>

class RegistryUtils : public testing::Test
{
  protected:
    // Has to be built while a test is running, because the key's name is taken from the current
    // test, such as "RegistryUtils.DwordReadsOnlyDwords". Being a member, it is also removed when
    // an ASSERT ends the test early.
    TestRegistryKey m_Key;
};

// The 32-bit program we ship has its own (32-bit) view; the 64-bit test build's own view is the 64-bit one.
constexpr bool k64BitProgram = sizeof(void*) == 8;

TEST_F(RegistryUtils, SixtyFourBitWindowsIsSeenFromEitherBuild)
{
    // The test prefix is 64-bit; a 32-bit program sees it through WOW64.
    EXPECT_TRUE(IsWindows64Bit());
    // Without the request the flag is 0, which adds nothing to the access mask and leaves the
    // system to pick the program's own view.
    EXPECT_EQ(RegistryViewFlag(true), static_cast<REGSAM>(KEY_WOW64_64KEY));
    EXPECT_EQ(RegistryViewFlag(false), 0u);
}

TEST_F(RegistryUtils, WrittenStringIsGivenByItsLengthAndReadsBack)
{
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Path", "C:\\Program Files\\Tarnwick", true),
              S_OK);
    // Starts with other text, so the comparison shows that the read replaced it.
    std::string value = "old";
    ASSERT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Path", value, true), S_OK);
    EXPECT_EQ(value, "C:\\Program Files\\Tarnwick");

    // The size given is the text's length; the system adds a zero itself after a text that is followed by one
    // (Windows does, and Wine with it), so only an empty text shows the size given.
    DWORD type = 0;
    std::string raw;
    ASSERT_TRUE(TestRegistryKey::RawGet(m_Key.Path(), "Path", type, raw));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Going through c_str() cuts the bytes at the first zero, so this holds whether or not a
    // terminator was stored.
    EXPECT_EQ(std::string(raw.c_str()), "C:\\Program Files\\Tarnwick");
    // The text has 25 characters, so 25 or 26 stored bytes pass; 27 would mean that a terminator
    // was counted in the size and another one added.
    EXPECT_LE(raw.size(), std::strlen("C:\\Program Files\\Tarnwick") + 1);

    // An empty text stores nothing at all, and reading it changes nothing.
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Empty", "", true), S_OK);
    ASSERT_TRUE(TestRegistryKey::RawGet(m_Key.Path(), "Empty", type, raw));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw, "");
    value = "kept";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Empty", value, true), S_OK);
    EXPECT_EQ(value, "kept");
}

TEST_F(RegistryUtils, ViewRequestDecidesWhereTheValueLands)
{
    // Without the 64-bit request a value lands in the program's own view.
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Own", "x", false), S_OK);
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "In64", "y", true), S_OK);
    DWORD type = 0;
    std::string raw;
    // The build decides which answer is right: a 64-bit program finds "Own" only in the 64-bit
    // view, a 32-bit one only in the 32-bit view. This works because WOW64 keeps separate copies
    // of HKEY_LOCAL_MACHINE\Software for the two.
    EXPECT_EQ(TestRegistryKey::RawGet(m_Key.Path(), "Own", type, raw, KEY_WOW64_32KEY), !k64BitProgram);
    EXPECT_EQ(TestRegistryKey::RawGet(m_Key.Path(), "Own", type, raw, KEY_WOW64_64KEY), k64BitProgram);
    EXPECT_TRUE(TestRegistryKey::RawGet(m_Key.Path(), "In64", type, raw, KEY_WOW64_64KEY));
    EXPECT_FALSE(TestRegistryKey::RawGet(m_Key.Path(), "In64", type, raw, KEY_WOW64_32KEY));

    std::string value;
    // Asking for the 64-bit view finds "Own" only if that is also the program's own view. The text
    // is compared after the next read, which succeeds in either build.
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Own", value, true),
              k64BitProgram ? S_OK : E_FAIL);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Own", value, false), S_OK);
    EXPECT_EQ(value, "x");
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "In64", value, true), S_OK);
    EXPECT_EQ(value, "y");
}

struct StoredString
{
    const char* label;
    DWORD type;
    // Carries its own length, so zeros inside the data survive: std::string("ab\0cd", 5) keeps
    // five bytes, while the same literal without the 5 would end at "ab".
    std::string data;
    HRESULT result;
    const char* expected; // the out text afterwards; it starts as "unchanged"
};

// Test names of this suite contain slashes, which TestRegistryKey turns into underscores, so a
// case gets one key such as "Stored_RegistryReadString.ReadsOnlyTextAndBoundsIt_Terminated" and
// not a chain of subkeys.
class RegistryReadString : public testing::TestWithParam<StoredString>
{
  protected:
    TestRegistryKey m_Key;
};

TEST_P(RegistryReadString, ReadsOnlyTextAndBoundsIt)
{
    const StoredString& c = GetParam();
    // Written raw because the write helper takes zero-terminated text and could produce neither
    // the other types nor text with a zero inside.
    ASSERT_TRUE(
        TestRegistryKey::RawSet(m_Key.Path(), "Value", c.type, c.data.data(), static_cast<DWORD>(c.data.size())));
    std::string value = "unchanged";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Value", value, true), c.result);
    EXPECT_EQ(value, c.expected);
}

// The explicit lengths 4 and 7 take in the literal's own final zero. Expandable text is refused
// with E_FAIL rather than expanded, and an empty value succeeds without touching the out text.
INSTANTIATE_TEST_SUITE_P(
    Stored, RegistryReadString,
    testing::Values(StoredString{"Terminated", REG_SZ, std::string("abc", 4), S_OK, "abc"},
                    StoredString{"Unterminated", REG_SZ, std::string("abc"), S_OK, "abc"},
                    StoredString{"EmbeddedZero", REG_SZ, std::string("ab\0cd", 5), S_OK, "ab"},
                    StoredString{"Empty", REG_SZ, std::string(), S_OK, "unchanged"},
                    StoredString{"ExpandString", REG_EXPAND_SZ, std::string("%TEMP%", 7), E_FAIL, "unchanged"},
                    StoredString{"Dword", REG_DWORD, std::string("\x01\x00\x00\x00", 4), E_FAIL, "unchanged"}),
    [](const testing::TestParamInfo<StoredString>& info) { return std::string(info.param.label); });

TEST_F(RegistryUtils, MissingKeyOrValueFailsAndLeavesText)
{
    std::string value = "unchanged";
    // The fixture creates no key, so this read fails on the key itself. Writing "Other" then
    // creates it, and the second read fails on the value alone.
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Nothing", value, true), E_FAIL);
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Other", "1", true), S_OK);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Nothing", value, true), E_FAIL);
    EXPECT_EQ(value, "unchanged");
}

TEST_F(RegistryUtils, DwordReadsOnlyDwords)
{
    const DWORD stored = 0x12345678;
    ASSERT_TRUE(TestRegistryKey::RawSet(m_Key.Path(), "Count", REG_DWORD, &stored, sizeof(stored)));
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "Text", "5"));
    // Small enough for a DWORD, so the refusal below has to come from the type or the eight-byte
    // size and not from the number.
    const unsigned long long wide = 7;
    ASSERT_TRUE(TestRegistryKey::RawSet(m_Key.Path(), "Wide", REG_QWORD, &wide, sizeof(wide)));

    DWORD value = 99;
    EXPECT_EQ(ReadRegistryDword(m_Key.Path().c_str(), "Count", value), S_OK);
    EXPECT_EQ(value, stored);
    // Set once for the three failing reads; the check after them shows that none wrote to it.
    value = 99;
    EXPECT_EQ(ReadRegistryDword(m_Key.Path().c_str(), "Text", value), E_FAIL);
    EXPECT_EQ(ReadRegistryDword(m_Key.Path().c_str(), "Wide", value), E_FAIL);
    EXPECT_EQ(ReadRegistryDword(m_Key.Path().c_str(), "Missing", value), E_FAIL);
    EXPECT_EQ(value, 99u);
}

TEST_F(RegistryUtils, DeleteRemovesWhatTheWritesStored)
{
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Gone", "x", true), S_OK);
    ASSERT_EQ(WriteRegistryValue(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Stays", "y", true), S_OK);
    // The call takes neither a root nor a view, so it has to reach the 64-bit view of
    // HKEY_LOCAL_MACHINE where the writes above put the value.
    EXPECT_EQ(DeleteRegistryValue(m_Key.Path().c_str(), "Gone"), S_OK);

    std::string value = "unchanged";
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Gone", value, true), E_FAIL);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, m_Key.Path().c_str(), "Stays", value, true), S_OK);
    EXPECT_EQ(value, "y");
    // Two ways to fail: here the key exists but the value is gone, and in the next line the key
    // itself is missing.
    EXPECT_EQ(DeleteRegistryValue(m_Key.Path().c_str(), "Gone"), E_FAIL);
    EXPECT_EQ(DeleteRegistryValue(m_Key.Path("Missing").c_str(), "Gone"), E_FAIL);
}
