// The log file starts afresh with each run, but another process may add lines to it while the run writes (a new
// player that could not end the running one): those lines stay, between the run's own, in the order written.
#include "Engine/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace
{
std::string ReadWhole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void AppendAsAnotherWriter(const char* path, const char* line)
{
    FILE* other = std::fopen(path, "a");
    ASSERT_NE(nullptr, other);
    std::fputs(line, other);
    std::fclose(other);
}
} // namespace

TEST(LogSharedFile, LinesAnotherWriterAppendsSurviveTheLogsNextWrites)
{
    const char path[] = "LogSharedFileTest.log";
    AppendAsAnotherWriter(path, "the previous run\n");

    CLogFile log;
    ASSERT_TRUE(log.Open(path));
    LogPrintf(&log, "first\n");
    AppendAsAnotherWriter(path, "Error: the running player could not be ended\n");
    LogPrintf(&log, "second\n");
    LogPrintf(&log, "third\n");
    log.Close();

    const std::string stamp = "[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{4} - ";
    const std::string expected = stamp + "first\r\nError: the running player could not be ended\r\n" + stamp +
                                 "second\r\n" + stamp + "third\r\n";
    const std::string file = ReadWhole(path);
    EXPECT_TRUE(std::regex_match(file, std::regex(expected))) << file;
    std::remove(path);
}
