// Bitmap fonts: the fnt0 reader with its checks on untrusted files, glyph and kerning tables, resource loading,
// and translucent rectangles on a read-back target.
#include "Engine/CBufferManager.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/Font.h"
#include "Engine/Log.h"
#include "GraphicsTestDevice.h"
#include "TestFontFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Asking for the device also installs it in the state cache, which the tests rely on where they
// call the font without passing a device.
class FontTest : public testing::Test
{
  protected:
    void SetUp() override { ASSERT_NE(GetGraphicsTestDevice(), nullptr); }
};

// Takes the file by value and returns the changed copy, so one good file can serve several cases.
// The bytes go in little-endian: 0x08000000 is stored as 00 00 00 08. The vector must reach at
// least to offset + 4.
std::vector<uint8_t> WithU32(std::vector<uint8_t> data, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data[offset + size_t(i)] = uint8_t(value >> (8 * i));
    return data;
}
} // namespace

TEST_F(FontTest, LoadsGlyphsKerningAndTexture)
{
    std::vector<uint8_t> file = StandardFontFile();
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(file.data(), file.size()));
    EXPECT_NE(font.GetTexture(), nullptr);
    EXPECT_EQ(font.GetLineHeight(), 12u);

    const FontGlyph* a = font.GetGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->valid);
    EXPECT_FLOAT_EQ(a->width, 8.0f);
    EXPECT_FLOAT_EQ(a->advance, 10.0f);
    // Texture coordinates are fractions of the 64-pixel page: 8 pixels wide is 8 / 64 = 0.125.
    EXPECT_FLOAT_EQ(a->texWidth, 8.0f / 64.0f);
    ASSERT_EQ(a->corners.size(), 4u);
    // Corner 2 is the one at the far right and bottom of the glyph, 8 and 12 pixels in, while
    // corner 0 is on its left edge, at 16 for 'V'.
    EXPECT_FLOAT_EQ(a->corners[2].u, 8.0f / 64.0f);
    EXPECT_FLOAT_EQ(a->corners[2].v, 12.0f / 64.0f);
    EXPECT_FLOAT_EQ(font.GetGlyph('V')->corners[0].u, 16.0f / 64.0f);
    // Asserted first because at() throws for a missing key.
    ASSERT_EQ(a->kerning.count('V'), 1u);
    EXPECT_EQ(a->kerning.at('V'), -2);

    int valid = 0;
    // The counter is an int, since a char could never reach 256. Codes from 128 up become negative
    // where char is signed, and GetGlyph must find an entry for those too.
    for (int c = 0; c < 256; ++c)
    {
        const FontGlyph* glyph = font.GetGlyph(char(c));
        ASSERT_NE(glyph, nullptr);
        if (glyph->valid)
            ++valid;
        else
            EXPECT_EQ(glyph->advance, 0.0f);
    }
    EXPECT_EQ(valid, 4);
}

TEST_F(FontTest, LaterKerningRecordForThePairWins)
{
    // The kerning table has one entry per pair, so the second A-V record replaces -2 with 3.
    // GetKerningPairs keeps the records as read, repeated pair included, hence 3.
    std::vector<uint8_t> file = MakeFontFile(StandardGlyphs(), {{'A', 'V', -2}, {'A', 'V', 3}, {'V', 'A', -1}});
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ(font.GetGlyph('A')->kerning.at('V'), 3);
    EXPECT_EQ(font.GetGlyph('V')->kerning.at('A'), -1);
    EXPECT_EQ(font.GetKerningPairs().size(), 3u);
}

TEST_F(FontTest, WideCodesGoThroughTheSystemCodePage)
{
    CPINFO info = {};
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    // The replacement character belongs to the code page of the machine, so it is asked for and
    // not assumed to be a question mark.
    const char fallback = char(info.DefaultChar[0]);
    // U+4E00 has no byte in a single-byte Western code page.
    std::vector<TestGlyph> glyphs = {{'A', 0, 0, 0, 0, 8, 12, 10}, {'V', 0, 0, 16, 0, 8, 12, 10}};
    std::vector<uint8_t> file = MakeFontFile(glyphs, {{'A', 0x4E00, 5}}, '1');
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(file.data(), file.size()));
    EXPECT_TRUE(font.GetGlyph('A')->valid);
    EXPECT_TRUE(font.GetGlyph('V')->valid);
    ASSERT_EQ(font.GetGlyph('A')->kerning.count(fallback), 1u);
    EXPECT_EQ(font.GetGlyph('A')->kerning.at(fallback), 5);
}

