/*
 * Lets the tuning tests observe TuningControl from outside, through the log, the bytes on disk,
 * the tree and the drawing calls. A log capture has to be constructed before the call it watches,
 * because it only marks a position in the shared log. The file helpers work in binary, so line
 * ends reach the comparisons unchanged. The sink stands in for the real drawing target and gathers
 * its pieces until the test looks at them.
 */
#pragma once
// Helpers shared by the tuning tests: log capture, a small tree fixture and a recording text sink.
#include "Engine/Log.h"
#include "Engine/TuningBranch.h"
#include "Engine/TuningControl.h"
#include "Engine/TuningDrawSettings.h"
#include "Engine/TuningLeaf.h"
#include "Engine/TuningTextSink.h"
#include "Engine/TuningVisibleFilter.h"

#include <windows.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// What the main log received since construction.
class TuningLogCapture
{
  public:
    TuningLogCapture() : m_Start(g_MainLog.GetText().size()) {}
    std::string Text() const
    {
        const std::string text = g_MainLog.GetText();
        // If the log has become shorter than the mark, it was emptied in between, and its whole
        // text is returned.
        return text.size() >= m_Start ? text.substr(m_Start) : text;
    }
    size_t Count(const std::string& needle) const
    {
        const std::string text = Text();
        size_t n = 0;
        // Moving on by one character also counts matches that overlap: "aa" is found twice in
        // "aaa".
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }

  private:
    size_t m_Start;
};

// A file that can't be opened gives an empty string, just as an empty file does.
inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Also true for a folder of that name.
inline bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Names of the leaves directly under a branch, in list order.
inline std::vector<std::string> LeafNames(const TuningControl::CBranch& branch)
{
    std::vector<std::string> names;
    for (const auto& entry : branch.GetLeaves())
        names.push_back(entry.first);
    return names;
}

// Takes the values as they are now, which can differ from the loaded ones that GetLoaded gives.
inline std::vector<float> CurrentValues(const TuningControl::CLeaf& leaf)
{
    std::vector<float> values;
    for (const TuningControl::CValue& value : leaf.GetValues())
        values.push_back(value.GetFloat());
    return values;
}

// Keeps what the editor draws, piece by piece.
class RecordingTextSink : public TuningControl::CTextSink
{
  public:
    struct Piece
    {
        std::string text;
        float x, y;
        D3DCOLORVALUE colour;
        float scale;
    };
    struct Rect
    {
        int left, top, right, bottom;
    };

    explicit RecordingTextSink(int lineHeight = 10, int charWidth = 6)
        : m_LineHeight(lineHeight), m_CharWidth(charWidth)
    {
    }
    int GetLineHeight() override { return m_LineHeight; }
    int AddText(const std::string& text, float x, float y, const D3DCOLORVALUE& colour, float scale) override
    {
        m_Pieces.push_back({text, x, y, colour, scale});
        // The width is cut to whole units: three characters of width 6 at scale 1.5 give 27.
        return static_cast<int>(static_cast<float>(text.size() * m_CharWidth) * scale);
    }
    void DrawRect(int left, int top, int right, int bottom, const D3DCOLORVALUE&) override
    {
        m_Rects.push_back({left, top, right, bottom});
    }

    // The texts of all pieces at one height, in drawing order.
    std::vector<std::string> TextsAt(float y) const
    {
        std::vector<std::string> texts;
        for (const Piece& piece : m_Pieces)
        {
            // Exact comparison works when y is the same float that was passed to AddText, for
            // example one taken from Rows.
            if (piece.y == y)
                texts.push_back(piece.text);
        }
        return texts;
    }
    std::set<float> Rows() const
    {
        // The set drops repeated heights and sorts them, so its size is the number of different
        // rows.
        std::set<float> rows;
        for (const Piece& piece : m_Pieces)
            rows.insert(piece.y);
        return rows;
    }

    std::vector<Piece> m_Pieces;
    std::vector<Rect> m_Rects;

  private:
    int m_LineHeight;
    int m_CharWidth;
};
