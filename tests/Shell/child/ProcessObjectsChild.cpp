// Started by the process-objects test: checks every process-wide object in the state it must have when the entry
// point starts, makes each of them exist and hold something, and returns. At exit, sentinels placed between the
// steps write which objects are still there, so the test sees each clean-up run at its place and in reverse order.
//
// Static objects are seen through the heap: the object's own block, or what it allocates while it is being filled,
// is tagged with its step, and the object is there while any block of its tag is. Singletons held by a plain
// pointer are seen through that pointer.
#include "Engine/CBufferManager.h"
#include "Engine/CControlledCamera.h"
#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CDirectInput.h"
#include "Engine/CLanguageTable.h"
#include "Engine/CMainStorage.h"
#include "Engine/CMouseDevice.h"
#include "Engine/CObjectInformationList.h"
#include "Engine/CRenderToTexture.h"
#include "Engine/CResourceManager.h"
#include "Engine/CScreensaverApp.h"
#include "Engine/CrashHandler.h"
#include "Engine/EffectLuaState.h"
#include "Engine/EffectManager.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/GeomObjectPart.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/MathUtils.h"
#include "Engine/OnScreenMessages.h"
#include "Engine/SharedRecordList.h"
#include "Engine/SoundObject.h"
#include "Engine/TuningControl.h"

#include "Scene.pb.h"

#include <windows.h>

#include <d3d9.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

// ---- Tagged heap blocks -------------------------------------------------------------------------------------------

namespace
{
constexpr int kMaxStep = 40;

// In front of every block handed out: its step and where the allocation really starts.
struct BlockHeader
{
    int tag;
    void* allocation;
};

// Plain data: valid from the first allocation before the entry point to the last one at exit.
int g_Tag = 0;
long g_LiveBlocks[kMaxStep] = {};

void* Allocate(size_t size, size_t alignment)
{
    alignment = alignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : alignment;
    char* allocation = static_cast<char*>(std::malloc(size + alignment + sizeof(BlockHeader)));
    if (!allocation)
        return nullptr;
    const uintptr_t first = reinterpret_cast<uintptr_t>(allocation + sizeof(BlockHeader));
    char* block = reinterpret_cast<char*>((first + alignment - 1) & ~(uintptr_t(alignment) - 1));
    BlockHeader* header = reinterpret_cast<BlockHeader*>(block) - 1;
    header->tag = g_Tag;
    header->allocation = allocation;
    if (g_Tag)
        ++g_LiveBlocks[g_Tag];
    return block;
}

void Free(void* block)
{
    if (!block)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->tag)
        --g_LiveBlocks[header->tag];
    std::free(header->allocation);
}

void* AllocateOrThrow(size_t size, size_t alignment)
{
    if (void* block = Allocate(size, alignment))
        return block;
    throw std::bad_alloc();
}

// Blocks allocated from now on belong to the step (0: to none).
void TagAllocations(int step)
{
    g_Tag = step;
}

// A block allocated before, given by its start, belongs to the step.
void AdoptBlock(int step, const void* block)
{
    BlockHeader* header = static_cast<BlockHeader*>(const_cast<void*>(block)) - 1;
    if (header->tag)
        --g_LiveBlocks[header->tag];
    header->tag = step;
    ++g_LiveBlocks[step];
}

bool HasLiveBlocks(int step)
{
    return g_LiveBlocks[step] > 0;
}
} // namespace

void* operator new(size_t size)
{
    return AllocateOrThrow(size, 0);
}
void* operator new[](size_t size)
{
    return AllocateOrThrow(size, 0);
}
void* operator new(size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, 0);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, 0);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Allocate(size, static_cast<size_t>(alignment));
}
void operator delete(void* p) noexcept
{
    Free(p);
}
void operator delete[](void* p) noexcept
{
    Free(p);
}
void operator delete(void* p, size_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    Free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    Free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    Free(p);
}

// ---- The steps ----------------------------------------------------------------------------------------------------

namespace
{
struct Step
{
    int number;
    // The step whose exit clean-up ends the object: its own, but the buffer pools go just before the state cache.
    int endsWith;
    // Null when the object is in its entry-point state; otherwise what is wrong.
    const char* (*atEntry)();
    // Makes the object exist and hold something; null when nothing is to be done.
    void (*fill)();
    // Whether the object is still there; null when its step does nothing at exit.
    bool (*alive)();
};

const char* Check(bool ok, const char* problem)
{
    return ok ? nullptr : problem;
}

// The cube the cube registry names, and a map holding it that is only released after the registry's clean-up.
IDirect3DCubeTexture9* MakeCube()
{
    HWND window =
        CreateWindowA("STATIC", "process objects", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!window || !d3d)
        return nullptr;
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferFormat = D3DFMT_UNKNOWN;
    parameters.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    if (SUCCEEDED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                    &parameters, &device)))
    {
        device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr);
        // The cube keeps the device.
        device->Release();
    }
    d3d->Release();
    return cube;
}

