/*
 * Finds square roots by table lookup: FastSqrt halves the exponent with integer arithmetic and
 * takes the mantissa from a table that a static object fills during start-up.
 */
#include "Engine/FastSqrt.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Mantissa bits of the root, indexed by the lowest exponent bit and the top 15 mantissa bits of the argument.
std::uint32_t g_FastSqrtTable[65536];

std::uint32_t RootMantissa(std::uint32_t exponentField, std::uint32_t i)
{
    // Places i in the top 15 mantissa bits; the low 8 stay zero, which limits the precision of the
    // result.
    const std::uint32_t bits = (exponentField << 23) | (i << 8);
    float value;
    memcpy(&value, &bits, sizeof(value));
    const float root = static_cast<float>(std::sqrt(static_cast<double>(value)));
    std::uint32_t rootBits;
    memcpy(&rootBits, &root, sizeof(rootBits));
    return rootBits & 0x007FFFFF;
}

struct FastSqrtTableBuilder
{
    FastSqrtTableBuilder() { BuildFastSqrtTable(); }
} g_FastSqrtTableBuilder;
} // namespace

void BuildFastSqrtTable()
{
    for (std::uint32_t i = 0; i < 32768; ++i)
    {
        g_FastSqrtTable[32768 + i] = RootMantissa(127, i); // 1 to 2
        g_FastSqrtTable[i] = RootMantissa(128, i);         // 2 to 4
    }
}

float FastSqrt(float x)
{
    std::int32_t bits;
    memcpy(&bits, &x, sizeof(bits));
    if (bits == 0)
        return 0.0f;
    // For 4.0 (0x40800000) this gives 0x40000000, the exponent of 2.0; the index is 32768, whose
    // mantissa is 0, so the root is 2.0.
    const std::uint32_t exponent = static_cast<std::uint32_t>(((bits - 0x3F800000) >> 1) + 0x3F800000) & 0x7F800000;
    const std::uint32_t result = exponent | g_FastSqrtTable[(static_cast<std::uint32_t>(bits) >> 8) & 0xFFFF];
    float root;
    memcpy(&root, &result, sizeof(root));
    return root;
}
