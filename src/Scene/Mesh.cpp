/*
 * Holds one mesh of a scene object and draws it. Vertices and 16-bit indices live twice, as CPU
 * copies and in pooled device buffers, and the steps that reorder or split vertices keep both in
 * the same numbering. Render refreshes the material, splits vertices for tangents when the
 * material needs them, uploads the vertices, binds the streams and draws once per pass. Two
 * process-wide registries lead from a material or bone object to the meshes that point at it, so
 * that these can drop the pointer before it dies. Copies share data and buffers through shared
 * pointers.
 */
#include "Engine/Mesh.h"
#include "Engine/StartupProfile.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CDiskStorage.h"
#include "Engine/CMainStorage.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CManagedBuffer.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/DeviceStateDump.h"
#include "Engine/COccluderManager.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/MeshGeometry.h"
#include "Engine/MeshOptimization.h"
#include "Engine/Scene.h"
#include "Engine/SoftwareMesh.h"
#include "Engine/SystemUtils.h"
#include "Engine/Technique.h"

#include "Scene.pb.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace
{
// Read while a mesh is constructed, so a change affects meshes made later and not those that
// exist.
bool s_OptimiseMeshes = true;
const DWORD kTangentFormat = 0xa0200;
// One record is a tangent of 12 bytes, a float of 1, a binormal of 12 bytes and the 4-byte number
// of the source vertex.
const std::uint32_t kTangentRecordBytes = 32;
// Indices are 16-bit: a mesh may not grow past this many vertices.
const std::uint32_t kMaximumVertices = 65536;
std::uint32_t s_TrianglesDrawn = 0;
float s_DebugVectorLength = 0.01f;
std::uint32_t s_MeshesDrawn = 0;
Mesh::DrawObserver s_DrawObserver;

// Cleared from the vertex format once the blend weights have moved into the skin records.
const DWORD kBlendPositionBits = 0x100C;
// Position (12 bytes), three weights (12 bytes) and four bone indices of one byte each.
const std::uint32_t kSkinnedPrefixBytes = 28;

// Copied bytewise because a vertex inside a byte array need not be aligned for floats.
D3DXVECTOR3 ReadVector(const std::uint8_t* bytes)
{
    D3DXVECTOR3 v;
    std::memcpy(&v, bytes, sizeof(v));
    return v;
}

// Each blend value adds 4 bytes to the 12 of the position, so D3DFVF_XYZB4 takes 12 + 4 * 4 = 28.
// The default covers plain D3DFVF_XYZ.
std::uint32_t PositionBytes(DWORD fvf)
{
    switch (fvf & D3DFVF_POSITION_MASK)
    {
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW:
        return 16;
    case D3DFVF_XYZB1:
        return 16;
    case D3DFVF_XYZB2:
        return 20;
    case D3DFVF_XYZB3:
        return 24;
    case D3DFVF_XYZB4:
        return 28;
    case D3DFVF_XYZB5:
        return 32;
    default:
        return 12;
    }
}

// Turns a coordinate into a whole number of ten-thousandths, cut toward zero, so that nearly equal
// positions can share a map key: 1.23456 becomes 12345. The comparisons are negated so that NaN
// also takes the first branch, and out-of-range values are clamped because converting them to an
// integer is undefined.
std::int32_t PositionKey(float value)
{
    const double scaled = static_cast<double>(value) * 10000.0;
    if (!(scaled > -2147483648.0))
        return INT32_MIN;
    if (!(scaled < 2147483647.0))
        return INT32_MAX;
    return static_cast<std::int32_t>(scaled);
}

// The "Tangents" folder as a storage at the front of the main storage's list.
class TangentCacheStorage
{
  public:
    // The main storage gets the address of a member, so this object must stay where it is while
    // registered; copying is deleted for that reason.
    TangentCacheStorage()
    {
        m_Storage.SetRoot("Tangents");
        Storage::GetMainStorage()->AddStorage(&m_Storage, true);
    }
    ~TangentCacheStorage() { Storage::GetMainStorage()->RemoveStorage(&m_Storage); }
    TangentCacheStorage(const TangentCacheStorage&) = delete;
    TangentCacheStorage& operator=(const TangentCacheStorage&) = delete;

  private:
    Storage::CDiskStorage m_Storage;
};

// Meshes by the objects their resolved bones point at. Never destroyed: objects may still die while statics go.
std::unordered_map<const Object*, std::vector<Mesh*>>& BoneUsers()
{
    static auto* users = new std::unordered_map<const Object*, std::vector<Mesh*>>();
    return *users;
}

// Meshes by the material they draw with: a scene that deletes its materials takes them from the meshes that outlive
// it, wherever those now are. Sets, since thousands of meshes may share one material. Never destroyed, like the bone
// users.
std::unordered_map<const Material*, std::unordered_set<Mesh*>>& MaterialUsers()
{
    static auto* users = new std::unordered_map<const Material*, std::unordered_set<Mesh*>>();
    return *users;
}
} // namespace

// Walks the components in the order Direct3D lays them out: position, normal, point size, diffuse,
// specular, texture coordinates. For position, normal, diffuse and one texture set the offsets are
// normal 12, diffuse 24 and texture coordinates 28. The texture offset is filled in even when
// there are no sets, so callers check texCoordSetCount first.
FvfLayout GetFvfLayout(DWORD fvf)
{
    FvfLayout layout = {};
    std::uint32_t offset = PositionBytes(fvf);
    if (fvf & D3DFVF_NORMAL)
    {
        layout.hasNormal = true;
        layout.normalOffset = offset;
        offset += 12;
    }
    if (fvf & D3DFVF_PSIZE)
        offset += 4;
    layout.texCoordSetCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Colours count only in formats with texture sets, as the content's formats have them.
    if (layout.texCoordSetCount > 0)
    {
        if (fvf & D3DFVF_DIFFUSE)
        {
            layout.hasDiffuse = true;
            layout.diffuseOffset = offset;
            offset += 4;
        }
        if (fvf & D3DFVF_SPECULAR)
            offset += 4;
    }
    layout.texCoordOffset = offset;
    return layout;
}

// The order of steps matters. The blend weights are split off first, since that changes stride and
// format; the buffers are created from the result; the material comes next, and the box is read
// last from the CPU vertices. Scene and owner may both be null: the mesh then has no material and
// its buffer name starts with the suffix.
Mesh::Mesh(const ScenePack::Mesh& record, Scene* scene, GeomObject* owner, std::uint32_t indexInOwner,
           bool optimiseAllowed)
    : m_pVertexData(std::make_shared<std::vector<std::uint8_t>>()),
      m_pIndexData(std::make_shared<std::vector<std::uint16_t>>()), m_pOwner(owner), m_IndexInOwner(indexInOwner),
      m_pScene(scene)
{
    const std::string ownerName = owner ? owner->GetName() : std::string();
    m_bSmoothNormals = scene && scene->IsSmoothNormalsObject(ownerName);

    m_VertexFormat = static_cast<DWORD>(record.vertexformat());
    if (m_VertexFormat & D3DFVF_DIFFUSE)
        LogPrintf(&g_MainLog, "Object %s[%u] have vertex color.\n", ownerName.c_str(), indexInOwner);
    m_Stride = static_cast<std::int32_t>(D3DXGetFVFVertexSize(m_VertexFormat));
    if (record.numvertices() > 65535)
        LogPrintf(&g_MainLog, "ERROR: Object %s contain more than 65535 vertices\n", ownerName.c_str());
    // A negative count in the record is taken as no vertices.
    m_VertexCount = static_cast<std::uint32_t>(std::max(record.numvertices(), 0));
    m_pVertexData->assign(record.vertices().begin(), record.vertices().end());

    // Blend weights go into skin records so that the stored vertices start with a plain position. Only the
    // three-weights-and-bytes layout has the 28 bytes this split takes off each vertex.
    const bool skinned = (m_VertexFormat & D3DFVF_POSITION_MASK) == D3DFVF_XYZB4 &&
                         (m_VertexFormat & D3DFVF_LASTBETA_UBYTE4) != 0 &&
                         static_cast<std::uint32_t>(m_Stride) >= kSkinnedPrefixBytes;
    if (skinned)
    {
        // The stored vertices carry a plain position from here on, and the format must say so,
        // because the stride and the component offsets are derived from it.
        const DWORD newFormat = (m_VertexFormat & ~kBlendPositionBits) | D3DFVF_XYZ;
        const std::uint32_t oldStride = static_cast<std::uint32_t>(m_Stride);
        // The 12 bytes of weights and 4 of bone indices leave the vertex. A skinned vertex with
        // normal and one two-float texture set shrinks from 48 to 32 bytes.
        const std::uint32_t newStride = oldStride - 16;
        std::vector<std::uint8_t> converted(size_t(newStride) * m_VertexCount);
        m_SkinRecords.resize(m_VertexCount);
        const std::uint8_t* source = m_pVertexData->data();
        for (std::uint32_t i = 0; i < m_VertexCount; ++i)
        {
            const std::uint8_t* vertex = source + size_t(i) * oldStride;
            std::uint8_t* target = converted.data() + size_t(i) * newStride;
            // The position stays in front, the 16 bytes after it go to the skin record of the same
            // number, and whatever follows byte 28 moves up behind the position.
            std::memcpy(target, vertex, 12);
            std::memcpy(&m_SkinRecords[i], vertex + 12, 16);
            std::memcpy(target + 12, vertex + kSkinnedPrefixBytes, oldStride - kSkinnedPrefixBytes);
        }
        *m_pVertexData = std::move(converted);
        m_VertexFormat = newFormat;
        m_Stride = static_cast<std::int32_t>(newStride);
    }

    // Indices beyond the last whole triangle are not counted.
    m_TriangleCount = std::max(record.numindices(), 0) / 3;
    const std::string& indexBytes = record.indices();
    m_pIndexData->resize(indexBytes.size() / 2);
    if (!m_pIndexData->empty())
        std::memcpy(m_pIndexData->data(), indexBytes.data(), m_pIndexData->size() * 2);

    // Skinned meshes are not reordered: the reordering moves vertices but not skin records, and
    // each record belongs to the vertex with its number.
    CreateBuffers(m_SkinRecords.empty() && optimiseAllowed && s_OptimiseMeshes);
    UploadVertices(m_bSmoothNormals);

    Material* material = scene ? scene->FindMaterial(record.materialname()) : nullptr;
    if (material)
    {
        // Vertices with a single texture set have only set 0 for the light map to read. The index
        // is set on the material's own map, so other meshes drawn with this material see it too.
        Map* lightMap = material->GetMap(Material::kLightMapSlot);
        if (lightMap && ((m_VertexFormat & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) == 1)
            lightMap->SetTexCoordIndex(0);
    }
    else if (scene)
    {
        // The stand-in belongs to the mesh (and its copies), not to the scene's table. Other meshes may have been
        // given it since; when the last of its owners ends, they let go of it as they do of the scene's materials.
        m_pOwnMaterial.reset(scene->CreateDefaultMaterial(record.materialname()), [](Material* standIn) {
            // The pointers must be cleared while the material still exists, because the registry
            // is searched by its address.
            Mesh::ForgetMaterial(standIn);
            delete standIn;
        });
        material = m_pOwnMaterial.get();
    }
    SetMaterial(material);

    if (!m_SkinRecords.empty())
    {
        for (const ScenePack::Bone& bone : record.bone())
        {
            // The index addresses the bone list: one past a byte cannot be kept.
            if (bone.index() < 0 || bone.index() > 255)
            {
                LogPrintf(&g_MainLog, "Error: bone \"%s\" of object %s has index %d; skipped\n", bone.name().c_str(),
                          ownerName.c_str(), static_cast<int>(bone.index()));
                continue;
            }
            m_Bones.push_back(Bone{bone.name(), static_cast<std::uint8_t>(bone.index())});
        }
    }

    // With the identity matrix the box is in mesh space. The tests that need it elsewhere
    // transform the eight corners.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    GetBoundingBoxMin(&m_BoxMin, &identity);
    GetBoundingBoxMax(&m_BoxMax, &identity);
    const D3DXVECTOR3& a = m_BoxMin;
    const D3DXVECTOR3& b = m_BoxMax;
    // The eight combinations of minimum and maximum per axis. Frustum and occlusion tests
    // transform these instead of the vertices, and the picking tree takes its size from them.
    m_Corners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, a.y, b.z),
                 D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, a.z),
                 D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z)};
    // Whatever becomes of the owner, the scene tells the mesh when it ends.
    if (m_pScene)
        m_pScene->AddLookupMesh(this);
}

