#pragma once
// The renderable scene node: an object that holds meshes (counted references) and draws them, with its visibility,
// bounds, excluded lights and render-state overrides, picking and cloning. A package's first mesh frame becomes the
// meshes; further frames are kept as software meshes for vertex animation.
#include "Engine/CObjectInformation.h"
#include "Engine/MeshAnimationPlayback.h"
#include "Engine/Object.h"
#include "Engine/RenderQueueObject.h"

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
class GeomObject;
} // namespace ScenePack

class Camera;
class CDeviceStateCache;
class COccluderManager;
class COctreeManager;
class GeomObjectPart;
class Light;
class Material;
class Mesh;
class Scene;
class SoftwareMesh;
class GeomObject;

// One corner of the world box while GeomObject::GetScreenRect works: its place, whether it is inside the view, and
// the corners it shares a box edge with (each edge listed once, -1 past the last).
struct ScreenRectCorner
{
    D3DXVECTOR3 position;
    bool inside;
    int neighbours[3];
    int neighbourCount;
};

// A call placed on a vertex animation's timeline: the callback gets the value, the object and the animation time.
struct MeshAnimationEvent
{
    float time = 0.0f;
    std::function<void(int, GeomObject*, float)> callback;
    int value = 0;
};

class GeomObject : public Object, public RenderQueueObject
{
  public:
    // Debug drawing bits.
    static constexpr std::uint32_t kDebugAxes = 0x01;
    static constexpr std::uint32_t kDebugBox = 0x02;
    static constexpr std::uint32_t kDebugName = 0x08;
    static constexpr std::uint32_t kDebugNameAtBorder = 0x10;
    static constexpr std::uint32_t kDebugMesh = 0x20;
    static constexpr std::uint32_t kDebugAll = 0x3F;

    struct MeshFrame
    {
        float time = 0.0f;
        // One per mesh of the object, in its order; null where the frame's record failed its checks.
        std::vector<SoftwareMesh*> meshes;
    };

    explicit GeomObject(const std::string& name);
    // Meshes whose records fail the package checks are skipped with their log line; the rest of the object loads.
    GeomObject(const ScenePack::GeomObject& record, Scene* scene);
    // A copy under another name with every setting of the source (overrides, light culling, vertex animation and
    // its events); with ownVertexBuffers each mesh gets a vertex buffer of its own, otherwise the copies share the
    // source's buffers and data. It is in no octree, so it starts unhidden by one, and has no render-time query.
    GeomObject(const GeomObject& source, const std::string& name, bool ownVertexBuffers);
    ~GeomObject() override;
    // Lights and managers point back at this object; copies are made by the constructor above.
    GeomObject& operator=(const GeomObject&) = delete;

    int GetType() override { return ObjectTypeGeomObject; }
    bool IsRenderable() override { return true; }
    bool IsTransparent() override;
    bool IsVisible() override { return m_bVisible; }

    // One part per mesh, made on first request and kept for the life of the object.
    std::size_t GetPartCount() override { return m_Meshes.size(); }
    RenderQueueObjectPart* GetPart(std::size_t index) override;

    // False when the mesh was skipped (hidden, outside the view, behind an occluder).
    bool RenderMesh(IDirect3DDevice9* device, std::size_t meshIndex, int argument = 0);
    // Sets the device's world transform to this object's and asks the meshes that take part in visibility tests;
    // the others count as visible.
    bool IsAnyMeshVisible(bool updateTransform);
    void OnTransformChanged() override;
    void SetVisible(bool visible, bool recursive);
    void SetCullMode(std::int32_t mode);
    void SetOutputRenderInformation(bool on);
    void ReplaceMaterial(Material* newMaterial, Material* oldMaterial);
    // In every mesh's material: the alpha reference, and the frame animation of the map with that type id.
    void SetAlphaRef(DWORD value);
    void SetMapFrameRate(unsigned framesPerSecond, int mapId);

