/*
 * Checks that the preview paints its picture into a window handed to it and ends when that window
 * is destroyed. RunPreview does not return while the window lives, so a timer set beforehand does
 * the work: its callback runs from the preview's message loop, copies the drawing into g_Capture
 * and destroys the parent. The test looks at the pixels after RunPreview has returned.
 */
#include "CPreviewWnd.h"
#include "SettingsProgram.h"
#include "SettingsTestSupport.h"

#include <cstdint>
#include <vector>

namespace
{
const int kWidth = 152;
const int kHeight = 112;

struct Capture
{
    HWND parent = nullptr;
    HWND preview = nullptr;
    std::vector<uint32_t> pixels;
};
// A timer callback gets no pointer of the caller's, so test and callback meet in this global,
// which the test resets first.
Capture g_Capture;

// Reads what the preview draws into a bitmap of our own, then closes the parent as the system does.
void CALLBACK CaptureAndClose(HWND, UINT, UINT_PTR timer, DWORD)
{
    // A timer goes on firing until it is killed, and a second call would find the parent gone.
    KillTimer(nullptr, timer);
    g_Capture.preview = GetWindow(g_Capture.parent, GW_CHILD);
    if (g_Capture.preview)
    {
        RECT client = {};
        GetClientRect(g_Capture.preview, &client);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = client.right;
        // The negative height puts the top row first in memory, so pixel x, y lies at y * width +
        // x. With 32 bits a pixel, rows need no padding.
        info.bmiHeader.biHeight = -client.bottom;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        RECT all = {0, 0, client.right, client.bottom};
        FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SendMessageW(g_Capture.preview, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
        // GDI may hold back drawing calls, so they are flushed before the bits are read directly.
        GdiFlush();
        const uint32_t* p = static_cast<const uint32_t*>(bits);
        g_Capture.pixels.assign(p, p + static_cast<size_t>(client.right) * static_cast<size_t>(client.bottom));
        // A bitmap cannot be deleted properly while it is selected, so the old one goes back in
        // first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }
    // This stands outside the test for a child, so RunPreview can end even when no preview
    // appeared.
    DestroyWindow(g_Capture.parent);
}

class PreviewTest : public SettingsTest
{
};

TEST_F(PreviewTest, PaintsThePictureIntoTheGivenWindowUntilItIsClosed)
{
    g_Capture = Capture();
    g_Capture.parent = CreateWindowExW(0, L"STATIC", L"preview host", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(g_Capture.parent, nullptr);
    SetTimer(nullptr, 0, 100, CaptureAndClose);
    EXPECT_EQ(RunPreview(g_Capture.parent), 0);
    EXPECT_FALSE(IsWindow(g_Capture.parent));
    ASSERT_NE(g_Capture.preview, nullptr);
    // 152 * 112 makes 17024 pixels; a shorter capture must stop here, before the lookups below
    // index it.
    ASSERT_EQ(g_Capture.pixels.size(), static_cast<size_t>(kWidth * kHeight));

    // The whole window is covered by the picture (nothing of the white we cleared to is left in the corners),
    // and it is the valley: a sky brighter and bluer at the top than the ground at the bottom.
    auto at = [](int x, int y) { return g_Capture.pixels[static_cast<size_t>(y * kWidth + x)] & 0xFFFFFF; };
    EXPECT_NE(at(0, 0), 0xFFFFFFu);
    EXPECT_NE(at(kWidth - 1, kHeight - 1), 0xFFFFFFu);
    // A pixel reads as 0xRRGGBB, so shift 0 selects blue. The rows compared below are 2 and 109.
    auto rowAverage = [&](int y, int shift) {
        unsigned sum = 0;
        for (int x = 0; x < kWidth; ++x)
            sum += (at(x, y) >> shift) & 0xFF;
        return sum / kWidth;
    };
    EXPECT_GT(rowAverage(2, 0), rowAverage(kHeight - 3, 0)) << "blue, top against bottom";
}

TEST_F(PreviewTest, NoWindowNumberEndsAtOnce)
{
    HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    // No timer is set here, so a message loop started for the dead handle would have nothing to
    // end it.
    EXPECT_EQ(RunPreview(gone), 0);
}

TEST_F(PreviewTest, PictureResourceLoads)
{
    CPreviewWnd preview;
    EXPECT_TRUE(preview.LoadPicture());
    EXPECT_TRUE(preview.HasPicture());
}
} // namespace
