/*
 * Runs ParseScreensaverCommandLine over a table of complete command lines, program name included,
 * and compares the mode and window number it returns with those written beside each line. The
 * parameterised test turns every row into a test of its own, so one wrong row does not hide the
 * others. A null pointer is checked apart from the table and gives the same result as an empty
 * line.
 */
#include "ScreensaverCommandLine.h"

#include <gtest/gtest.h>

namespace
{
struct CommandCase
{
    const char* line;
    ScreensaverMode mode;
    uint32_t window;
};

// No switch at all means Configure, while an unknown switch or a bare dash means Run. A window
// number may follow a space or a colon: "/c:4711" gives 4711. Test mode drops its number, so "/T
// 12" gives window 0.
const CommandCase kCases[] = {
    {"", ScreensaverMode::Configure, 0},
    {"saver.scr", ScreensaverMode::Configure, 0},
    {"\"C:\\Windows\\Tarnwick 3D Screensaver.scr\"", ScreensaverMode::Configure, 0},
    {"saver.scr /c", ScreensaverMode::Configure, 0},
    {"saver.scr -C", ScreensaverMode::Configure, 0},
    {"saver.scr /c:4711", ScreensaverMode::Configure, 4711},
    {"saver.scr -C 1234", ScreensaverMode::Configure, 1234},
    {"saver.scr /p 1234", ScreensaverMode::Preview, 1234},
    {"saver.scr /p:1234", ScreensaverMode::Preview, 1234},
    {"\"C:\\Program Files\\My Saver.scr\" /p 5", ScreensaverMode::Preview, 5},
    {"saver.scr /P", ScreensaverMode::Preview, 0},
    {"saver.scr /s", ScreensaverMode::Run, 0},
    {"saver.scr /S", ScreensaverMode::Run, 0},
    {"saver.scr -s", ScreensaverMode::Run, 0},
    {"saver.scr /x", ScreensaverMode::Run, 0},
    {"saver.scr -", ScreensaverMode::Run, 0},
    {"saver.scr /a 5", ScreensaverMode::ChangePassword, 5},
    {"saver.scr /A 99", ScreensaverMode::ChangePassword, 99},
    {"saver.scr /t", ScreensaverMode::Test, 0},
    {"saver.scr /T 12", ScreensaverMode::Test, 0},
    {"saver.scr junk without switches", ScreensaverMode::Configure, 0},
    {"saver.scr junk /p 77", ScreensaverMode::Preview, 77},
    // The quoted name is skipped whole, so a switch inside it does not count.
    {"\"C:\\a-b\\saver.scr\"", ScreensaverMode::Configure, 0},
    // More than 32 bits names no window.
    {"saver.scr /p 99999999999", ScreensaverMode::Preview, 0},
    {"saver.scr /p 4294967295", ScreensaverMode::Preview, 4294967295u},
};

class CommandLineTest : public testing::TestWithParam<CommandCase>
{
};

TEST_P(CommandLineTest, ChoosesModeAndWindow)
{
    const CommandCase& c = GetParam();
    ScreensaverCommand command = ParseScreensaverCommandLine(c.line);
    // Compared as int so that a failure prints the two mode numbers.
    EXPECT_EQ(static_cast<int>(command.mode), static_cast<int>(c.mode)) << c.line;
    EXPECT_EQ(command.window, c.window) << c.line;
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineTest, testing::ValuesIn(kCases));

TEST(CommandLine, NullLineConfigures)
{
    ScreensaverCommand command = ParseScreensaverCommandLine(nullptr);
    EXPECT_EQ(static_cast<int>(command.mode), static_cast<int>(ScreensaverMode::Configure));
    EXPECT_EQ(command.window, 0u);
}
} // namespace
