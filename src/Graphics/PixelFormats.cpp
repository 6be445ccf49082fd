/*
 * Reads, writes and copies the pixels of Direct3D 9 surfaces on the CPU for a fixed set of
 * uncompressed formats. ReadPixel and WritePixel convert between one stored pixel and four floats,
 * and the surface functions lock a surface, run its pixels through them and unlock it. WritePixel
 * leaves alpha alone, so functions that want it stored call WriteAlpha as well. The texture
 * functions repeat the surface work for each mip level. Two small helpers turn scene records into
 * a colour and a matrix.
 */
#include "Engine/PixelFormats.h"

#include "Engine/Log.h"

#include "Scene.pb.h"

#include <wrl/client.h>

#include <cstdint>
#include <cstring>
#include <string>

using Microsoft::WRL::ComPtr;

namespace
{
// x counts pixels, not bytes. Copying through memcpy avoids reading a byte row through a pointer
// of another type or alignment.
std::uint16_t Load16(const void* row, unsigned x)
{
    std::uint16_t value;
    memcpy(&value, static_cast<const unsigned char*>(row) + 2 * x, 2);
    return value;
}

void Store16(void* row, unsigned x, std::uint16_t value)
{
    memcpy(static_cast<unsigned char*>(row) + 2 * x, &value, 2);
}

// Scales an unsigned bit field to 0..1 by dividing by its largest value. For 0xF800 with shift 11
// and 5 bits, the field is 31 and the result 31 / 31 = 1.0.
float Field(unsigned value, unsigned shift, unsigned bits)
{
    const unsigned maximum = (1u << bits) - 1;
    return static_cast<float>((value >> shift) & maximum) / static_cast<float>(maximum);
}

// Channel times the field maximum, truncated, low bits into the field; nothing is clamped.
unsigned Put(float channel, unsigned shift, unsigned bits)
{
    // For example, 0.5 in a 5-bit field is 15.5, stored as 15. Values above 1 wrap instead of
    // saturating: 1.5 in 8 bits is 382.5, cut to 382, whose low 8 bits are 126.
    const unsigned maximum = (1u << bits) - 1;
    const float product = channel * static_cast<float>(maximum);
    // A product past the 64-bit range is a multiple of 2^40, so its low bits are 0; NaN has no integer and gives 0.
    constexpr float kTwoTo63 = 9223372036854775808.0f;
    // The condition is written as a negation because both comparisons are false for NaN, which
    // therefore takes this branch too.
    if (!(product >= -kTwoTo63 && product < kTwoTo63))
        return 0;
    // Going through a signed 64-bit integer keeps negative products defined, as converting a
    // negative float straight to unsigned is not. A channel of -1 in 8 bits gives -255, whose low
    // bits are 1.
    const unsigned value = static_cast<unsigned>(static_cast<std::int64_t>(product));
    return (value & maximum) << shift;
}

// These formats store blocks of 4 by 4 pixels, so a single pixel has no address of its own to read
// or write.
bool IsDxt(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

std::string FormatName(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
        return "D3DFMT_A8R8G8B8";
    case D3DFMT_X8R8G8B8:
        return "D3DFMT_X8R8G8B8";
    case D3DFMT_R8G8B8:
        return "D3DFMT_R8G8B8";
    case D3DFMT_R5G6B5:
        return "D3DFMT_R5G6B5";
    case D3DFMT_X1R5G5B5:
        return "D3DFMT_X1R5G5B5";
    case D3DFMT_A1R5G5B5:
        return "D3DFMT_A1R5G5B5";
    case D3DFMT_A4R4G4B4:
        return "D3DFMT_A4R4G4B4";
    case D3DFMT_X4R4G4B4:
        return "D3DFMT_X4R4G4B4";
    case D3DFMT_A8R3G3B2:
        return "D3DFMT_A8R3G3B2";
    case D3DFMT_V8U8:
        return "D3DFMT_V8U8";
    case D3DFMT_L6V5U5:
        return "D3DFMT_L6V5U5";
    case D3DFMT_DXT1:
        return "D3DFMT_DXT1";
    case D3DFMT_DXT2:
        return "D3DFMT_DXT2";
    case D3DFMT_DXT3:
        return "D3DFMT_DXT3";
    case D3DFMT_DXT4:
        return "D3DFMT_DXT4";
    case D3DFMT_DXT5:
        return "D3DFMT_DXT5";
    default:
        // Formats without a name above are logged by number, so the message still identifies them.
        return "format " + std::to_string(static_cast<unsigned>(format));
    }
}

// Where ReadPixel finds alpha: bit position and width; width 0 for formats without one.
struct AlphaField
{
    unsigned shift;
    unsigned bits;
};

// The X formats are listed beside their A counterparts, so their spare bits are read and written
// as if they were alpha.
AlphaField GetAlphaField(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return {24, 8};
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return {15, 1};
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return {12, 4};
    case D3DFMT_A8R3G3B2:
        return {8, 8};
    default:
        return {0, 0};
    }
}

