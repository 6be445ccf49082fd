#pragma once
// The process-wide debug overlay: lines, translucent triangles, wire shapes, text, a console column, labels at 3D
// points and small graphs, collected from anywhere during a frame and drawn in one pass after the scene.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Engine/CLocalTimer.h"
#include "Engine/CachedText.h"
#include "Engine/Font.h"
#include "Engine/SimpleMesh.h"

class CDeviceStateCache;

struct DebugVertex
{
    float x, y, z;
    uint32_t color;
};
static_assert(sizeof(DebugVertex) == 16, "debug vertices are 16 bytes");

struct DebugScreenVertex
{
    float x, y, z, rhw;
    uint32_t color;
};
static_assert(sizeof(DebugScreenVertex) == 20, "debug screen vertices are 20 bytes");

struct DebugLabel
{
    D3DXVECTOR3 position;
    std::string text;
    D3DXCOLOR color;
    float scale;
};

struct TimedMessage
{
    float remaining;
    std::string text;
};

class CDebugInfo
{
  public:
    using LineMesh = SimpleMesh<DebugVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
    using ScreenLineMesh = SimpleMesh<DebugScreenVertex, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST>;
    using TriangleMesh = SimpleMesh<DebugVertex, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST>;

    // A host that never starts a new frame must not grow the overlay for the hours a screensaver runs; beyond
    // these the newest additions are dropped (graph values push the oldest out).
    static constexpr size_t kMaxMeshVertices = 1u << 20;
    static constexpr size_t kMaxPrintedLines = 4096;
    static constexpr int kMaxDeferredChars = 1 << 16;
    static constexpr size_t kMaxLabels = 4096;
    static constexpr size_t kMaxTimedMessages = 256;
    static constexpr size_t kMaxGraphValues = 4096;

    static CDebugInfo* GetInstance();
    // The overlay or null, without making one.
    static CDebugInfo* PeekInstance();
    // Replaces the overlay (null: none until the next GetInstance); the previous one is deleted.
    static void SetInstance(CDebugInfo* overlay);

    CDebugInfo();
    ~CDebugInfo();
    CDebugInfo(const CDebugInfo&) = delete;
    CDebugInfo& operator=(const CDebugInfo&) = delete;

    void DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color);
    void DrawScreenLine(float fromX, float fromY, float toX, float toY, const D3DXCOLOR& color);
    void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXCOLOR& color);
    // Three lines from the point along x, y and z, each of the given length.
    void DrawAxes(float size, const D3DXVECTOR3& point, const D3DXCOLOR& color);
    void DrawBox(const D3DXVECTOR3& centre, float width, float height, float depth, const D3DXCOLOR& color);
    void DrawBoxCorners(const D3DXVECTOR3* corners, const D3DXCOLOR& color);
    void DrawOrientedBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& matrix,
                         const D3DXCOLOR& color);
    void DrawDiamond(const D3DXVECTOR3& centre, float size, const D3DXCOLOR& color);
    void DrawCircle(const D3DXVECTOR3& centre, float radius, const D3DXVECTOR3& normal, const D3DXCOLOR& color);
    void DrawSphere(const D3DXVECTOR3& centre, float radius, const D3DXCOLOR& color);
    void DrawCone(const D3DXVECTOR3& base, const D3DXCOLOR& color);
    void DrawCylinder(const D3DXVECTOR3& baseCentre, const D3DXVECTOR3& axis, float radius, float length,
                      bool farSpokes, bool nearSpokes, const D3DXCOLOR& color, float startAngle);
    void DrawGrid(const D3DXVECTOR3& centre, float width, float height, int columns, int rows, const D3DXCOLOR& color);
    void DrawArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& color);

    void PrintText(unsigned x, unsigned y, const std::string& text, const D3DXCOLOR& color, bool immediate);
    void PrintAlignedText(unsigned x, unsigned y, float alignX, float alignY, const std::string& text,
                          const D3DXCOLOR& color, bool immediate);
    int GetTextWidth(const std::string& text) const;
    int GetFontLineHeight() const;
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool HasPrintedLines() const { return !m_PrintedLines.empty(); }
    void SetConsole(int x, int y, int lineHeight);
    void ConsolePrint(const std::string& text);
    void AddTimedMessage(float seconds, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void AddLabel(const D3DXVECTOR3& position, const std::string& text, const D3DXCOLOR& color, float scale);
    void AddGraphValue(const std::string& name, float value);
    void DrawGraph(int x, int y, int width, int height, const std::string& name, float scale, const D3DXCOLOR& color,
                   const D3DXCOLOR& frameColor);

    void Draw();
    void BeginFrame();
    void UpdateTimedMessages();
    void DrawLabels();
    void SetLineStates();

    // Read access for hosts and diagnostics.
    const LineMesh& GetLines() const { return m_Lines; }
    const ScreenLineMesh& GetScreenLines() const { return m_ScreenLines; }
    const TriangleMesh& GetTriangles() const { return m_Triangles; }
    const CachedText& GetText() const { return m_Text; }
    const CachedText& GetLabelText() const { return m_LabelText; }
    const std::list<std::string>& GetPrintedLines() const { return m_PrintedLines; }
    const std::vector<TimedMessage>& GetTimedMessages() const { return m_TimedMessages; }
    const std::vector<DebugLabel>& GetLabels() const { return m_Labels; }
    const std::vector<float>* GetGraph(const std::string& name) const;
    int GetConsoleCursorY() const { return m_ConsoleCursorY; }
    int GetConsoleWidth() const { return m_ConsoleWidth; }
    // The opaque box that Draw puts behind this frame's console lines, in pixels.
    RECT GetConsoleBox() const;
    Font& GetFont() { return m_Font; }
    // Lets a host whose fonts live elsewhere load one after construction.
    bool LoadFont(const char* path);
    // Replaces the clock the timed messages count down with (the frame clock by default).
    void SetTimerSource(CTimer* source);

  private:
    void AddLineVertexPair(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t color);
    bool HasRoomFor(size_t meshVertices, size_t added) const { return meshVertices + added <= kMaxMeshVertices; }

    CDeviceStateCache* m_pStateCache;
    IDirect3DDevice9* m_pDevice = nullptr;
    LineMesh m_Lines;
    ScreenLineMesh m_ScreenLines;
    TriangleMesh m_Triangles;
    Font m_Font;
    CachedText m_Text;
    CachedText m_ImmediateText;
    CachedText m_LabelText;
    std::vector<DebugLabel> m_Labels;
    std::map<std::string, std::vector<float>> m_Graphs;
    int m_ConsoleX = 0;
    int m_ConsoleY = 0;
    int m_ConsoleWidth = 0;
    int m_LineHeight = 0;
    int m_ConsoleCursorY = 0;
    std::list<std::string> m_PrintedLines;
    std::vector<TimedMessage> m_TimedMessages;
    CLocalTimer m_Timer;
};

// Destroys an overlay object and frees it; nothing for null. The process-wide instance goes through it too.
void DeleteDebugInfo(CDebugInfo* info);
