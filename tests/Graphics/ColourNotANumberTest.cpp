// Colours from tuning values, scripts or files may hold NaN or infinities: each channel still becomes a byte, NaN
// as 0 and an infinity as the nearer end, in the text's vertices and in the sprites'.
#include "Engine/CachedText.h"
#include "Engine/Font.h"
#include "Engine/SpriteBatch.h"
#include "GraphicsTestDevice.h"
#include "TestFontFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct ColourCase
{
    float r, g, b, a;
    std::uint32_t packed;
};

const ColourCase kColourCases[] = {
    {kNaN, 0.5f, kInf, -kInf, 0x000080FFu},
    {1.0f, 1.0f, 1.0f, kNaN, 0x00FFFFFFu},
    {-kNaN, kNaN, kNaN, 1.0f, 0xFF000000u},
    {kInf, -kInf, 0.25f, 0.5f, 0x80FF0040u},
};
} // namespace

TEST(ColourNotANumber, TextVerticesTakeNaNAsZeroAndInfinitiesAsTheEnds)
{
    ASSERT_NE(GetGraphicsTestDevice(), nullptr);
    const std::vector<uint8_t> file = MakeFontFile({{'A', 0, 0, 0, 0, 8, 12, 10}}, {});
    Font font;
    ASSERT_TRUE(font.LoadFromMemory(file.data(), file.size()));
    for (const ColourCase& c : kColourCases)
    {
        SCOPED_TRACE(c.packed);
        EXPECT_EQ(PackColor(c.r, c.g, c.b, c.a), c.packed);
        CachedText text;
        text.SetFont(&font);
        text.AddText("A", 0.0f, 0.0f, c.r, c.g, c.b, c.a, 1.0f);
        CachedTextVertex vertices[4] = {};
        ASSERT_EQ(text.BuildQuads(vertices, 1), 1);
        for (const CachedTextVertex& vertex : vertices)
            EXPECT_EQ(vertex.color, c.packed);
    }
}

TEST(ColourNotANumber, SpriteLevelsStayInTheirOwnBytes)
{
    EXPECT_EQ(PackSpriteColor(kNaN, kNaN), 0u);
    EXPECT_EQ(PackSpriteColor(1.0f, kNaN), 0xFF000000u);
    EXPECT_EQ(PackSpriteColor(kNaN, 1.0f), 0x00FFFFFFu);
    EXPECT_EQ(PackSpriteColor(kInf, -kInf), 0xFF000000u);
    EXPECT_EQ(PackSpriteColor(-kInf, kInf), 0x00FFFFFFu);
}
