// Text-descriptor fonts from files: a descriptor larger than any font is refused with a log line, before it is
// read, like a bitmap font file; one within the bound loads.
#include "Engine/DescriptorFont.h"
#include "Engine/Font.h"
#include "GraphicsTestDevice.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
const char kSmallDescriptor[] = "common lineHeight=16 base=14 scaleW=64 scaleH=32 pages=1\n"
                                "char id=65 x=8 y=4 width=6 height=10 xoffset=1 yoffset=9 xadvance=7 page=0\n";

// The descriptor text, then (for a size past it) nothing written up to the last byte: the file is as large as
// asked without taking the room on disk.
bool WriteDescriptor(const char* path, long size)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(kSmallDescriptor, 1, sizeof(kSmallDescriptor) - 1, file) == sizeof(kSmallDescriptor) - 1;
    if (size > long(sizeof(kSmallDescriptor) - 1))
        ok = ok && std::fseek(file, size - 1, SEEK_SET) == 0 && std::fputc('\n', file) != EOF;
    return std::fclose(file) == 0 && ok;
}

bool WritePage(const char* path)
{
    // A 4 x 4 opaque white TGA page.
    unsigned char tga[18 + 64] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 32, 0x28};
    std::memset(tga + 18, 0xFF, 64);
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(tga, 1, sizeof(tga), file) == sizeof(tga);
    return std::fclose(file) == 0 && ok;
}
} // namespace

TEST(DescriptorFontFiles, ADescriptorLargerThanAnyFontIsRefused)
{
    IDirect3DDevice9* device = GetGraphicsTestDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(CreateDirectoryA("descriptor_size", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(WritePage("descriptor_size\\font.tga"));
    struct Case
    {
        const char* what;
        long size;
        bool loads;
    };
    const long cap = long(Font::kMaxFileSize);
    const Case cases[] = {
        {"a small descriptor", 0, true},
        {"one byte more than the bound", cap + 1, false},
        {"a gigabyte", 1024L * 1024L * 1024L, false},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteDescriptor("descriptor_size\\font.fnt", c.size)) << c.what;
        LogWatch log;
        DescriptorFont font;
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = font.InitFromFiles(device, "descriptor_size\\font");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(SUCCEEDED(hr), c.loads) << c.what;
        if (c.loads)
        {
            EXPECT_FLOAT_EQ(font.GetGlyph('A').xAdvance, 7.0f) << c.what;
            EXPECT_EQ(log.Added().find("FAILED"), std::string::npos) << c.what << ": " << log.Added();
        }
        else
        {
            EXPECT_NE(
                log.Added().find("FAILED to read font descriptor descriptor_size\\font.fnt: larger than any font"),
                std::string::npos)
                << c.what << ": " << log.Added();
            // Refused by its size, not read first.
            EXPECT_LT(seconds, 5.0) << c.what;
        }
    }
    std::remove("descriptor_size\\font.fnt");
    std::remove("descriptor_size\\font.tga");
}