Mesh::Mesh(const Mesh& source)
    : RefCounter(), m_pVertexData(source.m_pVertexData), m_SmoothedCopy(source.m_SmoothedCopy),
      m_ValueMap(source.m_ValueMap), m_bSmoothedCopyReady(source.m_bSmoothedCopyReady),
      m_VertexCount(source.m_VertexCount), m_pIndexData(source.m_pIndexData), m_TriangleCount(source.m_TriangleCount),
      m_pMaterial(source.m_pMaterial), m_pOwnMaterial(source.m_pOwnMaterial),
      m_CurrentTechnique(source.m_CurrentTechnique), m_bTechniqueIsOmni(source.m_bTechniqueIsOmni),
      m_VertexFormat(source.m_VertexFormat), m_SkinRecords(source.m_SkinRecords), m_bTransparent(source.m_bTransparent),
      m_bSecondFlag(source.m_bSecondFlag), m_pVertexBuffer(source.m_pVertexBuffer), m_Stride(source.m_Stride),
      m_pIndexBuffer(source.m_pIndexBuffer), m_CullMode(source.m_CullMode), m_BoxMin(source.m_BoxMin),
      m_BoxMax(source.m_BoxMax), m_Corners(source.m_Corners), m_bVisible(source.m_bVisible),
      m_WorldSeen(source.m_WorldSeen), m_bFrustumSeen(source.m_bFrustumSeen), m_bFrustumTestOn(source.m_bFrustumTestOn),
      m_bSetVertexFormat(source.m_bSetVertexFormat), m_bUseMaterial(source.m_bUseMaterial), m_Bones(source.m_Bones),
      m_bRenderInformation(source.m_bRenderInformation), m_pOwner(source.m_pOwner),
      m_IndexInOwner(source.m_IndexInOwner),
      // A copy of a mesh with tangents has the split vertices already: it must not split them again.
      m_bTangentsPrepared(source.m_bTangentsPrepared), m_pTangentBuffer(source.m_pTangentBuffer),
      m_pTangentBufferSmooth(source.m_pTangentBufferSmooth), m_bUploadedMode(source.m_bUploadedMode),
      m_pOccluders(nullptr), m_bOccluded(false), m_NewToOld(source.m_NewToOld), m_Indices32(source.m_Indices32),
      m_bThirdFlag(source.m_bThirdFlag), m_bUsageOverrideSet(source.m_bUsageOverrideSet),
      m_UsageOverride(source.m_UsageOverride), m_TreePositions(source.m_TreePositions), m_TreeRoot(source.m_TreeRoot),
      // The copy finds its bones where its source does until its object is added elsewhere; the scene forgets it
      // when it ends, like its source.
      m_pScene(source.m_pScene), m_pBoneInfoBuffer(source.m_pBoneInfoBuffer), m_BoneOffsets(source.m_BoneOffsets),
      m_BoneObjects(source.m_BoneObjects), m_KeptBonePlacements(source.m_KeptBonePlacements),
      m_BoneRows(source.m_BoneRows), m_bSkinningOn(source.m_bSkinningOn), m_pBoneMaterial(source.m_pBoneMaterial),
      m_pBoneVariable(source.m_pBoneVariable), m_bBonesResolved(source.m_bBonesResolved),
      m_bSmoothNormals(source.m_bSmoothNormals)
{
    std::memcpy(m_Factor, source.m_Factor, sizeof(m_Factor));
    std::memcpy(m_FrustumPlanesSeen, source.m_FrustumPlanesSeen, sizeof(m_FrustumPlanesSeen));
    // The registries list meshes by address. Without entries of its own the copy would keep
    // pointing at a bone object or material after the source had been told to forget it.
    TrackBoneObjects();
    TrackMaterial();
    if (m_pScene)
        m_pScene->AddLookupMesh(this);
}

Mesh::~Mesh()
{
    if (m_pScene)
        m_pScene->RemoveLookupMesh(this);
    UntrackBoneObjects();
    UntrackMaterial();
}

void Mesh::TrackMaterial()
{
    if (m_pMaterial)
        MaterialUsers()[m_pMaterial].insert(this);
}

// Has to run while m_pMaterial still names the old material, since that is the key searched for.
void Mesh::UntrackMaterial()
{
    if (!m_pMaterial)
        return;
    auto& users = MaterialUsers();
    auto found = users.find(m_pMaterial);
    if (found == users.end())
        return;
    found->second.erase(this);
    // An empty set is dropped so the registry does not grow with materials that nobody uses.
    if (found->second.empty())
        users.erase(found);
}

// Clears the pointer in the meshes registered for this material; it does not delete the material.
// Those meshes draw without one until SetMaterial is called, and keep their transparency flag
// meanwhile.
void Mesh::ForgetMaterial(const Material* material)
{
    auto& users = MaterialUsers();
    auto found = users.find(material);
    if (found == users.end())
        return;
    // The set is moved out and its entry erased first, so the registry is already up to date while
    // the meshes are changed.
    const std::unordered_set<Mesh*> meshes = std::move(found->second);
    users.erase(found);
    for (Mesh* mesh : meshes)
    {
        mesh->m_pMaterial = nullptr;
        // The bone variable belongs to the material's technique: it is looked up again for the next one.
        if (mesh->m_pBoneMaterial == material)
        {
            mesh->m_pBoneMaterial = nullptr;
            mesh->m_pBoneVariable.reset();
        }
    }
}

void Mesh::TrackBoneObjects()
{
    // For bones that point at A, B, A the mesh is listed once under A and once under B.
    for (size_t i = 0; i < m_BoneObjects.size(); ++i)
    {
        Object* object = m_BoneObjects[i];
        // Once per object, though several bones may name it.
        if (object && std::find(m_BoneObjects.begin(), m_BoneObjects.begin() + i, object) == m_BoneObjects.begin() + i)
            BoneUsers()[object].push_back(this);
    }
}

// Reads the bone objects to find the entries, so it must be called before that list is changed.
// Null entries and repeated objects find nothing to remove and do no harm.
void Mesh::UntrackBoneObjects()
{
    auto& users = BoneUsers();
    for (Object* object : m_BoneObjects)
    {
        auto found = users.find(object);
        if (found == users.end())
            continue;
        std::vector<Mesh*>& meshes = found->second;
        meshes.erase(std::remove(meshes.begin(), meshes.end(), this), meshes.end());
        if (meshes.empty())
            users.erase(found);
    }
}

// Must be called while the object can still be read: the place of each bone is worked out from the
// object's world matrix before the pointer is cleared.
void Mesh::ForgetBoneObject(const Object* object)
{
    auto& users = BoneUsers();
    auto found = users.find(object);
    if (found == users.end())
        return;
    const std::vector<Mesh*> meshes = std::move(found->second);
    users.erase(found);
    for (Mesh* mesh : meshes)
    {
        // The whole list is searched, as several bones may point at the same object.
        for (size_t i = 0; i < mesh->m_BoneObjects.size(); ++i)
        {
            if (mesh->m_BoneObjects[i] != object)
                continue;
            // The bone stays where it was drawn last, wherever the mesh's owner stands.
            mesh->m_KeptBonePlacements[i] = mesh->GetBoneMatrix(i);
            mesh->m_BoneObjects[i] = nullptr;
        }
    }
}

// Moves the registration from the old scene to the new one, so that the right scene reports its
// end. Resolved bones are then compared with what the new scene finds under their names; one
// difference is enough to have them all resolved again before the next skinned draw. A null scene
// leaves the resolved bones alone.
void Mesh::SetScene(Scene* scene)
{
    if (scene != m_pScene)
    {
        if (m_pScene)
            m_pScene->RemoveLookupMesh(this);
        m_pScene = scene;
        if (m_pScene)
            m_pScene->AddLookupMesh(this);
    }
    if (!scene || !m_bBonesResolved)
        return;
    // Back in a scene that names the same objects, the bind pose stays; one that names others has them looked up.
    for (const Bone& bone : m_Bones)
    {
        if (bone.index < m_BoneObjects.size() &&
            scene->FindObject(bone.name, ObjectTypeAny) != m_BoneObjects[bone.index])
        {
            m_bBonesResolved = false;
            return;
        }
    }
}

// Only clears the pointer and does not call back into the scene. Bones are afterwards looked up
// among the objects the mesh already points at.
void Mesh::ForgetScene(const Scene* scene)
{
    if (m_pScene == scene)
        m_pScene = nullptr;
}

// Mesh 3 of an owner named door gives door_mesh03; without an owner the name is just the suffix.
std::string Mesh::BufferName() const
{
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "_mesh%02u", m_IndexInOwner);
    return (m_pOwner ? m_pOwner->GetName() : std::string()) + suffix;
}

// An explicit override wins, even one of 0. Otherwise skinned meshes ask for a dynamic buffer and
// others for none. Callers add D3DUSAGE_WRITEONLY themselves.
DWORD Mesh::GetBufferUsage() const
{
    if (m_bUsageOverrideSet)
        return m_UsageOverride;
    return m_SkinRecords.empty() ? 0 : D3DUSAGE_DYNAMIC;
}

// Replaces the buffer behind the given pointer by one with another usage and the same bytes.
// Meshes that share the old buffer keep it, since only this pointer is changed. On a failed
// allocation the old buffer stays in use.
void Mesh::RebuildWithUsage(std::shared_ptr<CManagedVertexBuffer>& buffer, DWORD usage)
{
    // The write-only bit is left out of the comparison because it is added at allocation in any
    // case; otherwise a request without it would rebuild the buffer for nothing.
    const DWORD wanted = usage & ~static_cast<DWORD>(D3DUSAGE_WRITEONLY);
    if (!buffer || (buffer->GetUsage() & ~static_cast<DWORD>(D3DUSAGE_WRITEONLY)) == wanted)
        return;
    const std::uint32_t bytes = buffer->GetSize();
    std::shared_ptr<CManagedVertexBuffer> rebuilt =
        GetVertexBufferManager()->Allocate(bytes, buffer->GetFormat(), wanted | D3DUSAGE_WRITEONLY, buffer->GetPool(),
                                           buffer->IsSeparate(), BufferName().c_str());
    if (!rebuilt)
    {
        LogPrintf(&g_MainLog, "FAILED to rebuild the vertex buffer of %s with usage 0x%lx\n", BufferName().c_str(),
                  static_cast<unsigned long>(usage));
        return;
    }
    const std::uint8_t* old = buffer->GetData(false);
    if (bytes && old)
        std::memcpy(rebuilt->GetData(true), old, std::min(bytes, rebuilt->GetSize()));
    buffer = rebuilt;
}

// Changes the vertex buffer now. Buffers made later, such as tangent buffers, take the usage from
// the override.
void Mesh::SetVertexBufferUsage(DWORD usage)
{
    m_UsageOverride = usage;
    m_bUsageOverrideSet = true;
    RebuildWithUsage(m_pVertexBuffer, usage);
}

// Also rebuilds the tangent buffer that drawing uses, the smoothed or the plain one.
void Mesh::SetBufferUsage(DWORD usage)
{
    RebuildWithUsage(m_pVertexBuffer, usage);
    RebuildWithUsage(m_bSmoothNormals ? m_pTangentBufferSmooth : m_pTangentBuffer, usage);
    m_bUsageOverrideSet = true;
    m_UsageOverride = usage;
}

