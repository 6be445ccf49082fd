#pragma once
// CPU-side reading and writing of uncompressed Direct3D pixels as four floats (r, g, b, a), and copies built on it.
#include <d3d9.h>

#include <array>
#include <functional>
#include <vector>

namespace ScenePack
{
class Color;
class Matrix;
} // namespace ScenePack

// Formats with a read and write rule; any other leaves the colour (read) or the pixel (write) as it was.
bool IsPixelFormatConvertible(D3DFORMAT format);

// Pixel x of a locked row. Formats without an alpha field read alpha 0; writing never touches alpha.
void ReadPixel(const void* row, D3DFORMAT format, unsigned x, D3DCOLORVALUE* colour);
void WritePixel(void* row, D3DFORMAT format, unsigned x, const D3DCOLORVALUE& colour);

// True when both have as many levels, every level pair has one size and every pair was copied. Colour only: the
// destination keeps its alpha. A pair in a format without a rule is logged and left as it was.
bool CopyTextureLevels(IDirect3DTexture9* destination, IDirect3DTexture9* source);
bool CopySurface(IDirect3DSurface9* destination, IDirect3DSurface9* source);

void ToColorValue(D3DCOLORVALUE* out, const ScenePack::Color& record);
// At most 16 values, row by row; a record without values leaves the matrix as it was.
void CopyMatrix(D3DMATRIX* out, const ScenePack::Matrix& record);

// Whole-surface fills. Where the format has an alpha field it gets the mean of r, g and b (the colour's own alpha
// for FillSurface), scaled to the field.
using PixelGenerator = std::function<void(float* rgb, unsigned level, unsigned x, unsigned y)>;
using PixelColumns = std::vector<std::vector<std::array<float, 3>>>; // [x][y]
void GenerateTexture(IDirect3DTexture9* texture, const PixelGenerator& generator);
void WriteTextureColumns(IDirect3DTexture9* texture, const PixelColumns& columns);
HRESULT WriteSurfaceColumns(IDirect3DSurface9* surface, const PixelColumns& columns);
HRESULT FillSurface(IDirect3DSurface9* surface, const D3DCOLORVALUE& colour);
void SurfaceAlphaFromLuminance(IDirect3DSurface9* surface);
void TextureAlphaFromLuminance(IDirect3DTexture9* texture);
