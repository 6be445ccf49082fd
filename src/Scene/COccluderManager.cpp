/*
 * Decides whether a set of world-space points is wholly covered by one registered object's quad as
 * seen from the camera. Registration stores four corners in object space; Update moves them into
 * world space, drops quads outside the frustum and builds five planes for each one left. Hides
 * reads only that active list, and Update reads g_CurrentFrustumPlanes, so those planes have to be
 * current first. Objects and manager are linked both ways, and removal and destruction cut the
 * link.
 */
#include "Engine/COccluderManager.h"

#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/MeshGeometry.h"
#include "Engine/Mesh.h"

#include <algorithm>

COccluderManager::~COccluderManager()
{
    for (const Occluder& occluder : m_Occluders)
        occluder.object->RemoveOccluderManager(this);
}

void COccluderManager::RemoveOccluder(GeomObject* object)
{
    auto same = [object](const Occluder& occluder) { return occluder.object == object; };
    m_Occluders.erase(std::remove_if(m_Occluders.begin(), m_Occluders.end(), same), m_Occluders.end());
    m_ActiveOccluders.erase(std::remove_if(m_ActiveOccluders.begin(), m_ActiveOccluders.end(), same),
                            m_ActiveOccluders.end());
    if (object)
        object->RemoveOccluderManager(this);
}

void COccluderManager::AddOccluder(GeomObject* object)
{
    if (!object || object->GetMeshCount() == 0)
        return;
    // The identity matrix asks for the box in object space; Update applies the world matrix of the
    // moment, so a moving occluder needs no new registration.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 m;
    D3DXVECTOR3 M;
    object->GetMesh(0)->GetBoundingBoxMin(&m, &identity);
    object->GetMesh(0)->GetBoundingBoxMax(&M, &identity);
    Occluder occluder = {};
    occluder.corners[0] = D3DXVECTOR3(m.x, m.y, m.z);
    occluder.corners[1] = D3DXVECTOR3(m.x, M.y, M.z);
    occluder.corners[2] = D3DXVECTOR3(M.x, M.y, M.z);
    occluder.corners[3] = D3DXVECTOR3(M.x, m.y, M.z);
    occluder.object = object;
    m_Occluders.push_back(occluder);
    object->AddOccluderManager(this);
    m_bEnabled = true;
}

void COccluderManager::Update(Camera* camera)
{
    if (!m_bEnabled)
        return;
    // Cleared before the camera test, so after a null camera Hides finds no occluder and returns
    // false.
    m_ActiveOccluders.clear();
    m_pCamera = camera;
    m_pFrustumPlanes = &g_CurrentFrustumPlanes;
    if (!camera)
        return;
    const D3DXVECTOR3 c = camera->GetPosition();
    m_CameraPosition = c;
    for (const Occluder& occluder : m_Occluders)
    {
        Occluder active = occluder;
        D3DXVECTOR3* w = active.corners;
        for (int i = 0; i < 4; ++i)
            D3DXVec3TransformCoord(&w[i], &occluder.corners[i], &occluder.object->GetWorldMatrix());
        bool inView = true;
        for (const D3DXPLANE& plane : m_pFrustumPlanes->planes)
        {
            // One corner in front is enough to pass this plane; a quad is dropped when all four
            // fail the same one.
            bool anyInFront = false;
            for (int i = 0; i < 4; ++i)
                anyInFront = anyInFront || PlaneValue(plane, w[i]) > 0.0f;
            if (!anyInFront)
            {
                inView = false;
                break;
            }
        }
        if (!inView)
            continue;
        D3DXPLANE quad;
        D3DXPlaneFromPoints(&quad, &w[0], &w[3], &w[1]);
        D3DXPLANE* p = active.planes;
        // Hidden points are positive on none of the five planes: the quad plane faces the camera,
        // and the sides run from the camera through the edges. With the quad at z = 0 and the
        // camera at z = 5, a point at z = -1 lies at -1 on the quad plane. Seen from the other
        // side, the windings are reversed.
        if (PlaneValue(quad, c) > 0.0f)
        {
            p[0] = quad;
            D3DXPlaneFromPoints(&p[1], &c, &w[1], &w[0]);
            D3DXPlaneFromPoints(&p[2], &c, &w[3], &w[2]);
            D3DXPlaneFromPoints(&p[3], &c, &w[2], &w[1]);
            D3DXPlaneFromPoints(&p[4], &c, &w[0], &w[3]);
        }
        else
        {
            D3DXPlaneFromPoints(&p[0], &w[0], &w[1], &w[3]);
            D3DXPlaneFromPoints(&p[1], &c, &w[2], &w[3]);
            D3DXPlaneFromPoints(&p[2], &c, &w[0], &w[1]);
            D3DXPlaneFromPoints(&p[3], &c, &w[1], &w[2]);
            D3DXPlaneFromPoints(&p[4], &c, &w[3], &w[0]);
        }
        m_ActiveOccluders.push_back(active);
    }
}

bool COccluderManager::Hides(const D3DXVECTOR3* points, size_t count) const
{
    for (const Occluder& occluder : m_ActiveOccluders)
    {
        // A single occluder must cover all the points; two that cover half each hide nothing. With
        // count 0 the first active occluder counts as hiding.
        bool hidden = true;
        for (size_t i = 0; i < count && hidden; ++i)
        {
            for (const D3DXPLANE& plane : occluder.planes)
            {
                if (PlaneValue(plane, points[i]) > 0.0f)
                {
                    hidden = false;
                    break;
                }
            }
        }
        if (hidden)
            return true;
    }
    return false;
}
