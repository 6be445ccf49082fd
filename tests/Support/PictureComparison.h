#pragma once
// Two pictures of the same view drawn in ways that may legitimately move a few pixels, compared with a stated bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PictureDifference
{
    // Pixels whose colour changed.
    size_t differing = 0;
    // Changed pixels whose new colour is not found around them in the first picture.
    size_t unexplained = 0;
    // The first unexplained pixel, for the failure message.
    int x = -1;
    int y = -1;
    std::uint32_t was = 0;
    std::uint32_t now = 0;

    std::string Describe() const;
};

// Pixels are X8R8G8B8 rows of `width`; the top byte is ignored. A changed pixel is explained when every channel of
// its new colour lies within that channel's range over the pixels at most `radius` away (a square) in the first
// picture, widened by `levels` on both sides: it took the colour of a surface beside it, as where two triangles meet,
// or a shade rounded a level or two the other way.
PictureDifference ComparePictures(const std::vector<std::uint32_t>& first, const std::vector<std::uint32_t>& again,
                                  int width, int height, int radius, int levels);

// Whether `colour` at (x, y) is explained by the first picture around it, as above.
bool IsColourBeside(const std::vector<std::uint32_t>& first, int width, int height, int x, int y, std::uint32_t colour,
                    int radius, int levels);
