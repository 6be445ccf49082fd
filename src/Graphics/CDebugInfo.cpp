/*
 * Collects debug lines, triangles, text, labels, timed messages and graphs during a frame and
 * draws them together. The shape methods break their figures into line pairs or triangles and
 * append them to shared batches, which Draw renders under its own device states. BeginFrame
 * empties what belongs to one frame, so it has to run before the frame's first drawing call, and
 * Draw after the last. Immediate text is the exception and is drawn within the call. Timed
 * messages and graph series outlive the frame, and one process-wide holder owns the current
 * overlay.
 */
#include "Engine/CDebugInfo.h"
#include "Engine/ProcessObjectOrder.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/DXUtil.h"
#include "Engine/FloatToInt.h"
#include "Engine/Log.h"
#include "Engine/TimeUtils.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace
{
// Shared by every caller; the overlay runs on the main thread only.
char g_PrintfBuffer[2048];
char g_TimedMessageBuffer[2048];

uint32_t ToColor(const D3DXCOLOR& color)
{
    return PackColor(color.r, color.g, color.b, color.a);
}

using DebugInfoOwner = std::unique_ptr<CDebugInfo, void (*)(CDebugInfo*)>;

DebugInfoOwner g_DebugInfoHolder TARNWICK_PROCESS_OBJECT(3){nullptr, DeleteDebugInfo};

DebugInfoOwner& DebugInfoHolder()
{
    return g_DebugInfoHolder;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The console's position and line step are tuning values, which may be anywhere in the int range: its sums and
// products are taken in 64 bits, and a result past the int range is the range's nearer end.
int ToIntRange(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}
} // namespace

// Creates the overlay on first use. The holder keeps ownership, so callers must not delete the
// returned pointer, and a later SetInstance with another overlay makes it dangle.
CDebugInfo* CDebugInfo::GetInstance()
{
    DebugInfoOwner& holder = DebugInfoHolder();
    if (!holder)
    {
        // A first use from inside the constructor may have installed one meanwhile; the newest wins, and the one it
        // replaces goes through DeleteDebugInfo.
        DebugInfoOwner created(new CDebugInfo(), DeleteDebugInfo);
        holder = std::move(created);
    }
    return holder.get();
}

// Unlike GetInstance this creates nothing, so the result is null until an overlay exists.
CDebugInfo* CDebugInfo::PeekInstance()
{
    return DebugInfoHolder().get();
}

// Takes ownership of the overlay and deletes the one it replaces; null just removes the current
// one.
void CDebugInfo::SetInstance(CDebugInfo* overlay)
{
    // Installing the overlay already in place must not delete it.
    if (DebugInfoHolder().get() != overlay)
        DebugInfoHolder().reset(overlay);
}

void DeleteDebugInfo(CDebugInfo* info)
{
    delete info;
}

CDebugInfo::CDebugInfo() : m_pStateCache(CDeviceStateCache::GetInstance()), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    // The three text batches share one font object, so LoadFont changes the font for all of them.
    m_Text.SetFont(&m_Font);
    m_Text.SetPointFiltering();
    m_ImmediateText.SetFont(&m_Font);
    m_ImmediateText.SetPointFiltering();
    m_LabelText.SetFont(&m_Font);
    m_LabelText.SetPointFiltering();
    // The second font is tried only if the first fails to load. If both fail, the overlay is still
    // constructed and the failure is only logged.
    if (!m_Font.LoadFromFile("SmallFont.fnt") && !m_Font.LoadFromFile("NewFont.fnt"))
        LogPrintf(&g_MainLog, "CDebugInfo: FAILED to find any fonts\n");
    m_ConsoleX = 0;
    m_ConsoleY = 0;
    m_ConsoleWidth = 0;
    m_LineHeight = 0;
    m_ConsoleCursorY = 0;
}

CDebugInfo::~CDebugInfo() = default;

bool CDebugInfo::LoadFont(const char* path)
{
    return m_Font.LoadFromFile(path);
}

// Replaces the whole local timer, so timed messages count down by the new source from then on. The
// constructor starts with the global timer.
void CDebugInfo::SetTimerSource(CTimer* source)
{
    m_Timer = CLocalTimer(1.0f, 0.0f, source);
}

