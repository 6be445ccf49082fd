// The valley application's small rules: the quality decision, the colour conversions, the fade curve, the music
// kinds of playlist entries and the least-used picker of the cars.
#include "CTarnwickApp.h"
#include "LeastUsedPicker.h"
#include "Support/StoredPlaylists.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace
{
// One row of the decision table: the first four fields are the adapter facts fed in, the last four
// the expected answer. Rows are filled by position, so a new field has to go into every row at the
// same place.
struct QualityCase
{
    unsigned vendor;
    int shader;
    unsigned memory;
    unsigned textureWidth;
    int quality;
    int desktop;
    int width;
    int format;
};

// Empty on purpose: it only ties the row type to the parameterised test below.
class QualityDecision : public testing::TestWithParam<QualityCase>
{
};
} // namespace

TEST_P(QualityDecision, FollowsTheAdapterTable)
{
    const QualityCase& c = GetParam();
    CTarnwickApp::AdapterFacts adapter;
    adapter.vendor = c.vendor;
    adapter.pixelShaderVersion = c.shader;
    adapter.videoMemoryMiB = c.memory;
    adapter.maxTextureWidth = c.textureWidth;
    const CTarnwickApp::QualityDefaults result = CTarnwickApp::DecideQuality(adapter);
    EXPECT_EQ(result.graphicsQuality, c.quality);
    EXPECT_EQ(result.useDesktopRes, c.desktop);
    EXPECT_EQ(result.modeWidth, c.width);
    // The height is not in the row, because it follows from the width: 1024 goes with 768, and the
    // table's only other width, 800, with 600.
    EXPECT_EQ(result.modeHeight, c.width == 1024 ? 768 : 600);
    EXPECT_EQ(result.modeFormat, c.format);
}

// Neighbouring rows pin the limits. Shader 20 with 129 MiB still gives quality 3 and the desktop
// resolution, with 128 MiB it gives 2 and a fixed mode. Vendor 0x8086 stays at quality 1 and width
// 800 even with shader 30 and 512 MiB. Format 23 is expected only in the rows with 8 and 0 MiB.
INSTANTIATE_TEST_SUITE_P(
    Adapters, QualityDecision,
    testing::Values(
        QualityCase{0x10DE, 30, 512, 8192, 4, 1, 1024, 22}, QualityCase{0x1002, 20, 257, 4096, 3, 1, 1024, 22},
        QualityCase{0x1002, 20, 129, 4096, 3, 1, 1024, 22}, QualityCase{0x10DE, 20, 128, 4096, 2, 0, 1024, 22},
        QualityCase{0x1002, 20, 64, 2048, 1, 0, 1024, 22}, QualityCase{0x8086, 30, 512, 8192, 1, 0, 800, 22},
        QualityCase{0x10DE, 14, 128, 4096, 1, 0, 800, 22}, QualityCase{0x10DE, 11, 128, 4096, 0, 0, 800, 22},
        QualityCase{0x8086, 14, 64, 4096, 0, 0, 800, 22}, QualityCase{0x10DE, 30, 8, 8192, 1, 0, 1024, 23},
        QualityCase{0, 0, 0, 0, 0, 0, 800, 23}, QualityCase{0, 0, 256, 0, 0, 0, 800, 22}));

TEST(FogColor, ShippedSceneFogIsPaleBlue)
{
    // Channels are rounded here: 0.61 * 255 = 155.55 becomes 156 (0x9C), 188.7 becomes 189 (0xBD)
    // and 224.4 becomes 224 (0xE0).
    EXPECT_EQ(CTarnwickApp::FogColor(0.61f, 0.740001f, 0.88000107f), 0xFF9CBDE0u);
}

TEST(FogColor, ChannelsRoundAndClamp)
{
    // 1.2 stops at 0xFF, -0.1 at 0x00, and 0.5 * 255 = 127.5 rounds up to 0x80.
    EXPECT_EQ(CTarnwickApp::FogColor(1.2f, -0.1f, 0.5f), 0xFFFF0080u);
}

TEST(TuningColor, OutOfRangeValuesClampInsteadOfWrapping)
{
    EXPECT_EQ(CTarnwickApp::ColorChannel(1.2f), 255);
    EXPECT_EQ(CTarnwickApp::ColorChannel(-0.5f), 0);
    // Unlike FogColor this conversion truncates: 127.5 becomes 127, not 128.
    EXPECT_EQ(CTarnwickApp::ColorChannel(0.5f), 127);
    EXPECT_EQ(CTarnwickApp::ColorChannel(1.0f), 255);
}

