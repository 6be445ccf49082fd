// The debug overlay: what each shape adds, text and console, timed messages, graphs, labels with line breaks, a
// drawn frame read back from the target, bounded growth when no host ever starts a new frame, and console and label
// steps that stop at the ends of the int range.
#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/Log.h"
#include "GraphicsTestDevice.h"
#include "TestFontFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

namespace
{
// Each frame lasts exactly half a second, a value floats hold exactly, so countdowns in the tests
// end on a known draw whatever the real speed.
class FixedStepClock : public CTimer
{
  public:
    double GetTime() override { return 0.0; }
    double GetFrameTime() override { return 0.5; }
};

class DebugInfoTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_pDevice = GetGraphicsTestDevice();
        ASSERT_NE(m_pDevice, nullptr);
        // The font must be on disk before the overlay is constructed, since the constructor is
        // what looks for it.
        ASSERT_TRUE(WriteFile("SmallFont.fnt", StandardFontFile()));
        m_Info = std::make_unique<CDebugInfo>();
        ASSERT_NE(m_Info->GetFont().GetTexture(), nullptr);
        m_Info->SetTimerSource(&m_Clock);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
        // With both matrices identity, world coordinates are clip coordinates, which AtPixel
        // relies on.
        cache->SetTransform(D3DTS_VIEW, &identity);
        cache->SetTransform(D3DTS_PROJECTION, &identity);
    }
    // This also runs when an ASSERT in SetUp failed; deleting a file that was never written merely
    // fails.
    void TearDown() override { DeleteFileA("SmallFont.fnt"); }

    // Draws what is queued onto a black target and reads it back. It does not call BeginFrame, so
    // a test decides itself whether earlier shapes are still there.
    std::vector<uint32_t> Render()
    {
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        m_pDevice->BeginScene();
        m_Info->Draw();
        m_pDevice->EndScene();
        return ReadBackBuffer(m_pDevice);
    }

    // The world point that identity view and projection put on the given pixel.
    static D3DXVECTOR3 AtPixel(float x, float y)
    {
        // Maps 0 to kTargetWidth onto -1 to 1, and flips y because clip space points up: the top
        // row gives 1. A depth of 0.5 lies in the middle of the visible range 0 to 1.
        return D3DXVECTOR3(2.0f * x / kTargetWidth - 1.0f, 1.0f - 2.0f * y / kTargetHeight, 0.5f);
    }

    IDirect3DDevice9* m_pDevice = nullptr;
    // Declared before m_Info, so it is destroyed after the overlay that was given its address.
    FixedStepClock m_Clock;
    std::unique_ptr<CDebugInfo> m_Info;
};

using Runs = std::vector<std::pair<int, int>>;
const D3DXCOLOR kWhite(1, 1, 1, 1);
} // namespace

TEST_F(DebugInfoTest, LinesNumberTheirVerticesAndIndicesInOrder)
{
    m_Info->DrawLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXCOLOR(1, 0, 0, 0.5f));
    m_Info->DrawLine(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 1, 0), kWhite);
    const auto& lines = m_Info->GetLines();
    ASSERT_EQ(lines.GetVertices().size(), 4u);
    // The second line's indices go on at 2; starting again at 0 would draw the first line twice.
    EXPECT_EQ(lines.GetIndices(), (std::vector<uint32_t>{0, 1, 2, 3}));
    // The packed order is alpha, red, green, blue. Alpha 0.5 becomes 0.5 * 255 = 127.5, rounded to
    // 128, which is 0x80.
    EXPECT_EQ(lines.GetVertices()[0].color, 0x80FF0000u);
    EXPECT_FLOAT_EQ(lines.GetVertices()[3].y, 1.0f);
}