// Replaces only the alpha bits of a pixel and does nothing for formats without any. Put truncates,
// so within 0..1 a one-bit alpha is set only by 1.0 itself; 0.9 gives 0.
void WriteAlpha(void* row, D3DFORMAT format, unsigned x, float alpha)
{
    const AlphaField field = GetAlphaField(format);
    if (field.bits == 0)
        return;
    const unsigned maximum = (1u << field.bits) - 1;
    // Bits 24 to 31 of a little-endian 32-bit pixel are its fourth byte, which can be stored
    // directly. The shift is tested as well because D3DFMT_A8R3G3B2 also has 8 alpha bits, but in
    // a 16-bit pixel.
    if (field.bits == 8 && field.shift == 24)
    {
        static_cast<unsigned char*>(row)[4 * x + 3] = static_cast<unsigned char>(Put(alpha, 0, 8));
        return;
    }
    // Clears the field and then fills it. In D3DFMT_A4R4G4B4 the mask is 0xF000, so 0xA123 with
    // alpha 1.0 becomes 0x0123 and then 0xF123.
    const std::uint16_t kept = Load16(row, x) & ~(maximum << field.shift);
    Store16(row, x, static_cast<std::uint16_t>(kept | Put(alpha, field.shift, field.bits)));
}

// A plain average with equal weights for the three channels; this is what the callers store as
// alpha.
float Mean(const float* rgb)
{
    return (rgb[0] + rgb[1] + rgb[2]) / 3.0f;
}

// Locks a whole surface and calls visit(row, y) for each row; returns the lock's result.
template <typename Visit> HRESULT ForEachRow(IDirect3DSurface9* surface, D3DSURFACE_DESC& desc, Visit visit)
{
    // The caller's desc is filled before the first visit, so a visitor that captured it by
    // reference can rely on its format and width.
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked;
    hr = surface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    // Rows are stepped by Pitch and not by width times pixel size, because the driver may pad
    // them.
    for (unsigned y = 0; y < desc.Height; ++y)
        visit(static_cast<unsigned char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, y);
    surface->UnlockRect();
    return D3D_OK;
}

// Calls perSurface for each mip level, starting with the largest. A null texture is ignored, and a
// level whose surface cannot be obtained is passed over without a message. The ComPtr releases the
// reference that GetSurfaceLevel added at the end of each round.
template <typename PerSurface> void ForEachLevel(IDirect3DTexture9* texture, PerSurface perSurface)
{
    if (!texture)
        return;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level)
    {
        ComPtr<IDirect3DSurface9> surface;
        if (SUCCEEDED(texture->GetSurfaceLevel(level, surface.GetAddressOf())))
            perSurface(surface.Get(), static_cast<unsigned>(level));
    }
}

