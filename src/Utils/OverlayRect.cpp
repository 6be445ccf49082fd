#include "Engine/OverlayRect.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/DXUtil.h"
#include "Engine/TuningControl.h"

std::string OverlayValueName(const std::string& prefix, const char* field)
{
    std::string name = prefix;
    if (name.empty() || name.back() != '.')
        name += '.';
    return name + field;
}

void LoadOverlayRect(IDirect3DBaseTexture9* texture, TuningControl& tuning, const std::string& prefix)
{
    LoadOverlayRect(texture, tuning, prefix,
                    [&prefix](IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* drawn, BYTE alpha,
                              D3DBLEND source, D3DBLEND destination, bool blend, D3DCOLOR color) {
                        // The drawing sets its states through the state cache, which must be working on this
                        // device: on another one (or none) they would land elsewhere.
                        if (CDeviceStateCache::GetInstance()->GetDevice() != device)
                        {
                            LogPrintf(&g_MainLog,
                                      "FAILED to draw overlay \"%s\": its texture is not of the device in use\n",
                                      prefix.c_str());
                            return;
                        }
                        DrawScreenRect(device, rect, drawn, alpha, source, destination, blend, color);
                    });
}
