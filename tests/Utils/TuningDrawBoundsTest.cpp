// The editor's pixel positions come from tuning values that may hold anything: each one stays a whole pixel within
// the bound the settings' whole numbers get (+-1e9, NaN as 0), with no overflow on the way.
#include "TuningTestSupport.h"

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

namespace
{
// Exact as a float and within the int range, so int(kBound) loses nothing, and the sum of two
// bounded numbers, at most 2e9, still fits an int.
constexpr float kBound = 1e9f;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Six pixels a character whatever the scale, so a wild scale changes only the editor's own arithmetic.
class FixedWidthSink : public RecordingTextSink
{
  public:
    // The width returned is what the editor gets back for placing further text. With the scale
    // left out of it, "abc" is 18 pixels wide at a scale of 1 or 1e30.
    int AddText(const std::string& text, float x, float y, const D3DCOLORVALUE& colour, float scale) override
    {
        m_Pieces.push_back({text, x, y, colour, scale});
        return static_cast<int>(text.size()) * 6;
    }

    // Gives the first piece whose whole text matches. If there is none the test is marked as
    // failed, and the static empty piece gives the caller a valid reference to go on with.
    const Piece& Find(const std::string& text) const
    {
        for (const Piece& piece : m_Pieces)
        {
            if (piece.text == text)
                return piece;
        }
        ADD_FAILURE() << "no piece " << text;
        static const Piece none{};
        return none;
    }
};

// One case: set changes the in-range settings before the drawing, and check looks at particular
// pieces and rectangles after the general bounds have been tested.
struct DrawCase
{
    const char* name;
    std::function<void(TuningControl::CDrawSettings&)> set;
    std::function<void(const FixedWidthSink&)> check;
};

// Found by gtest through the argument's namespace, so that a failure shows the case's name rather
// than the bytes of the struct.
void PrintTo(const DrawCase& c, std::ostream* out)
{
    *out << c.name;
}

class TuningDrawBounds : public testing::TestWithParam<DrawCase>
{
};

// Rows: 0 root, 1 A, 2 B, 3 C (selected, an open vector), 4 and 5 its elements, 6 D, 7 Top.
void LoadTree(TuningControl& tuning)
{
    // The ASSERT macros return from the function they stand in, which is why this helper has to
    // return void.
    ASSERT_TRUE(tuning.LoadFromText("A.B.C[] 1; 2\r\nA.B.D 3\r\nTop 1\r\n", 2));
    tuning.SelectPath({"A", "B", "C"}, -1);
    // Opening the vector gives its two elements rows of their own, which moves D to row 6 and Top
    // to row 7.
    tuning.GetLeaf("A.B.C")->SetOpen(true);
    tuning.SelectPath({"A", "B", "C"}, -1);
    ASSERT_EQ(tuning.GetSelectedRow(), 3);
}

// The starting point that each case changes. The offsets differ from one another, so a sum made
// with the wrong one gives another number.
TuningControl::CDrawSettings Settings()
{
    TuningControl::CDrawSettings settings;
    settings.m_bBackground = true;
    settings.m_BackgroundDisplX = 3;
    settings.m_BackgroundDisplY = 5;
    settings.m_TabShift = 15;
    settings.m_FontScale = 1;
    settings.m_PosX = 10;
    settings.m_PosY = 240;
    settings.m_RowsShown = 7;
    return settings;
}

bool Within(float v)
{
    // Both comparisons are false for NaN, so a NaN position fails here too.
    return v >= -kBound && v <= kBound;
}
} // namespace

