// The editor's rows as they reach the text batch: pieces, positions, colours and backgrounds.
#include "TuningTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Tests work out expected positions from these numbers: the selected row sits at y 240, x starts
// at 10 and grows by 15 per level, and rows are 10 apart at font scale 1.
TuningControl::CDrawSettings Settings()
{
    TuningControl::CDrawSettings settings;
    settings.m_ActiveAdd = {0.5f, 0.5f, 0.5f, 1};
    settings.m_Leaves = {0.2f, 0.6f, 0.1f, 1};
    settings.m_Values = {0.4f, 0.2f, 0.5f, 1};
    settings.m_Details = {0.2f, 0.2f, 0.5f, 1};
    settings.m_Branches = {0.6f, 0.4f, 0, 1};
    settings.m_bBackground = false;
    settings.m_TabShift = 15;
    settings.m_FontScale = 1;
    settings.m_PosX = 10;
    settings.m_PosY = 240;
    // Seven rows are shown on each side of the selected one, so a long tree fills 7 + 1 + 7 = 15
    // rows.
    settings.m_RowsShown = 7;
    return settings;
}

class TuningDraw : public testing::Test
{
  protected:
    // A failed ASSERT_TRUE leaves this helper only, before the selection is made, and the test
    // body goes on. An index of -1 selects the leaf's own row, not one of its elements.
    void Load(const std::string& text, const std::vector<std::string>& select, int index = -1)
    {
        ASSERT_TRUE(m_Tuning.LoadFromText(text, 2));
        m_Tuning.SelectPath(select, index);
    }
    // A fresh sink per call keeps the pieces of an earlier drawing out of the next comparison.
    RecordingTextSink Draw(const TuningControl::CDrawSettings& settings)
    {
        RecordingTextSink sink;
        m_Tuning.Draw(sink, settings);
        return sink;
    }

    TuningControl m_Tuning;
};
} // namespace

TEST_F(TuningDraw, SelectedLeafShowsFullDetails)
{
    Load("A.Leaf 0.5 0.01 <0, 1>\r\nA.Other 1\r\n", {"A", "Leaf"});
    RecordingTextSink sink = Draw(Settings());
    // The step 0.01 has no exact float, so ten decimals show it as 0.0099999998.
    EXPECT_EQ(sink.TextsAt(240), (std::vector<std::string>{"Leaf", " = ", "0.5000000000", " ", "(", "0.0099999998",
                                                           " [", "0.0000000000", " - ", "1.0000000000", "]", ")"}));
    // Depth 2, so two tab shifts in.
    EXPECT_EQ(sink.m_Pieces[0].x, 10.0f);
    const auto& name = *std::find_if(sink.m_Pieces.begin(), sink.m_Pieces.end(),
                                     [](const RecordingTextSink::Piece& p) { return p.text == "Leaf"; });
    // 10 + 2 * 15 = 40.
    EXPECT_EQ(name.x, 40.0f);
    EXPECT_FLOAT_EQ(name.colour.r, 0.7f);
    // ActiveAdd lifts red from 0.2 to 0.7, while green would reach 0.6 + 0.5 = 1.1 and is capped
    // at 1.
    EXPECT_FLOAT_EQ(name.colour.g, 1.0f);
    const auto& space = *std::find_if(sink.m_Pieces.begin(), sink.m_Pieces.end(),
                                      [](const RecordingTextSink::Piece& p) { return p.text == " " && p.y == 240; });
    // Red stays at 0.2, so the selected row's extra 0.5 goes to the name but not to this space.
    EXPECT_FLOAT_EQ(space.colour.r, 0.2f);
    EXPECT_EQ(sink.TextsAt(250), (std::vector<std::string>{"Other", " = ", "1.0000000000", " ", "(", "..", ")"}));

    // Without the details flag the selected row falls back to the short form.
    m_Tuning.SetKeyStateReader([](int) { return false; });
    *m_Tuning.GetValue("Tuning.EnableDraw") = 1;
    // The editor takes this key only while Tuning.EnableDraw is on, and with Ctrl held it would go
    // to the filter, hence the two lines above.
    m_Tuning.OnKey('I');
    RecordingTextSink brief = Draw(Settings());
    EXPECT_EQ(brief.TextsAt(240), (std::vector<std::string>{"Leaf", " = ", "0.5000000000", " ", "(", "..", ")"}));
}

