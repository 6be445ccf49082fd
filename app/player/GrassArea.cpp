// Building a grass area: the values, the surface net, the placement by the height map and the buffers.
#include "GrassArea.h"

#include "GrassController.h"
#include "GrassInstance.h"
#include "GrassSubArea.h"
#include "GrassVertex.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CSurface.h"
#include "Engine/FloatToInt.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/TimeUtils.h"

#include <d3dx9.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

// A texture coordinate mirrored into 0..1.
float Mirror(float value)
{
    // Folds a value back at the nearest end, so -0.25 becomes 0.25 and 1.25 becomes 0.75. One fold
    // at each end is enough for inputs from -2 to 2.
    if (value < 0.0f)
        value = -value;
    if (value > 1.0f)
        value = 2.0f - value;
    return value;
}
} // namespace

// The controller, scene and caps are borrowed, and the destructor leaves them alone. RandomUnit,
// Prepare and ComputeTargetCount each have a fallback for a null controller or null caps.
GrassArea::GrassArea(GrassController* controller, Scene* scene, const D3DCAPS9* caps)
    : m_pController(controller), m_pCaps(caps), m_pScene(scene), m_Timer(1.0f, 0.0f, GetGlobalTimer())
{
    m_pStateCache = CDeviceStateCache::GetInstance();
    m_pDevice = m_pStateCache->GetDevice();
    D3DXMatrixIdentity(&m_ShadowMatrix);
}

GrassArea::~GrassArea()
{
    DeleteSubAreas();
    ReleaseBuffers();
}

// The list holds plain pointers that this area owns. Clearing it after the deletes lets Recreate
// and the destructor both come through here without deleting a sub area twice.
void GrassArea::DeleteSubAreas()
{
    for (GrassSubArea* subArea : m_SubAreas)
        delete subArea;
    m_SubAreas.clear();
}

// Drops only this area's share of each buffer; the memory goes when the last shared pointer to it
// does.
void GrassArea::ReleaseBuffers()
{
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
}

std::string GrassArea::GetSurfaceName() const
{
    return m_Params.m_pSurfaceObject ? m_Params.m_pSurfaceObject->GetName() : std::string();
}

bool GrassArea::Create(const GrassAreaParams& params)
{
    // The copy cannot lock a level the caller holds locked, and sampling it unlocked would grow grass everywhere;
    // sharing the caller's lock would unlock it twice.
    if (params.m_bHeightMapLocked)
    {
        LogPrintf(&g_MainLog, "FAILED to create grass: the height map \"%s\" is locked by the caller\n",
                  params.m_HeightMapName.c_str());
        return false;
    }
    // The assignment takes its own reference to the caller's height map texture, so the caller may
    // drop its parameters once this returns.
    m_Params = params;
    if (!Prepare())
        return false;
    // The buffers are filled only after a successful placement, because Generate computes their
    // byte sizes. The scratch data is freed whether or not both steps worked, and m_bReady records
    // the joint result.
    const bool built = Generate() && CreateBuffers();
    FreeGenerationData();
    m_bReady = built;
    return built;
}

// The old sub areas have to go before Create, since Generate appends to the list and would
// otherwise mix old tiles with new ones. A failure leaves the area without its former grass, as
// the old buffers are already released.
bool GrassArea::Recreate(const GrassAreaParams& params)
{
    ReleaseBuffers();
    Reset();
    DeleteSubAreas();
    LogPrintf(&g_MainLog, "Recreating grass.\n");
    return Create(params);
}

// Clears the derived sizes, materials and flags but not the buffers, sub areas, parameters or wave
// settings; Recreate deals with the first two itself. The area also comes out disabled, so it has
// to be enabled again after a rebuild.
void GrassArea::Reset()
{
    m_pStateCache = CDeviceStateCache::GetInstance();
    m_pDevice = m_pStateCache->GetDevice();
    m_SurfacePosition = D3DXVECTOR3(0, 0, 0);
    m_fSurfaceDistance = 0.0f;
    m_dwSampleFVF = 0;
    m_dwFVF = 0;
    m_nVertexCount = m_nVertexBytes = m_nVertexSize = m_nVerticesPerSample = m_nSampleVertexBytes = 0;
    m_nIndexBytes = m_nIndexSize = m_nIndicesPerSample = m_nSampleIndexBytes = m_nSampleIndexSize = 0;
    m_nTriangleCount = m_nTrianglesPerSample = 0;
    m_IndexFormat = D3DFMT_UNKNOWN;
    m_pSampleMaterial = nullptr;
    m_pSurfaceMaterial = nullptr;
    m_bReady = false;
    m_bEnabled = false;
    m_bChanged = true;
}

