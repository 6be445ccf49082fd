// Cached text: widths with kerning, the quads it builds, clipping against the inner and outer rectangles, buffer
// growth, and where the glyphs land on a read-back target.
#include "CachedTextFixture.h"

#include "Engine/CDeviceStateCache.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
class CachedTextTest : public CachedTextFixture
{
};

using Runs = std::vector<std::pair<int, int>>;
} // namespace

TEST_F(CachedTextTest, WidthsCountKerningWithTheFollowingCharacter)
{
    EXPECT_FLOAT_EQ(m_Text.GetTextWidth("AA", 1.0f), 20.0f);
    EXPECT_FLOAT_EQ(m_Text.GetTextWidth("AV", 1.0f), 18.0f);
    EXPECT_FLOAT_EQ(m_Text.GetTextWidth("AV", 2.0f), 36.0f);
    // Characters without a glyph add nothing and break no kerning of their own.
    EXPECT_FLOAT_EQ(m_Text.GetTextWidth("A#I", 1.0f), 14.0f);
    EXPECT_FLOAT_EQ(m_Text.GetTextWidth("", 1.0f), 0.0f);
    EXPECT_EQ(m_Text.AddText("AV", 0, 0, 1, 1, 1, 1, 1.0f), 18);
    EXPECT_EQ(m_Text.AddText("", 0, 0, 1, 1, 1, 1, 1.0f), 0);
    EXPECT_EQ(m_Text.GetCharCount(), 2);
}

TEST_F(CachedTextTest, QuadsStartAtHalfPixelsAndCarryTheColour)
{
    m_Text.AddText("AV", 10.7f, 20.2f, 1.0f, 1.0f, 1.0f, 0.5f, 1.0f);
    CachedTextVertex vertices[8] = {};
    ASSERT_EQ(m_Text.BuildQuads(vertices, 2), 2);
    EXPECT_FLOAT_EQ(vertices[0].x, 10.5f);
    EXPECT_FLOAT_EQ(vertices[0].y, 20.5f);
    EXPECT_FLOAT_EQ(vertices[2].x, 18.5f);
    EXPECT_FLOAT_EQ(vertices[2].y, 32.5f);
    EXPECT_EQ(vertices[0].color, 0x80FFFFFFu);
    // V follows the pen of 10 less the kerning of 2.
    EXPECT_FLOAT_EQ(vertices[4].x, 18.5f);
    EXPECT_FLOAT_EQ(vertices[4].u, 16.0f / 64.0f);
    EXPECT_FLOAT_EQ(vertices[6].v, 12.0f / 64.0f);
    // A smaller capacity is never written past.
    CachedTextVertex one[4] = {};
    EXPECT_EQ(m_Text.BuildQuads(one, 1), 1);
}

TEST_F(CachedTextTest, AlignedTextMovesByWidthAndLineHeight)
{
    EXPECT_EQ(m_Text.AddAlignedText("AA", 60.0f, 40.0f, 0.5f, 1.0f, 1, 1, 1, 1, 1.0f), 20);
    ASSERT_EQ(m_Text.GetEntries().size(), 1u);
    EXPECT_FLOAT_EQ(m_Text.GetEntries()[0].x, 50.5f);
    EXPECT_FLOAT_EQ(m_Text.GetEntries()[0].y, 28.5f);
}

TEST_F(CachedTextTest, KerningShowsOnTheTarget)
{
    m_Text.AddText("AA", 10.0f, 4.0f, 1, 1, 1, 1, 1.0f);
    m_Text.AddText("AV", 10.0f, 30.0f, 1, 1, 1, 1, 1.0f);
    std::vector<uint32_t> pixels = Render();
    ASSERT_FALSE(pixels.empty());
    // Pen positions at .5 cover the pixel centres one to the right; "AA" keeps its 2 pixel gap, "AV" closes it.
    EXPECT_EQ(LitRuns(pixels, 10), (Runs{{11, 18}, {21, 28}}));
    EXPECT_EQ(LitRuns(pixels, 36), (Runs{{11, 26}}));
    EXPECT_EQ(LitRuns(pixels, 4), Runs{});
    EXPECT_EQ(LitRuns(pixels, 5), (Runs{{11, 18}, {21, 28}}));
    EXPECT_EQ(LitRuns(pixels, 16), (Runs{{11, 18}, {21, 28}}));
    EXPECT_EQ(LitRuns(pixels, 17), Runs{});
    EXPECT_EQ(pixels[size_t(10 * kTargetWidth + 12)], 0xFFFFFFu);
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetUndoDepth(), 0);
}

TEST_F(CachedTextTest, ClippingDropsOutsideGlyphsAndKeepsStraddlersInsideTheOuterRectangle)
{
    struct Case
    {
        int outerRight;
        int quads;
        Runs row;
    };
    // Glyph lefts at 14.5, 24.5, 34.5 (straddles x = 40) and 44.5 (wholly right of it); one wholly left of 10.
    const Case cases[] = {{45, 3, {{15, 22}, {25, 32}, {35, 42}}}, {41, 2, {{15, 22}, {25, 32}}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.outerRight);
        m_Text.Clear();
        m_Text.SetClipRect(10, 0, 40, 63);
        m_Text.SetOuterClipRect(0, 0, c.outerRight, 63);
        m_Text.AddText("AAAA", 4.0f, 2.0f, 1, 1, 1, 1, 1.0f);
        m_Text.AddText("A", -20.0f, 2.0f, 1, 1, 1, 1, 1.0f);
        m_Text.AddText("AAAA", 4.0f, 20.0f, 1, 1, 1, 1, 1.0f);
        std::vector<uint32_t> pixels = Render();
        ASSERT_FALSE(pixels.empty());
        // The first glyph at 4.5 straddles the left edge but lies inside the outer rectangle.
        Runs expected = {{5, 12}};
        expected.insert(expected.end(), c.row.begin(), c.row.end());
        EXPECT_EQ(m_Text.GetQuadCount(), 2 * (c.quads + 1));
        EXPECT_EQ(LitRuns(pixels, 8), expected);
    }
}

TEST_F(CachedTextTest, TextAddedAfterBuildingWaitsForAClear)
{
    m_Text.AddText("A", 10.0f, 4.0f, 1, 1, 1, 1, 1.0f);
    Render();
    m_Text.AddText("A", 40.0f, 4.0f, 1, 1, 1, 1, 1.0f);
    std::vector<uint32_t> pixels = Render();
    EXPECT_EQ(LitRuns(pixels, 8), (Runs{{11, 18}}));
    EXPECT_EQ(m_Text.GetCharCount(), 2);
}

TEST_F(CachedTextTest, BuffersGrowOnlyWhenTheTextOutgrowsThem)
{
    m_Text.AddText(std::string(1500, 'I'), 0.0f, 0.0f, 1, 1, 1, 1, 1.0f);
    m_Text.Rebuild();
    EXPECT_EQ(m_Text.GetGlyphCapacity(), 2500);
    EXPECT_EQ(m_Text.GetVertexCapacity(), 10000);
    EXPECT_EQ(m_Text.GetIndexCapacity(), 15000);
    m_Text.Clear();
    m_Text.AddText(std::string(600, 'I'), 0.0f, 0.0f, 1, 1, 1, 1, 1.0f);
    Render();
    EXPECT_EQ(m_Text.GetGlyphCapacity(), 2500);
    m_Text.Clear();
    m_Text.AddText(std::string(2600, 'I'), 0.0f, 0.0f, 1, 1, 1, 1, 1.0f);
    Render();
    EXPECT_EQ(m_Text.GetGlyphCapacity(), 3600);
}
