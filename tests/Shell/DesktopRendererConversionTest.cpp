// The overlay renderer's pixel work: RGB to YUV against BT.601, the two pair layouts, rows read with their own
// pitch, the renderer's two conversions into a back buffer of Wine's DirectDraw, the overlay capability check, and
// the key colour bitmap byte for byte.
#include "WineDirectDraw.h"

#include "Engine/DesktopRendererUtils.h"
#include "Engine/OverlayRenderer.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace
{
struct RgbCase
{
    const char* name;
    BYTE r, g, b;
};

const RgbCase kColors[] = {
    {"black", 0, 0, 0},      {"white", 255, 255, 255}, {"red", 255, 0, 0},
    {"green", 0, 255, 0},    {"blue", 0, 0, 255},      {"key", 0x10, 0, 0x10},
    {"grey", 128, 128, 128}, {"sky", 90, 150, 230},    {"grass", 40, 120, 30},
};

void Studio601(const RgbCase& c, double& y, double& u, double& v)
{
    y = 0.257 * c.r + 0.504 * c.g + 0.098 * c.b + 16;
    u = -0.148 * c.r - 0.291 * c.g + 0.439 * c.b + 128;
    v = 0.439 * c.r - 0.368 * c.g - 0.071 * c.b + 128;
}
} // namespace

TEST(DesktopRendererConversion, RgbPairsMatchStudioRangeBt601)
{
    for (const RgbCase& c : kColors)
    {
        SCOPED_TRACE(c.name);
        const BYTE pixel[4] = {c.b, c.g, c.r, 0xEE};
        const YuvPair pair = ConvertRgbPair(pixel, pixel);
        double y, u, v;
        Studio601(c, y, u, v);
        // Each product is truncated by itself, so the integer path lies a few steps below the exact one.
        EXPECT_NEAR(pair.y0, y, 3.0);
        EXPECT_EQ(pair.y0, pair.y1);
        EXPECT_NEAR(pair.u, u, 3.0);
        EXPECT_NEAR(pair.v, v, 3.0);
    }
    const BYTE black[4] = {0, 0, 0, 0};
    const YuvPair pair = ConvertRgbPair(black, black);
    EXPECT_EQ(16, pair.y0);
    EXPECT_EQ(128, pair.u);
    EXPECT_EQ(128, pair.v);
}

TEST(DesktopRendererConversion, ChromaIsTheMeanOfThePair)
{
    const BYTE red[4] = {0, 0, 255, 0};
    const BYTE blue[4] = {255, 0, 0, 0};
    const YuvPair redPair = ConvertRgbPair(red, red);
    const YuvPair bluePair = ConvertRgbPair(blue, blue);
    const YuvPair mixed = ConvertRgbPair(red, blue);
    EXPECT_EQ(redPair.y0, mixed.y0);
    EXPECT_EQ(bluePair.y0, mixed.y1);
    EXPECT_EQ((redPair.u + bluePair.u) / 2, mixed.u);
    EXPECT_EQ((redPair.v + bluePair.v) / 2, mixed.v);

    const BYTE yuv0[4] = {10, 200, 50, 0};
    const BYTE yuv1[4] = {21, 100, 60, 0};
    const YuvPair shader = ConvertYuvPair(yuv0, yuv1);
    EXPECT_EQ(50, shader.y0);
    EXPECT_EQ(60, shader.y1);
    EXPECT_EQ(15, shader.u);
    EXPECT_EQ(150, shader.v);
}

TEST(DesktopRendererConversion, PairsFollowTheOverlayFormat)
{
    const YuvPair pair = {1, 2, 3, 4};
    BYTE out[4] = {};
    StoreYuvPair(pair, kFourCCUyvy, out);
    EXPECT_EQ((std::vector<BYTE>{3, 1, 4, 2}), std::vector<BYTE>(out, out + 4));
    StoreYuvPair(pair, kFourCCYuy2, out);
    EXPECT_EQ((std::vector<BYTE>{1, 3, 2, 4}), std::vector<BYTE>(out, out + 4));
}

