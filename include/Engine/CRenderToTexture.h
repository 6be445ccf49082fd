#pragma once
// An off-screen colour target: a default-pool render-target texture, optionally with a depth surface of its own,
// rendered into between BeginRender and EndRender and sampled like any texture. Its resources go before a device
// reset and come back on the next use.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <vector>
#include <wrl/client.h>

#include "Engine/CDeviceObject.h"

class CRenderToTexture : public CDeviceObject
{
  public:
    CRenderToTexture();
    ~CRenderToTexture() override;

    // Width or height 0 takes the back buffer's. The colour format is the back buffer's.
    HRESULT Create(IDirect3DDevice9* device, uint32_t width, uint32_t height, bool useDepthBuffer);
    HRESULT CreateRenderTarget();
    HRESULT BeginRender();
    HRESULT EndRender();
    // Clears the current target to transparent black (and the depth unless it is kept).
    HRESULT Clear();

    // Created again first when a reset took it.
    IDirect3DTexture9* GetTexture();
    IDirect3DSurface9* GetDepthSurface();
    // Sets the sampler conditions Direct3D 9 requires for a conditional non-power-of-two texture.
    void ApplySamplerStates(DWORD sampler);
    void SetViewport(const D3DVIEWPORT9& viewport) { m_Viewport = viewport; }
    D3DVIEWPORT9* GetViewport() { return &m_Viewport; }
    void SetClearColor(float r, float g, float b, float a);

    bool IsValid() const { return m_bValid; }
    bool IsNonPow2() const { return m_bCreatedNonPow2; }
    bool SharesDepth() const { return m_bShareDepth; }
    // Render into the device's current depth surface instead of one of its own.
    void SetShareDepth(bool share) { m_bShareDepth = share; }
    // Try the exact size first on devices without the power-of-two restriction.
    void SetAllowNonPow2(bool allow) { m_bAllowNonPow2 = allow; }
    // BeginRender then clears the colour only.
    void SetKeepDepth(bool keep) { m_bKeepDepth = keep; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    D3DFORMAT GetFormat() const { return m_Format; }

    void InvalidateDeviceObjects() override;

    // A depth surface that render targets of the same size and format share while any of them holds it.
    struct DepthSurface
    {
        Microsoft::WRL::ComPtr<IDirect3DSurface9> surface;
    };
    HRESULT CreateDepthBuffer(uint32_t width, uint32_t height, D3DFORMAT format, std::shared_ptr<DepthSurface>& out);
    // The process-wide list of the depth surfaces render targets created, for sharing. It holds no ownership: a
    // surface whose last user let go is gone and can never be handed out again. Null once the list has been freed
    // at exit, so that a render target released later leaves it alone.
    using DepthSurfaceList = std::vector<std::weak_ptr<DepthSurface>>;
    static DepthSurfaceList* GetDepthSurfaceList();

  protected:
    // The device's capabilities, read once by Create.
    virtual HRESULT ReadDeviceCaps(D3DCAPS9* caps);
    // Render target 0 and the depth surface, then the viewport, set on the device.
    virtual HRESULT SetDeviceSurfaces(IDirect3DSurface9* colour, IDirect3DSurface9* depth);
    virtual HRESULT SetDeviceViewport(const D3DVIEWPORT9& viewport);

  private:
    HRESULT CreateTextureCounted(bool d3dx, uint32_t width, uint32_t height, IDirect3DTexture9** out);
    // A failed step, logged with its line and disabling the target.
    HRESULT Fail(HRESULT hr, unsigned line);
    // Render target 0, the depth surface and the viewport as BeginRender found them.
    void RestoreSaved();

    bool m_bValid = false;
    bool m_bUseDepth = false;
    bool m_bDepthHasStencil = false;
    bool m_bCapsRead = false;
    bool m_bCapsPow2 = false;
    bool m_bCapsSquareOnly = false;
    bool m_bCapsNonPow2Conditional = false;
    bool m_bCreatedNonPow2 = false;
    bool m_bAllowNonPow2 = false;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    D3DFORMAT m_Format = D3DFMT_UNKNOWN;
    D3DSURFACE_DESC m_BackBufferDesc = {};
    bool m_bKeepDepth = false;
    Microsoft::WRL::ComPtr<IDirect3DTexture9> m_pTexture;
    Microsoft::WRL::ComPtr<IDirect3DSurface9> m_pSavedRenderTarget;
    Microsoft::WRL::ComPtr<IDirect3DSurface9> m_pSavedDepthSurface;
    std::shared_ptr<DepthSurface> m_pDepthSurface;
    Microsoft::WRL::ComPtr<IDirect3DDevice9> m_pDevice;
    bool m_bDepthRequested = false;
    uint32_t m_DepthWidth = 0;
    uint32_t m_DepthHeight = 0;
    D3DFORMAT m_DepthFormat = D3DFMT_UNKNOWN;
    D3DVIEWPORT9 m_SavedViewport = {};
    D3DVIEWPORT9 m_Viewport = {};
    bool m_bShareDepth = false;
    float m_ClearColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// Power-of-two tests and rounding, on log2 of the size in single precision.
bool IsPow2(uint32_t n);
// 724 -> 512, 725 -> 1024.
uint32_t RoundToNearestPow2(uint32_t n);
uint32_t RoundDownToPow2(uint32_t n);

// "D3DFMT_A8R8G8B8" and so on; "UNKNOWN FORMAT" for values without a name here.
const char* GetFormatName(D3DFORMAT format);
bool IsRenderTargetFormatSupported(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT format);
// The first of X8R8G8B8, A8R8G8B8, X1R5G5B5 and R5G6B5 usable as a render-target texture; D3DFMT_UNKNOWN otherwise.
D3DFORMAT ChooseRenderTargetFormat(IDirect3DDevice9* device);
