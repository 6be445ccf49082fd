/*
 * Holds the settings of one grass area with a counted reference to its height map, and reads grey
 * values out of that map. The map is loaded by the full constructor, or later by IsValid if it is
 * absent. Reading goes in a fixed order: LockHeightMap, any number of SampleHeightMap calls, then
 * UnlockHeightMap; without a lock each sample reads as 1. Copies share the texture through its
 * reference count, while a lock belongs to the one object that took it.
 */
#include "GrassAreaParams.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CMainStorage.h"
#include "Engine/FloatToInt.h"
#include "Engine/IStorageFile.h"
#include "Engine/ImageFiles.h"
#include "Engine/Log.h"
#include "Engine/PixelFormats.h"

#include <d3dx9.h>

#include <algorithm>
#include <vector>

GrassAreaParams::GrassAreaParams() = default;

GrassAreaParams::GrassAreaParams(GeomObject* sample, GeomObject* surface, const std::string& heightMapName,
                                 int widthCells, int heightCells, float grassPerCell, int widthSubAreas,
                                 int heightSubAreas, int minHeight, float totalScale, float maxScaleDelta)
    : m_pSample(sample), m_pSurfaceObject(surface), m_nHeightCells(heightCells), m_nWidthCells(widthCells),
      m_fGrassPerCell(grassPerCell), m_nHeightSubAreas(heightSubAreas), m_nWidthSubAreas(widthSubAreas),
      m_nMinHeight(minHeight), m_fTotalScale(totalScale), m_fMaxScaleDelta(maxScaleDelta),
      m_HeightMapName(heightMapName)
{
    // Cell counts are raised to 1 only in this constructor, as Clamp leaves them alone. The grass
    // per cell is not corrected anywhere here; IsValid refuses it unless it is above 0.
    m_nHeightCells = std::max(m_nHeightCells, 1);
    m_nWidthCells = std::max(m_nWidthCells, 1);
    Clamp();
    // A failed load is not reported to the caller, but the texture stays null and IsValid tries
    // again.
    LoadHeightMap();
}

GrassAreaParams::GrassAreaParams(const GrassAreaParams& other)
{
    *this = other;
}

GrassAreaParams& GrassAreaParams::operator=(const GrassAreaParams& other)
{
    if (this == &other)
        return *this;
    // The new reference is taken before the old one is released. If both objects share one
    // texture, releasing first could destroy it.
    if (other.m_pHeightMap)
        other.m_pHeightMap->AddRef();
    // The unlock must come before the release and before the pointer changes, since the locked
    // level belongs to the old texture.
    UnlockHeightMap();
    ReleaseHeightMap();
    m_pSample = other.m_pSample;
    m_pSurfaceObject = other.m_pSurfaceObject;
    m_pPresetSurface = other.m_pPresetSurface;
    m_nHeightCells = other.m_nHeightCells;
    m_nWidthCells = other.m_nWidthCells;
    m_fGrassPerCell = other.m_fGrassPerCell;
    m_nHeightSubAreas = other.m_nHeightSubAreas;
    m_nWidthSubAreas = other.m_nWidthSubAreas;
    m_nMinHeight = other.m_nMinHeight;
    m_fTotalScale = other.m_fTotalScale;
    m_fMaxScaleDelta = other.m_fMaxScaleDelta;
    m_HeightMapName = other.m_HeightMapName;
    // Takes over the reference added at the top.
    m_pHeightMap = other.m_pHeightMap;
    // A lock stays with the copy that took it.
    m_HeightMapDesc = other.m_HeightMapDesc;
    return *this;
}

GrassAreaParams::~GrassAreaParams()
{
    UnlockHeightMap();
    ReleaseHeightMap();
}

void GrassAreaParams::Clamp()
{
    m_nWidthSubAreas = std::max(m_nWidthSubAreas, 1);
    m_nHeightSubAreas = std::max(m_nHeightSubAreas, 1);
    m_nMinHeight = std::clamp(m_nMinHeight, 0, 255);
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (!(m_fTotalScale >= 0.0f))
        m_fTotalScale = 0.0f;
    if (!(m_fMaxScaleDelta >= 0.0f))
        m_fMaxScaleDelta = 0.0f;
    // At 1 the random shrink can take a copy down to nothing; anything above would give negative
    // scales.
    m_fMaxScaleDelta = std::min(m_fMaxScaleDelta, 1.0f);
}

// Not a pure check, since it loads a missing height map. That happens only after the sample,
// surface and cell tests pass, and only the first failure is logged.
bool GrassAreaParams::IsValid()
{
    const char* failure = nullptr;
    if (!m_pSample)
        failure = "Error while generating grass. Grass instance is NULL.\n";
    else if (!m_pSurfaceObject)
        failure = "Error while generating grass. Grass surface is NULL.\n";
    else if (m_nHeightCells <= 0)
        failure = "Error while generating grass. Surface height cells must be > 0. \n";
    else if (m_nWidthCells <= 0)
        failure = "Error while generating grass. Surface width cells must be > 0. \n";
    else if (!(m_fGrassPerCell > 0.0f))
        failure = "Error while generating grass. Grasses per cell must be > 0. \n";
    else if (!m_pHeightMap && !LoadHeightMap())
        failure = "Error while generating grass. Failed to load height map. \n";
    else if (m_nWidthSubAreas <= 0)
        failure = "Error while generating grass. Width sub areas must be greater than 0. \n";
    else if (m_nHeightSubAreas <= 0)
        failure = "Error while generating grass. Height sub areas must be greater than 0. \n";
    else if (static_cast<unsigned>(m_nMinHeight) > 255u)
        failure = "Error while generating grass. Grass min height must be in range [0..255].\n";
    if (failure)
    {
        LogPrintf(&g_MainLog, "%s", failure);
        return false;
    }
    return true;
}