const std::vector<float>* CDebugInfo::GetGraph(const std::string& name) const
{
    // Uses find rather than the index operator so that asking for an unknown graph does not add an
    // empty one. The returned pointer is null in that case.
    auto found = m_Graphs.find(name);
    return found == m_Graphs.end() ? nullptr : &found->second;
}

void CDebugInfo::AddLineVertexPair(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t color)
{
    // Room is checked for both ends at once, so a full batch drops the whole line and never keeps
    // a single vertex, which would shift the pairing of the lines after it. The larger shapes are
    // built from such pairs, so a shape that meets the limit is drawn in part.
    if (!HasRoomFor(m_Lines.GetVertices().size(), 2))
        return;
    m_Lines.AddIndex(m_Lines.AddVertex({from.x, from.y, from.z, color}));
    m_Lines.AddIndex(m_Lines.AddVertex({to.x, to.y, to.z, color}));
}

void CDebugInfo::DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color)
{
    AddLineVertexPair(from, to, ToColor(color));
}

void CDebugInfo::DrawScreenLine(float fromX, float fromY, float toX, float toY, const D3DXCOLOR& color)
{
    if (!HasRoomFor(m_ScreenLines.GetVertices().size(), 2))
        return;
    uint32_t packed = ToColor(color);
    // These positions are screen pixels, unlike the world positions in m_Lines, and so they go
    // into a batch of their own with a fourth coordinate of 1.
    m_ScreenLines.AddIndex(m_ScreenLines.AddVertex({fromX, fromY, 0.0f, 1.0f, packed}));
    m_ScreenLines.AddIndex(m_ScreenLines.AddVertex({toX, toY, 0.0f, 1.0f, packed}));
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXCOLOR& color)
{
    // As with lines, a triangle is added whole or not at all, so the batch stays a multiple of
    // three vertices.
    if (!HasRoomFor(m_Triangles.GetVertices().size(), 3))
        return;
    uint32_t packed = ToColor(color);
    m_Triangles.AddIndex(m_Triangles.AddVertex({a.x, a.y, a.z, packed}));
    m_Triangles.AddIndex(m_Triangles.AddVertex({b.x, b.y, b.z, packed}));
    m_Triangles.AddIndex(m_Triangles.AddVertex({c.x, c.y, c.z, packed}));
}

void CDebugInfo::DrawAxes(float size, const D3DXVECTOR3& point, const D3DXCOLOR& color)
{
    DrawLine(point, point + D3DXVECTOR3(size, 0.0f, 0.0f), color);
    DrawLine(point, point + D3DXVECTOR3(0.0f, size, 0.0f), color);
    DrawLine(point, point + D3DXVECTOR3(0.0f, 0.0f, size), color);
}

void CDebugInfo::DrawBox(const D3DXVECTOR3& centre, float width, float height, float depth, const D3DXCOLOR& color)
{
    float hx = width * 0.5f;
    float hy = height * 0.5f;
    float hz = depth * 0.5f;
    // The order matters to DrawBoxCorners: 0 to 3 go round the face at +hz, and 4 to 7 go round
    // the face at -hz in the same order, so corner i + 4 lies opposite corner i.
    D3DXVECTOR3 corners[8] = {
        {centre.x - hx, centre.y - hy, centre.z + hz}, {centre.x - hx, centre.y + hy, centre.z + hz},
        {centre.x + hx, centre.y + hy, centre.z + hz}, {centre.x + hx, centre.y - hy, centre.z + hz},
        {centre.x - hx, centre.y - hy, centre.z - hz}, {centre.x - hx, centre.y + hy, centre.z - hz},
        {centre.x + hx, centre.y + hy, centre.z - hz}, {centre.x + hx, centre.y - hy, centre.z - hz}};
    DrawBoxCorners(corners, color);
}

void CDebugInfo::DrawBoxCorners(const D3DXVECTOR3* c, const D3DXCOLOR& color)
{
    // The first four edges close one face, the next four close the other, and the last four join
    // each corner to its counterpart. Corners given in another order would produce diagonals
    // instead of edges.
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};
    uint32_t packed = ToColor(color);
    for (const auto& edge : kEdges)
        AddLineVertexPair(c[edge[0]], c[edge[1]], packed);
}