    void SetAmbientColor(D3DCOLOR color);
    D3DCOLOR GetAmbientColor() const { return m_AmbientColor; }
    bool HasAmbientColor() const { return m_bAmbientColorSet; }
    // Both values are ignored: the override only goes off.
    void ClearAmbientColor(std::uint32_t, std::uint32_t) { m_bAmbientColorSet = false; }

    // Render-state overrides applied around each mesh; every setter switches its override on.
    void SetZWriteEnable(DWORD value) { m_ZWriteEnable = value; }
    DWORD GetZWriteEnable() const { return m_ZWriteEnable; }
    void SetSourceBlend(DWORD blend);
    void SetDestinationBlend(DWORD blend);
    void SetFogColor(D3DCOLOR color);
    D3DCOLOR GetFogColor() const { return m_FogColor; }
    void SetAlphaTestEnable(DWORD value);
    void DisableFog();
    void SetDepthBias(float bias);
    void DisableAlphaBlending();
    void SetFogDensity(float density);
    void SetRenderStateOverride(D3DRENDERSTATETYPE state, DWORD value) { m_RenderStateOverrides[state] = value; }
    void RemoveRenderStateOverride(D3DRENDERSTATETYPE state) { m_RenderStateOverrides.erase(state); }
    // The state calls go through the cache, or through any setter (which sees them in their order).
    using RenderStateSetter = std::function<void(D3DRENDERSTATETYPE state, DWORD value)>;
    void ApplyRenderStateOverrides(CDeviceStateCache* cache);
    void ApplyRenderStateOverrides(const RenderStateSetter& set);
    void ApplyRenderStates(CDeviceStateCache* cache);
    void ApplyRenderStates(const RenderStateSetter& set);
    // Switches off the lights this object must not get (excluded, or out of range of its box) and adds them to
    // the list; slots it switched off are added to switchedOff so that the caller can switch them on again.
    void CullLights(std::vector<Light*>* lights, std::vector<DWORD>* switchedOff = nullptr);
    void SetLightCulling(bool on) { m_bLightCulling = on; }
    bool IsLightCulling() const { return m_bLightCulling; }
    // Every mesh's triangles ordered by their mean corner distance from the point.
    void SortTriangles(const D3DXVECTOR3& point, bool farthestFirst);
    // The screen rectangle of the world box in the device viewport; untouched extremes when nothing is in view.
    void GetScreenRect(Camera* camera, float* left, float* top, float* right, float* bottom);
    void BuildTriangleTrees();
    void SetHardwareSkinning(bool on);
    // True when every mesh skins on the device (also for an object without meshes).
    bool IsHardwareSkinning() const;
    // True when every mesh draws from its vertex stream animation (the bone-info stream), so that nothing on the
    // processor moves its vertices; also for an object without meshes.
    bool AllMeshesFlagged() const;
    // The mesh leaves the object and every mesh frame, and its render-queue part leaves the scene's queue. The local
    // box stays as built: it still bounds what is left. A caller that holds the mesh finds it without an owner or
    // occluders.
    void RemoveMesh(Mesh* mesh);
    void SetScene(Scene* scene) { m_pScene = scene; }
    // The octree that collected this object, null when none did.
    void SetOctree(COctreeManager* octree) { m_pOctree = octree; }
    COctreeManager* GetOctree() const { return m_pOctree; }
    // Managers that keep this object beyond the scene's registry (among the occluders, on an octree's excluded
    // list): a deleted object leaves them, and a manager that goes first is forgotten.
    void AddOccluderManager(COccluderManager* manager);
    void RemoveOccluderManager(COccluderManager* manager);
    void AddExcludingOctree(COctreeManager* octree);
    void RemoveExcludingOctree(COctreeManager* octree);
    // A render-time entity of the process-wide list, attached once; its address is the handle, 0 without one.
    void AttachRenderTimeQuery();
    void ClearRenderTimeQuery() { m_RenderTimeQuery = 0; }
    UINT_PTR GetRenderTimeQuery() const { return m_RenderTimeQuery; }

