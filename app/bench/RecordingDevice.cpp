/*
 * Stands in for a Direct3D 9 device: calls are forwarded to the real one and, while recording is
 * on, also kept as compact entries that can be issued again without the code that made them. The
 * order is BeginRecording, the frame, EndRecording, then PrepareReplay, Replay and
 * RestoreAfterReplay, and ClearRecording at the end. An entry holds plain numbers, raw object
 * pointers kept alive by m_Held, and offsets into m_Data for copied structures. Resources handed
 * out are the real device's own, so writes into them are not recorded and a replay draws with
 * their contents at that time.
 */
#include "RecordingDevice.h"

#include <cstring>

// One tag for each kind of call that can be kept. A tag, the wrapper that adds it and its case in
// ReplayCall belong together: the switch there has no default, so a tag without a case would be
// replayed as nothing.
enum class RecordingDevice::Op : std::uint8_t
{
    Skipped, // created an object or reset the device: the replay leaves it out
    TestCooperativeLevel,
    GetAvailableTextureMem,
    EvictManagedResources,
    GetDirect3D,
    GetDeviceCaps,
    GetDisplayMode,
    GetCreationParameters,
    SetCursorProperties,
    SetCursorPosition,
    ShowCursor,
    GetSwapChain,
    GetNumberOfSwapChains,
    Present,
    GetBackBuffer,
    GetRasterStatus,
    SetDialogBoxMode,
    SetGammaRamp,
    GetGammaRamp,
    UpdateSurface,
    UpdateTexture,
    GetRenderTargetData,
    GetFrontBufferData,
    StretchRect,
    ColorFill,
    SetRenderTarget,
    GetRenderTarget,
    SetDepthStencilSurface,
    GetDepthStencilSurface,
    BeginScene,
    EndScene,
    Clear,
    SetTransform,
    GetTransform,
    MultiplyTransform,
    SetViewport,
    GetViewport,
    SetMaterial,
    GetMaterial,
    SetLight,
    GetLight,
    LightEnable,
    GetLightEnable,
    SetClipPlane,
    GetClipPlane,
    SetRenderState,
    GetRenderState,
    SetClipStatus,
    GetClipStatus,
    GetTexture,
    SetTexture,
    GetTextureStageState,
    SetTextureStageState,
    GetSamplerState,
    SetSamplerState,
    ValidateDevice,
    SetPaletteEntries,
    GetPaletteEntries,
    SetCurrentTexturePalette,
    GetCurrentTexturePalette,
    SetScissorRect,
    GetScissorRect,
    SetSoftwareVertexProcessing,
    GetSoftwareVertexProcessing,
    SetNPatchMode,
    GetNPatchMode,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
    DrawIndexedPrimitiveUP,
    ProcessVertices,
    SetVertexDeclaration,
    GetVertexDeclaration,
    SetFVF,
    GetFVF,
    SetVertexShader,
    GetVertexShader,
    SetVertexShaderConstantF,
    GetVertexShaderConstantF,
    SetVertexShaderConstantI,
    GetVertexShaderConstantI,
    SetVertexShaderConstantB,
    GetVertexShaderConstantB,
    SetStreamSource,
    GetStreamSource,
    SetStreamSourceFreq,
    GetStreamSourceFreq,
    SetIndices,
    GetIndices,
    SetPixelShader,
    GetPixelShader,
    SetPixelShaderConstantF,
    GetPixelShaderConstantF,
    SetPixelShaderConstantI,
    GetPixelShaderConstantI,
    SetPixelShaderConstantB,
    GetPixelShaderConstantB,
    DeletePatch,
};

namespace
{
// Vertices (or indices) a primitive list of the given kind and count uses.
UINT ElementCount(D3DPRIMITIVETYPE type, UINT count)
{
    // Sizes the caller's arrays for the draws from user memory. Lists share no vertices, so 5
    // triangles take 15; strips and fans reuse the last two, so 5 triangles take 7.
    switch (type)
    {
    case D3DPT_POINTLIST:
        return count;
    case D3DPT_LINELIST:
        return count * 2;
    case D3DPT_LINESTRIP:
        return count + 1;
    case D3DPT_TRIANGLELIST:
        return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return count + 2;
    default:
        // An unlisted kind counts as no elements, so a block sized by it is empty.
        return 0;
    }
}

// Drops the reference that a Direct3D getter adds to the object it returns. Without this each
// replay would leak one reference per recorded getter. The pointer stays null when nothing is
// bound or the call fails.
template <typename T> void ReleaseOut(T* object)
{
    if (object)
        object->Release();
}

// Constant registers are four values of four bytes each, booleans one value each.
constexpr size_t kRegisterBytes = 16;
} // namespace

// Takes over the caller's reference to the real device; there is no AddRef here, and the
// destructor does the matching Release.
RecordingDevice::RecordingDevice(IDirect3DDevice9* real) : m_pReal(real)
{
}

RecordingDevice::~RecordingDevice()
{
    // The recorded objects and both state blocks belong to the real device, so they are let go
    // before the device itself.
    ClearRecording();
    m_SavedState.Reset();
    if (m_pReal)
        m_pReal->Release();
}

