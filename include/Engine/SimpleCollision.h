#pragma once
// One expected meeting of two units that the manager's collision pass settles.
#include <d3dx9math.h>

class CUnit;

struct SimpleCollision
{
    enum State
    {
        StateNew = 0,
        StateSettling = 1,
        StateWaiting = 2
    };

    SimpleCollision(CUnit* first, CUnit* second, const D3DXVECTOR3& meeting) : a(first), b(second), point(meeting) {}
    bool Involves(const CUnit* unit) const { return unit == a || unit == b; }

    CUnit* a;
    CUnit* b;
    D3DXVECTOR3 point;
    int state = StateNew;
    // Seconds on the manager's clock, which runs for the whole run.
    double startTime = 0.0;
    float duration = 0.0f;
};

// Looks 1.5 s ahead along both units' paths in steps of 1/30 s; true when they come closer than their radii.
bool PredictCollision(CUnit* a, CUnit* b, D3DXVECTOR3* meeting, bool unreducedSpeeds);
bool PredictCollisionNow(CUnit* a, CUnit* b);
// The direction without its up component, normalised.
D3DXVECTOR3 HorizontalDirection(const D3DXVECTOR3& direction);