// Fills both buffers, reordered when asked for. Triangles are ordered first and vertices second,
// because the vertex order is computed from the new triangle order. The CPU copies end up in the
// order of the buffers. If a step fails, the data is copied as it stood before that step, so the
// mesh still draws.
void Mesh::CreateBuffers(bool optimise)
{
    const std::string name = BufferName();
    const std::string ownerName = m_pOwner ? m_pOwner->GetName() : std::string();
    std::vector<std::uint16_t>& indices = *m_pIndexData;
    const std::uint32_t indexBytes = static_cast<std::uint32_t>(indices.size() * 2);
    m_pIndexBuffer = GetIndexBufferManager()->Allocate(indexBytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                       false, name.c_str());
    std::uint16_t* indexTarget =
        m_pIndexBuffer && indexBytes ? reinterpret_cast<std::uint16_t*>(m_pIndexBuffer->GetData(true)) : nullptr;
    // Only whole triangles that the index data holds take part in the reordering.
    const UINT triangles =
        static_cast<UINT>(std::min<size_t>(static_cast<size_t>(std::max(m_TriangleCount, 0)), indices.size() / 3));

    bool facesReordered = false;
    if (optimise && indexTarget)
    {
        std::vector<DWORD> faceRemap(triangles);
        const HRESULT hr = OptimizeFaces(indices.data(), triangles, m_VertexCount, FALSE, faceRemap.data());
        if (FAILED(hr))
        {
            LogPrintf(&g_MainLog, "FAILED to optimize mesh (parent object %s) index buffer: %s\n", ownerName.c_str(),
                      DXGetErrorString(hr));
        }
        else
        {
            // The remap gives the old triangle for each new place: {2, 0, 1} puts triangle 2
            // first. The 6 bytes are its three 16-bit indices.
            for (UINT j = 0; j < triangles; ++j)
                std::memcpy(indexTarget + size_t(j) * 3, indices.data() + size_t(faceRemap[j]) * 3, 6);
            // The vertex ordering below reads the CPU indices, so they must have the new triangle
            // order by now.
            std::memcpy(indices.data(), indexTarget, size_t(triangles) * 6);
            facesReordered = true;
        }
    }
    if (!facesReordered && indexTarget)
        std::memcpy(indexTarget, indices.data(), indexBytes);

    const std::uint32_t vertexBytes = static_cast<std::uint32_t>(m_Stride) * m_VertexCount;
    m_pVertexBuffer = GetVertexBufferManager()->Allocate(
        vertexBytes, m_VertexFormat, GetBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name.c_str());
    std::uint8_t* vertexTarget = m_pVertexBuffer && vertexBytes ? m_pVertexBuffer->GetData(true) : nullptr;
    if (!vertexTarget)
        return;
    const size_t stride = static_cast<size_t>(m_Stride);
    std::vector<std::uint8_t>& vertices = *m_pVertexData;
    // The reordering copies whole vertices up to the full count, so it needs vertex data that is
    // long enough; shorter data takes the bounded copy at the end.
    if (facesReordered && vertices.size() >= vertexBytes)
    {
        std::vector<DWORD> vertexRemap(m_VertexCount);
        const HRESULT hr = OptimizeVertices(indices.data(), triangles, m_VertexCount, FALSE, vertexRemap.data());
        if (FAILED(hr))
        {
            LogPrintf(&g_MainLog, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", ownerName.c_str(),
                      DXGetErrorString(hr));
        }
        else
        {
            // This remap runs the other way: it gives the new place for each old vertex. If entry
            // 5 is 0, vertex 5 moves to the front, and an index of 5 becomes 0 below.
            for (std::uint32_t i = 0; i < m_VertexCount; ++i)
                std::memcpy(vertexTarget + size_t(vertexRemap[i]) * stride, vertices.data() + i * stride, stride);
            for (size_t k = 0; k < indices.size(); ++k)
            {
                // Indices past the triangles the mesh draws are left as they were.
                if (k < size_t(triangles) * 3 && indexTarget[k] < m_VertexCount)
                    indexTarget[k] = static_cast<std::uint16_t>(vertexRemap[indexTarget[k]]);
            }
            // Smoothing, picking and later uploads combine the CPU vertices with the CPU indices,
            // so both must follow the new numbering together.
            std::memcpy(vertices.data(), vertexTarget, vertexBytes);
            std::memcpy(indices.data(), indexTarget, indexBytes);
            return;
        }
    }
    // When the record held fewer bytes than its count promises, only those bytes are copied.
    std::memcpy(vertexTarget, vertices.data(), std::min<size_t>(vertexBytes, vertices.size()));
}

void Mesh::SetOwner(GeomObject* owner, std::uint32_t index)
{
    m_pOwner = owner;
    m_IndexInOwner = index;
}

// Past the end the answer is 0, which cannot be told from a real index 0.
std::uint16_t Mesh::GetIndex(std::uint32_t i) const
{
    return i < m_pIndexData->size() ? (*m_pIndexData)[i] : 0;
}

// The registry entry moves with the pointer: out under the old material, in under the new one.
// Transparency follows the material's alpha map, while a null material leaves the flag as it was.
void Mesh::SetMaterial(Material* material)
{
    if (material != m_pMaterial)
    {
        UntrackMaterial();
        m_pMaterial = material;
        TrackMaterial();
    }
    if (material)
    {
        m_bTransparent = material->HasAlphaMap();
        m_bSecondFlag = false;
    }
}

// Starts from the largest float so that the first vertex replaces it. A mesh without vertices
// returns that start value, which makes its box inverted.
D3DXVECTOR3* Mesh::GetBoundingBoxMin(D3DXVECTOR3* out, const D3DXMATRIX* matrix) const
{
    *out = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    return FoldTransformedPositions(out, matrix, D3DXVec3Minimize);
}

D3DXVECTOR3* Mesh::GetBoundingBoxMax(D3DXVECTOR3* out, const D3DXMATRIX* matrix) const
{
    *out = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    return FoldTransformedPositions(out, matrix, D3DXVec3Maximize);
}

// Transforms each CPU vertex and folds it into out, which must hold the start value on entry. The
// device buffer is not read, so vertices animated there do not change the box.
D3DXVECTOR3* Mesh::FoldTransformedPositions(D3DXVECTOR3* out, const D3DXMATRIX* matrix,
                                            D3DXVECTOR3* (*fold)(D3DXVECTOR3*, const D3DXVECTOR3*,
                                                                 const D3DXVECTOR3*)) const
{
    const std::uint8_t* data = m_pVertexData->data();
    for (std::uint32_t i = 0; i < m_VertexCount; ++i)
    {
        const D3DXVECTOR3 position = ReadVector(data + size_t(i) * m_Stride);
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &position, matrix);
        fold(out, out, &p);
    }
    return out;
}

// Vertices at the same place get one shared normal, although texture seams store them separately.
// Each triangle adds its unit normal to its three corner positions, so large and small triangles
// count alike, and the normalised sum is written to the vertices there. The originals stay
// untouched; the result goes to the smoothed copy.
void Mesh::ComputeSmoothNormals()
{
    m_SmoothedCopy = *m_pVertexData;
    m_bSmoothedCopyReady = true;
    const FvfLayout layout = GetFvfLayout(m_VertexFormat);
    // The normal is written at byte 12, so any other layout keeps its own normals. The copy
    // already counts as ready, which stops further attempts.
    if (!layout.hasNormal || layout.normalOffset != 12)
        return;
    using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
    auto keyOf = [](const D3DXVECTOR3& p) { return Key(PositionKey(p.x), PositionKey(p.y), PositionKey(p.z)); };
    std::uint8_t* data = m_SmoothedCopy.data();
    const size_t stride = static_cast<size_t>(m_Stride);
    std::map<Key, std::vector<std::uint32_t>> vertices;
    for (std::uint32_t i = 0; i < m_VertexCount; ++i)
        vertices[keyOf(ReadVector(data + i * stride))].push_back(i);
    std::map<Key, std::vector<D3DXVECTOR3>> faceNormals;
    const std::vector<std::uint16_t>& indices = *m_pIndexData;
    for (size_t t = 0; t + 2 < indices.size() && t / 3 < static_cast<size_t>(m_TriangleCount); t += 3)
    {
        const D3DXVECTOR3 p0 = ReadVector(data + indices[t] * stride);
        const D3DXVECTOR3 p1 = ReadVector(data + indices[t + 1] * stride);
        const D3DXVECTOR3 p2 = ReadVector(data + indices[t + 2] * stride);
        const D3DXVECTOR3 e1 = p2 - p0;
        const D3DXVECTOR3 e2 = p1 - p0;
        D3DXVECTOR3 n;
        // For corners (0,0,0), (0,1,0), (1,0,0) the edges are (1,0,0) and (0,1,0), giving the
        // normal (0,0,1). Swapping the edges would turn every normal inside out.
        D3DXVec3Cross(&n, &e1, &e2);
        D3DXVec3Normalize(&n, &n);
        faceNormals[keyOf(p0)].push_back(n);
        faceNormals[keyOf(p1)].push_back(n);
        faceNormals[keyOf(p2)].push_back(n);
    }
    for (const auto& [key, normals] : faceNormals)
    {
        D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
        for (const D3DXVECTOR3& n : normals)
            sum += n;
        D3DXVec3Normalize(&sum, &sum);
        // Vertices that no triangle reaches are not visited here and keep their stored normal.
        for (std::uint32_t i : vertices[key])
            std::memcpy(data + i * stride + 12, &sum, sizeof(sum));
    }
}

// Copies the CPU vertices into the buffer when the mode differs from the one uploaded last. Which
// vertices are copied depends on m_bSmoothNormals; mode only decides whether a copy is due.
// Without a buffer or its memory the recorded mode stays, so a later call tries again.
int Mesh::UploadVertices(bool mode)
{
    if (mode == m_bUploadedMode || !m_pVertexBuffer)
        return 0;
    if (m_bSmoothNormals && !m_bSmoothedCopyReady)
        ComputeSmoothNormals();
    const std::vector<std::uint8_t>& source = m_bSmoothNormals ? m_SmoothedCopy : *m_pVertexData;
    std::uint8_t* target = m_pVertexBuffer->GetData(true);
    if (!target)
        return 0;
    // The three sizes can differ, for instance after a short record, so the smallest one bounds
    // the copy.
    const size_t bytes =
        std::min<size_t>({size_t(m_Stride) * m_VertexCount, source.size(), m_pVertexBuffer->GetSize()});
    if (bytes)
        std::memcpy(target, source.data(), bytes);
    m_bUploadedMode = mode;
    return 0;
}

