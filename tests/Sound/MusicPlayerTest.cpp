/*
 * Drives CMusicPlayer frame by frame on a ManualClock and checks which tracks it starts, at what
 * volume, and in which state it rests. FakeTrack logs each play, stop, mute and volume call in a
 * shared list and ends only when a test says so, while TimedTrack ends by itself as the clock
 * passes its length. A frame is the clock moved first and Update called after it, so a frame of no
 * length lets the player take its next step without time passing. Other tests cover the command
 * queue alone, a player with no library or device, and lists that cannot start.
 */
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Support/LogWatch.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// A back-end that plays nothing: it records what the player asks of it, and its play position is moved by hand.
class FakeTrack : public CMusicTrack
{
  public:
    // The call list is held by reference and shared by the tracks of one player, so it shows the
    // order of calls across tracks; it must outlive them.
    FakeTrack(std::vector<std::string>& calls, const std::string& name, float duration)
        : m_Calls(calls), m_Name(name), duration(duration)
    {
    }
    // The three outcomes of Play: Starts returns true and plays on, Fails returns false, and
    // EndsAtOnce returns true although IsPlaying is already false.
    enum Start
    {
        Starts,
        Fails,
        EndsAtOnce,
    };

    bool Play(bool loop) override
    {
        m_Calls.push_back(m_Name + (loop ? " play looped" : " play"));
        // A player that keeps restarting its list would otherwise hang the test.
        if (++plays > 1000)
            throw std::runtime_error("endless restarts");
        // Only Starts sets the flag, so EndsAtOnce looks like a successful start whose track is
        // over before the player can ask about it.
        playing = start == Starts;
        position = 0.0f;
        return start != Fails;
    }
    void Stop() override
    {
        m_Calls.push_back(m_Name + " stop");
        playing = false;
    }
    bool IsPlaying() override { return playing; }
    void ToggleMute() override { m_Calls.push_back(m_Name + " mute"); }
    float GetPosition() override { return position; }
    float GetDuration() override { return duration; }
    void Release() override {}

    // Public so that a test can end a track by clearing it; unlike Stop, that leaves no entry in
    // the call list, as when a track runs out by itself.
    bool playing = false;
    // Moved by hand and independent of the clock, so a test can place a track just before or just
    // after its fade-out point.
    float position = 0.0f;
    // Stays -1 until a volume is applied; adding the track to a player already sets it to 0.
    int lastVolume = -1;
    Start start = Starts;
    int plays = 0;

  protected:
    // Gets the volume after the player has mapped it into the track's range: 100 in a range of 0
    // to 40 arrives here as 40.
    void ApplyVolume(int volume) override
    {
        lastVolume = volume;
        m_Calls.push_back(m_Name + " volume " + std::to_string(volume));
    }

  private:
    std::vector<std::string>& m_Calls;
    std::string m_Name;

  public:
    float duration;
};

// A player with its clock, its tracks and their call list. The tracks are handed over with new and
// not deleted here; fakes only keeps pointers for looking at them.
struct FakePlayer
{
    explicit FakePlayer(int tracks, float duration = 10.0f, int maxVolume = 100)
    {
        for (int i = 0; i < tracks; ++i)
        {
            FakeTrack* track = new FakeTrack(calls, "t" + std::to_string(i), duration);
            fakes.push_back(track);
            player.AddTrack(track, 0, maxVolume);
        }
        // Adding a track sets its volume to 0, which is logged; clearing the list leaves a test
        // only the calls it causes itself.
        calls.clear();
    }
    void Frame(double seconds)
    {
        clock.time += seconds;
        player.Update();
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        // Swapping empties the same vector the tracks refer to, so they go on logging into it and
        // the next Take returns only newer calls.
        taken.swap(calls);
        return taken;
    }

    // The list and the clock are declared before the player and so are destroyed after it, because
    // the tracks and the player refer to them.
    std::vector<std::string> calls;
    ManualClock clock;
    CMusicPlayer player{&clock};
    std::vector<FakeTrack*> fakes;
};

typedef std::vector<std::string> Calls;

// The search goes on one character after each hit, so overlapping hits count separately: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

