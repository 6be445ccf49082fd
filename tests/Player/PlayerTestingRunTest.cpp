// The player itself in a testing run: it loads the valley, tours it and writes its pictures, which must show the
// valley with sky, river and forest, the same in every run.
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
    std::string player = kPlayer;
    for (char& c : player)
        c = c == '/' ? '\\' : c;
    std::string commandLine = "\"" + player + "\" " + switches;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(player.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process))
        return -2;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 600000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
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
        if (FAILED(D3DXLoadSurfaceFromFileA(surface.Get(), nullptr, nullptr, path.c_str(), nullptr, D3DX_FILTER_NONE,
                                            0, nullptr)))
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
    // Three pictures: 4 s in, when the fade-in is over, then every 6 s of the tour.
    ASSERT_EQ(RunPlayer(first, "/TESTINGMODE=3,4,6"), 0);
    ASSERT_EQ(RunPlayer(second, "/TESTINGMODE=3,4,6"), 0);
    for (int shot = 1; shot <= 3; ++shot)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "\\Tarnwick%02i.jpg", shot);
        SCOPED_TRACE(name);
        std::vector<std::uint32_t> pixels;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(LoadPicture(first + name, pixels, width, height));
        ExpectValleyPicture(pixels, width, height);
        const std::string a = ReadWhole(first + name);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == ReadWhole(second + name)) << "the second run drew the same picture";
    }
}
