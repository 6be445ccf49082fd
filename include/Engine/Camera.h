#pragma once
// A scene node that turns the world into a picture: view and projection, the six frustum planes of their product,
// and, once applied, the current camera of the device. It looks along the negative z axis of its world matrix; the
// world is Z-up and views and projections are left-handed.
#include "Engine/CLocalTimer.h"
#include "Engine/Map.h"
#include "Engine/Object.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <vector>

namespace ScenePack
{
class Camera;
} // namespace ScenePack

class Scene;

// Planes (a, b, c, d) in the order left, right, top, bottom, near, far; a point is inside when every
// a*x + b*y + c*z + d is at least 0. Not normalised.
struct FrustumPlanes
{
    // D3DXPLANE's own default constructor leaves its floats unset, so each plane is given its zero.
    D3DXPLANE planes[6] = {D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f), D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f),
                           D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f), D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f),
                           D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f), D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f)};
};

class Camera : public Object, public Map::CViewSource
{
  public:
    explicit Camera(const std::string& name);
    // The projection comes from the record; a projection that does not give finite parameters is logged and the
    // defaults stay.
    explicit Camera(const ScenePack::Camera& record);
    Camera(const Camera& source, const std::string& name);
    Camera& operator=(const Camera& other);
    // The process-wide pointers to the camera are cleared with it, and every scene that holds it forgets it.
    ~Camera() override;

    int GetType() override { return ObjectTypeCamera; }
    const D3DXVECTOR3& GetPosition() override;

    // Makes this the current camera: view and projection on the device, frustum planes published.
    virtual void Apply(IDirect3DDevice9* device);
    virtual void SetLocalPosition(const D3DXVECTOR3& position);
    void UpdateViewMatrix() override;
    const D3DXMATRIX& GetViewMatrix() const override { return m_ViewMatrix; }
    const D3DXMATRIX& GetProjectionMatrix() const { return m_ProjectionMatrix; }

    void SetFov(float fov);
    // Eases from the current field of view to the new one over the duration, on the frame clock.
    void SetFov(float fov, float duration);
    void SetNearPlane(float nearPlane);
    void SetFarPlane(float farPlane);
    void SetAspect(float aspect);
    void SetOrthoSize(float width, float height);
    void SetOrthographic(bool orthographic);
    void SetHorizontalFov(bool horizontal);
    float GetFov() const { return m_Fov; }
    float GetNearPlane() const { return m_NearPlane; }
    float GetFarPlane() const { return m_FarPlane; }
    float GetAspect() const { return m_Aspect; }
    float GetOrthoWidth() const { return m_OrthoWidth; }
    float GetOrthoHeight() const { return m_OrthoHeight; }
    bool IsOrthographic() const { return m_bOrthographic; }
    bool IsFovTransitionRunning() const { return m_FovTransitionDuration > 0.0f; }
    void UpdateProjection();

    void SetTargetObject(Object* object);
    void SetTargetPoint(const D3DXVECTOR3& point);
    void ClearTarget();
    Object* GetTargetObject() const { return m_pTargetObject; }
    D3DXVECTOR3 GetTargetPosition();

    void LockHeight();
    void UnlockHeight() { m_bHeightLocked = false; }
    void SetExchangeYZ(bool exchange) { m_bExchangeYZ = exchange; }
    void SetReflection(bool reflection) { m_bReflection = reflection; }
    void SetReflectionPlane(const D3DXPLANE& plane);

    D3DXVECTOR3 GetDirection();
    D3DXVECTOR3 GetUp();
    const D3DXVECTOR3& GetRight() const { return m_Right; }
    const FrustumPlanes& UpdateFrustum();
    const FrustumPlanes& GetFrustumPlanes() const { return m_Frustum; }
    void GetPickRay(float x, float y, D3DXVECTOR3& direction);
    bool GetEulerAngles(float& ax, float& ay, float& az) const;

    // Scenes that hold the camera as their current or published one, whether they list it or not; each says when
    // it lets the camera go or goes first.
    void AddScene(Scene* scene);
    void RemoveScene(Scene* scene);

  protected:
    void UpdateFovTransition();
    void InitTail();

    Object* m_pTargetObject = nullptr;
    D3DXVECTOR3 m_TargetPoint = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    bool m_bTargetPoint = false;
    float m_LockedHeight = 0.0f;
    bool m_bHeightLocked = false;
    bool m_bHeightSaved = false;
    FrustumPlanes m_Frustum = {};
    bool m_bReflection = false;
    bool m_bOrthographic = false;
    alignas(16) D3DXMATRIX m_FlipMatrix;
    alignas(16) D3DXMATRIX m_ReflectionMatrix;
    alignas(16) D3DXMATRIX m_ProjectionMatrix;
    alignas(16) D3DXMATRIX m_ViewMatrix;
    D3DXVECTOR3 m_Up = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 m_Right = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    float m_Fov = D3DX_PI / 2.0f;
    float m_FovTransitionDuration = 0.0f;
    CLocalTimer m_FovClock;
    float m_TargetFov = 0.0f;
    float m_StartFov = 0.0f;
    float m_NearPlane = 10.0f;
    float m_FarPlane = 10000.0f;
    float m_Aspect = 1.3333334f;
    bool m_bExchangeYZ = false;
    bool m_bCursorCaptured = false;
    POINT m_CapturedCursor = {0, 0};
    bool m_bHorizontalFov = false;
    float m_OrthoWidth = 1.0f;
    float m_OrthoHeight = 1.0f;
    // GetPosition's answer with Y and Z exchanged.
    D3DXVECTOR3 m_ExchangedPosition;

  private:
    // The scenes that hold this camera, not those of the camera it was copied from.
    struct SceneHolders
    {
        SceneHolders() = default;
        SceneHolders(const SceneHolders&) {}
        SceneHolders& operator=(const SceneHolders&) { return *this; }
        std::vector<Scene*> scenes;
    };
    SceneHolders m_Holders;
};

// The camera applied last (never reset) and its planes as of that Apply.
Camera* GetCurrentCamera();
const FrustumPlanes& GetCurrentFrustumPlanes();
extern Camera* g_CurrentCamera;
extern FrustumPlanes g_CurrentFrustumPlanes;

// Frustum planes of a combined view x projection matrix.
FrustumPlanes ExtractFrustumPlanes(const D3DXMATRIX& viewProjection);
