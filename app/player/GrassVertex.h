#pragma once
// A vertex of the generated grass: position, the sample's texture coordinates and the copy's size as a third one.
#include <windows.h>

struct GrassVertex
{
    // Position and one set of three texture coordinates.
    static constexpr DWORD kFVF = 0x10102;

    float x, y, z;
    float u, v;
    float scale;
};
static_assert(sizeof(GrassVertex) == 24, "the grass programs read 24-byte vertices");