// Answers only for the two interfaces this object stands for. A request for another one, such as
// IDirect3DDevice9Ex, gets a null pointer and E_NOINTERFACE.
HRESULT RecordingDevice::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // Anything else would hand out the real device and let calls pass unseen.
    if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9)
    {
        *object = static_cast<IDirect3DDevice9*>(this);
        // By COM's rules the returned interface carries its own reference, which the caller
        // releases.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG RecordingDevice::AddRef()
{
    // Counts the references to this wrapper only. The real device keeps its own count, of which
    // the wrapper holds one.
    return ULONG(InterlockedIncrement(&m_References));
}

ULONG RecordingDevice::Release()
{
    // The new count is kept in a local because the object may be gone by the return, when its
    // members can no longer be read.
    const LONG left = InterlockedDecrement(&m_References);
    if (left == 0)
        delete this;
    return ULONG(left);
}

// Empties everything a recording consists of. Calls, copied data and held references go together,
// since the entries point into the other two. The state saved by PrepareReplay is not touched, as
// it belongs to a replay and not to the recording.
void RecordingDevice::ClearRecording()
{
    m_bRecording = false;
    m_Calls.clear();
    m_Data.clear();
    m_Held.clear();
    m_DrawCount = 0;
    m_StateCallCount = 0;
    m_SkippedCallCount = 0;
    m_StartState.Reset();
}

void RecordingDevice::BeginRecording()
{
    // An earlier recording is dropped first, so the list describes one stretch of calls and
    // offsets start from zero again.
    ClearRecording();
    // Taken from the real device before the first call is kept, because the recorded calls only
    // change some of the states and rely on the rest. Going past the wrapper also keeps this
    // creation out of the recording.
    m_pReal->CreateStateBlock(D3DSBT_ALL, m_StartState.GetAddressOf());
    m_bRecording = true;
}

void RecordingDevice::EndRecording()
{
    // Only stops the collecting. The entries stay, ready for any number of replays, until
    // ClearRecording or the next BeginRecording.
    m_bRecording = false;
}

// Appends an entry and returns it for the wrapper to fill in. The reference is good only until the
// next Add, which may move the vector; Hold and Copy append to other containers and so do not
// disturb it.
RecordingDevice::Call& RecordingDevice::Add(Op op)
{
    Call call = {};
    call.op = op;
    // Zero is a real offset, that of the first block in m_Data, so absence needs a value of its
    // own.
    call.data = kNoData;
    call.data2 = kNoData;
    m_Calls.push_back(call);
    return m_Calls.back();
}

// Keeps an object alive for the replay, as the caller may release it once the frame is done. Null
// passes through unchanged, because binding null is a meaningful call. ReplayCall casts the
// returned pointer back to the interface that was passed in, which works because Direct3D 9
// interfaces inherit singly from IUnknown and share its address.
void* RecordingDevice::Hold(IUnknown* object)
{
    if (object)
        m_Held.emplace_back(object);
    return object;
}

// Copies a caller's structure into m_Data, since the caller may change or discard it before the
// replay. The result is an offset and not a pointer, because m_Data may move as it grows. A null
// pointer becomes kNoData and so stays apart from an empty block.
size_t RecordingDevice::Copy(const void* data, size_t bytes)
{
    if (!data)
        return kNoData;
    // Every block starts on 16 bytes, as matrices and constant registers like.
    const size_t at = (m_Data.size() + 15) & ~size_t(15);
    // With 20 bytes in use the block starts at (20 + 15) & ~15 = 32, and with 32 in use also at
    // 32, as that is already a multiple of 16.
    m_Data.resize(at + bytes);
    if (bytes)
        std::memcpy(m_Data.data() + at, data, bytes);
    return at;
}

// Notes a call that is passed on but not repeated. The entry does nothing in a replay; the count
// tells how many calls the replay lacks against the recorded run.
void RecordingDevice::Skipped()
{
    if (!m_bRecording)
        return;
    Add(Op::Skipped);
    ++m_SkippedCallCount;
}

// Reads the picture into tightly packed pixels, top row first. It has to run before Present, as a
// discarding swap chain leaves the back buffer undefined afterwards. On failure it returns false
// with pixels, width and height untouched, for they are written only after every step that can
// fail. Called on the real device, its own surfaces and copies are not recorded.
bool RecordingDevice::ReadBackBuffer(IDirect3DDevice9* device, std::vector<std::uint32_t>& pixels, UINT* width,
                                     UINT* height)
{
    Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf())))
        return false;
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    // The loop below reads four bytes for each pixel, so only the two 32-bit layouts are accepted.
    if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8)
        return false;
    // A multisampled back buffer is resolved into a plain target first; the system copy needs one.
    Microsoft::WRL::ComPtr<IDirect3DSurface9> source = back;
    // GetRenderTargetData refuses a multisampled source, while StretchRect can resolve one into a
    // plain target of the same size and format.
    if (desc.MultiSampleType != D3DMULTISAMPLE_NONE)
    {
        Microsoft::WRL::ComPtr<IDirect3DSurface9> resolved;
        if (FAILED(device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                              resolved.GetAddressOf(), nullptr)) ||
            FAILED(device->StretchRect(back.Get(), nullptr, resolved.Get(), nullptr, D3DTEXF_NONE)))
            return false;
        source = resolved;
    }
    Microsoft::WRL::ComPtr<IDirect3DSurface9> copy;
    // The target of GetRenderTargetData has to lie in system memory and match the source in size
    // and format.
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                   copy.GetAddressOf(), nullptr)) ||
        FAILED(device->GetRenderTargetData(source.Get(), copy.Get())))
        return false;
    D3DLOCKED_RECT locked;
    if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return false;
    pixels.resize(size_t(desc.Width) * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
    {
        // Rows are found by the pitch and not by the width, since a row may be padded: with a
        // width of 100 and a pitch of 512, row 2 starts at byte 1024, not 800.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.pBits) +
                                                                 size_t(y) * size_t(locked.Pitch));
        // The top byte is masked off: it is undefined in the X8 format and would make equal
        // pictures differ. 0xFF336699 and 0x00336699 both become 0x336699.
        for (UINT x = 0; x < desc.Width; ++x)
            pixels[size_t(y) * desc.Width + x] = row[x] & 0xFFFFFFu;
    }
    copy->UnlockRect();
    if (width)
        *width = desc.Width;
    if (height)
        *height = desc.Height;
    return true;
}

// Sets the device up as it was when the recording began. The present state has to be saved before
// the start state is applied, or there would be nothing to return to. The start state is kept, so
// each further replay can begin from it again.
void RecordingDevice::PrepareReplay()
{
    m_SavedState.Reset();
    m_pReal->CreateStateBlock(D3DSBT_ALL, m_SavedState.GetAddressOf());
    // The block is null when nothing was recorded or its creation failed; the replay then begins
    // from the current state.
    if (m_StartState)
        m_StartState->Apply();
}

// Puts back what PrepareReplay saved, so that code which remembers the device's states still has
// them right. The block is dropped afterwards, so a second call changes nothing.
void RecordingDevice::RestoreAfterReplay()
{
    if (m_SavedState)
        m_SavedState->Apply();
    m_SavedState.Reset();
}

// Issues the kept calls in their recorded order. The list is only read, so it can be run
// repeatedly. A non-null capture receives the picture; a null one leaves just the calls, which is
// what a timed run needs. States are not prepared here: PrepareReplay and RestoreAfterReplay go
// around it.
void RecordingDevice::Replay(std::vector<std::uint32_t>* capture)
{
    m_pReplayCapture = capture;
    m_bReplayCaptured = false;
    for (const Call& call : m_Calls)
        ReplayCall(call);
    // The picture is normally taken at the first replayed Present. A recording without one, or a
    // failed read there, is handled by reading after the last call.
    if (m_pReplayCapture && !m_bReplayCaptured)
        ReadBackBuffer(m_pReal, *m_pReplayCapture);
    // The vector belongs to the caller, so no pointer to it is kept past this call.
    m_pReplayCapture = nullptr;
}

