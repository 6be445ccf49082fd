#pragma once
// Random numbers from the C run time's rand, so that a seeded run repeats exactly; main thread only.

// a + (b - a) * r / 32767 with r the next rand value: both bounds can occur, in either order.
float RandomFloat(float a, float b);
