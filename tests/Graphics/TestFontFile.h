#pragma once
// Builds small fnt0 fonts in memory: solid white glyph cells on a transparent 64 x 64 TGA, so that every drawn
// glyph is a plain rectangle whose place on a read-back target can be checked to the pixel.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct TestGlyph
{
    uint16_t code;
    int32_t offsetX, offsetY, x, y, width, height, advance;
};

struct TestKerning
{
    uint16_t first, second;
    int32_t amount;
};

inline void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// A 32-bit uncompressed TGA with top-left origin, opaque white inside the glyph cells and clear elsewhere.
inline std::vector<uint8_t> MakeGlyphImage(const std::vector<TestGlyph>& glyphs, int size = 64)
{
    std::vector<uint8_t> image = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutU16(image, uint16_t(size));
    PutU16(image, uint16_t(size));
    image.push_back(32);
    image.push_back(0x28);
    std::vector<uint32_t> pixels(size_t(size * size), 0);
    for (const TestGlyph& glyph : glyphs)
    {
        for (int y = glyph.y; y < glyph.y + glyph.height && y < size; ++y)
            for (int x = glyph.x; x < glyph.x + glyph.width && x < size; ++x)
                pixels[size_t(y * size + x)] = 0xFFFFFFFFu;
    }
    for (uint32_t pixel : pixels)
        PutU32(image, pixel);
    return image;
}

inline std::vector<uint8_t> MakeFontFile(const std::vector<TestGlyph>& glyphs, const std::vector<TestKerning>& kerning,
                                         char version = '0', uint32_t lineHeight = 12, uint32_t textureSize = 64)
{
    std::vector<uint8_t> image = MakeGlyphImage(glyphs, int(textureSize));
    std::vector<uint8_t> out = {'f', 'n', 't', '0', uint8_t(version), 0, 0, 0};
    PutU32(out, lineHeight);
    PutU32(out, textureSize);
    PutU32(out, textureSize);
    PutU32(out, uint32_t(image.size()));
    PutU32(out, uint32_t(glyphs.size()));
    PutU32(out, uint32_t(kerning.size()));
    for (const TestGlyph& glyph : glyphs)
    {
        if (version == '1')
        {
            PutU16(out, glyph.code);
            PutU16(out, 0);
        }
        else
        {
            out.push_back(uint8_t(glyph.code));
            out.push_back(0);
            out.push_back(0);
            out.push_back(0);
        }
        for (int32_t value : {glyph.offsetX, glyph.offsetY, glyph.x, glyph.y, glyph.width, glyph.height, glyph.advance})
            PutU32(out, uint32_t(value));
    }
    for (const TestKerning& pair : kerning)
    {
        PutU16(out, pair.first);
        PutU16(out, pair.second);
        PutU32(out, uint32_t(pair.amount));
    }
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// 'A' and 'V' 8 wide with a 2 pixel gap after them, 'I' 2 wide; (A, V) kerned by -2 so "AV" has no gap.
inline std::vector<TestGlyph> StandardGlyphs()
{
    return {{'A', 0, 0, 0, 0, 8, 12, 10},
            {'V', 0, 0, 16, 0, 8, 12, 10},
            {'I', 0, 0, 32, 0, 2, 12, 4},
            {' ', 0, 0, 40, 0, 0, 0, 6}};
}

inline std::vector<uint8_t> StandardFontFile()
{
    return MakeFontFile(StandardGlyphs(), {{'A', 'V', -2}});
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && ok;
}
