/*
 * Gathers drawing, gamma, projection, visibility, texture loading, registry and text helpers
 * around a Direct3D 9 device. Textures go from the main storage through ReadStorageFile into
 * memory and then through CDeviceStateCache, which also carries the render states of both
 * rectangle painters. Two kinds of state outlive a call: the gamma ramp saved by the first
 * ApplyGammaRamp, and the buffer ranges that DrwaRect reuses while they are placed. Registry
 * readers fall back to a default rather than report a failed read, while the writers do report
 * failure.
 */
#include "Engine/DXUtil.h"

#include "Engine/CBufferManager.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CMainStorage.h"
#include "Engine/Camera.h"
#include "Engine/FloatToInt.h"

#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace
{
// XYZRHW marks positions as already in screen pixels, so the device skips transform and lighting.
// The flags must agree with the member order and size of the vertex struct.
const DWORD kScreenRectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
const DWORD kTexturedRectFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

struct ScreenRectVertex
{
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
// The device steps through vertices by this size: 16 bytes of position, 4 of colour and 8 of
// texture coordinates. Padding would shift each vertex after the first.
static_assert(sizeof(ScreenRectVertex) == 28);

struct TexturedRectVertex
{
    float x, y, z, rhw, u, v;
};
static_assert(sizeof(TexturedRectVertex) == 24);

// The whole file from the main storage; empty when it is missing or cannot be read completely.
std::vector<uint8_t> ReadStorageFile(const char* name)
{
    std::vector<uint8_t> data;
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage ? storage->OpenFile(name ? name : "") : nullptr;
    if (!file)
        return data;
    const int32_t size = file->GetSize();
    if (size > 0)
    {
        data.resize(static_cast<size_t>(size));
        // A short read discards everything, so a caller never parses a file with a zero-filled
        // tail. The file is closed on this path too.
        if (file->Read(data.data(), size) != size)
            data.clear();
    }
    storage->CloseFile(file);
    return data;
}

// Holds a meaningful ramp only once g_bGammaRampSaved is true. It is captured once and not
// refreshed afterwards.
D3DGAMMARAMP g_SavedGammaRamp;
bool g_bGammaRampSaved = false;
} // namespace

void DrawScreenRect(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                    D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool blendEnable, D3DCOLOR color)
{
    // Pixel centres sit half a pixel in from the edges.
    const float left = static_cast<float>(rect.left) - 0.5f;
    const float top = static_cast<float>(rect.top) - 0.5f;
    const float right = static_cast<float>(rect.right) - 0.5f;
    const float bottom = static_cast<float>(rect.bottom) - 0.5f;
    // Two triangles share the diagonal from top left to bottom right. A rect from 0 to 256 spans
    // -0.5 to 255.5, so the texels of a 256-wide texture land one to one on pixels.
    const ScreenRectVertex vertices[6] = {
        {left, top, 0.0f, 1.0f, color, 0.0f, 0.0f},     {right, top, 0.0f, 1.0f, color, 1.0f, 0.0f},
        {right, bottom, 0.0f, 1.0f, color, 1.0f, 1.0f}, {left, top, 0.0f, 1.0f, color, 0.0f, 0.0f},
        {right, bottom, 0.0f, 1.0f, color, 1.0f, 1.0f}, {left, bottom, 0.0f, 1.0f, color, 0.0f, 1.0f},
    };

    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Must be paired with the PopStates at the end, so a return added in between would leave the
    // stack unbalanced. Texture, vertex format and shaders are set on the device directly, not
    // through the cache.
    cache->PushStates();
    cache->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    cache->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    cache->SetRenderState(D3DRS_DEPTHBIAS, 0);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, blendEnable ? TRUE : FALSE);
    cache->SetRenderState(D3DRS_SRCBLEND, sourceBlend);
    cache->SetRenderState(D3DRS_DESTBLEND, destinationBlend);
    cache->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    // The factor's top byte is its alpha, so 128 becomes 0x80000000. Stage 0 multiplies the
    // texture's alpha by it, and an opaque texel ends up about half transparent when blended by
    // source alpha.
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(alpha) << 24);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    // A disabled stage ends the texture cascade, so whatever was set up for later stages has no
    // effect.
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    device->SetTexture(0, texture);
    device->SetFVF(kScreenRectFvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // The vertices are read during the call, so a stack array is enough. The call also clears
    // stream source 0, so later code drawing from a vertex buffer must bind it again.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(ScreenRectVertex));
    cache->PopStates();
}