TEST_F(TuningDraw, DetailsByType)
{
    Load(
        "A.Max 2 <, 3>\r\nA.Count 5 10 (int)\r\nA.On 1 (bool)\r\nA.Named 1.33 {AR = 1.33}\r\nA.Odd 1.5 {AR = 1.33}\r\n",
        {"A", "Max"});
    // 1.5 equals none of the leaf's named values, so names must be switched on by hand to reach
    // the "--Undefined--" text. A.Named shows AR without this call.
    m_Tuning.GetLeaf("A.Odd")->SetShowNamed(0, true);
    RecordingTextSink sink = Draw(Settings());
    // A line without a step gets 1, and the limit left out before the comma is drawn as "..".
    EXPECT_EQ(sink.TextsAt(240), (std::vector<std::string>{"Max", " = ", "2.0000000000", " ", "(", "1.0000000000", " [",
                                                           "..", " - ", "3.0000000000", "]", ")"}));
    // The selected row stays at y 240 and the tree moves past it, so Count now takes the place Max
    // had.
    m_Tuning.MoveSelection(1);
    sink = Draw(Settings());
    EXPECT_EQ(sink.TextsAt(240), (std::vector<std::string>{"Count", " = ", "5", " ", "(", "10", ")"}));
    // A bool has no step to show, so its row ends after the space with no brackets.
    EXPECT_EQ(sink.TextsAt(250), (std::vector<std::string>{"On", " = ", "true", " "}));
    EXPECT_EQ(sink.TextsAt(260), (std::vector<std::string>{"Named", " = ", "AR", " ", "(", "..", ")"}));
    EXPECT_EQ(sink.TextsAt(270), (std::vector<std::string>{"Odd", " = ", "--Undefined--", " ", "(", "..", ")"}));
}

TEST_F(TuningDraw, OpenVectorTakesARowPerValue)
{
    // The line starting with % makes V open on loading; a vector loaded without one starts closed.
    Load("V[] 1; 2; 3\r\n%V[] \r\n", {"V"});
    RecordingTextSink sink = Draw(Settings());
    EXPECT_EQ(sink.TextsAt(230), std::vector<std::string>{"-  --------"});
    EXPECT_EQ(sink.TextsAt(240), (std::vector<std::string>{"- V", " ", "(", "1.0000000000", ")"}));
    for (int i = 0; i < 3; ++i)
    {
        const float y = 250.0f + 10.0f * i;
        EXPECT_EQ(sink.TextsAt(y),
                  (std::vector<std::string>{"[", std::to_string(i), "] = ", std::to_string(i + 1) + ".0000000000"}));
    }
    const auto& element = *std::find_if(sink.m_Pieces.begin(), sink.m_Pieces.end(),
                                        [](const RecordingTextSink::Piece& p) { return p.text == "["; });
    // Elements are indented one level deeper than V itself, which is at depth 1.
    EXPECT_EQ(element.x, 10.0f + 15 + 15);
    // The root, V's own row and three elements.
    EXPECT_EQ(m_Tuning.GetRoot().GetRowCount(), 5);
}

