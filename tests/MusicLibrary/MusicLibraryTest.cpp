// The music player with the optional library present: a stand-in of ours with the library's entry points lies
// beside this program, as the real one would lie beside the player. Tracks the library cannot take play through
// the player's own back-ends on the real DirectSound device.
#include "Sound/SoundTestSupport.h"

#include "Engine/CMusicCommandQueue.h"
#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Engine/COggStream.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
// How often the stand-in saw the named call since the player loaded it.
int StandInCount(const char* name)
{
    typedef int(WINAPI * CountFn)(const char*);
    HMODULE module = GetModuleHandleA("bass.dll");
    CountFn count =
        module ? reinterpret_cast<CountFn>(reinterpret_cast<void*>(GetProcAddress(module, "StandIn_Count"))) : nullptr;
    return count ? count(name) : -1;
}

// A stream file for the stand-in in the run folder: "PLAY" or "MUTE", then filler up to the size.
std::string WriteStream(const std::string& name, const char* head, size_t bytes)
{
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return std::string();
    std::fwrite(head, 1, 4, file);
    for (size_t i = 4; i < bytes; ++i)
        std::fputc('.', file);
    std::fclose(file);
    char full[MAX_PATH] = {};
    GetFullPathNameA(name.c_str(), MAX_PATH, full, nullptr);
    return full;
}

std::string WritePlaylist(const std::string& name, const std::vector<std::string>& entries)
{
    FILE* list = std::fopen(name.c_str(), "wt");
    if (!list)
        return std::string();
    for (const std::string& entry : entries)
        std::fprintf(list, "%s\n", entry.c_str());
    std::fclose(list);
    char full[MAX_PATH] = {};
    GetFullPathNameA(name.c_str(), MAX_PATH, full, nullptr);
    return full;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

const char* const kGaveUp = "FAILED to start any of the 3 music tracks after 3 tries each: the music stays silent\n";
} // namespace

using MusicLibrary = SoundDeviceTest;

TEST_F(MusicLibrary, IsLoadedFromBesideTheProgramAndStarted)
{
    LogWatch log;
    ManualClock clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.IsLibraryInUse()) << log.Added();
    EXPECT_EQ(1, StandInCount("init"));
    // No plug-in lies beside it: each is tried in turn and reported with the library's error code.
    EXPECT_EQ(4, StandInCount("plugin"));
    const std::string text = log.Added();
    EXPECT_EQ(std::string::npos, text.find("Loading bass library FAILED!")) << text;
    EXPECT_NE(std::string::npos, text.find("Using bass library 2041100\n")) << text;
    for (const char* plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"})
    {
        EXPECT_NE(std::string::npos, text.find(std::string("Bass: FAILED to load ") + plugin + " with error: 2!\n"))
            << text;
    }
}

struct AddCase
{
    const char* name;
    std::string source;
    int kind;
    bool added;
    bool library;
    const char* logged;
};

// The library gets every track first; what it cannot read goes to the player's own back-end of its kind.
TEST_F(MusicLibrary, TracksGoToTheLibraryFirstAndFallBackByKind)
{
    const std::string played = WriteStream("played.mp3", "PLAY", 176400);
    const std::vector<AddCase> cases = {
        {"resourceTheLibraryReads", "LIBPLAY.BIN", 1, true, true, nullptr},
        {"fileTheLibraryReads", played, 2, true, true, nullptr},
        {"oggResource", "TONE1S.OGG", 1, true, false, "BASS_StreamCreateFile FAILED with error: 2!\n"},
        {"oggFile", FixturePath("Tone1s.ogg"), 1, true, false, "BASS_StreamCreateFile FAILED with error: 41!\n"},
        {"nowhere", "nowhere.ogg", 1, false, false, "BASS_StreamCreateFile FAILED with error: 2!\n"},
    };
    for (const AddCase& c : cases)
    {
        ManualClock clock;
        CMusicPlayer player(&clock);
        ASSERT_TRUE(player.IsLibraryInUse());
        LogWatch log;
        EXPECT_EQ(c.added, player.AddTrack(c.source, c.kind, 0, 100)) << c.name;
        const std::string text = log.Added();
        if (c.logged)
        {
            EXPECT_NE(std::string::npos, text.find(c.logged)) << c.name << ": " << text;
        }
        if (!c.added)
        {
            EXPECT_EQ(0, player.GetTrackCount()) << c.name;
            continue;
        }
        ASSERT_EQ(1, player.GetTrackCount()) << c.name;
        CMusicTrack* track = player.GetTrack(0);
        EXPECT_EQ(c.library ? CMusicTrack::BackEndLibrary : CMusicTrack::BackEndOggStream, track->GetBackEnd())
            << c.name;
    }
}

// What falls back really sounds: the Ogg Vorbis resource the library could not read plays on the device.
TEST_F(MusicLibrary, TrackTheLibraryCannotReadPlaysOnTheDevice)
{
    ManualClock clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.AddTrack("TONE1S.OGG", 1, 0, 100));
    ASSERT_EQ(CMusicTrack::BackEndOggStream, player.GetTrack(0)->GetBackEnd());
    const long long mark = CaptureSize();
    player.Play(true, false);
    // The stream is made on its own thread while the frames go on.
    ASSERT_TRUE(WaitUntil(
        [&] {
            player.Update();
            return player.GetTrack(0)->IsPlaying();
        },
        kSoundWatchdogMs));
    // 600 ms of the track from where it is first heard in the capture.
    EXPECT_GT(SoundShareOverSeconds(mark, 0.6), 0.3);
    player.Update();
    EXPECT_EQ(0, StandInCount("play"));
}