// A draw of 0 gives 0 and a draw of 32767 gives exactly 1, so code that uses the result must cope
// with both ends.
float GrassArea::RandomUnit()
{
    const int value = m_pController ? m_pController->NextRandom() : std::rand();
    return static_cast<float>(value) / 32767.0f;
}

// Checks the inputs and works out the per-sample sizes that Generate multiplies up. Missing
// materials or light maps only log a warning, while a bad parameter, net or sample mesh stops the
// build.
bool GrassArea::Prepare()
{
    if (!m_Params.IsValid())
    {
        LogPrintf(&g_MainLog, "Error while generating grass. Bad parameters passed.\n");
        return false;
    }
    // A preset net is used as it is and skips UpdateBox; otherwise the controller supplies a net
    // for this surface and cell count.
    if (m_Params.m_pPresetSurface)
        m_pSurface = m_Params.m_pPresetSurface;
    else
    {
        m_pSurface = m_pController ? m_pController->GetSurface(m_Params.m_pSurfaceObject, m_Params.m_nWidthCells,
                                                               m_Params.m_nHeightCells)
                                   : nullptr;
        if (!m_pSurface)
        {
            LogPrintf(&g_MainLog, "Error while generating grass. Unable to generate surface.\n");
            return false;
        }
        UpdateBox();
    }
    GeomObject* sample = m_Params.m_pSample;
    if (sample->GetMeshCount() != 1)
    {
        LogPrintf(&g_MainLog,
                  "Error while generating grass. Grass sample(\"%s\") has wrong number of meshes. One mesh required.\n",
                  sample->GetName().c_str());
        return false;
    }
    Mesh* mesh = sample->GetMesh(0);
    // Every copy is measured in sample vertices; an empty sample would grow nothing and divide by zero.
    if (!mesh || mesh->GetVertexCount() == 0 || mesh->GetTriangleCount() <= 0)
    {
        LogPrintf(&g_MainLog, "Error while generating grass. Grass sample(\"%s\") has no vertices or triangles.\n",
                  sample->GetName().c_str());
        return false;
    }
    m_pSampleMaterial = mesh->GetMaterial();
    if (!m_pSampleMaterial || !m_pSampleMaterial->GetMap(SlotDiffuseAlpha))
        LogPrintf(&g_MainLog, "Warning. Diffuse and alpha textures must be in one map in grass instance material.\n");
    GeomObject* surface = m_Params.m_pSurfaceObject;
    Mesh* surfaceMesh = surface->GetMeshCount() > 0 ? surface->GetMesh(0) : nullptr;
    m_pSurfaceMaterial = surfaceMesh ? surfaceMesh->GetMaterial() : nullptr;
    const bool lightMap = m_pSurfaceMaterial && m_pSurfaceMaterial->GetMap(SlotLight);
    if (!lightMap)
        LogPrintf(&g_MainLog, "Warning. Grass surface must have a lightmap.\n");

    m_nVerticesPerSample = mesh->GetVertexCount();
    m_dwSampleFVF = mesh->GetVertexFormat();
    // The copies use the grass vertex layout whatever the sample's own format is; the vertex size
    // and CopyVertices in Generate both follow this value.
    m_dwFVF = GrassVertex::kFVF;
    m_nVertexSize = static_cast<int>(D3DXGetFVFVertexSize(m_dwFVF));
    m_nSampleIndexSize = 2;
    m_nIndicesPerSample = static_cast<int>(mesh->GetIndexCount());
    // The indices are counted as a plain triangle list, three to a triangle.
    m_nTrianglesPerSample = m_nIndicesPerSample / 3;
    m_IndexFormat = D3DFMT_INDEX16;
    // Only a starting value: ComputeTargetCount raises it to 4 when 16-bit indices cannot reach
    // all the copies. The sample's own indices stay at two bytes.
    m_nIndexSize = 2;

    if (!lightMap)
        LogPrintf(&g_MainLog, "Warning. No lightmap on grass surface. \"%s\"\n", surface->GetName().c_str());
    if (surface->GetMeshCount() > 1)
        LogPrintf(&g_MainLog, "Warning. Grass surface must contain one mesh. \"%s\"\n", surface->GetName().c_str());
    return true;
}