// Turns an entry back into its device call. The slots of u, f, object, object2, data and data2
// mean what the wrapper of the same name put there, so the two have to be changed together. Return
// values are ignored.
void RecordingDevice::ReplayCall(const Call& call)
{
    IDirect3DDevice9* d = m_pReal;
    const UINT* u = call.u;
    // What the recorded Get calls return is thrown away; they are replayed for what they cost.
    union {
        D3DCAPS9 caps;
        D3DDISPLAYMODE mode;
        D3DDEVICE_CREATION_PARAMETERS creation;
        D3DRASTER_STATUS raster;
        D3DGAMMARAMP ramp;
        D3DMATRIX matrix;
        D3DVIEWPORT9 viewport;
        D3DMATERIAL9 material;
        D3DLIGHT9 light;
        float plane[4];
        D3DCLIPSTATUS9 clip;
        PALETTEENTRY palette[256];
        RECT rect;
        DWORD value;
        BOOL flag;
        UINT number;
        // The largest transfer any getter case makes: 256 registers of four floats are 4096 bytes,
        // and the integer and boolean getters reuse the same space.
        float registers[4 * 256];
    } out;
    // Works on the real device, so a replay adds nothing to the list it is walking, even if
    // recording were on.
    switch (call.op)
    {
    case Op::Skipped:
        break;
    case Op::TestCooperativeLevel:
        d->TestCooperativeLevel();
        break;
    case Op::GetAvailableTextureMem:
        d->GetAvailableTextureMem();
        break;
    case Op::EvictManagedResources:
        d->EvictManagedResources();
        break;
    case Op::GetDirect3D: {
        // Starts as null so that a failed call leaves nothing to release. The other getters that
        // return objects do the same.
        IDirect3D9* d3d = nullptr;
        d->GetDirect3D(&d3d);
        ReleaseOut(d3d);
        break;
    }
    case Op::GetDeviceCaps:
        d->GetDeviceCaps(&out.caps);
        break;
    case Op::GetDisplayMode:
        d->GetDisplayMode(u[0], &out.mode);
        break;
    case Op::GetCreationParameters:
        d->GetCreationParameters(&out.creation);
        break;
    case Op::SetCursorProperties:
        d->SetCursorProperties(u[0], u[1], static_cast<IDirect3DSurface9*>(call.object));
        break;
    case Op::SetCursorPosition:
        // Positions were stored as unsigned and are turned back here: -5 is kept as 4294967291 and
        // becomes -5 again.
        d->SetCursorPosition(int(u[0]), int(u[1]), u[2]);
        break;
    case Op::ShowCursor:
        d->ShowCursor(BOOL(u[0]));
        break;
    case Op::GetSwapChain: {
        IDirect3DSwapChain9* chain = nullptr;
        d->GetSwapChain(u[0], &chain);
        ReleaseOut(chain);
        break;
    }
    case Op::GetNumberOfSwapChains:
        d->GetNumberOfSwapChains();
        break;
    case Op::Present:
        // Read before the Present, which may discard the back buffer. Only the first successful
        // read counts, so a recording with several frames yields the first one's picture.
        if (m_pReplayCapture && !m_bReplayCaptured)
            m_bReplayCaptured = ReadBackBuffer(d, *m_pReplayCapture);
        // The object slot holds a window handle here and no COM object. The dirty region is not
        // part of the entry, so null is passed for it.
        d->Present(static_cast<const RECT*>(Data(call.data)), static_cast<const RECT*>(Data(call.data2)),
                   reinterpret_cast<HWND>(call.object), nullptr);
        break;
    case Op::GetBackBuffer: {
        IDirect3DSurface9* surface = nullptr;
        d->GetBackBuffer(u[0], u[1], D3DBACKBUFFER_TYPE(u[2]), &surface);
        ReleaseOut(surface);
        break;
    }
    case Op::GetRasterStatus:
        d->GetRasterStatus(u[0], &out.raster);
        break;
    case Op::SetDialogBoxMode:
        d->SetDialogBoxMode(BOOL(u[0]));
        break;
    case Op::SetGammaRamp:
        d->SetGammaRamp(u[0], u[1], static_cast<const D3DGAMMARAMP*>(Data(call.data)));
        break;
    case Op::GetGammaRamp:
        d->GetGammaRamp(u[0], &out.ramp);
        break;
    case Op::UpdateSurface:
        // A rectangle or point that was null when recorded has kNoData as its offset.
        d->UpdateSurface(static_cast<IDirect3DSurface9*>(call.object), static_cast<const RECT*>(Data(call.data)),
                         static_cast<IDirect3DSurface9*>(call.object2), static_cast<const POINT*>(Data(call.data2)));
        break;
    case Op::UpdateTexture:
        d->UpdateTexture(static_cast<IDirect3DBaseTexture9*>(call.object),
                         static_cast<IDirect3DBaseTexture9*>(call.object2));
        break;
    case Op::GetRenderTargetData:
        d->GetRenderTargetData(static_cast<IDirect3DSurface9*>(call.object),
                               static_cast<IDirect3DSurface9*>(call.object2));
        break;
    case Op::GetFrontBufferData:
        d->GetFrontBufferData(u[0], static_cast<IDirect3DSurface9*>(call.object));
        break;
    case Op::StretchRect:
        d->StretchRect(static_cast<IDirect3DSurface9*>(call.object), static_cast<const RECT*>(Data(call.data)),
                       static_cast<IDirect3DSurface9*>(call.object2), static_cast<const RECT*>(Data(call.data2)),
                       D3DTEXTUREFILTERTYPE(u[0]));
        break;
    case Op::ColorFill:
        d->ColorFill(static_cast<IDirect3DSurface9*>(call.object), static_cast<const RECT*>(Data(call.data)), u[0]);
        break;
    case Op::SetRenderTarget:
        d->SetRenderTarget(u[0], static_cast<IDirect3DSurface9*>(call.object));
        break;
    case Op::GetRenderTarget: {
        IDirect3DSurface9* surface = nullptr;
        d->GetRenderTarget(u[0], &surface);
        ReleaseOut(surface);
        break;
    }
    case Op::SetDepthStencilSurface:
        d->SetDepthStencilSurface(static_cast<IDirect3DSurface9*>(call.object));
        break;
    case Op::GetDepthStencilSurface: {
        IDirect3DSurface9* surface = nullptr;
        d->GetDepthStencilSurface(&surface);
        ReleaseOut(surface);
        break;
    }
    case Op::BeginScene:
        d->BeginScene();
        break;
    case Op::EndScene:
        d->EndScene();
        break;
    case Op::Clear:
        // Call order and slot order differ here: the rectangles come second in the call but lie in
        // m_Data, and the depth is the one value kept in f.
        d->Clear(u[0], static_cast<const D3DRECT*>(Data(call.data)), u[1], u[2], call.f, u[3]);
        break;
    case Op::SetTransform:
        d->SetTransform(D3DTRANSFORMSTATETYPE(u[0]), static_cast<const D3DMATRIX*>(Data(call.data)));
        break;
    case Op::GetTransform:
        d->GetTransform(D3DTRANSFORMSTATETYPE(u[0]), &out.matrix);
        break;
    case Op::MultiplyTransform:
        // Multiplies onto the matrix in force at this point, so the result matches the recorded
        // frame only if the start state and the earlier transforms have been replayed too.
        d->MultiplyTransform(D3DTRANSFORMSTATETYPE(u[0]), static_cast<const D3DMATRIX*>(Data(call.data)));
        break;
    case Op::SetViewport:
        d->SetViewport(static_cast<const D3DVIEWPORT9*>(Data(call.data)));
        break;
    case Op::GetViewport:
        d->GetViewport(&out.viewport);
        break;
    case Op::SetMaterial:
        d->SetMaterial(static_cast<const D3DMATERIAL9*>(Data(call.data)));
        break;
    case Op::GetMaterial:
        d->GetMaterial(&out.material);
        break;
    case Op::SetLight:
        d->SetLight(u[0], static_cast<const D3DLIGHT9*>(Data(call.data)));
        break;
    case Op::GetLight:
        d->GetLight(u[0], &out.light);
        break;
    case Op::LightEnable:
        d->LightEnable(u[0], BOOL(u[1]));
        break;
    case Op::GetLightEnable:
        d->GetLightEnable(u[0], &out.flag);
        break;
    case Op::SetClipPlane:
        d->SetClipPlane(u[0], static_cast<const float*>(Data(call.data)));
        break;
    case Op::GetClipPlane:
        d->GetClipPlane(u[0], out.plane);
        break;
    case Op::SetRenderState:
        d->SetRenderState(D3DRENDERSTATETYPE(u[0]), u[1]);
        break;
    case Op::GetRenderState:
        d->GetRenderState(D3DRENDERSTATETYPE(u[0]), &out.value);
        break;
    case Op::SetClipStatus:
        d->SetClipStatus(static_cast<const D3DCLIPSTATUS9*>(Data(call.data)));
        break;
    case Op::GetClipStatus:
        d->GetClipStatus(&out.clip);
        break;
    case Op::GetTexture: {
        IDirect3DBaseTexture9* texture = nullptr;
        d->GetTexture(u[0], &texture);
        ReleaseOut(texture);
        break;
    }
    case Op::SetTexture:
        d->SetTexture(u[0], static_cast<IDirect3DBaseTexture9*>(call.object));
        break;
    case Op::GetTextureStageState:
        d->GetTextureStageState(u[0], D3DTEXTURESTAGESTATETYPE(u[1]), &out.value);
        break;
    case Op::SetTextureStageState:
        d->SetTextureStageState(u[0], D3DTEXTURESTAGESTATETYPE(u[1]), u[2]);
        break;
    case Op::GetSamplerState:
        d->GetSamplerState(u[0], D3DSAMPLERSTATETYPE(u[1]), &out.value);
        break;
    case Op::SetSamplerState:
        d->SetSamplerState(u[0], D3DSAMPLERSTATETYPE(u[1]), u[2]);
        break;
    case Op::ValidateDevice:
        d->ValidateDevice(&out.value);
        break;
    case Op::SetPaletteEntries:
        d->SetPaletteEntries(u[0], static_cast<const PALETTEENTRY*>(Data(call.data)));
        break;
    case Op::GetPaletteEntries:
        d->GetPaletteEntries(u[0], out.palette);
        break;
    case Op::SetCurrentTexturePalette:
        d->SetCurrentTexturePalette(u[0]);
        break;
    case Op::GetCurrentTexturePalette:
        d->GetCurrentTexturePalette(&out.number);
        break;
    case Op::SetScissorRect:
        d->SetScissorRect(static_cast<const RECT*>(Data(call.data)));
        break;
    case Op::GetScissorRect:
        d->GetScissorRect(&out.rect);
        break;
    case Op::SetSoftwareVertexProcessing:
        d->SetSoftwareVertexProcessing(BOOL(u[0]));
        break;
    case Op::GetSoftwareVertexProcessing:
        d->GetSoftwareVertexProcessing();
        break;
    case Op::SetNPatchMode:
        d->SetNPatchMode(call.f);
        break;
    case Op::GetNPatchMode:
        d->GetNPatchMode();
        break;
    case Op::DrawPrimitive:
        d->DrawPrimitive(D3DPRIMITIVETYPE(u[0]), u[1], u[2]);
        break;
    case Op::DrawIndexedPrimitive:
        // The base vertex is signed and goes back through INT, so a negative one survives its
        // unsigned slot.
        d->DrawIndexedPrimitive(D3DPRIMITIVETYPE(u[0]), INT(u[1]), u[2], u[3], u[4], u[5]);
        break;
    case Op::DrawPrimitiveUP:
        d->DrawPrimitiveUP(D3DPRIMITIVETYPE(u[0]), u[1], Data(call.data), u[2]);
        break;
    case Op::DrawIndexedPrimitiveUP:
        // The indices are in data2 and the vertices in data, the other way round from their order
        // in the call.
        d->DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE(u[0]), u[1], u[2], u[3], Data(call.data2), D3DFORMAT(u[4]),
                                  Data(call.data), u[5]);
        break;
    case Op::ProcessVertices:
        d->ProcessVertices(u[0], u[1], u[2], static_cast<IDirect3DVertexBuffer9*>(call.object),
                           static_cast<IDirect3DVertexDeclaration9*>(call.object2), u[3]);
        break;
    case Op::SetVertexDeclaration:
        d->SetVertexDeclaration(static_cast<IDirect3DVertexDeclaration9*>(call.object));
        break;
    case Op::GetVertexDeclaration: {
        IDirect3DVertexDeclaration9* declaration = nullptr;
        d->GetVertexDeclaration(&declaration);
        ReleaseOut(declaration);
        break;
    }
    case Op::SetFVF:
        d->SetFVF(u[0]);
        break;
    case Op::GetFVF:
        d->GetFVF(&out.value);
        break;
    case Op::SetVertexShader:
        d->SetVertexShader(static_cast<IDirect3DVertexShader9*>(call.object));
        break;
    case Op::GetVertexShader: {
        IDirect3DVertexShader9* shader = nullptr;
        d->GetVertexShader(&shader);
        ReleaseOut(shader);
        break;
    }
    case Op::SetVertexShaderConstantF:
        d->SetVertexShaderConstantF(u[0], static_cast<const float*>(Data(call.data)), u[1]);
        break;
    case Op::GetVertexShaderConstantF:
        // A recorded count may exceed the scratch buffer, so it is capped at what fits: 300
        // registers are read as 256.
        d->GetVertexShaderConstantF(u[0], out.registers, u[1] > 256 ? 256 : u[1]);
        break;
    case Op::SetVertexShaderConstantI:
        d->SetVertexShaderConstantI(u[0], static_cast<const int*>(Data(call.data)), u[1]);
        break;
    case Op::GetVertexShaderConstantI:
        // Integer registers are four values of four bytes, the same size as float ones, so the
        // same cap of 256 holds.
        d->GetVertexShaderConstantI(u[0], reinterpret_cast<int*>(out.registers), u[1] > 256 ? 256 : u[1]);
        break;
    case Op::SetVertexShaderConstantB:
        d->SetVertexShaderConstantB(u[0], static_cast<const BOOL*>(Data(call.data)), u[1]);
        break;
    case Op::GetVertexShaderConstantB:
        // A boolean register is a single BOOL of four bytes, so the 4096 bytes hold 1024 of them
        // instead of 256.
        d->GetVertexShaderConstantB(u[0], reinterpret_cast<BOOL*>(out.registers), u[1] > 1024 ? 1024 : u[1]);
        break;
    case Op::SetStreamSource:
        d->SetStreamSource(u[0], static_cast<IDirect3DVertexBuffer9*>(call.object), u[1], u[2]);
        break;
    case Op::GetStreamSource: {
        IDirect3DVertexBuffer9* buffer = nullptr;
        UINT offset = 0;
        // The call has three outputs: the buffer is released, while offset and stride are dropped.
        d->GetStreamSource(u[0], &buffer, &offset, &out.number);
        ReleaseOut(buffer);
        break;
    }
    case Op::SetStreamSourceFreq:
        d->SetStreamSourceFreq(u[0], u[1]);
        break;
    case Op::GetStreamSourceFreq:
        d->GetStreamSourceFreq(u[0], &out.number);
        break;
    case Op::SetIndices:
        d->SetIndices(static_cast<IDirect3DIndexBuffer9*>(call.object));
        break;
    case Op::GetIndices: {
        IDirect3DIndexBuffer9* indices = nullptr;
        d->GetIndices(&indices);
        ReleaseOut(indices);
        break;
    }
    case Op::SetPixelShader:
        d->SetPixelShader(static_cast<IDirect3DPixelShader9*>(call.object));
        break;
    case Op::GetPixelShader: {
        IDirect3DPixelShader9* shader = nullptr;
        d->GetPixelShader(&shader);
        ReleaseOut(shader);
        break;
    }
    case Op::SetPixelShaderConstantF:
        d->SetPixelShaderConstantF(u[0], static_cast<const float*>(Data(call.data)), u[1]);
        break;
    case Op::GetPixelShaderConstantF:
        d->GetPixelShaderConstantF(u[0], out.registers, u[1] > 256 ? 256 : u[1]);
        break;
    case Op::SetPixelShaderConstantI:
        d->SetPixelShaderConstantI(u[0], static_cast<const int*>(Data(call.data)), u[1]);
        break;
    case Op::GetPixelShaderConstantI:
        d->GetPixelShaderConstantI(u[0], reinterpret_cast<int*>(out.registers), u[1] > 256 ? 256 : u[1]);
        break;
    case Op::SetPixelShaderConstantB:
        d->SetPixelShaderConstantB(u[0], static_cast<const BOOL*>(Data(call.data)), u[1]);
        break;
    case Op::GetPixelShaderConstantB:
        d->GetPixelShaderConstantB(u[0], reinterpret_cast<BOOL*>(out.registers), u[1] > 1024 ? 1024 : u[1]);
        break;
    case Op::DeletePatch:
        d->DeletePatch(u[0]);
        break;
    }
}

