/*
 * Computes smooth gradient noise over three coordinates. Each point is split into a lattice cell
 * and an offset inside it; the cell is hashed through a permutation table to pick a gradient for
 * each of its eight corners, and faded weights blend the eight results. The pattern repeats every
 * 256 cells on each axis. The table is filled by the first call, and a separate helper brings
 * large coordinates into one period beforehand.
 */
#include "Engine/PerlinNoise.h"

#include <cmath>

namespace
{
// The permutation of the reference improved noise, stored twice in a row on first use so hashes need no wrap.
const int kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// The deepest index is 255 + 255 + 1 = 511, so 512 entries just suffice.
int g_Permutation[512];
bool g_bPermutationReady = false;

// The lattice cell of a floored coordinate, modulo 256; coordinates beyond the int range (or not numbers) must not
// reach an undefined conversion.
int Cell(float floored)
{
    // The bound is the largest float below 2^31. The mask also wraps negative cells: -1 becomes
    // 255.
    if (std::fabs(floored) < 2147483520.0f)
        return static_cast<int>(floored) & 255;
    if (std::isnan(floored) || std::isinf(floored))
        return 0;
    // fmod keeps the sign of its input, so a remainder of -128 is moved up to 128.
    double wrapped = std::fmod(static_cast<double>(floored), 256.0);
    return static_cast<int>(wrapped < 0.0 ? wrapped + 256.0 : wrapped) & 255;
}

float Fade(float t)
{
    // Runs from 0 to 1 with zero slope at both ends, so neighbouring cells join without a crease;
    // 0.5 stays 0.5.
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float Lerp(float t, float a, float b)
{
    return a + t * (b - a);
}

float Gradient(int hash, float x, float y, float z)
{
    // The low four bits choose two of the three offsets and their signs: hash 0 gives x + y, hash
    // 13 gives z - y.
    int h = hash & 15;
    float u = h < 8 ? x : y;
    float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
    return ((h & 1) ? -u : u) + ((h & 2) ? -v : v);
}
} // namespace

float PerlinNoise3(float x, float y, float z)
{
    if (!g_bPermutationReady)
    {
        for (int i = 0; i < 512; ++i)
            g_Permutation[i] = kPermutation[i & 255];
        g_bPermutationReady = true;
    }
    const int* p = g_Permutation;

    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int X = Cell(fx), Y = Cell(fy), Z = Cell(fz);
    // From here on the coordinates are offsets within the cell. At a lattice point all three are
    // 0, and so is the noise.
    x -= fx;
    y -= fy;
    z -= fz;
    float u = Fade(x), v = Fade(y), w = Fade(z);

    int A = p[X] + Y, AA = p[A] + Z, AB = p[A + 1] + Z;
    int B = p[X + 1] + Y, BA = p[B] + Z, BB = p[B + 1] + Z;

    return Lerp(w,
                Lerp(v, Lerp(u, Gradient(p[AA], x, y, z), Gradient(p[BA], x - 1, y, z)),
                     Lerp(u, Gradient(p[AB], x, y - 1, z), Gradient(p[BB], x - 1, y - 1, z))),
                Lerp(v, Lerp(u, Gradient(p[AA + 1], x, y, z - 1), Gradient(p[BA + 1], x - 1, y, z - 1)),
                     Lerp(u, Gradient(p[AB + 1], x, y - 1, z - 1), Gradient(p[BB + 1], x - 1, y - 1, z - 1))));
}

float WrapNoiseCoordinate(double coordinate)
{
    // Reduced in double and narrowed only afterwards, so a large coordinate keeps its fraction. A
    // remainder of -0.25 becomes the period less 0.25.
    double wrapped = std::fmod(coordinate, kPerlinNoisePeriod);
    if (wrapped < 0.0)
        wrapped += kPerlinNoisePeriod;
    return static_cast<float>(wrapped);
}