// Scatters copies by trial, sorts them into sub areas, then writes them sub area by sub area into
// the vertex and index arrays. Prepare must have succeeded first, as the net and the per-sample
// sizes come from there.
bool GrassArea::Generate()
{
    Mesh* mesh = m_Params.m_pSample->GetMesh(0);
    m_nSampleVertexBytes = m_nVertexSize * m_nVerticesPerSample;
    m_SampleVertices.assign(static_cast<size_t>(m_nSampleVertexBytes), 0);
    mesh->CopyVertices(m_SampleVertices.data(), static_cast<std::uint32_t>(m_SampleVertices.size()), m_dwFVF);
    m_nSampleIndexBytes = m_nIndicesPerSample * 2;
    m_SampleIndices.assign(static_cast<size_t>(m_nSampleIndexBytes), 0);
    const size_t held = mesh->GetIndexData().size() * 2;
    // Copies no more than the mesh holds and no more than the array can take. If the mesh holds
    // fewer indices than it counts, the rest stay 0.
    mesh->CopyIndices(m_SampleIndices.data(),
                      static_cast<std::uint32_t>(std::min<size_t>(held, m_SampleIndices.size())));
    m_Vertices.clear();
    m_Indices.clear();

    // The index size is passed by reference and may come back as 4, so the index format can only
    // be chosen after this call.
    int target = ComputeTargetCount(m_Params.m_nWidthCells, m_Params.m_fGrassPerCell, m_Params.m_nHeightCells, m_pCaps,
                                    m_nVerticesPerSample, m_nTrianglesPerSample, m_nIndexSize);
    m_IndexFormat = m_nIndexSize == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;

    // The sub-area grid over the net, y running fastest.
    const float originX = m_pSurface->GetMinX();
    const float originY = m_pSurface->GetMinY();
    const float extentX = m_pSurface->GetMaxX() - originX;
    const float extentY = m_pSurface->GetMaxY() - originY;
    // Both divisors are at least 1 here, because IsValid in Prepare refuses smaller counts.
    const float stepX = extentX / static_cast<float>(m_Params.m_nWidthSubAreas);
    const float stepY = extentY / static_cast<float>(m_Params.m_nHeightSubAreas);
    for (int i = 0; i < m_Params.m_nWidthSubAreas; ++i)
    {
        for (int j = 0; j < m_Params.m_nHeightSubAreas; ++j)
        {
            // With two by two sub areas the list runs (0,0), (0,1), (1,0), (1,1). Neighbours
            // compute their common edge from the same expression, so no gap opens between them.
            m_SubAreas.push_back(new GrassSubArea(
                m_pScene, this, originX + static_cast<float>(i) * stepX, originY + static_cast<float>(j) * stepY,
                originX + static_cast<float>(i + 1) * stepX, originY + static_cast<float>(j + 1) * stepY));
        }
    }

    // Remembers whether this call took the lock, so that the unlock after the loop is paired with
    // it.
    const bool locked = m_Params.LockHeightMap();
    // Brings the 0 to 255 setting to the scale of the samples: 51 becomes 0.2.
    const float minHeight = static_cast<float>(m_Params.m_nMinHeight) / 255.0f;
    int placed = 0;
    // Rejected points use up attempts too, so a mostly black map cannot keep the loop running. A
    // target of 1000 gets at most 10000 tries, and fewer copies than asked for is a normal
    // outcome.
    for (int attempt = 0; attempt < 10 * target && placed < target; ++attempt)
    {
        const float x = RandomUnit() * extentX + originX;
        const float y = RandomUnit() * extentY + originY;
        D3DXVECTOR3 ground(x, y, 0.0f);
        if (!m_pSurface->GetHeight(x, y, &ground))
            continue;
        const float u = Mirror((x - originX) / extentX);
        // Rows of the map run against y: the smallest y gives v = 1, the last row, and the largest
        // gives v = 0, the first.
        const float v = Mirror(1.0f - (y - originY) / extentY);
        const float h = m_Params.SampleHeightMap(u, v);
        // Black means no grass even when the minimum height is 0, which the second test alone
        // would let through.
        if (h == 0.0f || h < minHeight)
            continue;
        GrassSubArea* subArea = FindSubArea(ground);
        if (!subArea)
            continue;
        // Brighter spots grow larger grass, and the random part only shrinks it. With h = 0.8, a
        // delta of 0.5 and a total scale of 2, a draw of 0 gives 1.6 and a draw of 1 gives 0.8.
        const float scale = (h - RandomUnit() * m_Params.m_fMaxScaleDelta * h) * m_Params.m_fTotalScale;
        subArea->AddInstance(ground, scale);
        ++placed;
    }
    // Sized by the copies really placed, not by the target, so that no unused slots reach the
    // buffers.
    m_Vertices.resize(static_cast<size_t>(m_nVerticesPerSample) * m_nVertexSize * placed);
    m_Indices.resize(static_cast<size_t>(m_nIndicesPerSample) * m_nIndexSize * placed);
    if (locked)
        m_Params.UnlockHeightMap();

    // Done before the boxes and the numbering, so that only sub areas with copies get either.
    RemoveEmptySubAreas();
    const D3DXVECTOR3 sampleMin = m_Params.m_pSample->GetBoundingBoxMin(false);
    const D3DXVECTOR3 sampleMax = m_Params.m_pSample->GetBoundingBoxMax(false);
    for (GrassSubArea* subArea : m_SubAreas)
        subArea->UpdateBox(sampleMin, sampleMax);
    // The slot number runs on across sub areas, which keeps each one's copies together in both
    // arrays. With three copies in the first and two in the second, they take slots 0 to 2 and 3
    // to 4.
    int k = 0;
    for (GrassSubArea* subArea : m_SubAreas)
    {
        for (const GrassInstance& instance : subArea->m_Instances)
            PlaceInstance(instance, instance.scale, k++);
    }

    // Also reached when the target was 0, since the loop then never ran.
    if (placed == 0)
    {
        LogPrintf(&g_MainLog, "Error while generating grass. No grass were added to surface \"%s\". \n",
                  GetSurfaceName().c_str());
        return false;
    }
    // The sample's index bytes are counted at two per index, so they double for 32-bit indices: 12
    // indices and 100 copies need 2400 bytes, or 4800 when wide.
    m_nIndexBytes = m_nSampleIndexBytes * placed * (m_nIndexSize == 4 ? 2 : 1);
    m_nVertexBytes = m_nVertexSize * m_nVerticesPerSample * placed;
    m_nTriangleCount = m_nTrianglesPerSample * placed;
    m_nVertexCount = m_nVerticesPerSample * placed;
    return true;
}

