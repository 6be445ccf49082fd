// What AddTrack checks of an entry DirectShow is to play: that the file is there and opens for reading, nothing
// more. The graph is made at the track's turn: a file it cannot render is passed over from then on, and a file that
// cannot be opened then is a failed start, tried again on the next round.
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const char* const kRenderLine = "m_pGraphBuilder->RenderFile FAILED: ";
const char* const kGiveUpLine = "FAILED to start any of the ";
} // namespace

using MusicPlayerAddCheck = SoundDeviceTest;

// A file that is not there, a folder, and a file another program holds shut: each is refused at once, with its
// own line, once; no graph is made for it.
TEST_F(MusicPlayerAddCheck, AMissingOrUnreadableFileIsRefusedWithALineOfItsOwn)
{
    CreateDirectoryA("a-folder.mp3", nullptr);
    const std::string locked = WriteToneWave("locked.wav", 0.2);
    HANDLE hold = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hold);
    const struct
    {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", FullPath("not-there.mp3")},
        {"a folder", FullPath("a-folder.mp3")},
        {"held shut", locked},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        CMusicPlayer player(&clock);
        LogWatch log;
        EXPECT_FALSE(player.AddTrack(c.path, 2, 0, 100));
        EXPECT_EQ(0, player.GetTrackCount());
        const std::string text = log.Added();
        EXPECT_EQ(1u, Occurrences(text, "FAILED to open the music file " + c.path)) << text;
        EXPECT_EQ(0u, Occurrences(text, kRenderLine)) << text;
    }
    CloseHandle(hold);
}

// A file that opens but that DirectShow cannot render is added; at its turn it is refused with the renderer's
// line, once, and from then on passed over, while the track after it plays round after round.
TEST_F(MusicPlayerAddCheck, AFileDirectShowCannotRenderIsPassedOverForGoodAtItsTurn)
{
    const std::string broken = CopyFixture("NotOgg.ogg", "cannot-render.mp3");
    const std::string wave = WriteToneWave("renders.wav", 0.2);
    ManualClock clock;
    CMusicPlayer player(&clock);
    LogWatch log;
    ASSERT_TRUE(player.AddTrack(broken, 2, 0, 100));
    ASSERT_TRUE(player.AddTrack(wave, 2, 0, 100));
    ASSERT_EQ(2, player.GetTrackCount());
    EXPECT_EQ(0u, Occurrences(log.Added(), kRenderLine)) << "no graph is made while the list is read";

    player.Play(false, false);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(RunFrames(
            player, clock, [&] { return player.GetPlayingIndex() == 1 && player.GetTrack(1)->IsPlaying(); },
            kWatchdogMs))
            << log.Added();
        ASSERT_TRUE(RunFrames(
            player, clock, [&] { return !player.GetTrack(1)->IsPlaying(); }, kWatchdogMs));
    }
    const std::string text = log.Added();
    EXPECT_EQ(1u, Occurrences(text, kRenderLine)) << text;
    EXPECT_EQ(0u, Occurrences(text, kGiveUpLine)) << text;
    player.StopNow();
}

// A list whose every file is passed over ends with the give-up line, and then stays silent: no graph is made again
// and nothing more is logged, however many frames follow.
TEST_F(MusicPlayerAddCheck, AListWhoseEveryFileIsPassedOverEndsWithTheGiveUpLine)
{
    const std::vector<std::string> broken = {CopyFixture("NotOgg.ogg", "broken-1.mp3"),
                                             CopyFixture("NotOgg.ogg", "broken-2.wma")};
    ManualClock clock;
    CMusicPlayer player(&clock);
    LogWatch log;
    for (const std::string& file : broken)
        ASSERT_TRUE(player.AddTrack(file, 2, 0, 100));
    player.Play(false, false);
    ASSERT_TRUE(RunFrames(
        player, clock, [&] { return Occurrences(log.Added(), kGiveUpLine) > 0; }, kWatchdogMs))
        << log.Added();
    const std::string atGiveUp = log.Added();
    EXPECT_EQ(2u, Occurrences(atGiveUp, kRenderLine)) << atGiveUp;
    EXPECT_EQ(1u, Occurrences(atGiveUp, "FAILED to start any of the 2 music tracks")) << atGiveUp;
    for (int i = 0; i < 100; ++i)
    {
        clock.time += 0.01;
        player.Update();
    }
    EXPECT_EQ(atGiveUp, log.Added());
    EXPECT_EQ(-1, player.GetPlayingIndex());
    EXPECT_EQ(CmdIdle, player.GetState());
}

// A file that cannot be opened when its turn comes (another program holds it shut) is a failed start: the list
// moves on, the file is tried again on the next round, and plays once it can be opened.
TEST_F(MusicPlayerAddCheck, AFileThatCannotBeOpenedAtItsTurnIsTriedAgain)
{
    const std::string first = WriteToneWave("held-later.wav", 0.2);
    const std::string second = WriteToneWave("plays-on.wav", 0.2);
    ManualClock clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.AddTrack(first, 2, 0, 100));
    ASSERT_TRUE(player.AddTrack(second, 2, 0, 100));
    HANDLE hold = CreateFileA(first.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hold);
    LogWatch log;
    player.Play(false, false);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_TRUE(RunFrames(
            player, clock, [&] { return player.GetPlayingIndex() == 1 && player.GetTrack(1)->IsPlaying(); },
            kWatchdogMs))
            << log.Added();
        ASSERT_TRUE(RunFrames(
            player, clock, [&] { return player.GetPlayingIndex() != 1; }, kWatchdogMs));
    }
    // Once at each of the two rounds, and maybe once more at the third, which may have begun.
    EXPECT_GE(Occurrences(log.Added(), "FAILED to open the music file " + first), 2u) << log.Added();
    EXPECT_EQ(0u, Occurrences(log.Added(), kRenderLine)) << log.Added();
    CloseHandle(hold);
    ASSERT_TRUE(RunFrames(
        player, clock, [&] { return player.GetPlayingIndex() == 0 && player.GetTrack(0)->IsPlaying(); }, kWatchdogMs))
        << log.Added();
    EXPECT_EQ(0u, Occurrences(log.Added(), kGiveUpLine)) << log.Added();
    player.StopNow();
}
