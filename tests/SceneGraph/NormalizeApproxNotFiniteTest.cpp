// A vector with a component that is no number or infinite stays as it is, bit for bit, wherever that component
// stands and whatever the others are: a large finite component beside it must not scale it, nor a short length
// make it anything else.
#include "Engine/FrustumClipping.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct NotFiniteCase
{
    const char* what;
    D3DXVECTOR3 v;
};

const NotFiniteCase kCases[] = {
    {"NaN after a component near 1e30", {1e30f, kNaN, 0.0f}},
    {"NaN last after two large components", {3e30f, -4e30f, kNaN}},
    {"NaN first before a large component", {kNaN, 1e30f, 0.0f}},
    {"NaN beside an ordinary vector", {3.0f, kNaN, 4.0f}},
    {"NaN beside zeros", {0.0f, 0.0f, kNaN}},
    {"NaN beside FLT_MAX", {FLT_MAX, kNaN, -FLT_MAX}},
    {"a negative NaN", {1e30f, 0.0f, -kNaN}},
    {"infinite after a large component", {1e30f, 0.0f, kInf}},
    {"minus infinity first", {-kInf, 2.0f, 1.0f}},
    {"infinity and NaN", {kInf, kNaN, 1e30f}},
    {"every component NaN", {kNaN, kNaN, kNaN}},
};
} // namespace

TEST(NormalizeApproxNotFinite, AVectorWithAnyComponentThatIsNoNumberOrInfiniteStays)
{
    for (const NotFiniteCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        D3DXVECTOR3 v = c.v;
        NormalizeApprox(&v);
        // NaN never compares equal: the bits are what must be kept.
        EXPECT_EQ(0, std::memcmp(&v, &c.v, sizeof(v))) << v.x << " " << v.y << " " << v.z;
    }
}
