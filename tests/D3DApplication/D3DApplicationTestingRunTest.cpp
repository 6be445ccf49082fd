// Fixed-step testing runs: numbered screenshots at fixed scene times, the same pictures on every run.
#include "LoopTestApplication.h"

#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace
{
// Drives LoopTestApplication through testing runs given on its command line, then checks the exit
// code, the number of scenes, the log and the numbered JPG files the run leaves in the working
// directory. TestingRunOnce takes the application from creation to cleanup and decodes its shots
// into Picture values, which the tests compare with the expected scene colour or with a second
// run. The files and g_bTestingMode outlive a single run, so the fixture deletes old shots before
// a test and resets the mode after it.
struct Picture
{
    UINT width = 0;
    UINT height = 0;
    std::vector<uint32_t> pixels;

    // Drops the top byte, so alpha takes no part in comparisons. The index is not checked: the
    // caller keeps x and y inside the picture. In a picture 1280 wide, (3, 2) reads entry 2563.
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0x00FFFFFF; }
};

bool FileExists(const char* name)
{
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

void RemoveShots()
{
    char name[64];
    // Goes one number past the three shots a run here takes, so a leftover LoopTest04.jpg cannot
    // spoil the check that no fourth shot was written.
    for (int i = 1; i <= 4; ++i)
    {
        std::snprintf(name, sizeof(name), "LoopTest%.2i.jpg", i);
        DeleteFileA(name);
    }
}

class TestingRun : public testing::Test
{
  protected:
    void SetUp() override { RemoveShots(); }
    void TearDown() override
    {
        // The rest of the program runs on the real-time clock.
        g_bTestingMode = 0;
        MSG msg;
        // Empties the thread's queue, so that a WM_QUIT left over from one test does not end the
        // next test's run at once. The quit message belongs to no window and is dropped instead of
        // dispatched.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message != WM_QUIT)
                DispatchMessageA(&msg);
        }
    }

    // Decodes a JPG through D3DX into 32-bit pixels.
    bool Load(const char* file, Picture& out)
    {
        // The device is made for the first picture and reused for the later ones of the same test.
        if (!m_Device.device)
        {
            m_pWindow = std::make_unique<TestWindow>(64, 64);
            if (!CreateTestDevice(m_pWindow->GetHwnd(), 64, 64, m_Device))
                return false;
        }
        D3DXIMAGE_INFO info;
        if (FAILED(D3DXGetImageInfoFromFileA(file, &info)))
            return false;
        Microsoft::WRL::ComPtr<IDirect3DSurface9> surface;
        // A scratch surface takes the picture's own size whatever texture sizes the device
        // supports, and D3DX converts the JPG to four bytes a pixel while loading.
        if (FAILED(m_Device.device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_A8R8G8B8,
                                                                D3DPOOL_SCRATCH, surface.GetAddressOf(), nullptr)) ||
            FAILED(
                D3DXLoadSurfaceFromFileA(surface.Get(), nullptr, nullptr, file, nullptr, D3DX_FILTER_NONE, 0, nullptr)))
            return false;
        D3DLOCKED_RECT locked;
        if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return false;
        out.width = info.Width;
        out.height = info.Height;
        out.pixels.resize(static_cast<size_t>(info.Width) * info.Height);
        // Copied row by row because Pitch, the distance between rows in bytes, may be larger than
        // width * 4.
        for (UINT y = 0; y < info.Height; ++y)
            std::memcpy(&out.pixels[static_cast<size_t>(y) * info.Width],
                        static_cast<const char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch, info.Width * 4);
        surface->UnlockRect();
        return true;
    }

    struct Run
    {
        // Stays -1 when the application got no device, so a run that never started cannot pass for
        // a successful 0.
        int result = -1;
        int scenes = 0;
        POINT clientCenter = {};
        RECT client = {};
        std::vector<Picture> shots;
        std::string log;
    };

    Run TestingRunOnce(const char* commandLine)
    {
        Run run;
        LoopLogMark mark;
        {
            // The inner scope ends the application's life before the log and the pictures are
            // read.
            LoopTestApplication app(commandLine);
            EXPECT_TRUE(app.m_bTesting);
            EXPECT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
            if (!app.m_pd3dDevice)
                return run;
            // The picture covers the whole screen, which other test programs share: keep the scene on top and
            // away from the corner where their windows open.
            SetWindowPos(app.m_hWnd, HWND_TOPMOST, 880, 720, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
            // Measured before Run, which releases the device and may leave no window to convert
            // with. The screen coordinates later serve as pixel positions in the full-screen
            // pictures.
            run.clientCenter = {static_cast<LONG>(app.m_d3dsdBackBuffer.Width / 2),
                                static_cast<LONG>(app.m_d3dsdBackBuffer.Height / 2)};
            ClientToScreen(app.m_hWnd, &run.clientCenter);
            POINT corner = {0, 0};
            ClientToScreen(app.m_hWnd, &corner);
            run.client = {corner.x, corner.y, corner.x + static_cast<LONG>(app.m_d3dsdBackBuffer.Width),
                          corner.y + static_cast<LONG>(app.m_d3dsdBackBuffer.Height)};
            run.result = app.Run();
            run.scenes = app.renderSceneCalls;
            EXPECT_EQ(app.m_pd3dDevice, nullptr);
            EXPECT_EQ(app.finalCleanupCalls, 1);
            // A testing run that works shows no message box.
            EXPECT_TRUE(app.messageBoxes.empty());
            if (app.m_hWnd)
                DestroyWindow(app.m_hWnd);
            app.m_hWnd = nullptr;
        }
        run.log = mark.Since();
        char name[64];
        for (int i = 1; i <= 3; ++i)
        {
            std::snprintf(name, sizeof(name), "LoopTest%.2i.jpg", i);
            Picture picture;
            // A missing or unreadable shot is skipped, so an index in shots matches its file
            // number for certain only when all three are there. The callers check the count first.
            if (FileExists(name) && Load(name, picture))
                run.shots.push_back(std::move(picture));
        }
        return run;
    }

    std::unique_ptr<TestWindow> m_pWindow;
    TestDevice m_Device;
    FakePowerControl m_Power;
    // Must stay below m_Power: members are built in this order and destroyed in reverse, so the
    // scope ends before the object it points to.
    ScopedPowerControl m_PowerScope{&m_Power};
};

