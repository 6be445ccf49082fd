#pragma once
// Small image files made in memory for the texture tests.
#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

struct Texel
{
    std::uint8_t r, g, b, a;
};

// A DXT-compressed DDS file: a full chain of levels down from width x height (or levels of them), every block
// filled with one byte.
std::string MakeDxtDds(int dxt, std::uint32_t width, std::uint32_t height, std::uint32_t levels);
// A DDS cube map: the six faces of a one-level DXT1 size x size image one after the other.
std::string MakeDxt1CubeDds(std::uint32_t size);
// An uncompressed 32-bit TGA whose texel (x, y) is pick(x, y).
std::string MakeTga(std::uint32_t width, std::uint32_t height, Texel texel);
// An image file of the given D3DX format (D3DXIFF_BMP, _PNG, _JPG) filled with one texel.
std::string MakeD3DXImage(IDirect3DDevice9* device, int fileFormat, std::uint32_t width, std::uint32_t height,
                          Texel texel);
// The first texel of a level of a 32-bit texture as 0xAARRGGBB.
std::uint32_t FirstTexel(IDirect3DTexture9* texture, unsigned level = 0);
