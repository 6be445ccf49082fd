// The drawing helpers on a real device under Wine (pixels read back), the fog and gamma settings, projection and
// frustum tests, and the small registry and string helpers.
#include "Engine/CBufferManager.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CDiskStorage.h"
#include "Engine/CFogParams.h"
#include "Engine/CMainStorage.h"
#include "Engine/Camera.h"
#include "Engine/DXUtil.h"
#include "Support/SuiteDeviceTest.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// Checks the drawing helpers by rendering into a small target and reading the pixels back, and the
// gamma, frustum, bit, string and registry helpers by their results alone. The DrawingTest cases
// share a device and the CDeviceStateCache in front of it, so a state left behind by one test can
// reach the next; SetUp rewrites the common ones. Render wraps a draw in a clear, a scene and a
// read-back, At picks a pixel from the result, and DeviceRenderState asks the device itself, so
// that cache and device can be compared.
const int kSize = 64;
// Three different channel values, none of them 0 or 0xFF, so an untouched pixel cannot be mistaken
// for one of the solid test colours or for one with swapped channels.
const D3DCOLOR kBackground = 0xFF102030;

class DrawingTest : public SuiteDeviceTest<kSize, kSize>
{
  protected:
    static void TearDownTestSuite()
    {
        // The buffer pools go first, because their buffers belong to the device that the base
        // class takes down afterwards.
        CIndexBufferManager::DeleteInstance();
        CVertexBufferManager::DeleteInstance();
        SuiteDeviceTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        // Put the device back into the picture the cache has of it.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        // These calls go straight to the device and the cache does not see them. A value that
        // differed from the cache's own record would leave the two disagreeing at the start of a
        // test.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
        device->SetRenderState(D3DRS_AMBIENT, 0);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }

    // A 4 x 4 texture of one colour.
    ComPtr<IDirect3DTexture9> SolidTexture(D3DCOLOR color)
    {
        ComPtr<IDirect3DTexture9> texture;
        EXPECT_TRUE(SUCCEEDED(
            device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.GetAddressOf(), nullptr)));
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        // Rows are found through Pitch, which may be larger than the 16 bytes that four pixels
        // take.
        for (int y = 0; y < 4; ++y)
        {
            auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < 4; ++x)
                row[x] = color;
        }
        texture->UnlockRect(0);
        return texture;
    }

    // Runs the draw between BeginScene and EndScene on a freshly cleared target and returns the
    // pixels row by row, so whatever the draw did not touch is still kBackground. States the draw
    // changed are left as they are, which lets a test look at them afterwards.
    template <class TDraw> std::vector<uint32_t> Render(TDraw&& draw)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        device->BeginScene();
        draw();
        device->EndScene();
        std::vector<uint32_t> pixels(kSize * kSize);
        ComPtr<IDirect3DSurface9> target;
        // GetRenderTarget adds a reference; the ComPtr gives it back on return, so the helper does
        // not keep the surface alive.
        device->GetRenderTarget(0, target.GetAddressOf());
        EXPECT_TRUE(ReadBackRenderTarget(device, target.Get(), pixels.data(), kSize, kSize));
        return pixels;
    }

    static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[y * kSize + x] & 0xFFFFFF; }

    // Asks the device and not the cache, so a state that reached just one of them shows up as a
    // difference.
    DWORD DeviceRenderState(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0;
        device->GetRenderState(state, &value);
        return value;
    }
};
} // namespace

TEST_F(DrawingTest, ScreenRectCoversExactlyItsPixels)
{
    ComPtr<IDirect3DTexture9> red = SolidTexture(0xFFFF0000);
    // Right and bottom are exclusive: the rectangle covers x 10 to 19 and y 12 to 29. The first
    // two checks read its opposite corners, the other four the pixels just outside each side.
    const RECT rect = {10, 12, 20, 30};
    auto pixels = Render([&] { DrawScreenRectAlpha(device, rect, red.Get(), 255, true, 0xFFFFFFFF); });
    EXPECT_EQ(At(pixels, 10, 12), 0xFF0000u);
    EXPECT_EQ(At(pixels, 19, 29), 0xFF0000u);
    EXPECT_EQ(At(pixels, 9, 12), kBackground & 0xFFFFFF);
    EXPECT_EQ(At(pixels, 10, 11), kBackground & 0xFFFFFF);
    EXPECT_EQ(At(pixels, 20, 29), kBackground & 0xFFFFFF);
    EXPECT_EQ(At(pixels, 19, 30), kBackground & 0xFFFFFF);
}

