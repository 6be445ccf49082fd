#pragma once
// Square root by table: two integer operations and one load, accurate to about 15 mantissa bits.

// Fills the table; runs once before the program's entry point.
void BuildFastSqrtTable();
// x must not be negative; 0 gives 0.
float FastSqrt(float x);
