// The library's streams wait for their track's turn as the player's own back-ends do: a list of more entries than
// the library has streams plays in full, with no more than one stream open at a time, and a muted player mutes the
// stream made later.
#include "Sound/SoundTestSupport.h"

#include "Engine/CBassLibrary.h"
#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
int StandInCount(const char* name)
{
    typedef int(WINAPI * CountFn)(const char*);
    HMODULE module = GetModuleHandleA("bass.dll");
    CountFn count =
        module ? reinterpret_cast<CountFn>(reinterpret_cast<void*>(GetProcAddress(module, "StandIn_Count"))) : nullptr;
    return count ? count(name) : -1;
}

// Streams the library holds open now.
int OpenStreams()
{
    return StandInCount("create") - StandInCount("streamfree");
}

// A short stream file for the stand-in: a tenth of a second of "PLAY".
std::string WriteShortStream(const std::string& name)
{
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return std::string();
    std::fwrite("PLAY", 1, 4, file);
    for (size_t i = 4; i < 17640; ++i)
        std::fputc('.', file);
    std::fclose(file);
    char full[MAX_PATH] = {};
    GetFullPathNameA(name.c_str(), MAX_PATH, full, nullptr);
    return full;
}
} // namespace

using MusicLibraryDeferred = SoundDeviceTest;

TEST_F(MusicLibraryDeferred, ALongListHoldsOneStreamAtATime)
{
    // More entries than the library can hold streams at once (the stand-in has 64).
    const int kEntries = 200;
    const std::string stream = WriteShortStream("short.mp3");
    FILE* list = std::fopen("long.m3u", "wt");
    ASSERT_NE(nullptr, list);
    for (int i = 0; i < kEntries; ++i)
        std::fprintf(list, "%s\n", stream.c_str());
    std::fclose(list);
    char full[MAX_PATH] = {};
    GetFullPathNameA("long.m3u", MAX_PATH, full, nullptr);

    ManualClock clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.IsLibraryInUse());
    const int openBefore = OpenStreams();
    LogWatch log;
    ASSERT_TRUE(player.AddPlaylist(full, 0, 100));
    ASSERT_EQ(kEntries, player.GetTrackCount()) << log.Added().substr(0, 1000);
    EXPECT_EQ(std::string::npos, log.Added().find("FAILED")) << log.Added().substr(0, 1000);
    EXPECT_EQ(openBefore, OpenStreams()) << "every entry was checked and let go";
    for (int i = 0; i < kEntries; ++i)
        ASSERT_EQ(CMusicTrack::BackEndLibrary, player.GetTrack(i)->GetBackEnd()) << i;

    player.Play(false, false);
    ASSERT_EQ(0, player.GetPlayingIndex());
    EXPECT_TRUE(player.GetTrack(0)->IsPlaying());
    EXPECT_EQ(openBefore + 1, OpenStreams());
    // Skipped on and played to their ends, well past the library's limit: one stream at a time.
    for (int i = 1; i < 80; ++i)
    {
        player.PlayNext(false, false);
        ASSERT_EQ(i, player.GetPlayingIndex());
        ASSERT_TRUE(player.GetTrack(i)->IsPlaying()) << i;
        ASSERT_EQ(openBefore + 1, OpenStreams()) << i;
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            clock.time += 0.01;
            player.Update();
            return player.GetPlayingIndex() == 81;
        },
        kSoundWatchdogMs));
    EXPECT_TRUE(player.GetTrack(81)->IsPlaying());
    EXPECT_EQ(openBefore + 1, OpenStreams());
    player.StopNow();
    EXPECT_EQ(openBefore, OpenStreams());
    EXPECT_EQ(std::string::npos, log.Added().find("FAILED")) << log.Added().substr(0, 1000);
}

// Muted before any stream was made: the one made at the track's turn is silent, and unmuting gives the player's
// volume in the track's range.
TEST_F(MusicLibraryDeferred, AStreamMadeWhileMutedIsSilentUntilUnmuted)
{
    ManualClock clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.AddTrack("LIBPLAY.BIN", 1, 0, 40));
    CMusicTrack* track = player.GetTrack(0);
    CBassLibrary* library = track->m_pLibrary;
    ASSERT_NE(nullptr, library);
    library->SetConfig(CBassLibrary::kStreamVolumeOption, 10000);
    player.ToggleMute();
    player.Play(true, false);
    ASSERT_TRUE(track->IsPlaying());
    EXPECT_EQ(0u, library->GetConfig(CBassLibrary::kStreamVolumeOption));
    player.ToggleMute();
    EXPECT_EQ(4000u, library->GetConfig(CBassLibrary::kStreamVolumeOption));
    player.StopNow();
}
