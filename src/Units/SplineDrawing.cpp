/*
 * Draws curves, spline directions and single lines with Direct3D 9 as untextured line lists, and
 * offers a cross product helper. The curve and direction functions gather world-space point pairs
 * and pass them to one shared routine, which sets up a flat colour and restores the cached states
 * afterwards. DrawDeviceLine skips that setup and draws with whatever states are current.
 */
#include "Engine/SplineDrawing.h"

#include "Engine/CCatmullRomCurve.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CSpline.h"
#include "Engine/FloatToInt.h"
#include "Engine/Log.h"

#include <cmath>
#include <vector>

// The vector behind the last CrossProductLength result; each call overwrites it, so read it before
// the next one.
float g_CrossX = 0.0f;
float g_CrossY = 0.0f;
float g_CrossZ = 0.0f;

namespace
{
// A colour component held to 0..1 (NaN as 0), truncated to a byte as D3DCOLOR_COLORVALUE does.
DWORD ComponentByte(float component)
{
    return FloatToByte(component * 255.0f);
}

// Logs under the caller's name and returns null without a device, so each caller has to test the
// result.
IDirect3DDevice9* Device(const char* caller)
{
    IDirect3DDevice9* device = CDeviceStateCache::GetInstance()->GetDevice();
    if (!device)
        LogPrintf(&g_MainLog, "Error at function %s, no device to draw on.\n", caller);
    return device;
}

void DrawLineList(const char* caller, const std::vector<D3DXVECTOR3>& vertices, const D3DXCOLOR& color)
{
    IDirect3DDevice9* device = Device(caller);
    if (!device || vertices.size() < 2)
        return;
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->PushStates();
    // The vertices carry only a position, so the colour comes from the texture factor, selected in
    // stage 0 below.
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(ComponentByte(color.a), ComponentByte(color.r),
                                                             ComponentByte(color.g), ComponentByte(color.b)));
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTexture(0, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    cache->SetTransform(D3DTS_WORLD, &identity);
    device->SetVertexShader(nullptr);
    device->SetFVF(D3DFVF_XYZ);
    // Each line takes two vertices; an odd last one is dropped, so 5 vertices draw 2 lines.
    device->DrawPrimitiveUP(D3DPT_LINELIST, UINT(vertices.size() / 2), vertices.data(), sizeof(D3DXVECTOR3));
    cache->PopStates();
}
} // namespace

void DrawCatmullRomCurve(CCatmullRomCurve& curve, int lineCount, const D3DXCOLOR& color)
{
    if (lineCount < 1)
        return;
    std::vector<D3DXVECTOR3> vertices;
    vertices.reserve(size_t(lineCount) * 2);
    D3DXVECTOR3 from, to;
    // Four lines join the curve at 0, 0.25, 0.5, 0.75 and 1; inner points are stored twice, as a
    // line list shares none.
    for (int i = 0; i < lineCount; ++i)
    {
        curve.GetPositionAt(float(i) / float(lineCount), from);
        curve.GetPositionAt(float(i + 1) / float(lineCount), to);
        vertices.push_back(from);
        vertices.push_back(to);
    }
    DrawLineList("DrawCatmullRomCurve", vertices, color);
}

void DrawSplineDirection(CSpline& spline, float distance, float length, const D3DXCOLOR& color)
{
    D3DXVECTOR3 position;
    if (!spline.GetPositionAtDistance(distance, position))
        return;
    DrawLineList("DrawSplineDirection", {position, position + spline.GetDirection() * length}, color);
}

void DrawDeviceLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    IDirect3DDevice9* device = Device("DrawDeviceLine");
    if (!device)
        return;
    const D3DXVECTOR3 vertices[2] = {from, to};
    device->SetFVF(D3DFVF_XYZ);
    device->DrawPrimitiveUP(D3DPT_LINELIST, 1, vertices, sizeof(D3DXVECTOR3));
}

// For a = (3, 0, 0) and b = (0, 4, 0) g_CrossZ becomes 12 and so does the result, the area of the
// parallelogram.
float CrossProductLength(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    g_CrossX = a.y * b.z - a.z * b.y;
    g_CrossY = a.z * b.x - a.x * b.z;
    g_CrossZ = a.x * b.y - a.y * b.x;
    return std::sqrt(g_CrossX * g_CrossX + g_CrossY * g_CrossY + g_CrossZ * g_CrossZ);
}
