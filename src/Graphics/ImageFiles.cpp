/*
 * Checks that a DDS image in memory holds all the pixel data its header claims, and reads whole
 * image files from disk. CheckDdsImage takes the fields out of the header, turns the pixel format
 * into a Layout, adds up the mip levels with LevelBytes and compares the total with the given
 * length; a failed check leaves through Refuse, which logs the reason. ReadImageFile stands apart
 * from this and does not look at the content. Nothing is remembered between calls.
 */
#include "Engine/ImageFiles.h"

#include "Engine/Log.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace
{
// The 4 magic bytes plus the 124-byte header; pixel data, or the palette if there is one, starts
// here.
constexpr std::size_t kDdsHeaderSize = 128;
constexpr std::uint32_t kFlagDepth = 0x800000;
constexpr std::uint32_t kPixelFourCC = 0x4;
constexpr std::uint32_t kPixelPaletteIndexed8 = 0x20;
constexpr std::uint32_t kCaps2CubeMap = 0x200;
constexpr std::uint32_t kCaps2Faces = 0xFC00;
constexpr std::uint32_t kCaps2Volume = 0x200000;

// Copied with memcpy because p need not be aligned for a 32-bit read. The bytes are taken in the
// machine's own order, which matches the file's little-endian fields on x86.
std::uint32_t ReadU32(const unsigned char* p)
{
    std::uint32_t value;
    memcpy(&value, p, 4);
    return value;
}

// The first character lands in the lowest byte, so the result equals what ReadU32 gives for the
// same four characters in the file: 'DXT1' becomes 0x31545844. It is constexpr so that it can
// serve as a case label.
constexpr std::uint32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}

// How a level's bytes follow from its size: blocks of 4 x 4 texels, or texels of a whole number of bits
// (horizontal pairs for the packed YUV formats).
struct Layout
{
    std::uint32_t blockBytes = 0;
    std::uint32_t bitsPerTexel = 0;
    bool pairs = false;
};

// Fills in only the fields its format needs and leaves the rest at 0, so the layout must come in
// freshly built. False means the size of the format is unknown.
bool LayoutOfFourCC(std::uint32_t code, Layout& layout)
{
    switch (code)
    {
    case FourCC('D', 'X', 'T', '1'):
        layout.blockBytes = 8;
        return true;
    case FourCC('D', 'X', 'T', '2'):
    case FourCC('D', 'X', 'T', '3'):
    case FourCC('D', 'X', 'T', '4'):
    case FourCC('D', 'X', 'T', '5'):
        layout.blockBytes = 16;
        return true;
    case FourCC('U', 'Y', 'V', 'Y'):
    case FourCC('Y', 'U', 'Y', '2'):
    case FourCC('R', 'G', 'B', 'G'):
    case FourCC('G', 'R', 'G', 'B'):
        layout.bitsPerTexel = 16;
        layout.pairs = true;
        return true;
    // Formats that DDS files name by their Direct3D number.
    case 111: // R16F
    case 117: // CxV8U8
        layout.bitsPerTexel = 16;
        return true;
    case 112: // G16R16F
    case 114: // R32F
        layout.bitsPerTexel = 32;
        return true;
    case 36:  // A16B16G16R16
    case 110: // Q16W16V16U16
    case 113: // A16B16G16R16F
    case 115: // G32R32F
        layout.bitsPerTexel = 64;
        return true;
    case 116: // A32B32G32R32F
        layout.bitsPerTexel = 128;
        return true;
    default:
        return false;
    }
}

// Multiplies in 64 bits so that large images do not overflow. A 5 x 5 level with 8-byte blocks
// takes 2 x 2 blocks, 32 bytes; a 5 texel row of a paired 16-bit format is rounded up to 6 texels,
// 12 bytes.
std::uint64_t LevelBytes(const Layout& layout, std::uint32_t width, std::uint32_t height, std::uint32_t depth)
{
    if (layout.blockBytes)
        return static_cast<std::uint64_t>((width + 3) / 4) * ((height + 3) / 4) * layout.blockBytes * depth;
    const std::uint64_t texels = layout.pairs ? (static_cast<std::uint64_t>(width) + 1) / 2 * 2 : width;
    return (texels * layout.bitsPerTexel + 7) / 8 * height * depth;
}

// Returns false in all cases, so that a check can log and fail in one return statement.
bool Refuse(const char* reason, std::uint32_t width, std::uint32_t height, std::uint32_t mipCount)
{
    LogPrintf(&g_MainLog, "Error: DDS image refused (%u x %u, %u mip levels): %s\n", width, height, mipCount, reason);
    return false;
}
} // namespace

