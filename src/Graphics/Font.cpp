/*
 * Loads bitmap fonts and draws plain coloured rectangles. LoadFromFile and LoadFromResource only
 * fetch bytes; LoadFromMemory checks them and parses them into a 256-entry glyph table indexed by
 * one-byte character, a list of kerning pairs and a texture. The data is a 32-byte header, 32-byte
 * glyph records, 8-byte kerning records and an image file, back to back. GetGlyph reads the table
 * that a load fills. DrawRect uses none of the font's own data: it keeps one vertex and one index
 * range for the process and rewrites the four vertices on each draw.
 */
#include "Engine/Font.h"

#include "Engine/CManagedBuffer.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/FloatToInt.h"
#include "Engine/Log.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace
{
constexpr size_t kHeaderSize = 32;
constexpr size_t kGlyphRecordSize = 32;
constexpr size_t kKerningRecordSize = 8;

// Bytes are joined one at a time, low byte first, so the records need no alignment and the host's
// byte order doesn't matter.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int32_t ReadI32(const uint8_t* p)
{
    return int32_t(ReadU32(p));
}

uint16_t ReadU16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
} // namespace

// The result depends on the system's ANSI code page: under code page 1252 the euro sign 0x20AC
// becomes the single byte 0x80.
char WideToFontChar(uint16_t unit)
{
    wchar_t wide = wchar_t(unit);
    char out[4] = {};
    int written = WideCharToMultiByte(CP_ACP, 0, &wide, 1, out, sizeof(out), nullptr, nullptr);
    if (written == 1)
        return out[0];
    // A unit that needs two bytes (or none) in a double-byte code page gets the code page's default character.
    CPINFO info = {};
    if (GetCPInfo(CP_ACP, &info))
        return char(info.DefaultChar[0]);
    return '?';
}

uint8_t ColorComponentToByte(float component)
{
    // 255 from 1 up, 0 from 0 down and for NaN, the nearest byte between.
    return FloatToByte(component * 255.0f + 0.5f);
}

// Alpha, red, green and blue go from the top byte down, the order of D3DCOLOR. (1, 0.5, 0, 1)
// gives 0xFFFF8000: 0.5 * 255 + 0.5 is 128, or 0x80.
uint32_t PackColor(float r, float g, float b, float a)
{
    return (uint32_t(ColorComponentToByte(a)) << 24) | (uint32_t(ColorComponentToByte(r)) << 16) |
           (uint32_t(ColorComponentToByte(g)) << 8) | uint32_t(ColorComponentToByte(b));
}

Font::Font() = default;

Font::~Font()
{
    if (m_pTexture)
        m_pTexture->Release();
}

// The cast matters where char is signed: 0xE9 would otherwise be -23 instead of 233. Null comes
// back while the table has no such entry. Once a load has sized the table, each character has one,
// and the valid flag tells which were in the font.
FontGlyph* Font::GetGlyph(char c)
{
    unsigned index = static_cast<unsigned char>(c);
    return index < m_Glyphs.size() ? &m_Glyphs[index] : nullptr;
}

const FontGlyph* Font::GetGlyph(char c) const
{
    unsigned index = static_cast<unsigned char>(c);
    return index < m_Glyphs.size() ? &m_Glyphs[index] : nullptr;
}

