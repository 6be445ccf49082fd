#include "Engine/GeomObject.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/DXUtil.h"
#include "Engine/Light.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/ScenePackage.h"
#include "Engine/SoftwareMesh.h"

#include "Scene.pb.h"

#include <algorithm>
#include <cfloat>

GeomObject* g_CurrentGeomObject = nullptr;

namespace
{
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
        target.time = static_cast<float>(frame.time()) * 0.001f;
        m_MeshPlayback.AddFrameTime(target.time);
        for (int k : kept)
        {
            SoftwareMesh* mesh = nullptr;
            if (k < frame.mesh_size() && (c == 0 || CheckMesh(frame.mesh(k), m_Name, static_cast<unsigned>(k))))
            {
                mesh = new SoftwareMesh(frame.mesh(k));
                mesh->AddRef();
            }
            target.meshes.push_back(mesh);
        }
    }
    ComputeLocalBounds();
}

GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool ownVertexBuffers)
    : Object(source, name), m_Information(this), m_ExcludedLights(source.m_ExcludedLights),
      m_bHasExcludedLights(source.m_bHasExcludedLights), m_MeshFrames(source.m_MeshFrames),
      m_bVisible(source.m_bVisible), m_bAmbientColorSet(source.m_bAmbientColorSet),
      m_AmbientColor(source.m_AmbientColor), m_DebugFlags(source.m_DebugFlags),
      m_bOcclusionTested(source.m_bOcclusionTested), m_bOctreeCullable(source.m_bOctreeCullable),
      m_bHiddenByOctree(source.m_bHiddenByOctree), m_LocalBoxMin(source.m_LocalBoxMin),
      m_LocalBoxMax(source.m_LocalBoxMax)
{
    m_Information.SetPickable(source.m_Information.IsPickable());
    for (int i = 0; i < source.m_MeshPlayback.GetFrameCount(); ++i)
        m_MeshPlayback.AddFrameTime(source.m_MeshPlayback.GetFrameTime(i));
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
        copy->SetOwner(this, static_cast<std::uint32_t>(m_Meshes.size()));
        AddMesh(copy);
    }
}

GeomObject::~GeomObject()
{
    if (g_CurrentGeomObject == this)
        g_CurrentGeomObject = nullptr;
    for (Mesh* mesh : m_Meshes)
        mesh->Release();
    for (MeshFrame& frame : m_MeshFrames)
    {
        for (SoftwareMesh* mesh : frame.meshes)
        {
            if (mesh)
                mesh->Release();
        }
    }
}

void GeomObject::PlayMeshAnimation(unsigned fromMs, unsigned toMs, float startOffsetMs, float speed, int loopCount,
                                   bool rewindOnFinish)
{
    if (m_MeshPlayback.GetFrameCount() < 2 || fromMs >= toMs)
        return;
    const float start = static_cast<float>(fromMs) * 0.001f;
    const float end = static_cast<float>(toMs) * 0.001f;
    if (!m_MeshPlayback.Play(start, end, speed, loopCount, rewindOnFinish, startOffsetMs * 0.001f))
        return;
    m_PreviousMeshAnimationTime = start;
    if (m_bStatic)
        OnTransformChanged();
    // The vertices are rewritten every frame from now on.
    for (Mesh* mesh : m_Meshes)
        mesh->SetVertexBufferUsage(mesh->GetBufferUsage() | D3DUSAGE_DYNAMIC);
}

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

int GeomObject::GetFirstMeshFrameTime() const
{
    if (m_MeshPlayback.GetFrameCount() == 0)
        return 0;
    return static_cast<int>(m_MeshPlayback.GetFrameTime(0) * 1000.0f);
}

int GeomObject::GetLastMeshFrameTime() const
{
    const int count = m_MeshPlayback.GetFrameCount();
    if (count == 0)
        return 0;
    return static_cast<int>(m_MeshPlayback.GetFrameTime(count - 1) * 1000.0f);
}