void DrawScreenRectAlpha(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                         bool blendEnable, D3DCOLOR color)
{
    DrawScreenRect(device, rect, texture, alpha, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, blendEnable, color);
}

// Any caller may pass any factor: a linear factor past about 32,768 or a negative power factor gives entries past
// the int range, which convert to its nearer end.
int GammaRampLinear(WORD value, double factor)
{
    return FloatToInt(value * factor);
}

int GammaRampPower(WORD value, double factor)
{
    // The entry is scaled to 0..1, raised to 1 / factor and scaled back. With factor 2, 16384 is
    // about 0.25, its root 0.5, and the result about 32768. Positive factors above 1 brighten the
    // middle and keep both ends in place.
    return FloatToInt(65535.0 * std::pow(value * (1.0 / 65535.0), 1.0 / factor));
}

// Moves the low byte of each entry to the top and drops the old high byte: 0x1234 becomes 0x3400.
// A second pass would turn that into 0, so a ramp may go through here only once.
void KeepGammaRampLowBytes(D3DGAMMARAMP* ramp)
{
    for (int i = 0; i < 256; ++i)
    {
        ramp->red[i] = static_cast<WORD>(ramp->red[i] << 8);
        ramp->green[i] = static_cast<WORD>(ramp->green[i] << 8);
        ramp->blue[i] = static_cast<WORD>(ramp->blue[i] << 8);
    }
}

// Each entry is computed from the saved ramp, not from an earlier result, and the three channels
// are mapped independently.
void MapGammaRamp(const D3DGAMMARAMP& saved, GammaRampFunction ramp, double factor, D3DGAMMARAMP* out)
{
    *out = saved;
    // The two darkest entries stay as saved.
    for (int i = 2; i < 256; ++i)
    {
        out->red[i] = static_cast<WORD>(ramp(saved.red[i], factor));
        out->blue[i] = static_cast<WORD>(ramp(saved.blue[i], factor));
        out->green[i] = static_cast<WORD>(ramp(saved.green[i], factor));
    }
}

void ApplyGammaRamp(IDirect3DDevice9* device, GammaRampFunction ramp, double factor)
{
    // Only the first call reads the device, before anything has been changed here. Reading again
    // later would pick up an already altered ramp, and factors would pile up; as it is, factor 2
    // followed by factor 3 gives the same ramp as factor 3 alone.
    if (!g_bGammaRampSaved)
    {
        device->GetGammaRamp(0, &g_SavedGammaRamp);
        g_bGammaRampSaved = true;
        KeepGammaRampLowBytes(&g_SavedGammaRamp);
    }
    D3DGAMMARAMP changed;
    MapGammaRamp(g_SavedGammaRamp, ramp, factor, &changed);
    // The arguments are swap chain 0 and no calibration, so the ramp is passed on without
    // correction for the monitor.
    device->SetGammaRamp(0, 0, &changed);
}

// Takes a world point through view and projection to pixels measured from the viewport's own
// corner; the viewport's X and Y are not added. Without a device the viewport size stays zero, and
// so do the resulting x and y.
D3DXVECTOR3* ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* world)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    D3DVIEWPORT9 viewport = {};
    if (IDirect3DDevice9* device = cache->GetDevice())
        device->GetViewport(&viewport);
    const D3DXMATRIX view(*cache->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX projection(*cache->GetTransform(D3DTS_PROJECTION));
    // D3DX multiplies row vectors from the left, so view has to come before projection.
    const D3DXMATRIX viewProjection = view * projection;
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, world, &viewProjection);
    // Dividing by w gives -1..1, which is mapped to 0..width: on an 800-pixel viewport, 0 becomes
    // 400. Y runs the other way, since clip space points up and the screen down, so 1 becomes row
    // 0.
    out->x = (clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(viewport.Width);
    out->y = (0.5f - clip.y / clip.w * 0.5f) * static_cast<float>(viewport.Height);
    // Depth is left undivided by w, so it is not the 0..1 value found in a depth buffer.
    out->z = clip.z;
    return out;
}