TEST_F(DrawingTest, ScreenRectAlphaScalesTheTexturesAlpha)
{
    ComPtr<IDirect3DTexture9> white = SolidTexture(0xFFFFFFFF);
    const RECT all = {0, 0, kSize, kSize};
    auto clear = Render([&] { DrawScreenRectAlpha(device, all, white.Get(), 0, true, 0xFFFFFFFF); });
    EXPECT_EQ(At(clear, 32, 32), kBackground & 0xFFFFFF);
    auto opaque = Render([&] { DrawScreenRectAlpha(device, all, white.Get(), 255, true, 0xFFFFFFFF); });
    EXPECT_EQ(At(opaque, 32, 32), 0xFFFFFFu);
    auto half = Render([&] { DrawScreenRectAlpha(device, all, white.Get(), 128, true, 0xFFFFFFFF); });
    const uint32_t red = (At(half, 32, 32) >> 16) & 0xFF;
    // Half of the way from the background's red 0x10 to 255: 16 + 239 / 2 = 135. The margin of 3
    // takes in that 128 is slightly more than half of 255, as well as the device's rounding.
    EXPECT_NEAR(static_cast<int>(red), 0x10 + (255 - 0x10) / 2, 3);
    // Without blending alpha plays no part.
    auto unblended = Render([&] { DrawScreenRectAlpha(device, all, white.Get(), 0, false, 0xFFFFFFFF); });
    EXPECT_EQ(At(unblended, 32, 32), 0xFFFFFFu);
}

TEST_F(DrawingTest, ScreenRectPutsEveryStateBack)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Unusual values are set on purpose. A helper that reset the states to common defaults,
    // instead of to what it found, would fail on the reference value, the depth bias or the colour
    // operation.
    cache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    cache->SetRenderState(D3DRS_ALPHAREF, 7);
    cache->SetRenderState(D3DRS_DEPTHBIAS, 0x3F000000);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
    const D3DRENDERSTATETYPE states[] = {D3DRS_ZWRITEENABLE, D3DRS_ZENABLE,         D3DRS_DEPTHBIAS,
                                         D3DRS_FOGENABLE,    D3DRS_ALPHATESTENABLE, D3DRS_ALPHABLENDENABLE,
                                         D3DRS_SRCBLEND,     D3DRS_DESTBLEND,       D3DRS_DIFFUSEMATERIALSOURCE,
                                         D3DRS_TEXTUREFACTOR};
    std::vector<DWORD> before;
    for (D3DRENDERSTATETYPE state : states)
        before.push_back(DeviceRenderState(state));
    // The depth of the undo stack must be the same after the draw. One entry too many or too few
    // would make a later undo by the caller restore the wrong states.
    const int depth = cache->GetUndoDepth();

    ComPtr<IDirect3DTexture9> red = SolidTexture(0xFFFF0000);
    const RECT rect = {0, 0, 8, 8};
    Render([&] { DrawScreenRect(device, rect, red.Get(), 99, D3DBLEND_ONE, D3DBLEND_ONE, true, 0xFF00FF00); });

    EXPECT_EQ(cache->GetUndoDepth(), depth);
    for (size_t i = 0; i < std::size(states); ++i)
    {
        // The device and the cache are checked separately: if only one of them were put back,
        // later calls through the cache would work from a wrong record.
        EXPECT_EQ(DeviceRenderState(states[i]), before[i]) << CDeviceStateCache::GetRenderStateName(states[i]);
        EXPECT_EQ(cache->GetRenderState(states[i]), before[i]) << CDeviceStateCache::GetRenderStateName(states[i]);
    }
    DWORD value = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_ADD));
    device->GetTextureStageState(0, D3DTSS_ALPHAARG2, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTA_CURRENT));
    device->GetTextureStageState(1, D3DTSS_ALPHAOP, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));
    device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_WRAP));
}