// Line counts are two vertices for each segment: a box has 12 edges, so 24. A grid of 2 by 1 cells
// needs 3 + 2 = 5 lines, so 10, and a zero cell count adds nothing. The arrow is made of triangles
// alone, 18 vertices for 6 of them.
TEST_F(DebugInfoTest, ShapesAddTheirLinesAndTriangles)
{
    struct Case
    {
        const char* name;
        std::function<void(CDebugInfo&)> draw;
        size_t lineVertices;
        size_t triangleVertices;
    };
    const D3DXVECTOR3 o(0, 0, 0);
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, 0.3f);
    const Case cases[] = {
        {"box", [&](CDebugInfo& d) { d.DrawBox(o, 1, 2, 3, kWhite); }, 24, 0},
        {"oriented box", [&](CDebugInfo& d) { d.DrawOrientedBox(o, D3DXVECTOR3(1, 2, 3), rotation, kWhite); }, 24, 0},
        {"diamond", [&](CDebugInfo& d) { d.DrawDiamond(o, 1, kWhite); }, 24, 0},
        {"circle", [&](CDebugInfo& d) { d.DrawCircle(o, 2, D3DXVECTOR3(0, 0.6f, 0.8f), kWhite); }, 80, 0},
        {"sphere", [&](CDebugInfo& d) { d.DrawSphere(o, 1, kWhite); }, 240, 0},
        {"cone", [&](CDebugInfo& d) { d.DrawCone(o, kWhite); }, 82, 0},
        {"cylinder", [&](CDebugInfo& d) { d.DrawCylinder(o, D3DXVECTOR3(0, 0, 1), 1, 2, true, true, kWhite, 0); }, 800,
         0},
        {"cylinder without spokes",
         [&](CDebugInfo& d) { d.DrawCylinder(o, D3DXVECTOR3(1, 0, 0), 1, 2, false, false, kWhite, 0); }, 480, 0},
        {"grid 2 x 0", [&](CDebugInfo& d) { d.DrawGrid(o, 4, 4, 2, 0, kWhite); }, 0, 0},
        {"grid 2 x 1", [&](CDebugInfo& d) { d.DrawGrid(o, 4, 4, 2, 1, kWhite); }, 10, 0},
        {"arrow", [&](CDebugInfo& d) { d.DrawArrow(o, D3DXVECTOR3(0, 0, 5), kWhite); }, 0, 18},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Empties the meshes, so the counts below belong to this case alone.
        m_Info->BeginFrame();
        c.draw(*m_Info);
        EXPECT_EQ(m_Info->GetLines().GetVertices().size(), c.lineVertices);
        EXPECT_EQ(m_Info->GetLines().GetIndices().size(), c.lineVertices);
        EXPECT_EQ(m_Info->GetTriangles().GetVertices().size(), c.triangleVertices);
    }
}

TEST_F(DebugInfoTest, TiltedCircleKeepsItsRadius)
{
    // The normal has length one (0.36 + 0.64 = 1) and lies along no axis, and the center is off
    // the origin. Circle axes that were not perpendicular or not of unit length would move some
    // vertices off the radius.
    m_Info->DrawCircle(D3DXVECTOR3(1, 2, 3), 2.0f, D3DXVECTOR3(0, 0.6f, 0.8f), kWhite);
    for (const DebugVertex& v : m_Info->GetLines().GetVertices())
        EXPECT_NEAR(std::sqrt((v.x - 1) * (v.x - 1) + (v.y - 2) * (v.y - 2) + (v.z - 3) * (v.z - 3)), 2.0f, 1e-4f);
}

TEST_F(DebugInfoTest, MeshBuffersGrowWithHeadroom)
{
    CDebugInfo::LineMesh mesh;
    mesh.Reserve(10, 10);
    // Ten asked for gives 12 and thirteen gives 15, which is a fifth more, rounded down. A request
    // that still fits, such as 12, leaves the capacity as it is.
    EXPECT_EQ(mesh.GetVertexCapacity(), 12);
    mesh.Reserve(12, 12);
    EXPECT_EQ(mesh.GetVertexCapacity(), 12);
    mesh.Reserve(13, 4);
    EXPECT_EQ(mesh.GetVertexCapacity(), 15);
    // Asking for only 4 indices does not shrink the buffer. The two capacities grow separately.
    EXPECT_EQ(mesh.GetIndexCapacity(), 12);
}

