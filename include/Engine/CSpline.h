#pragma once
// A Catmull-Rom spline through a list of points, one curve piece between each two neighbours, with cumulative
// distances so that positions can be asked for by the distance travelled from the first point.
#include <d3dx9.h>

#include <memory>
#include <vector>

#include "Engine/CCatmullRomCurve.h"
#include "Engine/PathPoint.h"

class CSpline
{
  public:
    struct TSplineSegment
    {
        float start;
        float end;
        CCatmullRomCurve curve;
    };

    CSpline();

    // Every change of the points marks the spline changed; the next query builds it again.
    void AddPoint(const D3DXVECTOR3& position);
    // Appends a point as it is (its distance is written again by the next build).
    void AddPathPoint(const PathPoint& point);
    void RemovePoint(size_t index);
    size_t GetPointCount() const { return m_Points.size(); }
    // Index out of range: logged, a zero point.
    PathPoint GetPoint(size_t index) const;
    const std::vector<PathPoint>& GetPoints() const { return m_Points; }
    // Empties points and segments.
    void Clear();
    void MarkChanged() { m_bChanged = true; }
    bool IsChanged() const { return m_bChanged; }

    bool Build();
    bool GetPositionAtDistance(float distance, D3DXVECTOR3& out);
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    // The last point's distance; 0 without points.
    float GetLength();
    // The point at straight-line distance radius from the point at the given distance, further along the spline;
    // the last point when the spline ends first.
    D3DXVECTOR3 GetPointAtChordDistance(float distance, float radius);
    const std::vector<std::shared_ptr<TSplineSegment>>& GetSegments() const { return m_Segments; }

    void DrawDebug(const D3DXCOLOR& color);

  private:
    void AddSegment(size_t endPoint, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                    const D3DXVECTOR3& p3);

    std::vector<PathPoint> m_Points;
    D3DXVECTOR3 m_Direction;
    // Copies share the segment objects.
    std::vector<std::shared_ptr<TSplineSegment>> m_Segments;
    bool m_bChanged;
};