void CDebugInfo::DrawOrientedBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& matrix,
                                 const D3DXCOLOR& color)
{
    float hx = size.x * 0.5f;
    float hy = size.y * 0.5f;
    float hz = size.z * 0.5f;
    const D3DXVECTOR3 local[8] = {{-hx, -hy, +hz}, {-hx, +hy, +hz}, {+hx, +hy, +hz}, {+hx, -hy, +hz},
                                  {-hx, -hy, -hz}, {-hx, +hy, -hz}, {+hx, +hy, -hz}, {+hx, -hy, -hz}};
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
    {
        // TransformNormal applies the rotation and scale of the matrix but not its translation, so
        // the box is placed by centre alone. The corner order is the one DrawBox uses.
        D3DXVec3TransformNormal(&corners[i], &local[i], &matrix);
        corners[i] += centre;
    }
    DrawBoxCorners(corners, color);
}

void CDebugInfo::DrawDiamond(const D3DXVECTOR3& centre, float size, const D3DXCOLOR& color)
{
    float h = size * 0.5f;
    D3DXVECTOR3 square[4] = {{centre.x - h, centre.y - h, centre.z},
                             {centre.x + h, centre.y - h, centre.z},
                             {centre.x + h, centre.y + h, centre.z},
                             {centre.x - h, centre.y + h, centre.z}};
    // The tips stand one and a half times as far from the centre as the sides of the square: with
    // a size of 2, h is 1, the square spans -1 to 1 in x and y, and the tips are at 1.5 above and
    // below.
    D3DXVECTOR3 top(centre.x, centre.y, centre.z + 1.5f * h);
    D3DXVECTOR3 bottom(centre.x, centre.y, centre.z - 1.5f * h);
    uint32_t packed = ToColor(color);
    for (int i = 0; i < 4; ++i)
    {
        // Each corner gives one side of the square and one line to each tip, twelve lines in all.
        // The modulo joins the last corner back to the first.
        AddLineVertexPair(square[i], square[(i + 1) % 4], packed);
        AddLineVertexPair(square[i], top, packed);
        AddLineVertexPair(square[i], bottom, packed);
    }
}

void CDebugInfo::DrawCircle(const D3DXVECTOR3& centre, float radius, const D3DXVECTOR3& normal, const D3DXCOLOR& color)
{
    // Builds two directions in the plane of the circle. A normal close to +Z is crossed with Y,
    // because its cross product with Z would be nearly zero and could not be normalized reliably.
    D3DXVECTOR3 u = normal.z > 0.9f ? Cross(normal, D3DXVECTOR3(0, 1, 0)) : Cross(normal, D3DXVECTOR3(0, 0, 1));
    u = Normalized(u);
    // This vector is not normalized, so the normal has to be of unit length; otherwise the circle
    // becomes an ellipse.
    D3DXVECTOR3 w = Cross(normal, u);
    uint32_t packed = ToColor(color);
    // One fortieth of a full turn in radians, so the 40 segments close the circle.
    const float step = 0.15707964f;
    for (int k = 0; k < 40; ++k)
    {
        float t = float(k) * step;
        float t2 = t + step;
        D3DXVECTOR3 a = centre + radius * (u * std::cos(t) + w * std::sin(t));
        D3DXVECTOR3 b = centre + radius * (u * std::cos(t2) + w * std::sin(t2));
        AddLineVertexPair(a, b, packed);
    }
}

void CDebugInfo::DrawSphere(const D3DXVECTOR3& centre, float radius, const D3DXCOLOR& color)
{
    // Three circles around the coordinate axes stand for the sphere, at a cost of 120 lines.
    DrawCircle(centre, radius, D3DXVECTOR3(1, 0, 0), color);
    DrawCircle(centre, radius, D3DXVECTOR3(0, 1, 0), color);
    DrawCircle(centre, radius, D3DXVECTOR3(0, 0, 1), color);
}

