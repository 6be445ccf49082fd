// The player's benchmark: the real player (shell, loading screen, scene application) started as a testing run,
// timed from the process's start to its first presented frame, then held on every tour position for steady frames
// of the whole player frame against the replay of its own device calls (checked to draw the same picture) and the
// bare path of the same mesh draws, with and without the grass; the peak working set at the end.
#include "BareDrawPath.h"
#include "CTarnwickApp.h"
#include "RecordingDevice.h"
#include "RecordingDirect3D.h"
#include "ReplayComparison.h"

#include "Engine/CBufferManager.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CMainStorage.h"
#include "Engine/Camera.h"
#include "Engine/IStorageFile.h"
#include "Engine/Scene.h"
#include "Engine/StartupProfile.h"

#include "Scene.pb.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kWarmUpFrames = 3;
constexpr int kMeasuredFrames = 20;
// The run that shows whether anything grows: counters at the first mark against the end.
constexpr int kGrowthMarkFrame = 300;
constexpr int kGrowthFrames = 3000;

double Mib(double bytes)
{
    return bytes / 1048576.0;
}

double SumOfPhases()
{
    double sum = 0.0;
    for (int phase = 0; phase < StartupProfile::PhaseCount; ++phase)
        sum += StartupProfile::GetMilliseconds(StartupProfile::Phase(phase));
    return sum;
}

// What the engine holds by its own counts, for the memory account and the growth check.
struct EngineCounters
{
    std::uint32_t total = 0, vertexBuffers = 0, indexBuffers = 0, createdTextures = 0, loadedTextures = 0;
    size_t pooledBuffers = 0, liveRanges = 0;
    std::uint64_t poolCopies = 0; // system-memory copies the buffer pools keep of every range
    size_t workingSet = 0, peakWorkingSet = 0, committed = 0;

    static EngineCounters Read()
    {
        EngineCounters c;
        CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
        c.total = cache->GetTotalMemory();
        c.vertexBuffers = cache->GetVertexBufferMemory();
        c.indexBuffers = cache->GetIndexBufferMemory();
        c.createdTextures = cache->GetCreatedTextureMemory();
        c.loadedTextures = cache->GetLoadedTextureMemory();
        auto pool = [&c](const auto& infos) {
            for (const auto& info : infos)
            {
                ++c.pooledBuffers;
                c.poolCopies += info->totalBytes;
                for (const auto& range : info->ranges)
                    c.liveRanges += range.expired() ? 0 : 1;
            }
        };
        pool(GetIndexBufferManager()->GetBufferInfos());
        pool(GetVertexBufferManager()->GetBufferInfos());
        PROCESS_MEMORY_COUNTERS_EX memory = {};
        memory.cb = sizeof(memory);
        if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                                 sizeof(memory)))
        {
            c.workingSet = memory.WorkingSetSize;
            c.peakWorkingSet = memory.PeakWorkingSetSize;
            c.committed = memory.PagefileUsage;
        }
        return c;
    }

    bool SameEngineCounts(const EngineCounters& other) const
    {
        return total == other.total && vertexBuffers == other.vertexBuffers && indexBuffers == other.indexBuffers &&
               createdTextures == other.createdTextures && loadedTextures == other.loadedTextures &&
               pooledBuffers == other.pooledBuffers && liveRanges == other.liveRanges && poolCopies == other.poolCopies;
    }

    void Print(const char* label) const
    {
        std::printf("%-22s device total %7.1f MiB (vertex buffers %6.1f, index buffers %6.1f, created textures "
                    "%6.1f, loaded textures %6.1f); pools: %u buffers, %u ranges, %7.1f MiB system copies; working "
                    "set %7.1f MiB, committed %7.1f MiB\n",
                    label, Mib(total), Mib(vertexBuffers), Mib(indexBuffers), Mib(createdTextures), Mib(loadedTextures),
                    static_cast<unsigned>(pooledBuffers), static_cast<unsigned>(liveRanges), Mib(double(poolCopies)),
                    Mib(double(workingSet)), Mib(double(committed)));
    }
};

