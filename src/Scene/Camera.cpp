/*
 * Builds a camera's view and projection matrices and publishes its frustum planes for culling. The
 * projection setters rebuild their matrix at once, while UpdateViewMatrix advances a running
 * field-of-view change and derives the view from the world matrix or from a target. Apply runs
 * that update, hands both matrices to the device cache and writes g_CurrentCamera and
 * g_CurrentFrustumPlanes, so readers of these globals see the camera applied last. On destruction
 * the camera has its scenes and other holders drop it.
 */
#include "Engine/Camera.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CObjectInformationList.h"
#include "Engine/Log.h"
#include "Engine/MaxNoiseModifier.h"
#include "Engine/Scene.h"
#include "Engine/TimeUtils.h"

#include "Scene.pb.h"

#include <algorithm>
#include <cmath>

Camera* g_CurrentCamera = nullptr;
FrustumPlanes g_CurrentFrustumPlanes = {};

namespace
{
const float kEpsilon = 1.1920929e-7f;

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    return length > kEpsilon ? v / length : v;
}

bool AllFinite(std::initializer_list<float> values)
{
    for (float v : values)
    {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}
} // namespace

Camera* GetCurrentCamera()
{
    return g_CurrentCamera;
}

const FrustumPlanes& GetCurrentFrustumPlanes()
{
    return g_CurrentFrustumPlanes;
}

// A row vector times m gives clip x, y, z and w, and a point is inside while -w <= x <= w, -w <= y
// <= w and 0 <= z <= w. Each plane is one such test, positive inside: x = 3 with w = 2 gives 2 - 3
// = -1 on the right plane. The planes are not normalised, so their values are not distances.
FrustumPlanes ExtractFrustumPlanes(const D3DXMATRIX& m)
{
    // Column k of the matrix, combined with the fourth column by the sign.
    auto plane = [&m](int k, float sign) {
        return D3DXPLANE(m._14 + sign * m.m[0][k], m._24 + sign * m.m[1][k], m._34 + sign * m.m[2][k],
                         m._44 + sign * m.m[3][k]);
    };
    FrustumPlanes planes;
    planes.planes[0] = plane(0, 1.0f);
    planes.planes[1] = plane(0, -1.0f);
    planes.planes[2] = plane(1, -1.0f);
    planes.planes[3] = plane(1, 1.0f);
    // The near plane is the third column alone, since Direct3D clip depth starts at 0 and not at
    // -w.
    planes.planes[4] = D3DXPLANE(m._13, m._23, m._33, m._43);
    planes.planes[5] = plane(2, -1.0f);
    return planes;
}

Camera::Camera(const std::string& name) : Object(name), m_FovClock(-1.0f, 0.0f, GetGlobalTimer())
{
    D3DXMatrixIdentity(&m_ViewMatrix);
    InitTail();
}

// Recovers the camera's parameters by solving the stored projection matrix for them. _44 tells the
// kinds apart: 1 in an orthographic matrix, 0 in a perspective one.
Camera::Camera(const ScenePack::Camera& record) : Object(record.object()), m_FovClock(-1.0f, 0.0f, GetGlobalTimer())
{
    D3DXMatrixIdentity(&m_ViewMatrix);
    D3DXMATRIX p;
    CopyMatrix(p, record.projectionmatrix());
    // A zero scale or a depth row of a far plane at infinity gives no usable parameters: the defaults stay.
    const bool orthographic = p._44 > 0.0f;
    if (p._11 == 0.0f || p._22 == 0.0f || p._33 == 0.0f || (!orthographic && p._33 == 1.0f))
    {
        LogPrintf(&g_MainLog,
                  "Error: camera %s has a projection that gives no view (_11 %g, _22 %g, _33 %g), defaults kept\n",
                  m_Name.c_str(), p._11, p._22, p._33);
    }
    else
    {
        const float aspect = p._22 / p._11;
        // _22 is the cotangent of half the angle: 1 gives 2 * atan(1), or 90 degrees.
        const float fov = 2.0f * std::atan(1.0f / p._22);
        float width = 0.0f;
        float height = 0.0f;
        float nearPlane;
        float farPlane;
        if (orthographic)
        {
            height = 2.0f / p._22;
            width = 2.0f / p._11;
            nearPlane = -p._43 / p._33;
            farPlane = nearPlane + 1.0f / p._33;
        }
        else
        {
            // Here _33 = far / (far - near) and _43 = -near * _33. Planes at 1 and 101 give 1.01
            // and -1.01, from which -1.01 / -0.01 = 101 and (1 - 1 / 1.01) * 101 = 1 come back.
            farPlane = p._43 / (1.0f - p._33);
            nearPlane = (1.0f - 1.0f / p._33) * farPlane;
        }
        // Members are set only if all values are finite, so a bad record never mixes with the
        // defaults.
        if (AllFinite({aspect, fov, width, height, nearPlane, farPlane}))
        {
            m_Aspect = aspect;
            m_Fov = fov;
            m_bOrthographic = orthographic;
            if (orthographic)
            {
                m_OrthoWidth = width;
                m_OrthoHeight = height;
            }
            m_NearPlane = nearPlane;
            m_FarPlane = farPlane;
        }
        else
        {
            LogPrintf(&g_MainLog, "Error: camera %s has a projection with infinite parameters, defaults kept\n",
                      m_Name.c_str());
        }
    }
    InitTail();
}

