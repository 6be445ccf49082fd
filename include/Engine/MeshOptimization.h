#pragma once
// Reordering of indexed triangle lists for the post-transform vertex cache, in place of D3DX's OptimizeFaces and
// OptimizeVertices: Wine's D3DX lacks the one and only reverses the faces in the other, so every machine uses this.
#include <windows.h>

#include <d3d9.h>

// faceRemap gets faceCount entries: new triangle j is old triangle faceRemap[j]. Indices are 16-bit unless
// indices32 is set. D3DERR_INVALIDCALL for a null pointer or an index past the vertices.
HRESULT OptimizeFaces(const void* indices, UINT faceCount, UINT vertexCount, BOOL indices32, DWORD* faceRemap);

// vertexRemap gets vertexCount entries: old vertex i moves to position vertexRemap[i]. Vertices go in the order the
// triangles first use them; vertices no triangle uses follow in their old order.
HRESULT OptimizeVertices(const void* indices, UINT faceCount, UINT vertexCount, BOOL indices32, DWORD* vertexRemap);
