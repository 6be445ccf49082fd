/*
 * Collects text entries and turns them into one batch of textured quads that is kept between
 * draws. AddText only stores an entry; the first Draw calls Build, which makes room in the vertex
 * and index ranges and has BuildQuads lay out and clip the glyphs. Later draws reuse those quads
 * while m_bBuilt holds. Adding text or changing a clip rectangle does not reset that flag, so
 * after a draw such changes show once Rebuild runs, or once Clear has started a new set of
 * entries.
 */
#include "Engine/CachedText.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/FloatToInt.h"
#include "Engine/Font.h"

#include <cmath>
#include <cstring>

CachedText::CachedText() = default;

CachedText::~CachedText() = default;

int CachedText::AddText(const std::string& text, float x, float y, float r, float g, float b, float a, float scale)
{
    TextEntry entry;
    entry.text = text;
    entry.x = std::floor(x) + 0.5f;
    entry.y = std::floor(y) + 0.5f;
    entry.r = r;
    entry.g = g;
    entry.b = b;
    entry.a = a;
    entry.scale = scale;
    m_Entries.push_back(std::move(entry));
    // This counts bytes, including those without a usable glyph, so it is an upper bound on the
    // quads Build must make room for.
    m_CharCount += int(text.size());
    return FloatToInt(GetTextWidth(text.c_str(), scale));
}

int CachedText::AddAlignedText(const char* text, float x, float y, float ax, float ay, float r, float g, float b,
                               float a, float scale)
{
    // A std::string must not be built from a null pointer, which the AddText call below would
    // otherwise do.
    if (!text)
        text = "";
    // This width already includes the scale; the line height does not, so it is multiplied by the
    // scale below.
    float width = GetTextWidth(text, scale);
    float lineHeight = m_pFont ? float(m_pFont->GetLineHeight()) : 0.0f;
    AddText(text, x - width * ax, y - lineHeight * scale * ay, r, g, b, a, scale);
    return FloatToInt(width);
}

float CachedText::GetTextWidth(const char* text, float scale) const
{
    if (!text || !m_pFont)
        return 0.0f;
    float width = 0.0f;
    for (size_t i = 0; text[i]; ++i)
    {
        const FontGlyph* glyph = m_pFont->GetGlyph(text[i]);
        if (!glyph || !glyph->valid)
            continue;
        float kerning = 0.0f;
        // Kerning is stored in the left glyph of a pair, keyed by the character to its right; the
        // last character has no partner. With advances 10 and 8, kerning -1 and scale 2, the width
        // is (10 - 1) * 2 + 8 * 2 = 34.
        if (text[i + 1])
        {
            auto found = glyph->kerning.find(text[i + 1]);
            if (found != glyph->kerning.end())
                kerning = float(found->second);
        }
        width += (kerning + glyph->advance) * scale;
    }
    return width;
}

// The vertex and index ranges and their capacity are kept, so refilling with a similar amount of
// text needs no new allocation. The old m_QuadCount does no harm, because Draw returns early while
// m_CharCount is 0.
void CachedText::Clear()
{
    m_Entries.clear();
    m_CharCount = 0;
    m_bBuilt = false;
}

// A left edge of INT_MIN switches clipping off altogether, including the test against the outer
// rectangle.
void CachedText::SetClipRect(int left, int top, int right, int bottom)
{
    m_ClipRect.left = left;
    m_ClipRect.top = top;
    m_ClipRect.right = right;
    m_ClipRect.bottom = bottom;
}

void CachedText::SetOuterClipRect(int left, int top, int right, int bottom)
{
    m_OuterClipRect.left = left;
    m_OuterClipRect.top = top;
    m_OuterClipRect.right = right;
    m_OuterClipRect.bottom = bottom;
}

namespace
{
// Tells on which side of a rectangle a point lies: 8 left, 4 right, 2 above, 1 below, added up for
// the corner zones, and 0 inside or exactly on an edge. For the rectangle 0, 0, 100, 50 the point
// (-5, 60) gives 8 + 1 = 9.
int OutCode(float x, float y, int left, int top, int right, int bottom)
{
    int code = 0;
    if (x < float(left))
        code = 8;
    else if (x > float(right))
        code = 4;
    if (y < float(top))
        code += 2;
    else if (y > float(bottom))
        code += 1;
    return code;
}
} // namespace

int CachedText::GetOutCode(float x, float y) const
{
    return OutCode(x, y, m_ClipRect.left, m_ClipRect.top, m_ClipRect.right, m_ClipRect.bottom);
}