Camera::Camera(const Camera& source, const std::string& name) : Object(source, name), m_FovClock(source.m_FovClock)
{
    // Everything of the camera but the object part, which the copying constructor of Object has set up.
    const std::vector<Object*> children = m_Children;
    Object* parent = m_pParent;
    const std::string ownName = m_Name;
    const std::vector<ObjectModifier*> modifiers = m_Modifiers;
    const bool hasChildren = m_bHasChildren;
    const std::string parentName = m_ParentName;
    *this = source;
    // The assignment overwrote the Object members too, so the links, name and modifiers given by
    // the base constructor are put back. A new Object member that must differ between copies has
    // to be saved and restored here as well.
    m_Children = children;
    m_pParent = parent;
    m_Name = ownName;
    m_Modifiers = modifiers;
    m_bHasChildren = hasChildren;
    m_ParentName = parentName;
}

Camera& Camera::operator=(const Camera& other) = default;

Camera::~Camera()
{
    // A scene may hold a camera it does not list (taken out, or made current by the host): it goes on without one.
    // Each scene's forgetting calls back here: the list is emptied first.
    std::vector<Scene*> scenes;
    scenes.swap(m_Holders.scenes);
    for (Scene* scene : scenes)
        scene->ForgetCamera(this);
    if (g_CurrentCamera == this)
        g_CurrentCamera = nullptr;
    if (Object::GetCamera() == this)
        Object::SetCamera(nullptr);
    if (MaxNoiseModifier::GetSceneCamera() == this)
        MaxNoiseModifier::SetSceneCamera(nullptr);
    Map::ForgetViewSource(this);
    // The information panel may measure from this camera; the list is gone already when cameras outlive it at exit.
    if (CObjectInformationList* panel = CObjectInformationList::GetExisting())
        panel->ForgetCamera(this);
}

void Camera::AddScene(Scene* scene)
{
    if (scene && std::find(m_Holders.scenes.begin(), m_Holders.scenes.end(), scene) == m_Holders.scenes.end())
        m_Holders.scenes.push_back(scene);
}

void Camera::RemoveScene(Scene* scene)
{
    m_Holders.scenes.erase(std::remove(m_Holders.scenes.begin(), m_Holders.scenes.end(), scene),
                           m_Holders.scenes.end());
}

void Camera::InitTail()
{
    UpdateProjection();
    // A reflection reverses the winding of triangles; this second mirroring, in y after the view,
    // turns it back.
    D3DXMatrixScaling(&m_FlipMatrix, 1.0f, -1.0f, 1.0f);
    const D3DXPLANE ground(0.0f, 0.0f, 1.0f, 0.0f);
    D3DXMatrixReflect(&m_ReflectionMatrix, &ground);
    m_FovClock.SetSpeed(-1.0f);
    m_FovTransitionDuration = 0.0f;
    m_pTargetObject = nullptr;
    m_bTargetPoint = false;
}

const D3DXVECTOR3& Camera::GetPosition()
{
    const D3DXVECTOR3& position = Object::GetPosition();
    if (!m_bExchangeYZ)
        return position;
    // Held in a member because a reference is returned; the next call overwrites it.
    m_ExchangedPosition = D3DXVECTOR3(position.x, position.z, position.y);
    return m_ExchangedPosition;
}

// Takes the position in the order GetPosition returns: with the exchange on, (1, 2, 3) is stored
// as (1, 3, 2), with the height in _43.
void Camera::SetLocalPosition(const D3DXVECTOR3& position)
{
    m_LocalMatrix._41 = position.x;
    m_LocalMatrix._42 = m_bExchangeYZ ? position.z : position.y;
    m_LocalMatrix._43 = m_bExchangeYZ ? position.y : position.z;
    UpdateHierarchy();
}

