#pragma once
// A static geometry object in the octree, with its world box as it was when the tree was built.
#include <windows.h>

#include <d3dx9math.h>

class GeomObject;

class StaticEntry
{
  public:
    explicit StaticEntry(GeomObject* object) : m_pObject(object) {}

    // The object's own world box (children apart); a point at the origin, logged, for an object without meshes.
    void UpdateBoundingPoints();

    GeomObject* GetObject() const { return m_pObject; }
    const D3DXVECTOR3& GetMax() const { return m_Max; }
    const D3DXVECTOR3& GetMin() const { return m_Min; }
    void SetBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax)
    {
        m_Min = boxMin;
        m_Max = boxMax;
    }

  private:
    GeomObject* m_pObject;
    D3DXVECTOR3 m_Max = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_Min = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
};
