// The clipper's fast normalisation follows the scene's convention at the ends of the float range: a vector no longer
// than FLT_EPSILON stays as it is, and one whose squared length overflows gives its direction, never NaNs.
#include "Engine/FrustumClipping.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{
struct NormalizeCase
{
    const char* what;
    D3DXVECTOR3 in;
    D3DXVECTOR3 out;
};

const NormalizeCase kCases[] = {
    {"zero", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {"a denormal", {1e-40f, 0.0f, -1e-40f}, {1e-40f, 0.0f, -1e-40f}},
    {"shorter than FLT_EPSILON", {1e-8f, -1e-8f, 1e-8f}, {1e-8f, -1e-8f, 1e-8f}},
    {"just longer than FLT_EPSILON", {0.0f, 2e-7f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    {"an ordinary vector", {3.0f, 0.0f, 4.0f}, {0.6f, 0.0f, 0.8f}},
    {"components near 1e30", {3e30f, 0.0f, -4e30f}, {0.6f, 0.0f, -0.8f}},
    {"one component near 1e30", {0.0f, 1e30f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    {"components near 1e30 of different sizes", {-2e30f, 2e30f, 1e30f}, {-2.0f / 3, 2.0f / 3, 1.0f / 3}},
    {"components at FLT_MAX", {FLT_MAX, FLT_MAX, -FLT_MAX}, {0.57735027f, 0.57735027f, -0.57735027f}},
    {"a small component beside a large one", {1e30f, 1e-30f, 0.0f}, {1.0f, 0.0f, 0.0f}},
};
} // namespace

TEST(NormalizeApproxEdges, ShortVectorsStayAndOverflowingOnesGiveTheirDirection)
{
    for (const NormalizeCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        D3DXVECTOR3 v = c.in;
        NormalizeApprox(&v);
        // The reciprocal estimate refined once is good to a few parts in a million.
        EXPECT_NEAR(v.x, c.out.x, 1e-5f);
        EXPECT_NEAR(v.y, c.out.y, 1e-5f);
        EXPECT_NEAR(v.z, c.out.z, 1e-5f);
        if (c.in == c.out)
        {
            // Kept bit for bit, not merely near.
            EXPECT_EQ(v.x, c.in.x);
            EXPECT_EQ(v.y, c.in.y);
            EXPECT_EQ(v.z, c.in.z);
        }
    }
}