void Camera::UpdateProjection()
{
    float fov = m_Fov;
    // Keeps the width of a 4:3 picture when the aspect changes. A 90 degree field at aspect 1.7778
    // becomes 2 * atan(1.3333 / 1.7778), about 73.7 degrees; at 4:3 it stays as it is.
    if (m_bHorizontalFov)
        fov = 2.0f * std::atan2(std::tan(m_Fov / 2.0f) * 1.3333334f, m_Aspect);
    if (m_bOrthographic)
        D3DXMatrixOrthoLH(&m_ProjectionMatrix, m_OrthoWidth, m_OrthoHeight, m_NearPlane, m_FarPlane);
    else
        D3DXMatrixPerspectiveFovLH(&m_ProjectionMatrix, fov, m_Aspect, m_NearPlane, m_FarPlane);
}

void Camera::SetFov(float fov)
{
    m_Fov = fov;
    UpdateProjection();
}

void Camera::SetFov(float fov, float duration)
{
    if (duration < kEpsilon)
    {
        SetFov(fov);
        return;
    }
    // Starting from the present value lets a new transition take over from a running one without a
    // jump. The clock runs backwards from duration to 0.
    m_StartFov = m_Fov;
    m_TargetFov = fov;
    m_FovClock.SetTime(duration);
    m_FovTransitionDuration = duration;
    UpdateProjection();
}

void Camera::UpdateFovTransition()
{
    if (!(m_FovTransitionDuration > kEpsilon))
        return;
    const float remaining = static_cast<float>(m_FovClock.GetTime());
    if (remaining > 0.0f)
    {
        const float x = remaining / m_FovTransitionDuration;
        const float t = 0.5f - 0.5f * std::cos(D3DX_PI * x);
        m_Fov = (1.0f - t) * m_TargetFov + t * m_StartFov;
    }
    else
    {
        m_Fov = m_TargetFov;
        m_FovTransitionDuration = 0.0f;
    }
    UpdateProjection();
}

void Camera::SetNearPlane(float nearPlane)
{
    m_NearPlane = nearPlane;
    UpdateProjection();
}

void Camera::SetFarPlane(float farPlane)
{
    m_FarPlane = farPlane;
    UpdateProjection();
}

void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    UpdateProjection();
}

void Camera::SetOrthoSize(float width, float height)
{
    m_OrthoWidth = width;
    m_OrthoHeight = height;
    UpdateProjection();
}

void Camera::SetOrthographic(bool orthographic)
{
    m_bOrthographic = orthographic;
    UpdateProjection();
}

void Camera::SetHorizontalFov(bool horizontal)
{
    m_bHorizontalFov = horizontal;
    UpdateProjection();
}

// Object and point targets replace each other, and null leaves no target. The object is only
// borrowed and is read at each view update, so it must live as long as it is the target.
void Camera::SetTargetObject(Object* object)
{
    m_pTargetObject = object;
    m_bTargetPoint = false;
}

void Camera::SetTargetPoint(const D3DXVECTOR3& point)
{
    m_TargetPoint = point;
    m_bTargetPoint = true;
    m_pTargetObject = nullptr;
}

void Camera::ClearTarget()
{
    m_pTargetObject = nullptr;
    m_bTargetPoint = false;
}

