#pragma once
// What the culling and octree tests share: the camera planes a test sets, and objects as boxes.
#include "Engine/Camera.h"

#include "SceneGraphTestSupport.h"

#include <string>

// Sets the current camera planes for the life of the object.
class PlanesScope
{
  public:
    explicit PlanesScope(const FrustumPlanes& planes) : m_Saved(g_CurrentFrustumPlanes)
    {
        g_CurrentFrustumPlanes = planes;
    }
    ~PlanesScope() { g_CurrentFrustumPlanes = m_Saved; }

  private:
    FrustumPlanes m_Saved;
};

// Every plane 0 to the last value, as planes made without values are.
inline FrustumPlanes ZeroPlanes()
{
    return FrustumPlanes{};
}

// An axis box between two corners, as one triangle spanning them (flat where the corners share a coordinate).
inline ScenePack::GeomObject BoxRecord(const std::string& name, const D3DXVECTOR3& low, const D3DXVECTOR3& high)
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), name, "", Translation(0, 0, 0));
    FillMesh(record.add_meshframe()->add_mesh(), {low, high, D3DXVECTOR3(low.x, high.y, low.z)}, {0, 1, 2});
    return record;
}