TEST(FadeIn, BrightnessRisesAlongAQuarterSineOverThreeSeconds)
{
    EXPECT_FLOAT_EQ(CTarnwickApp::FadeBrightness(0.0f), 0.0f);
    // Half of the three seconds is 45 degrees of the quarter sine, so the brightness is already
    // about 0.707 and not 0.5.
    EXPECT_NEAR(CTarnwickApp::FadeBrightness(1.5f), std::sqrt(0.5f), 1e-5f);
    EXPECT_LT(CTarnwickApp::FadeBrightness(2.99f), 1.0f);
    EXPECT_FLOAT_EQ(CTarnwickApp::FadeBrightness(3.0f), 1.0f);
    // The curve has to hold at 1 after its end: the bare sine would be at 300 degrees here, about
    // -0.87.
    EXPECT_FLOAT_EQ(CTarnwickApp::FadeBrightness(10.0f), 1.0f);
}

TEST(MusicChoice, PlaylistKindsFollowTheCaseSensitiveExtension)
{
    EXPECT_EQ(CTarnwickApp::PlaylistTrackKind("C:\\music\\a.ogg"), CTarnwickApp::TrackOgg);
    EXPECT_EQ(CTarnwickApp::PlaylistTrackKind("C:\\music\\b.OGG"), CTarnwickApp::TrackDirectShow);
    EXPECT_EQ(CTarnwickApp::PlaylistTrackKind("C:\\music\\c.mp3"), CTarnwickApp::TrackDirectShow);
    // Too short to have an extension: no read before the start of the name.
    EXPECT_EQ(CTarnwickApp::PlaylistTrackKind("gg"), CTarnwickApp::TrackDirectShow);
    EXPECT_EQ(CTarnwickApp::PlaylistTrackKind(""), CTarnwickApp::TrackDirectShow);
    // The last three characters decide, and a dot is not asked for.
    EXPECT_EQ(CTarnwickApp::PlaylistTrackKind("ogg"), CTarnwickApp::TrackOgg);
}

TEST(LeastUsedPicker, EveryItemOnceBeforeAnyTwiceAndNeverTheSameTwiceInARow)
{
    // A fixed seed keeps the picks the same from run to run.
    std::srand(7);
    int items[3] = {0, 1, 2};
    LeastUsedPicker<int*> picker;
    for (int& item : items)
        picker.Add(&item);
    for (int round = 0; round < 10; ++round)
    {
        // All use counts are equal when a round starts, so its three picks have to be three
        // different items.
        std::set<int*> seen;
        int* previous = nullptr;
        for (int i = 0; i < 3; ++i)
        {
            int* picked = picker.PickNext(LeastUsedPicker<int*>::CountItem());
            ASSERT_NE(picked, nullptr);
            EXPECT_NE(picked, previous);
            seen.insert(picked);
            previous = picked;
        }
        EXPECT_EQ(seen.size(), 3u);
    }
    // Ten rounds with one pick of each item make a count of 10.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(picker.GetUseCount(i), 10);
}

TEST(LeastUsedPicker, OneItemIsPickedEveryTime)
{
    int only = 5;
    LeastUsedPicker<int*> picker;
    picker.Add(&only);
    // With a single item the rule against repeats has to give way, or the picker would have
    // nothing to return.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(picker.PickNext(LeastUsedPicker<int*>::CountItem()), &only);
}

TEST(LeastUsedPicker, EachFormMakesThePickCurrentAndOnlyTheCountingFormsCount)
{
    std::srand(11);
    int items[3] = {0, 1, 2};
    LeastUsedPicker<int*> picker;
    for (int& item : items)
        picker.Add(&item);
    // Without counting, the picks still never repeat the last one.
    int previous = -1;
    for (int i = 0; i < 20; ++i)
    {
        // The form without an argument returns an index, not the item, and leaves the use counts
        // alone.
        const int index = picker.PickNext();
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 3);
        EXPECT_NE(index, previous);
        EXPECT_EQ(picker.GetCurrent(), index);
        previous = index;
    }
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(picker.GetUseCount(i), 0);
    // This form counts the pick; the test learns which item it was from GetCurrent.
    picker.PickNext(LeastUsedPicker<int*>::Count());
    const int counted = picker.GetCurrent();
    ASSERT_GE(counted, 0);
    EXPECT_NE(counted, previous);
    EXPECT_EQ(picker.GetUseCount(static_cast<size_t>(counted)), 1);
    // The used one is left for last.
    int* next = picker.PickNext(LeastUsedPicker<int*>::CountItem());
    // By now the counted item and the one just picked both stand at 1, so only the third, still at
    // 0, is left.
    int* last = picker.PickNext(LeastUsedPicker<int*>::CountItem());
    EXPECT_NE(next, &items[counted]);
    EXPECT_NE(last, &items[counted]);
    EXPECT_NE(next, last);
}