    // The light learns of it too: a deleted light leaves the list, and a deleted object leaves the light's records.
    void AddExcludedLight(Light* light);
    // Every entry of the light; the list still counts as filled.
    void RemoveExcludedLight(Light* light);
    const std::vector<Light*>& GetExcludedLights() const { return m_ExcludedLights; }
    bool HasExcludedLights() const { return m_bHasExcludedLights; }

    std::size_t GetMeshCount() const { return m_Meshes.size(); }
    Mesh* GetMesh(std::size_t index) const { return m_Meshes[index]; }
    const std::vector<MeshFrame>& GetMeshFrames() const { return m_MeshFrames; }

    // Vertex animation over the mesh frames; ranges in milliseconds of authored time, never backwards. A restart
    // keeps the time the previous run reached, so events at the start of the range fire as on a wrap.
    void PlayMeshAnimation(unsigned fromMs, unsigned toMs, float startOffsetMs, float speed, int loopCount,
                           bool rewindOnFinish);
    void SetMeshAnimationSpeed(float speed) { m_MeshPlayback.SetSpeed(speed); }
    bool IsMeshAnimationPlaying() const { return m_MeshPlayback.IsPlaying(); }
    MeshAnimationPlayback& GetMeshAnimationPlayback() { return m_MeshPlayback; }
    int GetMeshFrameCount() const { return static_cast<int>(m_MeshFrames.size()); }
    const MeshFrame& GetMeshFrame(int index) const { return m_MeshFrames[static_cast<size_t>(index)]; }
    // The list's software meshes gain a holder each.
    void AddMeshFrame(float timeMs, const std::vector<SoftwareMesh*>& meshes);
    int GetFirstMeshFrameTime() const;
    int GetLastMeshFrameTime() const;
    int GetCurrentMeshFrameTime();
    void AddMeshAnimationEvent(float time, const std::function<void(int, GeomObject*, float)>& callback, int value);
    void UpdateMeshAnimation() override;

    D3DXVECTOR3 GetBoundingBoxMin(bool withChildren);
    D3DXVECTOR3 GetBoundingBoxMax(bool withChildren);
    const D3DXVECTOR3& GetLocalBoundingBoxMin() const { return m_LocalBoxMin; }
    const D3DXVECTOR3& GetLocalBoundingBoxMax() const { return m_LocalBoxMax; }
    D3DXVECTOR3 GetLocalBoundingBoxSize() const { return m_LocalBoxMax - m_LocalBoxMin; }

