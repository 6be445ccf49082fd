#pragma once
// Improved gradient noise in three dimensions, deterministic, in about [-1, 1] and 0 at every lattice point.

// The noise repeats itself every this many units along each coordinate (its lattice is hashed modulo 256).
constexpr double kPerlinNoisePeriod = 256.0;

float PerlinNoise3(float x, float y, float z);

// A coordinate that grows with the run (a clock's seconds, weeks on end) brought into [0, period] in double, so the
// float the noise takes keeps its fine steps; the noise there is the same as at the coordinate itself.
float WrapNoiseCoordinate(double coordinate);