EnvironmentMap* g_pLateMap = nullptr;

void FillCubeRegistry()
{
    IDirect3DCubeTexture9* cube = MakeCube();
    if (!cube)
        return;
    (*GetCubeTextureRegistry())["sky"] = RegisteredCube{cube, {}};
    g_pLateMap = new EnvironmentMap();
    g_pLateMap->SetCubeTexture(cube);
    cube->Release();
}

const Step kSteps[] = {
    {1, 9, [] { return Check(!CVertexBufferManager::PeekInstance(), "vertex buffer pool exists"); },
     [] { GetVertexBufferManager(); }, [] { return CVertexBufferManager::PeekInstance() != nullptr; }},
    {2, 9, [] { return Check(!CIndexBufferManager::PeekInstance(), "index buffer pool exists"); },
     [] { GetIndexBufferManager(); }, [] { return CIndexBufferManager::PeekInstance() != nullptr; }},
    // The holders of the overlay, the DirectInput object, the mouse and the main storage are not read once they are
    // gone: the objects' own blocks tell.
    {3, 3, [] { return Check(!CDebugInfo::PeekInstance(), "debug overlay exists"); },
     [] { AdoptBlock(3, CDebugInfo::GetInstance()); }, [] { return HasLiveBlocks(3); }},
    {4, 4,
     [] {
         return Check(g_LanguageTable.GetLanguageCount() == 4 && g_LanguageTable.GetLanguageTag() == "en",
                      "language table not loaded with English current");
     },
     [] {
         TagAllocations(4);
         g_LanguageTable.Load(std::string());
         TagAllocations(0);
     },
     [] { return HasLiveBlocks(4); }},
    {5, 5, [] { return Check(g_RegistryKeyName.empty(), "registry key name filled before the shell's creation"); },
     [] {
         TagAllocations(5);
         g_RegistryKeyName.assign(64, 'k');
         TagAllocations(0);
     },
     [] { return HasLiveBlocks(5); }},
    {6, 6,
     [] { return Check(g_AutostartValueName == "QuorvaneAnimatedWallpaper", "start-with-Windows value name not set"); },
     [] { AdoptBlock(6, g_AutostartValueName.data()); }, [] { return HasLiveBlocks(6); }},
    {7, 7, [] { return Check(!OnScreenMessages::Peek(), "on-screen texts exist"); }, [] { OnScreenMessages::Get(); },
     [] { return OnScreenMessages::Peek() != nullptr; }},
    {8, 8,
     [] {
         return Check(g_TuningGrammarErrorText == "Error: Expected command or object tag",
                      "tuning grammar error text not set");
     },
     [] { AdoptBlock(8, g_TuningGrammarErrorText.data()); }, [] { return HasLiveBlocks(8); }},
    {9, 9, [] { return Check(!CDeviceStateCache::PeekInstance(), "device state cache exists"); },
     [] { CDeviceStateCache::GetInstance(); }, [] { return CDeviceStateCache::PeekInstance() != nullptr; }},
    {10, 10, [] { return Check(g_ExternLog.GetText().empty(), "external log holds text"); },
     [] {
         // A text far longer than the log held, and one more line so that its capacity outgrows it: later lines
         // never move it again.
         TagAllocations(10);
         g_ExternLog.Write(std::string(1 << 20, 'x') + "\n");
         g_ExternLog.Write("x\n");
         TagAllocations(0);
     },
     [] { return HasLiveBlocks(10); }},
    {11, 11, [] { return Check(g_MainLog.GetName().empty(), "main log has a file"); },
     [] {
         TagAllocations(11);
         g_MainLog.Write(std::string(1 << 20, 'x') + "\n");
         g_MainLog.Write("x\n");
         TagAllocations(0);
     },
     [] { return HasLiveBlocks(11); }},
    {12, 12, nullptr, [] { AdoptBlock(12, GetDirectInput()); }, [] { return HasLiveBlocks(12); }},
    {13, 13, nullptr, [] { AdoptBlock(13, GetMouseDevice()); }, [] { return HasLiveBlocks(13); }},
    {14, 14, [] { return Check(g_VertexBufferGroups.empty(), "render-queue buffer numbering not empty"); },
     [] {
         TagAllocations(14);
         g_VertexBufferGroups[1] = 0;
         TagAllocations(0);
     },
     [] { return HasLiveBlocks(14); }},
    {15, 15, [] { return Check(!SharedRecordList::PeekInstance(), "shared record list exists"); },
     [] { SharedRecordList::Share("valley", std::make_shared<int>(7)); },
     [] { return SharedRecordList::PeekInstance() != nullptr; }},
    {16, 16, [] { return Check(std::fabs(FastSqrt(16.0f) - 4.0f) < 1e-3f, "square-root table not filled"); }, nullptr,
     nullptr},
    {17, 17, [] { return Check(!CControlledCamera::GetExistingInstance(), "controlled camera exists"); },
     [] {
         // Only handed to SetInstance: the exit clean-up must still delete it, and so write its states.
         CControlledCamera* camera = new CControlledCamera();
         camera->SetSaveOnExit(true);
         CControlledCamera::SetInstance(camera);
     },
     [] { return CControlledCamera::GetExistingInstance() != nullptr; }},
    {18, 18, [] { return Check(!CObjectInformationList::GetExisting(), "object information list exists"); },
     [] { CObjectInformationList::GetInstance(); }, [] { return CObjectInformationList::GetExisting() != nullptr; }},
    {19, 19,
     [] {
         return Check(GetCubeTextureRegistry() && GetCubeTextureRegistry()->empty(), "cube registry missing or used");
     },
     FillCubeRegistry, [] { return GetCubeTextureRegistry() != nullptr; }},
    {20, 20, [] { return Check(!CResourceManager::PeekInstance(), "resource manager exists"); },
     [] { CResourceManager::GetInstance(); }, [] { return CResourceManager::PeekInstance() != nullptr; }},
    {21, 21, [] { return Check(g_MapKindEnabled.empty(), "map-kind switches not empty"); },
     [] {
         TagAllocations(21);
         g_MapKindEnabled[99] = false;
         TagAllocations(0);
     },
     [] { return HasLiveBlocks(21); }},
    {22, 22,
     [] {
         return Check(CRenderToTexture::GetDepthSurfaceList() && CRenderToTexture::GetDepthSurfaceList()->empty(),
                      "depth-surface list missing or used");
     },
     [] { CRenderToTexture::GetDepthSurfaceList()->emplace_back(); },
     [] { return CRenderToTexture::GetDepthSurfaceList() != nullptr; }},
    // Only room for entries: a listed object would be reached by the sound device's own clean-up.
    {23, 23, [] { return Check(g_SoundObjects.empty(), "sound objects listed"); },
     [] {
         TagAllocations(23);
         g_SoundObjects.reserve(4);
         TagAllocations(0);
     },
     [] { return HasLiveBlocks(23); }},
    // The effect manager is built on the main storage: both are made with the storage's step.
    {24, 24, [] { return Check(!PeekEffectManager(), "effect manager exists"); }, nullptr,
     [] { return PeekEffectManager() != nullptr; }},
    {25, 25, nullptr,
     [] {
         Storage::CMainStorage* storage = Storage::GetMainStorage();
         AdoptBlock(25, storage);
         GetEffectManager(storage);
     },
     [] { return HasLiveBlocks(25); }},
    {26, 26,
     [] {
         return Check(google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName("ScenePack.Scene"),
                      "scene schema not registered");
     },
     nullptr, nullptr},
    {27, 27, [] { return Check(g_MissingEffectVariables.empty(), "missing effect variables not empty"); },
     [] {
         TagAllocations(27);
         g_MissingEffectVariables.insert("NoSuchVariable");
         TagAllocations(0);
     },
     [] { return HasLiveBlocks(27); }},
    {28, 28, [] { return Check(g_CurrentEffectName.empty(), "current effect name not empty"); },
     [] {
         TagAllocations(28);
         g_CurrentEffectName = "effects/ValleyGround.fx, generated";
         TagAllocations(0);
     },
     [] { return HasLiveBlocks(28); }},
    {29, 29, [] { return Check(g_RequirePatterns.empty(), "require patterns not empty"); },
     // The effect manager's constructor put its two patterns there.
     [] { AdoptBlock(29, g_RequirePatterns.data()); }, [] { return HasLiveBlocks(29); }},
    {30, 30, [] { return Check(g_LoadedLuaModules.empty(), "loaded Lua modules not empty"); },
     [] {
         TagAllocations(30);
         g_LoadedLuaModules.insert("scripts/unitutil.lua");
         TagAllocations(0);
     },
     [] { return HasLiveBlocks(30); }},
    {31, 31, [] { return Check(g_MetaTextOutput.empty(), "meta-text output not empty"); },
     [] {
         TagAllocations(31);
         g_MetaTextOutput = "float4 Colour = float4(1, 1, 1, 1);";
         TagAllocations(0);
     },
     [] { return HasLiveBlocks(31); }},
};

