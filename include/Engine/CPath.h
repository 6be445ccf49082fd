#pragma once
// The route a scripted unit follows: a curve in world space (z up) on which a position and a direction can be
// asked for at a distance from its start. Built from script points, from a node path on the surface net, as a
// straight line, as a circle or arc round a centre, or as a short connection from one path onto another.
#include <d3dx9.h>

#include <functional>
#include <vector>

#include "Engine/CBezierPath.h"
#include "Engine/PathPoint.h"

class CDebugInfo;
class CSurface;
class CUnit;
class NetNode;
class Object;
class UnitManager;

class CPath
{
  public:
    enum Type
    {
        TypeNone = 0,
        TypeSmooth = 1,
        TypePolyline = 2,
        TypeLine = 3,
        TypeCircle = 4
    };
    enum CircleDirection
    {
        Clockwise = 1,
        CounterClockwise = 2
    };

    CPath();

    // Every build switches looping off first (Resample excepted); the caller switches it on again where wanted.
    // 2 or 3 points give a polyline, more a smooth path.
    bool BuildCustomPath(const std::vector<D3DXVECTOR3>& points);
    bool BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points);
    // Paths over the surface net; false without a ready surface or when the search finds no way.
    bool BuildNetPath(NetNode* from, NetNode* to);
    bool BuildNetPathFromPoint(const D3DXVECTOR3& start, NetNode* goal);
    // Ends at the exact target (x and y of the target, height of its node).
    bool BuildNetPathToPoint(const D3DXVECTOR3& start, const D3DXVECTOR3& target);
    bool BuildLinePath(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
    // direction: Clockwise (1) or CounterClockwise (2) seen from above; the radius is 1.01 x |start - centre|.
    bool BuildCirclePath(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int direction, float angleSpan);
    // A smooth turn round the centre through 11 points.
    bool BuildArcPath(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    bool BuildArcPathAroundObjects(const D3DXVECTOR3& start, Object* centre, Object* end);
    // Replaces this path by a connection from the position at distance onto newPath; rejoinDistance (may be
    // null) receives the distance on newPath where the connection ends. A transition length of 0 gives a
    // straight line to the nearest sampled position of newPath and leaves rejoinDistance unwritten.
    bool BuildIntermediatePath(float distance, CPath* newPath, float* rejoinDistance, float transitionLength);
    // Rebuilds the path through count positions taken along it; keeps the looping flag.
    bool Resample(int count);

    // False beyond the end or when no position can be computed. With looping on, a distance beyond the length
    // is first wrapped, and the caller's variable receives the wrapped value.
    bool GetPositionAtDistance(float& distance, D3DXVECTOR3& out);
    float GetLength();
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    const D3DXVECTOR3& GetPosition() const { return m_Position; }
    // The nearest of 31 positions sampled evenly along the path.
    bool FindNearestPosition(const D3DXVECTOR3& point, D3DXVECTOR3& outPosition, float& outDistance);
    // Samples the path ahead up to limit; true when a sample cannot be computed or another unit of the manager
    // stands there (UnitManager::IsPositionOccupied for the asking unit; no manager, no other units).
    bool IsBlockedAhead(const CUnit* unit, const UnitManager* manager, float limit, int samples);
    // The same with any occupancy test.
    bool IsBlockedAhead(const std::function<bool(const D3DXVECTOR3&)>& isOccupied, float limit, int samples);
    // True when the path ends within limit (a sample up to it cannot be computed).
    bool EndsWithin(float limit, int samples);

    void SetSurface(CSurface* surface) { m_pSurface = surface; }
    CSurface* GetSurface() const { return m_pSurface; }
    void SetSnapToSurface(bool snap) { m_bSnapToSurface = snap; }
    bool GetSnapToSurface() const { return m_bSnapToSurface; }
    void SetLoop(bool loop) { m_bLoop = loop; }
    bool GetLoop() const { return m_bLoop; }
    void DisableLoop() { m_bLoop = false; }
    void SetUseSmoothPath(bool use) { m_bUseSmoothPath = use; }
    bool GetUseSmoothPath() const { return m_bUseSmoothPath; }

    int GetType() const { return m_Type; }
    const std::vector<NetNode*>& GetNetNodes() const { return m_NetNodes; }
    const std::vector<PathPoint>& GetPolyline() const { return m_Polyline; }
    CBezierPath& GetBezier() { return m_Bezier; }
    const D3DXVECTOR3& GetLineStart() const { return m_LineStart; }
    const D3DXVECTOR3& GetLineEnd() const { return m_LineEnd; }
    const D3DXVECTOR3& GetCircleCentre() const { return m_CircleCentre; }
    float GetCircleRadius() const { return m_CircleRadius; }
    float GetCircleStartAngle() const { return m_CircleStartAngle; }
    float GetCircleAngleSpan() const { return m_CircleAngleSpan; }
    int GetCircleDirection() const { return m_CircleDirection; }

    void DrawDebug(CDebugInfo* debugInfo);
    // Type 0 and every list emptied; the surface and the three flags stay.
    void Clear();

  private:
    bool PolylinePosition(float distance, D3DXVECTOR3& out);
    bool LinePosition(float distance, D3DXVECTOR3& out);
    bool CirclePosition(float distance, D3DXVECTOR3& out);
    // Puts the point on the ground when snapping is on; false when the surface knows no ground there.
    bool PlaceOnSurface(D3DXVECTOR3& point);
    void AppendPolylinePoint(const D3DXVECTOR3& point);
    float MarkerSize() const;

    CSurface* m_pSurface;
    std::vector<NetNode*> m_NetNodes;
    CBezierPath m_Bezier;
    std::vector<PathPoint> m_Polyline;
    D3DXVECTOR3 m_LineEnd;
    D3DXVECTOR3 m_LineStart;
    D3DXVECTOR3 m_Position;
    D3DXVECTOR3 m_Direction;
    int m_Type;
    D3DXVECTOR3 m_CircleCentre;
    float m_CircleRadius;
    float m_CircleStartAngle;
    float m_CircleAngleSpan;
    int m_CircleDirection;
    bool m_bSnapToSurface;
    bool m_bLoop;
    bool m_bUseSmoothPath;
};
