#pragma once
// The first 20 bytes of a surface cache file: format 0, version 1, the hash of the geometry.
#include "Engine/SurfaceHash.h"

#include <cstdint>

struct SurfaceFileHeader
{
    static constexpr std::uint32_t kFormat = 0;
    static constexpr std::uint32_t kVersion = 1;

    // Only the hash is set (to the seeds); a reader fills the rest from the file.
    SurfaceFileHeader() = default;

    std::uint32_t m_Format;
    std::uint32_t m_Version;
    SurfaceHash m_Hash;
};
static_assert(sizeof(SurfaceFileHeader) == 20, "the header is the first 20 bytes of the file");
