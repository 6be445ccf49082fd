#include "Engine/Object.h"

#include "Engine/CDebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/Log.h"
#include "Engine/MathUtils.h"
#include "Engine/ObjectModifier.h"

#include "Scene.pb.h"

#include <malloc.h>

#include <algorithm>
#include <new>

namespace
{
Camera* s_pBillboardCamera = nullptr;

const float kNormalizeEpsilon = 1.1920929e-7f;

// Shorter vectors stay as they are: a zero direction must not turn into NaNs.
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    return length > kNormalizeEpsilon ? v / length : v;
}

// The basis whose first three columns are the given axes.
D3DXMATRIX BasisFromColumns(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    return D3DXMATRIX(a.x, b.x, c.x, 0.0f, a.y, b.y, c.y, 0.0f, a.z, b.z, c.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

D3DXMATRIX Inverse(const D3DXMATRIX& m)
{
    D3DXMATRIX out;
    if (!D3DXMatrixInverse(&out, nullptr, &m))
        D3DXMatrixIdentity(&out);
    return out;
}
} // namespace

void CopyMatrix(D3DXMATRIX& out, const ScenePack::Matrix& matrix)
{
    D3DXMatrixIdentity(&out);
    if (matrix.values_size() < 16)
        return;
    for (int i = 0; i < 16; ++i)
        out.m[i / 4][i % 4] = matrix.values(i);
}

void LogMatrix(CLog* log, const D3DXMATRIX& m)
{
    for (int row = 0; row < 4; ++row)
        LogPrintf(log, "%f %f %f %f\n", m.m[row][0], m.m[row][1], m.m[row][2], m.m[row][3]);
}

void* Object::operator new(std::size_t size)
{
    void* pointer = _aligned_malloc(size, 16);
    if (!pointer)
        throw std::bad_alloc();
    return pointer;
}

void Object::operator delete(void* pointer)
{
    _aligned_free(pointer);
}

Object::Object(const std::string& name) : m_Name(name)
{
    D3DXMatrixIdentity(&m_LocalMatrix);
    D3DXMatrixIdentity(&m_WorldMatrix);
}

Object::Object(const Object& source, const std::string& name)
{
    *this = source;
    m_Name = name;
    m_Children.clear();
    m_bHasChildren = false;
    m_Modifiers.clear();
    m_pParent = nullptr;
    if (source.m_pParent)
        source.m_pParent->AddChild(this);
}

Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name())
{
    m_AnimationFrameTime = 1.0f / 30.0f;
    m_ParentName = properties.parentname();
    m_bUprightBillboard = true;
    if (m_Name.compare(0, 3, "bb3") == 0)
    {
        m_bBillboard = true;
        m_bCameraUpBillboard = true;
    }
    m_AnimTimeStart = properties.animtimestart();
    m_AnimTimeEnd = static_cast<std::uint32_t>(properties.animtimeend());
    if (properties.matrixframe_size() > 0)
        CopyMatrix(m_LocalMatrix, properties.matrixframe(0).matrix());
    if (properties.has_metadata())
    {
        // Authors type these by hand: a typo costs the object its properties, not the scene.
        try
        {
            m_UserProperties = nlohmann::json::parse(properties.metadata());
        }
        catch (const nlohmann::json::exception& error)
        {
            LogPrintf(&g_MainLog, "Error: object %s has malformed metadata, loaded without user properties (%s)\n",
                      m_Name.c_str(), error.what());
            m_UserProperties = nullptr;
        }
    }
}

Object& Object::operator=(const Object& other) = default;

Object::~Object() = default;

void Object::AddChild(Object* child)
{
    if (!child)
        return;
    if (child->m_pParent)
        child->m_pParent->RemoveChild(child);
    m_bHasChildren = true;
    child->m_pParent = this;
    child->m_ParentName = m_Name;
    m_Children.push_back(child);
}

void Object::RemoveChild(Object* child)
{
    auto found = std::find(m_Children.begin(), m_Children.end(), child);
    if (found != m_Children.end())
        m_Children.erase(found);
    m_bHasChildren = !m_Children.empty();
}

