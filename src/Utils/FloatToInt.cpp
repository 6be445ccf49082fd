#include "Engine/FloatToInt.h"

#include <climits>
#include <cmath>

// Every float is exact as a double, so one set of bounds serves both. The bounds are the first whole numbers past
// each end: anything strictly between them truncates into the range.
int FloatToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0)
        return INT_MAX;
    if (value <= -2147483649.0)
        return INT_MIN;
    return static_cast<int>(value);
}

unsigned FloatToUnsigned(double value)
{
    if (!(value > -1.0))
        return 0;
    if (value >= 4294967296.0)
        return UINT_MAX;
    return static_cast<unsigned>(value);
}

std::uint8_t FloatToByte(double value)
{
    if (!(value > -1.0))
        return 0;
    if (value >= 256.0)
        return 255;
    return static_cast<std::uint8_t>(value);
}