TEST(DesktopRendererConversion, RowsAreReadWithTheirPitch)
{
    // 3 x 2 frame in a surface padded to 20 bytes a row; the padding holds bright garbage.
    const int width = 3, height = 2;
    const size_t sourcePitch = 20, destPitch = 8;
    std::vector<BYTE> source(sourcePitch * height, 0xFF);
    for (int row = 0; row < height; ++row)
    {
        for (int x = 0; x < width; ++x)
        {
            BYTE* p = &source[row * sourcePitch + x * 4];
            p[0] = p[1] = p[2] = static_cast<BYTE>(row == 0 ? 0 : 128);
            p[3] = 0;
        }
    }
    std::vector<BYTE> dest(destPitch * height, 0xAB);
    PackYuvFrame(source.data(), sourcePitch, width, height, false, kFourCCYuy2, dest.data(), destPitch);

    const BYTE black[4] = {0, 0, 0, 0};
    const BYTE grey[4] = {128, 128, 128, 0};
    BYTE expected[4];
    StoreYuvPair(ConvertRgbPair(black, black), kFourCCYuy2, expected);
    EXPECT_EQ(std::vector<BYTE>(expected, expected + 4), std::vector<BYTE>(dest.begin(), dest.begin() + 4));
    StoreYuvPair(ConvertRgbPair(grey, grey), kFourCCYuy2, expected);
    EXPECT_EQ(std::vector<BYTE>(expected, expected + 4),
              std::vector<BYTE>(dest.begin() + destPitch, dest.begin() + destPitch + 4));
    // The odd last column is not shown; the rest of each row is left alone.
    EXPECT_EQ(std::vector<BYTE>(4, 0xAB), std::vector<BYTE>(dest.begin() + 4, dest.begin() + 8));
    EXPECT_EQ(std::vector<BYTE>(4, 0xAB), std::vector<BYTE>(dest.begin() + destPitch + 4, dest.end()));
}

namespace
{
// The overlay's conversions written out by themselves: every product shifted right by 7 on its own.
int IntegerY(const BYTE* p)
{
    return ((32 * p[2]) >> 7) + ((65 * p[1]) >> 7) + ((13 * p[0]) >> 7) + 16;
}
int IntegerU(const BYTE* p)
{
    return ((56 * p[0]) >> 7) - ((19 * p[2]) >> 7) - ((37 * p[1]) >> 7) + 128;
}
int IntegerV(const BYTE* p)
{
    return ((56 * p[2]) >> 7) - ((47 * p[1]) >> 7) - ((9 * p[0]) >> 7) + 128;
}

// The four bytes of a pair in the overlay format's order from Y0, U, Y1, V.
std::vector<BYTE> PairBytes(DWORD fourCC, int y0, int u, int y1, int v)
{
    if (fourCC == kFourCCYuy2)
        return {BYTE(y0), BYTE(u), BYTE(y1), BYTE(v)};
    return {BYTE(u), BYTE(y0), BYTE(v), BYTE(y1)};
}

// An overlay renderer on surfaces of Wine's DirectDraw, which has no overlays: a plain 32-bit system-memory
// surface of W / 2 x H pixels stands in for the overlay and one for its back buffer, so that each of their pixels
// holds one YUV pair. Flipping such a surface fails, which the renderer does not look at.
class OverlayOnPlainSurfaces : public OverlayRenderer
{
  public:
    bool Make(int width, int height, DWORD fourCC)
    {
        IDirectDraw7* directDraw = CreateWineDirectDraw();
        if (!directDraw)
            return false;
        DDPIXELFORMAT format = Rgb32Format();
        IDirectDrawSurface7 *primary = nullptr, *overlay = nullptr, *backBuffer = nullptr;
        const DWORD pairs = static_cast<DWORD>(width / 2);
        CreateDirectDrawSurface(directDraw, 0, 0, SurfacePrimary, 0, nullptr, &primary);
        CreateDirectDrawSurface(directDraw, pairs, height, SurfaceSystemMemory, 0, &format, &overlay);
        CreateDirectDrawSurface(directDraw, pairs, height, SurfaceSystemMemory, 0, &format, &backBuffer);
        UseSurfaces(directDraw, primary, overlay, backBuffer, fourCC, width, height);
        m_Pairs = static_cast<int>(pairs);
        m_Height = height;
        m_pShownSurface = backBuffer;
        return IsReady();
    }

    // The back buffer's pairs, row after row without the surface's padding; 0xCD where nothing was written.
    std::vector<BYTE> Shown()
    {
        std::vector<BYTE> bytes;
        DDSURFACEDESC2 desc = {};
        desc.dwSize = sizeof(desc);
        if (m_pShownSurface->Lock(nullptr, &desc, DDLOCK_READONLY | DDLOCK_WAIT, nullptr) != DD_OK)
            return bytes;
        const BYTE* bits = static_cast<const BYTE*>(desc.lpSurface);
        for (int row = 0; row < m_Height; ++row)
            bytes.insert(bytes.end(), bits + row * desc.lPitch, bits + row * desc.lPitch + m_Pairs * 4);
        m_pShownSurface->Unlock(nullptr);
        return bytes;
    }

    void Blank()
    {
        LONG pitch = 0;
        if (BYTE* bits = LockSurfaceForWrite(m_pShownSurface, pitch))
        {
            for (int row = 0; row < m_Height; ++row)
                memset(bits + row * pitch, 0xCD, static_cast<size_t>(m_Pairs) * 4);
            m_pShownSurface->Unlock(nullptr);
        }
    }