// The calls themselves: kept while recording, then passed on.

HRESULT RecordingDevice::TestCooperativeLevel()
{
    if (m_bRecording)
        Add(Op::TestCooperativeLevel);
    // The caller gets the real device's own result. The entry is added before the call is made, so
    // a call that fails is recorded and replayed as well.
    return m_pReal->TestCooperativeLevel();
}

UINT RecordingDevice::GetAvailableTextureMem()
{
    if (m_bRecording)
        Add(Op::GetAvailableTextureMem);
    return m_pReal->GetAvailableTextureMem();
}

HRESULT RecordingDevice::EvictManagedResources()
{
    if (m_bRecording)
        Add(Op::EvictManagedResources);
    return m_pReal->EvictManagedResources();
}

HRESULT RecordingDevice::GetDirect3D(IDirect3D9** d3d)
{
    if (m_bRecording)
        Add(Op::GetDirect3D);
    // What comes back is the Direct3D object of the real device, with a reference for the caller
    // to release.
    return m_pReal->GetDirect3D(d3d);
}

HRESULT RecordingDevice::GetDeviceCaps(D3DCAPS9* caps)
{
    if (m_bRecording)
        Add(Op::GetDeviceCaps);
    return m_pReal->GetDeviceCaps(caps);
}

HRESULT RecordingDevice::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    // One argument can be set right on the returned entry; the wrappers with more arguments name
    // it first. Output pointers such as mode are not kept, as the replay supplies its own.
    if (m_bRecording)
        Add(Op::GetDisplayMode).u[0] = swapChain;
    return m_pReal->GetDisplayMode(swapChain, mode);
}

HRESULT RecordingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters)
{
    if (m_bRecording)
        Add(Op::GetCreationParameters);
    return m_pReal->GetCreationParameters(parameters);
}

