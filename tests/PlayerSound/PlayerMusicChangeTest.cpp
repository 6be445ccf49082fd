// The valley's music over a stored playlist that mixes WAVE files (played through DirectShow) and Ogg Vorbis files:
// through twenty track changes every track plays in its turn. The longest frame update at a change is printed.
#include "PlayerSoundApp.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A copy of a fixture under a name of its own in the test's folder, by its full path.
std::string CopyToMix(const char* fixture, const std::string& name)
{
    CreateDirectoryA("change-mix", nullptr);
    return CopyFixture(fixture, "change-mix\\" + name);
}

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}
} // namespace

class PlayerMusicChange : public PlayerSoundFixture
{
  protected:
    PlayerMusicChange() : PlayerSoundFixture("Software\\TarnwickTests\\PlayerMusicChange") {}
};

TEST_F(PlayerMusicChange, AMixedPlaylistPlaysEveryTrackInTurn)
{
    const std::vector<std::string> entries = {CopyToMix("Beep.wav", "first.wav"), CopyToMix("Tone1s.ogg", "second.ogg"),
                                              CopyToMix("Beep.wav", "third.wav"),
                                              CopyToMix("Tone1s.ogg", "fourth.ogg")};
    std::string text;
    for (const std::string& entry : entries)
        text += entry + "\r\n";
    StorePlaylist(text);
    MakeApp();
    app->m_Settings.Get("UsePlaylist") = NodeValue(1);
    app->InitSound();
    CMusicPlayer* music = app->GetMusicPlayer();
    ASSERT_NE(music, nullptr);
    ASSERT_EQ(4, music->GetTrackCount());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(i % 2 == 0 ? CMusicTrack::BackEndFilePlayer : CMusicTrack::BackEndOggStream,
                  music->GetTrack(i)->GetBackEnd())
            << i;

    const int kChanges = 20;
    double t = 0.0;
    int changes = 0;
    int current = -1;
    bool heard = false;
    // A change runs from the frame that finds the track over to the frame that finds the next one playing.
    bool changing = true;
    double longestAtChange = 0.0;
    double longestElsewhere = 0.0;
    std::vector<int> order;
    std::vector<bool> playedInTurn;
    // A watchdog on each change, not on the whole list: a slower machine takes longer for all twenty.
    const auto watchdog = std::chrono::milliseconds(kSoundWatchdogMs);
    auto deadline = std::chrono::steady_clock::now() + watchdog;
    while (changes < kChanges)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << "the list stopped moving on after " << changes << " changes; state " << music->GetState();
        const auto start = std::chrono::steady_clock::now();
        Frame(t);
        const double took = Milliseconds(std::chrono::steady_clock::now() - start);
        const int playing = music->GetPlayingIndex();
        CMusicTrack* track = music->GetTrack(playing);
        const bool sounding = track && track->IsPlaying();
        if (playing != current)
        {
            if (current != -1)
            {
                playedInTurn.push_back(heard);
                ++changes;
            }
            deadline = std::chrono::steady_clock::now() + watchdog;
            current = playing;
            heard = false;
            changing = true;
            if (playing != -1)
                order.push_back(playing);
        }
        if (changing)
            longestAtChange = std::max(longestAtChange, took);
        else
            longestElsewhere = std::max(longestElsewhere, took);
        if (sounding)
        {
            heard = true;
            changing = false;
        }
        else if (heard)
        {
            changing = true;
        }
        t += 0.01;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("[ music ] longest frame update at a track change: %.1f ms; elsewhere: %.1f ms\n", longestAtChange,
                longestElsewhere);
    ASSERT_GE(order.size(), static_cast<size_t>(kChanges));
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(static_cast<int>(i % 4), order[i]) << "change " << i;
    for (size_t i = 0; i < playedInTurn.size(); ++i)
        EXPECT_TRUE(playedInTurn[i]) << "track " << order[i] << " at change " << i << " never played";
    music->StopNow();
}