TEST_F(DebugInfoTest, TimedMessagesCountDownWithTheFrameTime)
{
    m_Info->SetConsole(10, 20, 14);
    m_Info->AddTimedMessage(2.0f, "%s %d", "left", 2);
    // Two seconds at half a second a draw leave 1.5, 1.0, 0.5 and then 0. The time comes off
    // before printing, so the fourth draw neither prints nor keeps the message.
    const int printedAt[] = {1, 1, 1, 0};
    for (int draw = 0; draw < 4; ++draw)
    {
        SCOPED_TRACE(draw);
        m_Info->BeginFrame();
        Render();
        // The cursor starts at 20 and moves 14 for each printed line. BeginFrame puts it back;
        // otherwise the second draw would read 28.
        EXPECT_EQ(m_Info->GetConsoleCursorY() - 20, 14 * printedAt[draw]);
        EXPECT_EQ(m_Info->GetTimedMessages().size(), size_t(printedAt[draw]));
    }
}

TEST_F(DebugInfoTest, GraphsDrawNewestValuesRightmostInsideTheirFrame)
{
    m_Info->DrawGraph(0, 0, 2, 10, "empty", 1.0f, kWhite, kWhite);
    // A graph without values still draws its frame, four lines of two vertices, and from then on
    // exists under its name.
    EXPECT_EQ(m_Info->GetScreenLines().GetVertices().size(), 8u);
    ASSERT_NE(m_Info->GetGraph("empty"), nullptr);

    m_Info->BeginFrame();
    for (float v : {1.0f, 2.0f, 3.0f})
        m_Info->AddGraphValue("fps", v);
    m_Info->DrawGraph(4, 6, 10, 12, "fps", 2.0f, kWhite, kWhite);
    const auto& vertices = m_Info->GetScreenLines().GetVertices();
    // Three values with two vertices each come first, followed by the 8 of the frame.
    ASSERT_EQ(vertices.size(), 14u);
    // mid = (12 - 2) / 2 + 6 + 1 = 12; the newest value 3 at x + 8.
    EXPECT_FLOAT_EQ(vertices[0].x, 12.0f);
    EXPECT_FLOAT_EQ(vertices[0].y, 12.0f);
    // A column rises from the middle by value times scale: 12 - 3 * 2 = 6 for the newest. The
    // oldest, value 1, stands two pixels further left and ends at 12 - 1 * 2 = 10.
    EXPECT_FLOAT_EQ(vertices[1].y, 6.0f);
    EXPECT_FLOAT_EQ(vertices[2].x, 11.0f);
    EXPECT_FLOAT_EQ(vertices[4].x, 10.0f);
    EXPECT_FLOAT_EQ(vertices[5].y, 10.0f);
}

TEST_F(DebugInfoTest, DrawsLinesShapesTextConsoleGraphsAndLabels)
{
    m_Info->BeginFrame();
    Render();
    EXPECT_EQ(m_Info->GetConsoleCursorY(), 0);

    m_Info->DrawScreenLine(0.0f, 2.0f, 128.0f, 2.0f, D3DXCOLOR(1, 0, 0, 1));
    m_Info->DrawLine(AtPixel(0, 60.5f), AtPixel(128, 60.5f), D3DXCOLOR(0, 1, 0, 1));
    m_Info->AddTriangle(AtPixel(100, 40), AtPixel(127, 40), AtPixel(127, 58), D3DXCOLOR(0, 0, 1, 1));
    m_Info->PrintText(60, 40, "AV", kWhite, false);
    m_Info->AddGraphValue("g", 3.0f);
    m_Info->DrawGraph(100, 6, 20, 20, "g", 1.0f, D3DXCOLOR(1, 1, 0, 1), D3DXCOLOR(1, 0, 1, 1));
    // The console's opaque box hides this line from x = 5 to 35.
    m_Info->DrawScreenLine(0.0f, 27.0f, 128.0f, 27.0f, D3DXCOLOR(1, 0, 0, 1));
    m_Info->SetConsole(10, 30, 14);
    m_Info->ConsolePrint("AA");
    std::vector<uint32_t> pixels = Render();
    ASSERT_FALSE(pixels.empty());
    // Pixels are stored row by row from the top.
    auto at = [&](int x, int y) { return pixels[size_t(y * kTargetWidth + x)]; };
    EXPECT_EQ(at(50, 2), 0xFF0000u);
    // The line lies at y 60.5, on the border between two rows, so either may be the lit one.
    EXPECT_EQ(at(50, 60) | at(50, 61), 0x00FF00u);
    EXPECT_EQ(at(125, 45), 0x0000FFu);
    // Two A glyphs are each 8 pixels wide and 10 apart, which leaves a gap of two dark pixels.
    EXPECT_EQ(LitRuns(pixels, 36), (Runs{{11, 18}, {21, 28}}));
    EXPECT_EQ(at(2, 27), 0xFF0000u);
    // The box is as black as the cleared target, so only the red line cut off between x 2 and x 50
    // shows that it was drawn.
    EXPECT_EQ(at(20, 27), 0u);
    EXPECT_EQ(at(50, 27), 0xFF0000u);
    // In "AV" the glyphs are only 8 apart, so their pixels join into one run of 16. Only the first
    // run is compared, because the blue triangle crosses this row as well.
    EXPECT_EQ(LitRuns(pixels, 45).front(), (std::pair<int, int>{61, 76}));
    // Graph frame in magenta, the value 3 as a yellow column from its middle (y 16) at x 118.
    EXPECT_EQ(at(100, 15), 0xFF00FFu);
    EXPECT_EQ(at(110, 6), 0xFF00FFu);
    // The column spans y 16 up to 16 - 3 = 13, so row 14 is inside it. Either of two neighboring
    // pixel columns may be lit.
    EXPECT_EQ(at(117, 14) | at(118, 14), 0xFFFF00u);
    // Draw has to undo each state change it saved, or the saved states would pile up from frame to
    // frame.
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetUndoDepth(), 0);
}

