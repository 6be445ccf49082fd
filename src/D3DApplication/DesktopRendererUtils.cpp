/*
 * Converts frames of four-byte pixels to packed YUV, with one U and V for two pixels, and writes
 * 24-bit bitmap files through GDI. A frame packer walks the rows, turns two neighbouring pixels
 * into a YuvPair and hands it to StoreYuvPair, where the byte order of the target format is
 * settled. On the bitmap side, WriteKeyColorBitmap paints a bitmap in memory and passes it to
 * WriteBitmapFile, which fetches the pixels and writes them behind the headers. The packers do not
 * check buffer sizes, so the caller must supply enough rows.
 */
#include "Engine/DesktopRendererUtils.h"

#include "Engine/Log.h"

#include <cstdio>
#include <vector>

// Integer conversion of two B, G, R, x pixels with coefficients in 128ths. Each product is cut by
// its own shift, so white gives Y = 63 + 129 + 25 + 16 = 233 and U = 111 - 37 - 73 + 128 = 129. U
// and V stay within 18 to 239, so the BYTE casts lose nothing.
YuvPair ConvertRgbPair(const BYTE* p0, const BYTE* p1)
{
    auto luma = [](int r, int g, int b) { return ((32 * r) >> 7) + ((65 * g) >> 7) + ((13 * b) >> 7) + 16; };
    auto u = [](int r, int g, int b) { return ((56 * b) >> 7) - ((19 * r) >> 7) - ((37 * g) >> 7) + 128; };
    auto v = [](int r, int g, int b) { return ((56 * r) >> 7) - ((47 * g) >> 7) - ((9 * b) >> 7) + 128; };
    YuvPair pair;
    pair.y0 = static_cast<BYTE>(luma(p0[2], p0[1], p0[0]));
    pair.y1 = static_cast<BYTE>(luma(p1[2], p1[1], p1[0]));
    pair.u = static_cast<BYTE>((u(p0[2], p0[1], p0[0]) + u(p1[2], p1[1], p1[0])) >> 1);
    pair.v = static_cast<BYTE>((v(p0[2], p0[1], p0[0]) + v(p1[2], p1[1], p1[0])) >> 1);
    return pair;
}

YuvPair ConvertRgbPairPrecise(const BYTE* p0, const BYTE* p1)
{
    // The coefficients in thousandths keep the sums exact, so a result that is a whole number is not truncated to
    // the one below (white must give U and V of exactly 128).
    auto luma = [](const BYTE* p) { return 257 * p[2] + 504 * p[1] + 98 * p[0]; };
    auto u = [](const BYTE* p) { return 439 * p[0] - 148 * p[2] - 291 * p[1]; };
    auto v = [](const BYTE* p) { return 439 * p[2] - 368 * p[1] - 71 * p[0]; };
    YuvPair pair;
    // White gives 859 * 255 / 1000 + 16 = 235.045, stored as 235. Dividing the chroma sums by 2000
    // averages the two pixels and removes the thousandths in one step.
    pair.y0 = static_cast<BYTE>(static_cast<int>(luma(p0) / 1000.0 + 16.0));
    pair.y1 = static_cast<BYTE>(static_cast<int>(luma(p1) / 1000.0 + 16.0));
    pair.u = static_cast<BYTE>(static_cast<int>((u(p0) + u(p1)) / 2000.0 + 128.0));
    pair.v = static_cast<BYTE>(static_cast<int>((v(p0) + v(p1)) / 2000.0 + 128.0));
    return pair;
}

// The source is already YUV, with U, V and Y in bytes 0, 1 and 2. Only the chroma has to be
// merged, rounding down: 100 and 101 give 100.
YuvPair ConvertYuvPair(const BYTE* p0, const BYTE* p1)
{
    YuvPair pair;
    pair.y0 = p0[2];
    pair.y1 = p1[2];
    pair.u = static_cast<BYTE>((p0[0] + p1[0]) >> 1);
    pair.v = static_cast<BYTE>((p0[1] + p1[1]) >> 1);
    return pair;
}

// Any code other than kFourCCYuy2 gets the UYVY order, so callers must pass one of these two
// formats.
void StoreYuvPair(const YuvPair& pair, DWORD fourCC, BYTE* out)
{
    if (fourCC == kFourCCYuy2)
    {
        out[0] = pair.y0;
        out[1] = pair.u;
        out[2] = pair.y1;
        out[3] = pair.v;
        return;
    }
    out[0] = pair.u;
    out[1] = pair.y0;
    out[2] = pair.v;
    out[3] = pair.y1;
}

void PackYuvFrame(const BYTE* source, size_t sourcePitch, int width, int height, bool sourceIsYuv, DWORD fourCC,
                  BYTE* dest, size_t destPitch)
{
    for (int row = 0; row < height; ++row)
    {
        const BYTE* in = source + row * sourcePitch;
        BYTE* out = dest + row * destPitch;
        // Two source pixels (8 bytes) become 4 output bytes. An odd width loses its last column:
        // width 5 makes 2 pairs.
        for (int pair = 0; pair < width / 2; ++pair, in += 8, out += 4)
            StoreYuvPair(sourceIsYuv ? ConvertYuvPair(in, in + 4) : ConvertRgbPair(in, in + 4), fourCC, out);
    }
}

void PackYuvFrameFlipped(const BYTE* source, size_t sourcePitch, int width, int height, DWORD fourCC, BYTE* dest,
                         size_t destPitch)
{
    for (int row = 0; row < height; ++row)
    {
        const BYTE* in = source + row * sourcePitch;
        // Turns a bottom-up picture over: with height 480, source row 0 lands in output row 479.
        BYTE* out = dest + static_cast<size_t>(height - 1 - row) * destPitch;
        for (int pair = 0; pair < width / 2; ++pair, in += 8, out += 4)
            StoreYuvPair(ConvertRgbPairPrecise(in, in + 4), fourCC, out);
    }
}

namespace
{
BITMAPINFOHEADER BitmapHeader(int width, int height, DWORD imageSize)
{
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    // A positive height means that the rows are stored from the bottom up.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = imageSize;
    return header;
}

bool WriteBitmapBytes(const char* path, const BITMAPINFOHEADER& header, const std::vector<BYTE>& image)
{
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfSize = static_cast<DWORD>(image.size() + sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    FILE* out = fopen(path, "wb");
    if (!out)
    {
        LogPrintf(&g_MainLog, "FAILED to write bitmap %s\n", path);
        return false;
    }
    // The empty case is tested apart because fwrite returns 0 for a size of 0, which would count
    // as a failure.
    bool written = fwrite(&file, sizeof(file), 1, out) == 1 && fwrite(&header, sizeof(header), 1, out) == 1 &&
                   (image.empty() || fwrite(image.data(), image.size(), 1, out) == 1);
    // fclose comes first in the expression so that the file is closed even after a failed write.
    // Its result counts too, since buffered data may reach the disk only here.
    written = fclose(out) == 0 && written;
    if (!written)
        LogPrintf(&g_MainLog, "FAILED to write bitmap %s\n", path);
    return written;
}

// Bitmap rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16, while
// width 4 needs exactly 12.
DWORD RowSize(int width)
{
    return (static_cast<DWORD>(width) * 3 + 3) & ~3u;
}
} // namespace

// Failures are not returned to the caller, and if GetDIBits delivers nothing, no file is opened.
// The bitmap must not be selected into a device context during the call, as GetDIBits requires.
void WriteBitmapFile(HDC dc, const char* path, HBITMAP bitmap, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const DWORD imageSize = RowSize(width) * static_cast<DWORD>(height);
    BITMAPINFOHEADER header = BitmapHeader(width, height, imageSize);
    std::vector<BYTE> image(imageSize);
    BITMAPINFO info = {};
    info.bmiHeader = header;
    if (!GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), image.data(), &info, DIB_RGB_COLORS))
        return;
    WriteBitmapBytes(path, header, image);
}

bool WriteKeyColorBitmap(const char* path, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    // A DIB section holds the colour exactly whatever the display depth.
    BITMAPINFO info = {};
    info.bmiHeader = BitmapHeader(width, height, RowSize(width) * static_cast<DWORD>(height));
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!bitmap || !bits)
    {
        LogPrintf(&g_MainLog, "FAILED to make the key colour bitmap\n");
        if (dc)
            DeleteDC(dc);
        return false;
    }
    BYTE* image = static_cast<BYTE*>(bits);
    for (int row = 0; row < height; ++row)
    {
        for (int x = 0; x < width; ++x)
        {
            BYTE* pixel = image + row * RowSize(width) + x * 3;
            pixel[0] = GetBValue(kDesktopKeyColor);
            pixel[1] = GetGValue(kDesktopKeyColor);
            pixel[2] = GetRValue(kDesktopKeyColor);
        }
    }
    GdiFlush();
    // WriteBitmapFile returns nothing, so the result is taken from the file's existence; an
    // earlier file must be gone before that test.
    DeleteFileA(path);
    WriteBitmapFile(dc, path, bitmap, width, height);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}