// Draws the mesh once per material pass, or once if no material is in use. Tangents and vertex
// upload come before the buffers are fetched, because preparing tangents replaces the vertex and
// index buffers. The world transform is left to the caller.
void Mesh::Render(IDirect3DDevice9* device)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    int passes = 1;
    const bool useMaterial = m_pMaterial && m_bUseMaterial;
    if (useMaterial)
    {
        // A dirty material is updated first, since pass count, tangent need and technique name are
        // asked of it right after.
        if (m_pMaterial->IsDirty())
            m_pMaterial->UpdateEffect();
        passes = m_pMaterial->GetPassCount();
        // A negative pass count means there is nothing to draw, while a mesh without material
        // keeps the single pass set above.
        if (passes < 0)
            return;
        if (!m_bTangentsPrepared && m_pMaterial->NeedsTangents())
            PrepareTangents();
        const std::string technique = m_pMaterial->GetTechniqueName();
        if (!technique.empty() && technique != m_CurrentTechnique)
        {
            m_CurrentTechnique = technique;
            m_bTechniqueIsOmni = technique == "OmniPass";
        }
    }
    UploadVertices(m_bSmoothNormals && m_bTechniqueIsOmni);
    if (!device || !m_pVertexBuffer || !m_pIndexBuffer || m_TriangleCount <= 0)
        return;
    // The device buffers are fetched after the updates, as a pooled buffer may not exist until its
    // data has been uploaded.
    m_pVertexBuffer->Update();
    m_pIndexBuffer->Update();
    IDirect3DVertexBuffer9* vertexBuffer = m_pVertexBuffer->GetBuffer();
    IDirect3DIndexBuffer9* indexBuffer = m_pIndexBuffer->GetBuffer();
    if (!vertexBuffer || !indexBuffer)
        return;
    // The index buffer is a range inside a pooled one. Its byte offset becomes a start index by
    // dividing by the 2 bytes of an index: offset 600 starts at index 300.
    const UINT firstIndex = m_pIndexBuffer->GetOffset() / 2;
    // Tangent records go on the second stream for materials that read them.
    IDirect3DVertexBuffer9* tangentBuffer = nullptr;
    UINT tangentOffset = 0;
    const std::shared_ptr<CManagedVertexBuffer>& tangents = GetTangentBuffer(m_bSmoothNormals);
    if (useMaterial && tangents && m_pMaterial->NeedsTangents())
    {
        tangents->Update();
        tangentBuffer = tangents->GetBuffer();
        tangentOffset = tangents->GetOffset();
    }
    for (int pass = 0; pass < passes; ++pass)
    {
        // Paired with PopStates at the end of the loop, so that cached states changed in one pass
        // do not carry over into the next.
        cache->PushStates();
        device->SetStreamSource(1, tangentBuffer, tangentBuffer ? tangentOffset : 0, tangentBuffer ? 32 : 0);
        // The bone records take the first stream after the tangents: 2 when tangents are bound,
        // otherwise 1.
        const UINT nextStream = tangentBuffer ? 2 : 1;
        // A stream left bound by an earlier draw would be read past this mesh's vertices.
        if (m_bSkinningOn && m_pBoneInfoBuffer)
            SetBoneMatrices(device, nextStream);
        else
            device->SetStreamSource(nextStream, nullptr, 0, 0);
        if (m_bSetVertexFormat)
        {
            // Set before BeginPass, so a pass that brings its own shaders replaces these settings.
            device->SetFVF(m_VertexFormat);
            device->SetVertexShader(nullptr);
            // Passes set the pixel shader and the textures on the device, past the state cache: without a
            // material this mesh would draw with whatever the last pass left. A caller that switched the
            // material off sets its own.
            if (!m_pMaterial && m_bUseMaterial)
            {
                device->SetPixelShader(nullptr);
                for (DWORD stage = 0; stage < CDeviceStateCache::kStageCount; ++stage)
                    device->SetTexture(stage, nullptr);
            }
        }
        if (useMaterial)
            m_pMaterial->BeginPass(device, pass);
        // Comes after BeginPass so that the mesh's cull mode wins over the pass. A value of 0
        // means the mesh has no preference.
        if (m_CullMode != 0 && static_cast<DWORD>(m_CullMode) != cache->GetRenderState(D3DRS_CULLMODE))
            cache->SetRenderState(D3DRS_CULLMODE, static_cast<DWORD>(m_CullMode));
        if (m_bRenderInformation)
        {
            const std::string ownerName = m_pOwner ? m_pOwner->GetName() : std::string();
            LogPrintf(&g_MainLog, "Out render information %u mesh of %s object\n", m_IndexInOwner, ownerName.c_str());
            char folder[MAX_PATH];
            // Mesh 3 of door in its first pass is dumped to door_Mesh03_Pass00.
            std::snprintf(folder, sizeof(folder), "%s_Mesh%02u_Pass%02u", ownerName.c_str(), m_IndexInOwner,
                          static_cast<unsigned>(pass));
            DumpDeviceStates(folder);
            DumpInfo(folder);
        }
        device->SetIndices(indexBuffer);
        // The pool offset is given here in bytes, so the indices can be used with a base vertex of
        // 0.
        device->SetStreamSource(0, vertexBuffer, m_pVertexBuffer->GetOffset(), static_cast<UINT>(m_Stride));
        if (cache->UpdateClipPlane())
        {
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_VertexCount, firstIndex, 1);
            cache->UpdateClipPlane();
        }
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_VertexCount, firstIndex,
                                     static_cast<UINT>(m_TriangleCount));
        if (s_DrawObserver)
        {
            s_DrawObserver(DrawRecord{vertexBuffer, m_pVertexBuffer->GetOffset(), static_cast<UINT>(m_Stride),
                                      indexBuffer, firstIndex, m_VertexCount, static_cast<UINT>(m_TriangleCount),
                                      m_VertexFormat});
        }
        // Counted once per pass: 100 triangles in two passes add 200 triangles and 2 meshes.
        s_TrianglesDrawn += static_cast<std::uint32_t>(m_TriangleCount);
        ++s_MeshesDrawn;
        cache->PopStates();
    }
}

// Draws the mesh as a white wireframe and then adds a line per vertex for the normal, and for
// tangent and binormal where records exist. It works straight on the device, without material or
// skinning, so a skinned mesh shows in its stored pose.
void Mesh::RenderDebug()
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DDevice9* device = cache->GetDevice();
    if (!device || !m_pVertexBuffer || !m_pIndexBuffer)
        return;
    cache->PushStates();
    m_pVertexBuffer->Update();
    m_pIndexBuffer->Update();
    IDirect3DVertexBuffer9* vertexBuffer = m_pVertexBuffer->GetBuffer();
    IDirect3DIndexBuffer9* indexBuffer = m_pIndexBuffer->GetBuffer();
    if (vertexBuffer && indexBuffer && m_TriangleCount > 0 && m_Stride > 0)
    {
        device->SetIndices(indexBuffer);
        device->SetStreamSource(0, vertexBuffer, 0, static_cast<UINT>(m_Stride));
        device->SetFVF(m_VertexFormat);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        cache->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        cache->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        // The first texture stage takes colour and alpha from this constant and the second is
        // switched off, so lighting and textures do not affect the lines.
        cache->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
        cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        // Here the stream is bound at 0 and the pool offset is given as a base vertex instead:
        // 3200 bytes at a stride of 32 start at vertex 100.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(m_pVertexBuffer->GetOffset() / m_Stride), 0,
                                     m_VertexCount, m_pIndexBuffer->GetOffset() / 2,
                                     static_cast<UINT>(m_TriangleCount));
        s_TrianglesDrawn += static_cast<std::uint32_t>(m_TriangleCount);
    }

    const FvfLayout layout = GetFvfLayout(m_VertexFormat);
    const std::uint8_t* data = m_pVertexBuffer->GetData(false);
    if (data && layout.hasNormal && m_pOwner)
    {
        const D3DXMATRIX& world = m_pOwner->GetWorldMatrix();
        D3DXMATRIX inverse;
        D3DXMATRIX normalMatrix;
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            D3DXMatrixIdentity(&inverse);
        // Normals need the transposed inverse to stay perpendicular to the surface under uneven
        // scaling. A world matrix without an inverse falls back to the identity.
        D3DXMatrixTranspose(&normalMatrix, &inverse);
        const size_t count = std::min<size_t>(m_VertexCount, m_pVertexBuffer->GetSize() / m_Stride);
        const std::shared_ptr<CManagedVertexBuffer>& tangents = GetTangentBuffer(m_bSmoothNormals);
        const std::uint8_t* frames = tangents ? tangents->GetData(false) : nullptr;
        // Vertices past the last whole tangent record get only their normal drawn.
        const size_t frameCount = frames ? tangents->GetSize() / kTangentRecordBytes : 0;
        const D3DXCOLOR red(1.0f, 0.0f, 0.0f, 1.0f);
        const D3DXCOLOR green(0.0f, 1.0f, 0.0f, 1.0f);
        const D3DXCOLOR blue(0.0f, 0.0f, 1.0f, 1.0f);
        CDebugInfo* debug = CDebugInfo::GetInstance();
        auto drawVector = [&](const D3DXVECTOR3& from, const std::uint8_t* bytes, const D3DXCOLOR& color) {
            const D3DXVECTOR3 direction = ReadVector(bytes);
            D3DXVECTOR3 d;
            // The result is not normalised, so scaling of the object shows in the length of the
            // lines.
            D3DXVec3TransformNormal(&d, &direction, &normalMatrix);
            debug->DrawLine(from, from + s_DebugVectorLength * d, color);
        };
        for (size_t i = 0; i < count; ++i)
        {
            const std::uint8_t* vertex = data + i * m_Stride;
            const D3DXVECTOR3 position = ReadVector(vertex);
            D3DXVECTOR3 p;
            D3DXVec3TransformCoord(&p, &position, &world);
            drawVector(p, vertex + layout.normalOffset, red);
            if (i < frameCount)
            {
                drawVector(p, frames + i * kTangentRecordBytes, green);
                // The binormal follows the 12 bytes of tangent and the float after it.
                drawVector(p, frames + i * kTangentRecordBytes + 16, blue);
            }
        }
    }
    cache->PopStates();
}

// Gives the copy vertex data and a vertex buffer of its own; index data and index buffer stay
// shared. Anything written into the shared index buffer in place therefore shows in both meshes.
Mesh* Mesh::Clone()
{
    Mesh* clone = new Mesh(*this);
    clone->m_pVertexData = std::make_shared<std::vector<std::uint8_t>>(*m_pVertexData);
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "_mesh%02u_clone", m_IndexInOwner);
    const std::string name = (m_pOwner ? m_pOwner->GetName() : std::string()) + suffix;
    const std::uint32_t bytes = static_cast<std::uint32_t>(m_Stride) * m_VertexCount;
    clone->m_pVertexBuffer = GetVertexBufferManager()->Allocate(
        bytes, m_VertexFormat, GetBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name.c_str());
    // Taken from the buffer and not from the CPU data, so vertices that were animated in place are
    // copied as they are now.
    if (clone->m_pVertexBuffer && m_pVertexBuffer && bytes)
        std::memcpy(clone->m_pVertexBuffer->GetData(true), m_pVertexBuffer->GetData(false),
                    std::min(bytes, m_pVertexBuffer->GetSize()));
    return clone;
}

// The owner's matrix comes first, then the device's world transform, and the identity when there
// is neither.
D3DXMATRIX Mesh::Placement(const D3DMATRIX* world) const
{
    D3DXMATRIX placement;
    if (m_pOwner)
        placement = m_pOwner->GetWorldMatrix();
    else if (world)
        placement = *world;
    else
        D3DXMatrixIdentity(&placement);
    return placement;
}

// A box is outside only if all its corners lie behind, or exactly on, one and the same plane. A
// box that misses the frustum but straddles the planes still passes: the test may draw too much
// but does not drop a visible box.
bool Mesh::CornersInside(const D3DXVECTOR3* corners, size_t count, const FrustumPlanes& planes)
{
    for (const D3DXPLANE& plane : planes.planes)
    {
        // An all-zero plane is none: before any camera is applied there is no frustum to leave.
        if (plane.a == 0.0f && plane.b == 0.0f && plane.c == 0.0f && plane.d == 0.0f)
            continue;
        bool anyInside = false;
        for (size_t i = 0; i < count && !anyInside; ++i)
            anyInside = PlaneValue(plane, corners[i]) > 0.0f;
        if (!anyInside)
            return false;
    }
    return true;
}

// Keeps its last answer while the frustum planes and the device's world transform are bytewise the
// same. With update off it returns that answer without looking at either.
bool Mesh::IsInFrustum(bool update)
{
    if (!update)
        return m_bVisible;
    const D3DMATRIX* world = CDeviceStateCache::GetInstance()->GetTransform(D3DTS_WORLD);
    const FrustumPlanes& planes = g_CurrentFrustumPlanes;
    if (m_bFrustumSeen && std::memcmp(m_FrustumPlanesSeen, planes.planes, sizeof(m_FrustumPlanesSeen)) == 0 &&
        (!world || std::memcmp(&m_WorldSeen, world, sizeof(m_WorldSeen)) == 0))
        return m_bVisible;
    std::memcpy(m_FrustumPlanesSeen, planes.planes, sizeof(m_FrustumPlanesSeen));
    // The compared values are stored before the test runs, so the next call can recognise the same
    // situation.
    if (world)
        std::memcpy(&m_WorldSeen, world, sizeof(m_WorldSeen));
    m_bFrustumSeen = true;
    ++m_FrustumTestCount;
    const D3DXMATRIX placement = Placement(world);
    D3DXVECTOR3 corners[8];
    const size_t count = std::min<size_t>(8, m_Corners.size());
    for (size_t i = 0; i < count; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_Corners[i], &placement);
    m_bVisible = CornersInside(corners, count, planes);
    return m_bVisible;
}

