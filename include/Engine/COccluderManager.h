#pragma once
// Authored occluder quads ("Occluder" in an object's name). Every frame the quads in view get five planes that
// bound the space hidden behind them from the camera; a mesh wholly inside that space of one quad is not drawn.
#include <windows.h>

#include <d3dx9math.h>

#include <vector>

class Camera;
class GeomObject;
struct FrustumPlanes;

class COccluderManager
{
  public:
    struct Occluder
    {
        // D3DX's vectors and planes leave their floats unset when made without values, so each starts at zero.
        // Mesh space in the registered list, world space in the active list.
        D3DXVECTOR3 corners[4] = {D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f),
                                  D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
        GeomObject* object = nullptr;
        // Zero in the registered list; the hiding planes of this frame in the active list. A point is hidden by
        // a plane when its value is at most 0.
        D3DXPLANE planes[5] = {D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f), D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f),
                               D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f), D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f),
                               D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f)};
    };

    COccluderManager() = default;
    // The occluders' objects forget this manager.
    ~COccluderManager();
    COccluderManager(const COccluderManager&) = delete;
    COccluderManager& operator=(const COccluderManager&) = delete;

    // The corners come from the box of the object's first mesh; an object without meshes is not taken.
    void AddOccluder(GeomObject* object);
    // Every record of the object leaves both lists. An object removed from its scene stays an occluder; this is
    // for one that is deleted, which the next update would otherwise read.
    void RemoveOccluder(GeomObject* object);
    // Keeps the occluders in view of the camera (applied this frame) and builds their planes.
    void Update(Camera* camera);
    // Whether every point lies behind all five planes of one active occluder.
    bool Hides(const D3DXVECTOR3* points, size_t count) const;

    const std::vector<Occluder>& GetOccluders() const { return m_Occluders; }
    const std::vector<Occluder>& GetActiveOccluders() const { return m_ActiveOccluders; }
    void Enable() { m_bEnabled = true; }
    // The planes of the last frame go too: nothing stays hidden behind a switched-off culler.
    void Disable()
    {
        m_bEnabled = false;
        m_ActiveOccluders.clear();
    }
    bool IsEnabled() const { return m_bEnabled; }
    bool IsActive() const { return m_bEnabled && m_pCamera; }
    Camera* GetCamera() const { return m_pCamera; }

  private:
    std::vector<Occluder> m_Occluders;
    std::vector<Occluder> m_ActiveOccluders;
    bool m_bEnabled = false;
    const FrustumPlanes* m_pFrustumPlanes = nullptr;
    D3DXVECTOR3 m_CameraPosition = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    Camera* m_pCamera = nullptr;
};
