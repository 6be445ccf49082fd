#pragma once
// Camera-facing quads for many small sprites in one vertex buffer: each sprite becomes four vertices that carry its
// centre, its colour and the corner's offset, and the vertex program spreads the corners on the screen.
#include "Engine/CManagedBuffer.h"

#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <vector>

struct Sprite
{
    D3DXVECTOR3 position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float size = 1.0f;
    // 0 to 1.
    float alpha = 1.0f;
    // Radians; the first corner's direction from the centre.
    float angle = 0.0f;
    // 0 to 1, the same for red, green and blue.
    float grey = 1.0f;
};

struct SpriteVertex
{
    float x, y, z;
    std::uint32_t color;
    float offsetX, offsetY;
    float u, v;
};
static_assert(sizeof(SpriteVertex) == 32, "sprite vertices are 32 bytes");

class SpriteBatch
{
  public:
    static constexpr unsigned kVerticesPerSprite = 4;

    // The sprites are not owned; the buffer is shared with whoever draws it.
    explicit SpriteBatch(std::shared_ptr<CManagedVertexBuffer> vertices) : m_pVertices(std::move(vertices)) {}

    void Add(Sprite* sprite) { m_Sprites.push_back(sprite); }
    void Clear() { m_Sprites.clear(); }
    const std::vector<Sprite*>& GetSprites() const { return m_Sprites; }
    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_pVertices; }

    // Orders the sprites by address (so one set of sprites always fills the buffer alike) and writes their quads
    // into the buffer's system copy; returns how many sprites were written, no more than the buffer holds.
    unsigned FillQuads();

  private:
    std::vector<Sprite*> m_Sprites;
    std::shared_ptr<CManagedVertexBuffer> m_pVertices;
};

// Alpha in the top byte, the grey level in the three lower ones, each times 255 and truncated.
std::uint32_t PackSpriteColor(float alpha, float grey);