TEST_F(TuningDraw, RowsAroundTheSelectionAndHeader)
{
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "L" + std::to_string(100 + i) + " 1\r\n";
    Load(text, {"L115"});
    // Row 0 is the root and L100 is row 1, so L115 is row 16. That leaves more than seven rows on
    // both sides, and neither end of the tree cuts the window short.
    ASSERT_EQ(m_Tuning.GetSelectedRow(), 16);
    // Every leaf name contains L1, so the filter hides nothing and only adds its text to the
    // header.
    m_Tuning.GetFilter().SetText("L1");
    m_Tuning.MoveSelection(0);
    RecordingTextSink sink = Draw(Settings());
    std::set<float> rows = sink.Rows();
    // Header nine lines up, then fifteen rows around the selected one.
    EXPECT_EQ(*rows.begin(), 240.0f - 90.0f);
    // The header is taken out so that the count and limits below cover tree rows alone.
    rows.erase(rows.begin());
    EXPECT_EQ(rows.size(), 15u);
    EXPECT_EQ(*rows.begin(), 170.0f);
    EXPECT_EQ(*rows.rbegin(), 310.0f);
    EXPECT_EQ(sink.TextsAt(150), (std::vector<std::string>{"L115", " (L1)"}));
}

TEST_F(TuningDraw, TypedTextAndBackgrounds)
{
    Load("T 2\r\n", {"T"});
    m_Tuning.GetLeaf("T")->GetValues()[0].AppendTypedChar('1');
    m_Tuning.GetLeaf("T")->GetValues()[0].AppendTypedChar('.');
    TuningControl::CDrawSettings settings = Settings();
    settings.m_bBackground = true;
    settings.m_BackgroundDisplX = 3;
    settings.m_BackgroundDisplY = 5;
    settings.m_FontScale = 2;
    RecordingTextSink sink = Draw(settings);
    // Typed text is drawn in place of the stored 2 before Enter is pressed.
    EXPECT_EQ(sink.TextsAt(240), (std::vector<std::string>{"T", " = ", "1.", " ", "(", "1.0000000000", ")"}));
    // Header, root row and the leaf row each get one rectangle.
    ASSERT_EQ(sink.m_Rects.size(), 3u);
    const RecordingTextSink::Rect& leafRect = sink.m_Rects[2];
    // The text starts at 10 + 15 = 25, and the rectangle reaches 3 further out on either side.
    EXPECT_EQ(leafRect.left, 25 - 3);
    EXPECT_EQ(leafRect.top, 240 - 5);
    EXPECT_EQ(leafRect.bottom, 240 + 20 + 5);
    // The terms are the lengths of the seven pieces above, 21 characters in all. At 6 units each
    // and scale 2 that is 252, so the right edge is 25 + 252 + 3 = 280.
    const int width = 2 * 6 * (1 + 3 + 2 + 1 + 1 + 12 + 1);
    EXPECT_EQ(leafRect.right, 25 + width + 3);
}

TEST(TuningDrawSettingsTest, ReadsItsValuesWithDefaults)
{
    TuningControl tuning;
    ASSERT_TRUE(
        tuning.LoadFromText("#Tuning.Colors.Leaves.g 0.6\r\n#Tuning.TabShift 15.7\r\n#Tuning.Pos.y 240\r\n", 2));
    TuningControl::CDrawSettings settings(tuning, "Tuning");
    EXPECT_FLOAT_EQ(settings.m_Leaves.g, 0.6f);
    EXPECT_EQ(settings.m_Leaves.a, 1.0f);
    // The fraction is dropped, not rounded: 15.7 would round to 16.
    EXPECT_EQ(settings.m_TabShift, 15);
    EXPECT_EQ(settings.m_PosY, 240.0f);
    EXPECT_EQ(settings.m_FontScale, 1.0f);
    EXPECT_FALSE(settings.m_bBackground);
    // Read values are in use now: shown and saved without "#".
    EXPECT_FALSE(tuning.GetLeaf("Tuning.TabShift")->IsCommented());
    // ActiveAdd is not in the loaded text; reading the settings created its leaves and marked them
    // as requested.
    EXPECT_TRUE(tuning.GetLeaf("Tuning.Colors.ActiveAdd.b")->GetValues()[0].IsRequested());
    EXPECT_EQ(LeafNames(*tuning.GetRoot().FindBranchByPath({"Tuning", "Colors", "ActiveAdd"})),
              (std::vector<std::string>{"b", "g", "r"}));
}
