// The player's benchmark: the real player (shell, loading screen, scene application) started as a testing run,
// timed from the process's start to its first presented frame, then held on every tour position for steady frames
// of the whole player frame against the replay of its own device calls (checked to draw the same picture) and the
// bare path of the same mesh draws, with and without the grass; the peak working set at the end.
#include "BareDrawPath.h"
#include "CTarnwickApp.h"
#include "RecordingDevice.h"
#include "RecordingDirect3D.h"
#include "ReplayComparison.h"

#include "Engine/Camera.h"
#include "Engine/Scene.h"

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{
constexpr int kWarmUpFrames = 3;
constexpr int kMeasuredFrames = 20;

// Milliseconds since the process was created, on the system clock that its creation time is on.
double SinceProcessStart()
{
    FILETIME creation, exited, kernel, user, now;
    GetProcessTimes(GetCurrentProcess(), &creation, &exited, &kernel, &user);
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER a, b;
    a.LowPart = creation.dwLowDateTime;
    a.HighPart = creation.dwHighDateTime;
    b.LowPart = now.dwLowDateTime;
    b.HighPart = now.dwHighDateTime;
    return double(b.QuadPart - a.QuadPart) / 10000.0;
}

class PlayerBenchApp : public CTarnwickApp
{
  public:
    explicit PlayerBenchApp(const std::string& commandLine) : CTarnwickApp(commandLine)
    {
        // The player draws through a recording device from its first call on.
        m_System.direct3DCreate = [this](UINT version) -> IDirect3D9* {
            IDirect3D9* real = Direct3DCreate9(version);
            if (!real)
                return nullptr;
            m_pRecordingDirect3D = new RecordingDirect3D(real);
            return m_pRecordingDirect3D;
        };
        const size_t at = commandLine.find("/MODE=");
        if (at != std::string::npos)
            std::sscanf(commandLine.c_str() + at + 6, "%dx%d", &m_ModeWidth, &m_ModeHeight);
    }

    // "/MODE=WxH": a window of that size at the screen's corner, to compare with the scene benchmark's size.
    HRESULT InitBeforeDevice() override
    {
        const HRESULT hr = CTarnwickApp::InitBeforeDevice();
        if (m_ModeWidth > 0 && m_ModeHeight > 0)
        {
            m_bWindowed = true;
            SetWindowPos(m_hWnd, nullptr, 0, 0, m_ModeWidth, m_ModeHeight, SWP_NOZORDER | SWP_NOACTIVATE);
            GetWindowRect(m_hWnd, &m_rcWindowBounds);
            GetClientRect(m_hWnd, &m_rcWindowClient);
        }
        return hr;
    }

    double m_LoadedAt = 0.0;
    RecordingDirect3D* m_pRecordingDirect3D = nullptr; // owned by the frame as its Direct3D object
    int m_ModeWidth = 0;
    int m_ModeHeight = 0;

    int Run() override
    {
        if (!m_pd3dDevice || !m_pMainScene)
        {
            std::printf("Error: the player did not come up\n");
            return 1;
        }
        // The frames of the player as its loop draws them.
        bool quit = false;
        auto frame = [this, &quit]() {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            {
                quit = quit || message.message == WM_QUIT;
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            Render3DEnvironment();
            Present3DEnvironment();
        };
        frame();
        const double firstFrame = SinceProcessStart();
        std::printf("Player at %ux%u\n", m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height);
        std::printf("start to scene loaded: %8.0f ms\n", m_LoadedAt);
        std::printf("start to first frame:  %8.0f ms\n\n", firstFrame);

        // Steady frames: the fade-in is over and the tour stands still on each position in turn.
        m_Fade.finished = true;
        m_fFadeLevel = 1.0f;
        m_CameraSequencer.SetCamera(nullptr);
        RecordingDevice* recording = m_pRecordingDirect3D ? m_pRecordingDirect3D->GetLastDevice() : nullptr;
        if (!recording || recording != static_cast<IDirect3DDevice9*>(m_pd3dDevice))
        {
            std::printf("Error: the player does not draw through the recording device\n");
            return 1;
        }
        ReplayComparison::PrintHeader();
        ReplayTotals totals, noGrassTotals;
        for (int group = 1; group < 100 && !quit; ++group)
        {
            for (int index = 1; index < 100 && !quit; ++index)
            {
                char name[32];
                std::snprintf(name, sizeof(name), "Camera%02i_%02i", group, index);
                Camera* camera = m_pMainScene->FindCamera(name);
                if (!camera)
                    break;
                camera->SetNearPlane(m_Frame.nearPlane);
                camera->SetFarPlane(m_Frame.farPlane);
                ApplyCameraFovScale(camera);
                m_pMainScene->SetCurrentCamera(camera);
                for (int i = 0; i < kWarmUpFrames; ++i)
                    frame();
                BareDrawPath bare(recording->GetRealDevice());
                Mesh::ResetRenderStatistics();
                bare.Record(frame);
                const unsigned triangles = Mesh::GetTrianglesDrawn();
                ReplayComparison comparison(recording);
                const ReplayFigures figures = comparison.Measure(frame, kWarmUpFrames, kMeasuredFrames);
                recording->ClearRecording();
                const double bareMs = bare.Measure(kWarmUpFrames, kMeasuredFrames);
                totals.Add(figures, bareMs);
                ReplayComparison::PrintRow(name, triangles, figures, bareMs);

                // The same frames with the grass left out: what the grass costs in this view, and whether the
                // engine's share holds without it.
                GrassController* grass = m_pGrassController;
                m_pGrassController = nullptr;
                Mesh::ResetRenderStatistics();
                const ReplayFigures noGrass = comparison.Measure(frame, kWarmUpFrames, kMeasuredFrames);
                recording->ClearRecording();
                m_pGrassController = grass;
                noGrassTotals.Add(noGrass, bareMs);
                ReplayComparison::PrintRow("  no grass", triangles, noGrass, bareMs);
            }
        }
        ReplayComparison::PrintMean(totals);
        std::printf("without the grass:\n");
        ReplayComparison::PrintMean(noGrassTotals);
        const int views = totals.views;
        Cleanup3DEnvironment();
        PROCESS_MEMORY_COUNTERS memory = {};
        memory.cb = sizeof(memory);
        if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory)))
            std::printf("\npeak working set: %.1f MiB\n", double(memory.PeakWorkingSetSize) / 1048576.0);
        return views > 0 && !totals.mismatches && !noGrassTotals.mismatches ? 0 : 1;
    }
};
} // namespace

int main(int argc, char** argv)
{
    // A testing run: fixed clock steps, no usage reports, no exit on input.
    std::string commandLine = "/TESTINGMODE=1,1,1";
    for (int i = 1; i < argc; ++i)
        commandLine += std::string(" ") + argv[i];
    auto app = std::make_unique<PlayerBenchApp>(commandLine);
    int exitCode = 1;
    if (app->Create(GetModuleHandleA(nullptr)) >= 0)
    {
        app->m_LoadedAt = SinceProcessStart();
        exitCode = app->Run();
    }
    else
    {
        std::printf("Error: the player could not be created\n");
    }
    app->ReleaseDeviceAndDestroyWindow();
    app.reset();
    return exitCode;
}
