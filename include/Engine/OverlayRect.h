#pragma once
// A texture drawn as a screen rectangle whose place, size and opacity are tuning values.
#include "Engine/Log.h"

#include <d3d9.h>

#include <cmath>
#include <string>
#include <wrl/client.h>

class TuningControl;

// The value names of an overlay: the prefix, a dot unless it already ends with one, then the field.
std::string OverlayValueName(const std::string& prefix, const char* field);

// A tuning value as a whole number within [low, high]: NaN is 0 and anything outside (an infinity among them) is
// held at the nearer bound, so the conversion to int is always defined.
inline int ClampedOverlayInt(float value, float low, float high)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int>(value < low ? low : (value > high ? high : value));
}

// Hand-edited values files may hold any number. Positions and sizes are held within +-2^24, far past any screen:
// a corner (position plus size) stays in the int range, and every such number is exact as a float.
constexpr float kOverlayCoordinateLimit = 16777216.0f;

// Reads "<prefix>.Enable" and, when it is not 0, "X", "Y", "Width", "Height" and "Alpha" (each created with its
// default when missing), then draws the texture there with alpha blending. `tuning` offers
// GetFloat(path, default), which creates a missing value with the default and returns a pointer to it;
// `draw` takes the arguments of DrawScreenRect (device, rectangle, texture, alpha, source and destination
// blend, blend enable, colour). Any Direct3D texture type will do.
template <class TTexture, class TTuning, class TDraw>
void LoadOverlayRect(TTexture* texture, TTuning& tuning, const std::string& prefix, TDraw&& draw)
{
    if (*tuning.GetFloat(OverlayValueName(prefix, "Enable"), 0.0f) == 0.0f)
        return;
    const float limit = kOverlayCoordinateLimit;
    const int x = ClampedOverlayInt(*tuning.GetFloat(OverlayValueName(prefix, "X"), 200.0f), -limit, limit);
    const int y = ClampedOverlayInt(*tuning.GetFloat(OverlayValueName(prefix, "Y"), 10.0f), -limit, limit);
    const int width = ClampedOverlayInt(*tuning.GetFloat(OverlayValueName(prefix, "Width"), 300.0f), -limit, limit);
    const int height = ClampedOverlayInt(*tuning.GetFloat(OverlayValueName(prefix, "Height"), 300.0f), -limit, limit);
    // Edited values may leave the byte range; out there they would wrap to a wrong opacity.
    const int alpha = ClampedOverlayInt(*tuning.GetFloat(OverlayValueName(prefix, "Alpha"), 255.0f), 0.0f, 255.0f);

    Microsoft::WRL::ComPtr<IDirect3DDevice9> device;
    if (!texture || FAILED(texture->GetDevice(device.GetAddressOf())))
    {
        LogPrintf(&g_MainLog, "FAILED to draw overlay \"%s\": no texture device\n", prefix.c_str());
        return;
    }
    const RECT rect = {x, y, x + width, y + height};
    draw(device.Get(), rect, texture, static_cast<BYTE>(alpha), D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true,
         D3DCOLOR(0xFFFFFFFF));
}

// The overlay of the tuning values, drawn with DrawScreenRect.
void LoadOverlayRect(IDirect3DBaseTexture9* texture, TuningControl& tuning, const std::string& prefix);