float PlaneDistance(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    // This is a true distance only for a plane with a unit normal; the sign, which is all
    // PointInFrustum uses, is right for any length.
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

// Expects six planes whose positive side faces inwards. A point exactly on a plane counts as
// inside.
bool PointInFrustum(const D3DXPLANE* planes, const D3DXVECTOR3& point)
{
    for (int i = 0; i < 6; ++i)
    {
        if (PlaneDistance(planes[i], point) < 0.0f)
            return false;
    }
    return true;
}

// Builds the corners from the centre plus or minus halfSize on each axis and stops at the first
// one inside all six planes. The answer rests on the corners alone; edges and faces are not
// tested.
bool IsCubeInFrustum(Camera& camera, const D3DXVECTOR3& centre, float halfSize)
{
    // The planes are fetched once, ahead of the loops, so all corners are tested against the same
    // frustum.
    const D3DXPLANE* planes = camera.UpdateFrustum().planes;
    for (float sx : {-1.0f, 1.0f})
    {
        for (float sy : {-1.0f, 1.0f})
        {
            for (float sz : {-1.0f, 1.0f})
            {
                const D3DXVECTOR3 corner(centre.x + sx * halfSize, centre.y + sy * halfSize, centre.z + sz * halfSize);
                if (PointInFrustum(planes, corner))
                    return true;
            }
        }
    }
    return false;
}

// The caller owns the returned texture and must release it. A missing or unreadable file, an
// absent device and failed creation all give null.
IDirect3DTexture9* CreateBumpTexture()
{
    const std::vector<uint8_t> data = ReadStorageFile("Bump.dds");
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DTexture9* texture = nullptr;
    if (data.empty() || !cache->GetDevice() ||
        FAILED(cache->CreateTextureFromFileInMemory(data.data(), static_cast<UINT>(data.size()), &texture)))
        return nullptr;
    return texture;
}

IDirect3DTexture9* CreateTextureFromStorage(const char* fileName, D3DXIMAGE_INFO* info)
{
    const std::vector<uint8_t> data = ReadStorageFile(fileName);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DTexture9* texture = nullptr;
    // The checks run left to right, so creation is not tried without data or a device. The texture
    // is made 512 by 256 with one mip level whatever the image's size, and the managed pool lets
    // it survive a device reset. A colour key of 0 turns keying off.
    if (data.empty() || !cache->GetDevice() ||
        FAILED(cache->CreateTextureFromFileInMemoryEx(data.data(), static_cast<UINT>(data.size()), 512, 256, 1, 0,
                                                      D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                      info, nullptr, &texture)))
        return nullptr;
    return texture;
}

IDirect3DCubeTexture9* CreateEnvironmentCubeTexture()
{
    const std::vector<uint8_t> data = ReadStorageFile("Environment.dds");
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DCubeTexture9* texture = nullptr;
    // The file has to hold a cube map, since creation otherwise fails and the result is null.
    // Ownership is as for the flat textures.
    if (data.empty() || !cache->GetDevice() ||
        FAILED(cache->CreateCubeTextureFromFileInMemory(data.data(), static_cast<UINT>(data.size()), &texture)))
        return nullptr;
    return texture;
}

bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* out)
{
    // GetRenderTarget adds a reference, which the ComPtr drops on return; a leaked one would make
    // a later device reset fail. On false, *out is left unwritten.
    ComPtr<IDirect3DSurface9> target;
    if (FAILED(device->GetRenderTarget(0, target.GetAddressOf())) || !target)
        return false;
    target->GetDesc(out);
    return true;
}

float CeilFloat(float value)
{
    return std::ceil(value);
}

// Counts the bits of n - 1, which rounds up: 5 gives 4, or binary 100, hence 3, while 8 gives 7
// and also 3. The result is at least 1, even for n = 1. For n = 0 the subtraction wraps and the
// result is 32.
unsigned CeilLog2(uint32_t n)
{
    uint32_t rest = n - 1;
    unsigned bits = 0;
    while (rest)
    {
        ++bits;
        rest >>= 1;
    }
    return std::max(bits, 1u);
}

// Rounds down, so 5 gives 2 and 8 gives 3. Both 0 and 1 give 0.
unsigned FloorLog2(uint32_t n)
{
    unsigned index = 0;
    while (n > 1)
    {
        ++index;
        n >>= 1;
    }
    return index;
}

