/*
 * Shifts an object along the world axes by noise, because the translation comes after the world
 * matrix.
 */
#include "Engine/CNoiseTranslation.h"

#include "Engine/Object.h"

void CNoiseTranslation::Apply(Object* object)
{
    if (!object)
        return;
    const D3DXVECTOR3 d = Evaluate();
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, d.x, d.y, d.z);
    object->SetWorldMatrix(object->GetWorldMatrix() * translation);
}
