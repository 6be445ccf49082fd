/*
 * Replays the mesh draws of one frame with little else around them, as a low mark to compare real
 * frames with. Record runs the caller's frame with a draw observer installed and turns each
 * reported draw into an entry of m_Draws; DrawFrame walks that list, and Measure times repeated
 * walks. Record has to come before Measure, since an empty list leaves only clearing and
 * presenting to time.
 */
#include "BareDrawPath.h"

#include "Engine/CDeviceStateCache.h"

void BareDrawPath::PumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

double BareDrawPath::Now()
{
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    // Ticks over ticks per second, times 1000: 30,000,000 ticks at 10,000,000 per second give 3000
    // ms.
    return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

void BareDrawPath::Record(const std::function<void()>& frame)
{
    m_Draws.clear();
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // The observer runs while the frame is being drawn, so the world matrix and textures are those
    // of this very draw; read after the frame, they would be the last draw's. The ComPtr members
    // keep the resources alive for the replays.
    Mesh::SetDrawObserver([this, cache](const Mesh::DrawRecord& record) {
        Draw draw;
        draw.record = record;
        draw.world = *cache->GetTransform(D3DTS_WORLD);
        draw.vertices = record.vertices;
        draw.indices = record.indices;
        for (DWORD stage = 0; stage < kStages; ++stage)
            m_pDevice->GetTexture(stage, draw.textures[stage].GetAddressOf());
        m_Draws.push_back(draw);
    });
    frame();
    Mesh::SetDrawObserver(nullptr);
}

void BareDrawPath::DrawFrame()
{
    IDirect3DDevice9* device = m_pDevice;
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(150, 190, 225), 1.0f, 0);
    device->BeginScene();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetStreamSource(1, nullptr, 0, 0);
    for (const Draw& draw : m_Draws)
    {
        device->SetTransform(D3DTS_WORLD, &draw.world);
        device->SetStreamSource(0, draw.vertices.Get(), draw.record.vertexOffset, draw.record.stride);
        device->SetIndices(draw.indices.Get());
        device->SetFVF(draw.record.format);
        for (DWORD stage = 0; stage < kStages; ++stage)
            device->SetTexture(stage, draw.textures[stage].Get());
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, draw.record.vertexCount, draw.record.firstIndex,
                                     draw.record.triangleCount);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    PumpMessages();
}

double BareDrawPath::Measure(int warmUpFrames, int measuredFrames)
{
    Microsoft::WRL::ComPtr<IDirect3DStateBlock9> saved;
    m_pDevice->CreateStateBlock(D3DSBT_ALL, saved.GetAddressOf());
    for (int i = 0; i < warmUpFrames; ++i)
        DrawFrame();
    const double start = Now();
    for (int i = 0; i < measuredFrames; ++i)
        DrawFrame();
    // No measured frames give 0 instead of a division by zero; 20 frames in 50 ms give 2.5.
    const double mean = measuredFrames > 0 ? (Now() - start) / measuredFrames : 0.0;
    if (saved)
        saved->Apply();
    return mean;
}
