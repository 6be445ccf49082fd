/*
 * Assembles DDS and TGA files byte by byte, lets D3DX encode its formats from a filled
 * system-memory surface, and reads one texel back from a texture. The DDS header is written front
 * to back, so the order and size of the appends are the file layout: 128 bytes of magic and
 * header, then the blocks. The cube map builder relies on those offsets when it patches a finished
 * file. Failures come back as values, an empty string or 0xDEADBEEF, for the calling test to
 * check.
 */
#include "TextureTestImages.h"

#include <d3dx9.h>
#include <wrl/client.h>

#include <cstring>

using Microsoft::WRL::ComPtr;

namespace
{
void Put32(std::string& out, std::uint32_t value)
{
    // Copies the value in memory order, which on Windows is the little-endian order DDS needs.
    out.append(reinterpret_cast<const char*>(&value), 4);
}
} // namespace

std::string MakeDxtDds(int dxt, std::uint32_t width, std::uint32_t height, std::uint32_t levels)
{
    const std::uint32_t blockSize = dxt == 1 ? 8 : 16;
    std::string file = "DDS ";
    Put32(file, 124);
    Put32(file, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
    Put32(file, height);
    Put32(file, width);
    // Partial blocks count as whole ones: a 5 x 5 DXT1 image takes 2 * 2 * 8 = 32 bytes. This is
    // the top level only.
    Put32(file, ((width + 3) / 4) * ((height + 3) / 4) * blockSize);
    Put32(file, 0);
    Put32(file, levels);
    file.append(44, '\0');
    Put32(file, 32);
    Put32(file, 0x4);
    file += "DXT" + std::to_string(dxt);
    file.append(20, '\0');
    Put32(file, 0x1000 | 0x400000 | 0x8);
    file.append(16, '\0');
    std::uint32_t w = width, h = height;
    for (std::uint32_t level = 0; level < levels; ++level)
    {
        // Level 0 is filled with 0x11, level 1 with 0x22 and so on, so a test can tell which level
        // it reads.
        file.append(((w + 3) / 4) * ((h + 3) / 4) * blockSize, static_cast<char>(0x11 * (level + 1)));
        // Sides stop at 1, so the smallest levels still hold one full block.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return file;
}

std::string MakeTga(std::uint32_t width, std::uint32_t height, Texel texel)
{
    std::string file(18, '\0');
    file[2] = 2; // uncompressed true colour
    file[12] = static_cast<char>(width & 0xFF);
    file[13] = static_cast<char>(width >> 8);
    file[14] = static_cast<char>(height & 0xFF);
    file[15] = static_cast<char>(height >> 8);
    file[16] = 32;
    file[17] = 8; // eight alpha bits
    for (std::uint32_t i = 0; i < width * height; ++i)
    {
        file += static_cast<char>(texel.b);
        file += static_cast<char>(texel.g);
        file += static_cast<char>(texel.r);
        file += static_cast<char>(texel.a);
    }
    return file;
}

std::string MakeD3DXImage(IDirect3DDevice9* device, int fileFormat, std::uint32_t width, std::uint32_t height,
                          Texel texel)
{
    ComPtr<IDirect3DSurface9> surface;
    if (FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   surface.GetAddressOf(), nullptr)))
        return std::string();
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, 0)))
        return std::string();
    const std::uint32_t value =
        (std::uint32_t(texel.a) << 24) | (std::uint32_t(texel.r) << 16) | (std::uint32_t(texel.g) << 8) | texel.b;
    // Rows lie Pitch bytes apart, which may be more than 4 * width.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            memcpy(static_cast<char*>(locked.pBits) + y * locked.Pitch + 4 * x, &value, 4);
    surface->UnlockRect();
    ComPtr<ID3DXBuffer> buffer;
    if (FAILED(D3DXSaveSurfaceToFileInMemory(buffer.GetAddressOf(), static_cast<D3DXIMAGE_FILEFORMAT>(fileFormat),
                                             surface.Get(), nullptr, nullptr)))
        return std::string();
    return std::string(static_cast<const char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
}

std::uint32_t FirstTexel(IDirect3DTexture9* texture, unsigned level)
{
    D3DLOCKED_RECT locked;
    std::uint32_t value = 0;
    if (!texture || FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
        return 0xDEADBEEF;
    memcpy(&value, locked.pBits, 4);
    texture->UnlockRect(level);
    return value;
}

std::string MakeDxt1CubeDds(std::uint32_t size)
{
    std::string file = MakeDxtDds(1, size, size, 1);
    const std::uint32_t caps2 = 0x200 | 0xFC00; // cube map with all six faces
    // Offset 112 is the second caps word and 128 the end of the header; the first face is already
    // in the file, so five more follow.
    std::memcpy(&file[112], &caps2, 4);
    const std::string face = file.substr(128);
    for (int i = 1; i < 6; ++i)
        file += face;
    return file;
}