TEST_F(DebugInfoTest, LabelsBreakLinesAndSkipPointsBehindTheCamera)
{
    m_Info->SetConsole(0, 0, 16);
    m_Info->AddLabel(AtPixel(20, 4), "A\n\nA", kWhite, 1.0f);
    D3DXVECTOR3 behind = AtPixel(60, 4);
    // With identity projection a depth below zero lies before the near plane, so this label must
    // not show.
    behind.z = -0.5f;
    m_Info->AddLabel(behind, "A", kWhite, 1.0f);
    std::vector<uint32_t> pixels = Render();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(LitRuns(pixels, 8), (Runs{{21, 28}}));
    // The rows sampled are 16 apart, one line height. The blank middle line shows nothing but
    // still takes its step, which is why the second A is found at row 40.
    EXPECT_EQ(LitRuns(pixels, 24), Runs{});
    EXPECT_EQ(LitRuns(pixels, 40), (Runs{{21, 28}}));
    EXPECT_EQ(m_Info->GetLabelText().GetEntries().size(), 3u);
}

TEST_F(DebugInfoTest, TwoImmediatePrintsBothAppear)
{
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    m_pDevice->BeginScene();
    m_Info->PrintText(10, 4, "A", kWhite, true);
    m_Info->PrintAlignedText(60, 4, 0.0f, 0.0f, "V", kWhite, true);
    m_pDevice->EndScene();
    std::vector<uint32_t> pixels = ReadBackBuffer(m_pDevice);
    EXPECT_EQ(LitRuns(pixels, 8), (Runs{{11, 18}, {61, 68}}));
    // Immediate text is drawn at once, without Draw, and must leave nothing queued, or the next
    // Draw would print it a second time.
    EXPECT_TRUE(m_Info->GetText().GetEntries().empty());
}

TEST_F(DebugInfoTest, PrintfCutsLongLinesAndBeginFrameEmptiesThem)
{
    m_Info->Printf("%s", std::string(3000, 'x').c_str());
    m_Info->Printf("value %d%%", 5);
    ASSERT_TRUE(m_Info->HasPrintedLines());
    // The long line is cut at 2046 characters and still kept as an entry; it does not push out or
    // spoil the one after it.
    EXPECT_EQ(m_Info->GetPrintedLines().front().size(), 2046u);
    EXPECT_EQ(m_Info->GetPrintedLines().back(), "value 5%");
    m_Info->BeginFrame();
    EXPECT_FALSE(m_Info->HasPrintedLines());
}

