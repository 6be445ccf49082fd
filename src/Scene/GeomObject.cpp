/*
 * Implements a scene node that owns a list of meshes and draws them one at a time with its own
 * render states, lights and visibility. RenderMesh rejects hidden or unseen meshes, applies the
 * states between a push and a pop of the device cache, and switches back on the lights it turned
 * off. UpdateMeshAnimation is a separate step that fires timed events and blends two stored frames
 * into the meshes. The position in the mesh list ties meshes, animation frames and queue parts
 * together, so RemoveMesh has to shift them in step. Lights, octrees and occluder managers are
 * linked both ways, and the destructor breaks those links.
 */
#include "Engine/GeomObject.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/COccluderManager.h"
#include "Engine/CQueryRenderTimeEntity.h"
#include "Engine/COctreeManager.h"
#include "Engine/Camera.h"
#include "Engine/DXUtil.h"
#include "Engine/FloatToInt.h"
#include "Engine/GeomObjectPart.h"
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/MeshGeometry.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/ScenePackage.h"
#include "Engine/SoftwareMesh.h"

#include "Scene.pb.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Not owned. It stays set after RenderMesh returns, so it names the last object that got past the
// visibility flags, until another one replaces it or the object's destructor clears it.
GeomObject* g_CurrentGeomObject = nullptr;

namespace
{
// Shared by all objects. DrawDebug normalises the axes before applying it, so an object's scale
// does not change the drawn length.
float s_DebugAxisLength = 30.0f;
} // namespace

void GeomObject::SetDebugAxisLength(float length)
{
    s_DebugAxisLength = length;
}

GeomObject* GetCurrentGeomObject()
{
    return g_CurrentGeomObject;
}

GeomObject::GeomObject(const std::string& name) : Object(name), m_Information(this)
{
    ComputeLocalBounds();
}

// Builds the meshes from the record's first frame. With two or more frames, every frame, the first
// included, is also stored as software meshes for UpdateMeshAnimation to blend between, and its
// time is given to the playback.
GeomObject::GeomObject(const ScenePack::GeomObject& record, Scene* scene) : Object(record.object()), m_Information(this)
{
    const int frameCount = record.meshframe_size();
    // Mesh k of every frame belongs to mesh k of the object: a mesh of the first frame that fails its checks is
    // left out of every frame, a later frame's mesh that fails them stays a gap there.
    std::vector<int> kept;
    if (frameCount > 0)
    {
        const ScenePack::MeshFrame& first = record.meshframe(0);
        for (int k = 0; k < first.mesh_size(); ++k)
        {
            if (!CheckMesh(first.mesh(k), m_Name, static_cast<unsigned>(k)))
                continue;
            // The object's index is the position in this list, not the record's: if mesh 1 of 0,
            // 1, 2 fails its check, kept is {0, 2} and the record's mesh 2 becomes the object's
            // mesh 1.
            kept.push_back(k);
            AddMesh(new Mesh(first.mesh(k), scene, this, static_cast<std::uint32_t>(m_Meshes.size()), frameCount == 1));
        }
    }
    if (frameCount >= 2)
        m_MeshFrames.resize(static_cast<size_t>(frameCount));
    for (int c = 0; c < frameCount && frameCount >= 2; ++c)
    {
        const ScenePack::MeshFrame& frame = record.meshframe(c);
        MeshFrame& target = m_MeshFrames[static_cast<size_t>(c)];
        // The record counts in milliseconds and the playback in seconds: 1500 becomes 1.5.
        target.time = static_cast<float>(frame.time()) * 0.001f;
        m_MeshPlayback.AddFrameTime(target.time);
        for (int k : kept)
        {
            SoftwareMesh* mesh = nullptr;
            // The first frame's kept meshes were checked above and are not checked again. A later
            // frame may hold fewer meshes than the first, so the index is tested before it is
            // used.
            if (k < frame.mesh_size() && (c == 0 || CheckMesh(frame.mesh(k), m_Name, static_cast<unsigned>(k))))
            {
                mesh = new SoftwareMesh(frame.mesh(k));
                mesh->AddRef();
            }
            // Pushed even when null, so that entry n of each frame still belongs to m_Meshes[n]
            // when UpdateMeshAnimation pairs them.
            target.meshes.push_back(mesh);
        }
    }
    ComputeLocalBounds();
}

// Copies settings and animation state, then gives the copy meshes of its own, either through
// Mesh::Clone or through the mesh's copy constructor. The software frames are shared with the
// source by reference count. The links to occluder managers and excluding octrees are not taken
// over, since those managers registered the source and not the copy.
GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool ownVertexBuffers)
    : Object(source, name), m_Information(this), m_ExcludedLights(source.m_ExcludedLights),
      m_bHasExcludedLights(source.m_bHasExcludedLights), m_MeshPlayback(source.m_MeshPlayback),
      m_MeshFrames(source.m_MeshFrames), m_bVisible(source.m_bVisible), m_bAmbientColorSet(source.m_bAmbientColorSet),
      m_AmbientColor(source.m_AmbientColor), m_ZWriteEnable(source.m_ZWriteEnable),
      m_bDepthBiasSet(source.m_bDepthBiasSet), m_DepthBias(source.m_DepthBias),
      m_bSourceBlendSet(source.m_bSourceBlendSet), m_SourceBlend(source.m_SourceBlend),
      m_bDestinationBlendSet(source.m_bDestinationBlendSet), m_DestinationBlend(source.m_DestinationBlend),
      m_bFogColorSet(source.m_bFogColorSet), m_FogColor(source.m_FogColor), m_bAlphaTestSet(source.m_bAlphaTestSet),
      m_AlphaTest(source.m_AlphaTest), m_bAlphaBlendSet(source.m_bAlphaBlendSet), m_bAlphaBlend(source.m_bAlphaBlend),
      m_bFogEnableSet(source.m_bFogEnableSet), m_FogEnable(source.m_FogEnable),
      m_PreviousMeshAnimationTime(source.m_PreviousMeshAnimationTime),
      m_MeshAnimationEvents(source.m_MeshAnimationEvents), m_DebugFlags(source.m_DebugFlags),
      m_bOcclusionTested(source.m_bOcclusionTested),
      // The copy is none of the octree's collected objects, so no octree pass would ever clear a culled mark
      // taken from the source; it has queue parts of its own once it is registered.
      m_bOctreeCullable(source.m_bOctreeCullable), m_bHiddenByOctree(false), m_LocalBoxMin(source.m_LocalBoxMin),
      m_LocalBoxMax(source.m_LocalBoxMax), m_bLightCulling(source.m_bLightCulling),
      m_bFogDensitySet(source.m_bFogDensitySet), m_FogDensity(source.m_FogDensity),
      m_RenderStateOverrides(source.m_RenderStateOverrides)
{
    m_Information.SetPickable(source.m_Information.IsPickable());
    // The list came over with the member copy, but the lights do not know the copy yet. Its
    // destructor unregisters it from each of them, so it has to be registered here.
    for (Light* light : m_ExcludedLights)
    {
        if (light)
            light->AddExcludingObject(this);
    }
    // The member copy duplicated only the pointers. Both objects release the frames' meshes when
    // they die, so the copy needs a reference of its own to each.
    for (MeshFrame& frame : m_MeshFrames)
    {
        for (SoftwareMesh* mesh : frame.meshes)
        {
            if (mesh)
                mesh->AddRef();
        }
    }
    for (Mesh* mesh : source.m_Meshes)
    {
        Mesh* copy = ownVertexBuffers ? mesh->Clone() : new Mesh(*mesh);
        // The index is the slot that AddMesh fills on the next line, so the owner has to be set
        // before the mesh is added.
        copy->SetOwner(this, static_cast<std::uint32_t>(m_Meshes.size()));
        AddMesh(copy);
    }
}

