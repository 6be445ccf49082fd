// The player's paths on a double-byte code page (932 here), where the last character of a folder may have 0x5C, the
// backslash's byte, as its second byte: the log folder and the install search read them a character at a time.
#include "ShellTestApp.h"

#include <gtest/gtest.h>

namespace
{
// U+8868, U+80FD and U+30BD in code page 932: 0x95 0x5C, 0x94 0x5C and 0x83 0x5C.
const char kHyou[] = "\x95\x5C";
const char kNou[] = "\x94\x5C";
const char kSo[] = "\x83\x5C";

class DoubleByteShell : public ShellTestApp
{
  public:
    using CScreensaverApp::GetLogFilePath;
};
} // namespace

TEST(ShellDoubleBytePath, ALogFolderEndingInSuchACharacterGetsItsSeparator)
{
    const struct
    {
        std::string folder;
        std::string path;
    } cases[] = {
        {std::string("C:\\Logs\\") + kHyou, std::string("C:\\Logs\\") + kHyou + "\\Tarnwick.log"},
        {std::string("D:\\") + kNou, std::string("D:\\") + kNou + "\\Tarnwick.log"},
        {std::string("D:\\") + kSo + "\\", std::string("D:\\") + kSo + "\\Tarnwick.log"},
        {"C:\\Logs", "C:\\Logs\\Tarnwick.log"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.folder);
        ShellPlaces places;
        CScreensaverApp::DefaultLocations().pathCodePage = 932;
        places.SetMaker("LogsRootDir", c.folder);
        DoubleByteShell shell;
        EXPECT_EQ(shell.GetLogFilePath(), c.path);
    }
}

TEST(ShellDoubleBytePath, TheOwnFolderEndsAtTheLastBackslashCharacter)
{
    ShellPlaces places;
    CScreensaverApp::Locations& locations = CScreensaverApp::DefaultLocations();
    locations.pathCodePage = 932;
    // A player whose name ends in such a character: its folder is "own", not "own" and the first byte.
    locations.ownExecutable = places.folder.Path("own\\") + kSo + ".exe";
    const std::string scene = places.folder.MakeFile("own\\tarnwick.sss");
    ShellTestApp shell;
    EXPECT_EQ(shell.GetInstallPath("tarnwick.sss"), scene);
    EXPECT_EQ(shell.FindExternalScene(), places.folder.Path("own\\"));
    EXPECT_TRUE(shell.startedPrograms.empty()) << "no restart for a missing scene";
}
