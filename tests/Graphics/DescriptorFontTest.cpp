// Text-descriptor fonts: which lines are read, the glyph table they fill, widths, and strings longer than the
// 200 characters the buffers hold.
#include "Engine/CDeviceStateCache.h"
#include "Engine/DescriptorFont.h"
#include "GraphicsTestDevice.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace
{
const char kDescriptor[] = "info face=\"Test\" size=12\n"
                           "common lineHeight=16   base=14  scaleW=64  scaleH=32 pages=1\n"
                           "page id=0 file=\"test.tga\"\n"
                           "chars count=3\n"
                           "char id=65   x=8  y=4  width=6  height=10 xoffset=1 yoffset=9 xadvance=7 page=0\n"
                           "char id=66 x=0 y=0 width=5 height=10 xoffset=0 yoffset=7 xadvance=6 page=0\n"
                           "char id=256 x=0 y=0 width=5 height=10 xoffset=0 yoffset=7 xadvance=6 page=0\n"
                           "char id=67 x=0 y=0 width=5 height=10 xoffset=0 yoffset=7 xadvance=6\n"
                           "kerning first=65 second=66 amount=-1\n";
} // namespace

TEST(DescriptorFont, ReadsCommonAndCharLinesOnly)
{
    DescriptorFont font;
    font.ParseDescriptor(kDescriptor, sizeof(kDescriptor) - 1);
    EXPECT_EQ(font.GetBase(), 8u);
    EXPECT_EQ(font.GetScaleW(), 64u);
    EXPECT_FLOAT_EQ(font.GetHeight(), 8.0f);
    const DescriptorGlyph& a = font.GetGlyph('A');
    EXPECT_FLOAT_EQ(a.u, 8.0f / 64.0f);
    EXPECT_FLOAT_EQ(a.v, 4.0f / 32.0f);
    EXPECT_FLOAT_EQ(a.texWidth, 6.0f / 64.0f);
    EXPECT_FLOAT_EQ(a.yOffset, 2.0f);
    EXPECT_FLOAT_EQ(a.xAdvance, 7.0f);
    // Id 256 is out of range and the line with eight fields does not convert.
    EXPECT_FLOAT_EQ(font.GetGlyph('C').xAdvance, 0.0f);
    EXPECT_FLOAT_EQ(font.GetGlyph(char(0)).xAdvance, 0.0f);
    EXPECT_EQ(font.GetTextWidth("AAB"), 20u);
    font.SetHeight(16.0f);
    EXPECT_FLOAT_EQ(font.GetScale(), 2.0f);
    EXPECT_EQ(font.GetTextWidth("AAB"), 40u);
}

TEST(DescriptorFont, CharLinesBeforeACommonLineAreIgnored)
{
    const char text[] = "char id=65 x=8 y=4 width=6 height=10 xoffset=1 yoffset=9 xadvance=7 page=0\n";
    DescriptorFont font;
    font.ParseDescriptor(text, sizeof(text) - 1);
    EXPECT_FLOAT_EQ(font.GetGlyph('A').xAdvance, 0.0f);
}

TEST(DescriptorFont, ValuesNoFontCouldHaveAreRejected)
{
    const char text[] = "common lineHeight=16 base=3 scaleW=64 scaleH=32 pages=1\n"
                        "common lineHeight=16 base=14 scaleW=64 scaleH=32 pages=1\n"
                        "char id=65 x=8 y=4 width=6 height=10 xoffset=1 yoffset=9 xadvance=2147483647 page=0\n"
                        "char id=66 x=8 y=4 width=-6 height=10 xoffset=1 yoffset=9 xadvance=7 page=0\n"
                        "char id=67 x=8 y=4 width=6 height=10 xoffset=1 yoffset=9 xadvance=7 page=0\n"
                        "common lineHeight=16 base=0 scaleW=64 scaleH=32 pages=1\n";
    DescriptorFont font;
    LogWatch log;
    font.ParseDescriptor(text, sizeof(text) - 1);
    // A base inside the 6-pixel margin would wrap round: those lines are ignored and the good one stays.
    EXPECT_EQ(font.GetBase(), 8u);
    EXPECT_FLOAT_EQ(font.GetHeight(), 8.0f);
    EXPECT_FLOAT_EQ(font.GetGlyph('A').xAdvance, 0.0f);
    EXPECT_FLOAT_EQ(font.GetGlyph('B').width, 0.0f);
    EXPECT_FLOAT_EQ(font.GetGlyph('C').xAdvance, 7.0f);
    EXPECT_NE(log.Added().find("Error: font descriptor line ignored"), std::string::npos);

    // A scale far beyond any screen saturates instead of turning into an arbitrary width.
    font.SetHeight(1e30f);
    EXPECT_EQ(font.GetTextWidth("C"), UINT_MAX);
    font.SetHeight(-16.0f);
    EXPECT_EQ(font.GetTextWidth("C"), 0u);
}

TEST(DescriptorFont, LongStringsDrawWithoutOverrunningTheBuffers)
{
    IDirect3DDevice9* device = GetGraphicsTestDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(CreateDirectoryA("descriptor", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    FILE* file = std::fopen("descriptor\\test.fnt", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(kDescriptor, 1, sizeof(kDescriptor) - 1, file);
    std::fclose(file);
    // A 4 x 4 opaque white TGA page.
    unsigned char tga[18 + 64] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 32, 0x28};
    std::memset(tga + 18, 0xFF, 64);
    file = std::fopen("descriptor\\test.tga", "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(tga, 1, sizeof(tga), file);
    std::fclose(file);

    DescriptorFont font;
    ASSERT_EQ(font.InitFromFiles(device, "descriptor\\test"), S_OK);
    font.SetBackgroundColor(0x80000000u);
    std::string text = std::string(200, 'Z') + "AA";
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->BeginScene();
    font.DrawText(0, 10, text.c_str());
    font.DrawAlignedText(64, 40, 0.5f, 0.0f, "AB");
    device->EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer(device);
    ASSERT_FALSE(pixels.empty());
    // 'Z' has no glyph and takes no room: only the batch after the first 200 characters shows.
    using Runs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(LitRuns(pixels, 14), (Runs{{1, 6}, {8, 13}}));
    // "AB" is 13 wide: centred on 64 its pen starts at 57, A one pixel in, B right after it.
    EXPECT_EQ(LitRuns(pixels, 44), (Runs{{58, 68}}));
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetUndoDepth(), 0);
    EXPECT_EQ(font.InitFromFiles(device, "descriptor\\missing") < 0, true);
}