GeomObject::~GeomObject()
{
    if (g_CurrentGeomObject == this)
        g_CurrentGeomObject = nullptr;
    // Removed objects stay among the occluders and on excluded lists; a deleted one must not be read there again.
    std::vector<COccluderManager*> occluderManagers;
    // Walking a local list keeps the loop valid even if RemoveOccluder calls back into
    // RemoveOccluderManager, which then finds the member list empty. The octrees below are handled
    // the same way.
    occluderManagers.swap(m_OccluderManagers);
    for (COccluderManager* manager : occluderManagers)
        manager->RemoveOccluder(this);
    std::vector<COctreeManager*> octrees;
    octrees.swap(m_ExcludingOctrees);
    for (COctreeManager* octree : octrees)
        octree->RemoveExcludedObject(this);
    for (Light* light : m_ExcludedLights)
    {
        if (light)
            light->RemoveExcludingObject(this);
    }
    // A caller may still hold a mesh: it must not name this object, nor the scene's occluders, any longer.
    for (Mesh* mesh : m_Meshes)
    {
        DetachMesh(mesh);
        mesh->Release();
    }
    for (MeshFrame& frame : m_MeshFrames)
    {
        for (SoftwareMesh* mesh : frame.meshes)
        {
            if (mesh)
                mesh->Release();
        }
    }
}

// Breaks the mesh's links but gives up no reference. Callers do this before Release, because the
// mesh may no longer exist afterwards.
void GeomObject::DetachMesh(Mesh* mesh)
{
    mesh->SetOwner(nullptr, mesh->GetIndexInOwner());
    mesh->SetOccluders(nullptr);
}

// Takes its range and offset in milliseconds and hands them to the playback in seconds: 500 to
// 2000 plays from 0.5 to 2.0. With fewer than two frames, an empty or reversed range, or a
// playback that refuses, nothing changes and the caller is not told.
void GeomObject::PlayMeshAnimation(unsigned fromMs, unsigned toMs, float startOffsetMs, float speed, int loopCount,
                                   bool rewindOnFinish)
{
    if (m_MeshPlayback.GetFrameCount() < 2 || fromMs >= toMs)
        return;
    const float start = static_cast<float>(fromMs) * 0.001f;
    const float end = static_cast<float>(toMs) * 0.001f;
    if (!m_MeshPlayback.Play(start, end, speed, loopCount, rewindOnFinish, startOffsetMs * 0.001f))
        return;
    // For a static object this takes the transform change path, which removes it from its octree
    // if it is in one.
    if (m_bStatic)
        OnTransformChanged();
    // The vertices are rewritten every frame from now on.
    for (Mesh* mesh : m_Meshes)
        mesh->SetVertexBufferUsage(mesh->GetBufferUsage() | D3DUSAGE_DYNAMIC);
}

// The meshes must be listed in the order of m_Meshes, with null for a gap, because blending pairs
// them by index. The object takes its own reference to each, so the caller keeps whatever
// references it had.
void GeomObject::AddMeshFrame(float timeMs, const std::vector<SoftwareMesh*>& meshes)
{
    MeshFrame frame;
    frame.time = timeMs * 0.001f;
    frame.meshes = meshes;
    for (SoftwareMesh* mesh : frame.meshes)
    {
        if (mesh)
            mesh->AddRef();
    }
    m_MeshFrames.push_back(frame);
}

// In milliseconds. Zero is returned without frames too, so it does not prove that a frame exists
// at time zero.
int GeomObject::GetFirstMeshFrameTime() const
{
    if (m_MeshPlayback.GetFrameCount() == 0)
        return 0;
    return FloatToInt(m_MeshPlayback.GetFrameTime(0) * 1000.0f);
}

int GeomObject::GetLastMeshFrameTime() const
{
    const int count = m_MeshPlayback.GetFrameCount();
    if (count == 0)
        return 0;
    return FloatToInt(m_MeshPlayback.GetFrameTime(count - 1) * 1000.0f);
}

// Asks the playback for its frame index and looks up that frame's own time, so the result steps
// from frame to frame rather than running smoothly with the clock. An index outside the frame list
// gives zero.
int GeomObject::GetCurrentMeshFrameTime()
{
    int frame = 0;
    m_MeshPlayback.GetTime(&frame, nullptr, nullptr);
    if (frame < 0 || frame >= m_MeshPlayback.GetFrameCount())
        return 0;
    return FloatToInt(m_MeshPlayback.GetFrameTime(frame) * 1000.0f);
}

// The time is in seconds on the playback's clock, unlike the milliseconds of PlayMeshAnimation. An
// event outside the range being played is kept but does not fire.
void GeomObject::AddMeshAnimationEvent(float time, const std::function<void(int, GeomObject*, float)>& callback,
                                       int value)
{
    m_MeshAnimationEvents.push_back({time, callback, value});
}

