/*
 * Builds and orders a list of display modes: AddDisplayMode filters each candidate, and
 * SortDisplayModes orders the result with CompareDisplayModes.
 */
#include "DisplayModes.h"

#include <cstdlib>

// A positive result puts left after right, so 1920 x 1080 comes before 1280 x 1024. Comparing
// instead of subtracting avoids wraparound in the unsigned sizes.
int __cdecl CompareDisplayModes(const void* a, const void* b)
{
    const D3DDISPLAYMODE& left = *static_cast<const D3DDISPLAYMODE*>(a);
    const D3DDISPLAYMODE& right = *static_cast<const D3DDISPLAYMODE*>(b);
    if (left.Width != right.Width)
        return left.Width < right.Width ? 1 : -1;
    if (left.Height != right.Height)
        return left.Height < right.Height ? 1 : -1;
    const int leftFormat = static_cast<int>(left.Format);
    const int rightFormat = static_cast<int>(right.Format);
    if (leftFormat != rightFormat)
        return leftFormat > rightFormat ? 1 : -1;
    return 0;
}

bool AddDisplayMode(std::vector<D3DDISPLAYMODE>& modes, const D3DDISPLAYMODE& mode, size_t capacity)
{
    // Both limits must hold: 800 x 400 is refused for its height.
    if (mode.Width < 640 || mode.Height < 480)
        return false;
    for (const D3DDISPLAYMODE& known : modes)
    {
        if (known.Width == mode.Width && known.Height == mode.Height && known.Format == mode.Format)
            return false;
    }
    if (modes.size() >= capacity)
        return false;
    D3DDISPLAYMODE added = mode;
    // Duplicates are judged without the refresh rate, so the rate of whichever came first would be
    // arbitrary.
    added.RefreshRate = 0;
    modes.push_back(added);
    return true;
}

void SortDisplayModes(std::vector<D3DDISPLAYMODE>& modes)
{
    // An empty vector's data pointer may be null, which qsort should not be given.
    if (!modes.empty())
        std::qsort(modes.data(), modes.size(), sizeof(D3DDISPLAYMODE), CompareDisplayModes);
}

int FormatBitsPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
        return 16;
    default:
        return 0;
    }
}
