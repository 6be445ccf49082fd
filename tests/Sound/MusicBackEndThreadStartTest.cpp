// A music back-end whose thread the system refuses to start cannot play, and the player counts it as a failed
// start: the Ogg Vorbis stream's decoder, the thread of its ring, and the DirectShow player's thread.
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Engine/COggStream.h"
#include "Engine/DirectShowObject.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace
{
struct RefusalCase
{
    const char* name;
    int kind;
    // The Ogg Vorbis stream makes its decoder first and its ring's thread when it opens the track: every second
    // thread asked for is a ring's. Otherwise every thread is refused.
    bool onlyTheRing;
};

const RefusalCase kRefusals[] = {
    {"Ogg Vorbis decoder", 1, false},
    {"Ogg Vorbis ring", 1, true},
    {"DirectShow player", 2, false},
};

const char* const kRefusedLine = "FAILED to create a worker thread (8)";

// Thread calls that refuse the threads the case names and count what they were asked for.
CThreadT<1>::ThreadCalls Refusing(const RefusalCase& c, std::shared_ptr<std::atomic<int>> asked)
{
    CThreadT<1>::ThreadCalls calls;
    const CThreadT<1>::ThreadCalls system;
    calls.createThread = [c, asked, system](LPTHREAD_START_ROUTINE routine, LPVOID parameter, LPDWORD id) {
        const int n = ++*asked;
        if (!c.onlyTheRing || n % 2 == 0)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return HANDLE(nullptr);
        }
        return system.createThread(routine, parameter, id);
    };
    return calls;
}
} // namespace

using MusicBackEndThreadStart = SoundDeviceTest;

// Each back-end on its own: with its thread refused it cannot open its track, and asked to play it says no.
TEST_F(MusicBackEndThreadStart, AStreamWhoseThreadCannotStartCannotOpenOrPlay)
{
    ComScope com;
    const std::string wave = WriteToneWave("refused.wav", 0.2);
    for (const RefusalCase& c : kRefusals)
    {
        SCOPED_TRACE(c.name);
        auto asked = std::make_shared<std::atomic<int>>(0);
        LogWatch log;
        if (c.kind == 1)
        {
            COggStream stream(Refusing(c, asked));
            ASSERT_TRUE(stream.Init());
            EXPECT_FALSE(stream.Open(0, FixturePath("Tone1s.ogg")));
            EXPECT_FALSE(stream.Play(false));
            EXPECT_FALSE(stream.IsPlaying());
            EXPECT_EQ(c.onlyTheRing ? 2 : 1, asked->load());
        }
        else
        {
            DirectShowObject player(Refusing(c, asked));
            EXPECT_FALSE(player.Init());
            EXPECT_FALSE(player.Open(wave));
            EXPECT_FALSE(player.Play(false));
            EXPECT_FALSE(player.IsPlaying());
            EXPECT_EQ(1, asked->load());
        }
        EXPECT_EQ(1u, Occurrences(log.Added(), kRefusedLine)) << log.Added();
    }
}

// The player's own back-ends, made at their turn with the threads refused: each start fails, the list is tried its
// rounds and then stays silent with the give-up line; nothing ever plays.
TEST_F(MusicBackEndThreadStart, APlayerWhoseBackEndsCannotStartTheirThreadsGivesUp)
{
    const std::string wave = WriteToneWave("refused-list.wav", 0.2);
    for (const RefusalCase& c : kRefusals)
    {
        SCOPED_TRACE(c.name);
        auto asked = std::make_shared<std::atomic<int>>(0);
        ManualClock clock;
        CMusicPlayer player(&clock);
        player.SetBackEndThreadCalls(Refusing(c, asked));
        ASSERT_TRUE(player.AddTrack(c.kind == 1 ? FixturePath("Tone1s.ogg") : wave, c.kind, 0, 100));
        LogWatch log;
        player.Play(false, false);
        bool everPlayed = false;
        ASSERT_TRUE(WaitUntil(
            [&] {
                clock.time += 0.01;
                player.Update();
                everPlayed |= player.GetTrack(0)->IsPlaying() && player.GetTrack(0)->IsStartConfirmed();
                return Occurrences(log.Added(), "FAILED to start any of the 1 music tracks") > 0;
            },
            kWatchdogMs))
            << log.Added();
        const std::string text = log.Added();
        EXPECT_FALSE(everPlayed);
        EXPECT_EQ(static_cast<size_t>(CMusicPlayer::kStartRounds), Occurrences(text, kRefusedLine)) << text;
        EXPECT_EQ(CMusicPlayer::kStartRounds * (c.onlyTheRing ? 2 : 1), asked->load());
        EXPECT_EQ(-1, player.GetPlayingIndex());
    }
}