int GeomObject::GetCurrentMeshFrameTime()
{
    int frame = 0;
    m_MeshPlayback.GetTime(&frame, nullptr, nullptr);
    if (frame < 0 || frame >= m_MeshPlayback.GetFrameCount())
        return 0;
    return static_cast<int>(m_MeshPlayback.GetFrameTime(frame) * 1000.0f);
}

void GeomObject::AddMeshAnimationEvent(float time, const std::function<void(int, GeomObject*, float)>& callback,
                                       int value)
{
    m_MeshAnimationEvents.push_back({time, callback, value});
}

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
    const size_t eventCount = m_MeshAnimationEvents.size();
    for (size_t i = 0; i < eventCount && i < m_MeshAnimationEvents.size(); ++i)
    {
        const float e = m_MeshAnimationEvents[i].time;
        if (e < start || e > start + duration)
            continue;
        const bool fires = (a > p && p < e && e <= a) || (p > a && (e > p || e <= a)) || e == a;
        // An event without a callback is a placeholder, not a reason to stop the frame.
        if (fires && m_MeshAnimationEvents[i].callback)
        {
            const MeshAnimationEvent event = m_MeshAnimationEvents[i];
            event.callback(event.value, this, a);
        }
    }
    m_PreviousMeshAnimationTime = a;

    if (m < 0 || static_cast<size_t>(m) + 1 >= m_MeshFrames.size())
        return;
    const MeshFrame& from = m_MeshFrames[static_cast<size_t>(m)];
    const MeshFrame& to = m_MeshFrames[static_cast<size_t>(m) + 1];
    for (size_t k = 0; k < to.meshes.size() && k < m_Meshes.size(); ++k)
    {
        // A frame's mesh that failed its checks leaves that mesh as it is.
        if (k < from.meshes.size() && from.meshes[k] && to.meshes[k])
            m_Meshes[k]->BlendVertices(f, from.meshes[k], to.meshes[k]);
    }
}

void GeomObject::AddMesh(Mesh* mesh)
{
    mesh->AddRef();
    m_Meshes.push_back(mesh);
}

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

bool GeomObject::IsTransparent()
{
    if (m_Meshes.empty() || !m_Meshes[0]->GetMaterial())
        return false;
    return m_Meshes[0]->GetMaterial()->HasAlphaMap();
}

void GeomObject::RenderMesh(IDirect3DDevice9* device, std::size_t meshIndex)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    if (!cache->GetDevice())
        return;
    if (meshIndex >= m_Meshes.size() || !m_bVisible || (m_bOctreeCullable && m_bHiddenByOctree))
    {
        // Hidden objects still show their debug drawing.
        if (m_DebugFlags != 0)
        {
            cache->PushStates();
            cache->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
            DrawDebug(meshIndex);
            cache->PopStates();
        }
        return;
    }
    g_CurrentGeomObject = this;
    cache->SetTransform(D3DTS_WORLD, &m_WorldMatrix);
    cache->PushStates();
    if (m_bAmbientColorSet)
        cache->SetRenderState(D3DRS_AMBIENT, m_AmbientColor);
    m_Meshes[meshIndex]->Render(device);
    if (m_DebugFlags != 0)
        DrawDebug(meshIndex);
    cache->PopStates();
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
            D3DXVECTOR3 direction(m_WorldMatrix.m[axis][0], m_WorldMatrix.m[axis][1], m_WorldMatrix.m[axis][2]);
            D3DXVec3Normalize(&direction, &direction);
            debug->DrawLine(position, position + s_DebugAxisLength * direction, colors[axis]);
        }
    }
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
                const float x = std::min(std::max(screen.x, 0.0f), width - 1.0f);
                const float y = std::min(std::max(screen.y, 0.0f), height - 1.0f);
                const float textWidth = static_cast<float>(debug->GetTextWidth(m_Name));
                const float lineHeight = static_cast<float>(debug->GetFontLineHeight());
                debug->PrintAlignedText(static_cast<unsigned>(x), static_cast<unsigned>(y),
                                        x + textWidth > width ? 1.0f : 0.0f, y + lineHeight > height ? 1.0f : 0.0f,
                                        m_Name, D3DXCOLOR(1, 0.7f, 0.7f, 1), false);
            }
        }
    }
    if (m_DebugFlags & kDebugBox)
    {
        const D3DXVECTOR3& a = m_LocalBoxMin;
        const D3DXVECTOR3& b = m_LocalBoxMax;
        const D3DXVECTOR3 local[8] = {{a.x, a.y, b.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z},
                                      {a.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z}};
        D3DXVECTOR3 corners[8];
        for (int i = 0; i < 8; ++i)
            D3DXVec3TransformCoord(&corners[i], &local[i], &m_WorldMatrix);
        debug->DrawBoxCorners(corners, D3DXCOLOR(1, 1, 1, 1));
    }
}

