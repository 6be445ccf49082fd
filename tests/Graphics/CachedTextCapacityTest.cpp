// Cached text buffers hold at most the quads one draw can use: a huge reservation gets buffers of that size (not a
// byte count that wrapped in 32 bits), and a text longer than that is built and drawn from them without growing
// them again at every build.
#include "CachedTextFixture.h"

#include "Engine/CDeviceStateCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace
{
class CachedTextCapacityTest : public CachedTextFixture
{
  protected:
    // The capacities and the byte sizes of both ranges agree with a capacity of the given glyphs.
    void ExpectCapacity(int glyphs, const char* what)
    {
        EXPECT_EQ(m_Text.GetGlyphCapacity(), glyphs) << what;
        EXPECT_EQ(m_Text.GetVertexCapacity(), 4 * glyphs) << what;
        EXPECT_EQ(m_Text.GetIndexCapacity(), 6 * glyphs) << what;
        ASSERT_NE(m_Text.GetVertexBuffer(), nullptr) << what;
        ASSERT_NE(m_Text.GetIndexBuffer(), nullptr) << what;
        EXPECT_EQ(m_Text.GetVertexBuffer()->GetSize(), uint32_t(glyphs) * 4 * sizeof(CachedTextVertex)) << what;
        EXPECT_EQ(m_Text.GetIndexBuffer()->GetSize(), uint32_t(glyphs) * 6 * 2) << what;
    }
};
} // namespace

TEST_F(CachedTextCapacityTest, ReservationsStopAtTheQuadsOneDrawCanUse)
{
    struct Case
    {
        int asked;
        int glyphs;
    };
    // 38,347,923 glyphs of 112 bytes wrapped to an 80-byte range; 2^31 / 6 wraps the index bytes.
    const Case cases[] = {{100, 100}, {16384, 16384}, {16385, 16384}, {38347923, 16384}, {357913942, 16384}};
    for (const Case& c : cases)
    {
        m_Text.Reserve(c.asked);
        ExpectCapacity(c.glyphs, std::to_string(c.asked).c_str());
    }
}

TEST_F(CachedTextCapacityTest, AHugeReservationDrawsALongTextWithinItsBuffers)
{
    m_Text.Reserve(38347923);
    // Row 0 of glyphs fills the target; the rest lie beyond its right edge but are still built.
    m_Text.AddText(std::string(20000, 'A'), 0.0f, 4.0f, 1, 1, 1, 1, 1.0f);
    std::vector<uint32_t> pixels = Render();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(m_Text.GetQuadCount(), CachedText::kMaxQuads);
    ExpectCapacity(CachedText::kMaxQuads, "after the draw");
    EXPECT_EQ(LitRuns(pixels, 10).front(), std::make_pair(1, 8));
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetUndoDepth(), 0);
}

TEST_F(CachedTextCapacityTest, TextsLongerThanOneDrawKeepTheirBuffers)
{
    m_Text.AddText(std::string(20000, 'I'), 0.0f, 0.0f, 1, 1, 1, 1, 1.0f);
    m_Text.Rebuild();
    ExpectCapacity(CachedText::kMaxQuads, "first build");
    EXPECT_EQ(m_Text.GetQuadCount(), CachedText::kMaxQuads);
    const CManagedVertexBuffer* vertices = m_Text.GetVertexBuffer().get();
    const CManagedIndexBuffer* indices = m_Text.GetIndexBuffer().get();
    for (int length : {20000, 16384, 15900, 30000})
    {
        m_Text.Clear();
        m_Text.AddText(std::string(size_t(length), 'I'), 0.0f, 0.0f, 1, 1, 1, 1, 1.0f);
        m_Text.Rebuild();
        EXPECT_EQ(m_Text.GetVertexBuffer().get(), vertices) << length << " characters: the same buffers";
        EXPECT_EQ(m_Text.GetIndexBuffer().get(), indices) << length;
        EXPECT_EQ(m_Text.GetQuadCount(), std::min(length, CachedText::kMaxQuads)) << length;
    }
    // A short text after a long one draws from the same buffers too.
    m_Text.Clear();
    m_Text.AddText("A", 10.0f, 4.0f, 1, 1, 1, 1, 1.0f);
    std::vector<uint32_t> pixels = Render();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(LitRuns(pixels, 10), (std::vector<std::pair<int, int>>{{11, 18}}));
    EXPECT_EQ(m_Text.GetVertexBuffer().get(), vertices);
}
