/*
 * Creates a Direct3D 9 texture on the first GetTexture call and keeps it until
 * InvalidateDeviceObjects drops it, after which the next GetTexture builds it again from the
 * stored size and parameters.
 */
#include "Engine/CManagedTexture.h"

#include "Engine/CDeviceStateCache.h"

CManagedTexture::CManagedTexture(uint32_t width, uint32_t height) : m_Width(width), m_Height(height)
{
}

CManagedTexture::~CManagedTexture()
{
    if (m_pTexture)
        m_pTexture->Release();
}

IDirect3DTexture9* CManagedTexture::GetTexture()
{
    if (m_pTexture)
        return m_pTexture;
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    if (!cache->GetDevice())
    {
        m_LastResult = D3DERR_INVALIDCALL;
        return nullptr;
    }
    m_LastResult = cache->CreateTexture(m_Width, m_Height, m_Levels, m_Usage, m_Format, m_Pool, &m_pTexture);
    if (FAILED(m_LastResult))
        m_pTexture = nullptr;
    return m_pTexture;
}

void CManagedTexture::InvalidateDeviceObjects()
{
    if (m_bKeepOnReset || !m_pTexture)
        return;
    m_pTexture->Release();
    m_pTexture = nullptr;
}

// Stored for the next creation only: a texture that already exists keeps its old parameters until
// it is dropped.
void CManagedTexture::SetParameters(uint32_t levels, D3DFORMAT format, DWORD usage, D3DPOOL pool)
{
    m_Levels = levels;
    m_Format = format;
    m_Usage = usage;
    m_Pool = pool;
}