// Writes one copy into slot number index of both arrays. It draws a random turn itself, so the
// order of calls affects the result for a given random sequence.
void GrassArea::PlaceInstance(const GrassInstance& instance, float scale, int index)
{
    // Vertices are stored relative to the surface object's position, not in world coordinates.
    const D3DXVECTOR3 offset =
        D3DXVECTOR3(instance.x, instance.y, instance.z) - m_Params.m_pSurfaceObject->GetPosition();
    // Maps 0..1 onto a full turn, from -pi to pi. It is used as the roll, about z, the axis
    // heights are measured on, so a copy turns without tilting.
    const float angle = RandomUnit() * 6.2831855f - 3.1415927f;
    D3DXMATRIX rotation, scaling, transform;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.0f, 0.0f, angle);
    D3DXMatrixScaling(&scaling, scale, scale, scale);
    D3DXMatrixMultiply(&transform, &scaling, &rotation);

    const size_t vertexOffset = static_cast<size_t>(index) * m_nVerticesPerSample * m_nVertexSize;
    const size_t vertexBytes = static_cast<size_t>(m_nVerticesPerSample) * m_nVertexSize;
    // Generate has already sized the array; this growth matters only for a slot beyond that size.
    if (m_Vertices.size() < vertexOffset + vertexBytes)
        m_Vertices.resize(vertexOffset + vertexBytes);
    std::memcpy(m_Vertices.data() + vertexOffset, m_SampleVertices.data(), vertexBytes);
    for (int i = 0; i < m_nVerticesPerSample; ++i)
    {
        // The step of 24 bytes must agree with m_nVertexSize, which sets the offsets of whole
        // copies above.
        GrassVertex* vertex = reinterpret_cast<GrassVertex*>(m_Vertices.data() + vertexOffset + size_t(i) * 24);
        vertex->scale = scale;
        D3DXVECTOR3 position(vertex->x, vertex->y, vertex->z);
        D3DXVec3TransformCoord(&position, &position, &transform);
        // The offset is added after the transform, so scaling and turning act about the sample's
        // own origin and do not move the copy's place on the ground.
        vertex->x = position.x + offset.x;
        vertex->y = position.y + offset.y;
        vertex->z = position.z + offset.z;
    }

    const size_t indexOffset = static_cast<size_t>(index) * m_nIndicesPerSample * m_nIndexSize;
    const size_t indexBytes = static_cast<size_t>(m_nIndicesPerSample) * m_nIndexSize;
    if (m_Indices.size() < indexOffset + indexBytes)
        m_Indices.resize(indexOffset + indexBytes);
    const std::uint16_t* source = reinterpret_cast<const std::uint16_t*>(m_SampleIndices.data());
    // Moves the sample's indices to this copy's vertices: for slot 3 of an 8-vertex sample the
    // base is 24, and index 5 becomes 29.
    const std::uint32_t base = static_cast<std::uint32_t>(index) * static_cast<std::uint32_t>(m_nVerticesPerSample);
    for (int i = 0; i < m_nIndicesPerSample; ++i)
    {
        if (m_nIndexSize == 2)
        {
            // The narrowing loses nothing for counts from ComputeTargetCount, which in 16-bit mode
            // keeps copies times vertices within 65535.
            const std::uint16_t value = static_cast<std::uint16_t>(source[i] + base);
            std::memcpy(m_Indices.data() + indexOffset + size_t(i) * 2, &value, 2);
        }
        else
        {
            const std::uint32_t value = source[i] + base;
            std::memcpy(m_Indices.data() + indexOffset + size_t(i) * 4, &value, 4);
        }
    }
}

