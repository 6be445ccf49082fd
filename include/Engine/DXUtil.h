#pragma once
// Small Direct3D 9 jobs shared by the frame, the shell, the overlays and the scene: screen rectangles, the gamma
// ramp, projection to the screen and frustum tests, plus a few registry, string and bit helpers.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>

class Camera;

// Draws a textured rectangle in pre-transformed pixels; every state it changes is put back before it returns.
// The drawn alpha is the texture's alpha times alpha / 255.
void DrawScreenRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                    D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool blendEnable, D3DCOLOR color);
// DrawScreenRect with the usual SRCALPHA / INVSRCALPHA blending.
void DrawScreenRectAlpha(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                         bool blendEnable, D3DCOLOR color);

// Maps one gamma ramp entry to a new value; the low 16 bits of the result are used.
using GammaRampFunction = int (*)(WORD value, double factor);
int GammaRampLinear(WORD value, double factor);
int GammaRampPower(WORD value, double factor);
// The ramp saved at the first ApplyGammaRamp keeps the low byte of each entry, shifted up by 8 bits.
void KeepGammaRampLowBytes(D3DGAMMARAMP* ramp);
// Entries 2 to 255 of every channel through the ramp function; entries 0 and 1 as saved.
void MapGammaRamp(const D3DGAMMARAMP& saved, GammaRampFunction ramp, double factor, D3DGAMMARAMP* out);
// Sets the ramp of swap chain 0 from the ramp saved at the first call of the process, entries 2 to 255 mapped.
void ApplyGammaRamp(IDirect3DDevice9* device, GammaRampFunction ramp, double factor);

// Projects a world point through the cached view and projection to viewport pixels; z is not divided by w.
D3DXVECTOR3* ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* world);
// A point on a plane counts as inside.
bool PointInFrustum(const D3DXPLANE* planes, const D3DXVECTOR3& point);
// True when any corner of the cube lies inside the camera's frustum, its planes recomputed from the camera's current
// view and projection. A cube around the whole frustum has no corner inside and counts as outside.
bool IsCubeInFrustum(Camera& camera, const D3DXVECTOR3& centre, float halfSize);
float PlaneDistance(const D3DXPLANE& plane, const D3DXVECTOR3& point);
// Textures read from the main storage ("Bump.dds", the given name, "Environment.dds"), created on the state
// cache's device and counted as loaded; null when the file is missing, short or not a texture.
IDirect3DTexture9* CreateBumpTexture();
// 512 x 256, one level, managed pool; info may be null.
IDirect3DTexture9* CreateTextureFromStorage(const char* fileName, D3DXIMAGE_INFO* info);
IDirect3DCubeTexture9* CreateEnvironmentCubeTexture();
bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* out);
float CeilFloat(float value);

// Bits needed for n - 1, at least 1.
unsigned CeilLog2(uint32_t n);
// Index of the highest set bit; 0 for 0 and 1.
unsigned FloorLog2(uint32_t n);
uint64_t ReadTimeStampCounter();

namespace DXUtil
{
// Draws the texture over (0, 0) to (width, height) with alpha blending from a pooled dynamic vertex buffer; the
// states it sets stay in force. Nothing happens without a device or when the pools refuse the buffers.
void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture);

// Registry values on a key the caller opened; no registry view is selected. Reads fall back to the default.
HRESULT ReadRegString(HKEY key, const char* name, char* buffer, DWORD bufferSize, const char* defaultValue);
HRESULT WriteRegString(HKEY key, const char* name, const char* value);
HRESULT ReadRegDword(HKEY key, const char* name, DWORD* out, DWORD defaultValue);
HRESULT WriteRegDword(HKEY key, const char* name, DWORD value);
HRESULT ReadRegBool(HKEY key, const char* name, BOOL* out, BOOL defaultValue);
HRESULT WriteRegBool(HKEY key, const char* name, BOOL value);
HRESULT ReadRegGuid(HKEY key, const char* name, GUID* out, const GUID& defaultValue);
HRESULT WriteRegGuid(HKEY key, const char* name, const GUID& value);

// Size in characters of the output, -1 for the input's length plus one; the output always ends with a zero.
void AnsiToWide(wchar_t* out, const char* in, int size);
void WideToAnsi(char* out, const wchar_t* in, int size);
// -1 copies the whole string; otherwise at most size characters and no terminator is added.
void CopyAnsi(char* out, const char* in, int size);
// Sends "file(line): message" and, for a failure, the code to the debugger output; returns hr.
HRESULT TraceHResult(const char* file, DWORD line, const char* message, HRESULT hr);
} // namespace DXUtil
