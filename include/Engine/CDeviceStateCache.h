#pragma once
// The one path to the Direct3D 9 device for render, texture-stage and sampler states: redundant sets are
// skipped, changes can be undone level by level, and created resources are counted.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDeviceObject;

class CDeviceStateCache
{
  public:
    static constexpr unsigned kStageCount = 8;
    static constexpr unsigned kStageTypeCount = 33;
    static constexpr unsigned kSamplerCount = 8;
    static constexpr unsigned kSamplerTypeCount = 14;
    static constexpr unsigned kRenderStateCount = 210;
    static constexpr unsigned kLightCount = 8;
    // Base level plus ten nested ones.
    static constexpr unsigned kUndoLevelCount = 11;

    CDeviceStateCache();
    ~CDeviceStateCache();
    CDeviceStateCache(const CDeviceStateCache&) = delete;
    CDeviceStateCache& operator=(const CDeviceStateCache&) = delete;

    static CDeviceStateCache* GetInstance();
    // The instance when one exists; none, and never a new one, after the exit clean-up.
    static CDeviceStateCache* PeekInstance();

    void SetDevice(IDirect3DDevice9* device);
    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    D3DCAPS9* GetDeviceCaps();

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    // Render, stage and sampler state calls that reached the device, and those skipped as unchanged.
    uint32_t GetPassedStateCalls() const { return m_PassedStateCalls; }
    uint32_t GetSkippedStateCalls() const { return m_SkippedStateCalls; }
    void ResetStateCallCounts()
    {
        m_PassedStateCalls = 0;
        m_SkippedStateCalls = 0;
    }
    DWORD GetRenderState(D3DRENDERSTATETYPE state) const;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    DWORD GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    DWORD GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const;

    // False (and nothing opened) when ten levels are open already; the matching pop is then absorbed.
    bool PushStates();
    // False when no level is open.
    bool PopStates();
    int GetUndoDepth() const { return m_UndoLevel; }

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
    const D3DMATRIX* GetTransform(D3DTRANSFORMSTATETYPE type) const;
    void SetProjectionDepthBias(float factor);
    float GetProjectionDepthBias() const { return m_ProjectionDepthBias; }