// The box around the pixels in which two pictures differ, for the failure message.
std::string DifferingArea(const Picture& a, const Picture& b, const RECT& area)
{
    // The box starts inside out, so the first differing pixel sets its four sides. The area is
    // clamped to picture a alone, which is why the caller first makes sure both pictures have
    // equally many pixels.
    long left = a.width, top = a.height, right = -1, bottom = -1, count = 0;
    for (long y = std::max<long>(area.top, 0); y < std::min<long>(area.bottom, a.height); ++y)
        for (long x = std::max<long>(area.left, 0); x < std::min<long>(area.right, a.width); ++x)
            if (a.At(x, y) != b.At(x, y))
            {
                left = std::min<long>(left, x);
                right = std::max<long>(right, x);
                top = std::min<long>(top, y);
                bottom = std::max<long>(bottom, y);
                ++count;
            }
    if (count == 0)
        return "0 pixels";
    char text[128];
    std::snprintf(text, sizeof(text), "%ld pixels within (%ld,%ld)-(%ld,%ld)", count, left, top, right, bottom);
    return text;
}

bool Near(uint32_t pixel, D3DCOLOR expected, int tolerance)
{
    // Compares blue, green and red one by one, since JPG compression shifts colours a little. With
    // a tolerance of 10, 0x80 against 0x8A passes and 0x80 against 0x8B fails.
    for (int shift : {0, 8, 16})
    {
        const int a = static_cast<int>((pixel >> shift) & 0xFF), b = static_cast<int>((expected >> shift) & 0xFF);
        if (a - b > tolerance || b - a > tolerance)
            return false;
    }
    return true;
}
} // namespace