uint64_t ReadTimeStampCounter()
{
    // The value is a processor tick count, not a time, so only differences between readings are
    // useful.
    return __rdtsc();
}

namespace DXUtil
{
// Draws a texture over the area from the origin to width by height, blended by the texture's own
// alpha. Unlike DrawScreenRect it neither pushes nor pops states, so those it sets remain in force
// afterwards.
void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture)
{
    if (!device)
        return;
    static std::shared_ptr<CManagedVertexBuffer> s_Vertices;
    static std::shared_ptr<CManagedIndexBuffer> s_Indices;
    // The pools may have been deleted at the end of a run; ranges of a gone pool can never be drawn again.
    if (!s_Vertices || !s_Vertices->IsPlaced())
        s_Vertices = GetVertexBufferManager()->Allocate(4 * sizeof(TexturedRectVertex), kTexturedRectFvf,
                                                        D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, false,
                                                        "DXUtil::DrwaRect");
    // The indices are the same for any rectangle and are written only when a new range is
    // obtained; the vertices depend on the size and are written on each call.
    if (!s_Indices || !s_Indices->IsPlaced())
    {
        s_Indices = GetIndexBufferManager()->Allocate(6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                      D3DPOOL_DEFAULT, false, "DXUtil::DrwaRect");
        if (s_Indices)
        {
            // Corners run top left, top right, bottom left, bottom right, so the two triangles
            // share the edge between corners 1 and 2.
            const WORD indices[6] = {0, 1, 2, 1, 3, 2};
            std::memcpy(s_Indices->GetData(true), indices, sizeof(indices));
        }
    }
    if (!s_Vertices || !s_Indices)
        return;

    const float w = static_cast<float>(width) - 0.5f;
    const float h = static_cast<float>(height) - 0.5f;
    const TexturedRectVertex corners[4] = {
        {-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
        {w, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
        {-0.5f, h, 0.0f, 1.0f, 0.0f, 1.0f},
        {w, h, 0.0f, 1.0f, 1.0f, 1.0f},
    };
    std::memcpy(s_Vertices->GetData(true), corners, sizeof(corners));

    IDirect3DVertexBuffer9* vertexBuffer = s_Vertices->GetBuffer();
    IDirect3DIndexBuffer9* indexBuffer = s_Indices->GetBuffer();
    if (!vertexBuffer || !indexBuffer)
        return;
    // Binding the stream at the range's byte offset makes its first corner vertex 0, so the stored
    // indices 0 to 3 fit wherever the range lies in the buffer.
    device->SetStreamSource(0, vertexBuffer, s_Vertices->GetOffset(), sizeof(TexturedRectVertex));
    device->SetIndices(indexBuffer);
    device->SetFVF(kTexturedRectFvf);
    device->SetVertexShader(nullptr);
    device->SetTexture(0, texture);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);

    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Without culling, the winding of the triangles does not matter.
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    cache->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);

    // Index ranges have no byte offset to bind, so the position inside the index buffer is passed
    // as the start index, counted in indices.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, s_Indices->GetStartIndex(), 2);
}

// Returns S_OK even when the default was used, so callers cannot tell the two apart. Given a
// usable buffer, the text in it is always terminated.
HRESULT ReadRegString(HKEY key, const char* name, char* buffer, DWORD bufferSize, const char* defaultValue)
{
    if (!buffer || bufferSize == 0)
        return S_OK;
    DWORD size = bufferSize;
    DWORD type = 0;
    // A stored text longer than the buffer makes the query fail, so the default is used instead of
    // a cut text. On success, size holds the number of bytes stored.
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS)
    {
        // Stored strings need not end with a zero; the text must never run past the buffer.
        buffer[std::min(size, bufferSize - 1)] = '\0';
        return S_OK;
    }
    const char* fallback = defaultValue ? defaultValue : "";
    const size_t length = std::min<size_t>(std::strlen(fallback), bufferSize - 1);
    std::memcpy(buffer, fallback, length);
    buffer[length] = '\0';
    return S_OK;
}

HRESULT WriteRegString(HKEY key, const char* name, const char* value)
{
    // The terminator belongs to the stored size of a REG_SZ value. The text must not be null.
    const DWORD size = static_cast<DWORD>(std::strlen(value) + 1);
    if (RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

HRESULT ReadRegDword(HKEY key, const char* name, DWORD* out, DWORD defaultValue)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // Reading into a local keeps partial data out of *out when the query fails. A value longer
    // than four bytes fails and gives the default; a shorter one leaves the remaining bytes zero.
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS)
        *out = value;
    else
        *out = defaultValue;
    return S_OK;
}