// True means only that nothing speaks against the image: data without the DDS magic, null or under
// 4 bytes passes, since this check is about DDS alone.
bool CheckDdsImage(const void* data, std::size_t length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (!bytes || length < 4 || memcmp(bytes, "DDS ", 4) != 0)
        return true;
    // Must come before the header fields are read, the last of which ends at byte 116. The sizes
    // are not known yet, so zeros are logged.
    if (length < kDdsHeaderSize)
        return Refuse("the header is cut short", 0, 0, 0);
    const std::uint32_t flags = ReadU32(bytes + 8);
    const std::uint32_t height = ReadU32(bytes + 12);
    const std::uint32_t width = ReadU32(bytes + 16);
    const std::uint32_t mipCount = ReadU32(bytes + 28);
    const std::uint32_t pixelFlags = ReadU32(bytes + 80);
    const std::uint32_t fourCC = ReadU32(bytes + 84);
    const std::uint32_t bitCount = ReadU32(bytes + 88);
    const std::uint32_t caps2 = ReadU32(bytes + 112);
    // Depth counts only when both the volume bit and the depth flag are set; otherwise the field
    // is ignored and the image is one slice deep.
    const bool volume = (caps2 & kCaps2Volume) && (flags & kFlagDepth);
    const std::uint32_t depth = volume ? ReadU32(bytes + 24) : 1;

    // These limits also keep the sums in LevelBytes and the byte total further down within their
    // types.
    if (width == 0 || height == 0 || depth == 0 || width > kMaxImageEdge || height > kMaxImageEdge ||
        depth > kMaxImageEdge)
        return Refuse("a size beyond any texture", width, height, mipCount);
    std::uint32_t largest = width > height ? width : height;
    largest = largest > depth ? largest : depth;
    // A full chain halves the largest edge down to 1: 256 gives 9 levels, and 5 gives 3 (5, 2, 1).
    std::uint32_t chain = 1;
    while (largest >>= 1)
        ++chain;
    // D3DX reads the count whether or not the flag says it is there; a count past the chain makes it spin.
    if (mipCount > chain)
        return Refuse("more mip levels than the image has", width, height, mipCount);
    // Whatever the flag says, a reader may take the levels the count names: all of them must be there.
    const std::uint32_t levels = mipCount > 0 ? mipCount : 1;

    Layout layout;
    std::uint64_t needed = kDdsHeaderSize;
    if (pixelFlags & kPixelFourCC)
    {
        if (!LayoutOfFourCC(fourCC, layout))
            return Refuse("a pixel format of unknown size", width, height, mipCount);
    }
    else
    {
        // Without a FourCC the bit count alone gives the size, so only whole-byte pixels of 1 to 4
        // bytes are accepted.
        if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
            return Refuse("a pixel size of no known format", width, height, mipCount);
        layout.bitsPerTexel = bitCount;
        // An 8-bit palette of 256 entries, 4 bytes each, lies between the header and the pixels. A
        // 4 x 4 image with one level then needs 128 + 1024 + 16 = 1168 bytes.
        if (pixelFlags & kPixelPaletteIndexed8)
            needed += 256 * 4;
    }

    std::uint32_t faces = 1;
    if (caps2 & kCaps2CubeMap)
    {
        faces = 0;
        // Clearing the lowest set bit on each turn counts the faces present, six at most. A cube
        // map that names no face is taken to have all six, the larger demand.
        for (std::uint32_t bits = caps2 & kCaps2Faces; bits; bits &= bits - 1)
            ++faces;
        if (faces == 0)
            faces = 6;
    }
    std::uint64_t faceBytes = 0;
    std::uint32_t w = width, h = height, d = depth;
    for (std::uint32_t level = 0; level < levels; ++level)
    {
        faceBytes += LevelBytes(layout, w, h, d);
        // Edges halve rounding down but stay at 1, so a 4 x 1 image goes 4 x 1, 2 x 1, 1 x 1.
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    needed += faceBytes * faces;
    // Longer data is accepted; only missing bytes are a reason to refuse.
    if (needed > length)
        return Refuse("the data is shorter than the levels it claims", width, height, mipCount);
    return true;
}

// An empty file succeeds with an empty vector. When opening, measuring or the size limit fails,
// bytes keeps its old content; after a failed read it holds a buffer that is zeroed or partly
// filled, so it must not be used on false.
bool ReadImageFile(const char* path, std::vector<unsigned char>& bytes)
{
    FILE* file = path ? fopen(path, "rb") : nullptr;
    if (!file)
    {
        LogPrintf(&g_MainLog, "FAILED to open image file %s\n", path ? path : "(null)");
        return false;
    }
    // Closes the file on all the returns below.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &fclose);
    long length = -1;
    if (fseek(file, 0, SEEK_END) == 0)
        length = ftell(file);
    if (length < 0 || fseek(file, 0, SEEK_SET) != 0)
    {
        LogPrintf(&g_MainLog, "FAILED to read image file %s\n", path);
        return false;
    }
    // The cast to unsigned is sound only because negative lengths have been turned away above.
    if (static_cast<unsigned long>(length) > kMaxImageFileSize)
    {
        LogPrintf(&g_MainLog, "FAILED to read image file %s: %ld bytes, larger than any image\n", path, length);
        return false;
    }
    try
    {
        bytes.assign(static_cast<size_t>(length), 0);
    }
    catch (const std::bad_alloc&)
    {
        LogPrintf(&g_MainLog, "FAILED to read image file %s: no memory for %ld bytes\n", path, length);
        return false;
    }
    if (length > 0 && fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
    {
        LogPrintf(&g_MainLog, "FAILED to read image file %s\n", path);
        return false;
    }
    return true;
}