// Copies the overlap of two surfaces; false when it could not be locked. skipped is set when neither format rule
// allowed anything to be written.
bool CopyOverlap(IDirect3DSurface9* destination, const D3DSURFACE_DESC& dstDesc, IDirect3DSurface9* source,
                 const D3DSURFACE_DESC& srcDesc, bool& skipped)
{
    D3DLOCKED_RECT dst;
    if (FAILED(destination->LockRect(&dst, nullptr, 0)))
    {
        LogPrintf(&g_MainLog, "FAILED to lock destination texture!\n");
        return false;
    }
    D3DLOCKED_RECT src;
    if (FAILED(source->LockRect(&src, nullptr, 0)))
    {
        LogPrintf(&g_MainLog, "FAILED to lock source texture!\n");
        // The destination is already locked at this point and has to be released before leaving.
        destination->UnlockRect();
        return false;
    }
    // The formats are judged only after both locks succeed, so an unsupported format still returns
    // true, with skipped telling the caller that nothing was written.
    skipped = !IsPixelFormatConvertible(srcDesc.Format) || !IsPixelFormatConvertible(dstDesc.Format);
    if (!skipped)
    {
        // Nothing is scaled; only the area both surfaces share, from the top left corner, is
        // copied. From 64x64 to 32x128 that is 32 columns and 64 rows.
        const unsigned rows = dstDesc.Height < srcDesc.Height ? dstDesc.Height : srcDesc.Height;
        const unsigned columns = dstDesc.Width < srcDesc.Width ? dstDesc.Width : srcDesc.Width;
        for (unsigned y = 0; y < rows; ++y)
        {
            const unsigned char* srcRow =
                static_cast<const unsigned char*>(src.pBits) + static_cast<size_t>(y) * src.Pitch;
            unsigned char* dstRow = static_cast<unsigned char*>(dst.pBits) + static_cast<size_t>(y) * dst.Pitch;
            for (unsigned x = 0; x < columns; ++x)
            {
                D3DCOLORVALUE colour = {0, 0, 0, 0};
                ReadPixel(srcRow, srcDesc.Format, x, &colour);
                // Alpha is read from the source but not stored, so the destination keeps the alpha
                // bits it had.
                WritePixel(dstRow, dstDesc.Format, x, colour);
            }
        }
    }
    source->UnlockRect();
    destination->UnlockRect();
    return true;
}
} // namespace

// This list has to agree with the switches in ReadPixel and WritePixel. Both ignore a format they
// do not know, so one added only here would pass the check and then leave pixels unread or
// unwritten.
bool IsPixelFormatConvertible(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
        return true;
    default:
        return false;
    }
}

// Converts pixel x of a row to floats in 0..1. Formats without an alpha field give alpha 0, not 1.
// An unknown format leaves colour untouched, which is why callers set it to zero first.
void ReadPixel(const void* row, D3DFORMAT format, unsigned x, D3DCOLORVALUE* colour)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(row);
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
        // The bytes lie in memory as blue, green, red, alpha, so red is at index 2.
        const unsigned char* p = bytes + 4 * x;
        *colour = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
        break;
    }
    case D3DFMT_R8G8B8: {
        // Three bytes a pixel, and no alpha field to read.
        const unsigned char* p = bytes + 3 * x;
        *colour = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 0.0f};
        break;
    }
    case D3DFMT_R5G6B5: {
        const unsigned v = Load16(row, x);
        *colour = {Field(v, 11, 5), Field(v, 5, 6), Field(v, 0, 5), 0.0f};
        break;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        const unsigned v = Load16(row, x);
        *colour = {Field(v, 10, 5), Field(v, 5, 5), Field(v, 0, 5), static_cast<float>((v >> 15) & 1)};
        break;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
        const unsigned v = Load16(row, x);
        *colour = {Field(v, 8, 4), Field(v, 4, 4), Field(v, 0, 4), Field(v, 12, 4)};
        break;
    }
    case D3DFMT_A8R3G3B2: {
        // The colour fields are 3, 3 and 2 bits wide, each scaled by its own maximum: a low byte
        // of 0xE0 has red 7 / 7 = 1.0 and no green or blue.
        const unsigned v = Load16(row, x);
        *colour = {Field(v, 5, 3), Field(v, 2, 3), Field(v, 0, 2), Field(v, 8, 8)};
        break;
    }
    case D3DFMT_V8U8: {
        // Both components are treated as unsigned fields, so a byte of 0x80 reads as 128 / 255,
        // about 0.5. WritePixel packs them in the same way.
        const unsigned v = Load16(row, x);
        *colour = {Field(v, 0, 8), Field(v, 8, 8), 0.0f, 0.0f};
        break;
    }
    case D3DFMT_L6V5U5: {
        const unsigned v = Load16(row, x);
        *colour = {Field(v, 0, 5), Field(v, 5, 5), Field(v, 10, 6), 0.0f};
        break;
    }
    default:
        break;
    }
}