// Uploads the arrays Generate filled. If the index buffer fails, the vertex buffer stays held
// until ReleaseBuffers, and Create reports the area as not ready.
bool GrassArea::CreateBuffers()
{
    m_pVertexBuffer = GetVertexBufferManager()->Allocate(static_cast<std::uint32_t>(m_nVertexBytes), m_dwFVF,
                                                         D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "GrassArea");
    if (!m_pVertexBuffer)
        return false;
    // Bounded by the smaller of the two sizes, so neither the array nor the buffer is overrun if
    // they differ.
    std::memcpy(m_pVertexBuffer->GetData(true), m_Vertices.data(),
                std::min<size_t>(m_Vertices.size(), m_pVertexBuffer->GetSize()));
    m_pIndexBuffer = GetIndexBufferManager()->Allocate(static_cast<std::uint32_t>(m_nIndexBytes), m_IndexFormat,
                                                       D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "GrassArea");
    if (!m_pIndexBuffer)
        return false;
    std::memcpy(m_pIndexBuffer->GetData(true), m_Indices.data(),
                std::min<size_t>(m_Indices.size(), m_pIndexBuffer->GetSize()));
    return true;
}

void GrassArea::FreeGenerationData()
{
    // Swapping with an empty temporary gives the memory back, where clear() would keep the
    // capacity.
    std::vector<std::uint8_t>().swap(m_SampleIndices);
    std::vector<std::uint8_t>().swap(m_SampleVertices);
    std::vector<std::uint8_t>().swap(m_Indices);
    std::vector<std::uint8_t>().swap(m_Vertices);
    for (GrassSubArea* subArea : m_SubAreas)
        subArea->ClearInstances();
    // The parameters stay usable without the texture: the next LockHeightMap goes through IsValid,
    // which loads it again by name.
    m_Params.ReleaseHeightMap();
}

void GrassArea::UpdateBox()
{
    if (!m_pSurface || !m_Params.m_pSample)
        return;
    const D3DXVECTOR3 sampleMin = m_Params.m_pSample->GetBoundingBoxMin(false);
    const D3DXVECTOR3 sampleMax = m_Params.m_pSample->GetBoundingBoxMax(false);
    const D3DXVECTOR3 size = sampleMax - sampleMin;
    // Widens the box by half the sample's longer horizontal side, since a copy rooted at the edge
    // reaches past the net. A sample of 0.4 by 0.6 adds 0.3 on each side, and its height is added
    // on top.
    const float half = std::max(size.x, size.y) * 0.5f;
    const float low = m_pSurface->IsReady() ? m_pSurface->GetMinHeight() : 0.0f;
    m_Corners = MakeBoxCorners(
        D3DXVECTOR3(m_pSurface->GetMinX() - half, m_pSurface->GetMinY() - half, low),
        D3DXVECTOR3(m_pSurface->GetMaxX() + half, m_pSurface->GetMaxY() + half, m_pSurface->GetMaxHeight() + size.z));
}