TEST(MusicCommandQueue, InterruptingCommandsDropThePlainOnesBeforeThem)
{
    const struct
    {
        // Each pair is a command and its interrupt flag. In the second case the interrupting
        // CmdIdle drops the plain CmdPlay and CmdSetVolume before it, while the plain CmdStop
        // pushed later stays behind it.
        std::vector<std::pair<int, int>> pushes;
        std::vector<int> expectedOrder;
        // Expected to be true as long as an interrupting command is still in the queue; once the
        // queue is emptied it must be false again.
        bool pendingAfterPushes;
    } cases[] = {
        {{{CmdPlay, 0}, {CmdSetVolume, 0}}, {CmdPlay, CmdSetVolume}, false},
        {{{CmdPlay, 0}, {CmdSetVolume, 0}, {CmdIdle, 1}, {CmdStop, 0}}, {CmdIdle, CmdStop}, true},
        {{{CmdIdle, 1}, {CmdPlay, 0}, {CmdIdle, 1}}, {CmdIdle, CmdPlay, CmdIdle}, true}, // an interrupting front stays
        {{}, {}, false},
    };
    for (const auto& c : cases)
    {
        CMusicCommandQueue queue;
        for (const auto& push : c.pushes)
            queue.Push(push.first, push.second);
        EXPECT_EQ(c.pendingAfterPushes, queue.IsInterruptPending());
        std::vector<int> order;
        while (queue.IsNotEmpty())
            order.push_back(queue.Pop());
        EXPECT_EQ(c.expectedOrder, order);
        EXPECT_FALSE(queue.IsInterruptPending());
        EXPECT_EQ(0, queue.Pop()); // an empty queue gives CmdStop
    }
}

namespace
{
// A back-end whose play position follows the player's clock: a once-played track ends after its duration.
class TimedTrack : public CMusicTrack
{
  public:
    TimedTrack(std::vector<std::string>& calls, const std::string& name, ManualClock& clock)
        : m_Calls(calls), m_Name(name), m_Clock(clock)
    {
    }
    bool Play(bool loop) override
    {
        m_Calls.push_back(m_Name + (loop ? " play looped" : " play"));
        // Each start counts from the current clock time, so a track played a second time begins
        // again at position 0.
        m_Start = m_Clock.time;
        m_bLoop = loop;
        m_bStarted = true;
        return true;
    }
    void Stop() override { m_bStarted = false; }
    // The end is exclusive: at exactly three seconds a once-played track is over, while a looped
    // one plays until Stop.
    bool IsPlaying() override { return m_bStarted && (m_bLoop || m_Clock.time - m_Start < kDuration); }
    float GetPosition() override
    {
        const double t = m_Clock.time - m_Start;
        // After 7.5 seconds a looped track stands at 1.5, while a once-played one stays at its
        // end, 3.0.
        return static_cast<float>(m_bLoop ? std::fmod(t, kDuration) : std::min(t, kDuration));
    }
    float GetDuration() override { return static_cast<float>(kDuration); }
    void Release() override {}

    static constexpr double kDuration = 3.0;
    // Keeps every volume and not just the last one, since a fade shows only in the values passed
    // on the way.
    std::vector<int> volumes;

  protected:
    void ApplyVolume(int volume) override { volumes.push_back(volume); }

  private:
    std::vector<std::string>& m_Calls;
    std::string m_Name;
    ManualClock& m_Clock;
    double m_Start = 0.0;
    bool m_bLoop = false;
    bool m_bStarted = false;
};
} // namespace

// The four play sequences over two three-second tracks, ten seconds of half-second frames.
TEST(MusicPlayerSequence, EachSequencePlaysItsTracksInTurn)
{
    // Changes of track take frames too: with immediate changes, starts at 0, 3, 6 and 9 seconds
    // would give a fourth play within the ten seconds, where three are expected.
    const struct
    {
        bool fade;
        bool loop;
        std::vector<std::string> plays;
        bool fades;
    } cases[] = {
        {false, false, {"t0 play", "t1 play", "t0 play"}, false},
        {false, true, {"t0 play looped"}, false},
        {true, false, {"t0 play", "t1 play", "t0 play"}, true},
        {true, true, {"t0 play looped"}, true},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> plays;
        ManualClock clock;
        CMusicPlayer player(&clock);
        TimedTrack* t0 = new TimedTrack(plays, "t0", clock);
        TimedTrack* t1 = new TimedTrack(plays, "t1", clock);
        player.AddTrack(t0, 0, 100);
        player.AddTrack(t1, 0, 100);
        // Play takes loop before fade, the reverse of the order in the table above.
        player.Play(c.loop, c.fade);
        for (int frame = 0; frame < 20; ++frame)
        {
            clock.time += 0.5;
            player.Update();
        }
        EXPECT_EQ(c.plays, plays) << "fade " << c.fade << " loop " << c.loop;
        bool faded = false;
        for (const TimedTrack* track : {t0, t1})
            for (int volume : track->volumes)
                faded |= volume > 0 && volume < 100;
        EXPECT_EQ(c.fades, faded) << "fade " << c.fade << " loop " << c.loop;
    }
}

