/*
 * Takes the entry's bounds from its object's bounding box, or logs an error and collapses them to
 * the origin when the object has no meshes.
 */
#include "Engine/StaticEntry.h"

#include "Engine/GeomObject.h"
#include "Engine/Log.h"

void StaticEntry::UpdateBoundingPoints()
{
    if (m_pObject->GetMeshCount() == 0)
    {
        LogPrintf(&g_MainLog,
                  "Error while updating bounding points for static object %s, object doesn't contain meshes.\n",
                  m_pObject->GetName().c_str());
        m_Max = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        m_Min = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        return;
    }
    m_Max = m_pObject->GetBoundingBoxMax(false);
    m_Min = m_pObject->GetBoundingBoxMin(false);
}