bool Mesh::IsInFrustum()
{
    return IsInFrustum(true);
}

// For a frustum other than the current one. It neither uses nor changes the remembered answer.
bool Mesh::IsInFrustum(const FrustumPlanes& planes) const
{
    const D3DXMATRIX placement = Placement(CDeviceStateCache::GetInstance()->GetTransform(D3DTS_WORLD));
    D3DXVECTOR3 corners[8];
    const size_t count = std::min<size_t>(8, m_Corners.size());
    for (size_t i = 0; i < count; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_Corners[i], &placement);
    return CornersInside(corners, count, planes);
}

// The answer is reset first, so leaving early means not occluded. The test needs an occluder
// manager with active occluders, and an owner, if there is one, that allows it. Placement is taken
// from the device's world transform, not from the owner.
bool Mesh::IsOccluded(IDirect3DDevice9*)
{
    m_bOccluded = false;
    COccluderManager* occluders = m_pOccluders;
    if (!occluders || (m_pOwner && !m_pOwner->IsOcclusionTested()) || occluders->GetActiveOccluders().empty())
        return false;
    const D3DMATRIX* world = CDeviceStateCache::GetInstance()->GetTransform(D3DTS_WORLD);
    D3DXMATRIX placement;
    if (world)
        placement = *world;
    else
        D3DXMatrixIdentity(&placement);
    D3DXVECTOR3 corners[8];
    const size_t count = std::min<size_t>(8, m_Corners.size());
    for (size_t i = 0; i < count; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_Corners[i], &placement);
    m_bOccluded = count > 0 && occluders->Hides(corners, count);
    return m_bOccluded;
}

// Hands the buffer's own memory to ComputeVertexDistances, so the triangle order changes in place
// while the CPU indices keep theirs. Counts are limited to what the buffers hold; 6 bytes make one
// triangle.
void Mesh::SortTriangles(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst)
{
    if (!m_pVertexBuffer || !m_pIndexBuffer || m_Stride <= 0)
        return;
    const std::uint8_t* vertices = m_pVertexBuffer->GetData(false);
    std::uint8_t* indices = m_pIndexBuffer->GetData(true);
    if (!vertices || !indices)
        return;
    const std::uint32_t vertexCount =
        std::min<std::uint32_t>(m_VertexCount, m_pVertexBuffer->GetSize() / static_cast<std::uint32_t>(m_Stride));
    const std::uint32_t triangles = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(m_TriangleCount, 0)),
                                                            m_pIndexBuffer->GetSize() / 6);
    ComputeVertexDistances(point, matrix, farthestFirst, vertices, vertexCount, static_cast<std::uint32_t>(m_Stride),
                           reinterpret_cast<std::uint16_t*>(indices), triangles);
}

// Gathers positions and whole triangles from the CPU data and builds the tree from them. It is a
// snapshot: later changes to the vertices need another call, as IntersectRay reads the tree's
// positions.
void Mesh::BuildPickingTree()
{
    m_TreePositions.resize(m_VertexCount);
    for (std::uint32_t i = 0; i < m_VertexCount && size_t(i + 1) * m_Stride <= m_pVertexData->size(); ++i)
        m_TreePositions[i] = ReadVector(m_pVertexData->data() + size_t(i) * m_Stride);
    std::vector<PickingTreeNode::Triangle> triangles;
    const std::vector<std::uint16_t>& indices = *m_pIndexData;
    for (size_t t = 0; t + 2 < indices.size() && t / 3 < static_cast<size_t>(m_TriangleCount); t += 3)
        triangles.push_back({indices[t], indices[t + 1], indices[t + 2]});
    float largest = 0.0f;
    for (const D3DXVECTOR3& corner : m_Corners)
        largest = std::max({largest, std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z)});
    // The size is twice the largest absolute corner coordinate, around the origin. A mesh reaching
    // from -3 to 5 gets 10, which covers -5 to 5 on each axis.
    BuildPickingTreeNode(&m_TreeRoot, 2.0f * largest, D3DXVECTOR3(0.0f, 0.0f, 0.0f), triangles, m_TreePositions, 0);
}

// The ray is given in world space and so is the hit point. With a picking tree the ray is brought
// into mesh space and only point is filled in; without one each triangle in the buffers is
// transformed and tested, and triangle receives the number of the nearest one. Both out parameters
// may be null.
bool Mesh::IntersectRay(D3DXVECTOR3* point, std::uint32_t* triangle, const D3DXVECTOR3& origin,
                        const D3DXVECTOR3& direction, const D3DXMATRIX& world)
{
    if (!m_TreeRoot.IsEmpty())
    {
        D3DXMATRIX inverse;
        // A world matrix without an inverse gives no way into mesh space and counts as a miss.
        if (!D3DXMatrixInverse(&inverse, nullptr, &world))
            return false;
        D3DXMATRIX transpose;
        D3DXMatrixTranspose(&transpose, &world);
        D3DXVECTOR3 localOrigin;
        D3DXVECTOR3 localDirection;
        D3DXVec3TransformCoord(&localOrigin, &origin, &inverse);
        D3DXVec3TransformNormal(&localDirection, &direction, &transpose);
        D3DXVECTOR3 local;
        if (!m_TreeRoot.IntersectRay(localOrigin, localDirection, m_TreePositions, &local))
            return false;
        if (point)
            D3DXVec3TransformCoord(point, &local, &world);
        return true;
    }
    const std::uint8_t* vertices = m_pVertexBuffer ? m_pVertexBuffer->GetData(false) : nullptr;
    const std::uint8_t* indices = m_pIndexBuffer ? m_pIndexBuffer->GetData(false) : nullptr;
    if (!vertices || !indices)
        return false;
    // The stride is raised to at least 1 to keep the division defined.
    const size_t vertexCount = m_pVertexBuffer->GetSize() / std::max(m_Stride, 1);
    const size_t triangles = std::min<size_t>(m_TriangleCount, m_pIndexBuffer->GetSize() / 6);
    float best = FLT_MAX;
    bool hit = false;
    for (size_t t = 0; t < triangles; ++t)
    {
        D3DXVECTOR3 corners[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k)
        {
            std::uint16_t index;
            std::memcpy(&index, indices + t * 6 + k * 2, 2);
            // A triangle with an index past the vertices is left out as a whole instead of reading
            // beyond the buffer.
            if (index >= vertexCount)
            {
                inside = false;
                break;
            }
            const D3DXVECTOR3 local = ReadVector(vertices + size_t(index) * m_Stride);
            D3DXVec3TransformCoord(&corners[k], &local, &world);
        }
        D3DXVECTOR3 found;
        if (!inside || !IntersectRayTriangle(&found, corners[0], corners[1], corners[2], origin, direction))
            continue;
        const D3DXVECTOR3 d = found - origin;
        const float distance = D3DXVec3Length(&d);
        // Triangles come in buffer order, not by distance, so the nearest hit is kept. At equal
        // distance the earlier triangle stays.
        if (distance < best)
        {
            best = distance;
            hit = true;
            if (point)
                *point = found;
            if (triangle)
                *triangle = static_cast<std::uint32_t>(t);
        }
    }
    return hit;
}

// With format 0 or the mesh's own format the bytes are copied as they are. Any other format is
// filled component by component, and what the mesh does not have stays 0. Length is in bytes and
// limits both ways.
void Mesh::CopyVertices(void* destination, std::uint32_t length, DWORD format) const
{
    const std::vector<std::uint8_t>& data = *m_pVertexData;
    if (format == 0 || format == m_VertexFormat)
    {
        std::memcpy(destination, data.data(), std::min<size_t>(length, data.size()));
        return;
    }
    const std::uint32_t targetStride = D3DXGetFVFVertexSize(format);
    std::memset(destination, 0, length);
    if (targetStride == 0)
        return;
    const FvfLayout from = GetFvfLayout(m_VertexFormat);
    const FvfLayout to = GetFvfLayout(format);
    // Never past the destination's length, whatever the caller reserved.
    const size_t count = std::min<size_t>(m_VertexCount, length / targetStride);
    std::uint8_t* out = static_cast<std::uint8_t*>(destination);
    for (size_t i = 0; i < count; ++i)
    {
        const std::uint8_t* source = data.data() + i * m_Stride;
        std::uint8_t* target = out + i * targetStride;
        // Relies on both formats starting with a three-float position.
        std::memcpy(target, source, 12);
        if (from.hasNormal && to.hasNormal)
            std::memcpy(target + to.normalOffset, source + from.normalOffset, 12);
        if (from.hasDiffuse && to.hasDiffuse)
            std::memcpy(target + to.diffuseOffset, source + from.diffuseOffset, 4);
        // At most three texture sets are carried over, each taken as two floats, and only where
        // both formats have the set.
        for (std::uint32_t set = 0; set < 3; ++set)
        {
            if (from.texCoordSetCount > set && to.texCoordSetCount > set)
                std::memcpy(target + to.texCoordOffset + 8 * set, source + from.texCoordOffset + 8 * set, 8);
        }
    }
}

// The buffer's own description supplies length and format. A buffer created without a vertex
// format reports 0, which makes CopyVertices copy the bytes unchanged.
HRESULT Mesh::CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer) const
{
    D3DVERTEXBUFFER_DESC description;
    HRESULT hr = buffer->GetDesc(&description);
    if (FAILED(hr))
        return hr;
    void* data = nullptr;
    // An offset and size of 0 lock the whole buffer, which matches the size passed on below.
    hr = buffer->Lock(0, 0, &data, 0);
    if (FAILED(hr))
        return hr;
    CopyVertices(data, description.Size, description.FVF);
    buffer->Unlock();
    return S_OK;
}

HRESULT Mesh::CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer) const
{
    D3DINDEXBUFFER_DESC description;
    HRESULT hr = buffer->GetDesc(&description);
    if (FAILED(hr))
        return hr;
    void* data = nullptr;
    hr = buffer->Lock(0, 0, &data, 0);
    if (FAILED(hr))
        return hr;
    CopyIndices(data, description.Size);
    buffer->Unlock();
    return S_OK;
}

// Length is in bytes. The order is that of the CPU indices, whatever SortTriangles has done to the
// buffer.
void Mesh::CopyIndices(void* destination, std::uint32_t length) const
{
    std::memcpy(destination, m_pIndexData->data(), std::min<size_t>(length, m_pIndexData->size() * 2));
}

void Mesh::AppendNameSuffix(const std::string& suffix)
{
    for (Bone& bone : m_Bones)
        bone.name += suffix;
    // A clone copies its source's resolved bones: under the new names it must find its own.
    m_bBonesResolved = false;
}

// Only the first bone with the old name is renamed. The bones are looked up again even when none
// matched.
void Mesh::RenameBone(const std::string& oldName, const std::string& newName)
{
    for (Bone& bone : m_Bones)
    {
        if (bone.name == oldName)
        {
            bone.name = newName;
            break;
        }
    }
    m_bBonesResolved = false;
}

// Gives up this mesh's share only; a copy that uses the same buffers keeps them alive. Render
// returns early afterwards, while the CPU data remains.
void Mesh::ReleaseBuffers()
{
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
}

std::uint32_t Mesh::GetTrianglesDrawn()
{
    return s_TrianglesDrawn;
}

std::uint32_t Mesh::GetMeshesDrawn()
{
    return s_MeshesDrawn;
}

void Mesh::SetDrawObserver(DrawObserver observer)
{
    s_DrawObserver = std::move(observer);
}

void Mesh::ResetRenderStatistics()
{
    s_TrianglesDrawn = 0;
    s_MeshesDrawn = 0;
}

void Mesh::AddTrianglesDrawn(std::uint32_t count)
{
    s_TrianglesDrawn += count;
}

void Mesh::SetDebugVectorLength(float length)
{
    s_DebugVectorLength = length;
}

float Mesh::GetDebugVectorLength()
{
    return s_DebugVectorLength;
}