TEST(MusicPlayerSequence, UpdateBeforeAnyPlayDoesNothing)
{
    FakePlayer f(2);
    f.player.Update();
    EXPECT_EQ(-1, f.player.GetCursor());
    EXPECT_TRUE(f.Take().empty());
    EXPECT_EQ(0, f.player.GetState());
}

TEST(MusicPlayerSequence, LoopedWithoutFadePlaysAtTheMappedVolume)
{
    ManualClock clock;
    std::vector<std::string> calls;
    CMusicPlayer player(&clock);
    FakeTrack* track = new FakeTrack(calls, "music", 133.0f);
    player.AddTrack(track, 0, 40);
    player.Play(true, false);
    // Added silent; the minimum volume finds no playing track yet; the track then plays at 100 mapped into 0..40.
    EXPECT_EQ((Calls{"music volume 0", "music play looped", "music volume 40"}), calls);
    // A looped start leaves nothing to wait for, so the player is idle with an empty queue
    // although the track goes on playing.
    EXPECT_EQ(CmdIdle, player.GetState());
    EXPECT_FALSE(player.GetQueue().IsNotEmpty());
    EXPECT_TRUE(track->playing);
    // A stop with fade does nothing to a looped track: nothing waits for its end.
    calls.clear();
    player.Stop(true);
    EXPECT_TRUE(calls.empty());
}

TEST(MusicPlayerSequence, OncePlayedTracksFollowEachOtherAndWrapAround)
{
    FakePlayer f(3);
    f.player.Play(false, false);
    EXPECT_EQ((Calls{"t0 play", "t0 volume 100"}), f.Take());
    EXPECT_EQ(CmdWaitForEnd, f.player.GetState());
    f.Frame(1.0);
    EXPECT_TRUE(f.Take().empty());

    const char* expectedNext[] = {"t1", "t2", "t0"};
    for (int i = 0; i < 3; ++i)
    {
        f.fakes[(i) % 3]->playing = false; // the track ends
        // Moving on may take more than one Update, so a few short frames are run before the calls
        // are looked at.
        for (int frame = 0; frame < 3; ++frame)
            f.Frame(0.02);
        const Calls calls = f.Take();
        const std::string next = expectedNext[i];
        // Volume and other calls may be logged around the start, so the play entry is searched for
        // and the list is not compared as a whole.
        EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), next + " play")) << i;
        EXPECT_EQ(CmdWaitForEnd, f.player.GetState()) << i;
    }
}

TEST(MusicPlayerSequence, FadesRiseOverOneSecondAndFallOverTheLastTwo)
{
    FakePlayer f(2, 10.0f);
    f.player.Play(false, true);
    FakeTrack& t0 = *f.fakes[0];
    EXPECT_TRUE(t0.playing);
    EXPECT_EQ(0, t0.lastVolume);
    EXPECT_EQ(CmdFadeIn, f.player.GetState());
    f.Frame(0.5);
    EXPECT_EQ(50, t0.lastVolume);
    f.Frame(0.25);
    EXPECT_EQ(75, t0.lastVolume);
    f.Frame(0.25);
    // The fade-in reaches its full second in the frame before; this one, of no length, lets the
    // player go on to wait for the fade-out point.
    f.Frame(0.0);
    EXPECT_EQ(100, t0.lastVolume);
    EXPECT_EQ(CmdWaitForFadeOutPoint, f.player.GetState());

    // The fade-out point of a ten-second track is at 10 - 2 = 8 seconds: at 7.9 the player still
    // waits, at 8.1 it goes on to the fade-out.
    t0.position = 7.9f;
    f.Frame(0.1);
    EXPECT_EQ(CmdWaitForFadeOutPoint, f.player.GetState());
    t0.position = 8.1f;
    f.Frame(0.0);
    f.Frame(0.0);
    EXPECT_EQ(CmdFadeOut, f.player.GetState());
    f.Frame(1.0);
    // One of the two seconds of the fade-out has passed, so half the volume is left.
    EXPECT_EQ(50, t0.lastVolume);
    f.Frame(1.0);
    // The fade is over by now; the frames of no length give the player the steps to stop this
    // track and start the next.
    f.Frame(0.0);
    f.Frame(0.0);
    EXPECT_EQ(0, t0.lastVolume);
    EXPECT_FALSE(t0.playing);
    EXPECT_TRUE(f.fakes[1]->playing);
    EXPECT_EQ(1, f.player.GetPlayingIndex());
}

