#pragma once
// The fog the grass programs compute per vertex; laid out as the frame's fog record.
#include <windows.h>

#include <d3d9.h>

struct GrassFog
{
    D3DCOLOR m_dwColor = 0;
    // A Direct3D fog mode: 0 none, 1 exponential, 2 squared exponential, 3 linear.
    int m_nMode = 0;
    int m_bRangeFog = 0;
    float m_fDensity = 0.0f;
    float m_fStart = 0.0f;
    float m_fEnd = 0.0f;
};
