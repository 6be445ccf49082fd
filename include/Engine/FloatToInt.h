#pragma once
// Whole numbers from floats and doubles that may hold anything (tuning values, script numbers, file data): the value
// truncated toward zero, NaN as 0, and a value past the target's range (an infinity among them) as the nearer end
// of that range. A plain conversion is undefined there, and on x86 gives the "integer indefinite" 0x80000000.
#include <cstdint>

int FloatToInt(double value);
unsigned FloatToUnsigned(double value);
std::uint8_t FloatToByte(double value);
