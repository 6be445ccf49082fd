// The player itself in a testing run: it loads the valley, tours it and writes its pictures, which must show the
// valley with sky, river and forest, the same in every run.
#include "TestPaths.h"
#include "ProgramRun.h"
#include "Support/SuiteDeviceTest.h"
#include "Support/ValleyPicture.h"

#include <gtest/gtest.h>

#include <d3dx9.h>
#include <wrl/client.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
const char* const kPlayer = TARNWICK_BIN_DIR "/Tarnwick 3D Screensaver.exe";

std::string ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the player in a folder of its own and waits for it; the exit code, or -1 when it did not end in time.
int RunPlayer(const std::string& folder, const std::string& switches)
{
    CreateDirectoryA(folder.c_str(), nullptr);
    for (int shot = 1; shot <= 9; ++shot)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "\\Tarnwick%02i.jpg", shot);
        DeleteFileA((folder + name).c_str());
    }
    return RunProgramInFolder(kPlayer, switches, folder, 600000);
}

// Blue water, dark or mirroring the sky, in the lower half of the picture.
double ShareOfRiverWater(const std::vector<std::uint32_t>& pixels, int width, int height)
{
    size_t count = 0;
    for (int y = height / 2; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const std::uint32_t p = pixels[size_t(y) * width + x];
            const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            count += b > r + 20 && b > g ? 1 : 0;
        }
    }
    return double(count) / pixels.size();
}

class PlayerTestingRun : public SuiteDeviceTest<64, 64>
{
  protected:
    // The picture's pixels as X8R8G8B8 rows; false when it cannot be read.
    bool LoadPicture(const std::string& path, std::vector<std::uint32_t>& pixels, int& width, int& height)
    {
        D3DXIMAGE_INFO info = {};
        if (FAILED(D3DXGetImageInfoFromFileA(path.c_str(), &info)))
            return false;
        Microsoft::WRL::ComPtr<IDirect3DSurface9> surface;
        if (FAILED(device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH,
                                                       surface.GetAddressOf(), nullptr)))
            return false;
        if (FAILED(D3DXLoadSurfaceFromFileA(surface.Get(), nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                            nullptr)))
            return false;
        D3DLOCKED_RECT locked = {};
        if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return false;
        width = static_cast<int>(info.Width);
        height = static_cast<int>(info.Height);
        pixels.resize(size_t(width) * height);
        for (int y = 0; y < height; ++y)
        {
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const BYTE*>(locked.pBits) +
                                                                     size_t(y) * locked.Pitch);
            std::copy(row, row + width, pixels.begin() + size_t(y) * width);
        }
        surface->UnlockRect();
        return true;
    }
};
} // namespace

TEST_F(PlayerTestingRun, WritesPicturesOfTheValleyTheSameInEveryRun)
{
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof(current), current);
    const std::string first = std::string(current) + "\\TestingRun1";
    const std::string second = std::string(current) + "\\TestingRun2";
    // Two pictures at the tour's first viewpoint, after the fade-in: 4 s and 5 s in.
    ASSERT_EQ(RunPlayer(first, "/TESTINGMODE=2,4,1"), 0);
    ASSERT_EQ(RunPlayer(second, "/TESTINGMODE=2,4,1"), 0);

    // The run's log holds the loading steps in their order and the release at the end.
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, sizeof(system));
    const std::string log = ReadWhole(std::string(system) + "\\Tarnwick.log");
    size_t at = 0;
    for (const char* step :
         {"Loading scene...", "Init skybox", "Loading Skybox2048.sss", "Init backgrounds", "Init grass", "Init water",
          "InitCameras", "Init sounds", "Init water.", "Deleting resources...", "Deleting resources completed",
          "Release m_pd3dDevice", "Release m_pD3D"})
    {
        const size_t found = log.find(step, at);
        EXPECT_NE(found, std::string::npos) << step;
        at = found == std::string::npos ? at : found;
    }
    // Nothing of the valley outlives its deletion: no device objects, pooled ranges or buffer bytes, and the device
    // is held by nothing but the overlay font, which the shell's destructor releases after it.
    EXPECT_NE(log.find("Left after deleting resources: 0 device objects, 0 buffer ranges, vertex buffers 0 bytes, "
                       "index buffers 0 bytes"),
              std::string::npos);
    EXPECT_NE(log.find("Device references left: 1\r\n"), std::string::npos);
    EXPECT_EQ(log.find("Loading index:"), std::string::npos) << "the loading count matched the packages";
    EXPECT_EQ(log.find("FAILED to find skybox"), std::string::npos);
    EXPECT_EQ(log.find("Can't find variable"), std::string::npos);
    // The grass grew from the shipped net and height maps, and its programs loaded.
    EXPECT_EQ(log.find("Error while generating grass"), std::string::npos);
    EXPECT_EQ(log.find("Error loading grass surface"), std::string::npos);
    for (int shot = 1; shot <= 2; ++shot)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "\\Tarnwick%02i.jpg", shot);
        SCOPED_TRACE(name);
        std::vector<std::uint32_t> pixels;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(LoadPicture(first + name, pixels, width, height));
        // The river mirrors the sky at these angles: pale blue water, which the generic check does not count.
        ExpectValleyPicture(pixels, width, height, ValleyPictureParts::WithoutRiver);
        // The river runs mostly above the picture's middle at this viewpoint: a band of it lies below.
        EXPECT_GT(ShareOfRiverWater(pixels, width, height), 0.003) << "the river's water below the horizon";
        const std::string a = ReadWhole(first + name);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == ReadWhole(second + name)) << "the second run drew the same picture";
    }
}