// Writes the blend of two frames into the mesh's vertex buffer and leaves the CPU vertices alone.
// At t = 0.25 a vertex is 0.75 of frame a plus 0.25 of frame b. Blended normals are not normalised
// again, so they can come out shorter than 1.
void BlendMeshFrames(Mesh* mesh, float t, const SoftwareMesh& a, const SoftwareMesh& b)
{
    const std::shared_ptr<CManagedVertexBuffer>& buffer = mesh->GetVertexBuffer();
    std::uint8_t* data = buffer ? buffer->GetData(true) : nullptr;
    const size_t stride = static_cast<size_t>(std::max(mesh->GetStride(), 0));
    if (!data || stride < 12)
        return;
    // Bytes 12 to 23 are the normal only when the format has one; otherwise they belong to other components.
    const bool hasNormal = (mesh->GetVertexFormat() & D3DFVF_NORMAL) != 0 && stride >= 24;
    // Frames of another vertex count blend only as far as all three reach.
    const size_t count = std::min({size_t(mesh->GetFullVertexCount()), a.GetVertices().size(), b.GetVertices().size(),
                                   buffer->GetSize() / stride});
    const float s = 1.0f - t;
    for (size_t i = 0; i < count; ++i)
    {
        const SoftwareMesh::Vertex& va = a.GetVertices()[i];
        const SoftwareMesh::Vertex& vb = b.GetVertices()[i];
        // Each frame weighed on its own, so that t = 0 and t = 1 give the frames exactly.
        const D3DXVECTOR3 position = s * va.position + t * vb.position;
        std::memcpy(data + i * stride, &position, 12);
        if (hasNormal)
        {
            const D3DXVECTOR3 normal = s * va.normal + t * vb.normal;
            std::memcpy(data + i * stride + 12, &normal, 12);
        }
    }
}

// While off, tangents are generated without looking for cache files.
bool g_bUseTangentCache = false;

void Mesh::SetTangentCacheEnabled(bool enabled)
{
    g_bUseTangentCache = enabled;
}

bool Mesh::IsTangentCacheEnabled()
{
    return g_bUseTangentCache;
}

// Tries the cache first. GenerateTangents runs in both cases, because loading brings only the map,
// the triangle list and the tangent records; the split vertices and the new buffers still have to
// be made.
void Mesh::PrepareTangents()
{
    const bool loaded = g_bUseTangentCache && LoadTangentCache(m_bSmoothNormals);
    GenerateTangents(m_bSmoothNormals, loaded);
}

// Does ahead of time what Render would do on its first draw. Nothing happens once a tangent buffer
// exists or while there is no material.
void Mesh::PrepareTangentsIfNeeded()
{
    if (m_pTangentBuffer || m_pTangentBufferSmooth || !m_pMaterial)
        return;
    if (m_pMaterial->IsDirty())
        m_pMaterial->UpdateEffect();
    if (m_pMaterial->NeedsTangents())
        PrepareTangents();
}

// Makes one mender vertex per entry of m_NewToOld, or per mesh vertex while that map is empty.
// Without normals or texture coordinates there is nothing to derive tangents from, and the result
// is false with out untouched.
bool Mesh::FillMenderVertices(bool smooth, std::vector<MeshMender::Vertex>* out)
{
    const FvfLayout layout = GetFvfLayout(m_VertexFormat);
    if (!layout.hasNormal || layout.texCoordSetCount == 0)
        return false;
    std::uint32_t set = 0;
    if (m_pMaterial)
    {
        // Tangents follow the direction of the texture coordinates, so they must come from the set
        // the bump map is read with.
        if (Map* bump = m_pMaterial->GetMap(SlotBump))
            set = bump->GetTexCoordIndex();
    }
    // A bump map on a set the vertices lack reads the first set.
    if (set >= layout.texCoordSetCount)
        set = 0;
    const std::vector<std::uint8_t>& source = smooth && !m_SmoothedCopy.empty() ? m_SmoothedCopy : *m_pVertexData;
    const std::uint32_t count = m_NewToOld.empty() ? m_VertexCount : static_cast<std::uint32_t>(m_NewToOld.size());
    const size_t stride = static_cast<size_t>(m_Stride);
    const size_t available = stride ? source.size() / stride : 0;
    out->assign(count, MeshMender::Vertex{});
    for (std::uint32_t j = 0; j < count; ++j)
    {
        const std::uint32_t from = m_NewToOld.empty() ? j : m_NewToOld[j];
        // An entry past the stored vertices keeps the zeroed vertex, so the numbering of the
        // others does not shift.
        if (from >= available)
            continue;
        const std::uint8_t* vertex = source.data() + size_t(from) * stride;
        MeshMender::Vertex& target = (*out)[j];
        std::memcpy(target.pos, vertex, 12);
        std::memcpy(target.normal, vertex + layout.normalOffset, 12);
        const D3DXVECTOR3 normal(target.normal[0], target.normal[1], target.normal[2]);
        // Written as a negation so that a NaN length is caught along with a zero one. Such a
        // normal is replaced by the z axis to give the mender a usable direction.
        if (!(D3DXVec3Length(&normal) > 1.1920929e-7f))
        {
            target.normal[0] = 0.0f;
            target.normal[1] = 0.0f;
            target.normal[2] = 1.0f;
        }
        // The 8 bytes fill both texture coordinates, s and the one stored right behind it.
        std::memcpy(&target.s, vertex + layout.texCoordOffset + 8 * set, 8);
    }
    return true;
}

// Splits vertices whose triangles need different tangents and rebuilds what is stored per vertex.
// With loaded set, map and triangle list come from the cache and the mender is skipped. Data
// already replaced cannot be mapped a second time, so the work is done once per mesh.
bool Mesh::GenerateTangents(bool smooth, bool loaded)
{
    if (m_bTangentsPrepared)
        return true;
    StartupProfile::Scope timed(StartupProfile::Tangents);
    // Tried once: a mesh that cannot have tangents is not tried every frame.
    m_bTangentsPrepared = true;
    std::vector<MeshMender::Vertex> vertices;
    std::vector<std::uint32_t> map = loaded ? m_NewToOld : std::vector<std::uint32_t>();
    std::vector<std::uint32_t> list = loaded ? m_Indices32 : std::vector<std::uint32_t>();
    if (!loaded)
    {
        const std::vector<std::uint16_t>& indices = *m_pIndexData;
        const size_t count = std::min<size_t>(indices.size(), size_t(std::max(m_TriangleCount, 0)) * 3);
        // Only indices of whole, drawn triangles go to the mender.
        list.assign(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(count));
        for (std::uint32_t index : list)
        {
            if (index >= m_VertexCount)
            {
                LogPrintf(&g_MainLog, "Error: mesh %s has an index past its vertices; drawn without tangents\n",
                          BufferName().c_str());
                return false;
            }
        }
    }
    // FillMenderVertices reads the member, so the map is put there for the call. The old one is
    // kept to be restored if a later check fails.
    const std::vector<std::uint32_t> savedMap = m_NewToOld;
    m_NewToOld = map;
    if (!FillMenderVertices(smooth, &vertices))
    {
        m_NewToOld = savedMap;
        return false;
    }
    if (!loaded)
    {
        MeshMender mender;
        // The mender may append vertices. For 4 vertices with the second one split, the map
        // becomes {0, 1, 2, 3, 1}: vertex 4 is made from vertex 1.
        mender.Mend(vertices, list, map);
    }
    if (vertices.size() > kMaximumVertices)
    {
        LogPrintf(&g_MainLog, "Error: mesh %s would grow to %u vertices with tangents; drawn without them\n",
                  BufferName().c_str(), static_cast<unsigned>(vertices.size()));
        m_NewToOld = savedMap;
        // LoadTangentCache may have set a tangent buffer already. It would not match the unsplit
        // vertices, so it goes too.
        m_pTangentBuffer.reset();
        m_pTangentBufferSmooth.reset();
        return false;
    }
    m_NewToOld = map;
    m_Indices32 = list;
    // Must run before the CPU vertices are remapped below: it reads the old vertices through the
    // same map, and mapping twice would mix them up.
    BuildMendedVertexBuffer(vertices, smooth, map);
    BuildMendedIndexBuffer(list);
    m_VertexCount = static_cast<std::uint32_t>(vertices.size());
    m_TriangleCount = static_cast<std::int32_t>(list.size() / 3);
    // Copies of this mesh keep the loaded vertices: the re-laid ones are this mesh's own.
    auto remapped = std::make_shared<std::vector<std::uint8_t>>(*m_pVertexData);
    RemapVertexRecords(*remapped, static_cast<std::uint32_t>(m_Stride), map);
    m_pVertexData = remapped;
    if (!m_SmoothedCopy.empty())
        RemapVertexRecords(m_SmoothedCopy, static_cast<std::uint32_t>(m_Stride), map);
    // Loaded tangents have their buffer already. New ones are written here, after m_NewToOld was
    // set, because each record stores its source vertex from that map.
    if (!loaded)
        BuildTangentBuffer(smooth, vertices);
    return true;
}

// Builds records so that number i is a copy of old record map[i]. The result is a separate array,
// since an old record may be needed several times and at places already passed. An entry past the
// old records gives zero bytes.
void Mesh::RemapVertexRecords(std::vector<std::uint8_t>& records, std::uint32_t stride,
                              const std::vector<std::uint32_t>& map)
{
    const size_t available = stride ? records.size() / stride : 0;
    std::vector<std::uint8_t> result(map.size() * stride);
    for (size_t i = 0; i < map.size(); ++i)
    {
        if (map[i] < available)
            std::memcpy(result.data() + i * stride, records.data() + size_t(map[i]) * stride, stride);
    }
    records = std::move(result);
}

// Expects map to have an entry per new vertex and the CPU vertices to be still in their old order.
// The new buffer takes the place of the old one even when its allocation failed, and Render then
// draws nothing.
void Mesh::BuildMendedVertexBuffer(const std::vector<MeshMender::Vertex>& vertices, bool smooth,
                                   const std::vector<std::uint32_t>& map)
{
    const std::uint32_t count = static_cast<std::uint32_t>(vertices.size());
    const std::uint32_t stride = static_cast<std::uint32_t>(m_Stride);
    const std::string name = BufferName();
    std::shared_ptr<CManagedVertexBuffer> buffer = GetVertexBufferManager()->Allocate(
        stride * count, m_VertexFormat, GetBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name.c_str());
    const std::vector<std::uint8_t>& source = smooth && !m_SmoothedCopy.empty() ? m_SmoothedCopy : *m_pVertexData;
    const size_t available = stride ? source.size() / stride : 0;
    if (buffer)
    {
        std::uint8_t* data = buffer->GetData(true);
        for (std::uint32_t i = 0; data && i < count && i < map.size(); ++i)
        {
            if (map[i] < available)
                std::memcpy(data + size_t(i) * stride, source.data() + size_t(map[i]) * stride, stride);
        }
    }
    m_pVertexBuffer = buffer;
    if (!m_SkinRecords.empty())
    {
        // Copied first, because the list is overwritten while records are still being read from
        // it.
        const std::vector<SkinRecord> old = m_SkinRecords;
        m_SkinRecords.resize(count);
        for (std::uint32_t i = 0; i < count && i < map.size(); ++i)
        {
            if (map[i] < old.size())
                m_SkinRecords[i] = old[map[i]];
        }
        // The bone stream must have a record for every vertex drawn, split ones included.
        CreateBoneInfoBuffer();
        m_bBonesResolved = false;
    }
    // What was uploaded belongs to the old buffer.
    m_bUploadedMode = smooth;
}

// GenerateTangents has turned away meshes of more than 65536 vertices before this, so the highest
// vertex number is 65535 and fits 16 bits.
void Mesh::BuildMendedIndexBuffer(const std::vector<std::uint32_t>& list)
{
    const std::string name = BufferName();
    std::shared_ptr<CManagedIndexBuffer> buffer =
        GetIndexBufferManager()->Allocate(static_cast<std::uint32_t>(list.size() * 2), D3DFMT_INDEX16,
                                          D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name.c_str());
    if (buffer && !list.empty())
    {
        std::uint16_t* data = reinterpret_cast<std::uint16_t*>(buffer->GetData(true));
        for (size_t k = 0; data && k < list.size(); ++k)
            data[k] = static_cast<std::uint16_t>(list[k]);
    }
    m_pIndexBuffer = buffer;
}

