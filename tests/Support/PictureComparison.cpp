/*
 * Compares two pictures pixel by pixel and sorts the changed pixels into explained and unexplained
 * ones. ComparePictures asks IsColourBeside about each changed pixel, always against the first
 * picture, and keeps the place and colours of the first one that fails; Describe turns the result
 * into one line for a test message.
 */
#include "PictureComparison.h"

#include <algorithm>
#include <cstdio>

namespace
{
int Channel(std::uint32_t pixel, int shift)
{
    return int(pixel >> shift & 0xFF);
}
} // namespace

bool IsColourBeside(const std::vector<std::uint32_t>& first, int width, int height, int x, int y, std::uint32_t colour,
                    int radius, int levels)
{
    for (int shift : {16, 8, 0})
    {
        // The range starts inverted so that the first pixel read sets both ends. The square is
        // clipped to the picture, so a corner pixel of a 10 x 10 picture with radius 1 looks at 4
        // pixels, not 9.
        int low = 255;
        int high = 0;
        for (int v = std::max(y - radius, 0); v <= std::min(y + radius, height - 1); ++v)
        {
            for (int u = std::max(x - radius, 0); u <= std::min(x + radius, width - 1); ++u)
            {
                const int c = Channel(first[size_t(v) * width + u], shift);
                low = std::min(low, c);
                high = std::max(high, c);
            }
        }
        const int c = Channel(colour, shift);
        // With neighbours from 100 to 120 and levels 2, values 98 to 122 pass; one channel outside
        // its range is enough to fail.
        if (c < low - levels || c > high + levels)
            return false;
    }
    return true;
}

std::string PictureDifference::Describe() const
{
    char text[160];
    if (unexplained == 0)
        std::snprintf(text, sizeof(text), "%zu pixels differ, each in colours beside it", differing);
    else
        std::snprintf(text, sizeof(text), "%zu pixels differ, %zu unexplained, the first at (%d, %d): %06X, was %06X",
                      differing, unexplained, x, y, unsigned(now & 0xFFFFFF), unsigned(was & 0xFFFFFF));
    return text;
}

PictureDifference ComparePictures(const std::vector<std::uint32_t>& first, const std::vector<std::uint32_t>& again,
                                  int width, int height, int radius, int levels)
{
    PictureDifference difference;
    const size_t count = size_t(width) * size_t(height);
    if (width <= 0 || height <= 0 || first.size() != count || again.size() != count)
    {
        // Pictures of other sizes explain nothing of each other.
        difference.differing = difference.unexplained = std::max({count, first.size(), again.size()});
        return difference;
    }
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const std::uint32_t was = first[size_t(y) * width + x] & 0xFFFFFF;
            const std::uint32_t now = again[size_t(y) * width + x] & 0xFFFFFF;
            if (was == now)
                continue;
            ++difference.differing;
            if (IsColourBeside(first, width, height, x, y, now, radius, levels))
                continue;
            // The old count is tested, so only the first unexplained pixel in row order is
            // recorded.
            if (difference.unexplained++ == 0)
            {
                difference.x = x;
                difference.y = y;
                difference.was = was;
                difference.now = now;
            }
        }
    }
    return difference;
}
