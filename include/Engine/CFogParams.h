#pragma once
// Fog settings as the scene fills them, sent through the state cache as vertex or pixel (table) fog.
#include <windows.h>

#include <d3d9.h>

class CFogParams
{
  public:
    // Vertex fog; range fog is switched on when asked for and never off here.
    void Apply() const;
    // Pixel fog; range fog is left alone.
    void ApplyTableFog() const;

    D3DCOLOR m_Color = 0;
    // A D3DFOGMODE: 0 none, 1 exponential, 2 squared exponential, 3 linear.
    DWORD m_Mode = 0;
    DWORD m_Range = 0;
    float m_Density = 0.0f;
    float m_Start = 0.0f;
    float m_End = 0.0f;
};
