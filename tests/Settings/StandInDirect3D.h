/*
 * Wraps a real IDirect3D9 and answers from a hardware description copied in at construction. A
 * test fills in the description, Create pairs it with a fresh real object, and the result goes
 * wherever an IDirect3D9 is expected. The adapter number is first checked against the described
 * list; a forwarded call then goes out as adapter 0, so a described second adapter works on a
 * machine that has one. Overrides are laid over the real answer only after that call succeeded. It
 * serves queries alone: no device can be created through it.
 */
#pragma once
// Direct3D with adapters of the test's own: each adapter has its own mode list, desktop mode and device name,
// and everything else (device checks, capabilities, the monitor) is asked of the machine's first adapter.
// Xvfb offers a single mode, which cannot show which of several modes a list selects.
#include <windows.h>

#include <d3d9.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

struct StandInAdapter
{
    // Order matters: EnumAdapterModes counts its index through the entries of one format in this
    // order.
    std::vector<D3DDISPLAYMODE> modes;
    // Not checked against the mode list, so a test may describe a desktop mode the list lacks. It
    // has no default value; set it before GetAdapterDisplayMode copies it out.
    D3DDISPLAYMODE desktop;
    // Empty: the machine's own device name.
    std::string deviceName;
};

struct StandInHardware
{
    std::vector<StandInAdapter> adapters;
    // Forced both ways: false takes the capability bit away even where the machine has it.
    bool fullscreenGamma = true;
    UINT adaptersInGroup = 1;
    // Unset: the machine's own.
    std::optional<DWORD> vendorId;
    std::optional<DWORD> pixelShaderVersion;
    std::optional<DWORD> maxTextureWidth;
};

class StandInDirect3D final : public IDirect3D9
{
  public:
    // Takes over the caller's reference to the real object without adding one; the last Release
    // gives it back.
    StandInDirect3D(IDirect3D9* real, const StandInHardware& hardware) : m_pReal(real), m_Hardware(hardware) {}

    // A new object over a new Direct3D of the machine; null when the machine has none.
    static IDirect3D9* Create(const StandInHardware& hardware)
    {
        IDirect3D9* real = Direct3DCreate9(D3D_SDK_VERSION);
        // The new object starts with one reference, which belongs to the caller, who ends it with
        // Release.
        return real ? new StandInDirect3D(real, hardware) : nullptr;
    }

