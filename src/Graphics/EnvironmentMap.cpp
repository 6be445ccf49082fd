/*
 * Keeps an environment picture, either as a cube texture or as a plain image looked up by
 * camera-space normal, and shares cubes by name between maps. Load fills a cube from one DDS file
 * or face by face over several calls, then enters it in the process-wide registry. A registry
 * entry lists the maps that hold its cube, and HoldCube keeps that list in step with the reference
 * each map owns. Whether m_pCubeTexture is set decides the texture, coordinate source, transform
 * flags and matrix the map reports, so these four have to agree.
 */
#include "Engine/CResourceManager.h"
#include "Engine/EnvironmentMap.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/ImageFiles.h"
#include "Engine/Log.h"
#include "Engine/ProcessObjectOrder.h"

#include <algorithm>

namespace
{
// Set while the registry below exists; a plain pointer, so that it can still be read after the registry is gone.
CubeTextureRegistry* g_pCubeTextureRegistry = nullptr;

// The registry at its step among the process-wide objects.
struct CubeTextureRegistryHolder
{
    CubeTextureRegistryHolder() { g_pCubeTextureRegistry = &registry; }
    // This body runs before the registry member is destroyed, so a map torn down later reads null
    // and leaves the registry alone.
    ~CubeTextureRegistryHolder() { g_pCubeTextureRegistry = nullptr; }
    CubeTextureRegistry registry;
};
CubeTextureRegistryHolder g_CubeTextureRegistry TARNWICK_PROCESS_OBJECT(19);

void HoldRegisteredCube(const EnvironmentMap* map, IDirect3DCubeTexture9* cube)
{
    CubeTextureRegistry* registry = GetCubeTextureRegistry();
    if (!cube || !registry)
        return;
    for (auto& entry : *registry)
    {
        std::vector<const EnvironmentMap*>& holders = entry.second.holders;
        if (entry.second.cube == cube && std::find(holders.begin(), holders.end(), map) == holders.end())
            holders.push_back(map);
    }
}

// Takes the map off each entry of this cube and erases an entry once its last holder is gone.
// HoldCube calls it before its Release, so the entry goes while the cube pointer is still good.
void DropRegisteredCube(const EnvironmentMap* map, IDirect3DCubeTexture9* cube)
{
    CubeTextureRegistry* found = GetCubeTextureRegistry();
    if (!cube || !found)
        return;
    CubeTextureRegistry& registry = *found;
    for (auto it = registry.begin(); it != registry.end();)
    {
        std::vector<const EnvironmentMap*>& holders = it->second.holders;
        if (it->second.cube == cube)
            holders.erase(std::remove(holders.begin(), holders.end(), map), holders.end());
        if (it->second.cube == cube && holders.empty())
            it = registry.erase(it);
        else
            ++it;
    }
}

// Camera-space reflection vectors back into the scene's Z-up space and on into the cube's Y-up space.
const D3DXMATRIX& CubeFromSceneSpace()
{
    // The quarter turn about X sends (x, y, z) to (x, z, -y), and the mirror on Z makes that (x,
    // z, y). Scene up (0, 0, 1) thus becomes cube up (0, 1, 0).
    static const D3DXMATRIX s_Matrix = [] {
        D3DXMATRIX rotation, scaling;
        D3DXMatrixRotationX(&rotation, -1.5707964f);
        D3DXMatrixScaling(&scaling, 1.0f, 1.0f, -1.0f);
        return D3DXMATRIX(rotation * scaling);
    }();
    return s_Matrix;
}
} // namespace

CubeTextureRegistry* GetCubeTextureRegistry()
{
    return g_pCubeTextureRegistry;
}

EnvironmentMap::EnvironmentMap(const EnvironmentMap& other) : Map(other)
{
    m_bCubeReady = other.m_bCubeReady;
    HoldCube(other.m_pCubeTexture);
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other)
{
    if (this == &other)
        return *this;
    Map::operator=(other);
    HoldCube(other.m_pCubeTexture);
    m_bCubeReady = other.m_bCubeReady;
    return *this;
}

