// The tuning editor drawn through the text batch onto a read-back target: rows at their layout positions, the
// selected row lifted by the active-add colour, and the panel background behind the text.
#include "Engine/CDeviceStateCache.h"
#include "Engine/CachedText.h"
#include "Engine/CachedTextTuningSink.h"
#include "Engine/Font.h"
#include "Engine/TuningControl.h"
#include "Engine/TuningDrawSettings.h"
#include "GraphicsTestDevice.h"
#include "TestFontFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Every printable character a solid 2 x 6 block on a 3 pixel pen, the space blank: a row's ink then shows each
// piece's place to the pixel. Line height 8.
std::vector<uint8_t> BlockFontFile()
{
    std::vector<TestGlyph> glyphs;
    glyphs.push_back({' ', 0, 0, 8, 8, 0, 0, 3});
    for (uint16_t code = 33; code <= 126; ++code)
        glyphs.push_back({code, 0, 0, 0, 0, 2, 6, 3});
    return MakeFontFile(glyphs, {}, '0', 8);
}

const D3DCOLORVALUE kActiveAdd = {0.5f, 0.5f, 0.5f, 1};
const D3DCOLORVALUE kBranches = {1, 0, 0, 1};
const D3DCOLORVALUE kLeaves = {0, 0.5f, 0, 1};
const D3DCOLORVALUE kValues = {0, 0, 1, 1};
const D3DCOLORVALUE kDetails = {0.5f, 0.5f, 0, 1};
const D3DCOLORVALUE kPath = {1, 1, 0, 1};
const D3DCOLORVALUE kBackground = {0, 0, 0.25f, 1};

uint32_t Rgb(const D3DCOLORVALUE& c)
{
    return PackColor(c.r, c.g, c.b, 1.0f) & 0xFFFFFFu;
}

// The selected row's colour: the base lifted by the active-add colour, each channel at most 1.
D3DCOLORVALUE Lifted(const D3DCOLORVALUE& c)
{
    auto lift = [](float a, float b) { return a + b > 1.0f ? 1.0f : a + b; };
    return {lift(c.r, kActiveAdd.r), lift(c.g, kActiveAdd.g), lift(c.b, kActiveAdd.b), 1};
}

class CachedTextTuningSinkTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_pDevice = GetGraphicsTestDevice();
        ASSERT_NE(m_pDevice, nullptr);
        std::vector<uint8_t> file = BlockFontFile();
        ASSERT_TRUE(m_Font.LoadFromMemory(file.data(), file.size()));
        m_Text.SetFont(&m_Font);
        m_Text.SetPointFiltering();

        m_Settings.m_ActiveAdd = kActiveAdd;
        m_Settings.m_Branches = kBranches;
        m_Settings.m_Leaves = kLeaves;
        m_Settings.m_Values = kValues;
        m_Settings.m_Details = kDetails;
        m_Settings.m_Path = kPath;
        m_Settings.m_Filter = kPath;
        m_Settings.m_Background = kBackground;
        m_Settings.m_bBackground = true;
        m_Settings.m_BackgroundDisplX = 1;
        m_Settings.m_BackgroundDisplY = 1;
        m_Settings.m_TabShift = 6;
        m_Settings.m_FontScale = 1;
        m_Settings.m_PosX = 4;
        m_Settings.m_PosY = 32;
        m_Settings.m_RowsShown = 2;
    }

    // Background rectangles go at once, the batch after them, as the shell draws the editor over a frame.
    void Render()
    {
        CachedTextTuningSink sink(m_Text);
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        m_pDevice->BeginScene();
        m_Tuning.Draw(sink, m_Settings);
        m_Text.Draw();
        m_pDevice->EndScene();
        m_Pixels = ReadBackBuffer(m_pDevice);
    }

    uint32_t At(int x, int y) const { return m_Pixels[size_t(y * kTargetWidth + x)]; }

    IDirect3DDevice9* m_pDevice = nullptr;
    Font m_Font;
    CachedText m_Text;
    TuningControl m_Tuning;
    TuningControl::CDrawSettings m_Settings;
    std::vector<uint32_t> m_Pixels;
};
} // namespace