bool Font::LoadFromMemory(const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < kHeaderSize || std::memcmp(bytes, "fnt0", 4) != 0)
    {
        LogPrintf(&g_MainLog, "FAILED to load font: not a fnt0 font (%u bytes)\n", unsigned(size));
        return false;
    }
    uint32_t lineHeight = ReadU32(bytes + 8);
    uint32_t textureWidth = ReadU32(bytes + 12);
    uint32_t textureHeight = ReadU32(bytes + 16);
    uint32_t imageSize = ReadU32(bytes + 20);
    uint32_t glyphCount = ReadU32(bytes + 24);
    uint32_t kerningCount = ReadU32(bytes + 28);
    // The counts come straight from a file in the current folder; summed in 32 bits they could wrap around and pass.
    uint64_t needed = uint64_t(kHeaderSize) + uint64_t(kGlyphRecordSize) * glyphCount +
                      uint64_t(kKerningRecordSize) * kerningCount + uint64_t(imageSize);
    // Bytes beyond the needed size are accepted. A glyphCount of 0x08000000 times 32 is 2^32,
    // which 32 bits would store as 0; in 64 bits it is refused here, so the record loops stay
    // inside the buffer.
    if (needed > uint64_t(size))
    {
        LogPrintf(&g_MainLog, "FAILED to load font: %u bytes hold less than the %llu the header promises\n",
                  unsigned(size), static_cast<unsigned long long>(needed));
        return false;
    }
    // Glyph cells are divided by these sizes; a font without glyphs never divides, so zero may
    // pass there.
    if (glyphCount > 0 && (textureWidth == 0 || textureHeight == 0))
    {
        LogPrintf(&g_MainLog, "FAILED to load font: texture size %u x %u\n", textureWidth, textureHeight);
        return false;
    }

    char versionChar = char(bytes[4]);
    int version = (versionChar >= '0' && versionChar <= '9') ? versionChar - '0' : 0;
    // The checks above return before a member is touched, so data they refuse leaves an already
    // loaded font as it was.
    m_LineHeight = lineHeight;

    // A load replaces what an earlier one left: fresh glyphs, so corners and kerning never pile up.
    m_Glyphs.assign(256, FontGlyph());
    float w = float(textureWidth);
    float h = float(textureHeight);
    const uint8_t* record = bytes + kHeaderSize;
    for (uint32_t i = 0; i < glyphCount; ++i, record += kGlyphRecordSize)
    {
        // Version 1 records start with a 16-bit character that goes through the code page; in
        // other versions the first byte is the table index itself.
        char code = version == 1 ? WideToFontChar(ReadU16(record)) : char(record[0]);
        FontGlyph& glyph = m_Glyphs[static_cast<unsigned char>(code)];
        float x = float(ReadI32(record + 12));
        float y = float(ReadI32(record + 16));
        float cellWidth = float(ReadI32(record + 20));
        float cellHeight = float(ReadI32(record + 24));
        float u = x / w;
        float v = y / h;
        glyph.texWidth = cellWidth / w;
        glyph.texHeight = cellHeight / h;
        glyph.width = cellWidth;
        glyph.height = cellHeight;
        // Corners run clockwise from the top left. On a 256 x 128 texture, a 16 x 32 cell at (64,
        // 32) gives (0.25, 0.25), (0.3125, 0.25), (0.3125, 0.5) and (0.25, 0.5).
        glyph.corners.push_back({u, v});
        glyph.corners.push_back({u + glyph.texWidth, v});
        glyph.corners.push_back({u + glyph.texWidth, v + glyph.texHeight});
        glyph.corners.push_back({u, v + glyph.texHeight});
        glyph.offsetX = float(ReadI32(record + 4));
        glyph.offsetY = float(ReadI32(record + 8));
        glyph.advance = float(ReadI32(record + 28));
        glyph.valid = true;
    }

    const uint8_t* kerning = bytes + kHeaderSize + size_t(kGlyphRecordSize) * glyphCount;
    m_KerningPairs.resize(kerningCount);
    for (uint32_t i = 0; i < kerningCount; ++i, kerning += kKerningRecordSize)
    {
        FontKerningPair& pair = m_KerningPairs[i];
        pair.first = ReadU16(kerning);
        pair.second = ReadU16(kerning + 2);
        pair.amount = ReadI32(kerning + 4);
        char first = WideToFontChar(pair.first);
        char second = WideToFontChar(pair.second);
        // The pair list keeps the 16-bit characters, while this lookup goes by converted bytes.
        // Pairs that convert to the same two bytes share one slot, and the last one stays.
        m_Glyphs[static_cast<unsigned char>(first)].kerning[second] = pair.amount;
    }

    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    if (!cache->GetDevice())
    {
        LogPrintf(&g_MainLog, "FAILED to create font texture: no device\n");
        return false;
    }
    IDirect3DTexture9* texture = nullptr;
    // After the loop, kerning points just past the last kerning record, which is where the image
    // begins.
    HRESULT hr = cache->CreateTextureFromFileInMemoryEx(
        kerning, imageSize, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
        D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0, nullptr, nullptr, &texture);
    if (FAILED(hr) || !texture)
    {
        LogPrintf(&g_MainLog, "FAILED to create font texture from %u bytes of image\n", imageSize);
        return false;
    }
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = texture;
    return true;
}

