#pragma once
// One point of a curve or polyline together with its distance from the start, measured along the curve.
#include <d3dx9math.h>

struct PathPoint
{
    float distance;
    D3DXVECTOR3 position;
};
