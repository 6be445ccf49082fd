// A graph's position and size may lie anywhere in the int range: its sums and differences stop at the range's ends,
// as the console's do, instead of wrapping round to the other end.
#include "Engine/CDebugInfo.h"
#include "GraphicsTestDevice.h"
#include "TestFontFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct GraphCase
{
    const char* what;
    int x, y, width, height;
    // The columns of the three values, newest first (as many as are drawn), the middle row they start from, and the
    // frame's far corner.
    std::vector<int> columns;
    int mid;
    int right, bottom;
};

const GraphCase kCases[] = {
    {"an ordinary graph", 4, 6, 10, 12, {12, 11, 10}, 12, 14, 18},
    {"at the right and bottom ends",
     INT_MAX - 4,
     INT_MAX - 4,
     10,
     10,
     {INT_MAX, INT_MAX, INT_MAX},
     INT_MAX,
     INT_MAX,
     INT_MAX},
    {"reaching past the left and top ends", INT_MIN + 2, INT_MIN + 1, -5, -10, {}, 0, INT_MIN, INT_MIN},
    // width - 2 and height - 2 themselves leave the range.
    {"a width at the bottom of the range", 0, 0, INT_MIN, 10, {}, 0, INT_MIN, 10},
    {"a height at the bottom of the range", 0, 0, 10, INT_MIN, {8, 7, 6}, -(1 << 30), 10, INT_MIN},
    {"a width at the top of the range", 10, 0, INT_MAX, 10, {INT_MAX, INT_MAX, INT_MAX}, 5, INT_MAX, 10},
};

const D3DXCOLOR kWhite(1, 1, 1, 1);
} // namespace

// The font file the console reads is the test's own, and goes whatever ends the test.
class DebugGraphRangeEnds : public testing::Test
{
  protected:
    void TearDown() override
    {
        info.reset();
        DeleteFileA("SmallFont.fnt");
    }

    std::unique_ptr<CDebugInfo> info;
};

TEST_F(DebugGraphRangeEnds, SumsAndDifferencesStopAtTheIntRangesEnds)
{
    ASSERT_NE(GetGraphicsTestDevice(), nullptr);
    ASSERT_TRUE(WriteFile("SmallFont.fnt", StandardFontFile()));
    info = std::make_unique<CDebugInfo>();
    for (float v : {1.0f, 2.0f, 3.0f})
        info->AddGraphValue("g", v);
    for (const GraphCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        info->BeginFrame();
        info->DrawGraph(c.x, c.y, c.width, c.height, "g", 1.0f, kWhite, kWhite);
        const auto& vertices = info->GetScreenLines().GetVertices();
        ASSERT_EQ(vertices.size(), 2 * (c.columns.size() + 4));
        for (size_t i = 0; i < c.columns.size(); ++i)
        {
            // Newest first: 3, 2, 1.
            const float value = 3.0f - float(i);
            EXPECT_EQ(vertices[2 * i].x, float(c.columns[i])) << i;
            EXPECT_EQ(vertices[2 * i + 1].x, float(c.columns[i])) << i;
            EXPECT_EQ(vertices[2 * i].y, float(c.mid)) << i;
            EXPECT_EQ(vertices[2 * i + 1].y, float(c.mid) - value) << i;
        }
        // The frame: top, left, right and bottom edges.
        const float x0 = float(c.x), y0 = float(c.y), x1 = float(c.right), y1 = float(c.bottom);
        const float frame[4][4] = {{x0, y0, x1, y0}, {x0, y0, x0, y1}, {x1, y0, x1, y1}, {x0, y1, x1, y1}};
        for (size_t edge = 0; edge < 4; ++edge)
        {
            const size_t at = 2 * (c.columns.size() + edge);
            EXPECT_EQ(vertices[at].x, frame[edge][0]) << "edge " << edge;
            EXPECT_EQ(vertices[at].y, frame[edge][1]) << "edge " << edge;
            EXPECT_EQ(vertices[at + 1].x, frame[edge][2]) << "edge " << edge;
            EXPECT_EQ(vertices[at + 1].y, frame[edge][3]) << "edge " << edge;
        }
        // The name one pixel inside the corner, as the console places its lines (an unsigned pixel position).
        const std::vector<TextEntry>& entries = info->GetText().GetEntries();
        ASSERT_EQ(entries.size(), 1u);
        const auto inside = [](int edge) { return edge == INT_MAX ? unsigned(INT_MAX) : unsigned(edge + 1); };
        EXPECT_EQ(entries[0].x, std::floor(float(inside(c.x))) + 0.5f);
        EXPECT_EQ(entries[0].y, std::floor(float(inside(c.y))) + 0.5f);
    }
}