    STDMETHOD_(HRESULT, QueryInterface)(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (IsEqualGUID(riid, __uuidof(IUnknown)) || IsEqualGUID(riid, __uuidof(IDirect3D9)))
        {
            *object = static_cast<IDirect3D9*>(this);
            // COM's rule: a pointer handed out by a successful query carries a reference of its
            // own.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_References; }
    STDMETHOD_(ULONG, Release)() override
    {
        // Kept in a local because the member is gone once the object has deleted itself.
        const ULONG left = --m_References;
        if (left == 0)
        {
            m_pReal->Release();
            delete this;
        }
        return left;
    }

    STDMETHOD(RegisterSoftwareDevice)(void*) override { return D3DERR_NOTAVAILABLE; }
    STDMETHOD_(UINT, GetAdapterCount)() override { return static_cast<UINT>(m_Hardware.adapters.size()); }
    STDMETHOD(GetAdapterIdentifier)(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override
    {
        if (adapter >= GetAdapterCount() || !identifier)
            return D3DERR_INVALIDCALL;
        HRESULT result = m_pReal->GetAdapterIdentifier(0, flags, identifier);
        const std::string& name = m_Hardware.adapters[adapter].deviceName;
        // Copies at most the size of the array, terminating null included, so a longer name is cut
        // short.
        if (SUCCEEDED(result) && !name.empty())
            lstrcpynA(identifier->DeviceName, name.c_str(), sizeof(identifier->DeviceName));
        // Tests whether a value was given, not what it is: a vendor id of 0 is applied too.
        if (SUCCEEDED(result) && m_Hardware.vendorId)
            identifier->VendorId = *m_Hardware.vendorId;
        return result;
    }
    STDMETHOD_(UINT, GetAdapterModeCount)(UINT adapter, D3DFORMAT format) override
    {
        UINT count = 0;
        if (adapter < GetAdapterCount())
        {
            // Same filter as EnumAdapterModes, so indexes 0 to count - 1 are the valid ones there.
            for (const D3DDISPLAYMODE& mode : m_Hardware.adapters[adapter].modes)
                count += mode.Format == format ? 1 : 0;
        }
        return count;
    }
    STDMETHOD(EnumAdapterModes)(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode) override
    {
        if (adapter >= GetAdapterCount() || !mode)
            return D3DERR_INVALIDCALL;
        for (const D3DDISPLAYMODE& candidate : m_Hardware.adapters[adapter].modes)
        {
            if (candidate.Format != format)
                continue;
            // The index counts down on matching formats only. With modes X8R8G8B8, R5G6B5,
            // X8R8G8B8 and index 1 for X8R8G8B8, the first entry lowers it to 0, the second is
            // skipped and the third is returned.
            if (index-- == 0)
            {
                *mode = candidate;
                return D3D_OK;
            }
        }
        return D3DERR_INVALIDCALL;
    }
    STDMETHOD(GetAdapterDisplayMode)(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        if (adapter >= GetAdapterCount() || !mode)
            return D3DERR_INVALIDCALL;
        *mode = m_Hardware.adapters[adapter].desktop;
        return D3D_OK;
    }
    STDMETHOD(CheckDeviceType)
    (UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back, WINBOOL windowed) override
    {
        // The formats pass through unchanged, so the machine decides even about formats that only
        // the description offers.
        return adapter < GetAdapterCount() ? m_pReal->CheckDeviceType(0, type, display, back, windowed)
                                           : D3DERR_INVALIDCALL;
    }
    STDMETHOD(CheckDeviceFormat)
    (UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE resource,
     D3DFORMAT format) override
    {
        return adapter < GetAdapterCount() ? m_pReal->CheckDeviceFormat(0, type, adapterFormat, usage, resource, format)
                                           : D3DERR_INVALIDCALL;
    }
    STDMETHOD(CheckDeviceMultiSampleType)
    (UINT adapter, D3DDEVTYPE type, D3DFORMAT format, WINBOOL windowed, D3DMULTISAMPLE_TYPE samples,
     DWORD* levels) override
    {
        return adapter < GetAdapterCount()
                   ? m_pReal->CheckDeviceMultiSampleType(0, type, format, windowed, samples, levels)
                   : D3DERR_INVALIDCALL;
    }
    STDMETHOD(CheckDepthStencilMatch)
    (UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT target, D3DFORMAT depth) override
    {
        return adapter < GetAdapterCount() ? m_pReal->CheckDepthStencilMatch(0, type, adapterFormat, target, depth)
                                           : D3DERR_INVALIDCALL;
    }
    STDMETHOD(CheckDeviceFormatConversion)(UINT adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) override
    {
        return adapter < GetAdapterCount() ? m_pReal->CheckDeviceFormatConversion(0, type, source, target)
                                           : D3DERR_INVALIDCALL;
    }
    STDMETHOD(GetDeviceCaps)(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        if (adapter >= GetAdapterCount() || !caps)
            return D3DERR_INVALIDCALL;
        HRESULT result = m_pReal->GetDeviceCaps(0, type, caps);
        if (SUCCEEDED(result))
        {
            // The real call was made for adapter 0 and would report that number for each described
            // adapter.
            caps->AdapterOrdinal = adapter;
            caps->NumberOfAdaptersInGroup = m_Hardware.adaptersInGroup;
            if (m_Hardware.fullscreenGamma)
                caps->Caps2 |= D3DCAPS2_FULLSCREENGAMMA;
            else
                caps->Caps2 &= ~static_cast<DWORD>(D3DCAPS2_FULLSCREENGAMMA);
            if (m_Hardware.pixelShaderVersion)
                caps->PixelShaderVersion = *m_Hardware.pixelShaderVersion;
            if (m_Hardware.maxTextureWidth)
                caps->MaxTextureWidth = *m_Hardware.maxTextureWidth;
        }
        return result;
    }
    STDMETHOD_(HMONITOR, GetAdapterMonitor)(UINT adapter) override
    {
        // All described adapters share one monitor, so they cannot be told apart by it.
        return adapter < GetAdapterCount() ? m_pReal->GetAdapterMonitor(0) : nullptr;
    }
    STDMETHOD(CreateDevice)(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9** device) override
    {
        // Cleared so that a caller ignoring the result does not go on with a stale pointer.
        if (device)
            *device = nullptr;
        return D3DERR_NOTAVAILABLE;
    }

  private:
    // Private, so the object can be neither placed on the stack nor deleted from outside; Release
    // is the way to end it.
    ~StandInDirect3D() = default;

    IDirect3D9* m_pReal;
    StandInHardware m_Hardware;
    ULONG m_References = 1;
};

inline D3DDISPLAYMODE StandInMode(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8, UINT refresh = 60)
{
    // The structure holds the refresh rate before the format, the reverse of the parameters.
    // StandInMode(800, 600) gives 800, 600, 60, D3DFMT_X8R8G8B8.
    D3DDISPLAYMODE mode = {width, height, refresh, format};
    return mode;
}
