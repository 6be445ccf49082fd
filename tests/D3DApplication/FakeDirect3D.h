#pragma once
// A Direct3D 9 object that forwards to the real one and lets a test fail device creation, report more adapters
// or other modes, where the real system would simply succeed.
#include "Engine/CD3DApplication.h"

#include <windows.h>

#include <d3d9.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class FakeDirect3D9 : public IDirect3D9
{
  public:
    struct CreateCall
    {
        UINT adapter;
        D3DDEVTYPE type;
        DWORD behavior;
        D3DPRESENT_PARAMETERS parameters;
        HRESULT result;
        // One set per head the call was given: the group's heads for an adapter-group device.
        std::vector<D3DPRESENT_PARAMETERS> heads;
    };

    // Adapter ordinals beyond the real ones all stand for real adapter 0.
    std::optional<UINT> adapterCount;
    // Failures handed out by CreateDevice, one per call, before the real device is asked.
    std::vector<HRESULT> createFailures;
    // When set, decides per call whether the real device is asked (true) or the HRESULT is returned.
    std::function<HRESULT(const D3DPRESENT_PARAMETERS&)> createFilter;
    std::optional<std::pair<HRESULT, DWORD>> multiSampleAnswer;
    std::map<D3DFORMAT, std::vector<D3DDISPLAYMODE>> modes;
    // This adapter's description names the performance analysis driver.
    std::optional<UINT> perfHudAdapter;
    // The adapters the capabilities report in the group (a multi-head card).
    std::optional<UINT> adaptersInGroup;
    // When set, decides per call whether the adapter's display mode is read (S_OK) or the HRESULT is returned.
    std::function<HRESULT(UINT)> displayModeFilter;
    std::vector<CreateCall> calls;

    explicit FakeDirect3D9(IDirect3D9* real) : m_pReal(real) {}
    virtual ~FakeDirect3D9()
    {
        if (m_pReal)
            m_pReal->Release();
    }

    STDMETHOD_(HRESULT, QueryInterface)(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IDirect3D9)
        {
            *out = static_cast<IDirect3D9*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_Refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        ULONG refs = --m_Refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    STDMETHOD(RegisterSoftwareDevice)(void* f) override { return m_pReal->RegisterSoftwareDevice(f); }
    STDMETHOD_(UINT, GetAdapterCount)() override { return adapterCount ? *adapterCount : m_pReal->GetAdapterCount(); }
    STDMETHOD(GetAdapterIdentifier)(UINT a, DWORD flags, D3DADAPTER_IDENTIFIER9* id) override
    {
        HRESULT hr = m_pReal->GetAdapterIdentifier(Real(a), flags, id);
        if (SUCCEEDED(hr) && perfHudAdapter && *perfHudAdapter == a)
            lstrcpynA(id->Description, "NVIDIA PerfHUD", sizeof(id->Description));
        return hr;
    }
    STDMETHOD_(UINT, GetAdapterModeCount)(UINT a, D3DFORMAT f) override
    {
        auto it = modes.find(f);
        if (it != modes.end())
            return static_cast<UINT>(it->second.size());
        return modes.empty() ? m_pReal->GetAdapterModeCount(Real(a), f) : 0;
    }
    STDMETHOD(EnumAdapterModes)(UINT a, D3DFORMAT f, UINT m, D3DDISPLAYMODE* mode) override
    {
        auto it = modes.find(f);
        if (it != modes.end())
        {
            if (m >= it->second.size())
                return D3DERR_INVALIDCALL;
            *mode = it->second[m];
            return S_OK;
        }
        return modes.empty() ? m_pReal->EnumAdapterModes(Real(a), f, m, mode) : D3DERR_INVALIDCALL;
    }
    STDMETHOD(GetAdapterDisplayMode)(UINT a, D3DDISPLAYMODE* mode) override
    {
        const HRESULT refused = displayModeFilter ? displayModeFilter(a) : S_OK;
        if (FAILED(refused))
            return refused;
        return m_pReal->GetAdapterDisplayMode(Real(a), mode);
    }
    STDMETHOD(CheckDeviceType)(UINT a, D3DDEVTYPE t, D3DFORMAT d, D3DFORMAT b, WINBOOL w) override
    {
        return m_pReal->CheckDeviceType(Real(a), t, d, b, w);
    }
    STDMETHOD(CheckDeviceFormat)(UINT a, D3DDEVTYPE t, D3DFORMAT af, DWORD u, D3DRESOURCETYPE r, D3DFORMAT f) override
    {
        return m_pReal->CheckDeviceFormat(Real(a), t, af, u, r, f);
    }
    STDMETHOD(CheckDeviceMultiSampleType)
    (UINT a, D3DDEVTYPE t, D3DFORMAT f, WINBOOL w, D3DMULTISAMPLE_TYPE m, DWORD* levels) override
    {
        if (multiSampleAnswer)
        {
            if (levels)
                *levels = multiSampleAnswer->second;
            return multiSampleAnswer->first;
        }
        return m_pReal->CheckDeviceMultiSampleType(Real(a), t, f, w, m, levels);
    }
    STDMETHOD(CheckDepthStencilMatch)(UINT a, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT rf, D3DFORMAT df) override
    {
        return m_pReal->CheckDepthStencilMatch(Real(a), t, af, rf, df);
    }
    STDMETHOD(CheckDeviceFormatConversion)(UINT a, D3DDEVTYPE t, D3DFORMAT s, D3DFORMAT d) override
    {
        return m_pReal->CheckDeviceFormatConversion(Real(a), t, s, d);
    }
    STDMETHOD(GetDeviceCaps)(UINT a, D3DDEVTYPE t, D3DCAPS9* caps) override
    {
        HRESULT hr = m_pReal->GetDeviceCaps(Real(a), t, caps);
        if (SUCCEEDED(hr) && adaptersInGroup)
            caps->NumberOfAdaptersInGroup = *adaptersInGroup;
        return hr;
    }
    STDMETHOD_(HMONITOR, GetAdapterMonitor)(UINT a) override { return m_pReal->GetAdapterMonitor(Real(a)); }
    STDMETHOD(CreateDevice)
    (UINT a, D3DDEVTYPE t, HWND focus, DWORD behavior, D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** out) override
    {
        CreateCall call = {a, t, behavior, *pp, S_OK, {}};
        const UINT heads = (behavior & D3DCREATE_ADAPTERGROUP_DEVICE) && adaptersInGroup ? *adaptersInGroup : 1;
        call.heads.assign(pp, pp + heads);
        HRESULT hr;
        if (!createFailures.empty())
        {
            hr = createFailures.front();
            createFailures.erase(createFailures.begin());
        }
        else if (createFilter && FAILED(createFilter(*pp)))
        {
            hr = createFilter(*pp);
        }
        else
        {
            hr = m_pReal->CreateDevice(Real(a), t, focus, behavior, pp, out);
        }
        call.result = hr;
        calls.push_back(call);
        return hr;
    }

  private:
    UINT Real(UINT a) const { return a < m_pReal->GetAdapterCount() ? a : 0; }

    IDirect3D9* m_pReal;
    std::atomic<ULONG> m_Refs{1};
};

// Hands the frame a forwarding Direct3D object and keeps a reference to inspect it afterwards.
inline Microsoft::WRL::ComPtr<FakeDirect3D9> InstallFake(CD3DApplication& app)
{
    Microsoft::WRL::ComPtr<FakeDirect3D9> fake;
    fake.Attach(new FakeDirect3D9(Direct3DCreate9(D3D_SDK_VERSION)));
    app.m_System.direct3DCreate = [fake](UINT) {
        fake->AddRef();
        return static_cast<IDirect3D9*>(fake.Get());
    };
    return fake;
}