// Fires the events passed since the previous update, then blends the frames on both sides of the
// current time into the meshes. A callback must not delete this object, because its members are
// read again after the callback returns.
void GeomObject::UpdateMeshAnimation()
{
    if (m_bStatic || !m_MeshPlayback.IsPlaying())
        return;
    int m = 0;
    float f = 0.0f;
    float a = 0.0f;
    m_MeshPlayback.GetTime(&m, &f, &a);

    const float start = m_MeshPlayback.GetStart();
    const float duration = m_MeshPlayback.GetDuration();
    const float p = m_PreviousMeshAnimationTime;
    // Events that a callback adds wait for the next update, as the count is taken beforehand. The
    // second loop condition covers a callback that shortens the list.
    const size_t eventCount = m_MeshAnimationEvents.size();
    for (size_t i = 0; i < eventCount && i < m_MeshAnimationEvents.size(); ++i)
    {
        const float e = m_MeshAnimationEvents[i].time;
        if (e < start || e > start + duration)
            continue;
        // Going forward from 0.9 to 1.1, an event at 1.0 fires and one at 0.9 does not, having had
        // its turn when the time was 0.9. When the time falls, as on a loop from 1.9 to 0.2,
        // events after 1.9 and those up to 0.2 fire, while one at 1.0 does not. An event exactly
        // at the current time fires even if the time has not moved.
        const bool fires = (a > p && p < e && e <= a) || (p > a && (e > p || e <= a)) || e == a;
        // An event without a callback is a placeholder, not a reason to stop the frame.
        if (fires && m_MeshAnimationEvents[i].callback)
        {
            // Copied because the callback may add events, and growing the vector would move or
            // destroy the function while it runs.
            const MeshAnimationEvent event = m_MeshAnimationEvents[i];
            event.callback(event.value, this, a);
        }
    }
    m_PreviousMeshAnimationTime = a;

    // Blending needs a following frame: of four frames, index 2 blends towards 3, while index 3
    // has no successor and leaves the meshes as they are.
    if (m < 0 || static_cast<size_t>(m) + 1 >= m_MeshFrames.size())
        return;
    const MeshFrame& from = m_MeshFrames[static_cast<size_t>(m)];
    const MeshFrame& to = m_MeshFrames[static_cast<size_t>(m) + 1];
    for (size_t k = 0; k < to.meshes.size() && k < m_Meshes.size(); ++k)
    {
        // A frame's mesh that failed its checks leaves that mesh as it is.
        if (k < from.meshes.size() && from.meshes[k] && to.meshes[k])
            BlendMeshFrames(m_Meshes[k], f, *from.meshes[k], *to.meshes[k]);
    }
}

// Takes a reference that RemoveMesh or the destructor gives back. The local box is not touched:
// the record constructor computes it once after its last mesh, and the copy constructor takes over
// the source's.
void GeomObject::AddMesh(Mesh* mesh)
{
    mesh->AddRef();
    m_Meshes.push_back(mesh);
}

// The identity matrix keeps the mesh boxes in the object's own space, where CullLights and
// DrawDebug use the result. Starting from the extremes lets the first mesh set both corners;
// without meshes the minimum stays above the maximum.
void GeomObject::ComputeLocalBounds()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    m_LocalBoxMin = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    m_LocalBoxMax = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (Mesh* mesh : m_Meshes)
    {
        D3DXVECTOR3 corner;
        D3DXVec3Minimize(&m_LocalBoxMin, &m_LocalBoxMin, mesh->GetBoundingBoxMin(&corner, &identity));
        D3DXVec3Maximize(&m_LocalBoxMax, &m_LocalBoxMax, mesh->GetBoundingBoxMax(&corner, &identity));
    }
}

// The first mesh speaks for the whole object; alpha maps on the others are not looked at.
bool GeomObject::IsTransparent()
{
    if (m_Meshes.empty() || !m_Meshes[0]->GetMaterial())
        return false;
    return m_Meshes[0]->GetMaterial()->HasAlphaMap();
}

// Creates parts on demand, filling in the lower indices too, so that part n always addresses mesh
// n. The parts are held by shared pointers, so a returned address stays good when the list grows,
// until RemoveMesh drops that part.
RenderQueueObjectPart* GeomObject::GetPart(std::size_t index)
{
    if (index >= m_Meshes.size())
        return nullptr;
    while (m_Parts.size() <= index)
        m_Parts.push_back(std::make_shared<GeomObjectPart>(this, m_Parts.size()));
    return m_Parts[index].get();
}

// Returns true only if the mesh was handed to Render. A hidden object that draws just its debug
// shapes still returns false, as does a mesh that fails the view or occlusion test.
bool GeomObject::RenderMesh(IDirect3DDevice9* device, std::size_t meshIndex, int)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    if (!cache->GetDevice())
        return false;
    if (meshIndex >= m_Meshes.size() || !m_bVisible || (m_bOctreeCullable && m_bHiddenByOctree))
    {
        // A hidden object still shows its debug drawing.
        if (m_DebugFlags != 0)
        {
            cache->PushStates();
            cache->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
            DrawDebug(meshIndex);
            cache->PopStates();
        }
        return false;
    }
    // The effect variables read the object from here on, whether or not the mesh passes the tests below.
    g_CurrentGeomObject = this;
    // Set before the tests because the meshes place their boxes by this matrix, and before the
    // push, so the pop at the end does not take it back.
    cache->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    Mesh* mesh = m_Meshes[meshIndex];
    // Occlusion is asked only of a mesh inside the frustum, and a mesh with its frustum test off
    // skips both tests. Passing true updates the mesh's stored result, which PickAtScreenPoint
    // later reads with false.
    if (mesh->IsFrustumTestOn() && (!mesh->IsInFrustum(true) || mesh->IsOccluded(device)))
        return false;
    cache->PushStates();
    ApplyRenderStates(cache);
    // Only the slots are needed afterwards. The list of lights is passed because CullLights writes
    // to it without a null test.
    std::vector<Light*> culled;
    std::vector<DWORD> switchedOff;
    CullLights(&culled, &switchedOff);
    m_Meshes[meshIndex]->Render(device);
    if (m_DebugFlags != 0)
        DrawDebug(meshIndex);
    // Only the slots switched off here come back on: a light past the eighth slot has none.
    for (DWORD slot : switchedOff)
        cache->LightEnable(slot, TRUE);
    cache->PopStates();
    return true;
}

// A mesh whose frustum test is off counts as visible. The object's own visibility flag and octree
// mark are not consulted, and an object without meshes gives false.
bool GeomObject::IsAnyMeshVisible(bool updateTransform)
{
    // The meshes place their boxes by this object's matrix: without a device the answer is the same.
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    if (cache->GetDevice())
        cache->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    for (Mesh* mesh : m_Meshes)
    {
        if (!mesh->IsFrustumTestOn() || mesh->IsInFrustum(updateTransform))
            return true;
    }
    return false;
}

void GeomObject::AttachRenderTimeQuery()
{
    // Zero doubles as the mark for no query yet, so calling this again does not create a second
    // one.
    if (m_RenderTimeQuery != 0)
        return;
    m_RenderTimeQuery = reinterpret_cast<UINT_PTR>(AddQueryRenderTimeEntity());
}

// Remembers who lists this object, so that the destructor can take it off those lists. Registering
// twice has no further effect, so a single removal is enough; the octree pair below follows the
// same rule.
void GeomObject::AddOccluderManager(COccluderManager* manager)
{
    if (manager && std::find(m_OccluderManagers.begin(), m_OccluderManagers.end(), manager) == m_OccluderManagers.end())
        m_OccluderManagers.push_back(manager);
}

void GeomObject::RemoveOccluderManager(COccluderManager* manager)
{
    m_OccluderManagers.erase(std::remove(m_OccluderManagers.begin(), m_OccluderManagers.end(), manager),
                             m_OccluderManagers.end());
}

