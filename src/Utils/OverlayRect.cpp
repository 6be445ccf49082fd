#include "Engine/OverlayRect.h"

std::string OverlayValueName(const std::string& prefix, const char* field)
{
    std::string name = prefix;
    if (name.empty() || name.back() != '.')
        name += '.';
    return name + field;
}