    HRESULT SetClipPlane(DWORD index, const float* plane);
    bool UpdateClipPlane();
    bool TransformClipPlane();
    void ApplyClipSpacePlane();
    void ApplyWorldClipPlane();
    void MarkWorldClipPlane() { m_bWorldClipPlaneOnDevice = true; }
    bool IsClipPlaneEnabled() const;

    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT GetLight(DWORD index, D3DLIGHT9* out) const;
    HRESULT LightEnable(DWORD index, BOOL enable);
    bool IsLightEnabled(DWORD index) const;
    int GetEnabledLightCount() const { return m_EnabledLightCount; }
    void SetLightList(void* list) { m_pLightList = list; }
    void* GetLightList() const { return m_pLightList; }

    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out);
    void ReleaseVertexBufferMemory(uint32_t bytes);
    void ReleaseIndexBufferMemory(uint32_t bytes);
    // For a loaded texture given back before anyone could hold it, or released by the one owner that made it.
    void ReleaseLoadedTextureMemory(uint32_t bytes);
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** out);
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** out);
    HRESULT CreateTextureD3DX(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** out);
    HRESULT CreateCubeTextureD3DX(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** out);
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface9** out);
    // The same on a device of the caller's (a render target of another window's device): counted all the same.
    HRESULT CreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** out);
    HRESULT CreateTextureD3DX(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out);
    HRESULT CreateDepthStencilSurface(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                                      IDirect3DSurface9** out);
    HRESULT CreateTextureFromFile(const char* file, IDirect3DTexture9** out);
    HRESULT CreateTextureFromFileEx(const char* file, UINT width, UINT height, UINT mipLevels, DWORD usage,
                                    D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                    D3DXIMAGE_INFO* info, PALETTEENTRY* palette, IDirect3DTexture9** out);
    HRESULT CreateTextureFromResource(HMODULE module, const char* resource, IDirect3DTexture9** out);
    HRESULT CreateTextureFromResourceEx(HMODULE module, const char* resource, UINT width, UINT height, UINT mipLevels,
                                        DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                        D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                        IDirect3DTexture9** out);
    HRESULT CreateTextureFromFileInMemory(const void* data, UINT size, IDirect3DTexture9** out);
    HRESULT CreateTextureFromFileInMemoryEx(const void* data, UINT size, UINT width, UINT height, UINT mipLevels,
                                            DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                            IDirect3DTexture9** out);
    HRESULT CreateCubeTextureFromFileInMemory(const void* data, UINT size, IDirect3DCubeTexture9** out);

    uint32_t GetTotalMemory() const { return m_TotalMemory; }
    uint32_t GetVertexBufferMemory() const { return m_VertexBufferMemory; }
    uint32_t GetIndexBufferMemory() const { return m_IndexBufferMemory; }
    uint32_t GetCreatedTextureMemory() const { return m_CreatedTextureMemory; }
    uint32_t GetLoadedTextureMemory() const { return m_LoadedTextureMemory; }

    // The device's Reset and the pause after a failed one; tests replace them. The defaults call the device and
    // sleep.
    struct ResetCalls
    {
        std::function<HRESULT(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters)> reset;
        std::function<void(DWORD milliseconds)> wait;

        ResetCalls();
    };
    ResetCalls m_ResetCalls;

    // What the device's owner made in the default pool beside the device objects (the other heads' swap chains, a
    // depth surface of its own), made again after a reset that worked. It releases them before the reset; a failure
    // names what could not be made and counts as a failed reset.
    using RemakeAfterReset = std::function<HRESULT(std::string& failed)>;
    // A reset tried on every pass while it fails logs each distinct result once from its first failure until a reset
    // works or the device changes, however often the device turns between lost and refusing, and the count of
    // failures once one succeeds.
    bool ResetDevice(D3DPRESENT_PARAMETERS* parameters, const RemakeAfterReset& remake = RemakeAfterReset());
    // A spell of failed resets is unbroken while every reset is tried on the pass after the last one and the results
    // stay refusals (or stay a lost device). The frame ends it at a pass that tries no reset (the device lost, or
    // one that needs none) and when it stops rendering (paused, stopped, dark); the next failure starts another.
    // Spells decide only how long a refusal has lasted; the log does not start again with them.
    void EndResetSpell() { m_bResetSpellEnded = true; }
    // Counts the spells: a new number at the first failure of each.
    uint32_t GetResetSpell() const { return m_ResetSpell; }
    // The result of the last reset (S_OK after one that worked) and the failures since the last one that worked.
    HRESULT GetLastResetResult() const { return m_LastResetResult; }
    uint32_t GetResetFailures() const { return m_ResetFailures; }
    void InvalidateDeviceObjects();
    void AddDeviceObject(CDeviceObject* object);
    void RemoveDeviceObject(CDeviceObject* object);
    const std::vector<CDeviceObject*>& GetDeviceObjects() const { return m_DeviceObjects; }

    // Self-test against the device; logs every state whose device value differs from the cached one and returns
    // how many did.
    int VerifyStates(int passes = 1000, int operationsPerPass = 5000);
    static std::string GetRenderStateName(DWORD state);
    static std::string GetTextureStageStateName(DWORD type);

  private:
    struct StageChange
    {
        uint32_t stage;
        uint32_t type;
        DWORD previous;
    };
    struct RenderChange
    {
        uint32_t state;
        DWORD previous;
    };
    template <unsigned N, typename Entry> struct UndoLevel
    {
        uint8_t changed[N];
        Entry changes[N + 1];
        uint32_t count;
    };

    void CountTexture(HRESULT hr, uint32_t bytes, bool loaded);

    IDirect3DDevice9* m_pDevice = nullptr;
    // The device the process-wide capabilities were last read from.
    IDirect3DDevice9* m_pCapsDevice = nullptr;
    DWORD m_TextureStageStates[kStageCount * kStageTypeCount];
    UndoLevel<kStageCount * kStageTypeCount, StageChange>* m_pTextureStageUndo;
    DWORD m_SamplerStates[kSamplerCount * kSamplerTypeCount];
    UndoLevel<kSamplerCount * kSamplerTypeCount, StageChange>* m_pSamplerUndo;
    DWORD m_RenderStates[kRenderStateCount];
    UndoLevel<kRenderStateCount, RenderChange>* m_pRenderUndo;
    int m_UndoLevel = 0;
    // Pushes refused at full depth; their pops are absorbed so push and pop stay paired.
    int m_RefusedPushes = 0;
    D3DMATRIX m_Transforms[15];
    float m_ProjectionDepthBias = 0.0f;
    uint32_t m_TotalMemory = 0;
    uint32_t m_VertexBufferMemory = 0;
    uint32_t m_IndexBufferMemory = 0;
    uint32_t m_LoadedTextureMemory = 0;
    uint32_t m_CreatedTextureMemory = 0;
    struct LightEntry
    {
        BOOL enabled;
        D3DLIGHT9 light;
    };
    LightEntry m_Lights[kLightCount];
    int m_EnabledLightCount = 0;
    std::vector<CDeviceObject*> m_DeviceObjects;
    void* m_pLightList = nullptr;
    D3DXPLANE m_ClipPlane;
    D3DXPLANE m_WorldClipPlane;
    bool m_bClipPlaneDirty = true;
    bool m_bWorldClipPlaneOnDevice = true;
    uint32_t m_PassedStateCalls = 0;
    uint32_t m_SkippedStateCalls = 0;
    HRESULT m_LastResetResult = S_OK;
    uint32_t m_ResetFailures = 0;
    uint32_t m_ResetSpell = 0;
    bool m_bResetSpellEnded = false;
    void CountFailedReset(HRESULT hr, const std::string& line);
    // The failure lines logged since the last reset that worked.
    std::vector<std::string> m_LoggedResetLines;
};

uint32_t GetFormatBytesPerPixel(D3DFORMAT format);
uint32_t GetTextureMemorySize(IDirect3DTexture9* texture);
uint32_t GetCubeTextureMemorySize(IDirect3DCubeTexture9* texture);
uint32_t GetSurfaceMemorySize(IDirect3DSurface9* surface);
