// The desktop renderers' helpers and the GDI renderer: surface descriptions from option flags, pixel formats,
// Wine's DirectDraw surfaces, colour controls, the flipped float conversion, the icon view blend, and the frame's
// adapter and monitor look-ups.
#include "ShellTestApp.h"
#include "WineDirectDraw.h"

#include "Engine/BitBltRenderer.h"
#include "Engine/DesktopRendererUtils.h"
#include "Engine/DirectDrawUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// One call of DescribeDirectDrawSurface and the description it must give. The fields up to
// withFormat are input, the rest is expected output. The flags are compared for equality, so an
// extra flag fails a case just as a missing one does.
struct SurfaceCase
{
    // Becomes part of the test's name, so it must be unique within the list and hold only letters,
    // digits and underscores.
    const char* name;
    DWORD options;
    BYTE backBuffers;
    bool withFormat;
    DWORD flags;
    DWORD caps;
    DWORD width;
    DWORD backBufferCount;
    DWORD mipMaps;
};
} // namespace

class SurfaceDescription : public testing::TestWithParam<SurfaceCase>
{
};

TEST_P(SurfaceDescription, FollowsTheOptionFlags)
{
    const SurfaceCase& c = GetParam();
    // The format is filled for each case but handed over only when withFormat is set; the other
    // cases pass null.
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    format.dwFlags = DDPF_FOURCC;
    format.dwFourCC = kFourCCYuy2;
    const DDSURFACEDESC2 desc =
        DescribeDirectDrawSurface(64, 16, c.options, c.backBuffers, c.withFormat ? &format : nullptr);
    EXPECT_EQ(sizeof(DDSURFACEDESC2), desc.dwSize);
    EXPECT_EQ(c.flags, desc.dwFlags);
    EXPECT_EQ(c.caps, desc.ddsCaps.dwCaps);
    // Width 0 is expected for the primary surfaces although 64 is passed: their flags lack
    // DDSD_WIDTH, so the size must stay out of the description.
    EXPECT_EQ(c.width, desc.dwWidth);
    EXPECT_EQ(c.backBufferCount, desc.dwBackBufferCount);
    EXPECT_EQ(c.mipMaps, desc.dwMipMapCount);
    // In formatOverPalette this shows that the YUY2 format itself arrived, since the
    // DDSD_PIXELFORMAT flag alone would look the same for a palette format.
    if (c.withFormat)
        EXPECT_EQ(kFourCCYuy2, desc.ddpfPixelFormat.dwFourCC);
}

// The primary cases differ in one input at a time: 0x50 with two back buffers gives a flip chain,
// while 0x50 with none falls back to a plain primary surface without DDSCAPS_FLIP and
// DDSCAPS_COMPLEX. The overlay gets both caps from its one back buffer without the 0x40 bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SurfaceDescription,
    testing::Values(
        SurfaceCase{"primary", 0x10, 2, false, DDSD_CAPS, DDSCAPS_PRIMARYSURFACE, 0, 0, 0},
        SurfaceCase{"primaryFlipChain", 0x50, 2, false, DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                    DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 2, 0},
        SurfaceCase{"primaryFlipWithoutBackBuffers", 0x50, 0, false, DDSD_CAPS, DDSCAPS_PRIMARYSURFACE, 0, 0, 0},
        SurfaceCase{"overlay", 0x20, 1, true,
                    DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT,
                    DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY, 64, 1, 0},
        SurfaceCase{"plainSystemMemory", 0x08, 0, false, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_SYSTEMMEMORY, 64,
                    0, 0},
        SurfaceCase{"palette", 0x04, 0, false, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 0, 64, 0, 0},
        // The smaller side 16 halves three times to 2: four levels.
        SurfaceCase{"mipMappedTexture", 0x201, 0, false, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_MIPMAPCOUNT,
                    DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 64, 0, 4},
        SurfaceCase{"renderTexture", 0x03, 0, false, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT,
                    DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE, 64, 0, 0},
        // A format given wins over the palette option.
        SurfaceCase{"formatOverPalette", 0x04, 0, true, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 0, 64,
                    0, 0}),
    [](const testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.name); });