TEST(MusicPlayerSequence, StopWithFadeWhileWaitingForTheEndFadesOutAndStops)
{
    FakePlayer f(1);
    f.player.Play(false, false);
    ASSERT_EQ(CmdWaitForEnd, f.player.GetState());
    f.Take();
    f.player.Stop(true);
    // The wait for the end is broken off within the Stop call itself, before any frame is run.
    EXPECT_EQ(CmdFadeOut, f.player.GetState());
    f.Frame(1.0);
    EXPECT_EQ(50, f.fakes[0]->lastVolume);
    f.Frame(1.0);
    f.Frame(0.0);
    f.Frame(0.0);
    EXPECT_FALSE(f.fakes[0]->playing);
    EXPECT_EQ(-1, f.player.GetPlayingIndex());
    // The stop ends the sequence: no next track starts.
    f.Frame(0.1);
    EXPECT_FALSE(f.fakes[0]->playing);
}

TEST(MusicPlayerSequence, ShortTrackPassesItsFadeOutPointAtOnce)
{
    FakePlayer f(1, 1.5f);
    // With no fade-in time, the fade-in ends without the clock moving, so the frames below can all
    // have no length.
    f.player.SetFadeInTime(0.0f);
    f.player.Play(false, true);
    for (int i = 0; i < 4; ++i)
        f.Frame(0.0);
    // The point lies at 1.5 - 2 = -0.5 seconds, which position 0 has already passed, so the
    // fade-out begins at once.
    EXPECT_EQ(CmdFadeOut, f.player.GetState());
}

TEST(MusicPlayerSequence, VolumeGoesToThePlayingTrackAndMuteToEveryTrack)
{
    FakePlayer f(2);
    f.player.Play(true, false);
    f.Take();
    f.player.SetVolume(30);
    EXPECT_EQ(30, f.fakes[0]->lastVolume);
    // The 0 comes from the track being added; SetVolume did not reach it.
    EXPECT_EQ(0, f.fakes[1]->lastVolume);
    f.player.ToggleMute();
    EXPECT_EQ((Calls{"t0 volume 30", "t0 mute", "t1 mute"}), f.Take());
}

TEST(MusicPlayerSequence, PlayNextMovesOnAndStopNowEndsTheWait)
{
    FakePlayer f(3);
    f.player.Play(false, false);
    f.Take();
    f.player.PlayNext(false, false);
    EXPECT_EQ(1, f.player.GetCursor());
    EXPECT_TRUE(f.fakes[1]->playing);
    EXPECT_FALSE(f.fakes[0]->playing);
    f.player.StopNow();
    EXPECT_FALSE(f.fakes[1]->playing);
    EXPECT_EQ(-1, f.player.GetPlayingIndex());
}

TEST(MusicPlayerSequence, NoTracksNoPlay)
{
    ManualClock clock;
    CMusicPlayer player(&clock);
    player.Play(false, false);
    EXPECT_EQ(-1, player.GetCursor());
    EXPECT_EQ(0, player.GetTrackCount());
}