// The first match wins, so a point is given to one sub area even where two would accept it. Null
// means none does, and Generate then drops that attempt.
GrassSubArea* GrassArea::FindSubArea(const D3DXVECTOR3& point) const
{
    for (GrassSubArea* subArea : m_SubAreas)
    {
        if (subArea->Contains(point))
            return subArea;
    }
    return nullptr;
}

void GrassArea::ClearInstances()
{
    for (GrassSubArea* subArea : m_SubAreas)
        subArea->ClearInstances();
}

void GrassArea::RemoveEmptySubAreas()
{
    // A partition keeps the rejected pointers intact at the tail, where they can still be deleted;
    // remove_if would leave unspecified values there. The stable form also keeps the grid order of
    // those that remain.
    auto empty = std::stable_partition(m_SubAreas.begin(), m_SubAreas.end(),
                                       [](const GrassSubArea* subArea) { return subArea->m_nInstanceCount > 0; });
    for (auto it = empty; it != m_SubAreas.end(); ++it)
        delete *it;
    m_SubAreas.erase(empty, m_SubAreas.end());
}

// Must apply the same mirroring, flip and threshold as Generate, or its answer would disagree with
// where the grass stands. The sample is written out even when the answer is no, but not when there
// is no net.
bool GrassArea::IsGrassAllowedAt(const D3DXVECTOR3& point, float* value)
{
    if (!m_pSurface)
        return false;
    const float originX = m_pSurface->GetMinX();
    const float originY = m_pSurface->GetMinY();
    const float extentX = m_pSurface->GetMaxX() - originX;
    const float extentY = m_pSurface->GetMaxY() - originY;
    // False when the map is already locked; sampling then works through the existing lock, and
    // that lock is left to whoever took it.
    const bool locked = m_Params.LockHeightMap();
    const float h =
        m_Params.SampleHeightMap(Mirror((point.x - originX) / extentX), Mirror(1.0f - (point.y - originY) / extentY));
    if (locked)
        m_Params.UnlockHeightMap();
    if (value)
        *value = h;
    return h != 0.0f && h >= static_cast<float>(m_Params.m_nMinHeight) / 255.0f;
}

int GrassArea::ComputeTargetCount(int widthCells, float grassPerCell, int heightCells, const D3DCAPS9* caps,
                                  int verticesPerSample, int trianglesPerSample, int& indexSize)
{
    // How many copies the cells ask for, within what the device can index and draw at once.
    int target = FloatToInt(static_cast<float>(widthCells) * grassPerCell * static_cast<float>(heightCells));
    // Also keeps the divisions below from meeting a zero sample size.
    if (target <= 0 || verticesPerSample <= 0 || trianglesPerSample <= 0)
        return 0;
    // Without caps the limits fall back to what 16-bit indices can address.
    const DWORD maxVertexIndex = caps ? caps->MaxVertexIndex : 0xFFFF;
    const DWORD maxPrimitives = caps ? caps->MaxPrimitiveCount : 0xFFFF;
    const DWORD perSample = static_cast<DWORD>(verticesPerSample);
    const DWORD limit16 = std::min<DWORD>(maxVertexIndex, 0xFFFF);
    if (indexSize == 2)
    {
        // For 24 vertices a copy, 65535 / 24 allows 2730 copies. A request for 3000 switches to
        // 32-bit indices if the device's index limit is above 65535, and is otherwise cut to 2730.
        if (static_cast<DWORD>(target) > limit16 / perSample)
        {
            if (maxVertexIndex > 0xFFFF)
            {
                indexSize = 4;
                target = static_cast<int>(std::min<DWORD>(static_cast<DWORD>(target), maxVertexIndex / perSample));
            }
            else
                target = static_cast<int>(limit16 / perSample);
        }
    }
    else
        target = static_cast<int>(std::min<DWORD>(static_cast<DWORD>(target), maxVertexIndex / perSample));
    // The primitive limit comes last and can only lower the count. It does not revisit the index
    // size, so that may stay 4 even if the reduced count would fit 16 bits.
    if (maxPrimitives < static_cast<DWORD>(trianglesPerSample) * static_cast<DWORD>(target))
        target = static_cast<int>(maxPrimitives / static_cast<DWORD>(trianglesPerSample));
    return target;
}

bool CompareAreaDistance(const GrassArea* a, const GrassArea* b)
{
    // Strictly greater, so equal distances compare false both ways, as std::sort demands of its
    // ordering.
    return a->m_fSurfaceDistance > b->m_fSurfaceDistance;
}