// Writes one 32-byte record per vertex, in the order of the vertex buffer, because both streams
// are read with the same index.
void Mesh::BuildTangentBuffer(bool smooth, const std::vector<MeshMender::Vertex>& vertices)
{
    const std::string name = BufferName();
    std::shared_ptr<CManagedVertexBuffer> buffer = GetVertexBufferManager()->Allocate(
        static_cast<std::uint32_t>(vertices.size()) * kTangentRecordBytes, kTangentFormat,
        GetBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name.c_str());
    if (buffer)
    {
        std::uint8_t* data = buffer->GetData(true);
        for (size_t i = 0; data && i < vertices.size(); ++i)
        {
            // Seven floats make the first 28 bytes; the source vertex number goes behind them as
            // an integer, not as a float.
            float record[7];
            std::memcpy(record, vertices[i].tangent, 12);
            record[3] = 1.0f;
            std::memcpy(record + 4, vertices[i].binormal, 12);
            const std::uint32_t source = i < m_NewToOld.size() ? m_NewToOld[i] : static_cast<std::uint32_t>(i);
            std::uint8_t* target = data + i * kTangentRecordBytes;
            std::memcpy(target, record, 28);
            std::memcpy(target + 28, &source, 4);
        }
    }
    (smooth ? m_pTangentBufferSmooth : m_pTangentBuffer) = buffer;
}

// Mesh 3 of door gives door3.mend for the vertex map and door3.tbn for the tangents, with an s
// added for smoothed normals. The folder is part of the name only for writing; for reading, the
// cache storage has it as its root.
std::string Mesh::GetTangentCacheName(bool smooth, bool vertexMap, bool forWriting) const
{
    const char* extension = vertexMap ? (smooth ? "mends" : "mend") : (smooth ? "tbns" : "tbn");
    char index[16];
    std::snprintf(index, sizeof(index), "%u", m_IndexInOwner);
    const std::string base = (m_pOwner ? m_pOwner->GetName() : std::string()) + index + "." + extension;
    return forWriting ? "Tangents\\" + base : base;
}

bool Mesh::IsTangentCacheNameSafe(bool smooth, const char* action) const
{
    // The names come from the package. One that steps out of the folder, names a drive or a stream, or whose file
    // would open a device (an object "COM" with mesh 1 gives "COM1.mend") is not cached at all; any other name is
    // kept as it is, since changing characters would let two objects share a file.
    const std::string owner = m_pOwner ? m_pOwner->GetName() : std::string();
    bool safe = owner.find("..") == std::string::npos;
    // Read a character at a time: the second byte of a double-byte character may be 0x5C and separates nothing.
    for (size_t at = 0; safe && at < owner.size(); at = NextCharacter(owner, at))
        safe = owner[at] != '\\' && owner[at] != '/' && owner[at] != ':';
    // Both files of the pair are checked, since they differ in extension and one without the other
    // is of no use.
    for (bool vertexMap : {true, false})
        safe = safe && Storage::CDiskStorage::IsNameInsideRoot(GetTangentCacheName(smooth, vertexMap, false));
    if (!safe)
        LogPrintf(&g_MainLog,
                  "Error: tangent cache of mesh %s not %s: its file name would leave the Tangents folder or name a "
                  "device\n",
                  BufferName().c_str(), action);
    return safe;
}

// The file holds a count n, n map entries, a count m and m indices, each of 4 bytes. With n = 5
// and m = 6 it must be exactly 4 + 20 + 4 + 24 = 52 bytes long. On failure the two lists may be
// partly filled, so callers read into local ones.
bool Mesh::ReadVertexMap(const std::string& name, std::vector<std::uint32_t>* map,
                         std::vector<std::uint32_t>* list) const
{
    Storage::IStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return false;
    const std::int64_t size = file->GetSize();
    std::uint32_t n = 0;
    std::uint32_t m = 0;
    bool ok = size >= 8 && file->Read(&n, 4) == 4;
    // Every count is checked against what the file holds before anything is allocated.
    ok = ok && std::int64_t(n) <= (size - 8) / 4;
    if (ok)
    {
        map->resize(n);
        ok = n == 0 || file->Read(map->data(), std::int32_t(n * 4)) == std::int32_t(n * 4);
    }
    ok = ok && file->Read(&m, 4) == 4 && std::int64_t(m) * 4 + 8 + std::int64_t(n) * 4 == size;
    if (ok)
    {
        list->resize(m);
        ok = m == 0 || file->Read(list->data(), std::int32_t(m * 4)) == std::int32_t(m * 4);
    }
    storage->CloseFile(file);
    if (!ok)
        LogPrintf(&g_MainLog, "Error: tangent cache file %s does not match its counts\n", name.c_str());
    return ok;
}

// Reads the pair of files and checks both against this mesh. The members are set at the very end,
// so any failure leaves the mesh as it was and tangents are generated instead.
bool Mesh::LoadTangentCache(bool smooth)
{
    // Made on the first read of the process, searched before the program's resources; at exit it leaves the main
    // storage's list before it is deleted, while the main storage is still there.
    static TangentCacheStorage s_CacheStorage;
    if (!IsTangentCacheNameSafe(smooth, "read"))
        return false;
    std::vector<std::uint32_t> map;
    std::vector<std::uint32_t> list;
    const std::string mapName = GetTangentCacheName(smooth, true, false);
    if (!ReadVertexMap(mapName, &map, &list))
        return false;
    // The cache must describe this mesh: its split vertices come from its own, and its triangles are as many.
    bool matches = map.size() >= m_VertexCount && map.size() <= kMaximumVertices &&
                   list.size() == size_t(std::max(m_TriangleCount, 0)) * 3;
    // The first entries must be the mesh's own vertices in order, and those after them copies of
    // any of these. For 4 vertices {0, 1, 2, 3, 1} fits and {1, 0, 2, 3} does not.
    for (size_t i = 0; matches && i < map.size(); ++i)
        matches = map[i] < m_VertexCount && (i >= m_VertexCount || map[i] == i);
    for (size_t i = 0; matches && i < list.size(); ++i)
        matches = list[i] < map.size();
    if (!matches)
    {
        LogPrintf(&g_MainLog, "Error: tangent cache file %s does not fit mesh %s\n", mapName.c_str(),
                  BufferName().c_str());
        return false;
    }
    const std::string tangentName = GetTangentCacheName(smooth, false, false);
    Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile(tangentName);
    if (!file)
        return false;
    const std::uint32_t bytes = static_cast<std::uint32_t>(map.size()) * kTangentRecordBytes;
    std::vector<std::uint8_t> records(bytes);
    // The tangent file has no count of its own, so its size must match one record per map entry
    // exactly.
    const bool read = file->GetSize() == std::int64_t(bytes) &&
                      (bytes == 0 || file->Read(records.data(), std::int32_t(bytes)) == std::int32_t(bytes));
    Storage::GetMainStorage()->CloseFile(file);
    if (!read)
    {
        LogPrintf(&g_MainLog, "Error: tangent cache file %s does not hold %u records\n", tangentName.c_str(),
                  static_cast<unsigned>(map.size()));
        return false;
    }
    const std::string name = BufferName();
    std::shared_ptr<CManagedVertexBuffer> buffer = GetVertexBufferManager()->Allocate(
        bytes, kTangentFormat, GetBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name.c_str());
    if (!buffer)
        return false;
    if (std::uint8_t* data = buffer->GetData(true))
        std::memcpy(data, records.data(), bytes);
    (smooth ? m_pTangentBufferSmooth : m_pTangentBuffer) = buffer;
    m_NewToOld = std::move(map);
    m_Indices32 = std::move(list);
    return true;
}

// Writes the layout ReadVertexMap expects: each count in front of its entries, 4 bytes apiece.
void Mesh::SaveVertexMap(const std::string& path) const
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    const std::uint32_t n = static_cast<std::uint32_t>(m_NewToOld.size());
    const std::uint32_t m = static_cast<std::uint32_t>(m_Indices32.size());
    std::fwrite(&n, 4, 1, file);
    if (n)
        std::fwrite(m_NewToOld.data(), 4, n, file);
    std::fwrite(&m, 4, 1, file);
    if (m)
        std::fwrite(m_Indices32.data(), 4, m, file);
    std::fclose(file);
}

// Replaces the map, the triangle list and the vertex count, but moves no vertices and rebuilds no
// buffers.
bool Mesh::LoadVertexMap(const std::string& name)
{
    std::vector<std::uint32_t> map;
    std::vector<std::uint32_t> list;
    if (!ReadVertexMap(name, &map, &list))
        return false;
    // The map's length becomes the vertex count, and the box and the drawing read that many vertices: the map and
    // its entries stay within the vertices this mesh holds, and its triangles within the map.
    const size_t held = m_Stride > 0 && m_pVertexData ? m_pVertexData->size() / size_t(m_Stride) : 0;
    bool fits = map.size() <= held;
    for (size_t i = 0; fits && i < map.size(); ++i)
        fits = map[i] < held;
    for (size_t i = 0; fits && i < list.size(); ++i)
        fits = list[i] < map.size();
    if (!fits)
    {
        LogPrintf(&g_MainLog, "Error: vertex map file %s does not fit mesh %s\n", name.c_str(), BufferName().c_str());
        return false;
    }
    m_NewToOld = std::move(map);
    m_Indices32 = std::move(list);
    m_VertexCount = static_cast<std::uint32_t>(m_NewToOld.size());
    return true;
}

// Needs the map and triangle list that preparing tangents leaves behind; without them nothing is
// written.
void Mesh::SaveTangentCache(bool smooth)
{
    if (m_Indices32.empty() || m_NewToOld.empty() || !IsTangentCacheNameSafe(smooth, "written"))
        return;
    // Fails when the folder is already there, which is fine; whether files can be written shows
    // when they are opened.
    CreateDirectoryA("Tangents", nullptr);
    SaveVertexMap(GetTangentCacheName(smooth, true, true));
    FILE* file = std::fopen(GetTangentCacheName(smooth, false, true).c_str(), "wb");
    if (!file)
        return;
    const std::shared_ptr<CManagedVertexBuffer>& buffer = GetTangentBuffer(smooth);
    const std::uint8_t* data = buffer ? buffer->GetData(false) : nullptr;
    // One record per drawn vertex, or fewer if the buffer is smaller.
    if (data)
        std::fwrite(data, 1, std::min<size_t>(size_t(m_VertexCount) * kTangentRecordBytes, buffer->GetSize()), file);
    std::fclose(file);
}

// Multiplies local matrices from the object up to its root, child first as Direct3D's row vectors
// require. The stored world matrices are not used, so the result does not depend on whether they
// have been updated. A null object gives the identity.
D3DXMATRIX* GetWorldMatrixFromHierarchy(D3DXMATRIX* out, const Object* object)
{
    D3DXMatrixIdentity(out);
    for (const Object* node = object; node; node = node->GetParent())
        *out = *out * node->GetLocalMatrix();
    return out;
}

// The bone stream is made when skinning is first switched on and kept when it is switched off.
// Switching off does not bring the frustum test back.
void Mesh::SetSkinning(bool on)
{
    m_bSkinningOn = on;
    if (!on)
        return;
    if (!m_SkinRecords.empty() && !m_pBoneInfoBuffer)
    {
        CreateBoneInfoBuffer();
        m_bBonesResolved = false;
    }
    // The bind-pose box no longer bounds a skinned mesh.
    m_bFrustumTestOn = false;
}

