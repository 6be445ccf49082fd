/*
 * Builds the matrix that carries a camera-space point through world space into the projector's
 * view and on to texture coordinates.
 */
#include "Engine/ProjectionMap.h"

ProjectionMap::ProjectionMap()
{
    D3DXMatrixIdentity(&m_TextureTransform);
}

void ProjectionMap::SetProjectionSize(float width, float height)
{
    m_ProjectionWidth = width;
    m_ProjectionHeight = height;
}

void ProjectionMap::UpdateTransform()
{
    Map::UpdateTransform();
    // The base update runs first because the offset is read from m_TextureTransform below, before
    // the product overwrites it.
    CViewSource* projector = GetProjector();
    CViewSource* camera = GetProjectionCamera();
    if (!projector || !camera)
        return;
    camera->UpdateViewMatrix();
    projector->UpdateViewMatrix();
    D3DXMATRIX inverseView;
    if (!D3DXMatrixInverse(&inverseView, nullptr, &camera->GetViewMatrix()))
        return;
    // Projector space to texture space, orthographically, with the animated offset.
    const D3DXMATRIX bias(0.5f / m_ProjectionWidth, 0, 0, 0, 0, -0.5f / m_ProjectionHeight, 0, 0, 0, 0, 1, 0,
                          m_TextureTransform._31 + 0.5f, m_TextureTransform._32 + 0.5f, 0, 1);
    // Row vectors go left to right: camera to world, world to projector, projector to texture.
    // With a projection width of 2, projector x of -2, 0 and 2 gives 0, 0.5 and 1 before the
    // offset.
    m_TextureTransform = inverseView * projector->GetViewMatrix() * bias;
    m_bChanged = true;
}
