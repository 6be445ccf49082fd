/*
 * Turns the batch's sprites into textured quads in its vertex buffer. FillQuads sorts the sprite
 * pointers, limits their number to what the buffer holds, and writes each sprite's corners with
 * one packed colour. Its return value is the number of quads written, which can be lower than the
 * number of sprites.
 */
#include "Engine/SpriteBatch.h"

#include "Engine/FloatToInt.h"
#include "Engine/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace
{
// A quarter turn from one corner to the next.
const float kCornerStep = 1.5707964f;
const float kCornerUV[SpriteBatch::kVerticesPerSprite][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

std::uint32_t ToByte(float value)
{
    // Held to 0..1 (NaN as 0): outside it a level would spill into its neighbour's byte.
    return FloatToByte(value * 255.0f);
}
} // namespace

// Alpha takes the top byte and grey fills the other three: alpha 1 with grey 0 gives 0xFF000000.
std::uint32_t PackSpriteColor(float alpha, float grey)
{
    const std::uint32_t level = ToByte(grey);
    return (ToByte(alpha) << 24) | (level << 16) | (level << 8) | level;
}

unsigned SpriteBatch::FillQuads()
{
    // Orders by address, not depth; std::less gives a total order even for unrelated pointers.
    std::sort(m_Sprites.begin(), m_Sprites.end(), std::less<Sprite*>());
    if (m_Sprites.empty() || !m_pVertices)
        return 0;
    // Whole quads only: space for two and a half counts as 2.
    const std::size_t room = m_pVertices->GetSize() / (sizeof(SpriteVertex) * kVerticesPerSprite);
    const std::size_t count = std::min(room, m_Sprites.size());
    if (count < m_Sprites.size())
        LogPrintf(&g_MainLog, "Error: sprite buffer %s holds %u of %u sprites\n", m_pVertices->GetName().c_str(),
                  static_cast<unsigned>(count), static_cast<unsigned>(m_Sprites.size()));
    std::uint8_t* data = m_pVertices->GetData(true);
    if (!data)
        return 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const Sprite& sprite = *m_Sprites[i];
        const std::uint32_t color = PackSpriteColor(sprite.alpha, sprite.grey);
        float angle = sprite.angle;
        for (unsigned corner = 0; corner < kVerticesPerSprite; ++corner, angle += kCornerStep)
        {
            // Every corner carries the sprite's centre, and its own offset goes in separate
            // fields. At angle 0 and size 2 the offsets are (2,0), (0,2), (-2,0) and (0,-2), so
            // size is half the diagonal, not half the side.
            const SpriteVertex vertex = {sprite.position.x,
                                         sprite.position.y,
                                         sprite.position.z,
                                         color,
                                         std::cos(angle) * sprite.size,
                                         std::sin(angle) * sprite.size,
                                         kCornerUV[corner][0],
                                         kCornerUV[corner][1]};
            std::memcpy(data + (i * kVerticesPerSprite + corner) * sizeof(SpriteVertex), &vertex, sizeof(vertex));
        }
    }
    return static_cast<unsigned>(count);
}