TEST_F(DebugInfoTest, StaysBoundedWhenNoNewFrameIsEverStarted)
{
    m_Info->SetConsole(0, 0, 9);
    // No BeginFrame in the loop: the overlay itself has to limit each list, as nothing empties
    // them between the rounds.
    for (int frame = 0; frame < 20000; ++frame)
    {
        m_Info->DrawSphere(D3DXVECTOR3(0, 0, 0), 1.0f, kWhite);
        m_Info->DrawArrow(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), kWhite);
        m_Info->DrawScreenLine(0, 0, 1, 1, kWhite);
        m_Info->Printf("frame %d", frame);
        m_Info->ConsolePrint("AV");
        m_Info->AddLabel(D3DXVECTOR3(0, 0, 0.5f), "A", kWhite, 1.0f);
        m_Info->AddGraphValue("fps", float(frame));
        m_Info->AddTimedMessage(1000.0f, "message %d", frame);
    }
    EXPECT_LE(m_Info->GetLines().GetVertices().size(), CDebugInfo::kMaxMeshVertices);
    EXPECT_LE(m_Info->GetTriangles().GetVertices().size(), CDebugInfo::kMaxMeshVertices);
    EXPECT_LE(m_Info->GetPrintedLines().size(), CDebugInfo::kMaxPrintedLines);
    // At the limit the newest line must survive, so the oldest ones make way. The graph below
    // behaves the same.
    EXPECT_EQ(m_Info->GetPrintedLines().back(), "frame 19999");
    EXPECT_LE(m_Info->GetText().GetCharCount(), CDebugInfo::kMaxDeferredChars);
    EXPECT_LE(m_Info->GetLabels().size(), CDebugInfo::kMaxLabels);
    EXPECT_LE(m_Info->GetTimedMessages().size(), CDebugInfo::kMaxTimedMessages);
    ASSERT_EQ(m_Info->GetGraph("fps")->size(), CDebugInfo::kMaxGraphValues);
    EXPECT_EQ(m_Info->GetGraph("fps")->back(), 19999.0f);
    // Drawn twice without a new frame, so the full buffers must be usable again after one Draw.
    Render();
    Render();

    m_Info->BeginFrame();
    EXPECT_TRUE(m_Info->GetLines().GetVertices().empty());
    EXPECT_TRUE(m_Info->GetLabels().empty());
    EXPECT_EQ(m_Info->GetText().GetCharCount(), 0);
}

TEST(DebugInfoFonts, FallsBackToNewFontAndLogsWhenThereIsNone)
{
    // A plain TEST, since the fixture would write SmallFont.fnt and hide the fallback. The device
    // is therefore asked for here, before any overlay is made.
    ASSERT_NE(GetGraphicsTestDevice(), nullptr);
    DeleteFileA("SmallFont.fnt");
    DeleteFileA("NewFont.fnt");
    // The search starts at this length, so a message logged by an earlier test cannot satisfy it.
    size_t before = g_MainLog.GetText().size();
    {
        CDebugInfo info;
        EXPECT_NE(g_MainLog.GetText().find("CDebugInfo: FAILED to find any fonts", before), std::string::npos);
        // Without a font the width is zero, and the print calls must still return normally.
        EXPECT_EQ(info.GetTextWidth("AV"), 0);
        info.PrintText(0, 0, "AV", kWhite, false);
        info.ConsolePrint("AV");
    }
    ASSERT_TRUE(WriteFile("NewFont.fnt", StandardFontFile()));
    {
        CDebugInfo info;
        // Two advances of 10, less the 2 by which A and V are drawn together. The width shows that
        // NewFont.fnt was really loaded.
        EXPECT_EQ(info.GetTextWidth("AV"), 18);
        EXPECT_EQ(info.GetFontLineHeight(), 12);
    }
    DeleteFileA("NewFont.fnt");
}