bool Object::HasChild(Object* object) const
{
    return std::find(m_Children.begin(), m_Children.end(), object) != m_Children.end();
}

void Object::ForEachDescendant(const std::function<void(Object*)>& callback)
{
    for (Object* child : m_Children)
        callback(child);
    for (Object* child : m_Children)
        child->ForEachDescendant(callback);
}

void Object::PrintHierarchy(const std::string& prefix)
{
    LogPrintf(&g_MainLog, "%s%s\n", prefix.c_str(), m_Name.c_str());
    for (Object* child : m_Children)
        child->PrintHierarchy(prefix + "\t");
}

const D3DXVECTOR3& Object::GetPosition()
{
    return *reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._41);
}

const D3DXVECTOR3& Object::GetLocalPosition()
{
    return *reinterpret_cast<const D3DXVECTOR3*>(&m_LocalMatrix._41);
}

void Object::OnTransformChanged()
{
    m_bStatic = false;
    for (Object* child : m_Children)
        child->OnTransformChanged();
}

bool Object::SetShowDebugInfo(bool show)
{
    m_bShowDebugInfo = show;
    return true;
}

void Object::SetLocalPosition(const D3DXVECTOR3& position)
{
    m_LocalMatrix._41 = position.x;
    m_LocalMatrix._42 = position.y;
    m_LocalMatrix._43 = position.z;
    m_bStatic = false;
}

void Object::SetWorldMatrix(const D3DXMATRIX& matrix)
{
    m_WorldMatrix = matrix;
    if (m_bStatic)
        OnTransformChanged();
}

void Object::SetCamera(Camera* camera)
{
    s_pBillboardCamera = camera;
}

Camera* Object::GetCamera()
{
    return s_pBillboardCamera;
}

void Object::UpdateWorldTransform(const D3DXMATRIX& parentWorld)
{
    if (m_bStatic)
        return;
    m_WorldMatrix = m_LocalMatrix * parentWorld;
    if (m_bBillboard && s_pBillboardCamera)
        TurnToCamera(s_pBillboardCamera);
}

void Object::TurnToCamera(Camera* camera)
{
    const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
    const D3DXMATRIX& cameraWorld = camera->GetWorldMatrix();
    const D3DXVECTOR3 cameraPosition(cameraWorld._41, cameraWorld._42, cameraWorld._43);
    if (m_bCameraUpBillboard)
    {
        // Turn about the own Z axis so that the local Y axis follows the camera's up direction.
        const D3DXMATRIX inverseWorld = Inverse(m_WorldMatrix);
        const D3DXMATRIX& view = camera->GetViewMatrix();
        const D3DXVECTOR3 up(view._12, view._22, view._32);
        const D3DXVECTOR3 q = cameraPosition + D3DXVec3Length(&cameraPosition) * up;
        D3DXVECTOR3 localQ;
        D3DXVECTOR3 localCamera;
        D3DXVec3TransformCoord(&localQ, &q, &inverseWorld);
        D3DXVec3TransformCoord(&localCamera, &cameraPosition, &inverseWorld);
        const D3DXVECTOR3 u = Normalized(localQ - localCamera);
        const D3DXVECTOR3 v = Normalized(D3DXVECTOR3(-u.y, u.x, 0.0f));
        const D3DXVECTOR3 u2 = Normalized(D3DXVECTOR3(-v.y, v.x, 0.0f));
        m_WorldMatrix = Inverse(BasisFromColumns(v, u2, z)) * m_WorldMatrix;
    }
    else if (m_bUprightBillboard)
    {
        // Turn about the own Z axis so that the local Y axis points at the camera.
        const D3DXMATRIX c = cameraWorld * Inverse(m_WorldMatrix);
        const D3DXVECTOR3 a = Normalized(D3DXVECTOR3(c._41, c._42, 0.0f));
        const D3DXVECTOR3 x = Normalized(D3DXVECTOR3(c._42, -c._41, 0.0f));
        m_WorldMatrix = Inverse(BasisFromColumns(x, a, z)) * m_WorldMatrix;
    }
    else
    {
        // Free: local Y at the camera, local Z the camera's up made perpendicular to it; scale and position stay.
        const D3DXVECTOR3 position(m_WorldMatrix._41, m_WorldMatrix._42, m_WorldMatrix._43);
        const D3DXVECTOR3 f = Normalized(cameraPosition - position);
        const D3DXVECTOR3 up = camera->GetUp();
        D3DXVECTOR3 r;
        D3DXVec3Cross(&r, &f, &up);
        r = Normalized(r);
        D3DXVECTOR3 u2;
        D3DXVec3Cross(&u2, &r, &f);
        u2 = Normalized(u2);
        D3DXMATRIX scale;
        D3DXMatrixScaling(&scale, D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._11)),
                          D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._21)),
                          D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&m_WorldMatrix._31)));
        D3DXMATRIX translation;
        D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
        m_WorldMatrix = Inverse(BasisFromColumns(r, f, u2)) * scale * translation;
    }
}