void GeomObject::SetVisible(bool visible, bool recursive)
{
    m_bVisible = visible;
    if (!recursive)
        return;
    for (Object* child : m_Children)
    {
        if (child->GetType() == ObjectTypeGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
    }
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

void GeomObject::ReplaceMaterial(Material* newMaterial, Material* oldMaterial)
{
    for (Mesh* mesh : m_Meshes)
    {
        if (mesh->GetMaterial() == oldMaterial)
            mesh->SetMaterial(newMaterial);
    }
}

void GeomObject::SetAlphaRef(DWORD value)
{
    for (Mesh* mesh : m_Meshes)
    {
        if (Material* material = mesh->GetMaterial())
            material->SetAlphaRef(value);
    }
}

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

void GeomObject::AddExcludedLight(Light* light)
{
    m_ExcludedLights.push_back(light);
    m_bHasExcludedLights = true;
}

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
        for (Object* child : m_Children)
        {
            if (child->GetType() != ObjectTypeGeomObject)
                continue;
            const D3DXVECTOR3 corner = static_cast<GeomObject*>(child)->GetBoundingBoxMin(true);
            D3DXVec3Minimize(&result, &result, &corner);
        }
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
        for (Object* child : m_Children)
        {
            if (child->GetType() != ObjectTypeGeomObject)
                continue;
            const D3DXVECTOR3 corner = static_cast<GeomObject*>(child)->GetBoundingBoxMax(true);
            D3DXVec3Maximize(&result, &result, &corner);
        }
    }
    return result;
}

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
    const D3DXVECTOR3 screen(static_cast<float>(x) / viewport.Width * 2.0f - 1.0f,
                             1.0f - static_cast<float>(y) / viewport.Height * 2.0f, 2.0f);
    D3DXVECTOR3 farPoint;
    D3DXVec3TransformCoord(&farPoint, &screen, &inverseViewProjection);
    const D3DXVECTOR3 zero(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 cameraPosition;
    D3DXVec3TransformCoord(&cameraPosition, &zero, &inverseView);
    const D3DXVECTOR3 d = farPoint - cameraPosition;
    const D3DXVECTOR3 ray = -d;
    for (Mesh* mesh : m_Meshes)
    {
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

GeomObject* GeomObject::Clone(const std::string& suffix, Scene* scene, Object* newParent, bool, bool ownVertexBuffers,
                              bool attach, bool recursive)
{
    const std::vector<Object*> children = m_Children;
    GeomObject* copy = new GeomObject(*this, m_Name + suffix, ownVertexBuffers);
    if (scene)
    {
        for (Mesh* mesh : copy->m_Meshes)
        {
            Material* source = mesh->GetMaterial();
            if (!source)
                continue;
            const std::string wanted = source->GetName() + suffix;
            Material* material = scene->FindMaterial(wanted);
            if (!material)
            {
                material = source->Clone(wanted);
                scene->AddMaterial(wanted, material);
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
    if (recursive)
    {
        for (Object* child : children)
        {
            if (child->GetType() == ObjectTypeGeomObject)
                static_cast<GeomObject*>(child)->Clone(suffix, scene, copy, true, ownVertexBuffers, attach, true);
        }
    }
    if (scene && attach)
        scene->AddObject(copy);
    return copy;
}

GeomObject* GeomObject::FromInformation(CObjectInformation* information)
{
    Information* own = dynamic_cast<Information*>(information);
    return own ? own->m_pOwner : nullptr;
}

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