    // The hit nearest to the origin over all meshes; the point is left alone when nothing is hit.
    bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);
    bool PickAtScreenPoint(unsigned x, unsigned y, float* distance);

    // Clones made with the same suffix share their suffixed materials through the scene's material map. Null when
    // the scene refuses the copy's name: the copy, and the copies of its children made here, are gone again. When
    // copying a material or a child throws, they are gone too and the exception goes on to the caller.
    GeomObject* Clone(const std::string& suffix, Scene* scene, Object* newParent, bool spare, bool ownVertexBuffers,
                      bool attach, bool recursive);

    void EnableOcclusionTest() { m_bOcclusionTested = true; }
    void DisableOcclusionTest() { m_bOcclusionTested = false; }
    bool IsOcclusionTested() const { return m_bOcclusionTested; }
    void SetOctreeCullable(bool cullable) { m_bOctreeCullable = cullable; }
    bool IsOctreeCullable() const { return m_bOctreeCullable; }
    void SetHiddenByOctree(bool hidden) { m_bHiddenByOctree = hidden; }
    bool IsHiddenByOctree() const { return m_bHiddenByOctree; }
    void EnableAllDebugDraw() { m_DebugFlags |= kDebugAll; }
    void DisableAllDebugDraw() { m_DebugFlags &= ~kDebugAll; }
    std::uint32_t GetDebugFlags() const { return m_DebugFlags; }
    void SetDebugFlags(std::uint32_t flags) { m_DebugFlags = flags; }
    // Length of the axis lines of the debug drawing, 30 until set.
    static void SetDebugAxisLength(float length);

    CObjectInformation* GetInformation() { return &m_Information; }
    static GeomObject* FromInformation(CObjectInformation* information);

  private:
    // The object information panel's view of the object.
    class Information : public CObjectInformation
    {
      public:
        explicit Information(GeomObject* owner) : m_pOwner(owner) {}
        const std::string& GetName() override { return m_pOwner->GetName(); }
        int GetVertexCount() override;
        int GetFaceCount() override;
        const float* GetPosition() override { return &m_pOwner->GetPosition().x; }
        bool PickAtScreenPoint(unsigned x, unsigned y, float& distance) override
        {
            return m_pOwner->PickAtScreenPoint(x, y, &distance);
        }
        bool IsVisible() override { return m_pOwner->IsVisible(); }

        GeomObject* m_pOwner;
    };

    void AddMesh(Mesh* mesh);
    // A mesh leaving the object (removed, or the object ends while a caller holds it) no longer names the object
    // or the occluders of the scene the object was in.
    static void DetachMesh(Mesh* mesh);
    // Takes a refused or failed clone and the clones of its children out of the scene (when given) and the hierarchy
    // and deletes them.
    static void DiscardClone(GeomObject* copy, Scene* scene);
    // One object's part of a clone: the copy, its materials and its place under the new parent; nothing of the copy
    // stays when a step throws.
    GeomObject* CopyForClone(const std::string& suffix, Scene* scene, Object* newParent, bool ownVertexBuffers,
                             bool attach);
    void ComputeLocalBounds();
    void DrawDebug(std::size_t meshIndex);

    Information m_Information;
    std::vector<Mesh*> m_Meshes;
    std::vector<Light*> m_ExcludedLights;
    bool m_bHasExcludedLights = false;
    MeshAnimationPlayback m_MeshPlayback;
    std::vector<MeshFrame> m_MeshFrames;
    bool m_bVisible = true;
    bool m_bAmbientColorSet = false;
    D3DCOLOR m_AmbientColor = 0;
    DWORD m_ZWriteEnable = TRUE;
    bool m_bDepthBiasSet = false;
    float m_DepthBias = 0.0f;
    bool m_bSourceBlendSet = false;
    DWORD m_SourceBlend = 0;
    bool m_bDestinationBlendSet = false;
    DWORD m_DestinationBlend = 0;
    bool m_bFogColorSet = false;
    D3DCOLOR m_FogColor = 0;
    bool m_bAlphaTestSet = false;
    DWORD m_AlphaTest = 0;
    bool m_bAlphaBlendSet = false;
    bool m_bAlphaBlend = false;
    bool m_bFogEnableSet = false;
    DWORD m_FogEnable = TRUE;
    float m_PreviousMeshAnimationTime = 0.0f;
    std::vector<MeshAnimationEvent> m_MeshAnimationEvents;
    std::uint32_t m_DebugFlags = 0;
    bool m_bOcclusionTested = true;
    COctreeManager* m_pOctree = nullptr;
    bool m_bOctreeCullable = true;
    bool m_bHiddenByOctree = false;
    D3DXVECTOR3 m_LocalBoxMin;
    D3DXVECTOR3 m_LocalBoxMax;
    std::vector<std::shared_ptr<GeomObjectPart>> m_Parts;
    bool m_bLightCulling = true;
    bool m_bFogDensitySet = false;
    float m_FogDensity = 0.0f;
    std::map<D3DRENDERSTATETYPE, DWORD> m_RenderStateOverrides;
    UINT_PTR m_RenderTimeQuery = 0;

    Scene* m_pScene = nullptr;
    std::vector<COccluderManager*> m_OccluderManagers;
    std::vector<COctreeManager*> m_ExcludingOctrees;
};

// The geometry object drawn last; the effect variables read it.
GeomObject* GetCurrentGeomObject();
extern GeomObject* g_CurrentGeomObject;
