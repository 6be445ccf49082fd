/*
 * Writes a set of fog parameters to the device through the shared state cache, either as vertex
 * fog (Apply) or as table fog (ApplyTableFog), with both leaving the distance values to
 * ApplyDistances.
 */
#include "Engine/CFogParams.h"

#include "Engine/CDeviceStateCache.h"

#include <cstring>

namespace
{
DWORD FloatBits(float value)
{
    // Render states are DWORDs, so the float's bits are passed on unconverted: 1.0f goes out as
    // 0x3F800000, not as 1.
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void ApplyDistances(CDeviceStateCache* cache, const CFogParams& fog)
{
    // Linear fog is defined by its start and end, the exponential modes by a density.
    if (fog.m_Mode == D3DFOG_LINEAR)
    {
        cache->SetRenderState(D3DRS_FOGSTART, FloatBits(fog.m_Start));
        cache->SetRenderState(D3DRS_FOGEND, FloatBits(fog.m_End));
    }
    else
    {
        cache->SetRenderState(D3DRS_FOGDENSITY, FloatBits(fog.m_Density));
    }
}
} // namespace

void CFogParams::Apply() const
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetRenderState(D3DRS_FOGENABLE, m_Mode != D3DFOG_NONE);
    cache->SetRenderState(D3DRS_FOGCOLOR, m_Color);
    cache->SetRenderState(D3DRS_FOGVERTEXMODE, m_Mode);
    ApplyDistances(cache, *this);
    if (m_Range)
        cache->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
}

void CFogParams::ApplyTableFog() const
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetRenderState(D3DRS_FOGENABLE, TRUE);
    cache->SetRenderState(D3DRS_FOGCOLOR, m_Color);
    cache->SetRenderState(D3DRS_FOGTABLEMODE, m_Mode);
    ApplyDistances(cache, *this);
}
