#pragma once
// Small Direct3D 9 helpers beside the application frame.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

// "D3DFMT_" and the enumerator name; "UNKNOWN FORMAT" for values without one.
const char* D3DFormatToString(D3DFORMAT format);

// Turns a Windows cursor into the device's hardware cursor.
HRESULT CopyCursorToDevice(IDirect3DDevice9* device, HCURSOR cursor);
// The A8R8G8B8 scratch surface CopyCursorToDevice hands the device (transparent where the AND mask is set) and the
// cursor's hotspot; the caller releases the surface.
HRESULT MakeCursorSurface(IDirect3DDevice9* device, HCURSOR cursor, IDirect3DSurface9** out, POINT* hotspot);

bool IsDepthFormatSupported(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT depthFormat);
bool IsTextureFormatSupported(IDirect3D9* d3d, D3DFORMAT adapterFormat, DWORD usage, D3DFORMAT format);

void FillMaterial(D3DMATERIAL9& material, float r, float g, float b, float a);
void FillLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z);
// Left-handed look-at from the origin towards cube face 0 to 5 (+X, -X, +Y, -Y, +Z, -Z).
D3DXMATRIX GetCubeFaceViewMatrix(D3DXMATRIX* out, DWORD face);
