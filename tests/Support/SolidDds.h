/*
 * Builds a small DDS file in memory: 128 bytes of header, then 16 pixels of 4 bytes, 192 bytes in
 * all.
 */
#pragma once
#include <d3d9.h>

#include <cstdint>
#include <string>

// An uncompressed 4 x 4 A8R8G8B8 DDS image of one colour.
inline std::string SolidDds(D3DCOLOR colour)
{
    std::uint32_t header[32] = {};
    header[0] = 0x20534444; // "DDS "
    // Header size without the 4 bytes of the magic: 128 - 4.
    header[1] = 124;
    header[2] = 0x1 | 0x2 | 0x4 | 0x1000 | 0x8;
    header[3] = 4;
    header[4] = 4;
    // Bytes in one row: 4 pixels of 4 bytes.
    header[5] = 16;
    header[7] = 1;
    header[19] = 32;
    header[20] = 0x40 | 0x1;
    header[22] = 32;
    header[23] = 0x00FF0000;
    header[24] = 0x0000FF00;
    header[25] = 0x000000FF;
    header[26] = 0xFF000000;
    header[27] = 0x1000;
    std::string data(reinterpret_cast<const char*>(header), sizeof(header));
    for (int i = 0; i < 16; ++i)
        data.append(reinterpret_cast<const char*>(&colour), sizeof(colour));
    return data;
}
