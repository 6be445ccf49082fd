#pragma once
// Where the tuning editor puts its text and background rectangles: the shell's text batch and font.
#include "Engine/TuningControl.h"

#include <windows.h>

#include <d3d9types.h>

#include <string>

class TuningControl::CTextSink
{
  public:
    virtual ~CTextSink() = default;
    // Line height of the font in pixels, before scaling.
    virtual int GetLineHeight() = 0;
    // Queues the text at (x, y); returns its width at that scale in whole pixels.
    virtual int AddText(const std::string& text, float x, float y, const D3DCOLORVALUE& colour, float scale) = 0;
    // Draws a filled, alpha-blended rectangle at once.
    virtual void DrawRect(int left, int top, int right, int bottom, const D3DCOLORVALUE& colour) = 0;
};