  private:
    int m_Pairs = 0;
    int m_Height = 0;
    IDirectDrawSurface7* m_pShownSurface = nullptr;
};

// A frame of W x H 32-bit pixels whose rows lie `pitch` bytes apart, the gap filled with bright garbage. The bytes
// run through many values, small ones too, where truncating each product apart differs from truncating the sum.
std::vector<BYTE> MakeFrame(int width, int height, size_t pitch)
{
    std::vector<BYTE> frame(pitch * height, 0xFF);
    for (int row = 0; row < height; ++row)
    {
        for (int x = 0; x < width; ++x)
        {
            BYTE* p = &frame[row * pitch + x * 4];
            const int i = row * width + x;
            p[0] = static_cast<BYTE>(i % 3 == 0 ? 3 : i * 71 + 5);
            p[1] = static_cast<BYTE>(i % 3 == 0 ? 3 : i * 37 + 200);
            p[2] = static_cast<BYTE>(i % 3 == 0 ? 3 : 255 - i * 53);
            p[3] = static_cast<BYTE>(i * 11);
        }
    }
    return frame;
}

struct RendererFrameCase
{
    const char* name;
    int width;
    DWORD fourCC;
};

void PrintTo(const RendererFrameCase& c, std::ostream* out)
{
    *out << c.name;
}
} // namespace

class OverlayConversions : public testing::TestWithParam<RendererFrameCase>
{
};

// Both conversions against the integer formulas, pair by pair, in the overlay's byte order; an odd last column is
// not shown, and the source rows are read at their own distance.
TEST_P(OverlayConversions, PairsFollowTheIntegerFormulas)
{
    const RendererFrameCase& c = GetParam();
    const int height = 3;
    const size_t pitch = static_cast<size_t>(c.width) * 4 + 12;
    OverlayOnPlainSurfaces renderer;
    ASSERT_TRUE(renderer.Make(c.width, height, c.fourCC));
    const std::vector<BYTE> frame = MakeFrame(c.width, height, pitch);

    std::vector<BYTE> rgb, yuv;
    for (int row = 0; row < height; ++row)
    {
        for (int pair = 0; pair < c.width / 2; ++pair)
        {
            const BYTE* p0 = &frame[row * pitch + pair * 8];
            const BYTE* p1 = p0 + 4;
            const std::vector<BYTE> fromRgb = PairBytes(c.fourCC, IntegerY(p0), (IntegerU(p0) + IntegerU(p1)) >> 1,
                                                        IntegerY(p1), (IntegerV(p0) + IntegerV(p1)) >> 1);
            rgb.insert(rgb.end(), fromRgb.begin(), fromRgb.end());
            const std::vector<BYTE> fromYuv =
                PairBytes(c.fourCC, p0[2], (p0[0] + p1[0]) >> 1, p1[2], (p0[1] + p1[1]) >> 1);
            yuv.insert(yuv.end(), fromYuv.begin(), fromYuv.end());
        }
    }

    renderer.Blank();
    EXPECT_EQ(S_OK, renderer.RenderRgb(frame.data(), static_cast<UINT>(pitch)));
    EXPECT_EQ(rgb, renderer.Shown());
    renderer.Blank();
    EXPECT_EQ(S_OK, renderer.RenderYuv(frame.data(), static_cast<UINT>(pitch)));
    EXPECT_EQ(yuv, renderer.Shown());

    // Render takes the conversion of the renderer's mode: RGB until the overlay shader switches it to YUV.
    renderer.Blank();
    EXPECT_EQ(S_OK, renderer.Render(frame.data(), static_cast<UINT>(pitch)));
    EXPECT_EQ(rgb, renderer.Shown());
    renderer.SetMode(DesktopRenderer::ModeYuv);
    renderer.Blank();
    EXPECT_EQ(S_OK, renderer.Render(frame.data(), static_cast<UINT>(pitch)));
    EXPECT_EQ(yuv, renderer.Shown());
    renderer.SetMode(DesktopRenderer::ModeRgb);
    renderer.Blank();
    EXPECT_EQ(S_OK, renderer.Render(frame.data(), static_cast<UINT>(pitch)));
    EXPECT_EQ(rgb, renderer.Shown());

    EXPECT_EQ(E_FAIL, renderer.RenderRgb(nullptr, static_cast<UINT>(pitch)));
    EXPECT_EQ(E_FAIL, renderer.RenderYuv(nullptr, static_cast<UINT>(pitch)));
}