// Stores the colour channels and ignores colour.a; where the format has alpha or spare bits, their
// old content survives. Use WriteAlpha to change them.
void WritePixel(void* row, D3DFORMAT format, unsigned x, const D3DCOLORVALUE& colour)
{
    unsigned char* bytes = static_cast<unsigned char*>(row);
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8: {
        unsigned char* p = bytes + (format == D3DFMT_R8G8B8 ? 3 : 4) * x;
        p[2] = static_cast<unsigned char>(Put(colour.r, 0, 8));
        p[1] = static_cast<unsigned char>(Put(colour.g, 0, 8));
        p[0] = static_cast<unsigned char>(Put(colour.b, 0, 8));
        break;
    }
    case D3DFMT_R5G6B5:
        // All 16 bits belong to colour here, so the old pixel need not be read. A grey of 0.5
        // gives the fields 15, 31 and 15, packed as 0x7BEF.
        Store16(row, x, static_cast<std::uint16_t>(Put(colour.r, 11, 5) | Put(colour.g, 5, 6) | Put(colour.b, 0, 5)));
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        // The old pixel is read first to keep its top bit. The next two cases do the same with
        // wider masks for 4 and 8 alpha bits.
        Store16(row, x,
                static_cast<std::uint16_t>((Load16(row, x) & 0x8000) | Put(colour.r, 10, 5) | Put(colour.g, 5, 5) |
                                           Put(colour.b, 0, 5)));
        break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        Store16(row, x,
                static_cast<std::uint16_t>((Load16(row, x) & 0xF000) | Put(colour.r, 8, 4) | Put(colour.g, 4, 4) |
                                           Put(colour.b, 0, 4)));
        break;
    case D3DFMT_A8R3G3B2:
        Store16(row, x,
                static_cast<std::uint16_t>((Load16(row, x) & 0xFF00) | Put(colour.r, 5, 3) | Put(colour.g, 2, 3) |
                                           Put(colour.b, 0, 2)));
        break;
    case D3DFMT_V8U8:
        Store16(row, x, static_cast<std::uint16_t>(Put(colour.r, 0, 8) | Put(colour.g, 8, 8)));
        break;
    case D3DFMT_L6V5U5:
        Store16(row, x, static_cast<std::uint16_t>(Put(colour.r, 0, 5) | Put(colour.g, 5, 5) | Put(colour.b, 10, 6)));
        break;
    default:
        break;
    }
}

