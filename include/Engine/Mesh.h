#pragma once
// One drawable piece of a geometry object: a vertex list in a flexible vertex format, a 16-bit triangle list, one
// material, and their copies in the pooled vertex and index buffers. Copies share the loaded data.
#include "Engine/CBufferManager.h"
#include "Engine/MeshMender.h"
#include "Engine/PickingTreeNode.h"
#include "Engine/RefCounter.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack
{
class Mesh;
} // namespace ScenePack

class COccluderManager;
class EffectVariable;
struct FrustumPlanes;
class Object;
class GeomObject;
class Material;
class Scene;
class SoftwareMesh;

// While clear, meshes prepare their tangents without reading or writing the tangent cache files.
extern bool g_bUseTangentCache;

class Mesh : public RefCounter
{
  public:
    // Three blend weights and four bone indices (255: no bone) of one vertex.
    struct SkinRecord
    {
        float weights[3];
        std::uint8_t bones[4];
    };
    struct Bone
    {
        std::string name;
        std::uint8_t index;
    };

    // The record must have passed CheckMesh. optimiseAllowed: the owner has one mesh frame, so the vertex order
    // is free.
    Mesh(const ScenePack::Mesh& record, Scene* scene, GeomObject* owner, std::uint32_t indexInOwner,
         bool optimiseAllowed);
    // Member-wise: shares vertex data, index data and buffers with the source.
    Mesh(const Mesh& source);
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh() override;

    // A copy with vertex data and a vertex buffer of its own; index data and buffer stay shared.
    Mesh* Clone();
    // All passes of the material, or one pass with the mesh's own vertex format without one.
    void Render(IDirect3DDevice9* device);
    // Wireframe, and the vertex normals, tangents and binormals as lines of the debug overlay.
    void RenderDebug();
    // "MeshInfo.txt" in the folder (made when missing): the material's effects and techniques.
    void DumpInfo(const char* folder);
    int UploadVertices(bool mode);
    void ComputeSmoothNormals();
    D3DXVECTOR3* GetBoundingBoxMin(D3DXVECTOR3* out, const D3DXMATRIX* matrix) const;
    D3DXVECTOR3* GetBoundingBoxMax(D3DXVECTOR3* out, const D3DXMATRIX* matrix) const;
    // Every vertex position through the matrix, folded into *out component-wise.
    D3DXVECTOR3* FoldTransformedPositions(D3DXVECTOR3* out, const D3DXMATRIX* matrix,
                                          D3DXVECTOR3* (*fold)(D3DXVECTOR3*, const D3DXVECTOR3*,
                                                               const D3DXVECTOR3*)) const;
    // Nearest hit of the ray (world space) with the triangles transformed by world; hits behind the origin count.
    bool IntersectRay(D3DXVECTOR3* point, std::uint32_t* triangle, const D3DXVECTOR3& origin,
                      const D3DXVECTOR3& direction, const D3DXMATRIX& world);

