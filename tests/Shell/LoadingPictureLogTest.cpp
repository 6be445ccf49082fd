// The loading screen's picture: "logo.jpg" in the current folder when it is there, the picture among the resources
// otherwise. A missing file is the usual case (none is shipped) and leaves no line in the run's log; a file that is
// there but does not load is logged.
#include "ShellTestApp.h"

#include "Engine/CRenderToTexture.h"

#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr uint32_t kPictureColor = 0x00C03018;

// A 24-bit bitmap of one colour.
std::string SolidBitmap(int width, int height, uint32_t color)
{
    const int row = width * 3;
    const uint32_t pixelBytes = static_cast<uint32_t>(row * height);
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(0x4D42, 2);
    put(54 + pixelBytes, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(static_cast<uint32_t>(width), 4);
    put(static_cast<uint32_t>(height), 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(pixelBytes, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (int i = 0; i < width * height; ++i)
        put(color, 3);
    return bytes;
}

class LoadingPictureLog : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_pPlaces = std::make_unique<ShellPlaces>();
        // The picture is looked for in the current folder: one of the test's own, empty unless a case fills it.
        GetCurrentDirectoryA(sizeof(m_SavedFolder), m_SavedFolder);
        m_Folder = m_pPlaces->folder.MakeFolder("current");
        ASSERT_TRUE(SetCurrentDirectoryA(m_Folder.c_str()));
        m_pApp = std::make_unique<ShellTestApp>("/s");
        m_pApp->m_dwCreationWidth = 320;
        m_pApp->m_dwCreationHeight = 240;
        m_pApp->m_LoadingClock = [this]() { return m_Now; };
        m_pApp->onLoadScene = [this]() {
            m_pApp->m_LoadingTotal = 1;
            m_pApp->OnLoadingProgress(0, 0);
            m_Now += 1;
        };
    }

    void TearDown() override
    {
        CloseShell(m_pApp);
        SetCurrentDirectoryA(m_SavedFolder);
        m_pPlaces.reset();
    }

    // The centre of the finished loading frame, which the splash target keeps for the fade; the picture covers it.
    uint32_t FinishedFrameCentre()
    {
        CRenderToTexture* splash = m_pApp->m_pSplashScreen;
        if (!splash || !splash->IsValid() || !splash->GetTexture())
            return 0xDEADBEEF;
        Microsoft::WRL::ComPtr<IDirect3DSurface9> surface;
        if (FAILED(splash->GetTexture()->GetSurfaceLevel(0, surface.GetAddressOf())))
            return 0xDEADBEEF;
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        std::vector<uint32_t> pixels(static_cast<size_t>(desc.Width) * desc.Height);
        if (!ReadBackRenderTarget(m_pApp->m_pd3dDevice, surface.Get(), pixels.data(), static_cast<int>(desc.Width),
                                  static_cast<int>(desc.Height)))
            return 0xDEADBEEF;
        return pixels[static_cast<size_t>(desc.Height / 2) * desc.Width + desc.Width / 2] & 0x00FFFFFF;
    }

    static bool NearColor(uint32_t a, uint32_t b)
    {
        for (int shift : {0, 8, 16})
        {
            const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (d < -2 || d > 2)
                return false;
        }
        return true;
    }

    // Lines of the text that hold the needle.
    static std::vector<std::string> LinesWith(const std::string& text, const std::string& needle)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            if (line.find(needle) != std::string::npos)
                lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> m_pApp;
    std::string m_Folder;
    char m_SavedFolder[MAX_PATH + 1] = {};
    DWORD m_Now = 100000;
};
} // namespace

TEST_F(LoadingPictureLog, WithoutTheFileTheResourcePictureIsShownAndNothingIsLogged)
{
    ASSERT_EQ(m_pApp->m_LoadingPictureFile, "logo.jpg");
    ASSERT_EQ(GetFileAttributesA("logo.jpg"), INVALID_FILE_ATTRIBUTES);
    ShellLogMark mark;
    ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
    const std::string log = mark.Since();
    EXPECT_EQ(m_pApp->loadingFrames, std::vector<std::string>{"Loading... 100%"});
    EXPECT_TRUE(LinesWith(log, "logo.jpg").empty()) << log;
    EXPECT_TRUE(LinesWith(log, "image file").empty()) << log;
    // The resource's picture (the valley at dusk) is there, not the black of an empty loading screen.
    const uint32_t centre = FinishedFrameCentre();
    EXPECT_NE(centre, 0xDEADBEEFu);
    EXPECT_NE(centre & 0x00F0F0F0, 0u) << std::hex << centre;
}

TEST_F(LoadingPictureLog, AFolderOfThatNameIsNoPictureAndIsNotLoggedEither)
{
    m_pPlaces->folder.MakeFolder("current\\logo.jpg");
    ShellLogMark mark;
    ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
    const std::string log = mark.Since();
    EXPECT_TRUE(LinesWith(log, "logo.jpg").empty()) << log;
    EXPECT_NE(FinishedFrameCentre() & 0x00F0F0F0, 0u);
}

TEST_F(LoadingPictureLog, AFileThatIsNoPictureIsLoggedOnceAndTheResourcePictureShown)
{
    m_pPlaces->folder.MakeFile("current\\logo.jpg", "this is not a picture");
    ShellLogMark mark;
    ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
    const std::string log = mark.Since();
    const std::vector<std::string> lines = LinesWith(log, "logo.jpg");
    ASSERT_EQ(lines.size(), 1u) << log;
    EXPECT_NE(lines[0].find("FAILED to load the loading picture logo.jpg: D3DXERR_INVALIDDATA"), std::string::npos)
        << lines[0];
    const uint32_t centre = FinishedFrameCentre();
    EXPECT_NE(centre & 0x00F0F0F0, 0u) << std::hex << centre;
}

TEST_F(LoadingPictureLog, APictureThatLoadsIsShownWithoutALine)
{
    m_pPlaces->folder.MakeFile("current\\logo.jpg", SolidBitmap(64, 32, kPictureColor));
    ShellLogMark mark;
    ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
    const std::string log = mark.Since();
    EXPECT_TRUE(LinesWith(log, "logo.jpg").empty()) << log;
    const uint32_t centre = FinishedFrameCentre();
    EXPECT_TRUE(NearColor(centre, kPictureColor)) << std::hex << centre;
}

TEST_F(LoadingPictureLog, WithNeitherPictureTheScreenIsDrawnWithoutOne)
{
    // A module without the picture resource: the loading screen goes on with its bar and text only.
    m_pApp->m_LoadingPictureModule = GetModuleHandleA("kernel32.dll");
    ShellLogMark mark;
    ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
    EXPECT_TRUE(LinesWith(mark.Since(), "logo.jpg").empty()) << mark.Since();
    EXPECT_EQ(m_pApp->loadingFrames, std::vector<std::string>{"Loading... 100%"});
    EXPECT_EQ(FinishedFrameCentre(), 0u) << "black where the picture would be";
}
