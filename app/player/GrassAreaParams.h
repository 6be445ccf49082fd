#pragma once
// What one grass area is built from: the sample and surface objects, the net's cells, how much grass grows per
// cell, the sub-area grid, the size range and the grey height map that decides where grass grows.
#include <windows.h>

#include <d3d9.h>

#include <string>

class CSurface;
class GeomObject;

class GrassAreaParams
{
  public:
    GrassAreaParams();
    // Clamps the values into their ranges and loads the height map.
    GrassAreaParams(GeomObject* sample, GeomObject* surface, const std::string& heightMapName, int widthCells,
                    int heightCells, float grassPerCell, int widthSubAreas, int heightSubAreas, int minHeight,
                    float totalScale, float maxScaleDelta);
    // The copy shares the height map texture, with a reference of its own, and is not locked.
    GrassAreaParams(const GrassAreaParams& other);
    GrassAreaParams& operator=(const GrassAreaParams& other);
    ~GrassAreaParams();

    // The checks in order; the first failure is logged.
    bool IsValid();
    bool LoadHeightMap();
    bool LockHeightMap();
    bool UnlockHeightMap();
    // The red component (0..1) of the texel at (u, v); 1 while the map is not locked.
    float SampleHeightMap(float u, float v) const;
    void ReleaseHeightMap();
    // Sub-area counts at least 1, min height within 0..255, total scale at least 0, max scale delta within 0..1.
    void Clamp();

    GeomObject* m_pSample = nullptr;
    GeomObject* m_pSurfaceObject = nullptr;
    CSurface* m_pPresetSurface = nullptr;
    int m_nHeightCells = 0;
    int m_nWidthCells = 0;
    float m_fGrassPerCell = 0.0f;
    int m_nHeightSubAreas = 0;
    int m_nWidthSubAreas = 0;
    int m_nMinHeight = 0;
    float m_fTotalScale = 0.0f;
    float m_fMaxScaleDelta = 0.0f;
    std::string m_HeightMapName;
    IDirect3DTexture9* m_pHeightMap = nullptr;
    bool m_bHeightMapLocked = false;
    D3DLOCKED_RECT m_LockedRect = {};
    D3DSURFACE_DESC m_HeightMapDesc = {};
    IDirect3DSurface9* m_pLockedLevel = nullptr;
};