// The optional library is looked for beside the program only: a DLL of that name in the current folder is
// never loaded.
TEST(NoDevice, LibraryInTheCurrentFolderIsNotLoaded)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    // A real system DLL is copied under the library's name, so the file is there and could be
    // loaded if this folder were searched. FALSE lets the copy replace a file left by an earlier
    // run.
    ASSERT_TRUE(CopyFileA((std::string(system) + "\\version.dll").c_str(), "bass.dll", FALSE));
    LogWatch log;
    {
        ManualClock clock;
        CMusicPlayer player(&clock);
        EXPECT_FALSE(player.IsLibraryInUse());
        EXPECT_EQ(nullptr, GetModuleHandleA("bass.dll"));
    }
    const std::string text = log.Added();
    EXPECT_NE(std::string::npos, text.find("Loading bass library FAILED!\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("Can't use bass library")) << text;
    // The checks above do not end the test when they fail, so the copy is removed either way and
    // does not stay for later tests.
    DeleteFileA("bass.dll");
}

TEST(NoDevice, PlayerWithoutLibraryOrDeviceStaysUsable)
{
    // Set up before the player, because the line about the library is logged while the player is
    // constructed.
    LogWatch log;
    ManualClock clock;
    CMusicPlayer player(&clock);
    EXPECT_NE(std::string::npos, log.Added().find("Loading bass library FAILED!\n"));
    EXPECT_FALSE(player.IsLibraryInUse());
    EXPECT_FALSE(player.AddTrack("Music01.ogg", 1, 0, 40));
    EXPECT_EQ(0, player.GetTrackCount());
    player.Play(true, false);
    player.Update();
    player.SetVolume(50);
    player.ToggleMute();
    // The volume is kept by the player itself, so it can be set and read back with no track in the
    // list.
    EXPECT_EQ(50u, player.GetVolume());
}

struct FailingListCase
{
    const char* name;
    std::vector<FakeTrack::Start> starts;
    bool fade;
    // The total number of tries expected, three for each track of a list that is given up, so
    // three tracks make 9; -1 where the list keeps going and no total is checked.
    int plays;
    bool givesUp;
};

// Tracks that cannot start (or are over as soon as they start): each frame tries at most the whole list, a list
// that never starts is tried three times over and then the music stays silent with one log line; one track that
// plays keeps the list going.
TEST(MusicPlayerSequence, ListThatCannotStartIsTriedABoundedTimeThenStaysSilent)
{
    typedef FakeTrack::Start S;
    const std::vector<FailingListCase> cases = {
        {"allFail", {S::Fails, S::Fails, S::Fails}, false, 9, true},
        {"oneFails", {S::Fails}, false, 3, true},
        {"allEndAtOnce", {S::EndsAtOnce, S::EndsAtOnce}, false, 6, true},
        {"allFailWithFades", {S::Fails, S::Fails}, true, 6, true},
        {"oneOfThreeStarts", {S::Fails, S::Starts, S::Fails}, false, -1, false},
    };
    for (const FailingListCase& c : cases)
    {
        FakePlayer f(static_cast<int>(c.starts.size()), 1.0f);
        for (size_t i = 0; i < c.starts.size(); ++i)
            f.fakes[i]->start = c.starts[i];
        LogWatch log;
        auto plays = [&f] {
            int total = 0;
            for (FakeTrack* track : f.fakes)
                total += track->plays;
            return total;
        };
        // FakeTrack throws after 1000 plays, so a player restarting its list without end fails
        // here instead of hanging.
        ASSERT_NO_THROW(f.player.Play(false, c.fade)) << c.name;
        int last = plays();
        EXPECT_LE(last, static_cast<int>(c.starts.size())) << c.name;
        for (int frame = 0; frame < 200; ++frame)
        {
            ASSERT_NO_THROW(f.Frame(0.25)) << c.name << " frame " << frame;
            EXPECT_LE(plays() - last, static_cast<int>(c.starts.size())) << c.name << " frame " << frame;
            last = plays();
            // What plays ends within the frame.
            for (FakeTrack* track : f.fakes)
                track->playing = false;
        }
        const size_t lines = Count(log.Added(), "FAILED to start any of the ");
        EXPECT_EQ(c.givesUp ? 1u : 0u, lines) << c.name << ": " << log.Added();
        if (!c.givesUp)
        {
            // The playing track resets the count of failed rounds: three tracks tried three times
            // would stop at 9, so more than 60 tries show the list still going round.
            EXPECT_GT(plays(), 60) << c.name;
            continue;
        }
        EXPECT_EQ(c.plays, plays()) << c.name;
        EXPECT_EQ(-1, f.player.GetPlayingIndex()) << c.name;
        EXPECT_EQ(CmdIdle, f.player.GetState()) << c.name;
        // Asked to play again, it tries again.
        f.player.Play(false, c.fade);
        // Giving up is not final: a new Play tries again, with one try in the call itself and any
        // others left to later frames.
        EXPECT_EQ(c.plays + 1, plays()) << c.name;
    }
}
