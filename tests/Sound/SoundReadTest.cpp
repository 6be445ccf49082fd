/*
 * Checks the wave and Ogg readers on files built on the spot, on fixtures and on resources: the
 * format and size they report, the bytes they hand out, and the log line a failed open leaves. The
 * wave tests assemble RIFF bytes in a string, write them to a relative path and open that path. A
 * reader goes through Open, then Read until the count falls short, then Reset. Failure cases
 * create the LogWatch before the reader, so the lines from Open are in what it reports. The last
 * test calls the Ogg reader's memory callbacks directly, without opening a reader.
 */
#include "SoundTestSupport.h"

#include "Engine/COggSoundRead.h"
#include "Engine/CWaveSoundRead.h"
#include "Support/LogWatch.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Appends the value low byte first, as RIFF stores its numbers: 8000 (0x1F40) becomes 40 1F 00 00.
void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint16_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

// A RIFF file with the given form type, a "fmt " chunk of the given tag (with extra bytes when not PCM) and a
// data chunk of counting bytes.
std::string MakeWave(const char* form, uint16_t tag, const std::string& extra, uint32_t dataSize)
{
    // One channel of 16-bit samples: 2 bytes a block, so 8000 samples a second make 16000 bytes a
    // second.
    std::string fmt;
    Put16(fmt, tag);
    Put16(fmt, 1);
    Put32(fmt, 8000);
    Put32(fmt, 16000);
    Put16(fmt, 2);
    Put16(fmt, 16);
    // A PCM format chunk ends after 16 bytes, without a size field for extra bytes. Any other tag
    // gets that field even when extra is empty, so four extra bytes make 16 + 2 + 4 = 22.
    if (tag != WAVE_FORMAT_PCM)
    {
        Put16(fmt, static_cast<uint16_t>(extra.size()));
        fmt += extra;
    }
    std::string body = form;
    body += "fmt ";
    Put32(body, static_cast<uint32_t>(fmt.size()));
    body += fmt;
    // RIFF chunks start at even offsets. The pad byte is not counted in the chunk's own size,
    // which is already written.
    if (fmt.size() % 2)
        body += '\0';
    body += "data";
    Put32(body, dataSize);
    // The bytes wrap every 256, so a test can work out the byte at any offset: offset 599 holds
    // 599 - 512 = 87.
    for (uint32_t i = 0; i < dataSize; ++i)
        body += static_cast<char>(i & 0xFF);
    std::string file = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 1000 PCM bytes give 4 + (8 + 16) + (8 +
    // 1000) = 1036.
    Put32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

// Replaces any file of that name. Binary mode matters: text mode would put a carriage return
// before each 0x0A byte and shift the data.
std::string WriteFile(const char* name, const std::string& bytes)
{
    FILE* f = std::fopen(name, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return name;
}
} // namespace

TEST(SoundRead, WaveReaderReadsPcmAndStopsAtTheEndOfTheData)
{
    const std::string path = WriteFile("pcm.wav", MakeWave("WAVE", WAVE_FORMAT_PCM, "", 1000));
    CWaveSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, path.c_str()));
    EXPECT_EQ(1000u, reader.GetSize());
    EXPECT_EQ(8000u, reader.GetFormat().nSamplesPerSec);
    // The file has no size field for extra bytes, so the reader has to supply the zero itself.
    EXPECT_EQ(0, reader.GetFormat().cbSize);
    std::vector<BYTE> buffer(2000);
    unsigned count = 0;
    ASSERT_EQ(S_OK, reader.Read(600, buffer.data(), &count));
    EXPECT_EQ(600u, count);
    EXPECT_EQ(599 & 0xFF, buffer[599]);
    // Only 400 of the 600 bytes asked for are left. They land at the start of the buffer, so the
    // data's last byte, number 999, is at index 399.
    ASSERT_EQ(S_OK, reader.Read(600, buffer.data(), &count));
    EXPECT_EQ(400u, count);
    EXPECT_EQ(999 & 0xFF, buffer[399]);
    // Reading at the end is a success with a count of 0, not an error.
    ASSERT_EQ(S_OK, reader.Read(600, buffer.data(), &count));
    EXPECT_EQ(0u, count);
    // Reset starts at the first sample again.
    ASSERT_EQ(S_OK, reader.Reset());
    EXPECT_EQ(1000u, reader.GetSize());
}