void CDebugInfo::DrawCone(const D3DXVECTOR3& base, const D3DXCOLOR& color)
{
    const D3DXVECTOR3 up(0, 0, 1);
    // The cone has a fixed size and direction: its tip is one unit above the base in z, and its
    // base radius is 0.1.
    D3DXVECTOR3 apex = base + up;
    D3DXVECTOR3 u = Normalized(Cross(up, D3DXVECTOR3(0, 1, 0)));
    D3DXVECTOR3 w = Normalized(Cross(u, up));
    uint32_t packed = ToColor(color);
    D3DXVECTOR3 previous;
    // The step is a twentieth of a turn, so point 20 falls on point 0 and closes the ring. The
    // first pass has no previous point and adds only its line to the apex, which makes 20 ring
    // segments and 21 lines to the apex.
    for (int i = 0; i <= 20; ++i)
    {
        float t = float(i) * 0.31415927f;
        D3DXVECTOR3 point = base + 0.1f * (u * std::cos(t) + w * std::sin(t));
        if (i >= 1)
            AddLineVertexPair(previous, point, packed);
        AddLineVertexPair(apex, point, packed);
        previous = point;
    }
}

void CDebugInfo::DrawCylinder(const D3DXVECTOR3& baseCentre, const D3DXVECTOR3& axis, float radius, float length,
                              bool farSpokes, bool nearSpokes, const D3DXCOLOR& color, float startAngle)
{
    // The same choice of plane directions as in DrawCircle. The axis should be of unit length,
    // since it scales both w and the offset to the far end.
    D3DXVECTOR3 u = axis.z > 0.9f ? Cross(axis, D3DXVECTOR3(0, 1, 0)) : Cross(axis, D3DXVECTOR3(0, 0, 1));
    u = Normalized(u);
    D3DXVECTOR3 w = Cross(axis, u);
    D3DXVECTOR3 along = length * axis;
    uint32_t packed = ToColor(color);
    // One eightieth of a turn. Each step adds a segment of both rims and a line along the side, so
    // a cylinder takes 240 lines before spokes, and each spoke option adds 80 more. Such shapes
    // fill the line batch quickly.
    const float step = 0.07853982f;
    for (int k = 0; k < 80; ++k)
    {
        // The start angle turns the points around the axis, which moves the side lines and spokes
        // while the rims keep their outline.
        float t = startAngle + float(k) * step;
        float t2 = t + step;
        D3DXVECTOR3 p0 = baseCentre + radius * (u * std::cos(t) + w * std::sin(t));
        D3DXVECTOR3 p1 = baseCentre + radius * (u * std::cos(t2) + w * std::sin(t2));
        D3DXVECTOR3 q0 = p0 + along;
        D3DXVECTOR3 q1 = p1 + along;
        AddLineVertexPair(p0, p1, packed);
        if (nearSpokes)
            AddLineVertexPair(baseCentre, p0, packed);
        AddLineVertexPair(q0, q1, packed);
        if (farSpokes)
            AddLineVertexPair(baseCentre, q0, packed);
        AddLineVertexPair(p0, q0, packed);
    }
}

void CDebugInfo::DrawGrid(const D3DXVECTOR3& centre, float width, float height, int columns, int rows,
                          const D3DXCOLOR& color)
{
    // Fewer than one cell either way draws nothing, which also keeps the divisions below from
    // dividing by zero.
    if (columns < 1 || rows < 1)
        return;
    uint32_t packed = ToColor(color);
    // A grid of n cells needs n + 1 lines, hence the inclusive bound. With a centre x of 0, a
    // width of 10 and 5 columns, the lines stand at -5, -3, -1, 1, 3 and 5.
    for (int i = 0; i <= columns; ++i)
    {
        float x = centre.x - width / 2 + float(i) * (width / float(columns));
        AddLineVertexPair(D3DXVECTOR3(x, centre.y + height / 2, centre.z),
                          D3DXVECTOR3(x, centre.y - height / 2, centre.z), packed);
    }
    for (int j = 0; j <= rows; ++j)
    {
        float y = centre.y - height / 2 + float(j) * (height / float(rows));
        AddLineVertexPair(D3DXVECTOR3(centre.x + width / 2, y, centre.z),
                          D3DXVECTOR3(centre.x - width / 2, y, centre.z), packed);
    }
}