HRESULT RecordingDevice::SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* bitmap)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetCursorProperties);
        call.u[0] = x;
        call.u[1] = y;
        // The entry is only a raw pointer, so the surface is held for the case that the caller
        // releases it after this call.
        call.object = Hold(bitmap);
    }
    return m_pReal->SetCursorProperties(x, y, bitmap);
}

void RecordingDevice::SetCursorPosition(int x, int y, DWORD flags)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetCursorPosition);
        call.u[0] = UINT(x);
        call.u[1] = UINT(y);
        call.u[2] = flags;
    }
    m_pReal->SetCursorPosition(x, y, flags);
}

BOOL RecordingDevice::ShowCursor(BOOL show)
{
    if (m_bRecording)
        Add(Op::ShowCursor).u[0] = UINT(show);
    return m_pReal->ShowCursor(show);
}

HRESULT RecordingDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** swapChain)
{
    // Repeating a creation would make a second object that no recorded call refers to. The calls
    // that use the first one carry its pointer, so leaving the creation out loses nothing for the
    // drawing.
    Skipped();
    return m_pReal->CreateAdditionalSwapChain(parameters, swapChain);
}

HRESULT RecordingDevice::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain)
{
    if (m_bRecording)
        Add(Op::GetSwapChain).u[0] = index;
    return m_pReal->GetSwapChain(index, swapChain);
}

UINT RecordingDevice::GetNumberOfSwapChains()
{
    if (m_bRecording)
        Add(Op::GetNumberOfSwapChains);
    return m_pReal->GetNumberOfSwapChains();
}

HRESULT RecordingDevice::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    // A replayed reset would throw away the device's states and default-pool resources in the
    // middle of the calls, so it is passed on once and not repeated.
    Skipped();
    return m_pReal->Reset(parameters);
}

HRESULT RecordingDevice::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::Present);
        // A window handle has no reference count, so it is stored directly and not through Hold.
        call.object = window;
        call.data = Copy(source, sizeof(RECT));
        call.data2 = Copy(dest, sizeof(RECT));
    }
    // Serves a picture request for the live frame and works whether or not recording is on. It has
    // to come before the real Present. The pointer is cleared even when the read fails, so one
    // request costs one Present and later frames run at full speed.
    if (m_pPresentCapture)
    {
        ReadBackBuffer(m_pReal, *m_pPresentCapture);
        m_pPresentCapture = nullptr;
    }
    return m_pReal->Present(source, dest, window, dirty);
}

HRESULT RecordingDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::GetBackBuffer);
        call.u[0] = swapChain;
        call.u[1] = index;
        // Enumerations are stored as plain numbers and cast back to their type in ReplayCall.
        call.u[2] = UINT(type);
    }
    return m_pReal->GetBackBuffer(swapChain, index, type, surface);
}

HRESULT RecordingDevice::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status)
{
    if (m_bRecording)
        Add(Op::GetRasterStatus).u[0] = swapChain;
    return m_pReal->GetRasterStatus(swapChain, status);
}

HRESULT RecordingDevice::SetDialogBoxMode(BOOL enable)
{
    if (m_bRecording)
        Add(Op::SetDialogBoxMode).u[0] = UINT(enable);
    return m_pReal->SetDialogBoxMode(enable);
}

void RecordingDevice::SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetGammaRamp);
        call.u[0] = swapChain;
        call.u[1] = flags;
        // The whole ramp is copied: three channels of 256 two-byte entries, 1536 bytes.
        call.data = Copy(ramp, sizeof(D3DGAMMARAMP));
    }
    m_pReal->SetGammaRamp(swapChain, flags, ramp);
}

void RecordingDevice::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp)
{
    if (m_bRecording)
        Add(Op::GetGammaRamp).u[0] = swapChain;
    m_pReal->GetGammaRamp(swapChain, ramp);
}

HRESULT RecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                       D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared)
{
    // The texture returned is the real one, not a wrapper. Filling it through a lock goes straight
    // to it and leaves no entry.
    Skipped();
    return m_pReal->CreateTexture(width, height, levels, usage, format, pool, texture, shared);
}

HRESULT RecordingDevice::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                             D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                             HANDLE* shared)
{
    Skipped();
    return m_pReal->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture, shared);
}

HRESULT RecordingDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DCubeTexture9** texture, HANDLE* shared)
{
    Skipped();
    return m_pReal->CreateCubeTexture(edge, levels, usage, format, pool, texture, shared);
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            IDirect3DVertexBuffer9** buffer, HANDLE* shared)
{
    // Locks on the buffer do not pass through here, so a buffer that is rewritten during the frame
    // is replayed with its final contents for all the draws that use it.
    Skipped();
    return m_pReal->CreateVertexBuffer(length, usage, fvf, pool, buffer, shared);
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DIndexBuffer9** buffer, HANDLE* shared)
{
    Skipped();
    return m_pReal->CreateIndexBuffer(length, usage, format, pool, buffer, shared);
}

HRESULT RecordingDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                            DWORD quality, BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared)
{
    // Targets made during the frame stay usable in the replay, because the SetRenderTarget or
    // StretchRect that names them holds a reference.
    Skipped();
    return m_pReal->CreateRenderTarget(width, height, format, multiSample, quality, lockable, surface, shared);
}

HRESULT RecordingDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                   D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                                   IDirect3DSurface9** surface, HANDLE* shared)
{
    Skipped();
    return m_pReal->CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, surface, shared);
}

HRESULT RecordingDevice::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                       const POINT* destPoint)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::UpdateSurface);
        call.object = Hold(source);
        call.object2 = Hold(dest);
        // Null means the whole source surface, and for the point below the top left corner. Copy
        // keeps null apart from a real value, so the replay passes null again.
        call.data = Copy(sourceRect, sizeof(RECT));
        call.data2 = Copy(destPoint, sizeof(POINT));
    }
    return m_pReal->UpdateSurface(source, sourceRect, dest, destPoint);
}

HRESULT RecordingDevice::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest)
{
    if (m_bRecording)
    {
        // Both textures are held, since a temporary source may be released as soon as its contents
        // have been moved.
        Call& call = Add(Op::UpdateTexture);
        call.object = Hold(source);
        call.object2 = Hold(dest);
    }
    return m_pReal->UpdateTexture(source, dest);
}

HRESULT RecordingDevice::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest)
{
    if (m_bRecording)
    {
        // A real copy from video to system memory that waits for the GPU, so its cost is replayed
        // with it.
        Call& call = Add(Op::GetRenderTargetData);
        call.object = Hold(target);
        call.object2 = Hold(dest);
    }
    return m_pReal->GetRenderTargetData(target, dest);
}

HRESULT RecordingDevice::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::GetFrontBufferData);
        call.u[0] = swapChain;
        call.object = Hold(dest);
    }
    return m_pReal->GetFrontBufferData(swapChain, dest);
}

HRESULT RecordingDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                     const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    if (m_bRecording)
    {
        // Two surfaces with a rectangle for each: object and data describe the source, object2 and
        // data2 the destination.
        Call& call = Add(Op::StretchRect);
        call.u[0] = UINT(filter);
        call.object = Hold(source);
        call.object2 = Hold(dest);
        call.data = Copy(sourceRect, sizeof(RECT));
        call.data2 = Copy(destRect, sizeof(RECT));
    }
    return m_pReal->StretchRect(source, sourceRect, dest, destRect, filter);
}

HRESULT RecordingDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::ColorFill);
        call.u[0] = color;
        call.object = Hold(surface);
        call.data = Copy(rect, sizeof(RECT));
    }
    return m_pReal->ColorFill(surface, rect, color);
}

HRESULT RecordingDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                     IDirect3DSurface9** surface, HANDLE* shared)
{
    // Surfaces that ReadBackBuffer makes do not come here when it runs on the real device, so they
    // do not add to the skipped count.
    Skipped();
    return m_pReal->CreateOffscreenPlainSurface(width, height, format, pool, surface, shared);
}

HRESULT RecordingDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* target)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetRenderTarget);
        call.u[0] = index;
        // Null is valid for the targets above index 0 and switches them off. Hold passes it
        // through, so the replay switches them off as well.
        call.object = Hold(target);
    }
    return m_pReal->SetRenderTarget(index, target);
}

