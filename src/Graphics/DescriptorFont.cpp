/*
 * Draws single-line text at once from a font made of one texture and a text descriptor. An Init
 * method creates the buffers, loads the texture, lets ParseDescriptor fill the table of 256
 * glyphs, and last writes the fixed index pattern. DrawText then paints an optional background and
 * passes the string in pieces to DrawChunk, which rewrites the vertices from the start of the
 * buffer each time and draws them. Glyph metrics stay in descriptor pixels; m_Scale, set through
 * SetHeight, is applied when measuring and drawing.
 */
#include "Engine/DescriptorFont.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/FloatToInt.h"
#include "Engine/Font.h"
#include "Engine/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// The field order and size must match kDescriptorFVF, because Direct3D finds position, rhw, colour
// and texture coordinates by that format and steps by sizeof(DescriptorVertex).
struct DescriptorVertex
{
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr DWORD kDescriptorFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Glyph numbers beyond any page a font could have; a line with larger ones is not a glyph of ours.
constexpr int kMaxGlyphValue = 65536;
// The descriptor's base counts from a top margin of this many pixels.
constexpr unsigned kBaseMargin = 6;

// Negative values are allowed for offsets and the like; ParseDescriptor tests width and height
// separately, as they must not be negative.
bool IsGlyphValue(int value)
{
    return value >= -kMaxGlyphValue && value <= kMaxGlyphValue;
}
} // namespace

// There is one entry for each id that ParseDescriptor accepts, 0 to 255, so its writes stay within
// the table.
DescriptorFont::DescriptorFont() : m_Glyphs(new DescriptorGlyph[256])
{
}

// The font owns one reference to its texture, taken over from the load methods.
DescriptorFont::~DescriptorFont()
{
    if (m_pTexture)
        m_pTexture->Release();
}

void DescriptorFont::SetColor(float r, float g, float b, float a)
{
    m_Color[0] = r;
    m_Color[1] = g;
    m_Color[2] = b;
    m_Color[3] = a;
}

// The bytes are alpha, red, green, blue from the top: 0x80FF0000 is pure red with alpha 128 / 255,
// about 0.5. Zero alpha makes DrawText leave the background out.
void DescriptorFont::SetBackgroundColor(uint32_t argb)
{
    m_BackgroundColor[0] = float((argb >> 16) & 0xFF) / 255.0f;
    m_BackgroundColor[1] = float((argb >> 8) & 0xFF) / 255.0f;
    m_BackgroundColor[2] = float(argb & 0xFF) / 255.0f;
    m_BackgroundColor[3] = float((argb >> 24) & 0xFF) / 255.0f;
}

// With a stored base of 20, a height of 30 gives a scale of 1.5. Call this after loading, because
// the descriptor's common line sets m_LineHeightPixels back to the base.
void DescriptorFont::SetHeight(float height)
{
    m_LineHeightPixels = height;
    // Before a descriptor gave the base there is nothing to scale against.
    if (m_Base != 0)
        m_Scale = height / float(m_Base);
}

HRESULT DescriptorFont::CreateBuffers()
{
    m_pVertexBuffer =
        GetVertexBufferManager()->Allocate(kMaxVertices * sizeof(DescriptorVertex), kDescriptorFVF,
                                           D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "Font");
    m_pIndexBuffer = GetIndexBufferManager()->Allocate(kMaxIndices * sizeof(uint16_t), D3DFMT_INDEX16,
                                                       D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "Font");
    return (m_pVertexBuffer && m_pIndexBuffer) ? S_OK : E_FAIL;
}

// Needs both buffers, so it runs only after CreateBuffers has succeeded. The vertices are
// placeholders that DrawChunk overwrites, while the indices written here serve every later draw.
HRESULT DescriptorFont::PrepareBuffers()
{
    uint32_t color = PackColor(m_Color[0], m_Color[1], m_Color[2], m_Color[3]);
    auto* vertices = static_cast<DescriptorVertex*>(static_cast<void*>(m_pVertexBuffer->GetData(true)));
    for (int i = 0; i < kMaxVertices; ++i)
        vertices[i] = {0.0f, 0.0f, 0.0f, 1.0f, color, 0.0f, 0.0f};
    auto* indices = static_cast<uint16_t*>(static_cast<void*>(m_pIndexBuffer->GetData(true)));
    for (int q = 0; q < kMaxChars; ++q)
    {
        // Corners are numbered upper left, upper right, lower left, lower right, so quad 1 becomes
        // the triangles 4, 5, 6 and 5, 7, 6. This differs from the clockwise order that CachedText
        // uses.
        uint16_t base = uint16_t(4 * q);
        uint16_t* quad = indices + 6 * q;
        quad[0] = base;
        quad[1] = uint16_t(base + 1);
        quad[2] = uint16_t(base + 2);
        quad[3] = uint16_t(base + 1);
        quad[4] = uint16_t(base + 3);
        quad[5] = uint16_t(base + 2);
    }
    return S_OK;
}

