// Folder values with and without their trailing backslash, and the comparison of paths written from either.
#include "Engine/SystemUtils.h"

#include <gtest/gtest.h>

#include <string>

TEST(FolderPathText, AFolderGetsExactlyOneBackslash)
{
    const struct
    {
        std::string folder;
        std::string joined;
    } cases[] = {
        {"C:\\Program Files\\Tarnwick", "C:\\Program Files\\Tarnwick\\"},
        // As the installer writes its folders.
        {"C:\\Program Files\\Tarnwick\\", "C:\\Program Files\\Tarnwick\\"},
        {"C:\\", "C:\\"},
        {"C:", "C:\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"", "\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithBackslash(c.folder), c.joined) << c.folder;
}

TEST(FolderPathText, PathsCompareWithCaseIgnoredAndARunOfBackslashesAsOne)
{
    const std::string command = "\"C:\\Program Files\\Tarnwick\\Tarnwick 3D Screensaver.exe\" /w";
    const struct
    {
        std::string stored;
        bool same;
    } cases[] = {
        {command, true},
        {"\"c:\\program files\\tarnwick\\TARNWICK 3D SCREENSAVER.EXE\" /W", true},
        // Written from an install folder that ended in a backslash.
        {"\"C:\\Program Files\\Tarnwick\\\\Tarnwick 3D Screensaver.exe\" /w", true},
        {"\"C:\\\\Program Files\\\\\\Tarnwick\\\\Tarnwick 3D Screensaver.exe\" /w", true},
        {"\"C:\\Program Files\\Tarnwick\\\\\\\\Tarnwick 3D Screensaver.exe\" /w", true},
        // A backslash where there is none, or a missing one, is another path.
        {"\"C:\\Program Files\\Tarnwick\\Tarnwick 3D Screensaver.exe\\\" /w", false},
        {"\"C:\\Program FilesTarnwick\\Tarnwick 3D Screensaver.exe\" /w", false},
        {"\"C:\\Program Files\\Tarnwick\\Tarnwick 3D Screensaver.exe\"", false},
        {"\"C:\\Program Files\\Tarnwick\\Tarnwick 3D Screensaver.exe\" /w ", false},
        {"\"C:/Program Files/Tarnwick/Tarnwick 3D Screensaver.exe\" /w", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(EqualsPathNoCase(c.stored, command), c.same) << c.stored;
        EXPECT_EQ(EqualsPathNoCase(command, c.stored), c.same) << c.stored << " (the other way round)";
    }
    EXPECT_TRUE(EqualsPathNoCase("", ""));
    EXPECT_TRUE(EqualsPathNoCase("\\", "\\\\\\"));
    EXPECT_FALSE(EqualsPathNoCase("\\", ""));
}