TEST(SoundRead, WaveReaderKeepsExtraFormatBytes)
{
    const std::string path = WriteFile("adpcm.wav", MakeWave("WAVE", 2, std::string("\x01\x02\x03\x04", 4), 64));
    CWaveSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, path.c_str()));
    ASSERT_NE(nullptr, reader.GetFullFormat());
    EXPECT_EQ(4, reader.GetFullFormat()->cbSize);
    // The extra bytes lie directly behind the WAVEFORMATEX, so adding 1 to the pointer steps over
    // the structure to the first of them.
    EXPECT_EQ(0, memcmp(reader.GetFullFormat() + 1, "\x01\x02\x03\x04", 4));
    // The format handed out is the first 18 bytes only.
    EXPECT_EQ(4, reader.GetFormat().cbSize);
    EXPECT_EQ(2, reader.GetFormat().wFormatTag);
}

TEST(SoundRead, WaveReaderRefusesWhatIsNotWave)
{
    const struct
    {
        const char* name;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"avi.wav", MakeWave("AVI ", WAVE_FORMAT_PCM, "", 8), "  ReadMMIO error: not RIFF/WAVE format\n"},
        {"missing.wav", "", "  WaveOpenFile error: mmioOpen returned NULL\n"},
    };
    for (const auto& c : cases)
    {
        // Empty bytes stand for a file that must not exist; deleting it clears one left in the run
        // folder.
        if (!c.bytes.empty())
            WriteFile(c.name, c.bytes);
        else
            DeleteFileA(c.name);
        LogWatch log;
        CWaveSoundRead reader;
        EXPECT_EQ(E_FAIL, reader.Open(0, c.name)) << c.name;
        EXPECT_NE(std::string::npos, log.Added().find(c.line)) << c.name << ": " << log.Added();
    }
}

namespace
{
// A RIFF/WAVE file of the given chunks; a chunk's stated size may differ from its bytes. Odd chunks are padded.
struct Chunk
{
    // Must be exactly four characters, with trailing spaces where needed, since Riff appends it
    // unchecked.
    const char* id;
    std::string bytes;
    // Goes into the chunk header in place of the real length, which is how a test states a false
    // size.
    uint32_t statedSize;
};

Chunk Sized(const char* id, const std::string& bytes)
{
    return {id, bytes, static_cast<uint32_t>(bytes.size())};
}

std::string PcmFormat()
{
    std::string fmt;
    Put16(fmt, WAVE_FORMAT_PCM);
    Put16(fmt, 1);
    Put32(fmt, 8000);
    Put32(fmt, 16000);
    Put16(fmt, 2);
    Put16(fmt, 16);
    return fmt;
}

std::string Riff(const std::vector<Chunk>& chunks)
{
    std::string body = "WAVE";
    for (const Chunk& chunk : chunks)
    {
        body += chunk.id;
        Put32(body, chunk.statedSize);
        body += chunk.bytes;
        // Padding follows the real bytes, not the stated size, so a false size leaves the layout
        // of the later chunks intact.
        if (chunk.bytes.size() % 2)
            body += '\0';
    }
    std::string file = "RIFF";
    Put32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}
} // namespace