void GeomObject::AddExcludingOctree(COctreeManager* octree)
{
    if (octree && std::find(m_ExcludingOctrees.begin(), m_ExcludingOctrees.end(), octree) == m_ExcludingOctrees.end())
        m_ExcludingOctrees.push_back(octree);
}

void GeomObject::RemoveExcludingOctree(COctreeManager* octree)
{
    m_ExcludingOctrees.erase(std::remove(m_ExcludingOctrees.begin(), m_ExcludingOctrees.end(), octree),
                             m_ExcludingOctrees.end());
}

// An object that moves leaves its octree, whose static placement would otherwise go stale.
// PlayMeshAnimation comes through here as well when a static object starts to animate.
void GeomObject::OnTransformChanged()
{
    if (m_pOctree)
        m_pOctree->RemoveStaticObject(this);
    Object::OnTransformChanged();
}

// Like the setters below, this records both a value and the fact that it was set.
// ApplyRenderStates writes only states marked this way, so one that was not set keeps what the
// device cache already holds.
void GeomObject::SetSourceBlend(DWORD blend)
{
    m_bSourceBlendSet = true;
    m_SourceBlend = blend;
}

void GeomObject::SetDestinationBlend(DWORD blend)
{
    m_bDestinationBlendSet = true;
    m_DestinationBlend = blend;
}

void GeomObject::SetFogColor(D3DCOLOR color)
{
    m_bFogColorSet = true;
    m_FogColor = color;
}

void GeomObject::SetAlphaTestEnable(DWORD value)
{
    m_bAlphaTestSet = true;
    m_AlphaTest = value;
}

void GeomObject::DisableFog()
{
    m_bFogEnableSet = true;
    m_FogEnable = FALSE;
}

void GeomObject::SetDepthBias(float bias)
{
    m_bDepthBiasSet = true;
    m_DepthBias = bias;
}

void GeomObject::DisableAlphaBlending()
{
    m_bAlphaBlendSet = true;
    m_bAlphaBlend = false;
}

void GeomObject::SetFogDensity(float density)
{
    m_bFogDensitySet = true;
    m_FogDensity = density;
}

namespace
{
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

void GeomObject::ApplyRenderStateOverrides(CDeviceStateCache* cache)
{
    ApplyRenderStateOverrides([cache](D3DRENDERSTATETYPE state, DWORD value) { cache->SetRenderState(state, value); });
}

void GeomObject::ApplyRenderStateOverrides(const RenderStateSetter& set)
{
    for (const auto& [state, value] : m_RenderStateOverrides)
        set(state, value);
}

void GeomObject::ApplyRenderStates(CDeviceStateCache* cache)
{
    ApplyRenderStates([cache](D3DRENDERSTATETYPE state, DWORD value) { cache->SetRenderState(state, value); });
}

// Sends the states through a callback, so the same values in the same order can go to the device
// cache or to another receiver. Z writing is the one state sent without a flag.
void GeomObject::ApplyRenderStates(const RenderStateSetter& set)
{
    set(D3DRS_ZWRITEENABLE, m_ZWriteEnable);
    if (m_bAmbientColorSet)
        set(D3DRS_AMBIENT, m_AmbientColor);
    if (m_bSourceBlendSet)
        set(D3DRS_SRCBLEND, m_SourceBlend);
    if (m_bDestinationBlendSet)
        set(D3DRS_DESTBLEND, m_DestinationBlend);
    if (m_bFogColorSet)
        set(D3DRS_FOGCOLOR, m_FogColor);
    if (m_bAlphaTestSet)
        set(D3DRS_ALPHATESTENABLE, m_AlphaTest);
    if (m_bFogEnableSet)
        set(D3DRS_FOGENABLE, m_FogEnable);
    if (m_bDepthBiasSet)
        set(D3DRS_DEPTHBIAS, FloatBits(m_DepthBias));
    if (m_bAlphaBlendSet)
        set(D3DRS_ALPHABLENDENABLE, m_bAlphaBlend ? TRUE : FALSE);
    if (m_bFogDensitySet)
        set(D3DRS_FOGDENSITY, FloatBits(m_FogDensity));
    // Last, so that an override wins over a member value for the same state.
    ApplyRenderStateOverrides(set);
}

// Switches off the lights that should not reach this object: first the excluded ones, then, if
// range culling is on, those whose range misses the local box. The affected lights go into the
// first list and the device slots actually turned off into the second, which may be null. The
// caller has to switch those slots on again after drawing, or later objects lose the lights.
void GeomObject::CullLights(std::vector<Light*>* lights, std::vector<DWORD>* switchedOff)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    LightManager* manager = static_cast<LightManager*>(cache->GetLightList());
    auto switchOff = [&](Light* light) {
        // A light without a slot this frame gets no device call: the slot its old index names may be another's.
        const std::int32_t index = light->GetDeviceIndex();
        // A slot is recorded only if it was on and the call succeeded, so that restoring cannot
        // turn on a light that was already off.
        if (manager && manager->HoldsSlot(light) && cache->IsLightEnabled(static_cast<DWORD>(index)) &&
            SUCCEEDED(cache->LightEnable(static_cast<DWORD>(index), FALSE)) && switchedOff)
            switchedOff->push_back(static_cast<DWORD>(index));
        // A light that is both excluded and out of range comes through here twice but is listed
        // once.
        if (std::find(lights->begin(), lights->end(), light) == lights->end())
            lights->push_back(light);
    };
    if (m_bHasExcludedLights)
    {
        for (Light* light : m_ExcludedLights)
        {
            if (light && light->IsEnabled())
                switchOff(light);
        }
    }
    if (!m_bLightCulling)
        return;
    // Range culling only where every mesh lights light by light: an ambient-only material takes no lights.
    for (Mesh* mesh : m_Meshes)
    {
        Material* material = mesh->GetMaterial();
        if (material && !material->IsPerLight())
            return;
    }
    D3DXMATRIX inverse;
    if (!manager || !D3DXMatrixInverse(&inverse, nullptr, &m_WorldMatrix))
        return;
    for (Light* light : manager->GetLights())
    {
        if (!light->IsEnabled())
            continue;
        const D3DXVECTOR3 position = light->GetPosition();
        // The range is carried into object space by moving the centre and a point on its edge
        // through the inverse matrix. Under a uniform scale of 2, a range of 10 becomes a local
        // radius of 5, compared squared as 25.
        const D3DXVECTOR3 edgeWorld = position + D3DXVECTOR3(0.0f, 0.0f, light->GetLightingRange());
        D3DXVECTOR3 centre;
        D3DXVECTOR3 edge;
        D3DXVec3TransformCoord(&centre, &position, &inverse);
        D3DXVec3TransformCoord(&edge, &edgeWorld, &inverse);
        const D3DXVECTOR3 radiusVector = edge - centre;
        const float radiusSquared = D3DXVec3LengthSq(&radiusVector);
        float distanceSquared = 0.0f;
        const float c[3] = {centre.x, centre.y, centre.z};
        const float low[3] = {m_LocalBoxMin.x, m_LocalBoxMin.y, m_LocalBoxMin.z};
        const float high[3] = {m_LocalBoxMax.x, m_LocalBoxMax.y, m_LocalBoxMax.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            // Distance to the box, one axis at a time, with zero where the centre lies between the
            // sides. For a box from 0 to 4 on each axis and a centre at (7, 2, -3) the parts are
            // 3, 0 and 3, giving 18 squared: a radius of 5 reaches it and a radius of 4 does not.
            const float outside = c[axis] < low[axis]    ? low[axis] - c[axis]
                                  : c[axis] > high[axis] ? c[axis] - high[axis]
                                                         : 0.0f;
            distanceSquared += outside * outside;
        }
        // Written as a negated comparison so that a NaN distance or radius counts as out of range.
        if (!(distanceSquared <= radiusSquared))
            switchOff(light);
    }
}

