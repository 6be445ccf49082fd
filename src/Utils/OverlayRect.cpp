#include "Engine/OverlayRect.h"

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
    LoadOverlayRect(texture, tuning, prefix, DrawScreenRect);
}