// The huge sizes are ones that wrap in 32 bits: 0xFFFFFFF8 plus the 8-byte chunk header is 0, and
// 0xFFFFFFFF rounded up to even is 0 too. A step computed that way would not move forward.
TEST(SoundRead, WaveChunksAreCheckedAgainstTheFileBeforeTheReaderStepsOverThem)
{
    const Chunk fmt = Sized("fmt ", PcmFormat());
    const Chunk data = Sized("data", std::string(100, '\x11'));
    // In the last case, 4 + 8 + 100 covers junk's own bytes, the data header and the data, which
    // ends exactly at the end of the file; the added 1 makes 113, the smallest size that is too
    // long.
    const struct
    {
        const char* what;
        std::vector<Chunk> chunks;
        bool opens;
        // The prefix tells which stage met the bad chunk: ReadMMIO before the format is found,
        // WaveStartDataRead between the format and the data.
        const char* line;
    } cases[] = {
        {"a list before the format", {Sized("LIST", "INFOabcd"), fmt, data}, true, nullptr},
        {"an odd chunk with its pad byte", {Sized("junk", "abc"), fmt, Sized("odd ", "x"), data}, true, nullptr},
        {"a list of 0xFFFFFFF8 bytes before the format",
         {{"LIST", "INFO", 0xFFFFFFF8u}, fmt, data},
         false,
         "  ReadMMIO error: a chunk of 4294967288 bytes runs past the end of the file\n"},
        {"a list of 0xFFFFFFFF bytes before the format",
         {{"LIST", "INFO", 0xFFFFFFFFu}, fmt, data},
         false,
         "  ReadMMIO error: a chunk of 4294967295 bytes runs past the end of the file\n"},
        {"a list of 0xFFFFFFF8 bytes before the data",
         {fmt, {"LIST", "INFO", 0xFFFFFFF8u}, data},
         false,
         "  WaveStartDataRead error: a chunk of 4294967288 bytes runs past the end of the file\n"},
        {"a chunk one byte longer than the file",
         {fmt, {"junk", "abcd", 4 + 8 + 100 + 1}, data},
         false,
         "  WaveStartDataRead error: a chunk of 113 bytes runs past the end of the file\n"},
    };
    for (const auto& c : cases)
    {
        const std::string path = WriteFile("chunks.wav", Riff(c.chunks));
        LogWatch log;
        CWaveSoundRead reader;
        EXPECT_EQ(reader.Open(0, path.c_str()), c.opens ? S_OK : E_FAIL) << c.what;
        // 100 is the size of the data chunk alone, so it shows that the reader stepped over the
        // other chunks correctly.
        if (c.opens)
            EXPECT_EQ(reader.GetSize(), 100u) << c.what;
        else
            EXPECT_NE(log.Added().find(c.line), std::string::npos) << c.what << ": " << log.Added();
    }
}

TEST(SoundRead, WaveReaderFindsResourcesByNameAndNumber)
{
    CWaveSoundRead byName;
    ASSERT_EQ(S_OK, byName.Open(0, "beep.wav")); // resource names ignore case
    CWaveSoundRead byNumber;
    ASSERT_EQ(S_OK, byNumber.Open(7, nullptr));
    EXPECT_EQ(byName.GetSize(), byNumber.GetSize());
    EXPECT_EQ(22050u, byNumber.GetFormat().nSamplesPerSec);
    EXPECT_EQ(8820u, byNumber.GetSize());
}

TEST(SoundRead, OggReaderDecodesAResourceInChunks)
{
    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, "Music01.ogg"));
    const WAVEFORMATEX format = reader.GetFormat();
    EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
    EXPECT_EQ(2, format.nChannels);
    EXPECT_EQ(44100u, format.nSamplesPerSec);
    // 44100 samples of 2 channels at 2 bytes each, so the decoded output is 16-bit.
    EXPECT_EQ(176400u, format.nAvgBytesPerSec);
    EXPECT_GT(reader.GetDuration(), 60.0f);
    std::vector<BYTE> buffer(40960);
    unsigned count = 0;
    ASSERT_EQ(S_OK, reader.Read(40960, buffer.data(), &count));
    EXPECT_EQ(40960u, count);
    EXPECT_GT(reader.GetPosition(), 0.0f);
}

