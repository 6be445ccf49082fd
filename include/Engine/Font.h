#pragma once
// Pre-rendered bitmap fonts: one glyph texture, per-glyph placement and kerning. Strings are turned into quads by
// CachedText; the font itself draws nothing but translucent rectangles.
#include <windows.h>

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct FontTexCoord
{
    float u = 0.0f;
    float v = 0.0f;
};

struct FontGlyph
{
    // Amount in pixels added before each following character.
    std::map<char, int> kerning;
    bool valid = false;
    // Top-left, top-right, bottom-right, bottom-left; every load appends four, users read the first four.
    std::vector<FontTexCoord> corners;
    float width = 0.0f;
    float height = 0.0f;
    float texWidth = 0.0f;
    float texHeight = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float advance = 0.0f;
};

#pragma pack(push, 1)
struct FontKerningPair
{
    uint16_t first;
    uint16_t second;
    int32_t amount;
};
#pragma pack(pop)
static_assert(sizeof(FontKerningPair) == 8, "kerning records are 8 bytes in the file");

class Font
{
  public:
    // A page of at most 4096 x 4096 texels of four bytes, a glyph record for every code many times over and as
    // many kerning pairs: no font file comes near this.
    static constexpr size_t kMaxFileSize = 80 * 1024 * 1024;

    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Parses "fnt0" data and creates the glyph texture; true when the texture was created. A load replaces the
    // glyphs and kerning of any earlier one.
    bool LoadFromMemory(const void* data, size_t size);
    bool LoadFromFile(const char* path);
    // RT_RCDATA resource of the program's own module; true only when it parsed, so the caller can fall back.
    bool LoadFromResource(const std::string& name);

    // Null until a load filled the glyph table.
    FontGlyph* GetGlyph(char c);
    const FontGlyph* GetGlyph(char c) const;
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }
    uint32_t GetLineHeight() const { return m_LineHeight; }
    const std::vector<FontKerningPair>& GetKerningPairs() const { return m_KerningPairs; }

    // Fills a screen rectangle with one colour blended over the frame; a null device means the cache's device.
    static void DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, float red, float green,
                         float blue, float alpha);

  private:
    IDirect3DTexture9* m_pTexture = nullptr;
    std::vector<FontGlyph> m_Glyphs;
    std::vector<FontKerningPair> m_KerningPairs;
    uint32_t m_LineHeight = 0;
};

// Maps one UTF-16 code unit to a byte of the system code page (its default character when it has none).
char WideToFontChar(uint16_t unit);

// Colour component to byte as every text and overlay vertex stores it.
uint8_t ColorComponentToByte(float component);
uint32_t PackColor(float r, float g, float b, float a);
