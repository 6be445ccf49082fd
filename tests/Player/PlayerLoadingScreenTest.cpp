// The player's loading screen in a testing run: a frame taken at half of the loading shows the picture, the
// progress bar and the percentage where the layout puts them for the screen size, and two runs draw it alike.
#include "TestPaths.h"
#include "ProgramRun.h"
#include "Support/SuiteDeviceTest.h"
#include "Support/ValleyPicture.h"

#include <gtest/gtest.h>

#include <d3dx9.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
const char* const kChild = TARNWICK_TESTS_DIR "/LoadingShotChild.exe";

// Runs the loading-screen child in a folder of its own; its exit code, or -1 when it did not end in time.
int RunChild(const std::string& folder, const std::string& switches)
{
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* name : {"\\Loading50.png", "\\Tarnwick01.jpg", "\\Tarnwick02.jpg"})
        DeleteFileA((folder + name).c_str());
    return RunProgramInFolder(kChild, switches, folder, 300000);
}

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x] & 0xFFFFFF; }
};

// Where the layout puts everything on a full-window screen of W x H with the shipped 1024 x 512 picture.
struct Layout
{
    int width;
    int height;
    RECT picture;
};
const Layout kLayouts[] = {
    // 768 / 1080 of the picture's size, centred; the lowest allowed bottom (576) is not reached.
    {1024, 768, {148, 202, 876, 566}},
    // 1024 / 1080 of it; the lowest allowed bottom is 768.
    {1280, 1024, {155, 269, 1125, 754}},
};

class PlayerLoadingScreen : public SuiteDeviceTest<64, 64>, public testing::WithParamInterface<Layout>
{
  protected:
    bool Load(const std::string& path, Picture& picture)
    {
        D3DXIMAGE_INFO info = {};
        if (FAILED(D3DXGetImageInfoFromFileA(path.c_str(), &info)))
            return false;
        Microsoft::WRL::ComPtr<IDirect3DSurface9> surface;
        if (FAILED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH,
                                                       surface.GetAddressOf(), nullptr)) ||
            FAILED(D3DXLoadSurfaceFromFileA(surface.Get(), nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                            nullptr)))
            return false;
        D3DLOCKED_RECT locked = {};
        if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return false;
        picture.width = static_cast<int>(info.Width);
        picture.height = static_cast<int>(info.Height);
        picture.pixels.resize(size_t(picture.width) * picture.height);
        for (int y = 0; y < picture.height; ++y)
        {
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) +
                                                                     size_t(y) * locked.Pitch);
            std::copy(row, row + picture.width, picture.pixels.begin() + size_t(y) * picture.width);
        }
        surface->UnlockRect();
        return true;
    }
};

// The box of pixels other than black inside the given area; empty (left > right) when there are none.
RECT LitBox(const Picture& picture, int left, int top, int right, int bottom)
{
    RECT box = {right, bottom, left - 1, top - 1};
    for (int y = top; y < bottom; ++y)
    {
        for (int x = left; x < right; ++x)
        {
            if (picture.At(x, y) == 0)
                continue;
            box.left = std::min<LONG>(box.left, x);
            box.right = std::max<LONG>(box.right, x + 1);
            box.top = std::min<LONG>(box.top, y);
            box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    }
    return box;
}
} // namespace

