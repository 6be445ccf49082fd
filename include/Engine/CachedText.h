#pragma once
// Screen text of one bitmap font, laid out into quads once after each clear and drawn with one indexed call.
#include <windows.h>

#include <d3d9.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/CManagedBuffer.h"

class CDeviceStateCache;
class Font;

struct CachedTextVertex
{
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(CachedTextVertex) == 28, "text vertices are 28 bytes");

struct TextEntry
{
    std::string text;
    float x = 0.0f;
    float y = 0.0f;
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
    float scale = 1.0f;
};

class CachedText
{
  public:
    static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

    // The most quads one draw can use: 16-bit indices reach 65,536 vertices.
    static constexpr int kMaxQuads = 16384;

    CachedText();
    ~CachedText();
    CachedText(const CachedText&) = delete;
    CachedText& operator=(const CachedText&) = delete;

    void SetFont(Font* font) { m_pFont = font; }
    Font* GetFont() const { return m_pFont; }

    int AddText(const std::string& text, float x, float y, float r, float g, float b, float a, float scale);
    int AddAlignedText(const char* text, float x, float y, float ax, float ay, float r, float g, float b, float a,
                       float scale);
    float GetTextWidth(const char* text, float scale) const;
    void Clear();
    void Draw();
    void Rebuild();
    // Both allocate for at most kMaxQuads glyphs, whatever the count asked for; the next draw builds the text again.
    void Reserve(int glyphs);
    void AllocateBuffers(int glyphs);
    void SetClipRect(int left, int top, int right, int bottom);
    void SetOuterClipRect(int left, int top, int right, int bottom);
    void SetPointFiltering() { m_bLinearFiltering = false; }

    // Lays the entries out into at most capacity quads (4 vertices each); returns the quads kept after clipping.
    int BuildQuads(CachedTextVertex* vertices, int capacity) const;
    bool IsQuadVisible(const float (&points)[4][2]) const;
    int GetOutCode(float x, float y) const;
    int GetOuterOutCode(float x, float y) const;

    int GetCharCount() const { return m_CharCount; }
    int GetQuadCount() const { return m_QuadCount; }
    int GetGlyphCapacity() const { return m_GlyphCapacity; }
    int GetVertexCapacity() const { return m_VertexCapacity; }
    int GetIndexCapacity() const { return m_IndexCapacity; }
    bool IsBuilt() const { return m_bBuilt; }
    const std::vector<TextEntry>& GetEntries() const { return m_Entries; }
    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_pVertexBuffer; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return m_pIndexBuffer; }

  private:
    struct ClipRect
    {
        int left = INT_MIN, right = INT_MIN, top = INT_MIN, bottom = INT_MIN;
    };

    void FillIndices();
    void Build();

    std::vector<TextEntry> m_Entries;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    IDirect3DDevice9* m_pDevice = nullptr;
    CDeviceStateCache* m_pStateCache = nullptr;
    int m_VertexCapacity = 0;
    int m_IndexCapacity = 0;
    int m_GlyphCapacity = 0;
    Font* m_pFont = nullptr;
    int m_CharCount = 0;
    bool m_bBuilt = false;
    int m_QuadCount = 0;
    ClipRect m_ClipRect;
    ClipRect m_OuterClipRect;
    bool m_bLinearFiltering = true;
};
