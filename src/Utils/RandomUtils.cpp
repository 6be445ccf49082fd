#include "Engine/RandomUtils.h"

#include <cstdlib>

float RandomFloat(float a, float b)
{
    // rand is at least 15 bits everywhere we build; mask so a wider one keeps the same range.
    const int r = std::rand() & 0x7FFF;
    // In double, so that the ends come out as the bounds themselves and nothing rounds past them.
    return static_cast<float>(static_cast<double>(a) +
                              (static_cast<double>(b) - static_cast<double>(a)) * static_cast<double>(r) / 32767.0);
}
