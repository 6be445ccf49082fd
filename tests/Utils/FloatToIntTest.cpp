// Whole numbers from any float or double: truncated toward zero inside the target's range, NaN as 0, and the nearer
// end of the range past it, the infinities included.
#include "Engine/FloatToInt.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct IntCase
{
    double value;
    int expected;
};

struct UnsignedCase
{
    double value;
    unsigned expected;
};

struct ByteCase
{
    double value;
    // An int rather than a byte type, so a failure prints a number and not a character.
    int expected;
};
} // namespace

TEST(FloatToInt, DoublesAtTheEdgesOfTheIntRange)
{
    // A plain cast of NaN or of a value whose whole part does not fit an int is undefined in C++,
    // so these rows pin down what the function must return instead. 2147483647.999 still truncates
    // into the range, while 2147483648.0 is the first value that has to be clamped; both give
    // INT_MAX.
    const IntCase cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.5, 0},
        {-0.5, 0},
        {-0.999999, 0},
        {1.9, 1},
        {-1.9, -1},
        {2147483647.0, INT_MAX},
        {2147483647.999, INT_MAX},
        {2147483648.0, INT_MAX},
        {3e9, INT_MAX},
        {-2147483648.0, INT_MIN},
        {-2147483648.999, INT_MIN},
        {-2147483649.0, INT_MIN},
        {-3e9, INT_MIN},
        {DBL_MAX, INT_MAX},
        {-DBL_MAX, INT_MIN},
        {kInf, INT_MAX},
        {-kInf, INT_MIN},
        {kNaN, 0},
        {-kNaN, 0},
        {DBL_MIN, 0},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(FloatToInt(c.value), c.expected) << c.value;
}

TEST(FloatToInt, FloatsAtTheEdgesOfTheIntRange)
{
    // The floats next to 2^31 on either side, and the ends themselves.
    const float below = std::nextafter(2147483648.0f, 0.0f);
    // Floats are 128 apart just below 2^31 and 256 apart just above it, so below is 2147483520 and
    // beyond is -2147483904.
    const float beyond = std::nextafter(-2147483648.0f, -FLT_MAX);
    EXPECT_EQ(FloatToInt(below), 2147483520);
    // INT_MAX itself has no float: the nearest one is 2^31, already out of range. INT_MIN is
    // exactly -2^31 and does have one, so the two ends are not symmetrical.
    EXPECT_EQ(FloatToInt(2147483648.0f), INT_MAX);
    EXPECT_EQ(FloatToInt(-below), -2147483520);
    EXPECT_EQ(FloatToInt(-2147483648.0f), INT_MIN);
    EXPECT_EQ(FloatToInt(beyond), INT_MIN);
    EXPECT_EQ(FloatToInt(-0.5f), 0);
    EXPECT_EQ(FloatToInt(2.9f), 2);
    EXPECT_EQ(FloatToInt(FLT_MAX), INT_MAX);
    EXPECT_EQ(FloatToInt(-FLT_MAX), INT_MIN);
    EXPECT_EQ(FloatToInt(std::numeric_limits<float>::infinity()), INT_MAX);
    EXPECT_EQ(FloatToInt(-std::numeric_limits<float>::infinity()), INT_MIN);
    EXPECT_EQ(FloatToInt(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(FloatToInt(std::numeric_limits<float>::denorm_min()), 0);
}

TEST(FloatToInt, UnsignedFromDoublesAndFloats)
{
    // Values between -1 and 0 reach 0 by truncation, those from -1 down by clamping. 2147483648.0
    // is one more than INT_MAX, so a conversion that went through int would fail on that row.
    const UnsignedCase cases[] = {
        {0.0, 0u},
        {-0.5, 0u},
        {-0.999999, 0u},
        {-1.0, 0u},
        {-3e9, 0u},
        {2147483648.0, 2147483648u},
        {4294967295.0, UINT_MAX},
        {4294967295.999, UINT_MAX},
        {4294967296.0, UINT_MAX},
        {1e300, UINT_MAX},
        {kInf, UINT_MAX},
        {-kInf, 0u},
        {kNaN, 0u},
    };
    for (const UnsignedCase& c : cases)
        EXPECT_EQ(FloatToUnsigned(c.value), c.expected) << c.value;
    // The largest float below 2^32 is 256 less than it, which gives 4294967040.
    EXPECT_EQ(FloatToUnsigned(std::nextafter(4294967296.0f, 0.0f)), 4294967040u);
    EXPECT_EQ(FloatToUnsigned(4294967296.0f), UINT_MAX);
    EXPECT_EQ(FloatToUnsigned(-0.5f), 0u);
    EXPECT_EQ(FloatToUnsigned(std::numeric_limits<float>::quiet_NaN()), 0u);
}

TEST(FloatToInt, BytesFromDoublesAndFloats)
{
    // Past 255 the result has to stay at 255 and not wrap: keeping just the low eight bits would
    // turn 256 into 0 and 300 into 44.
    const ByteCase cases[] = {
        {0.0, 0},     {-0.9, 0},    {-1.0, 0},    {-300.0, 0}, {127.5, 127}, {255.0, 255}, {255.99, 255},
        {256.0, 255}, {300.0, 255}, {1e300, 255}, {kInf, 255}, {-kInf, 0},   {kNaN, 0},
    };
    for (const ByteCase& c : cases)
        EXPECT_EQ(FloatToByte(c.value), c.expected) << c.value;
    EXPECT_EQ(FloatToByte(255.5f), 255);
    EXPECT_EQ(FloatToByte(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(FloatToByte(-std::numeric_limits<float>::infinity()), 0);
}