// Copies the levels both textures have and returns true only if the level counts match and each
// shared level could be locked and has equal sizes. A mismatch does not stop the copy: with 7
// levels against 5, five are copied and the result is false.
bool CopyTextureLevels(IDirect3DTexture9* destination, IDirect3DTexture9* source)
{
    if (!destination || !source)
        return false;
    D3DSURFACE_DESC sourceDesc;
    if (FAILED(source->GetLevelDesc(0, &sourceDesc)))
        return false;
    // Only a compressed source is turned away here. A compressed destination passes, and its
    // levels are then counted as skipped.
    if (IsDxt(sourceDesc.Format))
    {
        LogPrintf(&g_MainLog, "FAILED to read info from DXT texture!\n");
        return false;
    }
    const DWORD dstLevels = destination->GetLevelCount();
    const DWORD srcLevels = source->GetLevelCount();
    bool result = dstLevels == srcLevels;
    const DWORD levels = dstLevels < srcLevels ? dstLevels : srcLevels;
    unsigned skippedLevels = 0;
    D3DFORMAT skippedFrom = D3DFMT_UNKNOWN, skippedTo = D3DFMT_UNKNOWN;
    for (DWORD level = 0; level < levels; ++level)
    {
        ComPtr<IDirect3DSurface9> dst, src;
        D3DSURFACE_DESC dstDesc, srcDesc;
        bool copied = false;
        // The order of the tests matters: each surface must have been obtained before its
        // description is asked for.
        if (SUCCEEDED(destination->GetSurfaceLevel(level, dst.GetAddressOf())) &&
            SUCCEEDED(source->GetSurfaceLevel(level, src.GetAddressOf())) && SUCCEEDED(dst->GetDesc(&dstDesc)) &&
            SUCCEEDED(src->GetDesc(&srcDesc)))
        {
            bool skipped = false;
            if (CopyOverlap(dst.Get(), dstDesc, src.Get(), srcDesc, skipped))
            {
                copied = dstDesc.Width == srcDesc.Width && dstDesc.Height == srcDesc.Height;
                if (skipped)
                {
                    ++skippedLevels;
                    skippedFrom = srcDesc.Format;
                    skippedTo = dstDesc.Format;
                }
            }
        }
        // Once false, the result stays false, yet the remaining levels are still copied.
        result = result && copied;
    }
    // Callers take true as "levels and sizes agree"; say plainly when no pixel moved.
    if (skippedLevels > 0)
        LogPrintf(&g_MainLog, "FAILED to convert pixels from %s to %s, %u texture level(s) left unchanged\n",
                  FormatName(skippedFrom).c_str(), FormatName(skippedTo).c_str(), skippedLevels);
    return result;
}

// Single-surface counterpart of CopyTextureLevels. True means that both surfaces were locked and
// have the same size, which also holds when the formats prevented any writing; only the log tells
// these cases apart.
bool CopySurface(IDirect3DSurface9* destination, IDirect3DSurface9* source)
{
    if (!destination || !source)
        return false;
    D3DSURFACE_DESC dstDesc, srcDesc;
    if (FAILED(destination->GetDesc(&dstDesc)) || FAILED(source->GetDesc(&srcDesc)))
        return false;
    bool skipped = false;
    if (!CopyOverlap(destination, dstDesc, source, srcDesc, skipped))
        return false;
    if (skipped)
        LogPrintf(&g_MainLog, "FAILED to convert pixels from %s to %s, surface left unchanged\n",
                  FormatName(srcDesc.Format).c_str(), FormatName(dstDesc.Format).c_str());
    return dstDesc.Width == srcDesc.Width && dstDesc.Height == srcDesc.Height;
}

void ToColorValue(D3DCOLORVALUE* out, const ScenePack::Color& record)
{
    *out = {record.r(), record.g(), record.b(), record.a()};
}

// Fills the sixteen floats in memory order from _11, so record value 4 lands in _21. A short
// record leaves the remaining elements of out as they were, and values past the sixteenth are
// ignored.
void CopyMatrix(D3DMATRIX* out, const ScenePack::Matrix& record)
{
    const int count = record.values_size() < 16 ? record.values_size() : 16;
    float* elements = &out->_11;
    for (int i = 0; i < count; ++i)
        elements[i] = record.values(i);
}

