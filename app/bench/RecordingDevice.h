/*
 * Stands in for an IDirect3DDevice9 and turns a stretch of its calls into a list that can be run
 * again. A recorded call becomes one small Call entry, whose objects are kept alive in m_Held and
 * whose pointed-to data sits in m_Data, so the caller's own memory may be gone by the time of the
 * replay. The order of use is BeginRecording, the frame, EndRecording, then PrepareReplay, as many
 * Replay passes as wanted, RestoreAfterReplay, and ClearRecording at the end. Two state blocks
 * carry the device's state across these steps: one from the start of the recording, one from just
 * before the replays.
 */
#pragma once
// The benchmarks' device: every call goes on to the real device, and while recording each one is also kept, in
// order, with its arguments (the objects it names held, the data it points to copied), so that a frame's device
// work can be replayed alone in a tight loop. The engine gets this device in place of the real one from the
// start, so it sees every call the engine makes, through the state cache or not.
#include <windows.h>

#include <d3d9.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class RecordingDevice final : public IDirect3DDevice9
{
  public:
    // Takes over one reference to the real device.
    explicit RecordingDevice(IDirect3DDevice9* real);
    // A copy would share m_pReal and the held objects' bookkeeping without a reference of its own,
    // so the object is reached only through pointers and its reference count.
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    // Hands out the pointer without adding a reference, so it is good only as long as this object
    // keeps the real device. Calls made straight on it do not pass through here and are missing
    // from a recording.
    IDirect3DDevice9* GetRealDevice() const { return m_pReal; }

    // Forgets what was recorded and keeps every call from now on; the device's whole state is kept too, so that
    // a replay starts from where the recorded calls started.
    void BeginRecording();
    void EndRecording();
    // Lets go of the recorded calls and every object they hold.
    void ClearRecording();
    bool IsRecording() const { return m_bRecording; }

    // One pass over the recorded calls on the real device, nothing between them. With capture set, the back buffer
    // is read into the given pixels right before the recorded Present (or at the end when there is none).
    void Replay(std::vector<std::uint32_t>* capture = nullptr);
    // Before the first of several replays: the device's state as it was when recording began. The state in force
    // now is kept and comes back with RestoreAfterReplay, so that the state cache's picture of the device holds.
    void PrepareReplay();
    // Pairs with PrepareReplay, once after the last pass and not after each one. Without it the
    // device would keep the state the recorded calls left, while the state cache still believes in
    // the earlier one.
    void RestoreAfterReplay();

    // The back buffer is read into the given pixels right before the next Present while recording.
    void CaptureAtPresent(std::vector<std::uint32_t>* pixels) { m_pPresentCapture = pixels; }

    // Counts the entries a pass goes through; the skipped calls are counted apart in
    // m_SkippedCallCount.
    size_t GetCallCount() const { return m_Calls.size(); }
    size_t GetDrawCount() const { return m_DrawCount; }
    size_t GetStateCallCount() const { return m_StateCallCount; }
    // Calls the replay leaves out: objects created or the device reset while recording.
    size_t GetSkippedCallCount() const { return m_SkippedCallCount; }

    // Reads the current back buffer (32-bit pixels, alpha cleared); false when the device cannot give it.
    static bool ReadBackBuffer(IDirect3DDevice9* device, std::vector<std::uint32_t>& pixels, UINT* width = nullptr,
                               UINT* height = nullptr);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    // The count starts at 1 for whoever creates the object, so the creator owes one Release
    // without having called AddRef. It is this object's own count, separate from the real
    // device's.
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDirect3DDevice9
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** d3d) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* bitmap) override;
    void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override;
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) override;
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters,
                                                        IDirect3DSwapChain9** swapChain) override;
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
    // Direct3D 9 refuses a reset while resources in D3DPOOL_DEFAULT or state blocks are still
    // alive. References kept in m_Held, m_StartState and m_SavedState count towards that just like
    // the engine's own.
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* parameters) override;
    // The back buffer has to be read before this call goes on, because with a discarding swap
    // effect its content is undefined afterwards. That is why both captures are tied to the moment
    // right before Present.
    HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                            IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL enable) override;
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void STDMETHODCALLTYPE GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
    // Running a creation again would give a new object, while the later recorded calls name the
    // one made the first time. Those calls carry that object's pointer themselves, so they need no
    // creation in the replay.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                                  D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                                  HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DCubeTexture9** texture, HANDLE* shared) override;
    // Lock and Unlock are methods of the buffer and not of the device, so they are not among the
    // calls that arrive here. A recorded draw therefore refers to the buffer, not to a copy of the
    // vertices in it.
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                                 IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                        D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                        IDirect3DSurface9** surface, HANDLE* shared) override;
    // Needs both object fields and both data fields of a Call: two surfaces, a rectangle and a
    // point. Either of the last two may be null, which means the whole source or the top left
    // corner and must stay distinct from a copied block.
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                            const POINT* destPoint) override;
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) override;
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                          const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** surface, HANDLE* shared) override;
    // Setting target 0 also sets the viewport to the whole of the new target, so a SetViewport
    // recorded after it must stay after it.
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* target) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** target) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    // The rectangles take count times 16 bytes; a count of 0 with a null pointer clears the whole
    // viewport. The depth z is one of only two floats passed by value in this interface, the other
    // being in SetNPatchMode.
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    // Works on the matrix in force, unlike SetTransform. A recorded scale by 2 gives 4 after two
    // passes, unless a SetTransform earlier in the recording sets the matrix afresh.
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override;
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* plane) override;
    // States with a float meaning arrive as the float's bits, 1.0f as 0x3F800000, so the value has
    // to travel as a whole number and never be converted.
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) override;
    // From here to EndStateBlock the state-setting calls go into the new block and do not change
    // the device.
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** block) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* status) override;
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* status) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) override;
    // The entries are a full palette of 256 at 4 bytes each, 1024 bytes, though no length is
    // passed.
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) override;
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT palette, PALETTEENTRY* entries) override;
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT palette) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* palette) override;
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override;
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* rect) override;
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL software) override;
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override;
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float segments) override;
    float STDMETHODCALLTYPE GetNPatchMode() override;
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex,
                                                   UINT vertexCount, UINT startIndex, UINT count) override;
    // No byte count is passed; it follows from type, count and stride. Two triangles at a stride
    // of 20 take 6 vertices or 120 bytes as a list, but 4 vertices or 80 bytes as a strip.
    // Direct3D also leaves stream 0 unset after this call.
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                                              UINT stride) override;
    // The fullest call of all: six numbers and two data blocks. Indices count from the start of
    // data, not from minIndex, so the vertices used reach up to (minIndex + vertexCount) * stride
    // bytes: with 4, 8 and 16 that is 192. An index takes 2 or 4 bytes depending on indexFormat.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count,
                                                     const void* indices, D3DFORMAT indexFormat, const void* data,
                                                     UINT stride) override;
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT sourceStart, UINT destIndex, UINT vertexCount,
                                              IDirect3DVertexBuffer9* dest, IDirect3DVertexDeclaration9* declaration,
                                              DWORD flags) override;
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** declaration) override;
    // The declaration and the FVF code replace each other on the device, so the order of this call
    // and SetFVF decides which one a draw uses.
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** shader) override;
    // The count is in registers of four floats, not in floats: 4 registers are 16 floats or 64
    // bytes.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT start, int* data, UINT count) override;
    // Here a register is a single BOOL, so 4 registers are 16 bytes, against 64 for the float and
    // integer versions.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                              UINT stride) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                              UINT* stride) override;
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT stream, UINT divider) override;
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT stream, UINT* divider) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** indices) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT start, const int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT start, int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) override;
    // The segments are four floats, one for each edge, where DrawTriPatch takes three. Both
    // segments and info may be null.
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* segments, const D3DRECTPATCH_INFO* info) override;
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* segments, const D3DTRIPATCH_INFO* info) override;
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT handle) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // The fixed underlying type makes Op complete at this point, so Call can store it and Add can
    // take it without the list of values.
    enum class Op : std::uint8_t;

  private:
    // Being private, it rules out objects on the stack and a delete from outside, which leaves the
    // reference count to end the object's life. The ComPtr members let go only after its body has
    // run.
    ~RecordingDevice();

    // One recorded call: its operation, up to six numbers, up to two objects, up to two blocks of copied data.
    struct Call
    {
        // Decides which of the other fields mean anything and what type the two object pointers
        // are cast back to.
        Op op;
        // Six is what DrawIndexedPrimitive needs. Its signed baseVertex fits as well: -3 is stored
        // as 4294967293 and becomes -3 again when cast back to INT.
        UINT u[6];
        float f;
        // Plain pointers that own nothing; the references that keep the objects alive are in
        // m_Held, so the two must be cleared together.
        void* object;
        void* object2;
        // Positions in m_Data and not pointers, since the vector may move its bytes whenever it
        // grows during the recording.
        size_t data;
        size_t data2;
    };
    // Marks an argument that was null. Zero cannot serve, as it is the position of the first
    // block.
    static constexpr size_t kNoData = ~size_t(0);

    // A reference into m_Calls dies when the vector grows, so an entry has to be filled in before
    // the next one is added.
    Call& Add(Op op);
    void* Hold(IUnknown* object);
    size_t Copy(const void* data, size_t bytes);
    // Gives back null for a null argument, so optional arguments reach the device as they first
    // came. The pointer holds only until m_Data grows again.
    const void* Data(size_t at) const { return at == kNoData ? nullptr : m_Data.data() + at; }
    void Skipped();
    // Goes to the real device and not through this class's own methods, so a replay neither
    // records itself nor adds to the counters.
    void ReplayCall(const Call& call);

    LONG m_References = 1;
    // A bare pointer that stands for the one reference handed over to the constructor, which must
    // be released exactly once.
    IDirect3DDevice9* m_pReal;
    bool m_bRecording = false;
    std::vector<Call> m_Calls;
    std::vector<std::uint8_t> m_Data;
    std::vector<Microsoft::WRL::ComPtr<IUnknown>> m_Held;
    size_t m_DrawCount = 0;
    size_t m_StateCallCount = 0;
    size_t m_SkippedCallCount = 0;
    // Two blocks are needed because the engine may have moved on since the recording: this one is
    // where a replay starts, m_SavedState is what the engine expects to find afterwards.
    Microsoft::WRL::ComPtr<IDirect3DStateBlock9> m_StartState;
    Microsoft::WRL::ComPtr<IDirect3DStateBlock9> m_SavedState;
    // Not owned: the caller's vector must live until the Present that fills it. Null means that no
    // capture is wanted.
    std::vector<std::uint32_t>* m_pPresentCapture = nullptr;
    std::vector<std::uint32_t>* m_pReplayCapture = nullptr;
    // Tells the end of a pass whether a recorded Present has already triggered the capture, so
    // that the fallback at the end reads the back buffer only when none did.
    bool m_bReplayCaptured = false;
};
