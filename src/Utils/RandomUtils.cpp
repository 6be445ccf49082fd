#include "Engine/RandomUtils.h"

#include <cstdlib>

float RandomFloat(float a, float b)
{
    // rand is at least 15 bits everywhere we build; mask so a wider one keeps the same range.
    const int r = std::rand() & 0x7FFF;
    return a + (b - a) * static_cast<float>(r) / 32767.0f;
}
