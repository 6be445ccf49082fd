// The tuning editor's text widths through the shell's own text batch: a "Tuning.FontScale" that makes a piece wider
// than the int range, or NaN, still gives each row's next piece a place at or right of the one before.
#include "Engine/CachedText.h"
#include "Engine/CachedTextTuningSink.h"
#include "Engine/Font.h"
#include "Engine/TuningControl.h"
#include "Engine/TuningDrawSettings.h"
#include "GraphicsTestDevice.h"
#include "TestFontFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Every printable character 3 pixels on the pen; line height 8.
std::vector<uint8_t> PenFontFile()
{
    std::vector<TestGlyph> glyphs;
    for (uint16_t code = 32; code <= 126; ++code)
        glyphs.push_back({code, 0, 0, 0, 0, 2, 6, 3});
    return MakeFontFile(glyphs, {}, '0', 8);
}

class TuningEditorTextWidth : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(GetGraphicsTestDevice(), nullptr);
        std::vector<uint8_t> file = PenFontFile();
        ASSERT_TRUE(m_Font.LoadFromMemory(file.data(), file.size()));
        m_Text.SetFont(&m_Font);
        ASSERT_TRUE(m_Tuning.LoadFromText("Tuning.Pos.x 10\r\nTuning.Pos.y 40\r\nTuning.TabShift 6\r\n"
                                          "Tuning.ShowedParametersDispl 7\r\nA.Speed 0.5\r\n",
                                          2));
        m_Tuning.SetAllOpen(true);
        m_Tuning.SelectPath({"A", "Speed"}, 0);
    }

    // Draws the editor as the shell does, with the look read from the "Tuning" values.
    void DrawEditor(float fontScale)
    {
        *m_Tuning.GetFloat("Tuning.FontScale", 1.0f) = fontScale;
        const TuningControl::CDrawSettings settings(m_Tuning, "Tuning");
        CachedTextTuningSink sink(m_Text);
        m_Text.Clear();
        m_Tuning.Draw(sink, settings);
    }

    // The seven pieces of the leaf's row, in the order they were added: name, " = ", value, " " and the short
    // details.
    std::vector<TextEntry> SpeedRow() const
    {
        const std::vector<TextEntry>& entries = m_Text.GetEntries();
        for (size_t i = 0; i + 7 <= entries.size(); ++i)
        {
            if (entries[i].text == "Speed")
                return std::vector<TextEntry>(entries.begin() + i, entries.begin() + i + 7);
        }
        ADD_FAILURE() << "no row for Speed";
        return {};
    }

    Font m_Font;
    CachedText m_Text;
    TuningControl m_Tuning;
};
} // namespace

TEST_F(TuningEditorTextWidth, APieceWiderThanTheIntRangeHasTheLargestWidth)
{
    CachedTextTuningSink sink(m_Text);
    const D3DCOLORVALUE white = {1, 1, 1, 1};
    EXPECT_EQ(sink.AddText("Speed", 0, 0, white, 2.0f), 30);
    EXPECT_EQ(sink.AddText("Speed", 0, 0, white, 1e30f), INT_MAX);
    EXPECT_EQ(sink.AddText("Speed", 0, 0, white, -1e30f), INT_MIN);
    EXPECT_EQ(sink.AddText("Speed", 0, 0, white, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(m_Text.AddAlignedText("Speed", 0, 0, 0, 0, 1, 1, 1, 1, 1e30f), INT_MAX);
    EXPECT_EQ(m_Text.AddAlignedText("Speed", 0, 0, 0, 0, 1, 1, 1, 1, std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST_F(TuningEditorTextWidth, AHugeFontScalePutsEachNextPieceAtTheRightBound)
{
    DrawEditor(2.0f);
    const std::vector<TextEntry> normal = SpeedRow();
    ASSERT_EQ(normal.size(), 7u);
    EXPECT_EQ(normal[1].text, " = ");
    EXPECT_EQ(normal[6].text, ")");
    EXPECT_EQ(normal[1].x, normal[0].x + 30.0f);

    DrawEditor(1e30f);
    const std::vector<TextEntry> wide = SpeedRow();
    ASSERT_EQ(wide.size(), 7u);
    EXPECT_EQ(wide[0].x, normal[0].x);
    // Every later piece starts at the editor's bound for pixel positions, never back at its left end.
    for (size_t i = 1; i < wide.size(); ++i)
        EXPECT_EQ(wide[i].x, 1e9f) << wide[i].text;
}

TEST_F(TuningEditorTextWidth, ANaNFontScaleLeavesARowsPiecesWhereItStarts)
{
    DrawEditor(std::numeric_limits<float>::quiet_NaN());
    const std::vector<TextEntry> row = SpeedRow();
    ASSERT_EQ(row.size(), 7u);
    for (const TextEntry& piece : row)
        EXPECT_EQ(piece.x, row[0].x) << piece.text;
}
