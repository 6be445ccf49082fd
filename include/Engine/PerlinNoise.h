#pragma once
// Improved gradient noise in three dimensions, deterministic, in about [-1, 1] and 0 at every lattice point.

float PerlinNoise3(float x, float y, float z);