TEST_F(TestingRun, ThreeShotsAtTwoThreeAndFourSecondsSamePicturesEveryRun)
{
    // Three shots, the first at 2 seconds and the others 1 second apart. At 25 frames per scene
    // second that makes 50 + 25 + 25 = 100 scenes.
    const Run first = TestingRunOnce("/s /TESTINGMODE=3,2,1");
    EXPECT_EQ(first.result, 0);
    // 50 frames to the first shot, 25 to each further one.
    EXPECT_EQ(first.scenes, 100);
    EXPECT_FALSE(FileExists("LoopTest04.jpg"));
    ASSERT_EQ(first.shots.size(), 3u);

    // The machine lines were written at the start, on the testing date.
    EXPECT_NE(first.log.find("Local date/time: "), std::string::npos) << first.log;
    EXPECT_NE(first.log.find(".08.2022 01 01:35:"), std::string::npos) << first.log;
    EXPECT_NE(first.log.find("CPU: "), std::string::npos);
    EXPECT_NE(first.log.find("User has administrative rights: "), std::string::npos);
    EXPECT_TRUE(first.log.find("Microsoft Windows") != std::string::npos ||
                first.log.find("Unsupported Windows version") != std::string::npos);
    EXPECT_NE(first.log.find("Adapter description: "), std::string::npos);
    EXPECT_NE(first.log.find("Free video memory: "), std::string::npos);
    EXPECT_NE(first.log.find("MaxTextureWidth = "), std::string::npos);
    EXPECT_NE(first.log.find("PM: MonitorPowerOffTimeOut: "), std::string::npos);

    // The pictures cover the whole monitor and show the scene at 2, 3 and 4 seconds.
    const double times[] = {2.0, 3.0, 4.0};
    for (size_t i = 0; i < first.shots.size(); ++i)
    {
        const Picture& shot = first.shots[i];
        EXPECT_EQ(shot.width, 1280u);
        EXPECT_EQ(shot.height, 1024u);
        const uint32_t pixel = shot.At(first.clientCenter.x, first.clientCenter.y);
        EXPECT_TRUE(Near(pixel, SceneColorAt(times[i]), 10))
            << "shot " << i + 1 << " pixel " << std::hex << pixel << " expected " << SceneColorAt(times[i]);
    }

    // Without this, files of the first run could be taken for shots of the second and match
    // trivially.
    RemoveShots();
    const Run second = TestingRunOnce("/s /TESTINGMODE=3,2,1");
    EXPECT_EQ(second.result, 0);
    ASSERT_EQ(second.shots.size(), 3u);
    // The scene's window is the same to the pixel; the rest of the screen belongs to whatever else runs.
    ASSERT_TRUE(EqualRect(&first.client, &second.client));
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_EQ(second.shots[i].pixels.size(), first.shots[i].pixels.size());
        EXPECT_EQ(DifferingArea(first.shots[i], second.shots[i], first.client), "0 pixels") << "shot " << i + 1;
    }
}

TEST_F(TestingRun, ZeroShotsRenderNothingAndCleanUp)
{
    const Run run = TestingRunOnce("/TESTINGMODE=0,0,0");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.scenes, 0);
    EXPECT_TRUE(run.shots.empty());
    EXPECT_FALSE(FileExists("LoopTest01.jpg"));
}

TEST_F(TestingRun, QuitDuringTheRunReturnsOne)
{
    LoopTestApplication app("/TESTINGMODE=1,1,1");
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    // The quit message waits in the queue before Run begins, so the run ends with 1 before a scene
    // is drawn.
    PostQuitMessage(0);
    EXPECT_EQ(app.Run(), 1);
    EXPECT_EQ(app.renderSceneCalls, 0);
    EXPECT_FALSE(FileExists("LoopTest01.jpg"));
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
}

TEST_F(TestingRun, FailedScreenshotIsLoggedAndEndsTheRunCleanly)
{
    LoopLogMark mark;
    LoopTestApplication app("/TESTINGMODE=2,1,1");
    // The name becomes the start of the screenshot's path, so the missing folder makes writing the
    // file fail.
    app.appName = "no such folder\\LoopTest";
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    // A failed shot has its own exit code, apart from 0 for a full run and 1 for a quit. The 25
    // scenes below are the one second up to the first shot; the second is never reached.
    EXPECT_EQ(app.Run(), 2);
    // It stopped at the first picture, cleaned up, and said why without a message box.
    EXPECT_EQ(app.renderSceneCalls, 25);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(app.finalCleanupCalls, 1);
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_NE(mark.Since().find("Error: testing run stopped at screenshot 1: Function \"Screenshot\": The file "
                                "\"no such folder\\LoopTest01.jpg\" could not be created."),
              std::string::npos)
        << mark.Since();
    if (app.m_hWnd)
        DestroyWindow(app.m_hWnd);
    app.m_hWnd = nullptr;
}