void GeomObject::SortTriangles(const D3DXVECTOR3& point, bool farthestFirst)
{
    for (Mesh* mesh : m_Meshes)
        mesh->SortTriangles(point, m_WorldMatrix, farthestFirst);
}

namespace
{
bool IntersectSegmentPlane(D3DXVECTOR3* out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXPLANE& plane)
{
    const float m = plane.a * (a.x - b.x) + plane.b * (a.y - b.y) + plane.c * (a.z - b.z);
    if (std::fabs(m) <= 1.1920929e-7f)
        return false;
    const float t = (plane.a * a.x + plane.b * a.y + plane.c * a.z + plane.d) / m;
    if (t < 0.0f || t > 1.0f)
        return false;
    *out = a - (a - b) * t;
    return true;
}
} // namespace

// Finds the viewport rectangle around this object's world box, without its children. Corners in
// view are projected directly; if some are out of view, the points where the box edges cross the
// side planes widen the rectangle as well. Without a camera, device or viewport the starting
// values are returned.
void GeomObject::GetScreenRect(Camera* camera, float* left, float* top, float* right, float* bottom)
{
    *left = FLT_MAX;
    *top = FLT_MAX;
    // Untouched, these say that nothing was in view: the largest float, and the smallest positive normal one.
    *right = FLT_MIN;
    *bottom = FLT_MIN;
    IDirect3DDevice9* device = CDeviceStateCache::GetInstance()->GetDevice();
    D3DVIEWPORT9 viewport = {};
    if (!camera || !device || FAILED(device->GetViewport(&viewport)))
        return;
    const D3DXMATRIX viewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
    const FrustumPlanes planes = ExtractFrustumPlanes(viewProjection);
    const D3DXVECTOR3 a = GetBoundingBoxMin(false);
    const D3DXVECTOR3 b = GetBoundingBoxMax(false);
    // Each corner names only neighbours later in the list, so the twelve box edges appear once:
    // the counts 3, 2, 2, 1, 2, 1, 1 and 0 add up to 12. Entries of -1 are padding that
    // neighbourCount keeps from being read.
    ScreenRectCorner corners[8] = {{{a.x, a.y, a.z}, false, {1, 3, 4}, 3},   {{a.x, b.y, a.z}, false, {2, 5, -1}, 2},
                                   {{b.x, b.y, a.z}, false, {3, 6, -1}, 2},  {{b.x, a.y, a.z}, false, {7, -1, -1}, 1},
                                   {{a.x, a.y, b.z}, false, {5, 7, -1}, 2},  {{a.x, b.y, b.z}, false, {6, -1, -1}, 1},
                                   {{b.x, b.y, b.z}, false, {7, -1, -1}, 1}, {{b.x, a.y, b.z}, false, {-1, -1, -1}, 0}};
    const float width = static_cast<float>(viewport.Width);
    const float height = static_cast<float>(viewport.Height);
    // The box corners are already in world space, so view and projection are enough. After the
    // divide by w, 0.5 on both axes in an 800 by 600 viewport lands at 600 across and 150 down, as
    // screen y grows downwards.
    auto widen = [&](const D3DXVECTOR3& point, bool clamp) {
        D3DXVECTOR4 q;
        D3DXVec3Transform(&q, &point, &viewProjection);
        float sx = (q.x / q.w * 0.5f + 0.5f) * width;
        float sy = (0.5f - q.y / q.w * 0.5f) * height;
        if (clamp)
        {
            sx = std::min(std::max(sx, static_cast<float>(viewport.X)), static_cast<float>(viewport.X) + width);
            sy = std::min(std::max(sy, static_cast<float>(viewport.Y)), static_cast<float>(viewport.Y) + height);
        }
        *left = std::min(*left, sx);
        *right = std::max(*right, sx);
        *top = std::min(*top, sy);
        *bottom = std::max(*bottom, sy);
    };
    bool someOutside = false;
    for (ScreenRectCorner& corner : corners)
    {
        corner.inside = true;
        for (const D3DXPLANE& plane : planes.planes)
        {
            if (PlaneValue(plane, corner.position) < 0.0f)
                corner.inside = false;
        }
        if (corner.inside)
            widen(corner.position, false);
        else
            someOutside = true;
    }
    // With the whole box in view its projected corners already bound it, and no edge needs
    // cutting.
    if (!someOutside)
        return;
    for (const ScreenRectCorner& corner : corners)
    {
        for (int n = 0; n < corner.neighbourCount; ++n)
        {
            const ScreenRectCorner& other = corners[corner.neighbours[n]];
            if (corner.inside && other.inside)
                continue;
            // An edge may cross one plane at a point that lies beyond another. The point must be
            // on the positive side of the fifth plane to count, and clamping then holds it to the
            // viewport.
            for (int p = 0; p < 4; ++p)
            {
                D3DXVECTOR3 point;
                if (IntersectSegmentPlane(&point, corner.position, other.position, planes.planes[p]) &&
                    PlaneValue(planes.planes[4], point) > 0.0f)
                    widen(point, true);
            }
        }
    }
}

void GeomObject::BuildTriangleTrees()
{
    for (Mesh* mesh : m_Meshes)
        mesh->BuildPickingTree();
}

void GeomObject::SetHardwareSkinning(bool on)
{
    for (Mesh* mesh : m_Meshes)
        mesh->SetSkinning(on);
}

// One mesh without skinning makes this false; an object without meshes answers true.
bool GeomObject::IsHardwareSkinning() const
{
    for (Mesh* mesh : m_Meshes)
    {
        if (!mesh->IsSkinningOn())
            return false;
    }
    return true;
}

bool GeomObject::AllMeshesFlagged() const
{
    // The flag the units ask about is the one hardware skinning sets.
    return IsHardwareSkinning();
}