EnvironmentMap::~EnvironmentMap()
{
    HoldCube(nullptr);
}

// The new cube is referenced and listed before the old one is dropped, and the old one leaves the
// registry before its Release may destroy it. Null just lets go, as in the destructor. Equal
// pointers return early, so the map owns one reference however often it is given the same cube.
void EnvironmentMap::HoldCube(IDirect3DCubeTexture9* cube)
{
    if (cube == m_pCubeTexture)
        return;
    if (cube)
    {
        cube->AddRef();
        HoldRegisteredCube(this, cube);
    }
    if (m_pCubeTexture)
    {
        DropRegisteredCube(this, m_pCubeTexture);
        m_pCubeTexture->Release();
    }
    m_pCubeTexture = cube;
}

void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9* cube)
{
    // Taking over the cube this map already holds adds nothing.
    HoldCube(cube);
    m_bCubeReady = true;
}

IDirect3DCubeTexture9* EnvironmentMap::FindRegisteredCubeTexture(const std::string& name)
{
    CubeTextureRegistry* registry = GetCubeTextureRegistry();
    if (!registry)
        return nullptr;
    auto found = registry->find(name);
    if (found == registry->end())
        return nullptr;
    // A cube of a device that is gone (or not the one in use now) is no cube for a map of this device.
    IDirect3DCubeTexture9* cube = found->second.cube;
    IDirect3DDevice9* device = nullptr;
    const bool current = SUCCEEDED(cube->GetDevice(&device)) && device == CDeviceStateCache::GetInstance()->GetDevice();
    // GetDevice added a reference to the device, which has to be given back whether or not the
    // devices match.
    if (device)
        device->Release();
    if (!current)
    {
        registry->erase(found);
        return nullptr;
    }
    return cube;
}

void EnvironmentMap::Register()
{
    CubeTextureRegistry* registry = GetCubeTextureRegistry();
    if (!m_pCubeTexture || !registry)
        return;
    RegisteredCube& entry = (*registry)[m_Name];
    // A name that stood for a different cube is rebound, and the old holder list goes with it
    // because it belongs to the former cube.
    if (entry.cube != m_pCubeTexture)
        entry = RegisteredCube{m_pCubeTexture, {}};
    if (std::find(entry.holders.begin(), entry.holders.end(), this) == entry.holders.end())
        entry.holders.push_back(this);
}

