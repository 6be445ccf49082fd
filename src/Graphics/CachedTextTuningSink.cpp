#include "Engine/CachedTextTuningSink.h"

#include "Engine/CachedText.h"
#include "Engine/Font.h"

#include <climits>

int CachedTextTuningSink::GetLineHeight()
{
    const Font* font = m_Text.GetFont();
    if (!font)
        return 0;
    // The height comes from a font file; keep a corrupt one from turning negative in the row arithmetic.
    const uint32_t height = font->GetLineHeight();
    return height > uint32_t(INT_MAX) ? INT_MAX : int(height);
}

int CachedTextTuningSink::AddText(const std::string& text, float x, float y, const D3DCOLORVALUE& colour, float scale)
{
    return m_Text.AddText(text, x, y, colour.r, colour.g, colour.b, colour.a, scale);
}

void CachedTextTuningSink::DrawRect(int left, int top, int right, int bottom, const D3DCOLORVALUE& colour)
{
    Font::DrawRect(nullptr, left, top, right, bottom, colour.r, colour.g, colour.b, colour.a);
}