// Reads the descriptor line by line, bounded by size, so the data needs no terminating zero. Lines
// that are neither common nor char lines are passed over, and a rejected line leaves the values
// read earlier as they are.
void DescriptorFont::ParseDescriptor(const char* data, size_t size)
{
    if (!data)
        return;
    size_t position = 0;
    char line[1024];
    while (position < size)
    {
        size_t length = 0;
        // One byte is kept free for the terminator. A line of more than 1023 characters is split,
        // and its rest is examined as a line of its own.
        while (position < size && data[position] != '\n' && length < sizeof(line) - 1)
            line[length++] = data[position++];
        if (position < size && data[position] == '\n')
            ++position;
        line[length] = 0;
        if (std::strncmp(line, "comm", 4) == 0)
        {
            unsigned lineHeight = 0, base = 0, scaleW = 0, scaleH = 0;
            int pages = 0;
            // All five fields must be present in this order; whatever follows pages is ignored.
            if (std::sscanf(line, "common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i", &lineHeight, &base,
                            &scaleW, &scaleH, &pages) != 5)
                continue;
            // A base inside the margin would wrap round to four billion pixels.
            if (base < kBaseMargin)
            {
                LogPrintf(&g_MainLog, "Error: font descriptor line ignored, base %u is less than %u: %s\n", base,
                          kBaseMargin, line);
                continue;
            }
            m_LineHeight = lineHeight;
            // A base of 26 in the file is stored as 20. A base of exactly 6 is accepted and stored
            // as 0, in which case SetHeight leaves the scale alone.
            m_Base = base - kBaseMargin;
            m_ScaleW = scaleW;
            m_ScaleH = scaleH;
            m_LineHeightPixels = float(m_Base);
            // Coordinates are divided by the page size; a zero size would turn every glyph into infinities.
            m_bHaveCommon = scaleW != 0 && scaleH != 0;
        }
        else if (std::strncmp(line, "char", 4) == 0)
        {
            int id, x, y, width, height, xoffset, yoffset, xadvance, page;
            // A line such as chars count=95 passes the prefix test above too, but its s does not
            // match the format, so no field is read and the line is skipped.
            if (std::sscanf(line, "char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i",
                            &id, &x, &y, &width, &height, &xoffset, &yoffset, &xadvance, &page) != 9)
                continue;
            // The glyph's texture coordinates need the page size, so char lines ahead of a usable
            // common line are dropped.
            if (id < 0 || id > 255 || !m_bHaveCommon)
                continue;
            // Bounding the values first also means that the subtraction from yoffset below cannot
            // overflow.
            if (!IsGlyphValue(x) || !IsGlyphValue(y) || width < 0 || width > kMaxGlyphValue || height < 0 ||
                height > kMaxGlyphValue || !IsGlyphValue(xoffset) || !IsGlyphValue(yoffset) || !IsGlyphValue(xadvance))
            {
                LogPrintf(&g_MainLog, "Error: font descriptor line ignored, values out of range: %s\n", line);
                continue;
            }
            DescriptorGlyph& glyph = m_Glyphs[id];
            // Texture coordinates are fractions of the page: x 64 on a page 256 wide gives u 0.25,
            // and width 16 gives texWidth 0.0625. The size in pixels is kept beside them for
            // placing the quad on screen.
            glyph.u = float(x) / float(m_ScaleW);
            glyph.v = float(y) / float(m_ScaleH);
            glyph.texWidth = float(width) / float(m_ScaleW);
            glyph.texHeight = float(height) / float(m_ScaleH);
            glyph.width = float(width);
            glyph.height = float(height);
            glyph.xOffset = float(xoffset);
            // An offset of 10 is stored as 3, and one of 4 as -3, which puts the top of the glyph
            // above the y passed to DrawText.
            glyph.yOffset = float(yoffset - 7);
            glyph.xAdvance = float(xadvance);
        }
    }
}