TEST_F(CachedTextTuningSinkTest, PassesTheFontAndTheBatchThrough)
{
    CachedText empty;
    CachedTextTuningSink noFont(empty);
    EXPECT_EQ(noFont.GetLineHeight(), 0);

    CachedTextTuningSink sink(m_Text);
    EXPECT_EQ(sink.GetLineHeight(), 8);
    EXPECT_EQ(sink.AddText("A = 1", 10.0f, 20.0f, kValues, 2.0f), 30);
    ASSERT_EQ(m_Text.GetEntries().size(), 1u);
    const TextEntry& entry = m_Text.GetEntries()[0];
    EXPECT_EQ(entry.text, "A = 1");
    EXPECT_EQ(entry.b, 1.0f);
    EXPECT_EQ(entry.a, 1.0f);
    EXPECT_EQ(entry.scale, 2.0f);
}

TEST_F(CachedTextTuningSinkTest, RowsSelectionAndBackgroundLandWhereTheLayoutPutsThem)
{
    ASSERT_TRUE(m_Tuning.LoadFromText("A.Count 5 (int)\r\nA.On 1 (bool)\r\nA.Zed 0 (bool)\r\nA.B.X 2 (int)\r\n", 2));
    m_Tuning.SetAllOpen(true);
    m_Tuning.SelectPath({"A", "B", "X"}, -1);
    // Rows: 0 root, 1 A, 2 B, 3 X, 4 Count, 5 On, 6 Zed; two either side of X are shown.
    ASSERT_EQ(m_Tuning.GetSelectedRow(), 3);
    Render();
    ASSERT_FALSE(m_Pixels.empty());
    const uint32_t clear = 0;
    const uint32_t background = Rgb(kBackground);

    struct Probe
    {
        const char* what;
        int x, y;
        uint32_t colour;
    };
    // A piece at pen (x, y) inks pixels x + 1, x + 2 and rows y + 1 to y + 6; a background spans from one pixel
    // before the row to its end, and from one line above to the row's line plus one.
    const Probe probes[] = {
        // Header "A.B.X" four lines above Pos.y, at Pos.x.
        {"header text", 5, 1, Rgb(kPath)},
        {"header background left", 3, 4, background},
        {"header background right", 19, 4, background},
        {"right of the header", 20, 4, clear},
        // The root row would sit at y 8: three rows from the selection, so not drawn.
        {"root row hidden", 5, 10, clear},
        // "- A" at depth 1, "- B" at depth 2, unselected branch colour.
        {"branch A", 11, 17, Rgb(kBranches)},
        {"branch A background", 9, 20, background},
        {"branch B", 17, 25, Rgb(kBranches)},
        // Selected "X = 2 (1)" at depth 3 and exactly Pos.y, lifted by the active-add colour.
        {"selected name", 23, 33, Rgb(Lifted(kLeaves))},
        {"selected equals", 29, 33, Rgb(Lifted(kLeaves))},
        {"selected value", 35, 33, Rgb(Lifted(kValues))},
        {"selected details", 41, 33, Rgb(Lifted(kDetails))},
        {"selected details end", 48, 38, Rgb(Lifted(kDetails))},
        {"between pieces", 26, 33, background},
        {"below the glyphs", 23, 39, background},
        {"selected row background end", 49, 36, background},
        {"right of the selected row", 50, 36, clear},
        // "Count = 5 (..)" one line below, unselected leaf, value and short details.
        {"leaf below", 17, 41, Rgb(kLeaves)},
        {"value below", 41, 41, Rgb(kValues)},
        {"details below", 47, 41, Rgb(kDetails)},
        {"row below background end", 58, 44, background},
        {"right of the row below", 59, 44, clear},
        // "On = true" two lines below; the third leaf below is beyond the rows shown.
        {"bool leaf", 17, 49, Rgb(kLeaves)},
        {"bool value", 32, 49, Rgb(kValues)},
        {"last background row", 17, 56, background},
        {"third row below hidden", 17, 58, clear},
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(At(probe.x, probe.y), probe.colour) << probe.what << " at " << probe.x << ", " << probe.y;
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetUndoDepth(), 0);
}

TEST_F(CachedTextTuningSinkTest, WithoutBackgroundOnlyTheTextIsDrawn)
{
    ASSERT_TRUE(m_Tuning.LoadFromText("L 1 (bool)\r\n", 2));
    m_Tuning.SelectPath({"L"}, -1);
    m_Settings.m_bBackground = false;
    Render();
    ASSERT_FALSE(m_Pixels.empty());
    // "L = true" selected at Pos.y, depth 1; a background would have filled the gap after "L" and the margin.
    EXPECT_EQ(At(11, 33), Rgb(Lifted(kLeaves)));
    EXPECT_EQ(At(14, 33), 0u);
    EXPECT_EQ(At(9, 36), 0u);
}