// The library's stream volume is one for all its streams: the track's range maps into it, mute keeps the volume
// aside, and a change while muted is kept for the unmute.
TEST_F(MusicLibrary, VolumeMapsIntoTheLibraryStreamVolumeAndMuteKeepsIt)
{
    ManualClock clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.AddTrack("LIBPLAY.BIN", 1, 0, 40));
    CMusicTrack* track = player.GetTrack(0);
    CBassLibrary* library = track->m_pLibrary;
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(0, track->GetVolume()) << "added silent";
    player.Play(true, false);
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_EQ(4000u, library->GetConfig(CBassLibrary::kStreamVolumeOption));
    player.SetVolume(50);
    EXPECT_EQ(2000u, library->GetConfig(CBassLibrary::kStreamVolumeOption));
    player.ToggleMute();
    EXPECT_EQ(0u, library->GetConfig(CBassLibrary::kStreamVolumeOption));
    player.SetVolume(100);
    EXPECT_EQ(0u, library->GetConfig(CBassLibrary::kStreamVolumeOption));
    player.ToggleMute();
    EXPECT_EQ(4000u, library->GetConfig(CBassLibrary::kStreamVolumeOption));
    // A half-second stream played looped is still playing well after its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    player.Update();
    EXPECT_TRUE(track->IsPlaying());
    EXPECT_GT(track->GetDuration(), 0.49f);
    EXPECT_LT(track->GetDuration(), 0.51f);
}

// Files the library opens but cannot start: the playlist is tried a bounded number of times, never more than
// the whole list in one frame, and then the music stays silent with one line in the log.
TEST_F(MusicLibrary, PlaylistWhoseFilesAllFailToStartEndsInSilence)
{
    const std::string list =
        WritePlaylist("failing.m3u", {WriteStream("first.mp3", "MUTE", 176400), WriteStream("second.wma", "MUTE", 8),
                                      WriteStream("third.ogg", "MUTE", 176400)});
    ManualClock clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.AddPlaylist(list, 0, 100));
    ASSERT_EQ(3, player.GetTrackCount());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(CMusicTrack::BackEndLibrary, player.GetTrack(i)->GetBackEnd()) << i;

    LogWatch log;
    const long long mark = CaptureSize();
    player.Play(false, false);
    int frames = 0;
    int lastPlays = StandInCount("play");
    EXPECT_LE(lastPlays, 3);
    while (log.Added().find(kGaveUp) == std::string::npos && frames < 50)
    {
        clock.time += 0.02;
        player.Update();
        const int plays = StandInCount("play");
        EXPECT_LE(plays - lastPlays, 3) << "frame " << frames;
        lastPlays = plays;
        ++frames;
    }
    const std::string text = log.Added();
    ASSERT_EQ(1u, Count(text, kGaveUp)) << text;
    EXPECT_EQ(9, StandInCount("play"));
    EXPECT_EQ(9, StandInCount("failedplay"));
    EXPECT_EQ(-1, player.GetPlayingIndex());
    EXPECT_EQ(CmdIdle, player.GetState());

    // Silence from then on: no further start, no further line.
    for (int i = 0; i < 20; ++i)
    {
        clock.time += 0.02;
        player.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(9, StandInCount("play"));
    EXPECT_EQ(1u, Count(log.Added(), kGaveUp));
    // From the first start to half a second after the last frame.
    const double played = (CaptureSize() - mark) / CaptureBytesPerSecond();
    EXPECT_LT(ShareOverSeconds(mark, played + 0.5), 0.01);

    // Asking again tries the list again.
    player.Play(false, false);
    EXPECT_EQ(10, StandInCount("play"));
}

// A playlist with files that fail between a track that plays: the failing ones are passed over and the music goes
// on, round after round, without giving up.
TEST_F(MusicLibrary, FailingTracksArePassedOverAndTheOthersPlayInTurn)
{
    const std::string list =
        WritePlaylist("mixed.m3u", {WriteStream("broken1.mp3", "MUTE", 176400), FixturePath("Tone1s.ogg"),
                                    WriteStream("broken2.mp3", "MUTE", 176400)});
    ManualClock clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.AddPlaylist(list, 0, 100));
    ASSERT_EQ(3, player.GetTrackCount());
    CMusicTrack* tone = player.GetTrack(1);
    ASSERT_EQ(CMusicTrack::BackEndOggStream, tone->GetBackEnd())
        << "the library cannot read Ogg Vorbis: the player's decoder plays it";

    LogWatch log;
    const long long mark = CaptureSize();
    player.Play(false, false);
    // The second track starts on the next frame and is heard.
    auto frame = [&] {
        clock.time += 0.01;
        player.Update();
        return player.GetPlayingIndex() == 1 && tone->IsPlaying();
    };
    ASSERT_TRUE(WaitUntil(frame, kSoundWatchdogMs)) << log.Added();
    // Half a second of it from where it is first heard in the capture.
    EXPECT_GT(SoundShareOverSeconds(mark, 0.5), 0.3);

    // Its end leads through both failing tracks back to it.
    ASSERT_TRUE(WaitUntil([&] { return !frame(); }, kSoundWatchdogMs));
    ASSERT_TRUE(WaitUntil(frame, kSoundWatchdogMs)) << log.Added();
    // The first track at the start, then the third and the first again on the way back.
    EXPECT_EQ(3, StandInCount("failedplay"));
    EXPECT_EQ(std::string::npos, log.Added().find("FAILED to start any")) << log.Added();
    player.StopNow();
}
