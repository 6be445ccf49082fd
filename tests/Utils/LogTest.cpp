/*
 * Tests the log's time stamps, line limit, file output and size bounds through the text that
 * CLogFile keeps in memory. Since the time of a run is unknown, expected texts are patterns in
 * which '@' stands for a stamp; Stamped turns them into regular expressions that must match the
 * whole text. Whether the next character starts a line is state the log carries from one message
 * to the next.
 */
#include "Engine/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace
{
// Matches 16 characters: two digits three times and four digits once, with three colons, then " -
// ". The size sums below rely on that 16.
const char kStamp[] = "[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{4} - ";

// All but '@' is passed on as regular expression syntax, so a '.' in a pattern matches any one
// character apart from a line end.
std::string Stamped(const std::string& pattern)
{
    std::string out;
    for (char c : pattern)
        out += (c == '@') ? std::string(kStamp) : std::string(1, c);
    return out;
}

std::string ReadFile(const char* path)
{
    // Binary mode keeps the CR LF pairs visible; text mode on Windows would turn them into plain
    // newlines.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

struct StampCase
{
    const char* first;
    const char* second;   // nullptr: one message only
    const char* expected; // '@' stands for one time stamp
    bool endsAtLineStart;
};

class LogStamping : public testing::TestWithParam<StampCase>
{
};

TEST_P(LogStamping, StampsLineStarts)
{
    const StampCase& c = GetParam();
    CLogFile log;
    LogPrintf(&log, "%s", c.first);
    if (c.second)
        LogPrintf(&log, "%s", c.second);
    EXPECT_TRUE(std::regex_match(log.GetText(), std::regex(Stamped(c.expected)))) << log.GetText();
    EXPECT_EQ(log.m_bAtLineStart, c.endsAtLineStart);
}

// A message that continues an unfinished line gets no stamp, so "abc" then "def\n" carries one. An
// empty message at a line start is still stamped, and leaves the log in mid-line.
INSTANTIATE_TEST_SUITE_P(Cases, LogStamping,
                         testing::Values(StampCase{"abc", "def\n", "@abcdef\n", true},
                                         StampCase{"a\nb\n", nullptr, "@a\n@b\n", true},
                                         StampCase{"a\nb", "c", "@a\n@bc", false}, StampCase{"", nullptr, "@", false},
                                         StampCase{"\n", nullptr, "@\n", true}));

TEST(Log, OneMessageCarriesOneTimeOnEveryLine)
{
    std::string text = "x\ny\nz\n";
    EXPECT_TRUE(StampLogLines(true, text));
    // A stamped line here is 16 + 2 = 18 characters, so stamps begin at 0, 18 and 36. A wrong size
    // must stop the test, because substr throws on a start past the end.
    ASSERT_EQ(text.size(), 6u + 3 * 16);
    EXPECT_EQ(text.substr(0, 16), text.substr(18, 16));
    EXPECT_EQ(text.substr(0, 16), text.substr(36, 16));
}

TEST(Log, LineLimitSuspendsKeepsTheLastTenAndReplaysThem)
{
    CLogFile log;
    log.SetLineLimit(2);
    // The limit of 2 lets m00 and m01 through. The other fourteen are held back, and the ring
    // keeps the last ten of them, m06 to m15.
    for (int i = 0; i < 16; ++i)
        LogPrintf(&log, "m%02d\n", i);
    std::string text = log.GetText();
    EXPECT_TRUE(std::regex_match(
        text, std::regex(Stamped("@m00\n@m01\nWARNING! Maximum lines count was reached. Logging was suspended.\n"))))
        << text;

    log.SetLineLimit(5); // not -1: the ring stays
    EXPECT_EQ(log.GetText(), text);

    log.SetLineLimit(0);
    // Going to -1 lifts the suspension and writes the ring's messages out, stamped, ahead of
    // anything logged later. The warning carries no stamp.
    log.SetLineLimit(-1);
    std::string expected = "@m00\n@m01\nWARNING! Maximum lines count was reached. Logging was suspended.\n";
    for (int i = 6; i < 16; ++i)
        expected += "@m" + std::to_string(i / 10) + std::to_string(i % 10) + "\n";
    expected += "@after\n";
    LogPrintf(&log, "after\n");
    EXPECT_TRUE(std::regex_match(log.GetText(), std::regex(Stamped(expected)))) << log.GetText();
}

TEST(Log, FileGetsOnlyWhatIsWrittenWhileOpen)
{
    const char path[] = "LogTest.log";
    CLogFile log;
    LogPrintf(&log, "before\n");
    ASSERT_TRUE(log.Open(path));
    EXPECT_NE(log.GetName().find("LogTest.log"), std::string::npos);
    EXPECT_GT(log.GetName().size(), sizeof(path)); // a full path
    LogPrintf(&log, "during\n");
    log.Close();
    LogPrintf(&log, "after\n");

    // "w+" is a text-mode stream: the file has CR LF line ends.
    EXPECT_TRUE(std::regex_match(ReadFile(path), std::regex(Stamped("@during\r\n"))));
    EXPECT_TRUE(std::regex_match(log.GetText(), std::regex(Stamped("@before\n@during\n@after\n"))));
    EXPECT_FALSE(CLogFile().Open("no such folder\\x.log"));
}

TEST(Log, LongMessagesAreCutAndStampedWithoutOverrun)
{
    CLogFile log;
    std::string lines;
    for (int i = 0; i < 7000; ++i)
        lines += "a\n"; // 14,000 characters, 7,000 stamps: far beyond 15,000 bytes when stamped
    // The two halves make 28,000 characters, so the cut happens before stamping: the stamped text
    // may be far longer than the message limit.
    LogPrintf(&log, "%s%s", lines.c_str(), lines.c_str());
    // Cut to 14,997 characters ("a\n" x 7,498 and "a"), then a stamp at the start and after every newline.
    std::string text = log.GetText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7498);
    EXPECT_EQ(text.size(), 14997u + 7499u * 16);
    EXPECT_EQ(text.back(), 'a');
}

TEST(Log, MemoryCopyStaysBounded)
{
    CLogFile log;
    std::string line(1000, 'x');
    // A stamped line takes 16 + 1,007 = 1,023 bytes, about 10 MB in all, so the 4 MiB bound can be
    // kept just by dropping old text. The first line must be gone and the last one present.
    for (int i = 0; i < 10000; ++i)
        LogPrintf(&log, "%05d %s\n", i, line.c_str());
    std::string text = log.GetText();
    EXPECT_LE(text.size(), 4u * 1024 * 1024);
    EXPECT_NE(text.find("09999 "), std::string::npos);
    EXPECT_EQ(text.find("00000 "), std::string::npos);
}

TEST(Log, ExternLogForwardsStampedToItsTarget)
{
    CLogFile target;
    CExternLog ext(&target);
    // The three numbers must leave no trace in the target's text.
    ext.Forward(1, 2, 3, "hello\n");
    EXPECT_TRUE(std::regex_match(target.GetText(), std::regex(Stamped("@hello\n"))));
}
