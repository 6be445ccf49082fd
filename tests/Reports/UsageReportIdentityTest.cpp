// The installation's identity for usage reports: the opt-out, the client id and the session count.
#include "Engine/ReportSettings.h"
#include "Engine/UsageReportIdentity.h"
#include "Utils/TestRegistryKey.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace
{
// Points the report settings at a registry key belonging to the test, so the user's real values
// are neither read nor changed. GetLocation hands out a reference to shared state, so the whole
// location is saved first and put back afterwards.
class UsageReportIdentity : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_Saved = ReportSettings::GetLocation();
        ReportSettings::GetLocation().key = m_Key.Path();
    }
    void TearDown() override { ReportSettings::GetLocation() = m_Saved; }

    // Reads the registry directly, not through the code being tested. A value of any type but
    // REG_SZ counts as missing.
    std::string Stored(const char* name)
    {
        DWORD type = 0;
        std::string data;
        if (!TestRegistryKey::RawGet(m_Key.Path(), name, type, data) || type != REG_SZ)
            return "<none>";
        // Raw registry text can include its closing zero; going through c_str() ends the string
        // there, so it compares equal to plain text.
        return std::string(data.c_str());
    }

    TestRegistryKey m_Key;
    ReportSettings::Location m_Saved;
};

// Accepts the 8-4-4-4-12 form without braces: 32 hex digits and 4 dashes make 36 characters, with
// the dashes at 8, 13, 18 and 23. Lower-case digits are refused.
bool IsGuidText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
        {
            if (c != '-')
                return false;
        }
        else if (!isxdigit(static_cast<unsigned char>(c)) || islower(static_cast<unsigned char>(c)))
        {
            return false;
        }
    }
    return true;
}
} // namespace

// It is the presence of the text that counts, not what it says: "0" and even an empty text switch
// analytics off.
TEST_F(UsageReportIdentity, DisableAnalyticsCountsWhenPresentAsText)
{
    EXPECT_FALSE(IsAnalyticsDisabled());
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "DisableAnalytics", "0"));
    EXPECT_TRUE(IsAnalyticsDisabled());
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "DisableAnalytics", ""));
    EXPECT_TRUE(IsAnalyticsDisabled());
}

// The type decides here: a number is ignored, even a 1.
TEST_F(UsageReportIdentity, DisableAnalyticsAsDwordDoesNotCount)
{
    DWORD one = 1;
    ASSERT_TRUE(TestRegistryKey::RawSet(m_Key.Path(), "DisableAnalytics", REG_DWORD, &one, sizeof(one)));
    EXPECT_FALSE(IsAnalyticsDisabled());
}

// The second part of the pair tells whether this call created the id. The repeated call must find
// the stored one and report false, or every start would look like a first visit.
TEST_F(UsageReportIdentity, FirstStartCreatesAndStoresTheClientGuid)
{
    const auto created = GetClientGuid();
    EXPECT_TRUE(created.second);
    EXPECT_TRUE(IsGuidText(created.first)) << created.first;
    EXPECT_EQ(Stored("ClientGuid"), created.first);

    const auto again = GetClientGuid();
    EXPECT_FALSE(again.second);
    EXPECT_EQ(again.first, created.first);
}

// A stored text is taken as it is, without a check of its form, so an installation keeps its id
// whatever it looks like.
TEST_F(UsageReportIdentity, StoredClientGuidIsUsedUnchanged)
{
    ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "ClientGuid", "not-a-guid lower"));
    const auto read = GetClientGuid();
    EXPECT_EQ(read.first, "not-a-guid lower");
    EXPECT_FALSE(read.second);
}

TEST_F(UsageReportIdentity, NewGuidsDiffer)
{
    const std::string a = NewGuidString(), b = NewGuidString();
    EXPECT_TRUE(IsGuidText(a)) << a;
    EXPECT_NE(a, b);
}

struct CountCase
{
    const char* stored; // null: no value
    // Both the number returned and, as plain digits, the text stored afterwards.
    int expected;
};

class SessionCount : public UsageReportIdentity, public testing::WithParamInterface<CountCase>
{
};

TEST_P(SessionCount, CountsUpFromTheStoredText)
{
    if (GetParam().stored)
    {
        ASSERT_TRUE(TestRegistryKey::RawSetText(m_Key.Path(), "SessionCount", GetParam().stored));
    }
    EXPECT_EQ(IncrementSessionCount(), GetParam().expected);
    // The stored text is written anew from the number, so "007" becomes "8" and loses its zeros.
    EXPECT_EQ(Stored("SessionCount"), std::to_string(GetParam().expected));
}

// Counts at the top of the int range stay there: no wrap to negative numbers or back to 1.
INSTANTIATE_TEST_SUITE_P(Texts, SessionCount,
                         testing::Values(CountCase{nullptr, 1}, CountCase{"41", 42}, CountCase{"", 1},
                                         CountCase{"4a", 1}, CountCase{"-5", 1}, CountCase{"007", 8},
                                         CountCase{"2147483646", 2147483647}, CountCase{"2147483647", 2147483647},
                                         CountCase{"99999999999999999999", 2147483647},
                                         CountCase{"0000000000000000000041", 42}));

// The rule both programs count by, on texts alone: digits only, and no wrap past the largest int.
TEST(NextSessionCount, FollowsTheStoredText)
{
    // Anything but digits starts again at 1, including a sign or a blank at either end. Two of the
    // large values are 2^32 and 2^64, which would wrap to 0 in 32 or 64 bits and so give 1 instead
    // of the limit. The long texts with leading zeros show that the value decides, not the number
    // of digits.
    const struct
    {
        const char* stored;
        int next;
    } cases[] = {
        {"", 1},
        {"0", 1},
        {"000", 1},
        {"1", 2},
        {"41", 42},
        {"007", 8},
        {"+1", 1},
        {" 1", 1},
        {"1 ", 1},
        {"-1", 1},
        {"1e3", 1},
        {"2147483646", 2147483647},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"4294967296", 2147483647},
        {"18446744073709551616", 2147483647},
        {"00000000002147483646", 2147483647},
        {"00000000000000000000041", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextSessionCount(c.stored), c.next) << c.stored;
}

TEST_F(UsageReportIdentity, OsVersionStringHasTheRegistryShape)
{
    const std::string version = GetOsVersionString();
    ASSERT_FALSE(version.empty());
    // "Unknown" is an accepted answer; anything else must have a dot, as in a version number.
    EXPECT_TRUE(version == "Unknown" || version.find('.') != std::string::npos) << version;
}
