#include "SoundTestSupport.h"

#include "Engine/COggStream.h"
#include "Engine/DirectSoundStream.h"
#include "Support/LogWatch.h"

#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <thread>

TEST(NoDevice, OggStreamOpenFailsWithoutAWord)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    LogWatch log;
    EXPECT_FALSE(stream.Open(0, "Music01.ogg"));
    EXPECT_EQ("", log.Added());
    EXPECT_FALSE(stream.Play(true));
    EXPECT_FALSE(stream.IsPlaying());
}

TEST(NoDevice, OggStreamOpenOfAMissingTrackIsLogged)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    LogWatch log;
    EXPECT_FALSE(stream.Open(0, "missing.ogg"));
    EXPECT_NE(std::string::npos, log.Added().find("m_pOggStream->Open 0 missing.ogg FAILED: 80004005\n"))
        << log.Added();
}

using OggStreamDevice = SoundDeviceTest;

TEST_F(OggStreamDevice, EmbeddedTrackPlaysLoopedIntoTheDevice)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "Music01.ogg"));
    stream.SetVolume(100);
    const long long mark = CaptureSize();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(stream.Play(true));
    EXPECT_EQ(COggStream::StatePlayingLooped, stream.GetState());
    // Four seconds: longer than the three-second ring, so the decoder must have refilled it.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_TRUE(stream.GetRing()->IsPlaying());
    EXPECT_GT(stream.GetPosition(), 4.0f);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stream.Stop();
    EXPECT_EQ(COggStream::StateStopped, stream.GetState());

    const std::vector<unsigned char> captured = CaptureFrom(mark);
    // The test device takes its own format and runs at least in real time: no less than four seconds of the
    // track's bytes came out, mostly not silent.
    const double bytesPerSecond = captured.size() / seconds;
    EXPECT_GT(bytesPerSecond, 44100.0 * 2 * 2 * 0.7) << captured.size() << " bytes in " << seconds << " s";
    EXPECT_GT(NonZeroShare(captured), 0.5);
}

TEST_F(OggStreamDevice, LoopedTrackCrossesItsEndWithoutSilence)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, FixturePath("Tone1s.ogg")));
    ASSERT_TRUE(stream.Play(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_EQ(COggStream::StatePlayingLooped, stream.GetState());
    // More than two passes over a one-second track were written.
    EXPECT_GT(stream.GetRing()->GetTotalWritten(), 2u * 176400u);
    stream.Stop();
}

TEST_F(OggStreamDevice, TrackPlayedOnceDrainsAndEnds)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, FixturePath("Tone1s.ogg")));
    ASSERT_TRUE(stream.Play(false));
    EXPECT_TRUE(stream.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return stream.GetState() == COggStream::StateDraining; }, 1500));
    EXPECT_TRUE(stream.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return !stream.IsPlaying(); }, 3000));
    EXPECT_EQ(COggStream::StateStopped, stream.GetState());
    EXPECT_TRUE(stream.GetRing()->IsFinished());
    // Played again, it starts from the beginning and plays through to its end once more.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(stream.Play(false));
    EXPECT_TRUE(stream.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return !stream.IsPlaying(); }, 3000));
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(OggStreamDevice, PlayOnAPlayingStreamRestarts)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "Music01.ogg"));
    ASSERT_TRUE(stream.Play(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const float before = stream.GetPosition();
    ASSERT_TRUE(stream.Play(false));
    EXPECT_LT(stream.GetPosition(), before);
    EXPECT_EQ(COggStream::StatePlayingOnce, stream.GetState());
    EXPECT_TRUE(stream.Pause());
    EXPECT_EQ(COggStream::StatePausedOnce, stream.GetState());
    EXPECT_FALSE(stream.IsPlaying());
    EXPECT_TRUE(stream.Resume());
    EXPECT_EQ(COggStream::StatePlayingOnce, stream.GetState());
    EXPECT_TRUE(stream.GetRing()->IsPlaying());
}

// Play, pause, resume and stop from the main thread, at random, while both workers run: every call returns, the
// stream is in the state the last call asked for, and a playing stream keeps being refilled.
TEST_F(OggStreamDevice, StressOfCallsWhileTheWorkersRun)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "Music01.ogg"));
    std::mt19937 random(20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 400; ++i)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "calls hang";
        switch (random() % 4)
        {
        case 0:
            stream.Play(random() % 2);
            EXPECT_TRUE(stream.IsPlaying());
            break;
        case 1:
            stream.Pause();
            EXPECT_FALSE(stream.IsPlaying());
            break;
        case 2:
            stream.Resume();
            EXPECT_TRUE(stream.IsPlaying());
            break;
        default:
            stream.Stop();
            EXPECT_EQ(COggStream::StateStopped, stream.GetState());
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    // The last word: play looped. The decoder must wake and keep the ring playing past its three seconds.
    ASSERT_TRUE(stream.Play(true));
    const uint64_t written = stream.GetRing()->GetTotalWritten();
    EXPECT_TRUE(WaitUntil([&] { return stream.GetRing()->GetTotalWritten() > written + 3 * 40960; }, 3000))
        << "the decoder did not wake";
    EXPECT_TRUE(stream.GetRing()->IsPlaying());
    EXPECT_EQ(0, stream.GetConsecutiveFailures());
}

// A track with a damaged page fails one fill on every pass; the failures are not in a row, so a looped track
// plays on however many passes it makes.
TEST_F(OggStreamDevice, ScatteredFailuresDoNotSilenceALoopedTrack)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, FixturePath("Hole.ogg")));
    LogWatch log;
    ASSERT_TRUE(stream.Play(true));
    // Half a second a pass: the decoder, keeping the ring full, makes far more than ten passes in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    const std::string text = log.Added();
    EXPECT_NE(std::string::npos, text.find("m_pOggStream->Read FAILED")) << "the damaged page was not met";
    EXPECT_EQ(std::string::npos, text.find("OggStream::Run NumFails >= 10")) << text;
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_TRUE(stream.GetRing()->IsPlaying());
    stream.Stop();
}

TEST_F(OggStreamDevice, DestroyingAPlayingStreamJoinsItsThreads)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
    {
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        ASSERT_TRUE(stream.Open(0, "Music01.ogg"));
        ASSERT_TRUE(stream.Play(true));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