TEST(DirectDrawHelpers, PaletteFormatIsEightBitIndexed)
{
    // With no format passed in, the helper has to build the whole palette format itself, including
    // the structure's own dwSize.
    const DDSURFACEDESC2 desc = DescribeDirectDrawSurface(8, 8, 0x04, 0, nullptr);
    EXPECT_EQ(sizeof(DDPIXELFORMAT), desc.ddpfPixelFormat.dwSize);
    EXPECT_EQ(static_cast<DWORD>(DDPF_RGB | DDPF_PALETTEINDEXED8), desc.ddpfPixelFormat.dwFlags);
    EXPECT_EQ(8u, desc.ddpfPixelFormat.dwRGBBitCount);
}

// A pixel format's masks and what FillPixelFormatInfo must derive from them. The arrays are
// indexed red, green, blue, alpha. Example: green mask 0x7E0 has six bits starting at bit 5, so
// shift 5, maximum 63 and 8 - 6 = 2 lost bits.
struct FormatCase
{
    const char* name;
    DWORD bits, red, green, blue, alpha;
    BYTE shift[4], maximum[4], lost[4], bytes;
};

class PixelFormat : public testing::TestWithParam<FormatCase>
{
};

TEST_P(PixelFormat, ChannelsFromTheMasks)
{
    const FormatCase& c = GetParam();
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = c.bits;
    format.dwRBitMask = c.red;
    format.dwGBitMask = c.green;
    format.dwBBitMask = c.blue;
    format.dwRGBAlphaBitMask = c.alpha;
    // Zeroed first, so the checks never compare indeterminate values if a field is left unfilled.
    PixelFormatInfo info = {};
    FillPixelFormatInfo(format, info);
    for (int channel = 0; channel < 4; ++channel)
    {
        EXPECT_EQ(c.shift[channel], info.shift[channel]) << channel;
        EXPECT_EQ(c.maximum[channel], info.maximum[channel]) << channel;
        EXPECT_EQ(c.lost[channel], info.lostBits[channel]) << channel;
    }
    EXPECT_EQ(c.bytes, info.bytesPerPixel);
    // The info also keeps a copy of the format it was made from; the red mask stands for it here.
    EXPECT_EQ(c.red, info.format.dwRBitMask);
}