void CDebugInfo::DrawArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color)
{
    D3DXVECTOR3 d = Normalized(to - from);
    // A side direction at right angles to the arrow. An arrow pointing almost straight along +Z is
    // crossed with Y instead, as its product with Z would vanish.
    D3DXVECTOR3 u =
        d.z < 0.99f ? Normalized(Cross(d, D3DXVECTOR3(0, 0, 1))) : Normalized(Cross(d, D3DXVECTOR3(0, 1, 0)));
    D3DXVECTOR3 w = Normalized(Cross(d, u));
    // The head begins at the target and reaches one unit beyond it, so the point of the arrow is
    // past the given end.
    D3DXVECTOR3 tip = to + d;
    // The head is two triangles, and the shaft two strips 0.2 wide of two triangles each. Both
    // pairs cross at right angles, so the arrow keeps some visible width from the side. Draw turns
    // culling off, so the winding of these triangles does not matter.
    AddTriangle(to - 0.5f * u, to + 0.5f * u, tip, color);
    AddTriangle(to - 0.5f * w, to + 0.5f * w, tip, color);
    AddTriangle(from - 0.1f * u, from + 0.1f * u, to + 0.1f * u, color);
    AddTriangle(to + 0.1f * u, to - 0.1f * u, from - 0.1f * u, color);
    AddTriangle(from - 0.1f * w, from + 0.1f * w, to + 0.1f * w, color);
    AddTriangle(to + 0.1f * w, to - 0.1f * w, from - 0.1f * w, color);
}

void CDebugInfo::PrintText(unsigned x, unsigned y, const std::string& text, const D3DXCOLOR& color, bool immediate)
{
    // Immediate text has its own batch, which is emptied first, so drawing it neither repeats
    // earlier immediate text nor flushes the deferred text waiting in m_Text.
    if (immediate)
    {
        m_ImmediateText.Clear();
        m_ImmediateText.AddText(text, float(x), float(y), color.r, color.g, color.b, color.a, 1.0f);
        m_ImmediateText.Draw();
        return;
    }
    // Text that would pass the limit is dropped whole rather than cut. Console lines and timed
    // messages come through here as well and share the same allowance.
    if (m_Text.GetCharCount() + int(text.size()) > kMaxDeferredChars)
        return;
    m_Text.AddText(text, float(x), float(y), color.r, color.g, color.b, color.a, 1.0f);
}

void CDebugInfo::PrintAlignedText(unsigned x, unsigned y, float alignX, float alignY, const std::string& text,
                                  const D3DXCOLOR& color, bool immediate)
{
    if (immediate)
    {
        m_ImmediateText.Clear();
        m_ImmediateText.AddAlignedText(text.c_str(), float(x), float(y), alignX, alignY, color.r, color.g, color.b,
                                       color.a, 1.0f);
        m_ImmediateText.Draw();
        return;
    }
    if (m_Text.GetCharCount() + int(text.size()) > kMaxDeferredChars)
        return;
    m_Text.AddAlignedText(text.c_str(), float(x), float(y), alignX, alignY, color.r, color.g, color.b, color.a, 1.0f);
}

int CDebugInfo::GetTextWidth(const std::string& text) const
{
    return FloatToInt(m_Text.GetTextWidth(text.c_str(), 1.0f));
}

int CDebugInfo::GetFontLineHeight() const
{
    return int(m_Font.GetLineHeight());
}

void CDebugInfo::Printf(const char* format, ...)
{
    std::fill(std::begin(g_PrintfBuffer), std::end(g_PrintfBuffer), 0);
    va_list args;
    va_start(args, format);
    // At most 2046 characters and a terminator are written; longer text is cut.
    std::vsnprintf(g_PrintfBuffer, 2047, format, args);
    va_end(args);
    // When the list is full the oldest line makes way for the new one, whereas AddTimedMessage and
    // AddLabel refuse the new entry.
    if (m_PrintedLines.size() >= kMaxPrintedLines)
        m_PrintedLines.pop_front();
    m_PrintedLines.emplace_back(g_PrintfBuffer);
}

void CDebugInfo::SetConsole(int x, int y, int lineHeight)
{
    m_ConsoleX = x;
    m_ConsoleY = y;
    m_LineHeight = lineHeight;
    // Setting the console also moves the cursor back to its top, so lines printed later in the
    // frame start from the new position.
    m_ConsoleCursorY = y;
}

void CDebugInfo::ConsolePrint(const std::string& text)
{
    PrintText(unsigned(m_ConsoleX), unsigned(m_ConsoleCursorY), text, D3DXCOLOR(1, 1, 1, 1), false);
    // With a line height of zero the cursor stays in place: lines overlap, and Draw takes the
    // console for empty and leaves out its background.
    m_ConsoleCursorY = ToIntRange(std::int64_t(m_ConsoleCursorY) + m_LineHeight);
    // Keeps the widest line printed so far. BeginFrame does not reset it, so the background does
    // not shrink when shorter lines follow.
    m_ConsoleWidth = std::max(m_ConsoleWidth, GetTextWidth(text));
}