// Removes one mesh and closes the gap everywhere its index is used. Taking mesh 1 out of 0, 1, 2
// turns mesh 2 into mesh 1, moves its entry in each frame down by one and drops part 2. A mesh
// that is not in the list is ignored.
void GeomObject::RemoveMesh(Mesh* mesh)
{
    auto found = std::find(m_Meshes.begin(), m_Meshes.end(), mesh);
    if (found == m_Meshes.end())
        return;
    // Worked out before the erase, which invalidates the iterator; the frames below still need the
    // old position.
    const std::size_t removed = static_cast<std::size_t>(found - m_Meshes.begin());
    m_Meshes.erase(found);
    // Frame k blends into mesh k: every frame loses the removed mesh's entry too.
    for (MeshFrame& frame : m_MeshFrames)
    {
        if (removed >= frame.meshes.size())
            continue;
        if (SoftwareMesh* software = frame.meshes[removed])
            software->Release();
        frame.meshes.erase(frame.meshes.begin() + static_cast<std::ptrdiff_t>(removed));
    }
    for (std::size_t i = 0; i < m_Meshes.size(); ++i)
        m_Meshes[i]->SetOwner(this, static_cast<std::uint32_t>(i));
    // The parts address meshes by index: the last one goes (from the scene's queue too) and the rest take the
    // transparency of the mesh now at their index.
    if (m_Parts.size() > m_Meshes.size())
    {
        // The part leaves the queue while this object still holds it, so the pointer passed is
        // valid. After pop_back the part may be gone.
        if (m_pScene)
            m_pScene->RemoveRenderQueuePart(m_Parts.back().get());
        m_Parts.pop_back();
    }
    for (auto& part : m_Parts)
        part->Refresh();
    // Kept by a caller, the mesh outlives its link to this object and to the scene's occluders.
    DetachMesh(mesh);
    mesh->Release();
}

void GeomObject::DrawDebug(std::size_t meshIndex)
{
    CDebugInfo* debug = CDebugInfo::GetInstance();
    if ((m_DebugFlags & kDebugMesh) && meshIndex < m_Meshes.size())
        m_Meshes[meshIndex]->RenderDebug();
    const D3DXVECTOR3 position = GetPosition();
    if (m_DebugFlags & kDebugAxes)
    {
        const D3DXCOLOR colors[3] = {D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 1, 0, 1), D3DXCOLOR(0, 0, 1, 1)};
        for (int axis = 0; axis < 3; ++axis)
        {
            // The first three rows of the world matrix are the object's axes in world space.
            // Normalising removes the scale, which leaves s_DebugAxisLength to set the length.
            D3DXVECTOR3 direction(m_WorldMatrix.m[axis][0], m_WorldMatrix.m[axis][1], m_WorldMatrix.m[axis][2]);
            D3DXVec3Normalize(&direction, &direction);
            debug->DrawLine(position, position + s_DebugAxisLength * direction, colors[axis]);
        }
    }
    // RenderMesh comes here for each mesh it draws, so tying the name to mesh 0 keeps it from
    // being printed several times.
    if (meshIndex == 0 && (m_DebugFlags & (kDebugName | kDebugNameAtBorder)))
    {
        IDirect3DDevice9* device = CDeviceStateCache::GetInstance()->GetDevice();
        D3DVIEWPORT9 viewport = {};
        D3DXVECTOR3 screen;
        if (device && SUCCEEDED(device->GetViewport(&viewport)) && ProjectToScreen(&screen, &position)->z > 0.0f)
        {
            const float width = static_cast<float>(viewport.Width);
            const float height = static_cast<float>(viewport.Height);
            const bool inside = screen.x >= 0.0f && screen.x < width && screen.y >= 0.0f && screen.y < height;
            if (inside && (m_DebugFlags & kDebugName))
            {
                debug->PrintText(static_cast<unsigned>(screen.x), static_cast<unsigned>(screen.y), m_Name,
                                 D3DXCOLOR(1, 1, 1, 1), false);
            }
            else if (!inside && (m_DebugFlags & kDebugNameAtBorder))
            {
                // A name that falls outside the viewport is pulled to the nearest border pixel, so
                // it shows in which direction the object lies.
                const float x = std::min(std::max(screen.x, 0.0f), width - 1.0f);
                const float y = std::min(std::max(screen.y, 0.0f), height - 1.0f);
                const float textWidth = static_cast<float>(debug->GetTextWidth(m_Name));
                const float lineHeight = static_cast<float>(debug->GetFontLineHeight());
                // The alignment flips to 1 where the text would run over the edge: at x = 790 with
                // a text 60 wide in an 800 viewport, 850 exceeds 800. The vertical alignment
                // follows the same rule with the line height.
                debug->PrintAlignedText(FloatToUnsigned(x), FloatToUnsigned(y), x + textWidth > width ? 1.0f : 0.0f,
                                        y + lineHeight > height ? 1.0f : 0.0f, m_Name, D3DXCOLOR(1, 0.7f, 0.7f, 1),
                                        false);
            }
        }
    }
    if (m_DebugFlags & kDebugBox)
    {
        const D3DXVECTOR3& a = m_LocalBoxMin;
        const D3DXVECTOR3& b = m_LocalBoxMax;
        // Transforming the local corners one by one makes the drawn box turn with the object,
        // which a minimum and maximum taken in world space would not do.
        const D3DXVECTOR3 local[8] = {{a.x, a.y, b.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z},
                                      {a.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z}};
        D3DXVECTOR3 corners[8];
        for (int i = 0; i < 8; ++i)
            D3DXVec3TransformCoord(&corners[i], &local[i], &m_WorldMatrix);
        debug->DrawBoxCorners(corners, D3DXCOLOR(1, 1, 1, 1));
    }
}

// RenderMesh looks only at the object's own flag, so hiding a parent without recursion leaves its
// children drawn.
void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_bVisible = visible;
    if (!recursive)
        return;
    // A child of another kind keeps its whole subtree out.
    WalkDescendants([visible](Object* node, std::size_t) {
        if (node->GetType() != ObjectTypeGeomObject)
            return false;
        static_cast<GeomObject*>(node)->m_bVisible = visible;
        return true;
    });
}

void GeomObject::SetCullMode(std::int32_t mode)
{
    for (Mesh* mesh : m_Meshes)
        mesh->SetCullMode(mode);
}

void GeomObject::SetOutputRenderInformation(bool on)
{
    for (Mesh* mesh : m_Meshes)
        mesh->SetRenderInformationOutput(on);
}

// A null old material matches the meshes that have none, which gives them the new one.
void GeomObject::ReplaceMaterial(Material* newMaterial, Material* oldMaterial)
{
    for (Mesh* mesh : m_Meshes)
    {
        if (mesh->GetMaterial() == oldMaterial)
            mesh->SetMaterial(newMaterial);
    }
}