D3DXVECTOR3 Camera::GetTargetPosition()
{
    if (m_pTargetObject)
        return m_pTargetObject->GetPosition();
    if (m_bTargetPoint)
        return m_TargetPoint;
    return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

// The height is not taken here but at the next UpdateViewMatrix; calling this again takes a new
// one.
void Camera::LockHeight()
{
    m_bHeightLocked = true;
    m_bHeightSaved = false;
}

void Camera::SetReflectionPlane(const D3DXPLANE& plane)
{
    D3DXMatrixReflect(&m_ReflectionMatrix, &plane);
}

// Besides building the view, each call advances the field-of-view transition and writes the locked
// height into the world matrix, so both are settled before the view is derived.
void Camera::UpdateViewMatrix()
{
    UpdateFovTransition();
    if (m_bHeightLocked)
    {
        if (m_bHeightSaved)
        {
            m_WorldMatrix._43 = m_LockedHeight;
        }
        else
        {
            m_LockedHeight = m_WorldMatrix._43;
            m_bHeightSaved = true;
        }
    }
    if (m_pTargetObject || m_bTargetPoint)
    {
        // The look-at runs with world x and y exchanged; exchanging the rows back gives a view of the Z-up world.
        const D3DXVECTOR3 t = GetTargetPosition();
        const D3DXVECTOR3 eye(m_WorldMatrix._42, m_WorldMatrix._41, m_WorldMatrix._43);
        const D3DXVECTOR3 at(t.y, t.x, t.z);
        const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
        D3DXMatrixLookAtLH(&m_ViewMatrix, &eye, &at, &up);
        for (int column = 0; column < 3; ++column)
            std::swap(m_ViewMatrix.m[0][column], m_ViewMatrix.m[1][column]);
    }
    else
    {
        // The camera looks along its negative z axis while a Direct3D view looks along positive z,
        // so the third row is negated in a copy. A matrix without an inverse gives the identity
        // view.
        D3DXMATRIX world = m_WorldMatrix;
        world._31 = -world._31;
        world._32 = -world._32;
        world._33 = -world._33;
        if (!D3DXMatrixInverse(&m_ViewMatrix, nullptr, &world))
            D3DXMatrixIdentity(&m_ViewMatrix);
    }
    // The order matters: world points are mirrored first, then viewed, then flipped in y.
    if (m_bReflection)
        m_ViewMatrix = m_ReflectionMatrix * m_ViewMatrix * m_FlipMatrix;
    m_Up = Normalized(D3DXVECTOR3(m_ViewMatrix._12, m_ViewMatrix._22, m_ViewMatrix._32));
    m_Right = Normalized(D3DXVECTOR3(m_ViewMatrix._11, m_ViewMatrix._21, m_ViewMatrix._31));
}

void Camera::Apply(IDirect3DDevice9*)
{
    g_CurrentCamera = this;
    UpdateViewMatrix();
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    if (cache->GetDevice())
    {
        cache->SetTransform(D3DTS_VIEW, &m_ViewMatrix);
        cache->SetTransform(D3DTS_PROJECTION, &m_ProjectionMatrix);
    }
    // View times projection leads from world to clip space, so the planes are in world space. They
    // are updated even without a device.
    m_Frustum = ExtractFrustumPlanes(m_ViewMatrix * m_ProjectionMatrix);
    g_CurrentFrustumPlanes = m_Frustum;
}

// Runs a full view update, with its effects on the transition and the locked height. The third
// view column is the look direction; it is not normalised here.
D3DXVECTOR3 Camera::GetDirection()
{
    UpdateViewMatrix();
    return D3DXVECTOR3(m_ViewMatrix._13, m_ViewMatrix._23, m_ViewMatrix._33);
}

D3DXVECTOR3 Camera::GetUp()
{
    UpdateViewMatrix();
    return m_bExchangeYZ ? D3DXVECTOR3(m_Up.x, m_Up.z, m_Up.y) : m_Up;
}

// Uses the matrices as they stand: it neither rebuilds the view nor touches
// g_CurrentFrustumPlanes.
const FrustumPlanes& Camera::UpdateFrustum()
{
    m_Frustum = ExtractFrustumPlanes(m_ViewMatrix * m_ProjectionMatrix);
    return m_Frustum;
}

void Camera::GetPickRay(float x, float y, D3DXVECTOR3& direction)
{
    D3DXMATRIX viewProjection = m_ViewMatrix * m_ProjectionMatrix;
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &viewProjection))
        D3DXMatrixIdentity(&inverse);
    // x and y run from 0 to 1 from the top left: (0, 0) becomes (-1, 1) and the middle (0, 0). In
    // perspective, depth -100 is a point just before the eye, about 0.01 away for planes at 1 and
    // 101, and still on the ray.
    const D3DXVECTOR3 screen(2.0f * x - 1.0f, 1.0f - 2.0f * y, -100.0f);
    D3DXVECTOR3 world;
    D3DXVec3TransformCoord(&world, &screen, &inverse);
    direction = Normalized(world - GetPosition());
}

// Expects a world matrix without scale. The signs run against the D3DX rotation functions: a world
// made by D3DXMatrixRotationZ with 0.5 gives az = -0.5. When _13 reaches 1 or -1, x and z turn
// about the same line, so the whole turn goes into ax, az is 0 and false is returned.
bool Camera::GetEulerAngles(float& ax, float& ay, float& az) const
{
    const D3DXMATRIX& w = m_WorldMatrix;
    if (w._13 > -1.0f && w._13 < 1.0f)
    {
        ax = std::atan2(-w._23, w._33);
        ay = std::asin(w._13);
        az = std::atan2(-w._12, w._11);
        return true;
    }
    ax = w._13 <= -1.0f ? -std::atan2(w._21, w._22) : std::atan2(w._21, w._22);
    ay = w._13 <= -1.0f ? -D3DX_PI / 2.0f : D3DX_PI / 2.0f;
    az = 0.0f;
    return false;
}
