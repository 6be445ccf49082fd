#pragma once
// A surface net the grass controller built, with the cell counts it was asked for.
#include <memory>

class CSurface;

struct GrassSurfaceCacheEntry
{
    std::unique_ptr<CSurface> m_pSurface;
    int m_nWidthCells = 0;
    int m_nHeightCells = 0;
};
