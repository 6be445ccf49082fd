// A reservation made after the text was built replaces the ranges the quads lay in: the next draw builds the text
// again into the new ones, larger or smaller, and shows the same picture, instead of drawing the old quad count from
// ranges nobody filled.
#include "CachedTextFixture.h"

#include "Engine/CDeviceStateCache.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
class CachedTextReservationTest : public CachedTextFixture
{
};

using Runs = std::vector<std::pair<int, int>>;
} // namespace

TEST_F(CachedTextReservationTest, AReservationAfterADrawBuildsTheTextAgain)
{
    struct Case
    {
        const char* what;
        bool reserve; // Reserve, else AllocateBuffers
        int glyphs;
    };
    const Case cases[] = {
        {"a larger reservation", true, 5000}, {"a smaller reservation", true, 1},
        {"no reservation at all", true, 0},   {"a larger allocation", false, 5000},
        {"a smaller allocation", false, 1},   {"the same reservation again", true, 1004},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Text.Clear();
        m_Text.AddText("AA", 10.0f, 4.0f, 1, 1, 1, 1, 1.0f);
        m_Text.AddText("AV", 10.0f, 30.0f, 1, 1, 1, 1, 1.0f);
        const std::vector<uint32_t> before = Render();
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(LitRuns(before, 10), (Runs{{11, 18}, {21, 28}}));
        ASSERT_EQ(LitRuns(before, 36), (Runs{{11, 26}}));
        ASSERT_EQ(m_Text.GetQuadCount(), 4);
        ASSERT_TRUE(m_Text.IsBuilt());

        if (c.reserve)
            m_Text.Reserve(c.glyphs);
        else
            m_Text.AllocateBuffers(c.glyphs);
        EXPECT_FALSE(m_Text.IsBuilt());

        const std::vector<uint32_t> after = Render();
        ASSERT_FALSE(after.empty());
        EXPECT_TRUE(m_Text.IsBuilt());
        EXPECT_EQ(m_Text.GetQuadCount(), 4);
        EXPECT_LE(m_Text.GetQuadCount(), m_Text.GetGlyphCapacity()) << "drawn within the ranges";
        EXPECT_EQ(LitRuns(after, 10), (Runs{{11, 18}, {21, 28}}));
        EXPECT_EQ(LitRuns(after, 36), (Runs{{11, 26}}));
        EXPECT_TRUE(after == before) << "the same picture as before the reservation";
        EXPECT_EQ(CDeviceStateCache::GetInstance()->GetUndoDepth(), 0);
    }
}