HRESULT RecordingDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** target)
{
    if (m_bRecording)
        Add(Op::GetRenderTarget).u[0] = index;
    return m_pReal->GetRenderTarget(index, target);
}

HRESULT RecordingDevice::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    // A null surface turns the depth buffer off and is replayed as null.
    if (m_bRecording)
        Add(Op::SetDepthStencilSurface).object = Hold(surface);
    return m_pReal->SetDepthStencilSurface(surface);
}

HRESULT RecordingDevice::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    if (m_bRecording)
        Add(Op::GetDepthStencilSurface);
    return m_pReal->GetDepthStencilSurface(surface);
}

HRESULT RecordingDevice::BeginScene()
{
    if (m_bRecording)
        Add(Op::BeginScene);
    return m_pReal->BeginScene();
}

HRESULT RecordingDevice::EndScene()
{
    if (m_bRecording)
        Add(Op::EndScene);
    return m_pReal->EndScene();
}

HRESULT RecordingDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::Clear);
        // Without rectangles the whole target is cleared, and the count is stored as 0 so that the
        // replay never names rectangles it does not have. The real call below still gets the
        // caller's count.
        call.u[0] = rects ? count : 0;
        call.u[1] = flags;
        call.u[2] = color;
        call.u[3] = stencil;
        call.f = z;
        // Two rectangles of four 32-bit values take 32 bytes.
        call.data = Copy(rects, rects ? sizeof(D3DRECT) * count : 0);
    }
    return m_pReal->Clear(count, rects, flags, color, z, stencil);
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    // The 64 bytes are copied because callers usually build a matrix in a local that is gone by
    // the time of the replay.
    if (m_bRecording)
    {
        Call& call = Add(Op::SetTransform);
        call.u[0] = UINT(state);
        call.data = Copy(matrix, sizeof(D3DMATRIX));
    }
    return m_pReal->SetTransform(state, matrix);
}

HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    // Getters are kept too. They change nothing on the device, but they take time, and the replay
    // is to cost what the recorded calls cost.
    if (m_bRecording)
        Add(Op::GetTransform).u[0] = UINT(state);
    return m_pReal->GetTransform(state, matrix);
}

HRESULT RecordingDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    // Unlike SetTransform this builds on the current matrix, so its place in the order of calls
    // matters.
    if (m_bRecording)
    {
        Call& call = Add(Op::MultiplyTransform);
        call.u[0] = UINT(state);
        call.data = Copy(matrix, sizeof(D3DMATRIX));
    }
    return m_pReal->MultiplyTransform(state, matrix);
}

HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (m_bRecording)
        Add(Op::SetViewport).data = Copy(viewport, sizeof(D3DVIEWPORT9));
    return m_pReal->SetViewport(viewport);
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT9* viewport)
{
    if (m_bRecording)
        Add(Op::GetViewport);
    return m_pReal->GetViewport(viewport);
}

HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL9* material)
{
    // The whole structure is copied and not compared with the last one; setting the same material
    // twice gives two entries and two replayed calls.
    if (m_bRecording)
        Add(Op::SetMaterial).data = Copy(material, sizeof(D3DMATERIAL9));
    return m_pReal->SetMaterial(material);
}

HRESULT RecordingDevice::GetMaterial(D3DMATERIAL9* material)
{
    if (m_bRecording)
        Add(Op::GetMaterial);
    return m_pReal->GetMaterial(material);
}

HRESULT RecordingDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    // Setting a light and switching it on are separate calls in Direct3D, so the light's values
    // are kept here and its switch by LightEnable.
    if (m_bRecording)
    {
        Call& call = Add(Op::SetLight);
        call.u[0] = index;
        call.data = Copy(light, sizeof(D3DLIGHT9));
    }
    return m_pReal->SetLight(index, light);
}

HRESULT RecordingDevice::GetLight(DWORD index, D3DLIGHT9* light)
{
    if (m_bRecording)
        Add(Op::GetLight).u[0] = index;
    return m_pReal->GetLight(index, light);
}

HRESULT RecordingDevice::LightEnable(DWORD index, BOOL enable)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::LightEnable);
        call.u[0] = index;
        call.u[1] = UINT(enable);
    }
    return m_pReal->LightEnable(index, enable);
}

HRESULT RecordingDevice::GetLightEnable(DWORD index, BOOL* enable)
{
    if (m_bRecording)
        Add(Op::GetLightEnable).u[0] = index;
    return m_pReal->GetLightEnable(index, enable);
}

HRESULT RecordingDevice::SetClipPlane(DWORD index, const float* plane)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetClipPlane);
        call.u[0] = index;
        // A plane is the four coefficients of its equation, 16 bytes.
        call.data = Copy(plane, 4 * sizeof(float));
    }
    return m_pReal->SetClipPlane(index, plane);
}

HRESULT RecordingDevice::GetClipPlane(DWORD index, float* plane)
{
    if (m_bRecording)
        Add(Op::GetClipPlane).u[0] = index;
    return m_pReal->GetClipPlane(index, plane);
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetRenderState);
        call.u[0] = UINT(state);
        call.u[1] = value;
        // The state count covers render, texture stage and sampler states. Textures, shaders,
        // transforms and the other bindings are recorded but not counted in it.
        ++m_StateCallCount;
    }
    return m_pReal->SetRenderState(state, value);
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (m_bRecording)
        Add(Op::GetRenderState).u[0] = UINT(state);
    return m_pReal->GetRenderState(state, value);
}

HRESULT RecordingDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block)
{
    // Blocks that engine code makes are counted as skipped. Those of BeginRecording and
    // PrepareReplay are created on the real device directly and do not show up here.
    Skipped();
    return m_pReal->CreateStateBlock(type, block);
}

HRESULT RecordingDevice::BeginStateBlock()
{
    Skipped();
    return m_pReal->BeginStateBlock();
}

HRESULT RecordingDevice::EndStateBlock(IDirect3DStateBlock9** block)
{
    Skipped();
    return m_pReal->EndStateBlock(block);
}

HRESULT RecordingDevice::SetClipStatus(const D3DCLIPSTATUS9* status)
{
    // Status is an input here, so its contents are copied, in contrast to the getter below.
    if (m_bRecording)
        Add(Op::SetClipStatus).data = Copy(status, sizeof(D3DCLIPSTATUS9));
    return m_pReal->SetClipStatus(status);
}

HRESULT RecordingDevice::GetClipStatus(D3DCLIPSTATUS9* status)
{
    if (m_bRecording)
        Add(Op::GetClipStatus);
    return m_pReal->GetClipStatus(status);
}

HRESULT RecordingDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    if (m_bRecording)
        Add(Op::GetTexture).u[0] = stage;
    // The texture comes back with an added reference that the caller owns; the replay releases the
    // one it gets.
    return m_pReal->GetTexture(stage, texture);
}

HRESULT RecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetTexture);
        call.u[0] = stage;
        // Each binding adds its own reference, so a texture bound ten times is held ten times.
        // That needs no search for duplicates while recording, and ClearRecording drops them all.
        call.object = Hold(texture);
    }
    return m_pReal->SetTexture(stage, texture);
}

HRESULT RecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::GetTextureStageState);
        call.u[0] = stage;
        call.u[1] = UINT(type);
    }
    return m_pReal->GetTextureStageState(stage, type, value);
}

HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (m_bRecording)
    {
        // Stage, type and value are three plain numbers, so nothing has to be held or copied.
        Call& call = Add(Op::SetTextureStageState);
        call.u[0] = stage;
        call.u[1] = UINT(type);
        call.u[2] = value;
        ++m_StateCallCount;
    }
    return m_pReal->SetTextureStageState(stage, type, value);
}

HRESULT RecordingDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::GetSamplerState);
        call.u[0] = sampler;
        call.u[1] = UINT(type);
    }
    return m_pReal->GetSamplerState(sampler, type, value);
}