TEST_F(DrawingTest, TexturedRectDrawsAndLeavesBlendingOn)
{
    ComPtr<IDirect3DTexture9> green = SolidTexture(0xFF00FF00);
    auto pixels = Render([&] { DXUtil::DrwaRect(device, 16, 24, green.Get()); });
    // The rectangle starts at the target's corner, so a size of 16 x 24 ends at pixel (15, 23),
    // and column 16 and row 24 are still background.
    EXPECT_EQ(At(pixels, 0, 0), 0x00FF00u);
    EXPECT_EQ(At(pixels, 15, 23), 0x00FF00u);
    EXPECT_EQ(At(pixels, 16, 10), kBackground & 0xFFFFFF);
    EXPECT_EQ(At(pixels, 10, 24), kBackground & 0xFFFFFF);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Unlike DrawScreenRectAlpha, this helper does not restore what it changes. Code that draws
    // after it has to expect blending on, culling off and full ambient light.
    EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(DeviceRenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(DeviceRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
    EXPECT_EQ(DeviceRenderState(D3DRS_AMBIENT), 0xFFFFFFFFu);

    // A second size reuses the same pooled buffers and is drawn at its own size.
    auto smaller = Render([&] { DXUtil::DrwaRect(device, 8, 8, green.Get()); });
    EXPECT_EQ(At(smaller, 7, 7), 0x00FF00u);
    EXPECT_EQ(At(smaller, 8, 8), kBackground & 0xFFFFFF);
}

TEST_F(DrawingTest, TexturedRectSurvivesInvalidationAndNewPools)
{
    ComPtr<IDirect3DTexture9> green = SolidTexture(0xFF00FF00);
    Render([&] { DXUtil::DrwaRect(device, 16, 16, green.Get()); });
    // The draw after this has to work again without any help from the caller.
    CDeviceStateCache::GetInstance()->InvalidateDeviceObjects();
    auto rebuilt = Render([&] { DXUtil::DrwaRect(device, 16, 16, green.Get()); });
    EXPECT_EQ(At(rebuilt, 8, 8), 0x00FF00u);

    // The end of a run deletes the pools; a later draw places fresh ranges.
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
    auto fresh = Render([&] { DXUtil::DrwaRect(device, 16, 16, green.Get()); });
    EXPECT_EQ(At(fresh, 8, 8), 0x00FF00u);
    // The new pool holds a single buffer, so the draw placed its vertices once and did not spread
    // them over several.
    EXPECT_EQ(GetVertexBufferManager()->GetBufferInfos().size(), 1u);

    // A null device must be put up with; the check is simply that the call returns.
    DXUtil::DrwaRect(nullptr, 16, 16, green.Get());
}

TEST(GammaRamp, SavedEntriesKeepTheirLowByteAndTheDarkestTwoStay)
{
    D3DGAMMARAMP saved;
    // Multiplying by 257 repeats the byte, 1 to 0x0101 and 255 to 0xFFFF, so these entries cannot
    // tell which byte is kept. The odd blue entry set next can.
    for (int i = 0; i < 256; ++i)
        saved.red[i] = saved.green[i] = saved.blue[i] = static_cast<WORD>(i * 257);
    saved.blue[7] = 0x00FF;
    // The low byte moves up and the old high byte is dropped: 0x00FF becomes 0xFF00, and 0x0101
    // becomes 0x0100.
    KeepGammaRampLowBytes(&saved);
    EXPECT_EQ(saved.red[1], 0x0100);
    EXPECT_EQ(saved.blue[7], 0xFF00);
    EXPECT_EQ(saved.green[255], 0xFF00);

    D3DGAMMARAMP ramp;
    // Entries 0 and 1 are copied as they are, so red[1] stays 0x0100 where half would be 0x0080.
    // From entry 2 on the factor applies: 0x0200 becomes 0x0100 and 0xFF00 becomes 0x7F80.
    MapGammaRamp(saved, GammaRampLinear, 0.5, &ramp);
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.red[1], 0x0100);
    EXPECT_EQ(ramp.green[2], 0x0100);
    EXPECT_EQ(ramp.green[255], 0x7F80);
    EXPECT_EQ(ramp.blue[128], 0x4000);
    MapGammaRamp(saved, GammaRampLinear, 1.0, &ramp);
    EXPECT_EQ(std::memcmp(&ramp, &saved, sizeof(ramp)), 0);
}

TEST(GammaRampFunctions, MapEntries)
{
    EXPECT_EQ(GammaRampLinear(1000, 0.5), 500);
    // 499.5 is cut, not rounded.
    EXPECT_EQ(GammaRampLinear(999, 0.5), 499);
    // The factor acts as the root: 16384 is a quarter of 65535, and the square root of a quarter
    // is a half, about 32767. Black and full white stay where they are for a positive factor.
    EXPECT_NEAR(GammaRampPower(16384, 2.0), 32767, 1);
    EXPECT_EQ(GammaRampPower(65535, 3.0), 65535);
    EXPECT_EQ(GammaRampPower(0, 2.0), 0);
}

TEST(GammaRampFunctions, EntriesPastTheIntRangeAreItsNearerEnd)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        GammaRampFunction ramp;
        WORD value;
        double factor;
        int entry;
    };
    // In C++ converting a double outside the int range is undefined, so the result has to be
    // limited first. 65535 * 32768 = 2147450880 still fits, while 65535 * 40000 = 2621400000 does
    // not. A negative power turns the ratio over: 65.535 * 65535 is about 4294836, and black
    // becomes infinite. Not-a-number gives 0.
    const Case cases[] = {
        {"linear, the largest product in range", GammaRampLinear, 65535, 32768.0, 2147450880},
        {"linear, a factor past 32,768", GammaRampLinear, 65535, 40000.0, INT_MAX},
        {"linear, a negative factor past -32,768", GammaRampLinear, 65535, -40000.0, INT_MIN},
        {"linear, no factor", GammaRampLinear, 1000, nan, 0},
        {"power, a negative factor in range", GammaRampPower, 1000, -1.0, 4294836},
        {"power, a negative factor past the range", GammaRampPower, 1, -1.0, INT_MAX},
        {"power, a negative factor on black", GammaRampPower, 0, -2.0, INT_MAX},
        {"power, no factor", GammaRampPower, 1000, nan, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ramp(c.value, c.factor), c.entry) << c.what;

    // The ramp keeps the entry's low 16 bits: the brightest entries of a huge factor are white, not black.
    D3DGAMMARAMP saved;
    for (int i = 0; i < 256; ++i)
        saved.red[i] = saved.green[i] = saved.blue[i] = static_cast<WORD>(i << 8);
    D3DGAMMARAMP ramp;
    // The top entry, 0xFF00 * 40000, is past the range and becomes INT_MAX, 0x7FFFFFFF, whose low
    // 16 bits are 0xFFFF.
    MapGammaRamp(saved, GammaRampLinear, 40000.0, &ramp);
    EXPECT_EQ(ramp.red[255], 0xFFFF);
    EXPECT_EQ(ramp.green[255], 0xFFFF);
    EXPECT_EQ(ramp.blue[255], 0xFFFF);
}

