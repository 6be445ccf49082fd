// Draws the valley from every tour position at 1024 x 768 and prints, for each view, what a frame of
// Scene::Render submits and costs against the replay of the very device calls it made (checked to draw the same
// picture first), and against a bare path that draws the same ranges with fixed-function states and nothing else.
#include "BareDrawPath.h"
#include "RecordingDevice.h"
#include "ReplayComparison.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CMainStorage.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"

#include <windows.h>

#include <d3d9.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kWarmUpFrames = 3;
constexpr int kMeasuredFrames = 20;

HWND CreateBenchWindow()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TarnwickBench";
    RegisterClassA(&wc);
    // The wanted size is that of the client area. AdjustWindowRect widens it by borders and
    // caption, so that the picture is not scaled when it is presented.
    RECT rc = {0, 0, kWidth, kHeight};
    AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowA("TarnwickBench", "Tarnwick benchmark", WS_OVERLAPPEDWINDOW, 0, 0, rc.right - rc.left,
                                rc.bottom - rc.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Shown without activation, so the benchmark does not take the keyboard focus.
    if (window)
        ShowWindow(window, SW_SHOWNOACTIVATE);
    return window;
}

// The frame the player's shell starts from, as far as drawing the valley goes.
void ApplyFrameDefaults(CDeviceStateCache* cache)
{
    const std::pair<D3DRENDERSTATETYPE, DWORD> defaults[] = {{D3DRS_NORMALIZENORMALS, TRUE},
                                                             {D3DRS_ZENABLE, D3DZB_TRUE},
                                                             {D3DRS_LIGHTING, TRUE},
                                                             {D3DRS_ALPHABLENDENABLE, TRUE},
                                                             {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                                             {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                                                             {D3DRS_FOGENABLE, FALSE},
                                                             {D3DRS_ALPHATESTENABLE, TRUE},
                                                             {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
                                                             {D3DRS_ALPHAREF, 0}};
    // Set through the cache and not on the device directly, so that the cache's record of the
    // states agrees with what the device has.
    for (const auto& [state, value] : defaults)
        cache->SetRenderState(state, value);
}
} // namespace

int main()
{
    HWND window = CreateBenchWindow();
    Microsoft::WRL::ComPtr<IDirect3D9> d3d;
    // Attach takes over the reference that Direct3DCreate9 returns without adding one. A failed
    // creation leaves the pointer null, which the next check catches.
    d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!window || !d3d)
    {
        std::printf("Error: no window or no Direct3D 9\n");
        return 1;
    }
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.hDeviceWindow = window;
    // Presenting does not wait for the display's refresh; otherwise the frame times would measure
    // the monitor instead of the work.
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* real = nullptr;
    HRESULT hr =
        d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &real);
    // A device without hardware vertex processing is still usable, so the same parameters are
    // tried again with vertices processed on the CPU.
    if (FAILED(hr))
        hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                               &real);
    if (FAILED(hr) || !real)
    {
        std::printf("Error: no Direct3D 9 device (0x%08lx)\n", static_cast<unsigned long>(hr));
        return 1;
    }
    // Everything of the engine draws through the recording device from its first call on.
    RecordingDevice* recording = new RecordingDevice(real);
    Microsoft::WRL::ComPtr<IDirect3DDevice9> device;
    // The recorder is adopted without an extra AddRef. It owns the real device in turn and
    // releases it in its destructor.
    device.Attach(recording);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetDevice(device.Get());
    GetEffectManager(Storage::GetMainStorage());

    int result = 0;
    {
        // The scene lives in an inner block so that its destructor runs while the effect manager
        // and the cache's device are still there; both are taken down after the block.
        Scene valley(device.Get());
        valley.SetMaterialFactory(MakeMaterialFactory());
        valley.Load("Tarnwick.SSS", nullptr);
        if (GeomObject* source = valley.FindGeomObject("River01"))
            source->SetVisible(false, true);
        for (const char* pattern : {"Fir.*", "Forest.*", "Trees.*", "River_trees.*"})
        {
            // The name pattern says nothing about an object's type, so the type is checked before
            // the downcast.
            valley.ForEachObject(pattern, [](Object* object) {
                if (object->GetType() == ObjectTypeGeomObject)
                    static_cast<GeomObject*>(object)->DisableAlphaBlending();
            });
        }
        std::vector<Camera*> views;
        // Two digits on each side of the underscore: Camera01_02 is a tour position, Camera1_2 is
        // not.
        valley.ForEachObject("Camera[0-9]{2}_[0-9]{2}", [&views](Object* object) {
            if (object->GetType() == ObjectTypeCamera)
                views.push_back(static_cast<Camera*>(object));
        });
        // The run goes on with an empty list: the view loop does nothing, and the exit code
        // reports the failure.
        if (views.empty())
        {
            std::printf("Error: the package has no tour positions\n");
            result = 1;
        }
        ReplayComparison::PrintHeader();
        ReplayTotals totals;
        for (Camera* camera : views)
        {
            // The cast comes before the division: 1024 / 768 is 1.333 in floats but 1 in integers.
            camera->SetAspect(float(kWidth) / kHeight);
            valley.SetCurrentCamera(camera);
            // One frame exactly as it is warmed up, recorded and compared below. It draws through
            // the recorder, sets the defaults anew each time and ends in a Present.
            auto frame = [&]() {
                ApplyFrameDefaults(cache);
                device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(150, 190, 225), 1.0f, 0);
                device->BeginScene();
                valley.Render();
                device->EndScene();
                device->Present(nullptr, nullptr, nullptr, nullptr);
                BareDrawPath::PumpMessages();
            };
            for (int i = 0; i < kWarmUpFrames; ++i)
                frame();

            // One counted frame, whose mesh draws are kept for the bare path.
            BareDrawPath barePath(recording->GetRealDevice());
            // Reset right before the recorded frame and read right after it, so the triangle count
            // covers one frame and not the many that the comparison draws.
            Mesh::ResetRenderStatistics();
            barePath.Record(frame);
            const std::uint32_t triangles = Mesh::GetTrianglesDrawn();

            ReplayComparison comparison(recording);
            const ReplayFigures figures = comparison.Measure(frame, kWarmUpFrames, kMeasuredFrames);
            // Drops the recorded calls and the references they hold before the bare path is timed.
            recording->ClearRecording();
            const double bare = barePath.Measure(kWarmUpFrames, kMeasuredFrames);
            totals.Add(figures, bare);
            ReplayComparison::PrintRow(camera->GetName().c_str(), triangles, figures, bare);
        }
        ReplayComparison::PrintMean(totals);
        // A view whose replay drew a different picture makes its timings worthless, so the whole
        // run fails.
        if (totals.mismatches)
            result = 1;
    }
    // Taken down from the users to the used: the effect manager first, then the cache's device
    // objects, and only then the cache's device pointer.
    ReleaseEffectManager();
    cache->InvalidateDeviceObjects();
    cache->SetDevice(nullptr);
    DestroyWindow(window);
    return result;
}
