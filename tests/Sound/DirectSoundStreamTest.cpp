/*
 * Checks the ring arithmetic on plain numbers, the refusals of a stream that has no buffer, and
 * then real rings on a sound device. The device tests create a ring of their own on g_pDS and, as
 * far as they need it, fill it before they play it. What they expect is read from the ring's
 * counts, its locked memory, its buffer's raw volume or the captured output.
 */
#include "SoundTestSupport.h"

#include "Engine/DirectSoundStream.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
// A loud square wave, so that what reaches the device is plainly not silence.
std::vector<BYTE> Tone(DWORD bytes)
{
    std::vector<BYTE> data(bytes);
    for (DWORD i = 0; i + 1 < bytes; i += 2)
    {
        // i / 4 numbers the four-byte frame, so both samples of a frame get the same value, and
        // the sign changes every 50 frames: bytes 0 to 199 hold -8000, bytes 200 to 399 hold 8000.
        const short value = ((i / 4) / 50) % 2 ? 8000 : -8000;
        data[i] = static_cast<BYTE>(value & 0xFF);
        data[i + 1] = static_cast<BYTE>((value >> 8) & 0xFF);
    }
    return data;
}
} // namespace

TEST(RingArithmetic, FreeBytesOfTheRing)
{
    // Writer and player at the same offset count as an empty ring, not a full one; otherwise the
    // free bytes run from the writer forward to the player. For write n - 4 and play 4 that is 4
    // bytes up to the seam and 4 after it, so 8.
    const DWORD n = 529200;
    const struct
    {
        DWORD write, play, free;
    } cases[] = {
        {0, 0, n},           // empty ring
        {1000, 0, n - 1000}, // writer ahead of the player
        {0, 1000, 1000},     // writer wrapped, player not yet
        {n - 4, 4, 8},       // both near the seam
        {500000, 500000, n}, // caught up: empty again
        {4, n - 4, n - 8},   // player about to wrap
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.free, DirectSoundStream::FreeBytes(c.write, c.play, n)) << c.write << " " << c.play;
}

TEST(NoDevice, StreamWithoutBufferRefusesEverything)
{
    DirectSoundStream stream;
    EXPECT_FALSE(stream.Create(nullptr, CdFormat()));
    LogWatch log;
    EXPECT_FALSE(stream.Play());
    EXPECT_NE(std::string::npos, log.Added().find("DirectSoundStream == Can't play!\n"));
    EXPECT_FALSE(stream.Stop());
    EXPECT_FALSE(stream.SetVolume(50));
    EXPECT_EQ(0, stream.GetVolume());
    EXPECT_EQ(0u, stream.GetAvailableSize());
    const BYTE byte = 1;
    EXPECT_FALSE(stream.AddSoundData(&byte, 1));
}

using DirectSoundStreamDevice = SoundDeviceTest;

TEST_F(DirectSoundStreamDevice, FreshRingIsEmptyAndThreeSecondsLong)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, CdFormat()));
    EXPECT_EQ(529200u, stream.GetBufferSize());
    EXPECT_EQ(529200u, stream.GetAvailableSize());
    EXPECT_FALSE(stream.IsPlaying());
}

TEST_F(DirectSoundStreamDevice, OverfullWriteIsRefusedAndWritesNothing)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, CdFormat()));
    std::vector<BYTE> data = Tone(400000);
    ASSERT_TRUE(stream.AddSoundData(data.data(), 400000));
    LogWatch log;
    // Only 529200 - 400000 = 129200 bytes are free, and the write fails as a whole: not even the
    // part that would fit is taken.
    EXPECT_FALSE(stream.AddSoundData(data.data(), 200000));
    EXPECT_NE(std::string::npos, log.Added().find("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n"));
    EXPECT_EQ(400000u, stream.GetWriteOffset());
    EXPECT_EQ(400000u, stream.GetTotalWritten());
}

TEST_F(DirectSoundStreamDevice, WriteAcrossTheSeamFillsBothRegions)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, CdFormat()));
    std::vector<BYTE> data = Tone(500000);
    ASSERT_TRUE(stream.AddSoundData(data.data(), 500000));
    // Let the player move on, so the seam can be crossed.
    ASSERT_TRUE(stream.Play());
    // The first write leaves 29200 bytes free, too few for the 60000 to come; 100000 free means
    // the player has gone at least 70800 bytes.
    ASSERT_TRUE(WaitUntil([&] { return stream.GetAvailableSize() >= 100000; }, 3000));
    std::vector<BYTE> more = Tone(60000);
    // The pattern repeats every 256 bytes, and byte 29200, the first after the seam, is 112: data
    // started again from 0 there would not match.
    for (size_t i = 0; i < more.size(); ++i)
        more[i] = static_cast<BYTE>(i * 7);
    ASSERT_TRUE(stream.AddSoundData(more.data(), 60000));
    EXPECT_EQ((500000u + 60000u) % 529200u, stream.GetWriteOffset());

    // Both regions hold the data: the end of the ring and its start.
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstSize = 0, secondSize = 0;
    ASSERT_EQ(S_OK, stream.GetSoundBuffer()->Lock(500000, 60000, &first, &firstSize, &second, &secondSize, 0));
    EXPECT_EQ(29200u, firstSize);
    EXPECT_EQ(30800u, secondSize);
    EXPECT_EQ(0, memcmp(first, more.data(), firstSize));
    EXPECT_EQ(0, memcmp(second, more.data() + firstSize, secondSize));
    stream.GetSoundBuffer()->Unlock(first, firstSize, second, secondSize);
    stream.Stop();
}

TEST_F(DirectSoundStreamDevice, MutedVolumeIsRememberedUntilUnmuted)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, CdFormat()));
    ASSERT_TRUE(stream.SetVolume(80));
    EXPECT_EQ(80, stream.GetVolume());
    stream.ToggleMute();
    LONG raw = 0;
    stream.GetSoundBuffer()->GetVolume(&raw);
    EXPECT_EQ(DSBVOLUME_MIN, raw);
    // While muted the new level is only remembered; the second ToggleMute brings back 50, not the
    // 80 from before.
    EXPECT_TRUE(stream.SetVolume(50));
    stream.GetSoundBuffer()->GetVolume(&raw);
    EXPECT_EQ(DSBVOLUME_MIN, raw);
    stream.ToggleMute();
    stream.GetSoundBuffer()->GetVolume(&raw);
    EXPECT_EQ(PercentToVolume(50), raw);
}

TEST_F(DirectSoundStreamDevice, PlayedDataReachesTheDevice)
{
    DirectSoundStream stream;
    ASSERT_TRUE(stream.Create(g_pDS, CdFormat()));
    std::vector<BYTE> data = Tone(176400 / 2);
    ASSERT_TRUE(stream.AddSoundData(data.data(), static_cast<DWORD>(data.size())));
    // Taken before Play, so that the tone cannot start ahead of the mark.
    const long long mark = CaptureSize();
    ASSERT_TRUE(stream.Play());
    ASSERT_TRUE(WaitUntil([&] { return stream.IsFinished(); }, kSoundWatchdogMs));
    // Over the tone's half second from where it starts in the capture; silence alone would give 0.
    EXPECT_GT(SoundShareOverSeconds(mark, 0.5), 0.1);
}
