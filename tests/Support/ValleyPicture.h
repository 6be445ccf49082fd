#pragma once
// What a rendered view of the shipped valley must show, whatever draws it.
#include <cstddef>
#include <cstdint>
#include <vector>

enum class ValleyPictureParts
{
    All,
    // The river's water is drawn by the scene application; a view drawn without it has grass where it runs.
    WithoutRiver
};

// Pixels are X8R8G8B8 rows of `width`. Checks that the picture is not flat, not mostly black, and holds forest,
// grass, river water below the horizon and sky in the upper third, with blue at the top and ground at the bottom.
void ExpectValleyPicture(const std::vector<std::uint32_t>& pixels, int width, int height,
                         ValleyPictureParts parts = ValleyPictureParts::All);