void Object::RunModifiers()
{
    if (m_bShowDebugInfo)
        DrawDebugInfo();
    // Modifiers may queue others while they run; those join after the walk.
    const size_t count = m_Modifiers.size();
    for (size_t i = 0; i < count && i < m_Modifiers.size(); ++i)
        m_Modifiers[i]->Apply(this);
    if (!m_PendingModifiers.empty())
    {
        m_Modifiers.insert(m_Modifiers.end(), m_PendingModifiers.begin(), m_PendingModifiers.end());
        m_PendingModifiers.clear();
    }
}

void Object::UpdateHierarchy()
{
    // Depth first with a stack of our own: a package may hang thousands of objects in one chain.
    struct Level
    {
        Object* node;
        size_t next;
    };
    std::vector<Level> levels;
    RunModifiers();
    levels.push_back({this, 0});
    while (!levels.empty())
    {
        Object* node = levels.back().node;
        const size_t index = levels.back().next++;
        if (!node->m_bHasChildren || index >= node->m_Children.size())
        {
            levels.pop_back();
            continue;
        }
        Object* child = node->m_Children[index];
        child->UpdateMeshAnimation();
        child->UpdateWorldTransform(node->m_WorldMatrix);
        child->RunModifiers();
        levels.push_back({child, 0});
    }
}

void Object::DrawDebugInfo()
{
    const D3DXVECTOR3 position = GetPosition();
    const D3DXCOLOR colors[3] = {D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 1, 0, 1), D3DXCOLOR(0, 0, 1, 1)};
    for (int axis = 0; axis < 3; ++axis)
    {
        const D3DXVECTOR3 direction =
            Normalized(D3DXVECTOR3(m_WorldMatrix.m[axis][0], m_WorldMatrix.m[axis][1], m_WorldMatrix.m[axis][2]));
        CDebugInfo::GetInstance()->DrawLine(position, position + 10.0f * direction, colors[axis]);
    }
}

void Object::RemoveModifier(ObjectModifier* modifier)
{
    auto found = std::find(m_Modifiers.begin(), m_Modifiers.end(), modifier);
    if (found != m_Modifiers.end())
        m_Modifiers.erase(found);
}

ObjectModifier* Object::GetModifier(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Modifiers.size()))
        return nullptr;
    return m_Modifiers[static_cast<size_t>(index)];
}

ObjectModifier* Object::FindModifier(const std::string& name, int ordinal) const
{
    // Ordinal n picks the (n+1)-th modifier of that name.
    for (ObjectModifier* modifier : m_Modifiers)
    {
        if (modifier->GetName() != name)
            continue;
        if (ordinal == 0)
            return modifier;
        --ordinal;
    }
    return nullptr;
}

float Object::GetDistanceTo(float x, float y, float z)
{
    const D3DXVECTOR3 d = GetPosition() - D3DXVECTOR3(x, y, z);
    return FastSqrt(D3DXVec3LengthSq(&d));
}

float Object::GetLocalDistanceTo(float x, float y, float z)
{
    const D3DXVECTOR3 d = GetLocalPosition() - D3DXVECTOR3(x, y, z);
    return FastSqrt(D3DXVec3LengthSq(&d));
}
