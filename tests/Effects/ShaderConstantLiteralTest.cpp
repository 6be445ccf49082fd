// A literal shader constant "(x, y, z, w)": the texts the description reader has always taken (a blank in the
// pattern matches any run of white space, also none; none may stand before a comma), each number read whole, and a
// number past the float range is the largest float of its sign, never an infinity.
#include "Engine/EffectVariable.h"
#include "Engine/EffectXmlReader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{
struct LiteralCase
{
    const char* text;
    float x, y, z, w;
};

struct RefusedCase
{
    const char* text;
};
} // namespace

TEST(ShaderConstantLiteral, NumbersAreReadWholeAndPastTheRangeHeldAtTheLargestFloat)
{
    const LiteralCase cases[] = {
        {"(1e39,0,0,0)", FLT_MAX, 0, 0, 0},
        {"(-1e39, 2, 3e38, -3.4028236e38)", -FLT_MAX, 2, 3e38f, -FLT_MAX},
        {"(1e5000000000,0,0,1)", FLT_MAX, 0, 0, 1},
        {"(inf,-infinity,0,0)", FLT_MAX, -FLT_MAX, 0, 0},
        {"(3.4028235e38,1e-50,0,0)", FLT_MAX, 0, 0, 0},
        {"(0.5,0.5,0.5,0.25)", 0.5f, 0.5f, 0.5f, 0.25f},
        {"( 1,\t2,\r\n3,   4)", 1, 2, 3, 4},
        {"(+1,-2,.5,1.)", 1, -2, 0.5f, 1},
        {"(0x10,0x1p-1,1E2,-0)", 16, 0.5f, 100, 0},
        // The closing parenthesis and what follows the fourth number are not looked at.
        {"(1,2,3,4", 1, 2, 3, 4},
        {"(1,2,3,4]tail", 1, 2, 3, 4},
        // An exponent mark with no digits is taken with its number, as before.
        {"(1e,2e+,3,4e-)", 1, 2, 3, 4},
    };
    for (const LiteralCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        EffectVariable variable("", "");
        ASSERT_TRUE(ParseFloat4Value(c.text, variable));
        const float* v = variable.GetVector();
        const float expected[4] = {c.x, c.y, c.z, c.w};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_TRUE(std::isfinite(v[i])) << i;
            EXPECT_EQ(v[i], expected[i]) << i;
        }
    }
}

TEST(ShaderConstantLiteral, TextsThatNeverReadAreStillRefused)
{
    const RefusedCase cases[] = {
        {" (1,2,3,4)"}, {"(1 ,2,3,4)"}, {"(1,2,3)"},   {"(1,2,3,)"},   {"(1,,2,3,4)"},    {"1,2,3,4"},
        {"(1,2,3,x)"},  {""},           {"(-,0,0,0)"}, {"(0x,0,0,0)"}, {"(infin,0,0,0)"}, {"(nan(1),0,0,0)"},
    };
    for (const RefusedCase& c : cases)
    {
        EffectVariable variable("", "");
        EXPECT_FALSE(ParseFloat4Value(c.text, variable)) << c.text;
    }
    EffectVariable variable("", "");
    EXPECT_FALSE(ParseFloat4Value(nullptr, variable));
}