// The value is written to the material, not the mesh, so whatever else uses the same material
// changes too.
void GeomObject::SetAlphaRef(DWORD value)
{
    for (Mesh* mesh : m_Meshes)
    {
        if (Material* material = mesh->GetMaterial())
            material->SetAlphaRef(value);
    }
}

// The rate goes to the map itself, so other materials that use the map follow it. Meshes without a
// material or without that map are passed over.
void GeomObject::SetMapFrameRate(unsigned framesPerSecond, int mapId)
{
    for (Mesh* mesh : m_Meshes)
    {
        Material* material = mesh->GetMaterial();
        if (Map* map = material ? material->GetMap(mapId) : nullptr)
            map->SetFrameRate(static_cast<float>(framesPerSecond));
    }
}

void GeomObject::SetAmbientColor(D3DCOLOR color)
{
    m_AmbientColor = color;
    m_bAmbientColorSet = true;
}

// The light is told as well, so the link runs both ways. A null light is stored without a link,
// which is why the walks over this list test for null, and adding the same light twice stores it
// twice.
void GeomObject::AddExcludedLight(Light* light)
{
    m_ExcludedLights.push_back(light);
    m_bHasExcludedLights = true;
    if (light)
        light->AddExcludingObject(this);
}

// Takes out every entry for the light at once. m_bHasExcludedLights stays set, which costs
// CullLights no more than a walk over a possibly empty list.
void GeomObject::RemoveExcludedLight(Light* light)
{
    m_ExcludedLights.erase(std::remove(m_ExcludedLights.begin(), m_ExcludedLights.end(), light),
                           m_ExcludedLights.end());
    if (light)
        light->RemoveExcludingObject(this);
}

// Gives the corner in world space. With neither meshes nor counted children it stays at FLT_MAX,
// above what GetBoundingBoxMax returns, so callers can recognise an empty box by its minimum
// exceeding its maximum.
D3DXVECTOR3 GeomObject::GetBoundingBoxMin(bool withChildren)
{
    D3DXVECTOR3 result(FLT_MAX, FLT_MAX, FLT_MAX);
    for (Mesh* mesh : m_Meshes)
    {
        D3DXVECTOR3 corner;
        D3DXVec3Minimize(&result, &result, mesh->GetBoundingBoxMin(&corner, &m_WorldMatrix));
    }
    if (withChildren)
    {
        WalkDescendants([&result](Object* node, std::size_t) {
            if (node->GetType() != ObjectTypeGeomObject)
                return false;
            // Asked without children, because the walk itself goes on to them; passing true would
            // measure the deeper levels again from each ancestor.
            const D3DXVECTOR3 corner = static_cast<GeomObject*>(node)->GetBoundingBoxMin(false);
            D3DXVec3Minimize(&result, &result, &corner);
            return true;
        });
    }
    return result;
}