HRESULT RecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (m_bRecording)
    {
        // Recorded even when the value equals the one already set, so redundant calls remain
        // visible in the count and in the replay's time.
        Call& call = Add(Op::SetSamplerState);
        call.u[0] = sampler;
        call.u[1] = UINT(type);
        call.u[2] = value;
        ++m_StateCallCount;
    }
    return m_pReal->SetSamplerState(sampler, type, value);
}

HRESULT RecordingDevice::ValidateDevice(DWORD* passes)
{
    if (m_bRecording)
        Add(Op::ValidateDevice);
    return m_pReal->ValidateDevice(passes);
}

HRESULT RecordingDevice::SetPaletteEntries(UINT palette, const PALETTEENTRY* entries)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetPaletteEntries);
        call.u[0] = palette;
        // A Direct3D palette has a fixed 256 entries of four bytes, so 1024 bytes are copied
        // without a count from the caller.
        call.data = Copy(entries, 256 * sizeof(PALETTEENTRY));
    }
    return m_pReal->SetPaletteEntries(palette, entries);
}

HRESULT RecordingDevice::GetPaletteEntries(UINT palette, PALETTEENTRY* entries)
{
    if (m_bRecording)
        Add(Op::GetPaletteEntries).u[0] = palette;
    return m_pReal->GetPaletteEntries(palette, entries);
}

HRESULT RecordingDevice::SetCurrentTexturePalette(UINT palette)
{
    if (m_bRecording)
        Add(Op::SetCurrentTexturePalette).u[0] = palette;
    return m_pReal->SetCurrentTexturePalette(palette);
}

HRESULT RecordingDevice::GetCurrentTexturePalette(UINT* palette)
{
    if (m_bRecording)
        Add(Op::GetCurrentTexturePalette);
    return m_pReal->GetCurrentTexturePalette(palette);
}

HRESULT RecordingDevice::SetScissorRect(const RECT* rect)
{
    // The rectangle only has an effect while the scissor test is on, and that switch is a render
    // state recorded on its own.
    if (m_bRecording)
        Add(Op::SetScissorRect).data = Copy(rect, sizeof(RECT));
    return m_pReal->SetScissorRect(rect);
}

HRESULT RecordingDevice::GetScissorRect(RECT* rect)
{
    if (m_bRecording)
        Add(Op::GetScissorRect);
    return m_pReal->GetScissorRect(rect);
}

HRESULT RecordingDevice::SetSoftwareVertexProcessing(BOOL software)
{
    if (m_bRecording)
        Add(Op::SetSoftwareVertexProcessing).u[0] = UINT(software);
    return m_pReal->SetSoftwareVertexProcessing(software);
}

BOOL RecordingDevice::GetSoftwareVertexProcessing()
{
    if (m_bRecording)
        Add(Op::GetSoftwareVertexProcessing);
    return m_pReal->GetSoftwareVertexProcessing();
}

HRESULT RecordingDevice::SetNPatchMode(float segments)
{
    // The segment count is a float, so it goes into f and keeps its fraction; an unsigned slot
    // would cut it off.
    if (m_bRecording)
        Add(Op::SetNPatchMode).f = segments;
    return m_pReal->SetNPatchMode(segments);
}

float RecordingDevice::GetNPatchMode()
{
    if (m_bRecording)
        Add(Op::GetNPatchMode);
    return m_pReal->GetNPatchMode();
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count)
{
    if (m_bRecording)
    {
        // Draws from bound buffers need only numbers, as the buffers were recorded when they were
        // bound. All four draw calls add to the draw count.
        Call& call = Add(Op::DrawPrimitive);
        call.u[0] = UINT(type);
        call.u[1] = startVertex;
        call.u[2] = count;
        ++m_DrawCount;
    }
    return m_pReal->DrawPrimitive(type, startVertex, count);
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                              UINT startIndex, UINT count)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::DrawIndexedPrimitive);
        call.u[0] = UINT(type);
        // The base vertex may be negative; it keeps its bits in the unsigned slot and is cast back
        // when replayed.
        call.u[1] = UINT(baseVertex);
        call.u[2] = minIndex;
        call.u[3] = vertexCount;
        call.u[4] = startIndex;
        call.u[5] = count;
        ++m_DrawCount;
    }
    return m_pReal->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, count);
}

HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::DrawPrimitiveUP);
        call.u[0] = UINT(type);
        call.u[1] = count;
        call.u[2] = stride;
        // The vertices lie in the caller's memory, which may be reused right after the call, so
        // all of them are copied: 2 triangles of a list with a stride of 24 take 6 * 24 = 144
        // bytes.
        call.data = Copy(data, size_t(ElementCount(type, count)) * stride);
        ++m_DrawCount;
    }
    return m_pReal->DrawPrimitiveUP(type, count, data, stride);
}

HRESULT RecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT count,
                                                const void* indices, D3DFORMAT indexFormat, const void* data,
                                                UINT stride)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::DrawIndexedPrimitiveUP);
        call.u[0] = UINT(type);
        call.u[1] = minIndex;
        call.u[2] = vertexCount;
        call.u[3] = count;
        call.u[4] = UINT(indexFormat);
        call.u[5] = stride;
        // The vertices are addressed from the start of the data, up to the last one the indices may name.
        call.data = Copy(data, size_t(minIndex + vertexCount) * stride);
        // Indices are four bytes in the 32-bit format and two otherwise: 2 triangles of a list are
        // 6 indices, 24 or 12 bytes. For the vertices, a lowest index of 4 with 10 vertices and a
        // stride of 20 gives 14 * 20 = 280 bytes, because the indices count from the start of the
        // array.
        call.data2 = Copy(indices, size_t(ElementCount(type, count)) * (indexFormat == D3DFMT_INDEX32 ? 4u : 2u));
        ++m_DrawCount;
    }
    return m_pReal->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, count, indices, indexFormat, data, stride);
}

HRESULT RecordingDevice::ProcessVertices(UINT sourceStart, UINT destIndex, UINT vertexCount,
                                         IDirect3DVertexBuffer9* dest, IDirect3DVertexDeclaration9* declaration,
                                         DWORD flags)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::ProcessVertices);
        call.u[0] = sourceStart;
        call.u[1] = destIndex;
        call.u[2] = vertexCount;
        call.u[3] = flags;
        // The destination buffer is written by the device, so each replay writes it again. A null
        // declaration stays null.
        call.object = Hold(dest);
        call.object2 = Hold(declaration);
    }
    return m_pReal->ProcessVertices(sourceStart, destIndex, vertexCount, dest, declaration, flags);
}

HRESULT RecordingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                 IDirect3DVertexDeclaration9** declaration)
{
    // The element array is not copied, since the declaration is never created anew; the entries
    // that use it hold the finished object.
    Skipped();
    return m_pReal->CreateVertexDeclaration(elements, declaration);
}

HRESULT RecordingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    if (m_bRecording)
        Add(Op::SetVertexDeclaration).object = Hold(declaration);
    return m_pReal->SetVertexDeclaration(declaration);
}

HRESULT RecordingDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration)
{
    if (m_bRecording)
        Add(Op::GetVertexDeclaration);
    return m_pReal->GetVertexDeclaration(declaration);
}

HRESULT RecordingDevice::SetFVF(DWORD fvf)
{
    // The format code is a plain number, which replaces the current vertex declaration on the
    // device. The order against SetVertexDeclaration is therefore kept by the list.
    if (m_bRecording)
        Add(Op::SetFVF).u[0] = fvf;
    return m_pReal->SetFVF(fvf);
}

HRESULT RecordingDevice::GetFVF(DWORD* fvf)
{
    if (m_bRecording)
        Add(Op::GetFVF);
    return m_pReal->GetFVF(fvf);
}

HRESULT RecordingDevice::CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader)
{
    // Only the finished shader matters for the replay, so its code is not kept.
    Skipped();
    return m_pReal->CreateVertexShader(code, shader);
}

HRESULT RecordingDevice::SetVertexShader(IDirect3DVertexShader9* shader)
{
    // A null shader selects the fixed-function pipeline and is kept as a null object.
    if (m_bRecording)
        Add(Op::SetVertexShader).object = Hold(shader);
    return m_pReal->SetVertexShader(shader);
}