char g_TracePath[MAX_PATH] = {};

void Trace(const char* line)
{
    if (!g_TracePath[0])
        return;
    if (FILE* file = std::fopen(g_TracePath, "a"))
    {
        std::fputs(line, file);
        std::fclose(file);
    }
}

// Destroyed at exit between the clean-ups of the steps above it and of the step below it.
class ExitSentinel
{
  public:
    explicit ExitSentinel(int above) : m_Above(above) {}
    ~ExitSentinel()
    {
        char line[128];
        int n = std::snprintf(line, sizeof(line), "above %d:", m_Above);
        for (const Step& step : kSteps)
            n +=
                std::snprintf(line + n, sizeof(line) - size_t(n), " %c", step.alive ? (step.alive() ? '1' : '0') : '-');
        std::snprintf(line + n, sizeof(line) - size_t(n), "\n");
        Trace(line);
    }

  private:
    int m_Above;
};

#define TARNWICK_SENTINEL(k) ExitSentinel g_Above##k __attribute__((init_priority(1000 + 10 * (k) + 5))) (k)
TARNWICK_SENTINEL(0);
TARNWICK_SENTINEL(1);
TARNWICK_SENTINEL(2);
TARNWICK_SENTINEL(3);
TARNWICK_SENTINEL(4);
TARNWICK_SENTINEL(5);
TARNWICK_SENTINEL(6);
TARNWICK_SENTINEL(7);
TARNWICK_SENTINEL(8);
TARNWICK_SENTINEL(9);
TARNWICK_SENTINEL(10);
TARNWICK_SENTINEL(11);
TARNWICK_SENTINEL(12);
TARNWICK_SENTINEL(13);
TARNWICK_SENTINEL(14);
TARNWICK_SENTINEL(15);
TARNWICK_SENTINEL(16);
TARNWICK_SENTINEL(17);
TARNWICK_SENTINEL(18);
TARNWICK_SENTINEL(19);
TARNWICK_SENTINEL(20);
TARNWICK_SENTINEL(21);
TARNWICK_SENTINEL(22);
TARNWICK_SENTINEL(23);
TARNWICK_SENTINEL(24);
TARNWICK_SENTINEL(25);
TARNWICK_SENTINEL(26);
TARNWICK_SENTINEL(27);
TARNWICK_SENTINEL(28);
TARNWICK_SENTINEL(29);
TARNWICK_SENTINEL(30);
TARNWICK_SENTINEL(31);