TEST_F(FontTest, CorruptOrTruncatedDataIsRefusedWithALogLine)
{
    const std::vector<uint8_t> good = StandardFontFile();
    std::vector<uint8_t> badMagic = good;
    // Changes only the last character of the magic, so that a check of the first three would not
    // be enough.
    badMagic[3] = '1';
    // 32 x 0x08000000 is 2^32: summed in 32 bits the glyph table would take no room at all.
    std::vector<uint8_t> wrappingGlyphs = WithU32(good, 24, 0x08000000u);
    // 0x20000000 is 2^29: times a record size that is a multiple of 8, it comes to 0 in 32 bits.
    std::vector<uint8_t> wrappingKerning = WithU32(good, 28, 0x20000000u);
    // This is 2^32 - 16, so adding it to an offset in 32 bits moves back by 16: 32 + 0xFFFFFFF0
    // gives 16, which would seem to fit in the file.
    std::vector<uint8_t> wrappingImage = WithU32(good, 20, 0xFFFFFFF0u);
    std::vector<uint8_t> zeroTexture = WithU32(good, 12, 0);
    // The cases only point into the vectors above, which must therefore stay alive and unchanged
    // until the loop is done.
    struct Case
    {
        const char* name;
        const uint8_t* data;
        size_t size;
    };
    const Case cases[] = {
        {"null", nullptr, 100},
        {"31 bytes", good.data(), 31},
        {"bad magic", badMagic.data(), badMagic.size()},
        {"one byte short", good.data(), good.size() - 1},
        {"header only", good.data(), 32},
        {"glyph count wraps", wrappingGlyphs.data(), wrappingGlyphs.size()},
        {"kerning count wraps", wrappingKerning.data(), wrappingKerning.size()},
        {"image size wraps", wrappingImage.data(), wrappingImage.size()},
        {"zero texture width", zeroTexture.data(), zeroTexture.size()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Font font;
        // The log keeps growing, so the search starts at its present end. Otherwise the line from
        // the first case would satisfy all the later ones.
        const size_t before = g_MainLog.GetText().size();
        EXPECT_FALSE(font.LoadFromMemory(c.data, c.size));
        EXPECT_NE(g_MainLog.GetText().find("FAILED to load font", before), std::string::npos);
        // A refused font looks like one never loaded: GetGlyph gives null, whereas after a
        // successful load an absent character gives an entry that is not valid.
        EXPECT_EQ(font.GetGlyph('A'), nullptr);
        EXPECT_EQ(font.GetTexture(), nullptr);
        EXPECT_EQ(font.GetLineHeight(), 0u);
    }
}

TEST_F(FontTest, FileLoadingReadsWholeFilesAndRefusesTruncatedOnes)
{
    std::vector<uint8_t> file = StandardFontFile();
    ASSERT_TRUE(WriteFile("good.fnt", file));
    file.resize(file.size() / 2);
    ASSERT_TRUE(WriteFile("truncated.fnt", file));

    Font good;
    EXPECT_TRUE(good.LoadFromFile("good.fnt"));
    EXPECT_TRUE(good.GetGlyph('V')->valid);

    Font truncated;
    const size_t before = g_MainLog.GetText().size();
    EXPECT_FALSE(truncated.LoadFromFile("truncated.fnt"));
    // The log line must name the file, as the caller only gets false.
    EXPECT_NE(g_MainLog.GetText().find("truncated.fnt", before), std::string::npos);
    EXPECT_EQ(truncated.GetTexture(), nullptr);

    Font missing;
    EXPECT_FALSE(missing.LoadFromFile("no such font.fnt"));
    EXPECT_FALSE(missing.LoadFromFile(nullptr));
}

TEST_F(FontTest, ALoadReplacesWhatAnEarlierLoadLeft)
{
    const std::vector<uint8_t> standard = StandardFontFile();
    // Shares no glyph with the checks on 'A', so whatever is left of 'A' after this load can only
    // come from the earlier ones.
    const std::vector<uint8_t> onlyI = MakeFontFile({{'I', 0, 0, 32, 0, 2, 12, 4}}, {{'I', 'I', 1}});
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(standard.data(), standard.size()));
    ASSERT_TRUE(font.LoadFromMemory(standard.data(), standard.size()));
    // Loading the same font again leaves one glyph's worth of corners, not two.
    EXPECT_EQ(font.GetGlyph('A')->corners.size(), 4u);
    EXPECT_EQ(font.GetGlyph('A')->kerning.size(), 1u);

    ASSERT_TRUE(font.LoadFromMemory(onlyI.data(), onlyI.size()));
    // The entry itself is still there, only emptied: a loaded font has one for each of the 256
    // codes.
    EXPECT_FALSE(font.GetGlyph('A')->valid);
    EXPECT_TRUE(font.GetGlyph('A')->corners.empty());
    EXPECT_TRUE(font.GetGlyph('A')->kerning.empty());
    EXPECT_TRUE(font.GetGlyph('I')->valid);
    EXPECT_EQ(font.GetGlyph('I')->corners.size(), 4u);
    EXPECT_EQ(font.GetKerningPairs().size(), 1u);
}

