/*
 * Scales an object along its own axes by noise factors multiplied in front of its world matrix.
 */
#include "Engine/CNoiseScale.h"

#include "Engine/Object.h"

void CNoiseScale::Apply(Object* object)
{
    if (!object)
        return;
    const D3DXVECTOR3 d = Evaluate();
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, d.x, d.y, d.z);
    object->SetWorldMatrix(scaling * object->GetWorldMatrix());
}
