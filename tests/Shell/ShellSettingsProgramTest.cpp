// The settings program started after a run in which the S key was pressed.
#include "ShellTestApp.h"

#include <gtest/gtest.h>

// The last two fields differ on purpose: one says whether the underscored file exists, the other
// whether the shell should choose it.
struct SettingsProgramCase
{
    const char* name;
    const char* fileSystem;
    bool underscoreFilePresent;
    bool underscoreName;
};

class ShellSettingsProgram : public testing::TestWithParam<SettingsProgramCase>
{
};

TEST_P(ShellSettingsProgram, IsStartedByNameWithAQuotedCommandLine)
{
    ShellPlaces places;
    if (GetParam().underscoreFilePresent)
        places.folder.MakeFile("system\\Tarnwick_3D_Screensaver.scr");
    ShellTestApp app;
    app.fileSystem = GetParam().fileSystem;
    ShellLogMark mark;
    app.StartSettingsProgram();
    const std::string program = places.folder.Path(GetParam().underscoreName ? "system\\Tarnwick_3D_Screensaver.scr"
                                                                             : "system\\Tarnwick 3D Screensaver.scr");
    // Each recorded start is the program path, a bar and the command line. The command line must
    // be quoted, because the path can hold spaces and would otherwise be split into several
    // arguments.
    EXPECT_EQ(app.startedPrograms, (std::vector<std::string>{program + "|\"" + program + "\""}));
    EXPECT_NE(mark.Since().find("Opening settings window: " + program + " ... succeeded\n"), std::string::npos)
        << mark.Since();
    EXPECT_TRUE(app.openedFiles.empty());
}

// The underscored name is expected only when the file system is NTFS, in either case of letters,
// and the file is there. FAT32 and an unknown file system keep the name with spaces even though
// the underscored file exists.
INSTANTIATE_TEST_SUITE_P(FileSystems, ShellSettingsProgram,
                         testing::Values(SettingsProgramCase{"ntfsShortName", "NTFS", true, true},
                                         SettingsProgramCase{"ntfsLowerCase", "ntfs", true, true},
                                         SettingsProgramCase{"ntfsWithoutShortFile", "NTFS", false, false},
                                         SettingsProgramCase{"fat", "FAT32", true, false},
                                         SettingsProgramCase{"unknown", "", true, false}),
                         [](const testing::TestParamInfo<SettingsProgramCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ShellSettingsProgramFallback, AProgramThatCannotStartOpensThePage)
{
    ShellPlaces places;
    ShellTestApp app;
    // Makes the start report failure, which must be logged and followed by opening the HTML page
    // from the windows folder instead.
    app.startSucceeds = false;
    ShellLogMark mark;
    app.StartSettingsProgram();
    EXPECT_NE(mark.Since().find(" ... failed (2)\n"), std::string::npos) << mark.Since();
    EXPECT_EQ(app.openedFiles, (std::vector<std::string>{places.folder.Path("windows\\Tarnwick 3D Screensaver.html")}));
}
