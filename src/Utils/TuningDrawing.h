#pragma once
// Small helpers shared by the drawing of the editor's header, branch rows and leaf rows.
#include "Engine/TuningDrawSettings.h"
#include "Engine/TuningTextSink.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace TuningDrawing
{
using CDrawSettings = TuningControl::CDrawSettings;
using CTextSink = TuningControl::CTextSink;

// The selected row is its base colour lifted by the active-add colour.
inline D3DCOLORVALUE PieceColour(const D3DCOLORVALUE& base, const CDrawSettings& settings, bool selected)
{
    if (!selected)
        return base;
    D3DCOLORVALUE c;
    c.r = std::min(1.0f, base.r + settings.m_ActiveAdd.r);
    c.g = std::min(1.0f, base.g + settings.m_ActiveAdd.g);
    c.b = std::min(1.0f, base.b + settings.m_ActiveAdd.b);
    c.a = 1.0f;
    return c;
}

inline float LineStep(CTextSink& text, const CDrawSettings& settings)
{
    return static_cast<float>(text.GetLineHeight()) * settings.m_FontScale;
}

// Positions come from tuning values that may hold anything: each is worked out without overflow and then truncated
// to a whole pixel within the bound the settings' whole numbers get.
inline int Pixel(double position)
{
    return CDrawSettings::Truncate(position);
}

inline bool IsRowShown(int row, int selectedRow, const CDrawSettings& settings)
{
    return std::abs(static_cast<long long>(row) - selectedRow) <= settings.m_RowsShown;
}

inline int RowX(int depth, const CDrawSettings& settings)
{
    return Pixel(static_cast<float>(static_cast<long long>(settings.m_TabShift) * depth) + settings.m_PosX);
}

inline int RowY(int row, int selectedRow, CTextSink& text, const CDrawSettings& settings)
{
    return Pixel(static_cast<float>(static_cast<long long>(row) - selectedRow) * LineStep(text, settings) +
                 settings.m_PosY);
}

// Adds one piece and returns where the next one starts.
inline int AddPiece(CTextSink& text, const CDrawSettings& settings, const std::string& piece, int x, int y,
                    const D3DCOLORVALUE& base, bool selected)
{
    const int width = text.AddText(piece, static_cast<float>(x), static_cast<float>(y),
                                   PieceColour(base, settings, selected), settings.m_FontScale);
    return Pixel(static_cast<double>(x) + width);
}

inline void DrawBackground(CTextSink& text, const CDrawSettings& settings, int x, int y, int endX)
{
    if (!settings.m_bBackground)
        return;
    const float mx = settings.m_BackgroundDisplX;
    const float my = settings.m_BackgroundDisplY;
    text.DrawRect(Pixel(x - mx), Pixel(y - my), Pixel(endX + mx), Pixel(y + LineStep(text, settings) + my),
                  settings.m_Background);
}
} // namespace TuningDrawing
