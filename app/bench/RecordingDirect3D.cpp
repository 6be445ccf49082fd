/*
 * Stands between the caller and a real IDirect3D9: the adapter, format and capability queries go
 * straight through with arguments and results unchanged, and device creation is where the wrapper
 * steps in. CreateDevice lets the real object make the device, wraps the result in a
 * RecordingDevice and hands out the wrapper. The object keeps a reference count of its own,
 * separate from the real object's, and gives its one reference to the real object back when that
 * count reaches zero.
 */
#include "RecordingDirect3D.h"

#include "RecordingDevice.h"

RecordingDirect3D::~RecordingDirect3D()
{
    if (m_pReal)
        m_pReal->Release();
}

// Answers for the wrapper itself instead of asking the real object, whose pointer would lead the
// caller around CreateDevice below. Any other interface id gets a null pointer and E_NOINTERFACE.
HRESULT RecordingDirect3D::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3D9)
    {
        *object = static_cast<IDirect3D9*>(this);
        // By COM's rules the pointer handed out carries a reference, which the caller releases.
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG RecordingDirect3D::AddRef()
{
    return ULONG(InterlockedIncrement(&m_References));
}

ULONG RecordingDirect3D::Release()
{
    // The new count is kept in a local because the member is gone once the object has deleted
    // itself.
    const LONG left = InterlockedDecrement(&m_References);
    if (left == 0)
        delete this;
    return ULONG(left);
}

HRESULT RecordingDirect3D::RegisterSoftwareDevice(void* initialize)
{
    return m_pReal->RegisterSoftwareDevice(initialize);
}

UINT RecordingDirect3D::GetAdapterCount()
{
    return m_pReal->GetAdapterCount();
}

HRESULT RecordingDirect3D::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier)
{
    return m_pReal->GetAdapterIdentifier(adapter, flags, identifier);
}

UINT RecordingDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    return m_pReal->GetAdapterModeCount(adapter, format);
}

HRESULT RecordingDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode)
{
    return m_pReal->EnumAdapterModes(adapter, format, mode, displayMode);
}

HRESULT RecordingDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    return m_pReal->GetAdapterDisplayMode(adapter, mode);
}

HRESULT RecordingDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                           D3DFORMAT backBufferFormat, BOOL windowed)
{
    return m_pReal->CheckDeviceType(adapter, type, displayFormat, backBufferFormat, windowed);
}

HRESULT RecordingDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                             D3DRESOURCETYPE resourceType, D3DFORMAT format)
{
    return m_pReal->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
}

HRESULT RecordingDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                                      D3DMULTISAMPLE_TYPE multiSample, DWORD* quality)
{
    return m_pReal->CheckDeviceMultiSampleType(adapter, type, format, windowed, multiSample, quality);
}

HRESULT RecordingDirect3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                  D3DFORMAT targetFormat, D3DFORMAT depthFormat)
{
    return m_pReal->CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat);
}

HRESULT RecordingDirect3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source,
                                                       D3DFORMAT target)
{
    return m_pReal->CheckDeviceFormatConversion(adapter, type, source, target);
}

HRESULT RecordingDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    return m_pReal->GetDeviceCaps(adapter, type, caps);
}

HMONITOR RecordingDirect3D::GetAdapterMonitor(UINT adapter)
{
    return m_pReal->GetAdapterMonitor(adapter);
}

HRESULT RecordingDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                                        D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)
{
    // The real object is given the address of a local, so a null from the caller has to be caught
    // here, before anything is written through it.
    if (!device)
        return D3DERR_INVALIDCALL;
    IDirect3DDevice9* real = nullptr;
    const HRESULT hr = m_pReal->CreateDevice(adapter, type, focus, behavior, parameters, &real);
    // The real result code reaches the caller unchanged, with the out pointer nulled;
    // m_pLastDevice keeps its earlier value.
    if (FAILED(hr) || !real)
    {
        *device = nullptr;
        return hr;
    }
    // The caller and GetLastDevice see the same wrapper, and a second successful creation replaces
    // the remembered one.
    m_pLastDevice = new RecordingDevice(real);
    *device = m_pLastDevice;
    return hr;
}