HRESULT RecordingDevice::GetVertexShader(IDirect3DVertexShader9** shader)
{
    if (m_bRecording)
        Add(Op::GetVertexShader);
    return m_pReal->GetVertexShader(shader);
}

HRESULT RecordingDevice::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetVertexShaderConstantF);
        call.u[0] = start;
        call.u[1] = count;
        // The count is in registers and not in floats: 8 registers are 8 * 16 = 128 bytes.
        call.data = Copy(data, size_t(count) * kRegisterBytes);
    }
    return m_pReal->SetVertexShaderConstantF(start, data, count);
}

HRESULT RecordingDevice::GetVertexShaderConstantF(UINT start, float* data, UINT count)
{
    // Start and count are kept, the caller's array is not. The replay reads into its own buffer
    // and caps the count there.
    if (m_bRecording)
    {
        Call& call = Add(Op::GetVertexShaderConstantF);
        call.u[0] = start;
        call.u[1] = count;
    }
    return m_pReal->GetVertexShaderConstantF(start, data, count);
}

HRESULT RecordingDevice::SetVertexShaderConstantI(UINT start, const int* data, UINT count)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetVertexShaderConstantI);
        call.u[0] = start;
        call.u[1] = count;
        // Integers are as wide as floats here, so the size is found in the same way.
        call.data = Copy(data, size_t(count) * kRegisterBytes);
    }
    return m_pReal->SetVertexShaderConstantI(start, data, count);
}

HRESULT RecordingDevice::GetVertexShaderConstantI(UINT start, int* data, UINT count)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::GetVertexShaderConstantI);
        call.u[0] = start;
        call.u[1] = count;
    }
    return m_pReal->GetVertexShaderConstantI(start, data, count);
}

HRESULT RecordingDevice::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetVertexShaderConstantB);
        call.u[0] = start;
        call.u[1] = count;
        // A boolean register is one BOOL: 5 of them take 20 bytes, where 5 float registers take
        // 80.
        call.data = Copy(data, size_t(count) * sizeof(BOOL));
    }
    return m_pReal->SetVertexShaderConstantB(start, data, count);
}

HRESULT RecordingDevice::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::GetVertexShaderConstantB);
        call.u[0] = start;
        call.u[1] = count;
    }
    return m_pReal->GetVertexShaderConstantB(start, data, count);
}

HRESULT RecordingDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetStreamSource);
        call.u[0] = stream;
        call.u[1] = offset;
        call.u[2] = stride;
        // The buffer is held because unbinding or releasing it later in the frame would otherwise
        // leave the entry with a dead pointer. A null buffer unbinds the stream and is replayed as
        // such.
        call.object = Hold(buffer);
    }
    return m_pReal->SetStreamSource(stream, buffer, offset, stride);
}

HRESULT RecordingDevice::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride)
{
    if (m_bRecording)
        Add(Op::GetStreamSource).u[0] = stream;
    return m_pReal->GetStreamSource(stream, buffer, offset, stride);
}

HRESULT RecordingDevice::SetStreamSourceFreq(UINT stream, UINT divider)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetStreamSourceFreq);
        call.u[0] = stream;
        // The divider may carry Direct3D's instancing flags in its top bits; it is stored and
        // passed on whole.
        call.u[1] = divider;
    }
    return m_pReal->SetStreamSourceFreq(stream, divider);
}

HRESULT RecordingDevice::GetStreamSourceFreq(UINT stream, UINT* divider)
{
    if (m_bRecording)
        Add(Op::GetStreamSourceFreq).u[0] = stream;
    return m_pReal->GetStreamSourceFreq(stream, divider);
}

HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer9* indices)
{
    // Indexed draws refer to whatever was bound last, so this entry has to stay ahead of them in
    // the list.
    if (m_bRecording)
        Add(Op::SetIndices).object = Hold(indices);
    return m_pReal->SetIndices(indices);
}

HRESULT RecordingDevice::GetIndices(IDirect3DIndexBuffer9** indices)
{
    if (m_bRecording)
        Add(Op::GetIndices);
    return m_pReal->GetIndices(indices);
}

HRESULT RecordingDevice::CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader)
{
    // Treated like the vertex shader: created once on the real device and counted as skipped.
    Skipped();
    return m_pReal->CreatePixelShader(code, shader);
}

HRESULT RecordingDevice::SetPixelShader(IDirect3DPixelShader9* shader)
{
    // Null turns pixel shading back to the texture stages and is kept as null.
    if (m_bRecording)
        Add(Op::SetPixelShader).object = Hold(shader);
    return m_pReal->SetPixelShader(shader);
}

HRESULT RecordingDevice::GetPixelShader(IDirect3DPixelShader9** shader)
{
    if (m_bRecording)
        Add(Op::GetPixelShader);
    return m_pReal->GetPixelShader(shader);
}

HRESULT RecordingDevice::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetPixelShaderConstantF);
        call.u[0] = start;
        call.u[1] = count;
        // Same layout as for the vertex shader, but a separate set of registers on the device,
        // hence an operation of its own.
        call.data = Copy(data, size_t(count) * kRegisterBytes);
    }
    return m_pReal->SetPixelShaderConstantF(start, data, count);
}

HRESULT RecordingDevice::GetPixelShaderConstantF(UINT start, float* data, UINT count)
{
    // The values were of use only to the caller; the replay repeats the read for its cost and
    // drops them.
    if (m_bRecording)
    {
        Call& call = Add(Op::GetPixelShaderConstantF);
        call.u[0] = start;
        call.u[1] = count;
    }
    return m_pReal->GetPixelShaderConstantF(start, data, count);
}

HRESULT RecordingDevice::SetPixelShaderConstantI(UINT start, const int* data, UINT count)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetPixelShaderConstantI);
        call.u[0] = start;
        call.u[1] = count;
        // Four integers for each register, so 2 registers take 32 bytes.
        call.data = Copy(data, size_t(count) * kRegisterBytes);
    }
    return m_pReal->SetPixelShaderConstantI(start, data, count);
}

HRESULT RecordingDevice::GetPixelShaderConstantI(UINT start, int* data, UINT count)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::GetPixelShaderConstantI);
        call.u[0] = start;
        call.u[1] = count;
    }
    return m_pReal->GetPixelShaderConstantI(start, data, count);
}

HRESULT RecordingDevice::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::SetPixelShaderConstantB);
        call.u[0] = start;
        call.u[1] = count;
        // One BOOL for each register and not four, as for the vertex shader.
        call.data = Copy(data, size_t(count) * sizeof(BOOL));
    }
    return m_pReal->SetPixelShaderConstantB(start, data, count);
}

HRESULT RecordingDevice::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count)
{
    if (m_bRecording)
    {
        Call& call = Add(Op::GetPixelShaderConstantB);
        call.u[0] = start;
        call.u[1] = count;
    }
    return m_pReal->GetPixelShaderConstantB(start, data, count);
}

HRESULT RecordingDevice::DrawRectPatch(UINT handle, const float* segments, const D3DRECTPATCH_INFO* info)
{
    // Patches are not drawn by anything of ours, and Direct3D 9 drivers hardly draw them.
    Skipped();
    return m_pReal->DrawRectPatch(handle, segments, info);
}

HRESULT RecordingDevice::DrawTriPatch(UINT handle, const float* segments, const D3DTRIPATCH_INFO* info)
{
    // The segments and the patch description are not copied, as the call is not repeated. It is
    // counted as skipped and not as a draw.
    Skipped();
    return m_pReal->DrawTriPatch(handle, segments, info);
}

HRESULT RecordingDevice::DeletePatch(UINT handle)
{
    // The handle is a number chosen by the caller and no object, so there is nothing to hold.
    if (m_bRecording)
        Add(Op::DeletePatch).u[0] = handle;
    return m_pReal->DeletePatch(handle);
}

HRESULT RecordingDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    // The query returned is the real one, so issuing it and reading its result do not pass through
    // here and leave no entries.
    Skipped();
    return m_pReal->CreateQuery(type, query);
}