int CachedText::GetOuterOutCode(float x, float y) const
{
    return OutCode(x, y, m_OuterClipRect.left, m_OuterClipRect.top, m_OuterClipRect.right, m_OuterClipRect.bottom);
}

// Glyphs are kept or dropped whole, never cut. Four equal codes mean the quad is entirely inside
// (0) or entirely in one outside zone. Otherwise it is kept only if all corners fit in the outer
// rectangle: with a clip range of 0 to 100 and an outer one of -10 to 110, a glyph from 95 to 105
// stays and one from 95 to 115 goes.
bool CachedText::IsQuadVisible(const float (&points)[4][2]) const
{
    if (m_ClipRect.left == INT_MIN)
        return true;
    int codes[4];
    for (int i = 0; i < 4; ++i)
        codes[i] = GetOutCode(points[i][0], points[i][1]);
    if (codes[0] == codes[1] && codes[1] == codes[2] && codes[2] == codes[3])
        return codes[0] == 0;
    for (int i = 0; i < 4; ++i)
    {
        if (GetOuterOutCode(points[i][0], points[i][1]) != 0)
            return false;
    }
    return true;
}

int CachedText::BuildQuads(CachedTextVertex* vertices, int capacity) const
{
    if (!m_pFont || !vertices || capacity <= 0)
        return 0;
    int q = 0;
    for (const TextEntry& entry : m_Entries)
    {
        // The pen counts unscaled font units from the start of the entry; the scale is applied
        // only when a corner is placed.
        float pen = 0.0f;
        char previous = 0;
        uint32_t color = PackColor(entry.r, entry.g, entry.b, entry.a);
        for (char c : entry.text)
        {
            const FontGlyph* glyph = m_pFont->GetGlyph(c);
            if (!glyph || !glyph->valid || glyph->corners.size() < 4)
                continue;
            float kerning = 0.0f;
            if (previous != 0)
            {
                // No null check is needed, since previous is only set to a character whose glyph
                // passed the tests above. Skipped characters therefore do not break a kerning
                // pair.
                const FontGlyph* before = m_pFont->GetGlyph(previous);
                auto found = before->kerning.find(c);
                if (found != before->kerning.end())
                    kerning = float(found->second);
            }
            previous = c;
            // Kerning shifts this glyph and also stays in the pen for those after it. With entry.x
            // 100.5, pen 10, offsetX 2, kerning -1 and scale 2, left is 100.5 + 11 * 2 = 122.5.
            float left = entry.x + (pen + glyph->offsetX + kerning) * entry.scale;
            float top = entry.y + glyph->offsetY * entry.scale;
            float right = left + glyph->width * entry.scale;
            float bottom = top + glyph->height * entry.scale;
            pen += kerning + glyph->advance;
            // Every quad needs room, even one that clipping drops again.
            if (q >= capacity)
                return q;
            // The corners run clockwise from the upper left; glyph->corners is read in the same
            // order, and FillIndices relies on it.
            const float points[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
            CachedTextVertex* quad = vertices + 4 * q;
            for (int k = 0; k < 4; ++k)
            {
                quad[k].x = points[k][0];
                quad[k].y = points[k][1];
                quad[k].z = 0.0f;
                quad[k].rhw = 1.0f;
                quad[k].color = color;
                quad[k].u = glyph->corners[k].u;
                quad[k].v = glyph->corners[k].v;
            }
            // A clipped quad does not advance q, so the next glyph overwrites its four vertices.
            if (IsQuadVisible(points))
                ++q;
        }
    }
    return q;
}

// The index pattern does not depend on the text, so it is written once for each allocation. Quad 1
// has base 4 and gets 4, 5, 6 and 6, 7, 4 at positions 6 to 11.
void CachedText::FillIndices()
{
    if (!m_pIndexBuffer)
        return;
    uint16_t* indices = static_cast<uint16_t*>(static_cast<void*>(m_pIndexBuffer->GetData(true)));
    for (int q = 0; q < m_GlyphCapacity && q * 6 + 5 < m_IndexCapacity; ++q)
    {
        uint16_t base = uint16_t(4 * q);
        uint16_t* quad = indices + 6 * q;
        quad[0] = base;
        quad[1] = uint16_t(base + 1);
        quad[2] = uint16_t(base + 2);
        quad[3] = uint16_t(base + 2);
        quad[4] = uint16_t(base + 3);
        quad[5] = base;
    }
}

void CachedText::AllocateBuffers(int glyphs)
{
    // One draw uses at most kMaxQuads quads (16-bit indices), so a larger count buys nothing; capped, the byte
    // sizes below cannot wrap in 32 bits either.
    if (glyphs > kMaxQuads)
        glyphs = kMaxQuads;
    // Build takes a null m_pStateCache as the sign that nothing was allocated yet, so it is set
    // even when no glyphs are asked for.
    m_pStateCache = CDeviceStateCache::GetInstance();
    m_pDevice = m_pStateCache->GetDevice();
    // The quads built so far lie in the ranges replaced here; the next draw builds them again into the new ones.
    m_bBuilt = false;
    m_QuadCount = 0;
    m_VertexCapacity = 4 * glyphs;
    m_IndexCapacity = 6 * glyphs;
    m_GlyphCapacity = glyphs;
    // Ranges already held stay in place here, but BuildQuads writes nothing for a capacity of zero
    // or less.
    if (glyphs <= 0)
        return;
    m_pVertexBuffer =
        GetVertexBufferManager()->Allocate(uint32_t(glyphs) * 4 * sizeof(CachedTextVertex), kFVF,
                                           D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, true, "CachedText");
    m_pIndexBuffer = GetIndexBufferManager()->Allocate(uint32_t(glyphs) * 6 * 2, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                       D3DPOOL_DEFAULT, true, "CachedText");
    FillIndices();
}

void CachedText::Reserve(int glyphs)
{
    // The capacity is what was allocated, so that no draw writes past the ranges.
    AllocateBuffers(glyphs);
}

void CachedText::Build()
{
    // Ranges whose pool was deleted can no longer be drawn; they are allocated again like the first time.
    bool stale = (m_pVertexBuffer && !m_pVertexBuffer->IsPlaced()) || (m_pIndexBuffer && !m_pIndexBuffer->IsPlaced());
    // A text longer than one draw can show needs no more than the largest buffers, and gets them once.
    const int needed = m_CharCount < kMaxQuads ? m_CharCount : kMaxQuads;
    // The 1000 spare glyphs let the text grow without a new allocation each time: 300 characters
    // give room for 1300.
    if (!m_pStateCache || needed > m_GlyphCapacity || stale)
        AllocateBuffers(needed + 1000);
    m_QuadCount = 0;
    if (m_pVertexBuffer)
    {
        auto* vertices = static_cast<CachedTextVertex*>(static_cast<void*>(m_pVertexBuffer->GetData(true)));
        // AllocateBuffers keeps the capacity within what 16-bit indices reach.
        m_QuadCount = BuildQuads(vertices, m_GlyphCapacity);
    }
    m_bBuilt = true;
}

void CachedText::Rebuild()
{
    Build();
}

void CachedText::Draw()
{
    if (m_CharCount == 0)
        return;
    if (m_bBuilt && m_pVertexBuffer && !m_pVertexBuffer->IsPlaced())
        m_bBuilt = false;
    if (!m_bBuilt)
        Build();
    if (!m_pStateCache || !m_pVertexBuffer || !m_pIndexBuffer)
        return;
    // The device is asked for again at each draw instead of using the pointer kept from the
    // allocation.
    IDirect3DDevice9* device = m_pStateCache->GetDevice();
    if (!device)
        return;
    m_pDevice = device;
    CDeviceStateCache* cache = m_pStateCache;
    // Every early return lies above this line, so the push is always matched by the PopStates at
    // the end.
    cache->PushStates();
    // Texture and vertex colour are multiplied, for colour and alpha alike, so a white glyph pixel
    // takes the colour of its entry.
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    cache->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    DWORD filter = m_bLinearFiltering ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    cache->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    cache->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    cache->SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    cache->SetRenderState(D3DRS_LIGHTING, FALSE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    device->SetTexture(0, m_pFont ? m_pFont->GetTexture() : nullptr);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    m_pVertexBuffer->Update();
    device->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(), sizeof(CachedTextVertex));
    m_pIndexBuffer->Update();
    // The vertex range is located by the byte offset given to SetStreamSource, the index range by
    // the start index of the draw call. That is why the stored indices can count from 0 wherever
    // the ranges lie.
    device->SetIndices(m_pIndexBuffer->GetBuffer());
    device->SetFVF(kFVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // Clipping may have dropped every quad, and a draw call needs at least one triangle; each quad
    // counts as four vertices and two triangles.
    if (m_QuadCount > 0 && m_pVertexBuffer->GetBuffer() && m_pIndexBuffer->GetBuffer())
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(4 * m_QuadCount), m_pIndexBuffer->GetStartIndex(),
                                     UINT(2 * m_QuadCount));
    cache->PopStates();
}