TEST(SoundRead, OggReaderRunsDryAtTheEnd)
{
    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, FixturePath("Tone1s.ogg").c_str()));
    // The size is in decoded bytes, not those of the compressed file: one second at 44100 × 4.
    EXPECT_EQ(176400u, reader.GetSize());
    std::vector<BYTE> buffer(40960);
    unsigned total = 0;
    unsigned count = 0;
    // A short count marks the end. Four full reads give 163840 bytes, and the fifth brings the
    // last 12560 and ends the loop.
    do
    {
        ASSERT_EQ(S_OK, reader.Read(40960, buffer.data(), &count));
        total += count;
    } while (count == 40960);
    EXPECT_EQ(176400u, total);
    ASSERT_EQ(S_OK, reader.Read(40960, buffer.data(), &count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(0u, reader.GetRemaining());
    ASSERT_EQ(S_OK, reader.Reset());
    // The remainder is counted in samples per channel, not bytes: 176400 / 4 = 44100.
    EXPECT_EQ(44100u, reader.GetRemaining());
}

TEST(SoundRead, OggReaderGivesTheStreamsOwnFormat)
{
    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, FixturePath("ToneMono22k.ogg").c_str()));
    EXPECT_EQ(1, reader.GetFormat().nChannels);
    EXPECT_EQ(22050u, reader.GetFormat().nSamplesPerSec);
    // A mono stream stays mono: one 16-bit channel is 2 bytes a block, and 22050 × 2 = 44100 bytes
    // a second.
    EXPECT_EQ(2, reader.GetFormat().nBlockAlign);
    EXPECT_EQ(44100u, reader.GetFormat().nAvgBytesPerSec);
}

TEST(SoundRead, OggReaderFailures)
{
    const struct
    {
        unsigned id;
        std::string name;
        // Only the start of the line for the ov_open cases, so the test does not depend on the
        // error code that follows. "beep.wav" exists as a resource but holds no Ogg data, so it
        // fails in the callback variant.
        const char* line;
    } cases[] = {
        {0, "", "  CCOggSoundRead::Open error: fopen call failed\n"},
        {999, "no such file.ogg", "  CCOggSoundRead::Open error: fopen call failed\n"},
        {0, FixturePath("NotOgg.ogg"), "  CCOggSoundRead::Open error: ov_open returned "},
        {0, "beep.wav", "  CCOggSoundRead::Open error: ov_open_callbacks returned "},
    };
    for (const auto& c : cases)
    {
        LogWatch log;
        COggSoundRead reader;
        EXPECT_EQ(E_FAIL, reader.Open(c.id, c.name.c_str())) << c.name;
        EXPECT_NE(std::string::npos, log.Added().find(c.line)) << c.name << ": " << log.Added();
        // A failed reader releases nothing twice.
        EXPECT_EQ(S_OK, reader.Close());
        EXPECT_EQ(0u, reader.GetRemaining());
    }
}

TEST(SoundRead, MemorySeekStaysInsideTheResource)
{
    const BYTE data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    COggSoundRead::MemorySource source = {data, 10, 0};
    // MemorySeek returns the new position, unlike fseek, which returns 0.
    EXPECT_EQ(4, COggSoundRead::MemorySeek(&source, 4, SEEK_SET));
    // A target past the end is cut to the size, 10, and the read that follows therefore gets
    // nothing.
    EXPECT_EQ(10, COggSoundRead::MemorySeek(&source, 1000000, SEEK_SET));
    BYTE out[4] = {};
    EXPECT_EQ(0u, COggSoundRead::MemoryRead(out, 1, 4, &source));
    EXPECT_EQ(10, COggSoundRead::MemorySeek(&source, 0, SEEK_END));
    EXPECT_EQ(10, COggSoundRead::MemorySeek(&source, 0, SEEK_CUR));
    EXPECT_EQ(8, COggSoundRead::MemorySeek(&source, 8, SEEK_SET));
    // From position 8 only two of the four bytes asked for remain, so out starts with 8 and 9 and
    // the position ends at 10.
    EXPECT_EQ(2u, COggSoundRead::MemoryRead(out, 1, 4, &source));
    EXPECT_EQ(9, out[1]);
    EXPECT_EQ(10, COggSoundRead::MemoryTell(&source));
}
