/*
 * Declares a COM object that can be passed wherever an IDirect3D9 pointer is expected, because it
 * implements the whole interface on top of a real object it holds. CreateDevice also remembers the
 * wrapper it made, and GetLastDevice gives access to it as a RecordingDevice, without a cast from
 * the interface pointer. Lifetime follows the reference count alone, from construction to the last
 * Release.
 */
#pragma once
// The Direct3D object the benchmarks hand the player: the same as the real one, except that the devices it creates
// are recording devices, so that the engine draws through one from its first call on.
#include <windows.h>

#include <d3d9.h>

class RecordingDevice;

class RecordingDirect3D final : public IDirect3D9
{
  public:
    // Takes over one reference to the real object.
    explicit RecordingDirect3D(IDirect3D9* real) : m_pReal(real) {}
    // A copy would release the same single reference to the real object a second time.
    RecordingDirect3D(const RecordingDirect3D&) = delete;
    RecordingDirect3D& operator=(const RecordingDirect3D&) = delete;

    // The last device made (not owned; valid while the application holds it).
    RecordingDevice* GetLastDevice() const { return m_pLastDevice; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* initialize) override;
    UINT STDMETHODCALLTYPE GetAdapterCount() override;
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                   D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                               D3DDISPLAYMODE* displayMode) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                              D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                                D3DRESOURCETYPE resourceType, D3DFORMAT format) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                                         D3DMULTISAMPLE_TYPE multiSample, DWORD* quality) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                     D3DFORMAT targetFormat, D3DFORMAT depthFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                                          D3DFORMAT target) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT adapter) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                           D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) override;

  private:
    // Private, so that outside code can neither delete the object nor place it on the stack;
    // Release is the way to end it. The interface has no virtual destructor, so the deletion has
    // to happen inside this class.
    ~RecordingDirect3D();

    // Starts at one for whoever constructs the object. After one AddRef the count is 2, and two
    // Releases are needed to destroy it.
    LONG m_References = 1;
    IDirect3D9* m_pReal;
    // Null until CreateDevice first succeeds. It holds no reference, so it does not keep the
    // device alive.
    RecordingDevice* m_pLastDevice = nullptr;
};