bool Font::LoadFromFile(const char* path)
{
    if (!path)
        return false;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    long length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0)
    {
        LogPrintf(&g_MainLog, "FAILED to read font file %s\n", path);
        return false;
    }
    // The current folder is anyone's to fill; a file larger than any font is refused before it is read.
    if (static_cast<unsigned long>(length) > kMaxFileSize)
    {
        LogPrintf(&g_MainLog, "FAILED to read font file %s: %ld bytes, larger than any font\n", path, length);
        return false;
    }
    std::vector<uint8_t> buffer;
    try
    {
        buffer.resize(static_cast<size_t>(length));
    }
    catch (const std::bad_alloc&)
    {
        LogPrintf(&g_MainLog, "FAILED to read font file %s: no memory for %ld bytes\n", path, length);
        return false;
    }
    // An empty file skips the read and is turned down by the header check in LoadFromMemory.
    if (length > 0 && std::fread(buffer.data(), 1, buffer.size(), file) != buffer.size())
    {
        LogPrintf(&g_MainLog, "FAILED to read font file %s\n", path);
        return false;
    }
    bool loaded = LoadFromMemory(buffer.data(), buffer.size());
    if (!loaded)
        LogPrintf(&g_MainLog, "FAILED to load font file %s\n", path);
    return loaded;
}

// Resource memory belongs to the module, so nothing is freed here, and LoadFromMemory parses it in
// place.
bool Font::LoadFromResource(const std::string& name)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!resource)
        return false;
    HGLOBAL handle = LoadResource(module, resource);
    if (!handle)
        return false;
    const void* data = LockResource(handle);
    DWORD size = SizeofResource(module, resource);
    if (!data)
        return false;
    return LoadFromMemory(data, size);
}

namespace
{
// Field order and the 20-byte size have to match D3DFVF_XYZRHW | D3DFVF_DIFFUSE. Such positions
// are already in screen pixels and skip the transforms.
struct RectVertex
{
    float x, y, z, rhw;
    uint32_t color;
};

// Live for the whole process; the pools restore their contents after a device reset.
std::shared_ptr<CManagedVertexBuffer>& DrawRectVertices()
{
    static std::shared_ptr<CManagedVertexBuffer> range;
    return range;
}

std::shared_ptr<CManagedIndexBuffer>& DrawRectIndices()
{
    static std::shared_ptr<CManagedIndexBuffer> range;
    return range;
}
} // namespace

void Font::DrawRect(IDirect3DDevice9* device, int left, int top, int right, int bottom, float red, float green,
                    float blue, float alpha)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    if (!device)
        device = cache->GetDevice();
    if (!device)
        return;
    std::shared_ptr<CManagedVertexBuffer>& vertices = DrawRectVertices();
    std::shared_ptr<CManagedIndexBuffer>& indices = DrawRectIndices();
    // The pools may have been deleted at the end of a run and built again; stale ranges are replaced.
    if (vertices && !vertices->IsPlaced())
        vertices.reset();
    if (indices && !indices->IsPlaced())
        indices.reset();
    if (!vertices)
        vertices = GetVertexBufferManager()->Allocate(4 * sizeof(RectVertex), D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                                                      D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                                                      "Font::DrawRect");
    if (!indices)
    {
        indices = GetIndexBufferManager()->Allocate(6 * sizeof(uint16_t), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                    D3DPOOL_DEFAULT, false, "Font::DrawRect");
        // Corners are numbered top left, top right, bottom left, bottom right, so the two
        // triangles share the diagonal from 1 to 2. The indices never change and are written only
        // when the range is new.
        static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(indices->GetData(true), kIndices, sizeof(kIndices));
    }
    if (!vertices || !indices)
        return;

    uint32_t color = PackColor(red, green, blue, alpha);
    const RectVertex corners[4] = {{float(left), float(top), 0.0f, 1.0f, color},
                                   {float(right), float(top), 0.0f, 1.0f, color},
                                   {float(left), float(bottom), 0.0f, 1.0f, color},
                                   {float(right), float(bottom), 0.0f, 1.0f, color}};
    std::memcpy(vertices->GetData(true), corners, sizeof(corners));

    // No path returns before PopStates, so the push is matched even when the draw itself is
    // skipped. Update runs after the data is written and before the buffers and offsets are read.
    cache->PushStates();
    vertices->Update();
    indices->Update();
    device->SetStreamSource(0, vertices->GetBuffer(), vertices->GetOffset(), sizeof(RectVertex));
    device->SetIndices(indices->GetBuffer());
    device->SetVertexShader(nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    // Colour and alpha come straight from the vertices, and disabling stage 1 ends the texture
    // chain.
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // A rectangle with right less than left has its winding reversed; without culling it still
    // draws.
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache->SetRenderState(D3DRS_ZENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    // The vertex offset already went into SetStreamSource in bytes, so the base vertex is 0. The
    // index offset is turned from bytes into 16-bit indices: 24 bytes become start index 12.
    if (vertices->GetBuffer() && indices->GetBuffer())
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, indices->GetOffset() / 2, 2);
    cache->PopStates();
}