// Each record has 16 bytes, three float weights and four bone indices, which is also the size of a
// position plus a diffuse colour in the format given here.
void Mesh::CreateBoneInfoBuffer()
{
    const std::uint32_t bytes = static_cast<std::uint32_t>(m_SkinRecords.size()) * 16;
    m_pBoneInfoBuffer =
        GetVertexBufferManager()->Allocate(bytes, D3DFVF_XYZ | D3DFVF_DIFFUSE, 0, D3DPOOL_DEFAULT, false, "BoneInfo");
    std::uint8_t* data = m_pBoneInfoBuffer ? m_pBoneInfoBuffer->GetData(true) : nullptr;
    for (size_t i = 0; data && i < m_SkinRecords.size(); ++i)
    {
        // Changed in a local copy, so the mesh's own records keep their 255 marks.
        SkinRecord record = m_SkinRecords[i];
        for (int k = 0; k < 4; ++k)
        {
            if (record.bones[k] != 255)
                continue;
            // No bone: index 0 with no weight.
            record.bones[k] = 0;
            // Only three weights are stored; the fourth bone has no field to clear.
            if (k < 3)
                record.weights[k] = 0.0f;
        }
        std::memcpy(data + i * 16, &record, 16);
    }
}

Object* Mesh::FindBoneObject(const Bone& bone) const
{
    if (m_pScene)
        return m_pScene->FindObject(bone.name, ObjectTypeAny);
    // A renamed bone no longer names its old object; an ended object has left the list already.
    Object* own = bone.index < m_BoneObjects.size() ? m_BoneObjects[bone.index] : nullptr;
    return own && own->GetName() == bone.name ? own : nullptr;
}

// Finds the object for each bone and fixes its offset, the owner's world matrix times the inverse
// of the bone's. At that moment offset times bone world gives back the owner's world matrix, so
// the mesh appears undeformed; later movement of the bone shows as the difference. Results are
// stored at bone.index, which need not be the bone's place in the list.
void Mesh::ResolveBones()
{
    const size_t count = m_Bones.size();
    // Looked up before the lists are rebuilt: without a scene the bones' own objects are what is found.
    std::vector<Object*> named;
    for (const Bone& bone : m_Bones)
        named.push_back(FindBoneObject(bone));
    // Without a scene no bind pose is taken afresh: a bone that keeps its object keeps its offset, and one that
    // finds none stays where it is drawn now instead of jumping to the identity.
    const bool keep = !m_pScene;
    // Taken before the lists are cleared, since GetBoneMatrix works from them.
    std::vector<D3DXMATRIX> placements;
    for (size_t i = 0; keep && i < count; ++i)
        placements.push_back(GetBoneMatrix(i));
    const std::vector<Object*> previousObjects = m_BoneObjects;
    const std::vector<D3DXMATRIX> previousOffsets = m_BoneOffsets;
    // Needs the old object list, so it comes before the assignment below; the new objects are
    // registered at the end.
    UntrackBoneObjects();
    m_BoneObjects.assign(count, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_BoneOffsets.assign(count, identity);
    D3DXMATRIX ownerWorld;
    GetWorldMatrixFromHierarchy(&ownerWorld, m_pOwner);
    for (size_t b = 0; b < m_Bones.size(); ++b)
    {
        const Bone& bone = m_Bones[b];
        if (bone.index >= count)
        {
            LogPrintf(&g_MainLog, "Error: bone \"%s\" of mesh %s has index %u past its %u bones; skipped\n",
                      bone.name.c_str(), BufferName().c_str(), static_cast<unsigned>(bone.index),
                      static_cast<unsigned>(count));
            continue;
        }
        Object* object = named[b];
        const bool hadObject = bone.index < previousObjects.size() && previousObjects[bone.index];
        if (!object)
        {
            if (keep && hadObject)
                m_KeptBonePlacements[bone.index] = placements[bone.index];
            LogPrintf(&g_MainLog, "Error: bone \"%s\" of mesh %s names no object; skipped\n", bone.name.c_str(),
                      BufferName().c_str());
            continue;
        }
        // The offset still belongs to the pose in which the bone was first bound. Taking a new one
        // would make the present pose the undeformed one.
        if (keep && hadObject && bone.index < previousOffsets.size())
        {
            m_BoneObjects[bone.index] = object;
            m_BoneOffsets[bone.index] = previousOffsets[bone.index];
            continue;
        }
        D3DXMATRIX boneWorld;
        D3DXMATRIX inverse;
        GetWorldMatrixFromHierarchy(&boneWorld, object);
        // A bone squashed flat has no inverse: it is kept with the identity, as the CPU skinning keeps it.
        if (!D3DXMatrixInverse(&inverse, nullptr, &boneWorld))
            D3DXMatrixIdentity(&inverse);
        m_BoneObjects[bone.index] = object;
        m_BoneOffsets[bone.index] = ownerWorld * inverse;
        // The bone follows an object again, so the place remembered for it is out of date.
        m_KeptBonePlacements.erase(bone.index);
    }
    TrackBoneObjects();
    m_bBonesResolved = true;
}

// Passes the bone matrices to the effect, binds the bone records to the given stream and returns
// the next free stream, or the same one if nothing was bound. Render calls it before BeginPass, so
// the values are in the effect when the pass starts.
UINT Mesh::SetBoneMatrices(IDirect3DDevice9* device, UINT stream)
{
    if (!m_bBonesResolved)
        ResolveBones();
    // The variable is held weakly because it belongs to the material's technique. It is looked up
    // by name again after a change of material or once it has expired.
    if (m_pMaterial != m_pBoneMaterial || m_pBoneVariable.expired())
    {
        m_pBoneMaterial = m_pMaterial;
        Technique* technique = m_pMaterial ? m_pMaterial->GetTechnique() : nullptr;
        m_pBoneVariable = technique ? technique->GetVariable("BoneMatrices") : EffectVariablePtr();
    }
    std::shared_ptr<EffectVariable> variable = m_pBoneVariable.lock();
    if (!variable || !m_pBoneInfoBuffer)
        return stream;
    // Three vectors per bone are enough: they are the first three columns of the matrix, and the
    // fourth column of an affine matrix is fixed. The translation ends up in the w components.
    m_BoneRows.assign(m_BoneObjects.size() * 3, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
    for (size_t i = 0; i < m_BoneObjects.size(); ++i)
    {
        const D3DXMATRIX m = GetBoneMatrix(i);
        for (int k = 0; k < 3; ++k)
            m_BoneRows[i * 3 + size_t(k)] = D3DXVECTOR4(m.m[0][k], m.m[1][k], m.m[2][k], m.m[3][k]);
    }
    variable->SetVectorArray(reinterpret_cast<const float*>(m_BoneRows.data()),
                             static_cast<std::uint32_t>(m_BoneRows.size()));
    m_pBoneInfoBuffer->Update();
    if (IDirect3DVertexBuffer9* buffer = m_pBoneInfoBuffer->GetBuffer())
    {
        device->SetStreamSource(stream, buffer, m_pBoneInfoBuffer->GetOffset(), 16);
        return stream + 1;
    }
    return stream;
}

// A bone with an object follows its current world matrix. One that lost its object stays at the
// remembered place, and one that never had any gets the identity.
D3DXMATRIX Mesh::GetBoneMatrix(size_t i) const
{
    if (i < m_BoneObjects.size() && m_BoneObjects[i] && i < m_BoneOffsets.size())
        return m_BoneOffsets[i] * m_BoneObjects[i]->GetWorldMatrix();
    auto kept = m_KeptBonePlacements.find(i);
    if (kept != m_KeptBonePlacements.end())
        return kept->second;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

// The CPU vertices are read back from the new buffer into a fresh array, so copies of the mesh
// keep theirs. Vertex count, indices and box are not changed; the new buffer must hold the same
// vertices in the same order.
void Mesh::ReplaceVertexBuffer(const std::shared_ptr<CManagedVertexBuffer>& buffer, DWORD format)
{
    if (!buffer)
        return;
    m_pVertexBuffer = buffer;
    m_VertexFormat = format;
    m_Stride = static_cast<std::int32_t>(D3DXGetFVFVertexSize(format));
    const std::uint8_t* data = buffer->GetData(false);
    m_pVertexData = std::make_shared<std::vector<std::uint8_t>>(data, data + buffer->GetSize());
    // The smoothed vertices were made from the old data and are computed anew when needed.
    m_bSmoothedCopyReady = false;
}

void Mesh::DrawBones()
{
    std::vector<Object*> objects = m_BoneObjects;
    // Before the first skinned draw the bones are looked up without fixing the bind pose.
    if (!m_bBonesResolved)
    {
        objects.clear();
        for (const Bone& bone : m_Bones)
            objects.push_back(FindBoneObject(bone));
    }
    // A tenth of the mesh's smallest extent; a flat mesh's zero extent would shrink every box to a point, so the
    // smallest extent it has counts.
    const D3DXVECTOR3 extent = m_BoxMax - m_BoxMin;
    float smallest = 0.0f;
    // Extents of 4, 0 and 2 give 2 as the smallest, so bones are drawn at least 0.2 wide.
    for (float e : {extent.x, extent.y, extent.z})
    {
        if (e > 0.0f && (smallest == 0.0f || e < smallest))
            smallest = e;
    }
    const float least = smallest * 0.1f;
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    for (Object* object : objects)
    {
        if (!object)
            continue;
        D3DXVECTOR3 size(0.0f, 0.0f, 0.0f);
        // A bone with geometry of its own is drawn as large as its box.
        if (object->GetType() == ObjectTypeGeomObject)
        {
            D3DXMATRIX identity;
            D3DXMatrixIdentity(&identity);
            GeomObject* geometry = static_cast<GeomObject*>(object);
            for (size_t m = 0; m < geometry->GetMeshCount(); ++m)
            {
                D3DXVECTOR3 low;
                D3DXVECTOR3 high;
                geometry->GetMesh(m)->GetBoundingBoxMin(&low, &identity);
                geometry->GetMesh(m)->GetBoundingBoxMax(&high, &identity);
                D3DXVECTOR3 meshSize = high - low;
                // Grows per axis over the bone's meshes. A mesh without vertices has an inverted
                // box, and its negative size loses against the starting 0.
                D3DXVec3Maximize(&size, &size, &meshSize);
            }
        }
        size = D3DXVECTOR3(std::max(size.x, least), std::max(size.y, least), std::max(size.z, least));
        const D3DXMATRIX& world = object->GetWorldMatrix();
        CDebugInfo::GetInstance()->DrawOrientedBox(D3DXVECTOR3(world._41, world._42, world._43), size, world, white);
    }
}

void Mesh::DumpInfo(const char* folder)
{
    CreateDirectoryA(folder, nullptr);
    const std::string path = std::string(folder) + "\\MeshInfo.txt";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    if (m_pMaterial)
    {
        MaterialEffect& effect = m_pMaterial->GetEffect();
        if (Effect* ambient = effect.GetAmbientEffect())
        {
            std::fprintf(file, "Ambient effect: %s [%u]\n", ambient->GetName().c_str(),
                         static_cast<unsigned>(effect.GetAmbientTechnique()->GetPassCount()));
        }
        Technique* technique = effect.GetCurrentTechnique();
        std::fprintf(file, "Effect: %s; Technique: %s [%u]\n", effect.GetName().c_str(),
                     technique ? technique->GetName().c_str() : "",
                     static_cast<unsigned>(technique ? technique->GetPassCount() : 0));
    }
    std::fclose(file);
}

IDirect3DVertexBuffer9* Mesh::GetD3DVertexBuffer() const
{
    return m_pVertexBuffer ? m_pVertexBuffer->GetBuffer() : nullptr;
}

// std::less gives a consistent order even for pointers into unrelated memory, which a plain
// comparison does not promise. Meshes without a device buffer compare as equal to each other.
bool Mesh::LessByVertexBuffer(const Mesh* a, const Mesh* b)
{
    return std::less<const void*>()(a->GetD3DVertexBuffer(), b->GetD3DVertexBuffer());
}

void Mesh::SetOptimisationEnabled(bool enabled)
{
    s_OptimiseMeshes = enabled;
}

bool Mesh::IsOptimisationEnabled()
{
    return s_OptimiseMeshes;
}

// A key without an entry stands for itself, so the map needs to hold only the values that differ.
std::uint32_t Mesh::LookupValue(std::uint32_t key) const
{
    auto found = m_ValueMap.find(key);
    return found == m_ValueMap.end() ? key : found->second;
}
