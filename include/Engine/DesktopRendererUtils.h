#pragma once
// Pixel conversions of the overlay renderer and the 24-bit bitmap writer used for the key bitmap.
#include <windows.h>

#include <cstddef>
#include <cstdint>

// The desktop key colour, the same number as a DirectDraw destination key and as a COLORREF.
constexpr DWORD kDesktopKeyColor = 0x100010;

constexpr DWORD MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}
constexpr DWORD kFourCCUyvy = MakeFourCC('U', 'Y', 'V', 'Y');
constexpr DWORD kFourCCYuy2 = MakeFourCC('Y', 'U', 'Y', '2');

struct YuvPair
{
    BYTE y0, y1, u, v;
};

// Integer conversion of two 32-bit BGRX pixels; every product is truncated by itself.
YuvPair ConvertRgbPair(const BYTE* p0, const BYTE* p1);
// The same with the float BT.601 coefficients; every result truncated towards zero.
YuvPair ConvertRgbPairPrecise(const BYTE* p0, const BYTE* p1);
// Two pixels that already hold U, V and Y in their first three bytes.
YuvPair ConvertYuvPair(const BYTE* p0, const BYTE* p1);
// Stores the pair in the byte order of the overlay's format (UYVY or YUY2).
void StoreYuvPair(const YuvPair& pair, DWORD fourCC, BYTE* out);

// Packs a width x height frame into YUV pairs; an odd last column is not shown. `sourcePitch` and `destPitch`
// are the row distances in bytes.
void PackYuvFrame(const BYTE* source, size_t sourcePitch, int width, int height, bool sourceIsYuv, DWORD fourCC,
                  BYTE* dest, size_t destPitch);

// Packs an RGB frame with the float conversion, its first row into the last destination row.
void PackYuvFrameFlipped(const BYTE* source, size_t sourcePitch, int width, int height, DWORD fourCC, BYTE* dest,
                         size_t destPitch);

// Writes the bitmap as a 24-bit BMP file. Nothing is written when its pixels cannot be read.
void WriteBitmapFile(HDC dc, const char* path, HBITMAP bitmap, int width, int height);
// Writes a width x height 24-bit BMP in the desktop key colour; false when it could not be written.
bool WriteKeyColorBitmap(const char* path, int width, int height);