// Where the process's committed memory lies: in images (this program with its embedded content, and the
// libraries), in mapped files, and in private memory (heaps, the device's copies of resources).
struct CommittedByKind
{
    double program = 0.0, images = 0.0, mapped = 0.0, privateBytes = 0.0;

    static CommittedByKind Read()
    {
        CommittedByKind c;
        const HMODULE self = GetModuleHandleA(nullptr);
        MEMORY_BASIC_INFORMATION region;
        const char* at = nullptr;
        while (VirtualQuery(at, &region, sizeof(region)) == sizeof(region))
        {
            const double size = double(region.RegionSize);
            if (region.State == MEM_COMMIT)
            {
                if (region.Type == MEM_IMAGE)
                    (region.AllocationBase == self ? c.program : c.images) += size;
                else if (region.Type == MEM_MAPPED)
                    c.mapped += size;
                else
                    c.privateBytes += size;
            }
            const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
            if (next <= at)
                break;
            at = next;
        }
        return c;
    }

    void Print() const
    {
        std::printf("committed memory by kind: this program's image %.1f MiB, other images %.1f MiB, mapped files "
                    "%.1f MiB, private %.1f MiB\n",
                    Mib(program), Mib(images), Mib(mapped), Mib(privateBytes));
    }
};

// A package's bytes read whole from the player's storage; empty when it is missing.
std::string ReadPackage(const std::string& name)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return std::string();
    const std::int32_t size = file->GetSize();
    std::string bytes(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        file->Read(&bytes[0], size);
    storage->CloseFile(file);
    return bytes;
}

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
        // "/FRAMES=N": the length of the growth run (0 leaves it out).
        const size_t frames = commandLine.find("/FRAMES=");
        if (frames != std::string::npos)
            std::sscanf(commandLine.c_str() + frames + 8, "%d", &m_GrowthFrames);
    }

    // The start-up's phases: what the shell does before the device (settings, adapters, monitors, the window),
    // the device, the shell's own resources, and the scene's load, whose parts the engine times itself.
    HRESULT InitDeviceObjects() override
    {
        StartupProfile::Add(StartupProfile::Device, SinceProcessStart() - m_DeviceFrom);
        StartupProfile::Scope timed(StartupProfile::Resources);
        return CTarnwickApp::InitDeviceObjects();
    }
    HRESULT LoadScene() override
    {
        StartupProfile::Scope timed(StartupProfile::SceneSetup);
        return CTarnwickApp::LoadScene();
    }
    void InitSound() override
    {
        StartupProfile::Scope timed(StartupProfile::Sound);
        CTarnwickApp::InitSound();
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
        m_DeviceFrom = SinceProcessStart();
        StartupProfile::Add(StartupProfile::SettingsAndAdapters, m_DeviceFrom - SumOfPhases());
        return hr;
    }

    double m_LoadedAt = 0.0;
    double m_DeviceFrom = 0.0;
    int m_GrowthFrames = kGrowthFrames;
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
        std::printf("start to first frame:  %8.0f ms\n", firstFrame);
        const EngineCounters loaded = EngineCounters::Read();
        PrintStartup(firstFrame);

        // Steady frames: the fade-in is over and the tour stands still on each position in turn.
        m_Fade.finished = true;
        m_fFadeLevel = 1.0f;
        Camera* tour = m_CameraSequencer.GetCamera();
        m_CameraSequencer.SetCamera(nullptr);
        RecordingDevice* recording = m_pRecordingDirect3D ? m_pRecordingDirect3D->GetLastDevice() : nullptr;
        if (!recording || recording != static_cast<IDirect3DDevice9*>(m_pd3dDevice))
        {
            std::printf("Error: the player does not draw through the recording device\n");
            return 1;
        }
        ReplayComparison::PrintHeader();
        ReplayTotals totals, noGrassTotals;
        for (int group = 1; group < 100 && !quit && !getenv("TMP_PARSE_ONLY"); ++group)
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

        std::printf("\nMemory:\n");
        loaded.Print("after the first frame");
        const EngineCounters afterViews = EngineCounters::Read();
        afterViews.Print("after the tour views");
        CommittedByKind::Read().Print();
        bool steady = true;
        if (m_GrowthFrames > kGrowthMarkFrame)
        {
            // The tour runs on as the player runs it; nothing may keep growing.
            m_CameraSequencer.SetCamera(tour);
            EngineCounters mark;
            for (int i = 1; i <= m_GrowthFrames && !quit; ++i)
            {
                frame();
                if (i == kGrowthMarkFrame)
                    mark = EngineCounters::Read();
            }
            const EngineCounters end = EngineCounters::Read();
            char label[64];
            std::snprintf(label, sizeof(label), "tour frame %d", kGrowthMarkFrame);
            mark.Print(label);
            std::snprintf(label, sizeof(label), "tour frame %d", m_GrowthFrames);
            end.Print(label);
            const double growth =
                mark.workingSet ? (double(end.workingSet) - double(mark.workingSet)) / double(mark.workingSet) : 0.0;
            steady = end.SameEngineCounts(mark) && growth <= 0.02;
            std::printf("growth from frame %d to %d: engine counters %s, working set %+.2f %%%s\n", kGrowthMarkFrame,
                        m_GrowthFrames, end.SameEngineCounts(mark) ? "unchanged" : "CHANGED", 100.0 * growth,
                        steady ? "" : " (Error: the player grows)");
        }
        const EngineCounters last = EngineCounters::Read();
        std::printf("peak working set: %.1f MiB (the engine's device resources %.1f MiB, pool copies %.1f MiB)\n",
                    Mib(double(last.peakWorkingSet)), Mib(last.total), Mib(double(last.poolCopies)));
        // Last, since the parses here make their own messages: the engine's parse of the packages again, against
        // protobuf parsing the same bytes from memory into messages on the heap. The two take turns, three times,
        // and the best of each counts: a parse's speed depends much on how warm the heap is.
        const double coldParse = StartupProfile::GetMilliseconds(StartupProfile::PackageParse);
        const std::string packageNames[2] = {"Tarnwick.SSS", GetSkyboxPackageName()};
        std::string packages[2] = {ReadPackage(packageNames[0]), ReadPackage(packageNames[1])};
        const size_t bytes = packages[0].size() + packages[1].size();
        size_t messageBytes = 0;
        double warmParse = 0.0, bare = 0.0;
        for (int i = 0; i < 3; ++i)
        {
            const double before = StartupProfile::GetMilliseconds(StartupProfile::PackageParse);
            {
                Scene probe(m_pd3dDevice);
                for (const std::string& name : packageNames)
                    probe.ParseSceneFile(name);
            }
            const double engineMs = StartupProfile::GetMilliseconds(StartupProfile::PackageParse) - before;
            warmParse = i == 0 ? engineMs : std::min(warmParse, engineMs);

            double bareMs = 0.0;
            for (const std::string& package : packages)
            {
                ScenePack::Scene scene;
                const double start = BareDrawPath::Now();
                scene.ParseFromArray(package.data(), int(package.size()));
                bareMs += BareDrawPath::Now() - start;
                if (i == 0)
                    messageBytes += scene.SpaceUsedLong();
            }
            bare = i == 0 ? bareMs : std::min(bare, bareMs);
        }
        std::printf("package parse of %.1f MiB: %.0f ms at start, %.0f ms again; a bare protobuf parse of the same "
                    "bytes %.0f ms (%.2fx)\n",
                    Mib(double(bytes)), coldParse, warmParse, bare, bare > 0.0 ? warmParse / bare : 0.0);
        std::printf("the parsed packages take %.1f MiB of messages while the scene loads; the load frees them\n",
                    Mib(double(messageBytes)));
        Cleanup3DEnvironment();
        return views > 0 && !totals.mismatches && !noGrassTotals.mismatches && steady ? 0 : 1;
    }

    void PrintStartup(double firstFrame)
    {
        std::printf("\nStart-up phases:\n");
        double sum = 0.0;
        for (int phase = 0; phase < StartupProfile::PhaseCount; ++phase)
        {
            const double ms = StartupProfile::GetMilliseconds(StartupProfile::Phase(phase));
            sum += ms;
            std::printf("  %-22s %8.0f ms\n", StartupProfile::GetName(StartupProfile::Phase(phase)), ms);
        }
        std::printf("  %-22s %8.0f ms\n", "first frame and other", firstFrame - sum);
        std::fflush(stdout);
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
