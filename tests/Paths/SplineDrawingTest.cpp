/*
 * Draws curves and lines into an offscreen picture of 64 x 64 and judges them by counting red
 * pixels in chosen rectangles. The fixture's SetUp opens the scene on a black target, the test
 * draws, and Picture ends the scene and reads the pixels back, so all drawing must come before it.
 * The helper tests run without the fixture and go through globals and the shared state cache
 * singleton.
 */
#include "Engine/CCatmullRomCurve.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CSpline.h"
#include "Engine/SplineDrawing.h"

#include "Support/LogWatch.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const int kSize = 64;
const uint32_t kRed = 0x00FF0000;
} // namespace

// World x and y map straight to pixels: (0, 0) is the lower left corner of the 64 x 64 picture.
class SplineDrawing : public SuiteDeviceTest<kSize, kSize>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
        D3DXMATRIX identity, projection;
        D3DXMatrixIdentity(&identity);
        D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, float(kSize), 0.0f, float(kSize), 0.0f, 1.0f);
        cache->SetTransform(D3DTS_VIEW, &identity);
        cache->SetTransform(D3DTS_PROJECTION, &projection);
        cache->SetRenderState(D3DRS_ZENABLE, FALSE);
        cache->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Black holds no red, so what RedIn counts was drawn by the test itself.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
    }

    std::vector<uint32_t> Picture()
    {
        device->EndScene();
        std::vector<uint32_t> pixels(kSize * kSize, 0);
        Microsoft::WRL::ComPtr<IDirect3DSurface9> target;
        device->GetRenderTarget(0, target.GetAddressOf());
        // An EXPECT, since ASSERT cannot be used in a function that returns a value; a failed read
        // is reported and the test goes on.
        EXPECT_TRUE(ReadBackRenderTarget(device, target.Get(), pixels.data(), kSize, kSize));
        return pixels;
    }

    // Red pixels in the rows of world heights from bottom to top.
    static int RedIn(const std::vector<uint32_t>& pixels, int left, int right, int bottom, int top)
    {
        int count = 0;
        // Rows are stored top first, so world height 0 is row 63 and height 32 is row 31. Both
        // bounds are inclusive and must stay within 0 to 63, as nothing checks them.
        for (int y = bottom; y <= top; ++y)
            for (int x = left; x <= right; ++x)
                count += (pixels[(kSize - 1 - y) * kSize + x] & 0x00FFFFFF) == kRed;
        return count;
    }
};

TEST_F(SplineDrawing, CurveIsDrawnInTheTextureFactorAndTheStatesComeBack)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    CCatmullRomCurve curve;
    curve.Set(D3DXVECTOR3(0, 32, 0.5f), D3DXVECTOR3(8, 32, 0.5f), D3DXVECTOR3(56, 32, 0.5f), D3DXVECTOR3(64, 32, 0.5f));
    // Components beyond 1 are full.
    DrawCatmullRomCurve(curve, 10, D3DXCOLOR(2.0f, 0.0f, -1.0f, 1.0f));
    const std::vector<uint32_t> pixels = Picture();
    EXPECT_GT(RedIn(pixels, 12, 52, 31, 33), 35);
    // Only the stretch between the second and third points is drawn, from x = 8 to 56, so the
    // columns before 6 stay black.
    EXPECT_EQ(RedIn(pixels, 0, 5, 0, kSize - 1), 0);
    EXPECT_EQ(RedIn(pixels, 0, kSize - 1, 40, kSize - 1), 0);
    EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    EXPECT_EQ(cache->GetTextureStageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
}

TEST_F(SplineDrawing, DirectionIsOneLineFromThePositionAtTheDistance)
{
    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(10, 10, 0.5f));
    spline.AddPoint(D3DXVECTOR3(10, 30, 0.5f));
    spline.AddPoint(D3DXVECTOR3(10, 50, 0.5f));
    DrawSplineDirection(spline, 5.0f, 20.0f, D3DXCOLOR(1, 0, 0, 1));
    // Beyond the end nothing is drawn.
    DrawSplineDirection(spline, 500.0f, 20.0f, D3DXCOLOR(1, 0, 0, 1));
    const std::vector<uint32_t> pixels = Picture();
    // The spline is 40 long and starts at height 10, so distance 5 is height 15 and the line of 20
    // ends at 35. Drawing the whole spline would reach 50 and break the next check.
    EXPECT_GT(RedIn(pixels, 9, 11, 16, 34), 15);
    EXPECT_EQ(RedIn(pixels, 0, kSize - 1, 37, kSize - 1), 0);
    EXPECT_EQ(RedIn(pixels, 0, kSize - 1, 0, 13), 0);
}

TEST(SplineDrawingHelpers, CrossProductLengthLeavesTheProduct)
{
    EXPECT_FLOAT_EQ(CrossProductLength(D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 3, 0)), 6.0f);
    EXPECT_EQ(g_CrossX, 0.0f);
    EXPECT_EQ(g_CrossY, 0.0f);
    EXPECT_EQ(g_CrossZ, 6.0f);
}

TEST(SplineDrawingHelpers, WithoutADeviceNothingIsDrawnAndTheLogSaysSo)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DDevice9* kept = cache->GetDevice();
    cache->SetDevice(nullptr);
    LogWatch log;
    CCatmullRomCurve curve;
    curve.Set(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(3, 0, 0));
    DrawCatmullRomCurve(curve, 4, D3DXCOLOR(1, 1, 1, 1));
    DrawDeviceLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));
    // Restored before the checks, and no ASSERT stands in between, so later users of the singleton
    // get their device back even when a check fails.
    cache->SetDevice(kept);
    EXPECT_NE(log.Added().find("Error at function DrawCatmullRomCurve, no device to draw on.\n"), std::string::npos);
    EXPECT_NE(log.Added().find("Error at function DrawDeviceLine, no device to draw on.\n"), std::string::npos);
}
