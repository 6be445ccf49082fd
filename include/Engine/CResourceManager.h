#pragma once
// The running total of texture memory that the program loads or creates; it only grows.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>

#include "Engine/singleton.h"

class CResourceManager : public singleton<CResourceManager>
{
  public:
    // Counts a 2D or cube texture; the name (a file name or a label) is for the caller's reading only.
    void AddTexture(const char* name, IDirect3DBaseTexture9* texture);
    uint32_t GetTotal() const { return m_Total; }

  private:
    uint32_t m_Total = 0;
};

// Loads a managed-pool texture with a triangle filter and counts it; returns the D3DX result.
HRESULT LoadManagedTexture(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                           D3DFORMAT format);
