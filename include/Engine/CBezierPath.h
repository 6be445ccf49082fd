#pragma once
// A smooth path that grows one control point at a time as a chain of cubic Bezier pieces, each new piece starting
// in the middle of the one before; for queries it is resampled at nearly equal spacing into a spline.
#include <d3dx9.h>

#include <vector>

#include "Engine/CSpline.h"

class CBezierPath
{
  public:
    struct TBezierSegment
    {
        float start;
        float end;
        D3DXVECTOR3 a;
        D3DXVECTOR3 b;
        D3DXVECTOR3 c;
        D3DXVECTOR3 d;
    };

    CBezierPath();

    void AddPoint(const D3DXVECTOR3& position);
    // Empties control points, pieces and the spline; the path is no longer built.
    void Clear();
    void Build();
    bool IsBuilt() const { return m_bBuilt; }
    // Sets the number of spline samples per Bezier piece (at least 1) and builds.
    void SetSamplesPerSegment(int count);
    int GetSamplesPerSegment() const { return m_SamplesPerSegment; }

    bool GetBezierPositionAtDistance(float distance, D3DXVECTOR3& out);
    // Through the resampled spline; builds first when needed.
    bool GetPositionAtDistance(float distance, D3DXVECTOR3& out);
    // The resampled spline's length; builds first when needed.
    float GetLength();
    float GetBezierLength() const { return m_Length; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    size_t GetPointCount() const { return m_ControlPoints.size(); }
    const std::vector<D3DXVECTOR3>& GetControlPoints() const { return m_ControlPoints; }
    const std::vector<TBezierSegment>& GetSegments() const { return m_Segments; }
    CSpline& GetSpline() { return m_Spline; }

    void DrawDebug(const D3DXCOLOR& color);

  private:
    float MeasureSegment(const TBezierSegment& segment) const;
    // The point at the distance along the path on that piece; sets the direction.
    void PositionOnSegment(const TBezierSegment& segment, float distance, D3DXVECTOR3& out);

    std::vector<D3DXVECTOR3> m_ControlPoints;
    std::vector<TBezierSegment> m_Segments;
    float m_Length;
    int m_LengthSteps;
    CSpline m_Spline;
    bool m_bBuilt;
    int m_SamplesPerSegment;
    D3DXVECTOR3 m_Direction;
};