std::uint32_t EnvironmentMap::GetTexCoordIndex()
{
    return m_pCubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

DWORD EnvironmentMap::GetTextureTransformFlags()
{
    return m_pCubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* EnvironmentMap::GetTexture()
{
    if (m_pCubeTexture)
        return m_pCubeTexture;
    return m_Textures.empty() ? nullptr : m_Textures[0];
}

// With no camera, or a view matrix that can't be inverted, the matrix stays as the base call left
// it. Without a cube, u = 0.5x + 0.5 and v = 0.5 - 0.5y, so a normal of (0, 1, 0) reads the top
// edge at (0.5, 0).
void EnvironmentMap::UpdateTransform()
{
    Map::UpdateTransform();
    if (m_pCubeTexture)
    {
        CViewSource* camera = GetEnvironmentCamera();
        if (!camera)
            return;
        D3DXMATRIX inverseView;
        if (!D3DXMatrixInverse(&inverseView, nullptr, &camera->GetViewMatrix()))
            return;
        // A reflection vector is a direction, so only the view's rotation may be undone. The
        // camera position left in this row would shift the lookup as the camera moves.
        inverseView._41 = inverseView._42 = inverseView._43 = 0.0f;
        m_TextureTransform = inverseView * CubeFromSceneSpace();
        m_bChanged = true;
        return;
    }
    // Camera-space normals from -1..1 to 0..1, v downwards.
    m_TextureTransform = D3DXMATRIX(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
    m_bChanged = true;
}

HRESULT EnvironmentMap::CreateEmptyCube(UINT edge, D3DFORMAT format, IDirect3DCubeTexture9** out)
{
    return CDeviceStateCache::GetInstance()->CreateCubeTextureD3DX(edge, 1, 0, format, D3DPOOL_MANAGED, out);
}

IDirect3DBaseTexture9* EnvironmentMap::Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                            const TextureLoadParams& params)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    if (HasDdsSuffix(params.name))
    {
        IDirect3DCubeTexture9* cube = nullptr;
        if (SUCCEEDED(cache->CreateCubeTextureFromFileInMemory(fileData.data, fileData.length, &cube)))
        {
            HoldCube(cube);
            cube->Release();
            CResourceManager::GetInstance()->AddTexture(params.name.c_str(), cube);
            Register();
        }
        return nullptr;
    }
    if (m_bCubeReady)
        return nullptr;
    // With more than six names the first is the plain image and the next six are the faces: of 7
    // names, index 0 is the image and index 6 is face 5. With six or fewer, index 0 serves as both
    // image and face 0.
    const int skipFirst = params.count > 6 ? 1 : 0;
    // A cube has six faces; names past the sixth face are not loaded.
    const int face = params.index - skipFirst;
    if (face > 5)
        return nullptr;
    const D3DFORMAT format = ChooseOpaqueTextureFormat(device);
    IDirect3DTexture9* image = nullptr;
    if (params.index == 0)
    {
        const HRESULT hr = cache->CreateTextureFromFileInMemoryEx(
            fileData.data, fileData.length, params.width, params.height, 1, 0, format, D3DPOOL_MANAGED,
            Map::GetLoadFilter(), D3DX_DEFAULT, 0, nullptr, nullptr, &image);
        if (FAILED(hr))
        {
            LogPrintf(&g_MainLog, "Error in %s, line %u\n", __FILE_NAME__, static_cast<unsigned>(__LINE__));
            LogPrintf(&g_MainLog, "Error creating EnvironmentMap %s: %s\n", params.name.c_str(), DXGetErrorString(hr));
            image = nullptr;
        }
        if (skipFirst == 1)
            return image;
    }
    if (!m_pCubeTexture)
    {
        // The creation reference lands directly in the member and becomes the map's own, so
        // HoldCube is not needed. The width passed with this first face sets the edge of all six.
        if (FAILED(CreateEmptyCube(params.width, format, &m_pCubeTexture)))
        {
            m_pCubeTexture = nullptr;
            LogPrintf(&g_MainLog, "Warning: Can't create cube environment map!\n");
            // Marking the map ready after a failure stops the remaining faces from trying to
            // create the cube again.
            m_bCubeReady = true;
            // No one gets the image made above for this map: it goes again, and so does its count.
            if (image)
            {
                cache->ReleaseLoadedTextureMemory(GetTextureMemorySize(image));
                image->Release();
            }
            return nullptr;
        }
        CResourceManager::GetInstance()->AddTexture(params.name.c_str(), m_pCubeTexture);
    }
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = m_pCubeTexture->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
    // The surface carries its own reference, released on both branches. Data that CheckDdsImage
    // turns down never reaches the D3DX decoder and is logged as invalid.
    if (SUCCEEDED(hr) && !CheckDdsImage(fileData.data, fileData.length))
    {
        surface->Release();
        hr = D3DXERR_INVALIDDATA;
    }
    else if (SUCCEEDED(hr))
    {
        hr = D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, fileData.data, fileData.length, nullptr,
                                             D3DX_DEFAULT, 0, nullptr);
        surface->Release();
    }
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "Error in %s, line %u\n", __FILE_NAME__, static_cast<unsigned>(__LINE__));
        LogPrintf(&g_MainLog, "Error: %s\n", DXGetErrorString(hr));
    }
    // Registration waits for face 5, so the name is not handed out while earlier faces are still
    // being filled in.
    if (face == 5)
    {
        m_bCubeReady = true;
        Register();
    }
    return params.index == 0 ? image : nullptr;
}
