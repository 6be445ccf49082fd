// The object panel's format line for vertex formats that declare more texture sets than the format's size codes
// cover: the size words name sets 0-7, and every later set has code 0, two floats.
#include "Engine/CObjectInformationList.h"

#include <d3d9.h>
#include <gtest/gtest.h>

#include <string>

namespace
{
struct SetsCase
{
    DWORD fvf;
    std::string text;
};

std::string TwoFloatSets(int from, int to)
{
    std::string text;
    for (int k = from; k < to; ++k)
        text += "TEXCOORD" + std::to_string(k) + "(2) ";
    return text;
}
} // namespace

TEST(VertexFormatTextureSets, SetsPastTheEighthHaveSizeCodeZero)
{
    // Sizes 3 for set 1 and 1 for set 7 set bits of the size words; the position bits (2) would be read as set 8's
    // code by a shift that wrapped around.
    const DWORD sizes = D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE1(7);
    const std::string first8 = "TEXCOORD0(2) TEXCOORD1(3) " + TwoFloatSets(2, 7) + "TEXCOORD7(1) ";
    const SetsCase cases[] = {
        {D3DFVF_XYZ | D3DFVF_TEX8 | sizes, "S: POSITION " + first8},
        {D3DFVF_XYZ | (9 << D3DFVF_TEXCOUNT_SHIFT) | sizes, "S: POSITION " + first8 + "TEXCOORD8(2) "},
        {D3DFVF_XYZ | (12 << D3DFVF_TEXCOUNT_SHIFT) | sizes, "S: POSITION " + first8 + TwoFloatSets(8, 12)},
        {D3DFVF_XYZB5 | D3DFVF_NORMAL | (15 << D3DFVF_TEXCOUNT_SHIFT) | sizes,
         "S: POSITION_B5 NORMAL " + first8 + TwoFloatSets(8, 15)},
    };
    for (const SetsCase& c : cases)
    {
        ObjectInformationMesh mesh;
        mesh.fvf = c.fvf;
        EXPECT_EQ(FormatVertexFormat(mesh), c.text) << std::hex << c.fvf;
    }
}