D3DXVECTOR3 GeomObject::GetBoundingBoxMax(bool withChildren)
{
    D3DXVECTOR3 result(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (Mesh* mesh : m_Meshes)
    {
        D3DXVECTOR3 corner;
        D3DXVec3Maximize(&result, &result, mesh->GetBoundingBoxMax(&corner, &m_WorldMatrix));
    }
    if (withChildren)
    {
        WalkDescendants([&result](Object* node, std::size_t) {
            if (node->GetType() != ObjectTypeGeomObject)
                return false;
            const D3DXVECTOR3 corner = static_cast<GeomObject*>(node)->GetBoundingBoxMax(false);
            D3DXVec3Maximize(&result, &result, &corner);
            return true;
        });
    }
    return result;
}

// Tests all meshes and keeps the hit nearest to the origin. The output may be null for a plain yes
// or no, and it is left untouched when nothing is hit.
bool GeomObject::IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
{
    bool found = false;
    float best = FLT_MAX;
    for (Mesh* mesh : m_Meshes)
    {
        D3DXVECTOR3 point;
        if (!mesh->IntersectRay(&point, nullptr, origin, direction, m_WorldMatrix))
            continue;
        const D3DXVECTOR3 d = point - origin;
        const float distance = D3DXVec3Length(&d);
        if (!found || distance < best)
        {
            best = distance;
            found = true;
            if (hit)
                *hit = point;
        }
    }
    return found;
}

// Casts a ray from the camera through a viewport pixel, using the view and projection now in the
// device cache, and stops at the first mesh in list order that it hits.
bool GeomObject::PickAtScreenPoint(unsigned x, unsigned y, float* distance)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DDevice9* device = cache->GetDevice();
    D3DVIEWPORT9 viewport;
    if (!device || FAILED(device->GetViewport(&viewport)) || viewport.Width == 0 || viewport.Height == 0)
        return false;
    const D3DXMATRIX view = *static_cast<const D3DXMATRIX*>(cache->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX projection = *static_cast<const D3DXMATRIX*>(cache->GetTransform(D3DTS_PROJECTION));
    D3DXMATRIX inverseViewProjection;
    D3DXMATRIX viewProjection = view * projection;
    D3DXMATRIX inverseView;
    if (!D3DXMatrixInverse(&inverseViewProjection, nullptr, &viewProjection) ||
        !D3DXMatrixInverse(&inverseView, nullptr, &view))
        return false;
    // Turns the pixel into projection space, the reverse of GetScreenRect: (400, 150) in an 800 by
    // 600 viewport gives (0, 0.5). A depth of 2 lies past the far plane's 1, and under a
    // perspective projection it maps behind the eye: with planes at 1 and 100, view depth comes
    // out near -1.02.
    const D3DXVECTOR3 screen(static_cast<float>(x) / viewport.Width * 2.0f - 1.0f,
                             1.0f - static_cast<float>(y) / viewport.Height * 2.0f, 2.0f);
    D3DXVECTOR3 farPoint;
    D3DXVec3TransformCoord(&farPoint, &screen, &inverseViewProjection);
    const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 cameraPosition;
    // The camera sits at the origin of view space, so the inverse view matrix takes zero to its
    // world position.
    D3DXVec3TransformCoord(&cameraPosition, &zero, &inverseView);
    const D3DXVECTOR3 d = farPoint - cameraPosition;
    // As the unprojected point lies behind the eye on the same line through the pixel, the
    // opposite direction looks into the scene. For the same reason a hit in front has a negative
    // dot product with d and gets a positive distance.
    const D3DXVECTOR3 ray = -d;
    for (Mesh* mesh : m_Meshes)
    {
        // A mesh the last frame found outside the view cannot be what the user points at.
        if (mesh->IsFrustumTestOn() && !mesh->IsInFrustum(false))
            continue;
        D3DXVECTOR3 point;
        if (!mesh->IntersectRay(&point, nullptr, cameraPosition, ray, m_WorldMatrix))
            continue;
        if (distance)
        {
            const D3DXVECTOR3 toHit = point - cameraPosition;
            const float length = D3DXVec3Length(&toHit);
            *distance = D3DXVec3Dot(&toHit, &d) < 0.0f ? length : -length;
        }
        return true;
    }
    return false;
}

namespace
{
// One object of a recursive clone in progress: what the recursion kept on its stack.
struct CloneStep
{
    // Null until the copy has been made, and again once a refused copy is deleted, so that the
    // cleanup in Clone skips the step.
    GeomObject* copy;
    // The source's children as they were when its clone began.
    std::vector<Object*> children;
    // When this reaches the number of children, the step's copy is ready to be offered to the
    // scene.
    std::size_t next;
    // Where the copies of this object's subtree begin in the clone's list of finished copies.
    std::size_t firstFinished;
};
} // namespace

// Returns the copy of this object, or null if the scene refuses it. A refused child is discarded
// with its subtree while the rest of the clone goes on. For A with children B and C the order is:
// copy A, copy B, register B, copy C, register C, register A.
GeomObject* GeomObject::Clone(const std::string& suffix, Scene* scene, Object* newParent, bool, bool ownVertexBuffers,
                              bool attach, bool recursive)
{
    // A stack of its own in place of recursion: a chain of any depth is copied in the recursive order. Each object
    // is copied, given its materials and attached, then its children are cloned, then the scene takes it.
    std::vector<CloneStep> steps;
    // Every copy whose subtree is done and that stands, each after the copies of its subtree. Without attach a
    // child's copies hang under the source's children, not under the child's copy, so a failure must find each one
    // here; going through the list in order, no copy is discarded before the copies that may hang under it.
    std::vector<GeomObject*> finished;
    try
    {
        // The step goes on the stack before its copy exists. If growing the stack throws, no copy
        // has been made that nobody holds.
        steps.push_back({nullptr, m_Children, 0, 0});
        steps.back().copy = CopyForClone(suffix, scene, newParent, ownVertexBuffers, attach);
        for (;;)
        {
            CloneStep& step = steps.back();
            if (recursive && step.next < step.children.size())
            {
                Object* child = step.children[step.next++];
                if (child->GetType() != ObjectTypeGeomObject)
                    continue;
                GeomObject* source = static_cast<GeomObject*>(child);
                // Read out first, because the push below may move the steps in memory and leave
                // the step reference dangling.
                GeomObject* parentCopy = step.copy;
                steps.push_back({nullptr, source->m_Children, 0, finished.size()});
                steps.back().copy = source->CopyForClone(suffix, scene, parentCopy, ownVertexBuffers, attach);
                continue;
            }
            GeomObject* copy = step.copy;
            if (scene && attach && !scene->AddObject(copy))
            {
                // The name is taken: nothing of this clone may stay behind, linked under a parent with no owner.
                // The copies of its subtree hang under it and go with it.
                step.copy = nullptr;
                DiscardClone(copy, scene);
                // DiscardClone has just deleted these copies along with their parent; left in the
                // list, they would be deleted again if a later step threw.
                finished.resize(step.firstFinished);
                copy = nullptr;
            }
            if (steps.size() == 1)
                return copy;
            // Listed while its step still holds it, so that a failure to list it still finds it.
            if (copy)
                finished.push_back(copy);
            steps.pop_back();
        }
    }
    catch (...)
    {
        // Copying a material or a child failed: nothing of the half-built clone stays behind. The finished copies
        // go first, each before its parent; then the copies still on the stack, the deepest first.
        for (GeomObject* copy : finished)
            DiscardClone(copy, scene);
        for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        {
            if (step->copy)
                DiscardClone(step->copy, scene);
        }
        throw;
    }
}

// Copies one object without its children. With a scene, its meshes get materials named with the
// suffix; with attach, the copy is linked under the new parent, or beside the source if none is
// given. If this throws, the copy is already gone.
GeomObject* GeomObject::CopyForClone(const std::string& suffix, Scene* scene, Object* newParent, bool ownVertexBuffers,
                                     bool attach)
{
    GeomObject* copy = new GeomObject(*this, m_Name + suffix, ownVertexBuffers);
    try
    {
        if (scene)
        {
            for (Mesh* mesh : copy->m_Meshes)
            {
                Material* source = mesh->GetMaterial();
                if (!source)
                    continue;
                const std::string wanted = source->GetName() + suffix;
                // Looking up the name first lets meshes that shared a material share its copy:
                // with the suffix _2, the first mesh using wood creates wood_2 and the second
                // finds it.
                Material* material = scene->FindMaterial(wanted);
                if (!material)
                {
                    // The pointer owns the new material until the scene has taken it, so an
                    // exception from AddMaterial does not leak it.
                    std::unique_ptr<Material> made(source->Clone(wanted));
                    scene->AddMaterial(wanted, made.get());
                    material = made.release();
                }
                mesh->SetMaterial(material);
            }
        }
        if (attach)
        {
            Object* parent = newParent ? newParent : m_pParent;
            if (parent)
                parent->AddChild(copy);
        }
    }
    catch (...)
    {
        DiscardClone(copy, scene);
        throw;
    }
    return copy;
}

void GeomObject::DiscardClone(GeomObject* copy, Scene* scene)
{
    // Children first: the copies of the children were registered under the copy before the scene refused it.
    std::vector<Object*> subtree;
    // The nodes are collected first, since deleting them during the walk would pull the tree away
    // from under it. Going through the list backwards then reaches descendants before their
    // ancestors.
    copy->WalkDescendants([&subtree](Object* node, std::size_t) {
        subtree.push_back(node);
        return true;
    });
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
    {
        Object* node = *it;
        if (scene)
            scene->RemoveObject(node);
        // Unlinked before the delete, so that the parent is not left with a pointer to a dead
        // child.
        if (node->GetParent())
            node->GetParent()->RemoveChild(node);
        delete node;
    }
    // A child's copy that failed later was registered already; a refused one is not found by pointer.
    if (scene)
        scene->RemoveObject(copy);
    if (copy->GetParent())
        copy->GetParent()->RemoveChild(copy);
    delete copy;
}

// The cast checks the actual type, so null or information that belongs to another kind of object
// gives null.
GeomObject* GeomObject::FromInformation(CObjectInformation* information)
{
    Information* own = dynamic_cast<Information*>(information);
    return own ? own->m_pOwner : nullptr;
}

// Sums this object's own meshes; children are not included.
int GeomObject::Information::GetVertexCount()
{
    int count = 0;
    for (Mesh* mesh : m_pOwner->m_Meshes)
        count += mesh->GetVertexCount();
    return count;
}

int GeomObject::Information::GetFaceCount()
{
    int count = 0;
    for (Mesh* mesh : m_pOwner->m_Meshes)
        count += mesh->GetTriangleCount();
    return count;
}