void CDebugInfo::AddTimedMessage(float seconds, const char* format, ...)
{
    std::fill(std::begin(g_TimedMessageBuffer), std::end(g_TimedMessageBuffer), 0);
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_TimedMessageBuffer, 2047, format, args);
    va_end(args);
    // The text is not shown here: UpdateTimedMessages prints it to the console on each Draw until
    // its seconds run out.
    if (m_TimedMessages.size() >= kMaxTimedMessages)
        return;
    m_TimedMessages.push_back({seconds, g_TimedMessageBuffer});
}

void CDebugInfo::AddLabel(const D3DXVECTOR3& position, const std::string& text, const D3DXCOLOR& color, float scale)
{
    if (m_Labels.size() >= kMaxLabels)
        return;
    m_Labels.push_back({position, text, color, scale});
}

void CDebugInfo::AddGraphValue(const std::string& name, float value)
{
    std::vector<float>& series = m_Graphs[name];
    series.push_back(value);
    // Only the newest values fit on screen; older ones would only grow the series for the whole run.
    if (series.size() > kMaxGraphValues)
        series.erase(series.begin(), series.begin() + (series.size() - kMaxGraphValues));
}

void CDebugInfo::DrawGraph(int x, int y, int width, int height, const std::string& name, float scale,
                           const D3DXCOLOR& color, const D3DXCOLOR& frameColor)
{
    // Positions and sizes may lie anywhere in the int range: every sum and difference is taken wide and stops at the
    // range's ends, as the console's do.
    const std::int64_t left = x;
    const std::int64_t top = y;
    PrintText(unsigned(ToIntRange(left + 1)), unsigned(ToIntRange(top + 1)), name, color, false);
    // The index operator adds an empty series for an unknown name, so the frame and title are
    // drawn even before the first value arrives.
    const std::vector<float>& series = m_Graphs[name];
    // The zero line, halfway down the inside of the frame: with y at 10 and a height of 102 it is
    // 100 / 2 + 10 + 1 = 61.
    const float mid = float(ToIntRange((std::int64_t(height) - 2) / 2 + top + 1));
    const std::int64_t columns = std::int64_t(width) - 2;
    const std::int64_t n = std::int64_t(series.size());
    for (std::int64_t i = 0; i < columns && i < n; ++i)
    {
        // Values are read from the newest backwards and placed from right to left, one pixel each.
        // With x at 0 and a width of 100, the newest stands at 98 and the 98th at 1, so the
        // columns stay between the frame's sides.
        const float v = series[size_t(n - 1 - i)];
        const float px = float(ToIntRange(left + width - 2 - i));
        // Screen y grows downwards, so subtracting makes positive values rise. The height is not
        // limited to the frame; the scale has to keep it inside.
        DrawScreenLine(px, mid, px, mid - v * scale, color);
    }
    const float x0 = float(x);
    const float y0 = float(y);
    const float x1 = float(ToIntRange(left + width));
    const float y1 = float(ToIntRange(top + height));
    DrawScreenLine(x0, y0, x1, y0, frameColor);
    DrawScreenLine(x0, y0, x0, y1, frameColor);
    DrawScreenLine(x1, y0, x1, y1, frameColor);
    DrawScreenLine(x0, y1, x1, y1, frameColor);
}

void CDebugInfo::UpdateTimedMessages()
{
    float frameTime = float(m_Timer.GetFrameTime());
    size_t kept = 0;
    for (size_t i = 0; i < m_TimedMessages.size(); ++i)
    {
        TimedMessage& message = m_TimedMessages[i];
        // Time is taken off before the check, so with frames of 0.2 seconds a message of 0.5 is
        // printed twice, at 0.3 and 0.1 left, and dropped on the third Draw.
        message.remaining -= frameTime;
        if (message.remaining > 0.0f)
        {
            // Printing comes before the move below, which may leave the text of the old slot
            // empty.
            ConsolePrint(message.text);
            // Live messages slide down over expired ones, keeping their order, and the resize cuts
            // off the rest. The test avoids moving a message onto itself.
            if (kept != i)
                m_TimedMessages[kept] = std::move(message);
            ++kept;
        }
    }
    m_TimedMessages.resize(kept);
}

