#pragma once
// One rectangle of a grass area's sub-area grid: the copies placed in it and the box around them, drawn or skipped
// with one draw call.
#include "GrassInstance.h"

#include <d3dx9math.h>

#include <vector>

class GrassArea;
class Scene;

class GrassSubArea
{
  public:
    GrassSubArea(Scene* scene, GrassArea* area, float minX, float minY, float maxX, float maxY);

    void AddInstance(const D3DXVECTOR3& point, float scale);
    // Borders included.
    bool Contains(const D3DXVECTOR3& point) const;
    // The box over the copies, widened by the sample's own size.
    void UpdateBox(const D3DXVECTOR3& sampleMin, const D3DXVECTOR3& sampleMax);
    const GrassInstance* GetInstance(int index) const;
    void ClearInstances();
    // Distance from the camera to the nearest corner; the largest float without corners.
    void UpdateDistance(const D3DXVECTOR3& camera);
    // Visible unless some plane of the current view has every corner behind it; kept in m_bVisible.
    bool UpdateVisibility();
    // The box's twelve edges as white lines of the debug overlay.
    void DrawBox();

    Scene* m_pScene;
    GrassArea* m_pArea;
    int m_nInstanceCount = 0;
    std::vector<GrassInstance> m_Instances;
    float m_fMinX;
    float m_fMinY;
    float m_fMinZ = 3.4028235e38f;
    float m_fMaxX;
    float m_fMaxY;
    float m_fMaxZ = 1.17549435e-38f;
    std::vector<D3DXVECTOR3> m_Corners;
    bool m_bVisible = true;
    float m_fDistance = 0.0f;
};

// Far before near.
bool CompareSubAreaDistance(const GrassSubArea* a, const GrassSubArea* b);
// The eight corners of a box: the four of its low face (low x low y, high x low y, high x high y, low x high y),
// then the same four at its high z.
std::vector<D3DXVECTOR3> MakeBoxCorners(const D3DXVECTOR3& low, const D3DXVECTOR3& high);
// True when some plane of the current view frustum has every corner behind it (or on it), or there are none.
bool CornersOutsideFrustum(const std::vector<D3DXVECTOR3>& corners);
// The twelve edges of an eight-corner box as white lines of the debug overlay.
void DrawBoxEdges(const std::vector<D3DXVECTOR3>& corners);