// Asks the generator for each pixel of each level, column by column with y running fastest. A
// generator that keeps state between calls depends on this order, which the row-wise ForEachRow
// would not give.
void GenerateTexture(IDirect3DTexture9* texture, const PixelGenerator& generator)
{
    ForEachLevel(texture, [&](IDirect3DSurface9* surface, unsigned level) {
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT locked;
        // The lock is tried last, so each early return leaves the surface unlocked.
        if (FAILED(surface->GetDesc(&desc)) || !IsPixelFormatConvertible(desc.Format) ||
            FAILED(surface->LockRect(&locked, nullptr, 0)))
            return;
        for (unsigned x = 0; x < desc.Width; ++x)
        {
            for (unsigned y = 0; y < desc.Height; ++y)
            {
                // Cleared for each pixel, so a generator that writes nothing produces black with
                // alpha 0.
                float rgb[3] = {0, 0, 0};
                generator(rgb, level, x, y);
                unsigned char* row = static_cast<unsigned char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
                WritePixel(row, desc.Format, x, {rgb[0], rgb[1], rgb[2], 0.0f});
                WriteAlpha(row, desc.Format, x, Mean(rgb));
            }
        }
        surface->UnlockRect();
    });
}

// The list is indexed by x first and then y, and its columns may differ in length. The result is
// that of the lock alone: an unsupported format returns D3D_OK with nothing written.
HRESULT WriteSurfaceColumns(IDirect3DSurface9* surface, const PixelColumns& columns)
{
    D3DSURFACE_DESC desc;
    return ForEachRow(surface, desc, [&](unsigned char* row, unsigned y) {
        if (!IsPixelFormatConvertible(desc.Format))
            return;
        // Pixels the list does not reach are left alone.
        for (unsigned x = 0; x < desc.Width && x < columns.size(); ++x)
        {
            if (y >= columns[x].size())
                continue;
            const std::array<float, 3>& rgb = columns[x][y];
            WritePixel(row, desc.Format, x, {rgb[0], rgb[1], rgb[2], 0.0f});
            WriteAlpha(row, desc.Format, x, Mean(rgb.data()));
        }
    });
}

// Each level receives the same list from its top left corner, unscaled, so a 4x4 level uses only
// the first four entries of the first four columns.
void WriteTextureColumns(IDirect3DTexture9* texture, const PixelColumns& columns)
{
    ForEachLevel(texture, [&](IDirect3DSurface9* surface, unsigned) { WriteSurfaceColumns(surface, columns); });
}

// Like WriteSurfaceColumns, reports only whether the surface could be locked.
HRESULT FillSurface(IDirect3DSurface9* surface, const D3DCOLORVALUE& colour)
{
    D3DSURFACE_DESC desc;
    return ForEachRow(surface, desc, [&](unsigned char* row, unsigned) {
        if (!IsPixelFormatConvertible(desc.Format))
            return;
        for (unsigned x = 0; x < desc.Width; ++x)
        {
            WritePixel(row, desc.Format, x, colour);
            // Needed as a second step because WritePixel does not store colour.a.
            WriteAlpha(row, desc.Format, x, colour.a);
        }
    });
}

// Only the alpha bits change, so the colour survives exactly, without being rounded through
// floats. With one alpha bit, only pure white sets it, as any lower mean is truncated to 0.
void SurfaceAlphaFromLuminance(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc;
    ForEachRow(surface, desc, [&](unsigned char* row, unsigned) {
        if (!IsPixelFormatConvertible(desc.Format))
            return;
        for (unsigned x = 0; x < desc.Width; ++x)
        {
            D3DCOLORVALUE colour = {0, 0, 0, 0};
            ReadPixel(row, desc.Format, x, &colour);
            const float rgb[3] = {colour.r, colour.g, colour.b};
            WriteAlpha(row, desc.Format, x, Mean(rgb));
        }
    });
}

// Each level derives alpha from its own pixels, not from the level above it.
void TextureAlphaFromLuminance(IDirect3DTexture9* texture)
{
    ForEachLevel(texture, [](IDirect3DSurface9* surface, unsigned) { SurfaceAlphaFromLuminance(surface); });
}
