#pragma once
// The bare path of the benchmarks: the mesh draws of one recorded frame replayed with fixed states, the same
// buffers, ranges, world transforms and textures, and nothing between the draws.
#include <windows.h>

#include <d3d9.h>
#include <wrl/client.h>

#include <functional>
#include <vector>

#include "Engine/Mesh.h"

class BareDrawPath
{
  public:
    explicit BareDrawPath(IDirect3DDevice9* device) : m_pDevice(device) {}

    // Runs the frame and keeps every mesh draw it makes.
    void Record(const std::function<void()>& frame);
    // Mean milliseconds of a bare frame (cleared, drawn, presented) over the given number, after a warm-up. The
    // device gets back every state it had before, so that the state cache's view of it stays right.
    double Measure(int warmUpFrames, int measuredFrames);
    size_t GetDrawCount() const { return m_Draws.size(); }

    // Milliseconds of the performance counter.
    static double Now();
    // Dispatches the thread's waiting window messages, so the benchmark's window stays responsive.
    static void PumpMessages();

  private:
    static constexpr DWORD kStages = 4;
    struct Draw
    {
        Mesh::DrawRecord record;
        D3DMATRIX world;
        Microsoft::WRL::ComPtr<IDirect3DBaseTexture9> textures[kStages];
        Microsoft::WRL::ComPtr<IDirect3DVertexBuffer9> vertices;
        Microsoft::WRL::ComPtr<IDirect3DIndexBuffer9> indices;
    };
    void DrawFrame();

    IDirect3DDevice9* m_pDevice;
    std::vector<Draw> m_Draws;
};