// A missing alpha mask counts as a channel of no bits: shift 0, maximum 0 and all 8 bits lost. One
// alpha bit, 0x8000, gives shift 15, maximum 1 and 7 lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelFormat,
    testing::Values(
        FormatCase{"x8r8g8b8", 32, 0xFF0000, 0xFF00, 0xFF, 0, {16, 8, 0, 0}, {255, 255, 255, 0}, {0, 0, 0, 8}, 4},
        FormatCase{"r5g6b5", 16, 0xF800, 0x7E0, 0x1F, 0, {11, 5, 0, 0}, {31, 63, 31, 0}, {3, 2, 3, 8}, 2},
        FormatCase{"a1r5g5b5", 16, 0x7C00, 0x3E0, 0x1F, 0x8000, {10, 5, 0, 15}, {31, 31, 31, 1}, {3, 3, 3, 7}, 2}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// One channel's mask of every width up to all 32 bits (a D32 depth format's); the largest value and the lost bits
// are kept as bytes.
struct MaskCase
{
    const char* name;
    DWORD mask;
    BYTE shift, maximum, lost;
};

class PixelFormatMask : public testing::TestWithParam<MaskCase>
{
};

// Only the red mask is set and only channel 0 is checked. Beyond eight bits the byte fields wrap:
// 24 bits lose 8 - 24 = -16, kept as 240, and 32 bits lose 8 - 32 = -24, kept as 232. The largest
// value keeps its low byte, 255.
TEST_P(PixelFormatMask, LargestValueOfAnyMaskWidth)
{
    const MaskCase& c = GetParam();
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    format.dwRGBBitCount = 32;
    format.dwRBitMask = c.mask;
    PixelFormatInfo info = {};
    FillPixelFormatInfo(format, info);
    EXPECT_EQ(c.shift, info.shift[0]);
    EXPECT_EQ(c.maximum, info.maximum[0]);
    EXPECT_EQ(c.lost, info.lostBits[0]);
}

INSTANTIATE_TEST_SUITE_P(Widths, PixelFormatMask,
                         testing::Values(MaskCase{"none", 0, 0, 0, 8}, MaskCase{"eight", 0xFF00, 8, 255, 0},
                                         MaskCase{"twentyfour", 0xFFFFFF00, 8, 255, 240},
                                         MaskCase{"thirtytwo", 0xFFFFFFFF, 0, 255, 232}),
                         [](const testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

// Wine's DirectDraw: a cleared system-memory surface, its format and a write lock; no overlay.
TEST(DirectDrawHelpers, SurfacesOfWinesDirectDraw)
{
    IDirectDraw7* directDraw = CreateWineDirectDraw();
    ASSERT_NE(nullptr, directDraw);
    DDPIXELFORMAT format = Rgb32Format();
    IDirectDrawSurface7* surface = nullptr;
    // At four bytes a pixel the 8 x 4 surface has 32 bytes of pixels in a row, the number used for
    // the pitch check and the loops below.
    ASSERT_EQ(DD_OK, CreateDirectDrawSurface(directDraw, 8, 4, 0x08, 0, &format, &surface));
    LONG pitch = 0;
    BYTE* bits = LockSurfaceForWrite(surface, pitch);
    ASSERT_NE(nullptr, bits);
    ASSERT_GE(pitch, 32);
    // The surface is dirtied first, so the zeros found later can only come from ClearSurface. Rows
    // are stepped by pitch, which may be larger than the 32 bytes of pixels.
    for (int row = 0; row < 4; ++row)
        memset(bits + row * pitch, 0x5A, 32);
    // The lock has to end before the clear, because DirectDraw reports a locked surface as busy.
    surface->Unlock(nullptr);
    ASSERT_EQ(DD_OK, ClearSurface(surface));
    // Locked again for a new pointer and pitch: the earlier pointer was valid only until Unlock.
    bits = LockSurfaceForWrite(surface, pitch);
    ASSERT_NE(nullptr, bits);
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(0, bits[row * pitch + x]) << row << "," << x;
    surface->Unlock(nullptr);

    PixelFormatInfo info;
    ASSERT_EQ(DD_OK, GetSurfacePixelFormat(surface, info));
    EXPECT_EQ(16, info.shift[0]);
    EXPECT_EQ(4, info.bytesPerPixel);
    surface->Release();

    // Set just before the call, so that the text searched below belongs to the overlay attempt.
    ShellLogMark mark;
    IDirectDrawSurface7* overlay = nullptr;
    DDPIXELFORMAT overlayFormat = {};
    const int made = CreateYuvOverlaySurface(directDraw, 64, 48, &overlay, &overlayFormat);
    // A negative result means no overlay, a null pointer and a logged error. Otherwise the number
    // tells which format was taken: 0 for UYVY, above 0 for YUY2. Both outcomes pass, as overlay
    // support depends on the DirectDraw in use.
    if (made < 0)
    {
        EXPECT_EQ(nullptr, overlay);
        EXPECT_NE(std::string::npos, mark.Since().find("Error while creating overlay no overlay formats support.\n"));
    }
    else
    {
        EXPECT_EQ(made == 0 ? kFourCCUyvy : kFourCCYuy2, overlayFormat.dwFourCC);
        overlay->Release();
    }
    directDraw->Release();
}

TEST(DirectDrawHelpers, LockOfNoSurfaceIsNull)
{
    // An arbitrary non-zero value, to show that a refused lock leaves the caller's pitch alone.
    LONG pitch = 7;
    EXPECT_EQ(nullptr, LockSurfaceForWrite(nullptr, pitch));
    EXPECT_EQ(7, pitch);
}

TEST(DirectDrawHelpers, ClampToRange)
{
    // Each row is a value, the upper limit and the result. The lower limit is fixed at 0 and both
    // ends belong to the range, so 10 stays 10 while 11 becomes 10.
    const int cases[][3] = {{-5, 10, 0}, {0, 10, 0}, {7, 10, 7}, {10, 10, 10}, {11, 10, 10}, {30000, 20000, 20000}};
    for (const auto& c : cases)
    {
        int value = c[0];
        ClampToRange(value, c[1]);
        EXPECT_EQ(c[2], value) << c[0];
    }
}

namespace
{
// Colour controls as an overlay device would keep them.
class FakeColorControl : public IDirectDrawColorControl
{
  public:
    // COM expects the out pointer to be null when an interface is refused.
    HRESULT WINAPI QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constant because the tests keep the object on the stack; no Release may
    // delete it.
    ULONG WINAPI AddRef() override { return 1; }
    ULONG WINAPI Release() override { return 1; }
    // On failure the caller's structure is left untouched, so the tested code must rely on the
    // result and not on the contents.
    HRESULT WINAPI GetColorControls(LPDDCOLORCONTROL colors) override
    {
        if (getFails)
            return E_FAIL;
        *colors = current;
        return DD_OK;
    }
    // Records each write in order and also makes it the current state, dwFlags included. A later
    // read therefore reports the flags of the last write.
    HRESULT WINAPI SetColorControls(LPDDCOLORCONTROL colors) override
    {
        set.push_back(*colors);
        current = *colors;
        return DD_OK;
    }
    DDCOLORCONTROL current = {};
    std::vector<DDCOLORCONTROL> set;
    bool getFails = false;
};

// One move of one control: from start by step to expected. The unit of a step differs by control.
// Contrast goes from 1000 to 2000 in 5 steps, 200 each; gamma from 1 to 21 in 4 steps, 5 each; 25
// steps of sharpness add only 2.
struct ColorCase
{
    const char* name;
    DWORD flag;
    int step;
    LONG start;
    LONG expected;
};
} // namespace

class ColorControl : public testing::TestWithParam<ColorCase>
{
};

// Returns a reference, so the same function sets the start value and reads the result. Any flag
// not listed ends at gamma, so it suits only the six known controls.
LONG& ControlOf(DDCOLORCONTROL& colors, DWORD flag)
{
    switch (flag)
    {
    case DDCOLOR_BRIGHTNESS:
        return colors.lBrightness;
    case DDCOLOR_CONTRAST:
        return colors.lContrast;
    case DDCOLOR_HUE:
        return colors.lHue;
    case DDCOLOR_SATURATION:
        return colors.lSaturation;
    case DDCOLOR_SHARPNESS:
        return colors.lSharpness;
    default:
        return colors.lGamma;
    }
}

TEST_P(ColorControl, MovesOneControlWithinItsRange)
{
    const ColorCase& c = GetParam();
    FakeColorControl control;
    control.current.dwSize = sizeof(DDCOLORCONTROL);
    // All six control flags. The function returns these supported flags, whereas the structure it
    // writes back must name only the control that moved.
    control.current.dwFlags = 0x3F;
    ControlOf(control.current, c.flag) = c.start;
    EXPECT_EQ(0x3Fu, AdjustColorControl(c.flag, &control, c.step));
    ASSERT_EQ(1u, control.set.size());
    EXPECT_EQ(c.flag, control.set[0].dwFlags);
    EXPECT_EQ(c.expected, ControlOf(control.set[0], c.flag));
}

// The top cases overshoot on purpose: 500 contrast steps would reach 101000 and stop at 20000, and
// 200 sharpness steps would reach 23 and stop at 10. Hue loses its fraction, so -3 steps move it
// from 10 to 5.
INSTANTIATE_TEST_SUITE_P(Cases, ColorControl,
                         testing::Values(ColorCase{"brightnessToItsTop", DDCOLOR_BRIGHTNESS, 200, 0, 10000},
                                         ColorCase{"brightnessNeverBelowZero", DDCOLOR_BRIGHTNESS, -3, 100, 0},
                                         ColorCase{"contrast", DDCOLOR_CONTRAST, 5, 1000, 2000},
                                         ColorCase{"contrastTop", DDCOLOR_CONTRAST, 500, 1000, 20000},
                                         ColorCase{"hueTruncatedAndUnclamped", DDCOLOR_HUE, -3, 10, 5},
                                         ColorCase{"saturation", DDCOLOR_SATURATION, 1, 19900, 20000},
                                         ColorCase{"sharpnessByTenths", DDCOLOR_SHARPNESS, 25, 3, 5},
                                         ColorCase{"sharpnessTop", DDCOLOR_SHARPNESS, 200, 3, 10},
                                         ColorCase{"gamma", DDCOLOR_GAMMA, 4, 1, 21},
                                         ColorCase{"gammaTop", DDCOLOR_GAMMA, 1000, 1, 500}),
                         [](const testing::TestParamInfo<ColorCase>& info) { return std::string(info.param.name); });

TEST(DirectDrawHelpers, ColorControlWithoutAStepOnlyReads)
{
    FakeColorControl control;
    // Brightness and gamma only, a value the expected results can be told by.
    control.current.dwFlags = 0x21;
    // A step of 0, or no control flag in the next call, still returns the supported flags but must
    // not write.
    EXPECT_EQ(0x21u, AdjustColorControl(DDCOLOR_BRIGHTNESS, &control, 0));
    EXPECT_EQ(0x21u, AdjustColorControl(0, &control, 5));
    EXPECT_TRUE(control.set.empty());
    // An unknown control changes nothing but is still written.
    EXPECT_EQ(0x21u, AdjustColorControl(0x40, &control, 5));
    ASSERT_EQ(1u, control.set.size());
    EXPECT_EQ(0x40u, control.set[0].dwFlags);
    // When the read fails there is nothing to adjust: the result is 0 and the number of writes
    // stays at one.
    control.getFails = true;
    EXPECT_EQ(0u, AdjustColorControl(DDCOLOR_BRIGHTNESS, &control, 5));
    EXPECT_EQ(1u, control.set.size());
}

// The float conversion written bottom-up, rows read at their own pitch.
TEST(DesktopRendererConversion, FlippedFloatFrameTruncatesAndReversesTheRows)
{
    // Pixels are stored blue, green, red and an unused byte, so {0, 0, 255, 0} is red.
    const BYTE white[4] = {255, 255, 255, 0};
    const BYTE black[4] = {0, 0, 0, 0};
    const BYTE red[4] = {0, 0, 255, 0};
    // Two rows of two pixels with a padded source pitch: white/black, then red/red.
    std::vector<BYTE> source(2 * 12, 0xEE);
    // The second row starts at byte 12, not 8. Its first four bytes would be the 0xEE padding if
    // the pitch were ignored, and the colours would come out wrong.
    memcpy(&source[0], white, 4);
    memcpy(&source[4], black, 4);
    memcpy(&source[12], red, 4);
    memcpy(&source[16], red, 4);
    // Two pixels pack into four bytes, leaving two bytes of padding in each 6-byte row. They must
    // still hold 0xCC afterwards.
    std::vector<BYTE> dest(2 * 6, 0xCC);
    PackYuvFrameFlipped(source.data(), 12, 2, 2, kFourCCYuy2, dest.data(), 6);
    // Red, 255: Y 81.5 -> 81, U -37.7 + 128 -> 90, V 111.9 + 128 -> 239.
    const std::vector<BYTE> bottomFirst = {81, 90, 81, 239, 0xCC, 0xCC};
    // White 235, black 16; U and V of the pair (0 and 0) + 128.
    const std::vector<BYTE> topLast = {235, 128, 16, 128, 0xCC, 0xCC};
    // Bytes run Y, U, Y, V. The first destination row holds the second source row, which proves
    // the flip.
    EXPECT_EQ(bottomFirst, std::vector<BYTE>(dest.begin(), dest.begin() + 6));
    EXPECT_EQ(topLast, std::vector<BYTE>(dest.begin() + 6, dest.end()));

    const YuvPair pair = ConvertRgbPairPrecise(red, white);
    EXPECT_EQ(81, pair.y0);
    EXPECT_EQ(235, pair.y1);
    // Mean of -37.74 and 0 plus 128, and of 111.9 and 0 plus 128.
    EXPECT_EQ(109, pair.u);
    // The mean gives about 183.9, which is cut to 183; rounding would give 184.
    EXPECT_EQ(183, pair.v);
}

namespace
{
// Has to differ from the frame colours used below, otherwise a pixel check could not tell icon
// from frame.
constexpr COLORREF kIconColor = RGB(255, 255, 255);

// The icon view paints the key colour with one white icon at (2, 2) - (6, 6).
LRESULT CALLBACK IconViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Both messages carry the device context to draw into in wParam, so the view can be painted
    // somewhere other than its own window.
    if (message == WM_PRINT || message == WM_PRINTCLIENT)
    {
        HDC dc = reinterpret_cast<HDC>(wParam);
        RECT client;
        GetClientRect(window, &client);
        HBRUSH key = CreateSolidBrush(kDesktopKeyColor);
        FillRect(dc, &client, key);
        DeleteObject(key);
        HBRUSH icon = CreateSolidBrush(kIconColor);
        // FillRect leaves out the right and bottom edges: the icon covers pixels 2 to 5 both ways,
        // so (3, 3) is icon and (10, 4) is not.
        const RECT iconRect = {2, 2, 6, 6};
        FillRect(dc, &iconRect, icon);
        DeleteObject(icon);
        return 0;
    }
    // Reports the background as erased without drawing, so a rendered frame is not wiped before
    // its pixels are read.
    if (message == WM_ERASEBKGND)
        return 1;
    // BeginPaint and EndPaint only validate the update region. Nothing is drawn, which leaves the
    // renderer's pixels in the window.
    if (message == WM_PAINT)
    {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The result of RegisterClassA is ignored: registering a name again fails and leaves the first
// class in place. The fixture relies on this, since it unregisters only Progman between tests.
void RegisterOnce(const char* name, WNDPROC proc)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
}
} // namespace

class BitBltDesktop : public testing::Test
{
  protected:
    void SetUp() override
    {
        // With a real shell running, the look-up could find its windows and the tests would draw
        // on the user's desktop.
        if (FindWindowA("Progman", nullptr))
            GTEST_SKIP() << "this desktop has a shell of its own";
        RegisterOnce("Progman", DefWindowProcA);
        RegisterOnce("SHELLDLL_DefView", DefWindowProcA);
        RegisterOnce("SysListView32", IconViewProc);
    }
    void TearDown() override
    {
        // Null when the test was skipped or made no desktop. Destroying the top window takes its
        // children along, and it must come before UnregisterClassA, which fails while a window of
        // the class exists.
        if (progman)
            DestroyWindow(progman);
        UnregisterClassA("Progman", GetModuleHandleA(nullptr));
    }

    void MakeDesktop(int width, int height)
    {
        progman = CreateWindowExA(WS_EX_TOPMOST, "Progman", "Program Manager", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                  height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        HWND view = CreateWindowExA(0, "SHELLDLL_DefView", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, progman,
                                    nullptr, GetModuleHandleA(nullptr), nullptr);
        listView = CreateWindowExA(0, "SysListView32", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, view, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
        // Covers the whole chain: a child window cannot be created without its parent, so a
        // failure higher up also ends in null here.
        ASSERT_NE(nullptr, listView);
        DrainShellMessages();
    }

    HWND progman = nullptr;
    HWND listView = nullptr;
};

TEST_F(BitBltDesktop, FrameShowsUnderTheIconsOfTheDesktopView)
{
    MakeDesktop(32, 24);
    BitBltRenderer renderer;
    ASSERT_EQ(S_OK, renderer.Init(16, 8));
    EXPECT_TRUE(renderer.IsReady());
    EXPECT_EQ(listView, renderer.GetListView());
    // A 16 x 8 frame of one colour at a padded pitch.
    const UINT pitch = 16 * 4 + 12;
    std::vector<BYTE> frame(pitch * 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Blue 30, green 60, red 200: read back from the screen as RGB(200, 60, 30).
            BYTE* pixel = &frame[y * pitch + x * 4];
            pixel[0] = 30;
            pixel[1] = 60;
            pixel[2] = 200;
        }
    ASSERT_EQ(S_OK, renderer.Render(frame.data(), pitch));
    HDC dc = GetDC(listView);
    // Inside the 16 x 8 frame but outside the icon, where the view painted the key colour; the
    // frame must show there instead.
    const COLORREF underIcons = GetPixel(dc, 10, 4);
    const COLORREF icon = GetPixel(dc, 3, 3);
    ReleaseDC(listView, dc);
    EXPECT_EQ(RGB(200, 60, 30), underIcons);
    EXPECT_EQ(kIconColor, icon);
    EXPECT_EQ(S_OK, renderer.Release());
    EXPECT_EQ(nullptr, renderer.GetListView());
    // The frame is still valid, so this failure comes from the released renderer alone.
    EXPECT_EQ(E_FAIL, renderer.Render(frame.data(), pitch));
}

// A frame whose rows are shorter than width x 4 bytes, at the very end of readable memory: the renderer refuses it
// (once logged) instead of reading whole rows past its end; padded rows reuse one packing buffer frame after frame.
TEST_F(BitBltDesktop, ShortRowsAreRefusedAndPaddedRowsShareOneBuffer)
{
    MakeDesktop(32, 24);
    BitBltRenderer renderer;
    ASSERT_EQ(S_OK, renderer.Init(16, 8));

    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    BYTE* memory = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(memory, nullptr);
    DWORD old = 0;
    // The page after the frame is made unreadable, so reading even one byte past the end faults
    // instead of passing unnoticed.
    ASSERT_TRUE(VirtualProtect(memory + page, page, PAGE_NOACCESS, &old));
    const UINT shortPitch = 16 * 4 - 8;
    // Eight rows of 56 bytes end exactly at the page border. Reading 64 bytes from the last row
    // would run 8 bytes into the forbidden page.
    BYTE* frame = memory + page - shortPitch * 8;
    std::memset(frame, 0x40, shortPitch * 8);
    ShellLogMark mark;
    EXPECT_EQ(E_FAIL, renderer.Render(frame, shortPitch));
    EXPECT_EQ(E_FAIL, renderer.Render(frame, shortPitch));
    const std::string log = mark.Since();
    const size_t first = log.find("Error: wallpaper frame pitch 56 is below 64 bytes per row");
    EXPECT_NE(first, std::string::npos) << log;
    // Searching on from just behind the first hit shows that the second refused frame added no
    // message.
    EXPECT_EQ(log.find("Error: wallpaper frame pitch", first + 1), std::string::npos) << "logged once";
    VirtualFree(memory, 0, MEM_RELEASE);

    const UINT pitch = 16 * 4 + 32;
    std::vector<BYTE> padded(pitch * 8, 0);
    // Only green is set, ten more in each row, so every row has its own colour and a mixed-up row
    // order would show.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            padded[y * pitch + x * 4 + 1] = static_cast<BYTE>(10 * y);
    ASSERT_EQ(S_OK, renderer.Render(padded.data(), pitch));
    const BYTE* buffer = renderer.GetPackedFrame().data();
    // The packed frame holds 16 x 4 x 8 = 512 bytes, without the 32 bytes of padding in each row.
    ASSERT_EQ(renderer.GetPackedFrame().size(), 16u * 4u * 8u);
    ASSERT_EQ(S_OK, renderer.Render(padded.data(), pitch));
    EXPECT_EQ(renderer.GetPackedFrame().data(), buffer) << "the second frame packs into the same buffer";
    HDC dc = GetDC(listView);
    const COLORREF bottomRow = GetPixel(dc, 10, 7);
    ReleaseDC(listView, dc);
    EXPECT_EQ(RGB(0, 70, 0), bottomRow) << "the last row comes from the last source row";
}

TEST_F(BitBltDesktop, ViewSmallerThanTheFrameFails)
{
    // The height fits, but 8 pixels of width are too few for 16. Init must then also forget the
    // view it looked up.
    MakeDesktop(8, 8);
    BitBltRenderer renderer;
    EXPECT_EQ(E_FAIL, renderer.Init(16, 8));
    EXPECT_FALSE(renderer.IsReady());
    EXPECT_EQ(nullptr, renderer.GetListView());
}

TEST_F(BitBltDesktop, NoIconViewFails)
{
    // No MakeDesktop here: SetUp has made sure that no Progman window exists, so the look-up finds
    // nothing.
    ShellLogMark mark;
    BitBltRenderer renderer;
    EXPECT_EQ(E_FAIL, renderer.Init(16, 8));
    EXPECT_NE(std::string::npos, mark.Since().find("Error: no desktop icon view"));
}

// The frame's look-ups over its adapter and monitor tables.
TEST(DesktopAdapters, FindByDescriptionAndMonitorAndModeChange)
{
    ShellTestApp app("/w");
    app.m_AdapterCount = 2;
    strcpy(app.m_Adapters[0].d3dAdapterIdentifier.Description, "Wine Adapter");
    strcpy(app.m_Adapters[1].d3dAdapterIdentifier.Description, "Second Adapter");
    // The whole description must match exactly: another case, a trailing space or an empty string
    // finds nothing and gives -1.
    EXPECT_EQ(0, app.FindAdapterByDescription("Wine Adapter"));
    EXPECT_EQ(1, app.FindAdapterByDescription("Second Adapter"));
    EXPECT_EQ(-1, app.FindAdapterByDescription("wine adapter"));
    EXPECT_EQ(-1, app.FindAdapterByDescription("Wine Adapter "));
    EXPECT_EQ(-1, app.FindAdapterByDescription(""));

    app.m_MonitorCount = 3;
    app.m_Monitors[0].iAdapter = 1;
    app.m_Monitors[1].iAdapter = 0;
    app.m_Monitors[2].iAdapter = 0;
    // Monitors 1 and 2 both belong to adapter 0; the first one in the table is returned.
    EXPECT_EQ(1, app.FindMonitorByAdapter(0));
    EXPECT_EQ(0, app.FindMonitorByAdapter(1));
    EXPECT_EQ(-1, app.FindMonitorByAdapter(2));

    EXPECT_FALSE(app.HasDesktopModeChanged(0)) << "no Direct3D yet";
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(nullptr, app.m_pD3D);
    // Lowered from 2, so that index 1 lies beyond the table in the last check.
    app.m_AdapterCount = 1;
    D3DDISPLAYMODE mode = {};
    ASSERT_EQ(D3D_OK, app.m_pD3D->GetAdapterDisplayMode(0, &mode));
    // The stored desktop mode equals the current one, so no change is reported; each check after
    // it alters one dimension.
    app.m_Adapters[0].d3ddmDesktop = mode;
    EXPECT_FALSE(app.HasDesktopModeChanged(0));
    app.m_Adapters[0].d3ddmDesktop.Width = mode.Width + 16;
    EXPECT_TRUE(app.HasDesktopModeChanged(0));
    // Restores the width first, so that the height alone makes the difference.
    app.m_Adapters[0].d3ddmDesktop = mode;
    app.m_Adapters[0].d3ddmDesktop.Height = mode.Height - 16;
    EXPECT_TRUE(app.HasDesktopModeChanged(0));
    EXPECT_FALSE(app.HasDesktopModeChanged(1)) << "beyond the enumerated adapters";
    app.m_pD3D->Release();
    // Cleared so that the app does not keep a pointer to the interface just released.
    app.m_pD3D = nullptr;
}