void CDebugInfo::DrawLabels()
{
    m_LabelText.Clear();
    for (const DebugLabel& label : m_Labels)
    {
        D3DXVECTOR3 screen;
        ProjectToScreen(&screen, &label.position);
        // A label without a positive projected depth is skipped.
        if (screen.z <= 0.0f)
            continue;
        size_t start = 0;
        int line = 0;
        while (true)
        {
            size_t end = label.text.find('\n', start);
            std::string part = label.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // Each line of a label is a separate text entry, starting on a whole pixel. For "a\nb"
            // and a line height of 12, b is placed 12 below a. The step is the console's line
            // height and does not follow the label's scale.
            m_LabelText.AddText(part, std::floor(screen.x),
                                std::floor(screen.y) + float(ToIntRange(std::int64_t(line) * m_LineHeight)),
                                label.color.r, label.color.g, label.color.b, label.color.a, label.scale);
            if (end == std::string::npos)
                break;
            start = end + 1;
            ++line;
        }
    }
    m_LabelText.Draw();
}

// Makes the device draw plain vertex colours: no lighting, fog, texture or blending, with stage 1
// disabled so that only the diffuse colour of stage 0 counts.
void CDebugInfo::SetLineStates()
{
    CDeviceStateCache* cache = m_pStateCache;
    if (m_pDevice)
        m_pDevice->SetPixelShader(nullptr);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    cache->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    cache->SetRenderState(D3DRS_LIGHTING, FALSE);
    cache->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    if (m_pDevice)
        m_pDevice->SetTexture(0, nullptr);
}

void CDebugInfo::Draw()
{
    CDeviceStateCache* cache = m_pStateCache;
    // The device is fetched on first need and then kept. Without one, Draw returns before changing
    // any state or counting down a message.
    if (!m_pDevice)
        m_pDevice = cache->GetDevice();
    if (!m_pDevice)
        return;
    // The states set through the cache from here on are undone by PopStates, so a new early return
    // must not be placed between the two.
    cache->PushStates();
    SetLineStates();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Line and triangle positions are already in world space, so the world transform has to be the
    // identity.
    cache->SetTransform(D3DTS_WORLD, &identity);
    cache->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_Lines.Render();
    m_ScreenLines.Render();

    // Triangles set their states in full again, now with blending on and alpha taken from the
    // vertex colour. Culling is off so that both sides show.
    m_pDevice->SetPixelShader(nullptr);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    cache->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    cache->SetRenderState(D3DRS_LIGHTING, FALSE);
    cache->SetRenderState(D3DRS_LASTPIXEL, TRUE);
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetTexture(1, nullptr);
    m_Triangles.Render();

    // This has to come before the background and m_Text are drawn, since it adds console lines
    // that move the cursor and may widen the box.
    UpdateTimedMessages();
    DrawLabels();
    // A cursor that has not moved means no console lines this frame, and so no background.
    if (m_ConsoleCursorY != m_ConsoleY)
    {
        const RECT box = GetConsoleBox();
        DrawScreenRect(m_pDevice, box, nullptr, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false, 0);
    }
    // Text comes after the background so that it lies on top of it.
    m_Text.Draw();
    cache->PopStates();
}

RECT CDebugInfo::GetConsoleBox() const
{
    // A margin of 5 on the left, top and right, and 3 below the cursor. A console at 10, 20 with a
    // width of 100 and three lines of 12 has its cursor at 56, which gives the box 5, 15, 115, 59.
    return {ToIntRange(std::int64_t(m_ConsoleX) - 5), ToIntRange(std::int64_t(m_ConsoleY) - 5),
            ToIntRange(std::int64_t(m_ConsoleX) + m_ConsoleWidth + 5), ToIntRange(std::int64_t(m_ConsoleCursorY) + 3)};
}

// Draw leaves the batches filled, so without this call the next Draw would show the same shapes
// and text again. Timed messages and graph series are left alone because they span frames.
void CDebugInfo::BeginFrame()
{
    m_Lines.Clear();
    m_ScreenLines.Clear();
    m_Triangles.Clear();
    m_Text.Clear();
    m_Labels.clear();
    m_ConsoleCursorY = m_ConsoleY;
    m_PrintedLines.clear();
}
