#pragma once
// The tuning editor drawn with the shell's text batch: text goes into the batch, which the shell draws after the
// editor, while the row backgrounds are filled at once and so end up behind the text.
#include "Engine/TuningTextSink.h"

class CachedText;

class CachedTextTuningSink : public TuningControl::CTextSink
{
  public:
    explicit CachedTextTuningSink(CachedText& text) : m_Text(text) {}

    // The batch's font line height; 0 while the batch has no font, so every row then sits at Pos.y.
    int GetLineHeight() override;
    int AddText(const std::string& text, float x, float y, const D3DCOLORVALUE& colour, float scale) override;
    // Through the device state cache's device; nothing when there is none.
    void DrawRect(int left, int top, int right, int bottom, const D3DCOLORVALUE& colour) override;

  private:
    CachedText& m_Text;
};