TEST_P(PlayerLoadingScreen, HalfWayFrameShowsPictureBarAndPercentageInTheirPlaces)
{
    const Layout layout = GetParam();
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof(current), current);
    const std::string size = std::to_string(layout.width) + "x" + std::to_string(layout.height);
    const std::string first = std::string(current) + "\\Loading" + size + "_1";
    const std::string second = std::string(current) + "\\Loading" + size + "_2";
    // Screenshots at 1 s (fading from the last loading frame) and at 4 s (the valley alone).
    ASSERT_EQ(RunChild(first, "/TESTINGMODE=2,1,3 /MODE=" + size), 0);
    ASSERT_EQ(RunChild(second, "/TESTINGMODE=2,1,3 /MODE=" + size), 0);

    Picture shot, again;
    ASSERT_TRUE(Load(first + "\\Loading50.png", shot));
    ASSERT_TRUE(Load(second + "\\Loading50.png", again));
    ASSERT_EQ(shot.width, layout.width);
    ASSERT_EQ(shot.height, layout.height);
    EXPECT_TRUE(shot.pixels == again.pixels) << "the second run drew the same loading screen";

    const float sx = layout.width / 800.0f;
    const float sy = layout.height / 600.0f;
    const RECT& expected = layout.picture;

    // The picture: everything lit above the text lies inside its rectangle and fills it but for the edges where it
    // fades into black.
    const RECT picture = LitBox(shot, 0, 0, shot.width, int(sy * 450.0f));
    EXPECT_GE(picture.left, expected.left);
    EXPECT_LE(picture.right, expected.right);
    EXPECT_GE(picture.top, expected.top);
    EXPECT_LE(picture.bottom, expected.bottom);
    EXPECT_GE(picture.right - picture.left, (expected.right - expected.left) * 95 / 100);
    EXPECT_GE(picture.bottom - picture.top, (expected.bottom - expected.top) * 90 / 100);
    const std::uint32_t middle = shot.At((expected.left + expected.right) / 2, (expected.top + expected.bottom) / 2);
    EXPECT_NE(middle, 0u) << "the picture's middle is drawn";

    // The bar: white up to half of its length, the grey background after it, on the rows of its thin strip.
    const float barTop = 499.0f * sy;
    const float barBottom = barTop + 0.002f * layout.height;
    const int halfway = int(400.0f * sx);
    int barRows = 0;
    for (int y = int(barTop) - 2; y <= int(barBottom) + 2; ++y)
    {
        if (shot.At(int(365.0f * sx), y) != 0xFFFFFF)
            continue;
        ++barRows;
        SCOPED_TRACE(y);
        EXPECT_GE(float(y) + 0.5f, barTop - 1.0f);
        EXPECT_LE(float(y), barBottom + 1.0f);
        EXPECT_EQ(shot.At(int(330.0f * sx) - 2, y), 0u) << "nothing left of the bar";
        EXPECT_EQ(shot.At(int(330.0f * sx) + 1, y), 0xFFFFFFu) << "the filled part starts at the bar's left end";
        EXPECT_EQ(shot.At(halfway - 2, y), 0xFFFFFFu) << "filled to half";
        EXPECT_EQ(shot.At(halfway + 2, y), 0x8C8C8Cu) << "the background after half";
        EXPECT_EQ(shot.At(int(470.0f * sx) - 2, y), 0x8C8C8Cu) << "the background to the bar's right end";
        EXPECT_EQ(shot.At(int(470.0f * sx) + 2, y), 0u) << "nothing right of the bar";
    }
    EXPECT_GE(barRows, 1);
    EXPECT_LE(barRows, 3) << "a thin strip";

    // The percentage: grey text centred on (400, 470) of an 800 x 600 screen, between the picture and the bar.
    const RECT text = LitBox(shot, int(250.0f * sx), expected.bottom + 1, int(550.0f * sx), int(barTop) - 1);
    ASSERT_LT(text.left, text.right) << "the percentage is drawn";
    EXPECT_NEAR((text.left + text.right) / 2.0, 400.0 * sx, 4.0);
    EXPECT_NEAR((text.top + text.bottom) / 2.0, 470.0 * sy, 5.0);
    EXPECT_GT(text.right - text.left, 80 * sx) << "\"Loading... 50%\", not a stray pixel";
    std::uint32_t brightest = 0;
    for (int y = text.top; y < text.bottom; ++y)
    {
        for (int x = text.left; x < text.right; ++x)
        {
            const std::uint32_t p = shot.At(x, y);
            EXPECT_TRUE((p >> 16) == (p & 0xFF) && (p >> 8 & 0xFF) == (p & 0xFF)) << "grey text";
            brightest = std::max(brightest, p & 0xFF);
        }
    }
    EXPECT_NEAR(double(brightest), 0.431 * 255, 3.0) << "the progress text colour";

    // The hot-key list at the lower left, from x = 37 of a 1024-wide screen, its first line ending at y = 645.
    const RECT keys = LitBox(shot, 0, int(barBottom) + 2, shot.width / 2, shot.height);
    ASSERT_LT(keys.left, keys.right) << "the hot-key list is drawn";
    EXPECT_NEAR(keys.left, 37.0 * layout.width / 1024.0, 3.0);
    EXPECT_GT(keys.bottom - keys.top, 4 * 15 * layout.height / 768) << "five lines of keys";
    // Then the scene: the valley in the window once the fade is over, the same in both runs.
    Picture scene, sceneAgain;
    ASSERT_TRUE(Load(first + "\\Tarnwick02.jpg", scene));
    ASSERT_TRUE(Load(second + "\\Tarnwick02.jpg", sceneAgain));
    EXPECT_TRUE(scene.pixels == sceneAgain.pixels) << "the second run drew the same valley";
    ASSERT_GE(scene.width, layout.width);
    ASSERT_GE(scene.height, layout.height);
    // The screenshot holds the whole screen; the window is its upper left corner.
    std::vector<std::uint32_t> window;
    for (int y = 0; y < layout.height; ++y)
        window.insert(window.end(), scene.pixels.begin() + size_t(y) * scene.width,
                      scene.pixels.begin() + size_t(y) * scene.width + layout.width);
    ExpectValleyPicture(window, layout.width, layout.height, ValleyPictureParts::WithoutRiver);
}

INSTANTIATE_TEST_SUITE_P(ScreenSizes, PlayerLoadingScreen, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });
