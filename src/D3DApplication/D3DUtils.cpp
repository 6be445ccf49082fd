/*
 * Supports Direct3D 9 code with format names and capability checks, cursor surfaces, and
 * ready-filled materials, lights and cube-face view matrices. The longest path is the cursor one:
 * CopyCursorToDevice has MakeCursorSurface turn a Windows cursor into a 32-bit surface, hands that
 * to the device and then drops its own reference. During the conversion a CursorCopy owns the GDI
 * handles and the surface until the result is complete. The other functions stand alone and keep
 * no state between calls.
 */
#include "Engine/D3DUtils.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The token is both pasted onto D3DFMT_ and turned into text, so a value and its printed name
// cannot drift apart.
#define TARNWICK_FORMAT(f)                                                                                             \
    {                                                                                                                  \
        D3DFMT_##f, "D3DFMT_" #f                                                                                       \
    }

namespace
{
struct FormatName
{
    D3DFORMAT format;
    const char* name;
};

const FormatName kFormatNames[] = {
    TARNWICK_FORMAT(UNKNOWN),      TARNWICK_FORMAT(R8G8B8),       TARNWICK_FORMAT(A8R8G8B8),
    TARNWICK_FORMAT(X8R8G8B8),     TARNWICK_FORMAT(R5G6B5),       TARNWICK_FORMAT(X1R5G5B5),
    TARNWICK_FORMAT(A1R5G5B5),     TARNWICK_FORMAT(A4R4G4B4),     TARNWICK_FORMAT(R3G3B2),
    TARNWICK_FORMAT(A8),           TARNWICK_FORMAT(A8R3G3B2),     TARNWICK_FORMAT(X4R4G4B4),
    TARNWICK_FORMAT(A8P8),         TARNWICK_FORMAT(P8),           TARNWICK_FORMAT(L8),
    TARNWICK_FORMAT(A8L8),         TARNWICK_FORMAT(A4L4),         TARNWICK_FORMAT(V8U8),
    TARNWICK_FORMAT(L6V5U5),       TARNWICK_FORMAT(X8L8V8U8),     TARNWICK_FORMAT(Q8W8V8U8),
    TARNWICK_FORMAT(V16U16),       TARNWICK_FORMAT(D16_LOCKABLE), TARNWICK_FORMAT(D32),
    TARNWICK_FORMAT(D15S1),        TARNWICK_FORMAT(D24S8),        TARNWICK_FORMAT(D24X8),
    TARNWICK_FORMAT(D24X4S4),      TARNWICK_FORMAT(D16),          TARNWICK_FORMAT(L16),
    TARNWICK_FORMAT(D32_LOCKABLE), TARNWICK_FORMAT(S8_LOCKABLE),  TARNWICK_FORMAT(VERTEXDATA),
    TARNWICK_FORMAT(INDEX16),      TARNWICK_FORMAT(INDEX32),      TARNWICK_FORMAT(Q16W16V16U16),
    TARNWICK_FORMAT(R16F),         TARNWICK_FORMAT(G16R16F),      TARNWICK_FORMAT(A16B16G16R16F),
    TARNWICK_FORMAT(R32F),         TARNWICK_FORMAT(G32R32F),      TARNWICK_FORMAT(A32B32G32R32F),
    TARNWICK_FORMAT(CxV8U8),       TARNWICK_FORMAT(MULTI2_ARGB8), TARNWICK_FORMAT(DXT1),
    TARNWICK_FORMAT(DXT2),         TARNWICK_FORMAT(DXT3),         TARNWICK_FORMAT(DXT4),
    TARNWICK_FORMAT(DXT5),         TARNWICK_FORMAT(UYVY),         TARNWICK_FORMAT(YUY2),
};

// Frees the GDI objects and the surface of one cursor copy on every way out.
struct CursorCopy
{
    // GetIconInfo creates both bitmaps for its caller, who must delete them. The zero start lets
    // an early return skip handles that were never filled.
    ICONINFO info = {};
    HDC screen = nullptr;
    HDC maskDc = nullptr;
    HDC colourDc = nullptr;
    IDirect3DSurface9* surface = nullptr;

    ~CursorCopy()
    {
        if (info.hbmMask)
            DeleteObject(info.hbmMask);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        // The screen DC is borrowed and goes back with ReleaseDC, while the memory DCs were
        // created here and need DeleteDC.
        if (screen)
            ReleaseDC(nullptr, screen);
        if (maskDc)
            DeleteDC(maskDc);
        if (colourDc)
            DeleteDC(colourDc);
        if (surface)
            surface->Release();
    }
};
} // namespace

#undef TARNWICK_FORMAT

// The result is a string literal, so it must not be freed. D3DFMT_UNKNOWN is in the table and
// gives its own name; a format outside the table gives the fallback text.
const char* D3DFormatToString(D3DFORMAT format)
{
    for (const FormatName& entry : kFormatNames)
    {
        if (entry.format == format)
            return entry.name;
    }
    return "UNKNOWN FORMAT";
}

HRESULT CopyCursorToDevice(IDirect3DDevice9* device, HCURSOR cursor)
{
    IDirect3DSurface9* surface = nullptr;
    POINT hotspot = {};
    HRESULT hr = MakeCursorSurface(device, cursor, &surface, &hotspot);
    if (FAILED(hr))
        return hr;
    hr = device->SetCursorProperties(static_cast<UINT>(hotspot.x), static_cast<UINT>(hotspot.y), surface);
    // The device takes a copy of the image, so this reference is no longer needed, whether or not
    // the call succeeded.
    surface->Release();
    return hr;
}

// On success the caller owns one reference to the surface in *out. Once both output pointers have
// passed their check, a failure leaves *out null and the hotspot untouched.
HRESULT MakeCursorSurface(IDirect3DDevice9* device, HCURSOR cursor, IDirect3DSurface9** out, POINT* hotspot)
{
    CursorCopy copy;
    if (!out || !hotspot)
        return E_FAIL;
    *out = nullptr;
    if (!device || !cursor || !GetIconInfo(cursor, &copy.info) || !copy.info.hbmMask)
        return E_FAIL;
    BITMAP mask = {};
    if (!GetObjectA(copy.info.hbmMask, sizeof(mask), &mask) || mask.bmWidth <= 0 || mask.bmHeight <= 0)
        return E_FAIL;
    const bool colour = copy.info.hbmColor != nullptr;
    const int width = mask.bmWidth;
    const int maskHeight = mask.bmHeight;
    // A monochrome cursor stacks the AND mask over the XOR mask.
    const int height = colour ? maskHeight : maskHeight / 2;
    // A monochrome mask 64 rows high gives a 32-row cursor; one of a single row halves to 0 and is
    // refused.
    if (height <= 0)
        return E_FAIL;
    HRESULT hr =
        device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &copy.surface, nullptr);
    if (FAILED(hr))
        return hr;

    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    // A positive height asks for bottom-up rows, which the copy loop below turns over. At 32 bits
    // per pixel rows need no padding, so width times height elements hold them exactly.
    bmi.bmiHeader.biHeight = maskHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    copy.screen = GetDC(nullptr);
    copy.maskDc = CreateCompatibleDC(copy.screen);
    if (!copy.maskDc)
        return E_FAIL;
    std::vector<uint32_t> maskPixels(static_cast<size_t>(width) * maskHeight);
    GetDIBits(copy.maskDc, copy.info.hbmMask, 0, maskHeight, maskPixels.data(), &bmi, DIB_RGB_COLORS);
    std::vector<uint32_t> colourPixels;
    if (colour)
    {
        copy.colourDc = CreateCompatibleDC(copy.screen);
        if (!copy.colourDc)
            return E_FAIL;
        colourPixels.resize(static_cast<size_t>(width) * height);
        bmi.bmiHeader.biHeight = height;
        GetDIBits(copy.colourDc, copy.info.hbmColor, 0, height, colourPixels.data(), &bmi, DIB_RGB_COLORS);
    }

    D3DLOCKED_RECT locked;
    hr = copy.surface->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    for (int y = 0; y < height; ++y)
    {
        // Pitch counts bytes and may exceed width * 4, so the row is found on the byte pointer
        // before the cast.
        auto* row = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(y) * locked.Pitch);
        // Bottom-up rows: the AND mask is the upper half of a monochrome mask, i.e. the later rows in memory.
        const int source = height - 1 - y;
        // With height 32 and y = 0, source is 31. A monochrome cursor then reads AND row 63 and
        // picture row 31, the top rows of their halves; a colour cursor reads row 31 of both
        // bitmaps.
        const uint32_t* andRow = &maskPixels[static_cast<size_t>(colour ? source : source + height) * width];
        const uint32_t* pictureRow = colour ? &colourPixels[static_cast<size_t>(source) * width]
                                            : &maskPixels[static_cast<size_t>(source) * width];
        // A set AND pixel becomes fully transparent, even where the XOR mask is set too. The
        // others get alpha 255, replacing whatever the top byte held.
        for (int x = 0; x < width; ++x)
            row[x] = andRow[x] ? 0 : (pictureRow[x] | 0xFF000000u);
    }
    copy.surface->UnlockRect();
    hotspot->x = static_cast<LONG>(copy.info.xHotspot);
    hotspot->y = static_cast<LONG>(copy.info.yHotspot);
    *out = copy.surface;
    // Ownership has passed to the caller; without this the destructor would release the surface
    // just handed out.
    copy.surface = nullptr;
    return S_OK;
}

// Asks about the default adapter's hardware device only. Whether the depth format also fits a
// given render target is a separate question.
bool IsDepthFormatSupported(IDirect3D9* d3d, D3DFORMAT adapterFormat, D3DFORMAT depthFormat)
{
    return SUCCEEDED(
        d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthFormat));
}

bool IsTextureFormatSupported(IDirect3D9* d3d, D3DFORMAT adapterFormat, DWORD usage, D3DFORMAT format)
{
    return SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, D3DRTYPE_TEXTURE, format));
}

void FillMaterial(D3DMATERIAL9& material, float r, float g, float b, float a)
{
    // Specular, emissive and power stay zero, so only diffuse and ambient contribute.
    std::memset(&material, 0, sizeof(material));
    material.Diffuse = {r, g, b, a};
    material.Ambient = {r, g, b, a};
}

// One vector serves as position and, normalised, as direction: (0, -2, 0) puts the light there,
// shining along (0, -1, 0).
void FillLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z)
{
    std::memset(&light, 0, sizeof(light));
    light.Type = type;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Position = {x, y, z};
    D3DXVECTOR3 direction(x, y, z);
    D3DXVec3Normalize(reinterpret_cast<D3DXVECTOR3*>(&light.Direction), &direction);
    light.Range = 1000.0f;
}

D3DXMATRIX GetCubeFaceViewMatrix(D3DXMATRIX* out, DWORD face)
{
    static const D3DXVECTOR3 kLook[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The entries follow the D3DCUBEMAP_FACES order. The two Y faces need a Z up vector, because
    // one parallel to the look direction would leave the view without a sideways axis.
    static const D3DXVECTOR3 kUp[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    const D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
    // A face number of 6 or more falls back to face 0, keeping both table lookups in range.
    const DWORD f = face < 6 ? face : 0;
    D3DXMATRIX m;
    D3DXMatrixLookAtLH(&m, &eye, &kLook[f], &kUp[f]);
    if (out)
        *out = m;
    return m;
}