HRESULT WriteRegDword(HKEY key, const char* name, DWORD value)
{
    if (RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

HRESULT ReadRegBool(HKEY key, const char* name, BOOL* out, BOOL defaultValue)
{
    DWORD value = 0;
    // A stored 2 comes back as 2, not TRUE, so callers should test for nonzero.
    ReadRegDword(key, name, &value, static_cast<DWORD>(defaultValue));
    *out = static_cast<BOOL>(value);
    return S_OK;
}

HRESULT WriteRegBool(HKEY key, const char* name, BOOL value)
{
    return WriteRegDword(key, name, static_cast<DWORD>(value));
}

HRESULT ReadRegGuid(HKEY key, const char* name, GUID* out, const GUID& defaultValue)
{
    GUID value = {};
    DWORD size = sizeof(value);
    // A shorter value would leave part of the GUID unread; it counts as missing.
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        size == sizeof(value))
        *out = value;
    else
        *out = defaultValue;
    return S_OK;
}

HRESULT WriteRegGuid(HKEY key, const char* name, const GUID& value)
{
    // Stores the 16 bytes as they lie in memory, the exact size ReadRegGuid insists on.
    if (RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof(value)) != ERROR_SUCCESS)
        return E_FAIL;
    return S_OK;
}

// The size counts wide characters including the terminator. With -1 the whole text is converted,
// and out must have room for its length plus one.
void AnsiToWide(wchar_t* out, const char* in, int size)
{
    if (!out || !in)
        return;
    const int length = static_cast<int>(std::strlen(in));
    if (size == -1)
        size = length + 1;
    if (size <= 0)
        return;
    const int count = std::min(length, size - 1);
    // A size of 4 and the text "hello" convert three characters. An explicit count makes the call
    // write no terminator, and a count of 0 is an error for it, so empty text skips the call. A
    // failed conversion writes 0 and leaves an empty string.
    int written = count > 0 ? MultiByteToWideChar(CP_ACP, 0, in, count, out, size - 1) : 0;
    // A shorter text ends at its own end, not in whatever the buffer held before.
    out[std::clamp(written, 0, size - 1)] = L'\0';
    out[size - 1] = L'\0';
}

void WideToAnsi(char* out, const wchar_t* in, int size)
{
    if (!out || !in)
        return;
    const int length = static_cast<int>(std::wcslen(in));
    if (size == -1)
        size = length + 1;
    if (size <= 0)
        return;
    const int count = std::min(length, size - 1);
    // Here size counts bytes, and one wide character may need several in the system code page. If
    // the converted text does not fit, the call returns 0 and the result is empty rather than cut.
    int written = count > 0 ? WideCharToMultiByte(CP_ACP, 0, in, count, out, size - 1, nullptr, nullptr) : 0;
    out[std::clamp(written, 0, size - 1)] = '\0';
    out[size - 1] = '\0';
}

// With -1 the text is copied whole with its terminator, so out needs its length plus one. With a
// positive size, shorter text is padded with zeros up to that size.
void CopyAnsi(char* out, const char* in, int size)
{
    if (!out || !in)
        return;
    if (size == -1)
    {
        std::strcpy(out, in);
        return;
    }
    if (size > 0)
        std::strncpy(out, in, static_cast<size_t>(size));
}

// Gives hr back unchanged, so a caller can trace and return a result in one statement. The code is
// printed only for failures.
HRESULT TraceHResult(const char* file, DWORD line, const char* message, HRESULT hr)
{
    char text[512];
    std::snprintf(text, sizeof(text), "%s(%ld): ", file ? file : "", static_cast<long>(line));
    OutputDebugStringA(text);
    // The message goes out directly rather than through the 512-byte buffer, so its length is not
    // limited by it.
    OutputDebugStringA(message ? message : "");
    if (FAILED(hr))
    {
        std::snprintf(text, sizeof(text), "(hr=%08lx)\n", static_cast<unsigned long>(hr));
        OutputDebugStringA(text);
    }
    OutputDebugStringA("\n");
    return hr;
}
} // namespace DXUtil