// Released just after the cube registry's clean-up: it must leave the freed registry alone.
struct LateMapRelease
{
    ~LateMapRelease()
    {
        if (!g_pLateMap)
            return;
        Trace(GetCubeTextureRegistry() ? "late map: registry still there\n"
                                       : "late map: released after the registry\n");
        delete g_pLateMap;
        g_pLateMap = nullptr;
    }
} g_LateMapRelease __attribute__((init_priority(1000 + 10 * 19 - 3)));
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::snprintf(g_TracePath, sizeof(g_TracePath), "%s", argv[1]);

    // The table itself: each step's number, the step that ends it, and whether it can be seen at exit.
    std::string table = "steps:";
    for (const Step& step : kSteps)
    {
        char entry[32];
        std::snprintf(entry, sizeof(entry), " %d/%d%s", step.number, step.endsWith, step.alive ? "" : "-");
        table += entry;
    }
    Trace((table + "\n").c_str());

    // Everything is checked before anything is filled: filling one object may make another.
    int failures = 0;
    for (const Step& step : kSteps)
    {
        const char* problem = step.atEntry ? step.atEntry() : nullptr;
        if (problem)
        {
            char line[160];
            std::snprintf(line, sizeof(line), "at entry, step %d: %s\n", step.number, problem);
            Trace(line);
            ++failures;
        }
    }
    for (const Step& step : kSteps)
    {
        if (step.fill)
            step.fill();
    }
    for (const Step& step : kSteps)
    {
        if (step.alive && !step.alive())
        {
            char line[96];
            std::snprintf(line, sizeof(line), "step %d: nothing there after filling\n", step.number);
            Trace(line);
            ++failures;
        }
    }
    if (!g_pLateMap)
    {
        Trace("no cube texture for the registry\n");
        ++failures;
    }
    return failures ? 1 : 0;
}