bool GrassAreaParams::LoadHeightMap()
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage ? storage->OpenFile(m_HeightMapName) : nullptr;
    if (!file)
    {
        LogPrintf(&g_MainLog, "Error while generating grass. Failed to open file for height map \"%s\"\n",
                  m_HeightMapName.c_str());
        return false;
    }
    const std::int32_t size = file->GetSize();
    // The extra byte keeps the vector non-empty even for an empty file, and a negative size counts
    // as 0.
    std::vector<char> bytes(static_cast<size_t>(std::max(size, 0)) + 1);
    const bool whole = size > 0 && file->Read(bytes.data(), size) == size;
    // Closed before any of the checks below can return, so no path leaves the file open.
    storage->CloseFile(file);
    IDirect3DDevice9* device = CDeviceStateCache::GetInstance()->GetDevice();
    // Height maps may come from a folder on disk; D3DX trusts a DDS header, so it is checked as every image is.
    if (!whole || !device || !CheckDdsImage(bytes.data(), static_cast<size_t>(size)))
        return false;
    IDirect3DTexture9* texture = nullptr;
    // One level in system memory is asked for, in a fixed 32-bit format, because the map is read
    // by the processor and not drawn.
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(size), D3DX_DEFAULT,
                                                   D3DX_DEFAULT, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8,
                                                   D3DPOOL_SYSTEMMEM, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0,
                                                   nullptr, nullptr, &texture)))
        return false;
    // The old map goes only once the new one exists, so a failed load leaves the earlier texture
    // in place.
    ReleaseHeightMap();
    m_pHeightMap = texture;
    return true;
}

bool GrassAreaParams::LockHeightMap()
{
    // False means this call took no lock, even if one is already held. Callers unlock only after
    // true, which keeps an outer lock alive.
    if (m_bHeightMapLocked || !IsValid())
        return false;
    IDirect3DSurface9* level = nullptr;
    // GetSurfaceLevel adds a reference, which is given back on failure and otherwise kept in
    // m_pLockedLevel until the unlock.
    if (FAILED(m_pHeightMap->GetSurfaceLevel(0, &level)))
        return false;
    if (FAILED(level->GetDesc(&m_HeightMapDesc)) || FAILED(level->LockRect(&m_LockedRect, nullptr, 0)))
    {
        level->Release();
        return false;
    }
    m_pLockedLevel = level;
    m_bHeightMapLocked = true;
    return true;
}

bool GrassAreaParams::UnlockHeightMap()
{
    // Lets the destructor and the assignment call this without knowing whether a lock is held.
    if (!m_bHeightMapLocked || !m_pLockedLevel)
        return false;
    m_pLockedLevel->UnlockRect();
    m_pLockedLevel->Release();
    m_pLockedLevel = nullptr;
    // m_LockedRect still holds its old pointer after this, so the flag is what stops
    // SampleHeightMap from reading through it.
    m_bHeightMapLocked = false;
    return true;
}

float GrassAreaParams::SampleHeightMap(float u, float v) const
{
    if (!m_bHeightMapLocked || !m_LockedRect.pBits || !m_HeightMapDesc.Width || !m_HeightMapDesc.Height)
        return 1.0f;
    const unsigned width = m_HeightMapDesc.Width;
    const unsigned height = m_HeightMapDesc.Height;
    // Negative and NaN coordinates land on the last texel, as an unsigned comparison puts them; a product past the
    // unsigned range converts to its end, and so to the last texel too.
    unsigned row = v >= 0.0f ? FloatToUnsigned(static_cast<float>(height) * v) : height - 1;
    // With a width of 256, u = 0.5 gives column 128, while u = 1 gives 256 and is brought back to
    // 255 below.
    unsigned column = u >= 0.0f ? FloatToUnsigned(static_cast<float>(width) * u) : width - 1;
    row = std::min(row, height - 1);
    column = std::min(column, width - 1);
    // Rows are stepped by the pitch, in bytes, because a locked row may be longer than its pixels.
    const BYTE* line = static_cast<const BYTE*>(m_LockedRect.pBits) + static_cast<size_t>(row) * m_LockedRect.Pitch;
    D3DCOLORVALUE colour = {};
    ReadPixel(line, m_HeightMapDesc.Format, column, &colour);
    // Red alone stands for the grey value.
    return colour.r;
}

void GrassAreaParams::ReleaseHeightMap()
{
    if (m_pHeightMap)
        m_pHeightMap->Release();
    // The null makes a second call do nothing and tells IsValid to load the map again.
    m_pHeightMap = nullptr;
}
