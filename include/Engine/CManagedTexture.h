#pragma once
// A shared default-pool texture that is created on first request and dropped before every device reset.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>

#include "Engine/CDeviceObject.h"
#include "Engine/RefCounter.h"

class CManagedTexture : public CDeviceObject, public RefCounter
{
  public:
    CManagedTexture(uint32_t width, uint32_t height);
    ~CManagedTexture() override;

    // Creates the texture when there is none; null when that fails (the next call tries again).
    IDirect3DTexture9* GetTexture();
    HRESULT GetLastResult() const { return m_LastResult; }
    void InvalidateDeviceObjects() override;

    // Parameters of the next creation; a render target of one level in X8R8G8B8 unless changed.
    void SetParameters(uint32_t levels, D3DFORMAT format, DWORD usage, D3DPOOL pool);
    // A texture outside the default pool may survive the reset.
    void SetKeepOnReset(bool keep) { m_bKeepOnReset = keep; }
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }

  private:
    IDirect3DTexture9* m_pTexture = nullptr;
    uint32_t m_Width;
    uint32_t m_Height;
    uint32_t m_Levels = 1;
    D3DFORMAT m_Format = D3DFMT_X8R8G8B8;
    DWORD m_Usage = D3DUSAGE_RENDERTARGET;
    D3DPOOL m_Pool = D3DPOOL_DEFAULT;
    bool m_bKeepOnReset = false;
    HRESULT m_LastResult = S_OK;
};
