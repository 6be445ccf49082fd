/*
 * Keeps a running total of the memory taken by loaded textures: LoadManagedTexture reads and
 * checks an image file, creates a managed-pool texture from those same bytes and hands it to
 * AddTexture, which adds its size to m_Total.
 */
#include "Engine/CResourceManager.h"
#include "Engine/ProcessObjectOrder.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/ImageFiles.h"
#include "Engine/Log.h"

#include <d3dx9.h>

#include <vector>

void CResourceManager::AddTexture(const char*, IDirect3DBaseTexture9* texture)
{
    if (!texture)
        return;
    // The type is asked first because each static_cast below is valid only for its own kind of
    // texture; any other kind is logged and left out of the total.
    const D3DRESOURCETYPE type = texture->GetType();
    if (type == D3DRTYPE_TEXTURE)
        m_Total += GetTextureMemorySize(static_cast<IDirect3DTexture9*>(texture));
    else if (type == D3DRTYPE_CUBETEXTURE)
        m_Total += GetCubeTextureMemorySize(static_cast<IDirect3DCubeTexture9*>(texture));
    else
        LogPrintf(&g_MainLog, "CResourceManager: unknown texture type: %u\n", static_cast<unsigned>(type));
}

HRESULT LoadManagedTexture(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                           D3DFORMAT format)
{
    // Decoded from the bytes that were checked, not from the file again.
    std::vector<unsigned char> bytes;
    if (!ReadImageFile(fileName, bytes) || !CheckDdsImage(bytes.data(), bytes.size()))
        return D3DXERR_INVALIDDATA;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, format,
        D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, texture);
    // On failure *texture is not read, the total stays as it was and the caller gets the HRESULT.
    if (hr == S_OK)
        CResourceManager::GetInstance()->AddTexture(fileName, *texture);
    return hr;
}

namespace
{
ProcessExitCleanup g_ResourceManagerCleanup TARNWICK_PROCESS_OBJECT(20)([]() { CResourceManager::DeleteInstance(); });
} // namespace