INSTANTIATE_TEST_SUITE_P(Frames, OverlayConversions,
                         testing::Values(RendererFrameCase{"Uyvy", 8, kFourCCUyvy},
                                         RendererFrameCase{"Yuy2", 8, kFourCCYuy2},
                                         RendererFrameCase{"OddWidthUyvy", 7, kFourCCUyvy},
                                         RendererFrameCase{"OddWidthYuy2", 7, kFourCCYuy2}),
                         [](const testing::TestParamInfo<RendererFrameCase>& info) { return info.param.name; });

// Grey 3 shows that each product is truncated by itself: 0 + 1 + 0 + 16 = 17, where the truncated sum would give 18.
TEST(DesktopRendererConversion, GreyThreeTruncatesEachProduct)
{
    OverlayOnPlainSurfaces renderer;
    ASSERT_TRUE(renderer.Make(2, 1, kFourCCYuy2));
    const BYTE grey[8] = {3, 3, 3, 0, 3, 3, 3, 0};
    ASSERT_EQ(S_OK, renderer.RenderRgb(grey, 8));
    // U: 1 - 0 - 0 + 128; V: 1 - 1 - 0 + 128.
    EXPECT_EQ((std::vector<BYTE>{17, 129, 17, 128}), renderer.Shown());
}

TEST(DesktopRendererConversion, MissingOverlayCapsAreNamed)
{
    struct CapsCase
    {
        DWORD caps, keyCaps;
        bool accepted;
        const char* lines;
    };
    const CapsCase cases[] = {
        {DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH, DDCKEYCAPS_DESTOVERLAY, true, ""},
        {DDCAPS_OVERLAY, DDCKEYCAPS_DESTOVERLAY, false,
         "Bad overlay caps.\nOverlay.Enabled (true).\nOverlay.Stretch(false).\nOverlay.DestCKey(true).\n"},
        {DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH, 0, false,
         "Bad overlay caps.\nOverlay.Enabled (true).\nOverlay.Stretch(true).\nOverlay.DestCKey(false).\n"},
        {0, 0, false,
         "Bad overlay caps.\nOverlay.Enabled (false).\nOverlay.Stretch(false).\nOverlay.DestCKey(false).\n"},
    };
    for (const CapsCase& c : cases)
    {
        LogWatch log;
        DDCAPS caps = {};
        caps.dwCaps = c.caps;
        caps.dwCKeyCaps = c.keyCaps;
        EXPECT_EQ(c.accepted, OverlayRenderer::CheckOverlayCaps(caps));
        // Log lines carry a time stamp in front.
        EXPECT_EQ(c.lines, std::regex_replace(log.Added(), std::regex("(^|\n)[0-9:]+ - "), "$1"));
    }
}

TEST(DesktopRendererConversion, OverlayInitEndsWithAReadyFlagOrALoggedFailure)
{
    LogWatch log;
    OverlayRenderer renderer;
    const HRESULT hr = renderer.Init(64, 32);
    EXPECT_EQ(SUCCEEDED(hr), renderer.IsReady());
    EXPECT_NE(std::string::npos, log.Added().find("Initializing overlay desktop renderer.\n"));
    if (FAILED(hr))
    {
        EXPECT_EQ(E_FAIL, renderer.Render(std::vector<BYTE>(64 * 32 * 4).data(), 64 * 4));
        EXPECT_NE(std::string::npos, log.Added().find("Overlay")) << log.Added();
    }
    renderer.ReleaseSurfaces();
    EXPECT_FALSE(renderer.IsReady());
}

TEST(DesktopRendererConversion, KeyBitmapIsTheKeyColourByteForByte)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "KeyBitmapTest.bmp";
    ASSERT_TRUE(WriteKeyColorBitmap(path.c_str(), 5, 3));
    std::ifstream file(path, std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
    DeleteFileA(path.c_str());

    // Rows of 5 pixels take 15 bytes and one pad byte.
    ASSERT_EQ(54u + 16u * 3u, bytes.size());
    std::vector<BYTE> expected = {'B', 'M', 102, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0,  0,
                                  5,   0,   0,   0, 3, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0,  0, 48, 0,
                                  0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0};
    for (int row = 0; row < 3; ++row)
    {
        for (int x = 0; x < 5; ++x)
            expected.insert(expected.end(), {0x10, 0x00, 0x10});
        expected.push_back(0);
    }
    EXPECT_EQ(expected, bytes);
}

TEST(DesktopRendererConversion, UnreadableBitmapWritesNothing)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "UnreadableBitmapTest.bmp";
    DeleteFileA(path.c_str());
    HDC dc = CreateCompatibleDC(nullptr);
    WriteBitmapFile(dc, path.c_str(), nullptr, 4, 4);
    DeleteDC(dc);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
}
