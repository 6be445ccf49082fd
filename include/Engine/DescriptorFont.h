/*
 * Turns a text descriptor and a texture page, taken from files or from program resources, into a
 * table of glyph records, and draws strings from it as quads. One of the two Init calls brings in
 * the device that drawing needs, while descriptor parsing works without it. Colour, height and
 * scale are state of the font, so they carry over from one string to the next.
 */
#pragma once
// A font read from a text descriptor ("common" and "char" lines) with one ".tga" page, drawing its strings itself.
#include <windows.h>

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Engine/CManagedBuffer.h"

struct DescriptorGlyph
{
    // The zero defaults leave a character that the descriptor never mentions with no size and no
    // advance.
    float u = 0.0f, v = 0.0f;
    float texWidth = 0.0f, texHeight = 0.0f;
    float width = 0.0f, height = 0.0f;
    float xOffset = 0.0f, yOffset = 0.0f;
    float xAdvance = 0.0f;
};

class DescriptorFont
{
  public:
    static constexpr int kMaxChars = 200;
    // Each character is a quad of 4 vertices and two triangles, so 200 characters come to 800
    // vertices and 1200 indices, well within 16-bit indices.
    static constexpr int kMaxVertices = 4 * kMaxChars;
    static constexpr int kMaxIndices = 6 * kMaxChars;

    DescriptorFont();
    ~DescriptorFont();
    DescriptorFont(const DescriptorFont&) = delete;
    DescriptorFont& operator=(const DescriptorFont&) = delete;

    HRESULT InitFromFiles(IDirect3DDevice9* device, const char* baseName);
    HRESULT InitFromResources(IDirect3DDevice9* device, WORD descriptorId, WORD textureId);

    void SetColor(float r, float g, float b, float a);
    void SetBackgroundColor(uint32_t argb);
    void SetHeight(float height);
    float GetHeight() const { return m_LineHeightPixels; }
    unsigned GetTextWidth(const char* text) const;
    void DrawText(int x, int y, const char* text);
    void DrawAlignedText(int x, int y, float alignX, float alignY, const char* text);

    // Reads descriptor lines from memory; usable without a device.
    void ParseDescriptor(const char* data, size_t size);
    // The cast keeps characters above 127 from becoming negative indices where char is signed:
    // '\xE9' reads entry 233, not -23.
    const DescriptorGlyph& GetGlyph(char c) const { return m_Glyphs[static_cast<unsigned char>(c)]; }
    uint32_t GetBase() const { return m_Base; }
    uint32_t GetScaleW() const { return m_ScaleW; }
    uint32_t GetScaleH() const { return m_ScaleH; }
    float GetScale() const { return m_Scale; }

  private:
    HRESULT CreateBuffers();
    HRESULT PrepareBuffers();
    HRESULT LoadFromFiles(const char* baseName);
    HRESULT LoadFromResources(WORD descriptorId, WORD textureId);
    // The pen is passed by reference so that the x position can carry on from one chunk to the
    // next.
    void DrawChunk(float& pen, int y, const char* text, int count);

    float m_Color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_BackgroundColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_Scale = 1.0f;
    uint32_t m_ScaleW = 0;
    uint32_t m_ScaleH = 0;
    uint32_t m_Base = 0;
    uint32_t m_LineHeight = 0;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pTexture = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    std::unique_ptr<DescriptorGlyph[]> m_Glyphs;
    float m_LineHeightPixels = 0.0f;
    bool m_bHaveCommon = false;
};