TEST_P(TuningDrawBounds, EveryPositionIsAWholePixelWithinTheBound)
{
    TuningControl tuning;
    LoadTree(tuning);
    TuningControl::CDrawSettings settings = Settings();
    GetParam().set(settings);
    FixedWidthSink sink;
    tuning.Draw(sink, settings);

    // Header, root, A, B, C and its two elements, D, Top.
    ASSERT_EQ(sink.m_Rects.size(), 9u);
    for (const RecordingTextSink::Piece& piece : sink.m_Pieces)
    {
        EXPECT_TRUE(Within(piece.x) && Within(piece.y)) << piece.text << " at " << piece.x << ", " << piece.y;
        // Truncation leaves infinity as it is, so this check needs the bound check above to rule
        // that out.
        EXPECT_EQ(piece.x, std::trunc(piece.x)) << piece.text;
        EXPECT_EQ(piece.y, std::trunc(piece.y)) << piece.text;
    }
    for (const RecordingTextSink::Rect& r : sink.m_Rects)
    {
        EXPECT_TRUE(Within(float(r.left)) && Within(float(r.top)) && Within(float(r.right)) && Within(float(r.bottom)))
            << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom;
    }
    GetParam().check(sink);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TuningDrawBounds,
    testing::Values(DrawCase{"InRange", [](TuningControl::CDrawSettings&) {},
                             [](const FixedWidthSink& sink) {
                                 // The header stands nine rows of 10 pixels above the selected
                                 // row, at 240 - 90 = 150, with seven rows shown.
                                 EXPECT_EQ(sink.Find("A.B.C").y, 240.0f - 9 * 10);
                                 // C lies three levels below the root: 3 * 15 + 10 = 55. As the
                                 // selected row it sits exactly at m_PosY.
                                 EXPECT_EQ(sink.Find("- C").x, 3 * 15 + 10.0f);
                                 EXPECT_EQ(sink.Find("- C").y, 240.0f);
                                 // The elements are one level deeper, at 4 * 15 + 10 = 70, and the
                                 // first one is a row lower, at 240 + 10.
                                 EXPECT_EQ(sink.Find("[").x, 4 * 15 + 10.0f);
                                 EXPECT_EQ(sink.Find("[").y, 250.0f);
                                 // Rectangle 0 belongs to the header, so C, which is row 3, has
                                 // rectangle 4. Its left edge is 55 - 3 = 52 and its bottom 240 +
                                 // 10 + 5 = 255.
                                 EXPECT_EQ(sink.m_Rects[4].left, 3 * 15 + 10 - 3);
                                 EXPECT_EQ(sink.m_Rects[4].bottom, 240 + 10 + 5);
                             }},
                    DrawCase{"PosFarRight", [](TuningControl::CDrawSettings& s) { s.m_PosX = 1e30f; },
                             [](const FixedWidthSink& sink) {
                                 // Indents are far too small to matter against 1e30, so the header
                                 // and the rows all end at the same bound.
                                 for (const RecordingTextSink::Piece& piece : sink.m_Pieces)
                                     EXPECT_EQ(piece.x, kBound) << piece.text;
                             }},
                    DrawCase{"PosFarLeft", [](TuningControl::CDrawSettings& s) { s.m_PosX = -1e30f; },
                             [](const FixedWidthSink& sink) {
                                 EXPECT_EQ(sink.Find("A.B.C").x, -kBound);
                                 EXPECT_EQ(sink.Find("- C").x, -kBound);
                                 // One tab shift right of its clamped row.
                                 EXPECT_EQ(sink.Find("[").x, static_cast<float>(-1000000000 + 15));
                             }},
                    DrawCase{"PosFarDown", [](TuningControl::CDrawSettings& s) { s.m_PosY = 1e30f; },
                             [](const FixedWidthSink& sink) {
                                 // The header's 90 pixels upwards vanish in 1e30, so it meets the
                                 // same bound as the selected row.
                                 EXPECT_EQ(sink.Find("- C").y, kBound);
                                 EXPECT_EQ(sink.Find("A.B.C").y, kBound);
                             }},
                    DrawCase{"PosNaN",
                             [](TuningControl::CDrawSettings& s) {
                                 s.m_PosX = kNaN;
                                 s.m_PosY = kNaN;
                             },
                             [](const FixedWidthSink& sink) {
                                 EXPECT_EQ(sink.Find("A.B.C").x, 0.0f);
                                 // The whole sum becomes 0, not just the position in it: 3 * 15 +
                                 // NaN is NaN, so C lands at 0 and not at 45.
                                 EXPECT_EQ(sink.Find("- C").x, 0.0f);
                                 EXPECT_EQ(sink.Find("- C").y, 0.0f);
                             }},
                    DrawCase{"FontScaleHuge", [](TuningControl::CDrawSettings& s) { s.m_FontScale = 1e30f; },
                             [](const FixedWidthSink& sink) {
                                 // The row height grows with the scale, so rows above the selected
                                 // one run to the lower bound and rows below it to the upper. The
                                 // selected row is no rows away from m_PosY and keeps its 240.
                                 EXPECT_EQ(sink.Find("A.B.C").y, -kBound);
                                 EXPECT_EQ(sink.Find("-  --------").y, -kBound);
                                 EXPECT_EQ(sink.Find("- C").y, 240.0f);
                                 EXPECT_EQ(sink.Find("[").y, kBound);
                                 EXPECT_EQ(sink.Find("D").y, kBound);
                                 // The top of this rectangle depends on m_PosY, but its bottom
                                 // adds one row height, which is enough to reach the bound.
                                 EXPECT_EQ(sink.m_Rects[4].bottom, int(kBound));
                             }},
                    DrawCase{"FontScaleNaN", [](TuningControl::CDrawSettings& s) { s.m_FontScale = kNaN; },
                             [](const FixedWidthSink& sink) {
                                 // Even the selected row is affected: zero rows times a NaN height
                                 // is NaN, which becomes 0 instead of leaving 240.
                                 EXPECT_EQ(sink.Find("- C").y, 0.0f);
                                 EXPECT_EQ(sink.Find("[").y, 0.0f);
                             }},
                    DrawCase{"BackgroundMarginsHuge",
                             [](TuningControl::CDrawSettings& s) {
                                 s.m_BackgroundDisplX = 1e30f;
                                 s.m_BackgroundDisplY = -1e30f;
                             },
                             [](const FixedWidthSink& sink) {
                                 for (const RecordingTextSink::Rect& r : sink.m_Rects)
                                 {
                                     // The horizontal margin pushes left and right outwards to
                                     // opposite bounds. The vertical one is negative and pulls the
                                     // edges past each other, so top ends below bottom; such a
                                     // rectangle is still drawn and must stay bounded.
                                     EXPECT_EQ(r.left, -int(kBound));
                                     EXPECT_EQ(r.right, int(kBound));
                                     EXPECT_EQ(r.top, int(kBound));
                                     EXPECT_EQ(r.bottom, -int(kBound));
                                 }
                             }},
                    DrawCase{"BackgroundMarginsNaN",
                             [](TuningControl::CDrawSettings& s) {
                                 s.m_BackgroundDisplX = kNaN;
                                 s.m_BackgroundDisplY = kNaN;
                             },
                             [](const FixedWidthSink& sink) {
                                 // A NaN margin takes over the whole edge, so it becomes 0 and not
                                 // the text's own 55.
                                 EXPECT_EQ(sink.m_Rects[4].left, 0);
                                 EXPECT_EQ(sink.m_Rects[4].bottom, 0);
                             }},
                    DrawCase{"TabShiftLargestInt", [](TuningControl::CDrawSettings& s) { s.m_TabShift = INT_MAX; },
                             [](const FixedWidthSink& sink) {
                                 // One level already passes the int range, as 2147483647 + 10 does
                                 // not fit, so the sum has to be formed in a wider type before it
                                 // is bounded.
                                 EXPECT_EQ(sink.Find("- A").x, kBound);
                                 EXPECT_EQ(sink.Find("- C").x, kBound);
                                 EXPECT_EQ(sink.Find("[").x, kBound);
                             }},
                    DrawCase{"TabShiftAtTheSettingsBound",
                             [](TuningControl::CDrawSettings& s) { s.m_TabShift = 1000000000; },
                             [](const FixedWidthSink& sink) {
                                 // One level deep the shift itself is at the bound, and adding
                                 // m_PosX gives 1000000010, which is cut back to 1e9.
                                 EXPECT_EQ(sink.Find("- A").x, kBound);
                                 // Three levels deep: 3e9 is past the int range.
                                 EXPECT_EQ(sink.Find("- C").x, kBound);
                                 EXPECT_EQ(sink.Find("D").x, kBound);
                             }},
                    DrawCase{"TabShiftMostNegative", [](TuningControl::CDrawSettings& s) { s.m_TabShift = INT_MIN; },
                             [](const FixedWidthSink& sink) {
                                 // Three levels give -6442450944, far below the smallest int;
                                 // wrapped to 32 bits it would come out as -2147483648, which is
                                 // also outside the bound.
                                 EXPECT_EQ(sink.Find("- C").x, -kBound);
                                 EXPECT_EQ(sink.Find("[").x, -kBound);
                             }},
                    DrawCase{"RowsShownLargestInt", [](TuningControl::CDrawSettings& s) { s.m_RowsShown = INT_MAX; },
                             [](const FixedWidthSink& sink) { EXPECT_EQ(sink.Find("A.B.C").y, -kBound); }}),
    [](const testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

TEST(TuningDrawSettingsBounds, WholeNumbersAndPixelsShareOneBound)
{
    using Settings = TuningControl::CDrawSettings;
    // Fractions are dropped towards zero for either sign; rounding down would make the next one
    // -16.
    EXPECT_EQ(Settings::Truncate(15.7f), 15);
    EXPECT_EQ(Settings::Truncate(-15.7f), -15);
    EXPECT_EQ(Settings::Truncate(1e30f), 1000000000);
    EXPECT_EQ(Settings::Truncate(-1e30f), -1000000000);
    // Infinity is held at the bound like a large number, while NaN has no side to go to and
    // becomes 0.
    EXPECT_EQ(Settings::Truncate(std::numeric_limits<float>::infinity()), 1000000000);
    EXPECT_EQ(Settings::Truncate(kNaN), 0);
    // Sums of two bounded whole numbers are still exact before their own bound.
    EXPECT_EQ(Settings::Truncate(2e9), 1000000000);
    // Has to be handled as a double: the nearest float is 1e9, which would give 1000000000
    // instead.
    EXPECT_EQ(Settings::Truncate(999999999.5), 999999999);
}