HRESULT DescriptorFont::LoadFromFiles(const char* baseName)
{
    std::string base = baseName ? baseName : "";
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DTexture9* texture = nullptr;
    // Created through the cache so that its bytes join the loaded-texture totals.
    HRESULT hr =
        cache->CreateTextureFromFileEx((base + ".tga").c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                       D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    if (FAILED(hr))
        return hr;
    // The old texture is released only once the new one exists, so a failed image load leaves the
    // font as it was.
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = texture;
    const std::string path = base + ".fnt";
    FILE* file = std::fopen(path.c_str(), "rt");
    if (!file)
        return E_FAIL;
    // The current folder is anyone's to fill: a descriptor larger than any font is refused, by its size before it
    // is read and by what was read (the file may grow meanwhile).
    long length = -1;
    // If the size cannot be found, length stays -1 and only the check inside the read loop limits
    // the file.
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    std::rewind(file);
    std::vector<char> content;
    bool tooLarge = length > 0 && static_cast<unsigned long>(length) > Font::kMaxFileSize;
    char chunk[4096];
    size_t got;
    while (!tooLarge && (got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
    {
        // The test comes before the insert, so content never grows beyond the limit.
        if (content.size() + got > Font::kMaxFileSize)
            tooLarge = true;
        else
            content.insert(content.end(), chunk, chunk + got);
    }
    std::fclose(file);
    if (tooLarge)
    {
        LogPrintf(&g_MainLog, "FAILED to read font descriptor %s: larger than any font (%u bytes at most)\n",
                  path.c_str(), static_cast<unsigned>(Font::kMaxFileSize));
        return E_FAIL;
    }
    // An empty file is not an error here: no glyph is set and the result is still S_OK.
    ParseDescriptor(content.data(), content.size());
    return S_OK;
}

HRESULT DescriptorFont::LoadFromResources(WORD descriptorId, WORD textureId)
{
    // A null name yields the module of the running program's executable, so both resources must be
    // in it rather than in a DLL.
    HMODULE module = GetModuleHandleA(nullptr);
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = CDeviceStateCache::GetInstance()->CreateTextureFromResourceEx(
        module, MAKEINTRESOURCEA(textureId), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
        D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
    if (FAILED(hr))
        return hr;
    if (m_pTexture)
        m_pTexture->Release();
    m_pTexture = texture;
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(descriptorId), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!resource)
        return E_FAIL;
    HGLOBAL handle = LoadResource(module, resource);
    const char* data = handle ? static_cast<const char*>(LockResource(handle)) : nullptr;
    if (!data)
        return E_FAIL;
    // Resource data has no terminating zero, so its size is passed along. The memory belongs to
    // the loaded module and is not freed here.
    ParseDescriptor(data, SizeofResource(module, resource));
    return S_OK;
}

// The buffers come first, so that nothing is loaded when they cannot be had, and a failure at any
// step is returned without running the later ones.
HRESULT DescriptorFont::InitFromFiles(IDirect3DDevice9* device, const char* baseName)
{
    m_pDevice = device;
    HRESULT hr = CreateBuffers();
    if (FAILED(hr))
        return hr;
    hr = LoadFromFiles(baseName);
    if (FAILED(hr))
        return hr;
    return PrepareBuffers();
}

HRESULT DescriptorFont::InitFromResources(IDirect3DDevice9* device, WORD descriptorId, WORD textureId)
{
    m_pDevice = device;
    HRESULT hr = CreateBuffers();
    if (FAILED(hr))
        return hr;
    hr = LoadFromResources(descriptorId, textureId);
    if (FAILED(hr))
        return hr;
    return PrepareBuffers();
}

// Advances are whole pixels and are added up unscaled; the scale is applied once at the end, so no
// rounding error builds up per character. Advances of 10 and 12 at scale 1.5 give 33.
unsigned DescriptorFont::GetTextWidth(const char* text) const
{
    if (!text)
        return 0;
    unsigned width = 0;
    for (size_t i = 0; text[i]; ++i)
        width = FloatToUnsigned(double(float(width) + GetGlyph(text[i]).xAdvance));
    return FloatToUnsigned(double(float(width) * m_Scale));
}

// The caller must keep count within kMaxChars and make sure that the device and both buffers
// exist. The pen is passed by reference, so the next piece continues exactly where this one ended,
// fractions included.
void DescriptorFont::DrawChunk(float& pen, int y, const char* text, int count)
{
    uint32_t color = PackColor(m_Color[0], m_Color[1], m_Color[2], m_Color[3]);
    auto* vertices = static_cast<DescriptorVertex*>(static_cast<void*>(m_pVertexBuffer->GetData(true)));
    float top = float(y);
    for (int i = 0; i < count; ++i)
    {
        const DescriptorGlyph& g = GetGlyph(text[i]);
        // With pen 100, xOffset 2, width 10 and scale 1.5, the quad runs from 103 to 118; an
        // xAdvance of 12 then moves the pen to 118.
        float left = pen + g.xOffset * m_Scale;
        float right = pen + (g.width + g.xOffset) * m_Scale;
        float upper = top + g.yOffset * m_Scale;
        float lower = top + (g.yOffset + g.height) * m_Scale;
        DescriptorVertex* quad = vertices + 4 * i;
        // This corner order must stay the one that the indices in PrepareBuffers assume, or the
        // quads come out twisted.
        quad[0] = {left, upper, 0.0f, 1.0f, color, g.u, g.v};
        quad[1] = {right, upper, 0.0f, 1.0f, color, g.u + g.texWidth, g.v};
        quad[2] = {left, lower, 0.0f, 1.0f, color, g.u, g.v + g.texHeight};
        quad[3] = {right, lower, 0.0f, 1.0f, color, g.u + g.texWidth, g.v + g.texHeight};
        pen += g.xAdvance * m_Scale;
    }
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->PushStates();
    m_pVertexBuffer->Update();
    m_pIndexBuffer->Update();
    m_pDevice->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(), sizeof(DescriptorVertex));
    m_pDevice->SetIndices(m_pIndexBuffer->GetBuffer());
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetFVF(kDescriptorFVF);
    m_pDevice->SetTexture(0, m_pTexture);
    m_pDevice->SetTexture(1, nullptr);
    m_pDevice->SetTexture(2, nullptr);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // Pixels with zero alpha are rejected before blending; the others are blended by their alpha.
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    cache->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    cache->SetRenderState(D3DRS_ALPHAREF, 0);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Without the depth test the text covers whatever was drawn before it, whatever its depth.
    cache->SetRenderState(D3DRS_ZENABLE, FALSE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    // Only the draw call depends on the buffers, so PopStates still runs when one is missing.
    if (m_pVertexBuffer->GetBuffer() && m_pIndexBuffer->GetBuffer())
        m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(4 * count), m_pIndexBuffer->GetStartIndex(),
                                        UINT(2 * count));
    cache->PopStates();
}

void DescriptorFont::DrawText(int x, int y, const char* text)
{
    if (!text || !m_pDevice || !m_pVertexBuffer || !m_pIndexBuffer)
        return;
    // The background is drawn first so that the glyphs land on top. It reaches 2 pixels beyond the
    // text at the sides and 1 above and below: x 10, y 20, width 50 and height 16 give the
    // rectangle 8, 19, 62, 37. Working in double keeps the margins from overflowing an int at
    // extreme positions.
    if (m_BackgroundColor[3] > 1e-6f)
        Font::DrawRect(m_pDevice, FloatToInt(double(x) - 2), FloatToInt(double(y) - 1),
                       FloatToInt(double(x) + GetTextWidth(text) + 2),
                       FloatToInt(double(float(y) + m_LineHeightPixels + 1)), m_BackgroundColor[0],
                       m_BackgroundColor[1], m_BackgroundColor[2], m_BackgroundColor[3]);
    // The buffers hold 200 quads; a longer string is drawn in several batches rather than written past them.
    float pen = float(x);
    size_t length = std::strlen(text);
    // A string of 450 characters is drawn as 200, 200 and 50. An empty one draws no glyphs, though
    // its background still appears, 4 pixels wide.
    for (size_t start = 0; start < length; start += kMaxChars)
    {
        int count = int(std::min<size_t>(kMaxChars, length - start));
        DrawChunk(pen, y, text + start, count);
    }
}

// Moves the start back by a share of the text's size: with x 300, width 80 and alignX 0.5 it
// starts at 260, and alignY 1 puts the lower edge at y. A null text measures 0 and is then turned
// away by DrawText.
void DescriptorFont::DrawAlignedText(int x, int y, float alignX, float alignY, const char* text)
{
    int left = FloatToInt(double(float(x) - float(GetTextWidth(text)) * alignX));
    int top = FloatToInt(double(float(y) - m_LineHeightPixels * alignY));
    DrawText(left, top, text);
}