TEST_F(DrawingTest, FogWritesTheStatesOfItsMode)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Written to the states a mode should leave alone; if it is still there after Apply, they were
    // not touched.
    const DWORD sentinel = 0x12345678;
    // Direct3D takes float states as a DWORD with the same bits. memcpy carries them over without
    // converting the number.
    auto bits = [](float f) {
        DWORD d;
        std::memcpy(&d, &f, 4);
        return d;
    };
    CFogParams fog;
    fog.m_Color = 0xFF808080;
    fog.m_Mode = D3DFOG_LINEAR;
    fog.m_Start = 10.0f;
    fog.m_End = 200.0f;
    fog.m_Density = 0.25f;
    cache->SetRenderState(D3DRS_FOGDENSITY, sentinel);
    cache->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
    fog.Apply();
    EXPECT_EQ(DeviceRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(DeviceRenderState(D3DRS_FOGCOLOR), 0xFF808080u);
    EXPECT_EQ(DeviceRenderState(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(D3DFOG_LINEAR));
    EXPECT_EQ(DeviceRenderState(D3DRS_FOGSTART), bits(10.0f));
    EXPECT_EQ(DeviceRenderState(D3DRS_FOGEND), bits(200.0f));
    EXPECT_EQ(cache->GetRenderState(D3DRS_FOGDENSITY), sentinel);
    EXPECT_EQ(DeviceRenderState(D3DRS_RANGEFOGENABLE), static_cast<DWORD>(FALSE));

    // Without a mode fog is switched off, yet the density is still written and the start is not.
    // Linear mode does the reverse.
    fog.m_Mode = D3DFOG_NONE;
    fog.m_Range = 1;
    cache->SetRenderState(D3DRS_FOGSTART, sentinel);
    fog.Apply();
    EXPECT_EQ(DeviceRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(DeviceRenderState(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(D3DFOG_NONE));
    EXPECT_EQ(DeviceRenderState(D3DRS_FOGDENSITY), bits(0.25f));
    EXPECT_EQ(cache->GetRenderState(D3DRS_FOGSTART), sentinel);
    EXPECT_EQ(DeviceRenderState(D3DRS_RANGEFOGENABLE), static_cast<DWORD>(TRUE));

    // Table fog is on whatever the mode and leaves range fog alone.
    fog.m_Mode = D3DFOG_EXP;
    fog.m_Range = 0;
    fog.ApplyTableFog();
    EXPECT_EQ(DeviceRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
    EXPECT_EQ(DeviceRenderState(D3DRS_FOGTABLEMODE), static_cast<DWORD>(D3DFOG_EXP));
    EXPECT_EQ(DeviceRenderState(D3DRS_RANGEFOGENABLE), static_cast<DWORD>(TRUE));
    // SetUp does not reset the fog states, so they are cleared here, through the cache so that it
    // and the device agree.
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    cache->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
}

TEST_F(DrawingTest, PointsOnTheViewAxisProjectToTheViewportCentre)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    D3DVIEWPORT9 saved;
    device->GetViewport(&saved);
    const D3DVIEWPORT9 viewport = {10, 20, 40, 30, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(1, 2, 3), at(1, 2, 10), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3, 4.0f / 3.0f, 1.0f, 100.0f);
    // ProjectToScreen is given no matrices, so the camera has to be in the cache before the call.
    cache->SetTransform(D3DTS_VIEW, &view);
    cache->SetTransform(D3DTS_PROJECTION, &projection);

    D3DXVECTOR3 out;
    const D3DXVECTOR3 onAxis(1, 2, 50);
    EXPECT_EQ(ProjectToScreen(&out, &onAxis), &out);
    // Half of the 40 x 30 viewport. The viewport's offset of (10, 20) is not added, so the result
    // counts from the viewport's own corner.
    EXPECT_NEAR(out.x, 20.0f, 1e-3f);
    EXPECT_NEAR(out.y, 15.0f, 1e-3f);
    // z is the clip-space z, not divided by w.
    D3DXVECTOR4 clip;
    // The point on the axis as the camera sees it: 50 - 3 = 47 in front of the eye. Its clip-space
    // z is 100 / 99 * (47 - 1), about 46.5, far outside the 0 to 1 that a division by w would
    // give.
    D3DXVECTOR3 viewPoint(0, 0, 47);
    D3DXVec3Transform(&clip, &viewPoint, &projection);
    EXPECT_NEAR(out.z, clip.z, 1e-3f);
    // Up and right in the world are up and right on the screen.
    const D3DXVECTOR3 upRight(2, 3, 50);
    ProjectToScreen(&out, &upRight);
    EXPECT_GT(out.x, 20.0f);
    // Screen y grows downwards, so a higher point has the smaller y.
    EXPECT_LT(out.y, 15.0f);
    // The device is shared with the other tests of the suite, which expect the full viewport.
    device->SetViewport(&saved);
}

TEST(Frustum, PointsAgainstSixPlanes)
{
    // The box -1..1 on every axis, as inward-facing planes.
    const D3DXPLANE planes[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    struct Case
    {
        D3DXVECTOR3 point;
        bool inside;
    };
    // A point exactly on a plane counts as inside: (1, 1, 1) has distance 0 to three of them. At x
    // = 1.01 the distance to the second plane is -0.01, and one negative distance is enough to be
    // outside.
    const Case points[] = {
        {{0, 0, 0}, true}, {{1, 1, 1}, true}, {{-1, 0, 0}, true}, {{1.01f, 0, 0}, false}, {{0, 0, -2}, false}};
    for (const Case& c : points)
        EXPECT_EQ(PointInFrustum(planes, c.point), c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;
    // The first plane is x = -1, so the point at x = 2 lies 2 + 1 = 3 on its inner side.
    EXPECT_FLOAT_EQ(PlaneDistance(planes[0], D3DXVECTOR3(2, 5, 5)), 3.0f);
}

TEST(Frustum, CubesAgainstACamerasFrustum)
{
    // An orthographic camera at the origin looking down -z: it sees x and y in -1..1 and z in -3..-1.
    Camera camera("FrustumCamera");
    camera.SetOrthographic(true);
    camera.SetOrthoSize(2.0f, 2.0f);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(3.0f);
    camera.UpdateViewMatrix();
    struct Case
    {
        const char* name;
        D3DXVECTOR3 centre;
        float halfSize;
        bool inside;
    };
    // A cube counts as inside when one of its corners is. The straddling cube reaches into the
    // frustum with its corner at (0.5, 0.5, -1.5), while the one beside it spans x from 2 to 4 and
    // has none there.
    const Case cubes[] = {
        {"inside", {0, 0, -2}, 0.5f, true},
        {"straddling a corner", {1.5f, 1.5f, -0.5f}, 1.0f, true},
        {"beside", {3, 0, -2}, 1.0f, false},
        {"behind the camera", {0, 0, 2}, 0.5f, false},
        // A cube around the whole frustum has no corner inside and counts as outside.
        {"around the frustum", {0, 0, -2}, 5.0f, false},
    };
    for (const Case& c : cubes)
        EXPECT_EQ(IsCubeInFrustum(camera, c.centre, c.halfSize), c.inside) << c.name;

    // The planes follow the camera's projection as it is now, not as the last test left them.
    const D3DXVECTOR3 deeper(0, 0, -6);
    // The cube spans z from -6.5 to -5.5, beyond the far plane at 3 and within the one at 10. The
    // view matrix is not updated in between, so the second test has to notice the new projection
    // itself.
    EXPECT_FALSE(IsCubeInFrustum(camera, deeper, 0.5f));
    camera.SetFarPlane(10.0f);
    EXPECT_TRUE(IsCubeInFrustum(camera, deeper, 0.5f));
}

TEST(BitHelpers, Logarithms)
{
    const uint32_t values[] = {0, 1, 2, 3, 4, 5, 1024, 1025, 0x80000000u};
    // Between powers of two the results differ by one, 3 and 2 for the value 5, and for a power of
    // two from 2 up they are equal. The ends are special: 0 gives 32 and 0, and 1 gives 1 and 0.
    const unsigned ceil[] = {32, 1, 1, 2, 2, 3, 10, 11, 31};
    const unsigned floor[] = {0, 0, 1, 1, 2, 2, 10, 10, 31};
    for (size_t i = 0; i < std::size(values); ++i)
    {
        EXPECT_EQ(CeilLog2(values[i]), ceil[i]) << values[i];
        EXPECT_EQ(FloorLog2(values[i]), floor[i]) << values[i];
    }
    EXPECT_EQ(CeilFloat(1.2f), 2.0f);
    // Rounds towards positive infinity, so a negative number moves closer to zero.
    EXPECT_EQ(CeilFloat(-1.2f), -1.0f);
    EXPECT_NE(ReadTimeStampCounter(), 0u);
}

TEST(StringHelpers, ConversionsStayInsideTheirBuffers)
{
    wchar_t wide[8];
    // The filler makes a missing end visible: without a zero written by the conversion the string
    // would run on into the x characters.
    std::wmemset(wide, L'x', 8);
    DXUtil::AnsiToWide(wide, "abc", 8);
    EXPECT_STREQ(wide, L"abc");
    // The count includes the ending zero, so 8 characters of room keep seven letters.
    DXUtil::AnsiToWide(wide, "abcdefghijk", 8);
    EXPECT_STREQ(wide, L"abcdefg");
    // A count of -1 sets no limit, so the caller must know that the text fits.
    DXUtil::AnsiToWide(wide, "hi", -1);
    EXPECT_STREQ(wide, L"hi");
    // A null target is ignored.
    DXUtil::AnsiToWide(nullptr, "hi", 8);
    DXUtil::AnsiToWide(wide, "", 8);
    EXPECT_STREQ(wide, L"");

    char narrow[6];
    std::memset(narrow, 'x', sizeof(narrow));
    DXUtil::WideToAnsi(narrow, L"ab", 6);
    EXPECT_STREQ(narrow, "ab");
    DXUtil::WideToAnsi(narrow, L"abcdefgh", 6);
    EXPECT_STREQ(narrow, "abcde");

    char copy[8] = "zzzzzzz";
    // With a count that ends before the text does, CopyAnsi writes just those characters and no
    // zero; the string still ends because the array did before. With -1 the zero is copied too.
    DXUtil::CopyAnsi(copy, "abc", 2);
    EXPECT_STREQ(copy, "abzzzzz");
    DXUtil::CopyAnsi(copy, "abc", -1);
    EXPECT_STREQ(copy, "abc");
}

TEST(RegistryHelpers, ValuesRoundTripAndBadOnesFallBack)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorvane\\TarnwickTests\\DXUtil", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(DXUtil::WriteRegString(key, "Text", "hello"), S_OK);
    char buffer[16];
    DXUtil::ReadRegString(key, "Text", buffer, sizeof(buffer), "default");
    EXPECT_STREQ(buffer, "hello");
    DXUtil::ReadRegString(key, "Missing", buffer, sizeof(buffer), "default");
    EXPECT_STREQ(buffer, "default");
    // A default longer than the buffer is cut, not written past its end.
    char small[4];
    // Four bytes hold three letters and the zero.
    DXUtil::ReadRegString(key, "Missing", small, sizeof(small), "much too long");
    EXPECT_STREQ(small, "muc");
    // A stored string without its zero still ends inside the buffer.
    RegSetValueExA(key, "Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>("abcdefgh"), 8);
    // With the filler in place, a string left unterminated would read on past the eight stored
    // letters.
    std::memset(buffer, 'x', sizeof(buffer));
    DXUtil::ReadRegString(key, "Unterminated", buffer, sizeof(buffer), "");
    EXPECT_STREQ(buffer, "abcdefgh");

    DWORD number = 0;
    DXUtil::WriteRegDword(key, "Number", 42);
    DXUtil::ReadRegDword(key, "Number", &number, 7);
    EXPECT_EQ(number, 42u);
    // The variable still holds 42 from the read before, so 7 proves that the default was written.
    DXUtil::ReadRegDword(key, "Missing", &number, 7);
    EXPECT_EQ(number, 7u);
    BOOL flag = FALSE;
    DXUtil::WriteRegBool(key, "Flag", TRUE);
    // Both the variable and the default are FALSE, so TRUE can have come only from the registry.
    DXUtil::ReadRegBool(key, "Flag", &flag, FALSE);
    EXPECT_EQ(flag, TRUE);

    const GUID stored = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID fallback = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    GUID read = {};
    DXUtil::WriteRegGuid(key, "Guid", stored);
    DXUtil::ReadRegGuid(key, "Guid", &read, fallback);
    EXPECT_TRUE(IsEqualGUID(read, stored));
    RegSetValueExA(key, "ShortGuid", 0, REG_BINARY, reinterpret_cast<const BYTE*>("abc"), 3);
    // Three bytes are too few for a GUID. The variable holds the stored one from the read above,
    // so the fallback has to replace it as a whole.
    DXUtil::ReadRegGuid(key, "ShortGuid", &read, fallback);
    EXPECT_TRUE(IsEqualGUID(read, fallback));

    RegCloseKey(key);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quorvane\\TarnwickTests\\DXUtil");
}

namespace
{
// An uncompressed A8R8G8B8 DDS file of one level, with six faces when it is a cube.
void WriteDds(const char* path, uint32_t width, uint32_t height, bool cube)
{
    // 32 words are the 128 bytes in front of the pixels: the 4-byte mark and a header of 124
    // bytes, which is why the size written next leaves the mark out.
    uint32_t header[32] = {};
    std::memcpy(&header[0], "DDS ", 4);
    header[1] = 124;
    header[2] = 0x100F; // caps, height, width, pitch, pixel format
    header[3] = height;
    header[4] = width;
    header[5] = width * 4;
    header[19] = 32;   // pixel format size
    header[20] = 0x41; // RGB with alpha
    header[22] = 32;
    header[23] = 0x00FF0000;
    header[24] = 0x0000FF00;
    header[25] = 0x000000FF;
    header[26] = 0xFF000000;
    header[27] = cube ? 0x1008 : 0x1000;
    header[28] = cube ? 0xFE00 : 0;
    FILE* file = fopen(path, "wb");
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    ASSERT_TRUE(file);
    fwrite(header, sizeof(header), 1, file);
    // The faces of a cube follow one another without gaps, so an 8 x 8 cube has 6 * 64 = 384
    // pixels.
    const std::vector<uint32_t> pixels(width * height * (cube ? 6 : 1), 0xFF336699);
    fwrite(pixels.data(), 4, pixels.size(), file);
    fclose(file);
}
} // namespace

TEST_F(DrawingTest, TexturesLoadFromTheMainStorage)
{
    CreateDirectoryA("storage textures", nullptr);
    WriteDds("storage textures\\Bump.dds", 64, 32, false);
    WriteDds("storage textures\\Sky.dds", 64, 32, false);
    WriteDds("storage textures\\Environment.dds", 8, 8, true);
    // Cut short: the file is there but holds no complete texture.
    FILE* broken = fopen("storage textures\\Broken.dds", "wb");
    ASSERT_TRUE(broken);
    fwrite("DDS ", 1, 4, broken);
    fclose(broken);

    Storage::CDiskStorage folder;
    folder.SetRoot("storage textures");
    // The main storage is given the address of a local object, so the folder has to be taken out
    // again before the test ends.
    Storage::GetMainStorage()->AddStorage(&folder, true);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // The counter may already include textures from earlier tests, so the growth is compared and
    // not the total.
    const uint32_t loaded = cache->GetLoadedTextureMemory();

    ComPtr<IDirect3DTexture9> bump;
    // Attach takes over the reference that came with the new texture; assigning the pointer would
    // add a second one and leak it.
    bump.Attach(CreateBumpTexture());
    ASSERT_TRUE(bump);
    D3DXIMAGE_INFO info = {};
    ComPtr<IDirect3DTexture9> sky;
    sky.Attach(CreateTextureFromStorage("Sky.dds", &info));
    ASSERT_TRUE(sky);
    // The info describes the file, 64 wide, while the texture made from it is larger, 512 x 256,
    // with a single level.
    EXPECT_EQ(info.Width, 64u);
    D3DSURFACE_DESC desc = {};
    sky->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 256u);
    EXPECT_EQ(sky->GetLevelCount(), 1u);
    ComPtr<IDirect3DCubeTexture9> environment;
    environment.Attach(CreateEnvironmentCubeTexture());
    ASSERT_TRUE(environment);
    // The memory is counted by the textures as created, so the enlarged sky adds more than its
    // file's size would.
    EXPECT_EQ(cache->GetLoadedTextureMemory() - loaded, GetTextureMemorySize(bump.Get()) +
                                                            GetTextureMemorySize(sky.Get()) +
                                                            GetCubeTextureMemorySize(environment.Get()));
    // A missing file and a damaged one look the same to the caller: both give null.
    EXPECT_EQ(CreateTextureFromStorage("Missing.dds", nullptr), nullptr);
    EXPECT_EQ(CreateTextureFromStorage("Broken.dds", nullptr), nullptr);

    Storage::GetMainStorage()->RemoveStorage(&folder);
    // Without the folder the texture cannot be found, which shows that the first load really came
    // from there.
    EXPECT_EQ(CreateBumpTexture(), nullptr);
}