    // Copies out at most length bytes, converting to the format when it is neither 0 nor the mesh's; converted,
    // the destination must hold vertex count x the format's stride.
    void CopyVertices(void* destination, std::uint32_t length, DWORD format) const;
    HRESULT CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer) const;
    HRESULT CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer) const;
    void CopyIndices(void* destination, std::uint32_t length) const;

    void SetMaterial(Material* material);
    Material* GetMaterial() const { return m_pMaterial; }
    // A material that is being deleted leaves every mesh that draws with it, wherever the mesh now is; those meshes
    // draw without a material from then on.
    static void ForgetMaterial(const Material* material);
    void AppendNameSuffix(const std::string& suffix);
    void RenameBone(const std::string& oldName, const std::string& newName);
    void ReleaseBuffers();
    // Takes another vertex buffer (the vertices converted to another format); the system-memory copy follows it.
    void ReplaceVertexBuffer(const std::shared_ptr<CManagedVertexBuffer>& buffer, DWORD format);

    const std::vector<D3DXVECTOR3>& GetCorners() const { return m_Corners; }
    GeomObject* GetOwner() const { return m_pOwner; }
    std::uint32_t GetIndexInOwner() const { return m_IndexInOwner; }
    // The Direct3D buffer the vertex range lies in (placed first when it is not); null without a device.
    IDirect3DVertexBuffer9* GetD3DVertexBuffer() const;
    // Orders meshes by the Direct3D vertex buffer they draw from, so that neighbours share their stream.
    static bool LessByVertexBuffer(const Mesh* a, const Mesh* b);
    // Vertex-cache order for the meshes loaded from now on (on from start).
    static void SetOptimisationEnabled(bool enabled);
    static bool IsOptimisationEnabled();
    // The first lookup table: the mapped value, or the key itself when it has none.
    std::uint32_t LookupValue(std::uint32_t key) const;
    void SetLookupValue(std::uint32_t key, std::uint32_t value) { m_ValueMap[key] = value; }
    void SetOwner(GeomObject* owner, std::uint32_t index);
    bool IsSkinningOn() const { return m_bSkinningOn; }
    bool IsTransparent() const { return m_bTransparent; }
    void SetTransparent(bool transparent) { m_bTransparent = transparent; }
    bool GetSecondFlag() const { return m_bSecondFlag; }
    DWORD GetVertexFormat() const { return m_VertexFormat; }
    std::uint16_t GetVertexCount() const { return static_cast<std::uint16_t>(m_VertexCount); }
    std::uint32_t GetFullVertexCount() const { return m_VertexCount; }
    std::uint32_t GetIndexCount() const { return static_cast<std::uint32_t>(m_TriangleCount) * 3; }
    std::int32_t GetTriangleCount() const { return m_TriangleCount; }
    std::uint16_t GetIndex(std::uint32_t i) const;
    // Hardware skinning: the bone-info stream and the bone matrices of the material's "BoneMatrices".
    void SetSkinning(bool on);
    void CreateBoneInfoBuffer();
    // Bone objects and their offsets from the hierarchy as it is now; bones whose index or name does not fit are
    // left out with a log line. Without a scene nothing is taken afresh: a bone whose object lives on under the
    // bone's name keeps it and its offset, any other bone the placement it is drawn with.
    void ResolveBones();
    // Returns the next free stream.
    UINT SetBoneMatrices(IDirect3DDevice9* device, UINT stream);
    // What bone i is drawn with: its offset times its object's world matrix; without an object, the placement it
    // kept when it lost one (its object ended, or a resolve without a scene no longer found it), else the identity.
    D3DXMATRIX GetBoneMatrix(size_t i) const;
    const std::vector<D3DXVECTOR4>& GetBoneRows() const { return m_BoneRows; }
    // One white box per bone object on the debug overlay.
    void DrawBones();
    const std::shared_ptr<CManagedVertexBuffer>& GetBoneInfoBuffer() const { return m_pBoneInfoBuffer; }
    const std::vector<Object*>& GetBoneObjects() const { return m_BoneObjects; }
    // An object that is being destroyed leaves the resolved bones of every mesh; each of those bones keeps the
    // placement it had then (copies and later resolves keep it too, until a scene names an object for it again).
    static void ForgetBoneObject(const Object* object);
    const std::vector<D3DXMATRIX>& GetBoneOffsets() const { return m_BoneOffsets; }
    bool AreBonesResolved() const { return m_bBonesResolved; }
    size_t GetBoneCount() const { return m_Bones.size(); }
    const Bone& GetBone(size_t i) const { return m_Bones[i]; }
    const std::vector<SkinRecord>& GetSkinRecords() const { return m_SkinRecords; }
    std::int32_t GetCullMode() const { return m_CullMode; }
    void SetCullMode(std::int32_t mode) { m_CullMode = mode; }
    bool IsFrustumTestOn() const { return m_bFrustumTestOn; }
    void SetFrustumTestOn(bool on) { m_bFrustumTestOn = on; }
    std::int32_t GetStride() const { return m_Stride; }
    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_pVertexBuffer; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return m_pIndexBuffer; }
    const std::vector<std::uint8_t>& GetVertexData() const { return *m_pVertexData; }
    const std::vector<std::uint16_t>& GetIndexData() const { return *m_pIndexData; }
    void SetRenderInformationOutput(bool on) { m_bRenderInformation = on; }
    void SetUseOwnVertexFormat(bool own) { m_bSetVertexFormat = !own; }
    void SetUseMaterial(bool use) { m_bUseMaterial = use; }
    // The occluders that may hide the mesh: the scene's culler while its object is registered there, else none.
    void SetOccluders(COccluderManager* occluders) { m_pOccluders = occluders; }
    COccluderManager* GetOccluders() const { return m_pOccluders; }
    // The scene the bones are looked up in: the one that loaded the mesh or that its object was last added to (a
    // copy starts with its source's), until that scene ends. Resolved bones are found again when the new scene
    // names other objects for them.
    void SetScene(Scene* scene);
    Scene* GetScene() const { return m_pScene; }

    // Whether the box, placed by the owner's world matrix, reaches inside every plane of the current camera.
    // Without update the last answer; the answer is kept until the planes or the device's world transform change.
    bool IsInFrustum(bool update);
    bool IsInFrustum();
    // The box, placed by the owner's world matrix, against six given planes; nothing is cached.
    bool IsInFrustum(const FrustumPlanes& planes) const;
    // Tests that really ran (for checking the cache).
    std::uint32_t GetFrustumTestCount() const { return m_FrustumTestCount; }
    // Hidden behind one active occluder, the box placed by the device's world transform.
    bool IsOccluded(IDirect3DDevice9* device);
    // The drawn triangles ordered by their mean corner distance from the point.
    void SortTriangles(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst);
    void BuildPickingTree();

    // Tangents: made once, when the material first wants them. A mesh whose vertex format has no normal or no
    // texture coordinates, or whose split vertices would not fit 16-bit indices, draws without them.
    void PrepareTangents();
    void PrepareTangentsIfNeeded();
    bool GenerateTangents(bool smooth, bool loaded);
    // False when the format lacks a normal or texture coordinates.
    bool FillMenderVertices(bool smooth, std::vector<MeshMender::Vertex>* out);
    bool AreTangentsPrepared() const { return m_bTangentsPrepared; }
    const std::shared_ptr<CManagedVertexBuffer>& GetTangentBuffer(bool smooth) const
    {
        return smooth ? m_pTangentBufferSmooth : m_pTangentBuffer;
    }
    const std::vector<std::uint32_t>& GetNewToOldMap() const { return m_NewToOld; }
    const std::vector<std::uint32_t>& GetIndexList32() const { return m_Indices32; }
    // Tangent cache files: "<owner><index>.mend"/".tbn" (".mends"/".tbns" with smoothed normals) in "Tangents". An
    // owner's name that would leave the folder ('\\', '/', ':', "..") or name a device is neither read nor written.
    static void SetTangentCacheEnabled(bool enabled);
    static bool IsTangentCacheEnabled();
    std::string GetTangentCacheName(bool smooth, bool vertexMap, bool forWriting) const;
    // Both files are read and checked (sizes against their counts, the map and the triangles against this mesh)
    // before the mesh changes; false leaves it as it was.
    bool LoadTangentCache(bool smooth);
    void SaveTangentCache(bool smooth);
    void SaveVertexMap(const std::string& path) const;
    bool LoadVertexMap(const std::string& name);
    const PickingTreeNode& GetPickingTree() const { return m_TreeRoot; }
    void DrawPickingTree(const D3DXMATRIX& world) const { m_TreeRoot.Draw(world); }
    bool HasSmoothNormals() const { return m_bSmoothNormals; }
    // The vertex buffer usage of this mesh's buffers, before D3DUSAGE_WRITEONLY.
    DWORD GetBufferUsage() const;
    // Rebuilds the vertex buffer with this usage, keeping its vertices.
    void SetVertexBufferUsage(DWORD usage);
    // The same for the vertex buffer and the tangent buffer in use; later buffers of this mesh take the usage too.
    void SetBufferUsage(DWORD usage);

    // What one draw of a mesh handed the device; an observer (a benchmark, a capture) sees every draw.
    struct DrawRecord
    {
        IDirect3DVertexBuffer9* vertices;
        UINT vertexOffset;
        UINT stride;
        IDirect3DIndexBuffer9* indices;
        UINT firstIndex;
        UINT vertexCount;
        UINT triangleCount;
        DWORD format;
    };
    using DrawObserver = std::function<void(const DrawRecord& record)>;
    static void SetDrawObserver(DrawObserver observer);

    // Triangles and meshes drawn since the last reset.
    static std::uint32_t GetTrianglesDrawn();
    static std::uint32_t GetMeshesDrawn();
    static void ResetRenderStatistics();
    static void AddTrianglesDrawn(std::uint32_t count);
    // Length of the normal lines of RenderDebug ("Debug.VectorsLength"); 0.01 until set.
    static void SetDebugVectorLength(float length);
    static float GetDebugVectorLength();

  private:
    // Only the scene keeps its set of meshes, and only the mesh enters and leaves it.
    friend class Scene;
    // The scene is ending: the mesh no longer names it (nor tells it so).
    void ForgetScene(const Scene* scene);
    // The mesh is entered in (and taken out of) the process-wide list of meshes by material.
    void TrackMaterial();
    void UntrackMaterial();

    void CreateBuffers(bool optimise);
    std::string BufferName() const;
    // Rebuilds the buffer with the usage (and D3DUSAGE_WRITEONLY) when it has another, keeping its contents.
    void RebuildWithUsage(std::shared_ptr<CManagedVertexBuffer>& buffer, DWORD usage);
    D3DXMATRIX Placement(const D3DMATRIX* world) const;
    static bool CornersInside(const D3DXVECTOR3* corners, size_t count, const FrustumPlanes& planes);

    // The bone objects are entered in (and taken out of) the process-wide list of meshes by bone object.
    void TrackBoneObjects();
    void UntrackBoneObjects();
    // The object a bone names: the scene's of that name; without a scene, the bone's own while it bears the name.
    Object* FindBoneObject(const Bone& bone) const;
    void BuildMendedVertexBuffer(const std::vector<MeshMender::Vertex>& vertices, bool smooth,
                                 const std::vector<std::uint32_t>& map);
    void BuildMendedIndexBuffer(const std::vector<std::uint32_t>& list);
    void BuildTangentBuffer(bool smooth, const std::vector<MeshMender::Vertex>& vertices);
    static void RemapVertexRecords(std::vector<std::uint8_t>& records, std::uint32_t stride,
                                   const std::vector<std::uint32_t>& map);
    bool ReadVertexMap(const std::string& name, std::vector<std::uint32_t>* map,
                       std::vector<std::uint32_t>* list) const;
    // Whether the cache files' names stay plain files of the folder; logs one line when they do not.
    bool IsTangentCacheNameSafe(bool smooth, const char* action) const;

    float m_Factor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::shared_ptr<std::vector<std::uint8_t>> m_pVertexData;
    std::vector<std::uint8_t> m_SmoothedCopy;
    // The table LookupValue reads; nothing needs a second one.
    std::map<std::uint32_t, std::uint32_t> m_ValueMap;
    bool m_bSmoothedCopyReady = false;
    std::uint32_t m_VertexCount = 0;
    std::shared_ptr<std::vector<std::uint16_t>> m_pIndexData;
    std::int32_t m_TriangleCount = 0;
    Material* m_pMaterial = nullptr;
    // The stand-in made when the scene has no material of the record's name; shared by copies of the mesh.
    std::shared_ptr<Material> m_pOwnMaterial;
    // By name: a technique rebuilt where the old one lay must still count as a change.
    std::string m_CurrentTechnique;
    bool m_bTechniqueIsOmni = false;
    DWORD m_VertexFormat = 0;
    std::vector<SkinRecord> m_SkinRecords;
    bool m_bTransparent = false;
    bool m_bSecondFlag = false;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    std::int32_t m_Stride = 0;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    std::int32_t m_CullMode = 0;
    D3DXVECTOR3 m_BoxMin;
    D3DXVECTOR3 m_BoxMax;
    std::vector<D3DXVECTOR3> m_Corners;
    D3DXPLANE m_FrustumPlanesSeen[6] = {};
    bool m_bVisible = true;
    D3DXMATRIX m_WorldSeen;
    bool m_bFrustumSeen = false;
    std::uint32_t m_FrustumTestCount = 0;
    bool m_bFrustumTestOn = true;
    bool m_bSetVertexFormat = true;
    bool m_bUseMaterial = true;
    std::vector<Bone> m_Bones;
    bool m_bRenderInformation = false;
    GeomObject* m_pOwner = nullptr;
    std::uint32_t m_IndexInOwner = 0;
    bool m_bTangentsPrepared = false;
    std::shared_ptr<CManagedVertexBuffer> m_pTangentBuffer;
    std::shared_ptr<CManagedVertexBuffer> m_pTangentBufferSmooth;
    bool m_bUploadedMode = false;
    COccluderManager* m_pOccluders = nullptr;
    bool m_bOccluded = false;
    std::vector<std::uint32_t> m_NewToOld;
    std::vector<std::uint32_t> m_Indices32;
    // Copied with the mesh; nothing sets it.
    bool m_bThirdFlag = false;
    bool m_bUsageOverrideSet = false;
    DWORD m_UsageOverride = 0;
    std::vector<D3DXVECTOR3> m_TreePositions;
    PickingTreeNode m_TreeRoot;
    Scene* m_pScene = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_pBoneInfoBuffer;
    std::vector<D3DXMATRIX> m_BoneOffsets;
    std::vector<Object*> m_BoneObjects;
    // By bone index: where a bone was drawn when it lost its object, by the object's end or by a resolve without a
    // scene that found none under the bone's name; copied with the mesh, dropped when a resolve takes a new offset.
    std::map<size_t, D3DXMATRIX> m_KeptBonePlacements;
    std::vector<D3DXVECTOR4> m_BoneRows;
    bool m_bSkinningOn = false;
    Material* m_pBoneMaterial = nullptr;
    std::weak_ptr<EffectVariable> m_pBoneVariable;
    bool m_bBonesResolved = false;
    bool m_bSmoothNormals = false;
};

// The object's local matrix times those of all its parents, the object's first.
D3DXMATRIX* GetWorldMatrixFromHierarchy(D3DXMATRIX* out, const Object* object);

// Vertex animation: positions and normals of frame a blended towards frame b (t 0 is a, 1 is b) into the mesh's
// vertex buffer; normals only when the mesh's format has one, other components keep their values.
void BlendMeshFrames(Mesh* mesh, float t, const SoftwareMesh& a, const SoftwareMesh& b);

// Byte layout of a flexible vertex format as the meshes read it.
struct FvfLayout
{
    bool hasNormal;
    std::uint32_t normalOffset;
    bool hasDiffuse;
    std::uint32_t diffuseOffset;
    std::uint32_t texCoordSetCount;
    std::uint32_t texCoordOffset;
};
FvfLayout GetFvfLayout(DWORD fvf);