TEST_F(FontTest, APlantedFileLargerThanAnyFontIsRefusedUnread)
{
    // Sparse: the size is on record, the bytes take no room.
    HANDLE handle =
        CreateFileA("newfont.fnt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    // One byte over the limit, the smallest size that must be refused.
    size.QuadPart = static_cast<LONGLONG>(Font::kMaxFileSize) + 1;
    ASSERT_TRUE(SetFilePointerEx(handle, size, nullptr, FILE_BEGIN));
    // Sets the length to where the file pointer stands, without writing any data.
    ASSERT_TRUE(SetEndOfFile(handle));
    // The handle was opened without sharing. Left open, it would make the load fail for that
    // reason and not for the size.
    CloseHandle(handle);

    Font font;
    const size_t before = g_MainLog.GetText().size();
    EXPECT_FALSE(font.LoadFromFile("newfont.fnt"));
    EXPECT_NE(g_MainLog.GetText().find("FAILED to read font file newfont.fnt: ", before), std::string::npos);
    EXPECT_EQ(font.GetGlyph('A'), nullptr);
    DeleteFileA("newfont.fnt");
}

TEST_F(FontTest, ADdsPageWithAMutatedHeaderIsRefusedBeforeItIsDecoded)
{
    // A 64 x 64 DXT1 page whose header then claims a height of about 0x74000040.
    std::vector<uint8_t> page = {'D', 'D', 'S', ' '};
    // A DDS file is 4 bytes of magic and a 124-byte header, so the pixels start at 128. The fields
    // are appended in order, and each resize fills the unused ones with zeros up to the next
    // offset that matters.
    PutU32(page, 124);
    PutU32(page, 0x1 | 0x2 | 0x4 | 0x1000);
    // The height is 12 bytes into the page, after the magic, header size and flags. Its low bits
    // still hold the true 64.
    PutU32(page, 0x74000040u);
    PutU32(page, 64);
    // DXT1 stores each 4 x 4 block in 8 bytes: 64 x 64 pixels are 16 * 16 blocks, 2048 bytes.
    PutU32(page, 16 * 16 * 8);
    PutU32(page, 0);
    PutU32(page, 1);
    page.resize(76, 0);
    PutU32(page, 32);
    PutU32(page, 0x4);
    page.insert(page.end(), {'D', 'X', 'T', '1'});
    page.resize(108, 0);
    PutU32(page, 0x1000);
    page.resize(128, 0);
    page.resize(128 + 16 * 16 * 8, 0x55);

    std::vector<uint8_t> file = StandardFontFile();
    // Reads the little-endian image size from offset 20. The top byte is widened first, because
    // shifting a value of 128 or more by 24 would not fit in an int.
    const size_t imageSize = file[20] | (file[21] << 8) | (file[22] << 16) | (size_t(file[23]) << 24);
    // The image is the last part of the file, so cutting its size off the end leaves header and
    // tables. The new page then goes in its place, with the size field changed to match.
    file.resize(file.size() - imageSize);
    file = WithU32(file, 20, uint32_t(page.size()));
    file.insert(file.end(), page.begin(), page.end());

    Font font;
    const size_t before = g_MainLog.GetText().size();
    EXPECT_FALSE(font.LoadFromMemory(file.data(), file.size()));
    EXPECT_NE(g_MainLog.GetText().find("Error: DDS image refused", before), std::string::npos);
    EXPECT_EQ(font.GetTexture(), nullptr);

    // The same page with its true height loads.
    file = WithU32(file, file.size() - page.size() + 12, 64);
    // Only the height differs from the refused file, which shows that nothing else in the handmade
    // page caused the refusal.
    EXPECT_TRUE(font.LoadFromMemory(file.data(), file.size()));
    EXPECT_NE(font.GetTexture(), nullptr);
}

TEST_F(FontTest, ResourceLoadingReportsTheParseResult)
{
    // Type 10 is RT_RCDATA. Without this check a missing resource would also give false below, and
    // the parse result would go untested.
    ASSERT_NE(FindResourceA(nullptr, "BROKENFONT.FNT", MAKEINTRESOURCEA(10)), nullptr);
    Font font;
    EXPECT_FALSE(font.LoadFromResource("NOSUCHFONT.FNT"));
    // The resource exists but holds no font: the caller must get false so that its fallback runs.
    EXPECT_FALSE(font.LoadFromResource("BROKENFONT.FNT"));
    EXPECT_EQ(font.GetTexture(), nullptr);
}

TEST_F(FontTest, PackedColoursClampAndRound)
{
    // The result is ARGB with 255 for 1.0. 0.5 * 255 = 127.5 rounds up to 0x80, where cutting off
    // would give 0x7F. Below, 0.2 gives 51, or 0x33, and values outside 0 to 1 are clamped.
    EXPECT_EQ(PackColor(1.0f, 0.0f, 0.0f, 0.5f), 0x80FF0000u);
    EXPECT_EQ(PackColor(1.0f, 1.0f, 1.0f, 1.2f), 0xFFFFFFFFu);
    EXPECT_EQ(PackColor(-0.5f, 0.2f, 1.0f, 0.0f), 0x000033FFu);
}

TEST_F(FontTest, DrawRectBlendsOverTheFrameEvenWhenMirrored)
{
    IDirect3DDevice9* device = GetGraphicsTestDevice();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The arguments are left, top, right and bottom, with right and bottom excluded: 19, 11 is the
    // last red pixel, and column 20 and row 12 stay black.
    Font::DrawRect(device, 4, 4, 20, 12, 1.0f, 0.0f, 0.0f, 1.0f);
    // Without a device argument the rectangle must still be drawn. Left 60 and right 40 are
    // swapped, which reverses the winding, and it covers columns 40 to 59.
    Font::DrawRect(nullptr, 60, 30, 40, 50, 0.0f, 1.0f, 0.0f, 0.5f);
    device->EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer(device);
    ASSERT_FALSE(pixels.empty());
    auto at = [&](int x, int y) { return pixels[size_t(y * kTargetWidth + x)]; };
    EXPECT_EQ(at(4, 4), 0xFF0000u);
    EXPECT_EQ(at(19, 11), 0xFF0000u);
    EXPECT_EQ(at(20, 8), 0u);
    EXPECT_EQ(at(10, 12), 0u);
    // Half green over black, drawn although right < left.
    uint32_t green = (at(50, 40) >> 8) & 0xFF;
    // Half of 255 over black is 127.5; the tolerance allows for the rounding of the blending
    // hardware.
    EXPECT_NEAR(int(green), 128, 2);
    EXPECT_EQ(at(50, 40) & 0xFF00FFu, 0u);
    EXPECT_EQ(at(61, 40), 0u);
    // Every state level DrawRect pushed must be popped again, or its states would leak into later
    // drawing.
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetUndoDepth(), 0);
}

TEST_F(FontTest, DrawRectSurvivesThePoolsBeingDeletedAndBuiltAgain)
{
    IDirect3DDevice9* device = GetGraphicsTestDevice();
    device->BeginScene();
    // The first draw makes the rectangle's buffer ranges, so that there is something to go stale
    // when the pools are deleted.
    Font::DrawRect(device, 0, 0, 8, 8, 1.0f, 1.0f, 1.0f, 1.0f);
    device->EndScene();
    // The shell releases the pools at the end of a run; the rectangle's process-wide ranges must not dangle.
    CIndexBufferManager::DeleteInstance();
    CVertexBufferManager::DeleteInstance();
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    device->BeginScene();
    // The target was cleared after the white rectangle, and this one is blue, so the pixel read at
    // 5, 5 can only come from the draw that used the new pools.
    Font::DrawRect(device, 2, 2, 10, 10, 0.0f, 0.0f, 1.0f, 1.0f);
    device->EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer(device);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[size_t(5 * kTargetWidth + 5)], 0x0000FFu);
}