TEST_F(DebugInfoTest, DeleteDebugInfoReleasesTheFontTextureAndIgnoresNull)
{
    DeleteDebugInfo(nullptr);
    CDebugInfo* info = new CDebugInfo();
    IDirect3DTexture9* texture = info->GetFont().GetTexture();
    ASSERT_NE(texture, nullptr);
    // Our own reference keeps the texture alive past the overlay, so that Release can be called on
    // it and its result read.
    texture->AddRef();
    DeleteDebugInfo(info);
    // Ours is the last reference once the overlay is gone.
    EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(DebugInfoTest, ConsoleSumsNearTheIntRangeStopAtItsEnds)
{
    const int w = m_Info->GetTextWidth("AA");
    ASSERT_GT(w, 0);
    struct Case
    {
        const char* what;
        int x, y, lineHeight;
        int prints;
        int cursor;
        // The box starts 5 left of and above the console and ends 5 right of the text and 3 below
        // the cursor. For the first case the cursor is 10 + 2 * 9 = 28 and the bottom 31. Each sum
        // stops at the int range on its own.
        RECT box;
    };
    const Case cases[] = {
        {"the shipped console", 500, 10, 9, 2, 28, {495, 5, 505 + w, 31}},
        {"a line step past the top", 10, 30, INT_MAX, 2, INT_MAX, {5, 25, 15 + w, INT_MAX}},
        {"a line step past the bottom", 10, -30, INT_MIN, 1, INT_MIN, {5, -35, 15 + w, INT_MIN + 3}},
        {"a column at the right end", INT_MAX - 10, 30, 14, 1, 44, {INT_MAX - 15, 25, INT_MAX, 47}},
        {"a column at the left and top ends",
         INT_MIN + 2,
         INT_MIN + 2,
         14,
         1,
         INT_MIN + 16,
         {INT_MIN, INT_MIN, INT_MIN + 7 + w, INT_MIN + 19}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Info->BeginFrame();
        m_Info->SetConsole(c.x, c.y, c.lineHeight);
        for (int i = 0; i < c.prints; ++i)
            m_Info->ConsolePrint("AA");
        EXPECT_EQ(m_Info->GetConsoleCursorY(), c.cursor);
        const RECT box = m_Info->GetConsoleBox();
        EXPECT_EQ(box.left, c.box.left);
        EXPECT_EQ(box.top, c.box.top);
        EXPECT_EQ(box.right, c.box.right);
        EXPECT_EQ(box.bottom, c.box.bottom);
    }

    // A line step past the top: the box reaches down past the target's last row and hides what lies under it.
    m_Info->BeginFrame();
    // Queued before the console, and covered by its box all the same.
    m_Info->DrawScreenLine(0.0f, 50.0f, 128.0f, 50.0f, D3DXCOLOR(1, 0, 0, 1));
    m_Info->SetConsole(10, 30, INT_MAX);
    m_Info->ConsolePrint("AA");
    const std::vector<uint32_t> pixels = Render();
    ASSERT_FALSE(pixels.empty());
    auto at = [&](int x, int y) { return pixels[size_t(y * kTargetWidth + x)]; };
    EXPECT_EQ(at(2, 50), 0xFF0000u);
    EXPECT_EQ(at(20, 50), 0u);
    EXPECT_EQ(at(20, kTargetHeight - 1), 0u);
    // The box's right edge is 10 + w + 5, so 14 + w is still covered and 16 + w is not.
    EXPECT_EQ(at(14 + w, 50), 0u);
    EXPECT_EQ(at(16 + w, 50), 0xFF0000u);
}

TEST_F(DebugInfoTest, LabelLinesNearTheIntRangeStopAtItsEnds)
{
    struct Case
    {
        const char* what;
        int lineHeight;
        const char* text;
        // The last line's offset from the first.
        int lastOffset;
    };
    // Twice 1 << 30 is one more than INT_MAX, so the third line already stops there. Upward, twice
    // the step is exactly INT_MIN and still fits, so a fourth line is needed to go past the end.
    const Case cases[] = {
        {"down past the int range", 1 << 30, "A\nA\nA", INT_MAX},
        {"up past the int range", -(1 << 30), "A\nA\nA\nA", INT_MIN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Info->BeginFrame();
        m_Info->SetConsole(0, 0, c.lineHeight);
        m_Info->AddLabel(AtPixel(20, 4), c.text, kWhite, 1.0f);
        Render();
        const std::vector<TextEntry>& entries = m_Info->GetLabelText().GetEntries();
        ASSERT_GE(entries.size(), 3u);
        EXPECT_FLOAT_EQ(entries[1].y, entries[0].y + float(c.lineHeight));
        // At this size a float cannot tell neighboring ints apart, but a sum that wrapped around
        // would land at the opposite end and fail clearly.
        EXPECT_FLOAT_EQ(entries.back().y, entries[0].y + float(c.lastOffset));
    }
}