TEST(LeastUsedPicker, EmptyPickerGivesNoItem)
{
    LeastUsedPicker<int*> picker;
    EXPECT_EQ(picker.PickNext(LeastUsedPicker<int*>::CountItem()), nullptr);
    // There is nothing to count here; the call only has to return.
    picker.PickNext(LeastUsedPicker<int*>::Count());
    EXPECT_EQ(picker.PickNext(), -1);
}

TEST(MusicChoice, WithoutPlaylistTheBuiltInTrackPlaysAtMostFortyPercent)
{
    // A first argument of 0 switches the playlist off, so the stored text is ignored although it
    // names a track.
    const auto tracks = CTarnwickApp::ChooseMusic(0, "C:\\anything.ogg");
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].name, "Music01.ogg");
    EXPECT_EQ(tracks[0].kind, CTarnwickApp::TrackOgg);
    EXPECT_EQ(tracks[0].maxVolume, 40);
}

TEST(MusicChoice, StoredValuesArePlayedLineByLineWhateverTheirLineEnds)
{
    // The same table as the settings program's playlist dialog: the player plays each listed line whose file is there.
    char temp[MAX_PATH] = {};
    // The path comes back with its closing backslash, so the file names are simply appended.
    GetTempPathA(sizeof(temp), temp);
    const std::string a = std::string(temp) + "PlayerStoredList_a.ogg";
    const std::string b = std::string(temp) + "PlayerStoredList_b.mp3";
    const std::string away = std::string(temp) + "PlayerStoredList_away.mp3";
    for (const std::string& path : {a, b})
    {
        // An empty file will do, because only its presence matters to the choice.
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    // A file left by an earlier run would turn the absent entry into a playable one.
    DeleteFileA(away.c_str());
    for (const StoredPlaylistCase& c : StoredPlaylistCases(a, b, away))
    {
        std::vector<std::string> expected;
        for (const std::string& line : c.lines)
        {
            // The expectation is taken from the disk, so the shared table can list absent files
            // without marking them.
            if (GetFileAttributesA(line.c_str()) != INVALID_FILE_ATTRIBUTES)
                expected.push_back(line);
        }
        std::vector<std::string> played;
        for (const CTarnwickApp::MusicChoice& track : CTarnwickApp::ChooseMusic(1, c.stored))
            played.push_back(track.name);
        EXPECT_EQ(played, expected) << c.what;
    }
    DeleteFileA(a.c_str());
    DeleteFileA(b.c_str());
}

TEST(MusicChoice, PlaylistKeepsExistingFilesInOrderWithTheirKinds)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof(temp), temp);
    const std::string lower = std::string(temp) + "PlayerMusicChoice_a.ogg";
    const std::string upper = std::string(temp) + "PlayerMusicChoice_b.OGG";
    const std::string missing = std::string(temp) + "PlayerMusicChoice_missing.mp3";
    for (const std::string& path : {lower, upper})
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    DeleteFileA(missing.c_str());
    // Of the four lines the comment and the missing file give no track, which leaves two, in the
    // order of the list.
    const auto tracks = CTarnwickApp::ChooseMusic(1, "# mine\n" + lower + "\n" + missing + "\n" + upper + "\n");
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name, lower);
    EXPECT_EQ(tracks[0].kind, CTarnwickApp::TrackOgg);
    EXPECT_EQ(tracks[1].name, upper);
    EXPECT_EQ(tracks[1].kind, CTarnwickApp::TrackDirectShow);
    // Playlist tracks may reach full volume; the limit of 40 belongs to the built-in track.
    EXPECT_EQ(tracks[1].maxVolume, 100);
    EXPECT_TRUE(CTarnwickApp::ChooseMusic(1, missing).empty()) << "no file, no track";
    EXPECT_TRUE(CTarnwickApp::ChooseMusic(1, "").empty());
    DeleteFileA(lower.c_str());
    DeleteFileA(upper.c_str());
}
