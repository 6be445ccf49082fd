#include "Engine/Screenshot.h"

#include "Engine/Log.h"

#include <d3dx9.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstdio>
#include <stdexcept>

using Microsoft::WRL::ComPtr;

namespace
{
constexpr int kMaxScreenshotNumber = 999;

std::string Format(const char* format, const char* path)
{
    char buffer[MAX_PATH + 128];
    std::snprintf(buffer, sizeof(buffer), format, path);
    return buffer;
}

bool FileExists(const std::string& path)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}
} // namespace

bool MakeScreenshotFileNameIn(std::string& out, const std::string& folder, const char* prefix)
{
    out.clear();
    const std::string base = folder + (prefix ? prefix : "");
    for (int n = 1; n <= kMaxScreenshotNumber; ++n)
    {
        char suffix[32];
        std::snprintf(suffix, sizeof(suffix), " Screenshot %02i.jpg", n);
        std::string candidate = base + suffix;
        if (candidate.size() >= MAX_PATH)
        {
            LogPrintf(&g_MainLog, "FAILED to choose a screenshot name: the path \"%s\" is too long\n",
                      candidate.c_str());
            return false;
        }
        if (!FileExists(candidate))
        {
            out = candidate;
            return true;
        }
    }
    // Overwriting the last picture would destroy one of the user's files.
    LogPrintf(&g_MainLog, "FAILED to choose a screenshot name: screenshots 1 to %i all exist in \"%s\"\n",
              kMaxScreenshotNumber, folder.c_str());
    return false;
}

bool MakeScreenshotFileName(std::string& out, const char* prefix)
{
    char folder[MAX_PATH] = {};
    std::string path;
    if (SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE))
        path = std::string(folder) + "\\";
    else
        path = "C:\\";
    return MakeScreenshotFileNameIn(out, path, prefix);
}

void ScreenshotWriteFailed(const char* path)
{
    throw std::runtime_error(Format("Function \"Screenshot\": Could not write all data to file \"%s\".", path));
}

int Screenshot(UINT adapterOrdinal, bool ordinalIsSwapChain, IDirect3DDevice9* device, const char* prefix,
               const char* fileName)
{
    if (!device)
        throw std::invalid_argument("Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");

    std::string path;
    if (fileName)
        path = fileName;
    else if (!MakeScreenshotFileName(path, prefix))
        throw std::runtime_error("Function \"Screenshot\": No free screenshot file name.");

    // The picture covers the whole monitor, whatever the size of the window.
    D3DDISPLAYMODE mode = {};
    {
        ComPtr<IDirect3D9> d3d;
        if (SUCCEEDED(device->GetDirect3D(d3d.GetAddressOf())) && d3d)
        {
            if (FAILED(d3d->GetAdapterDisplayMode(adapterOrdinal, &mode)))
                mode = {};
        }
    }

    ComPtr<IDirect3DSurface9> surface;
    if (mode.Width == 0 || mode.Height == 0 ||
        FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                   surface.GetAddressOf(), nullptr)))
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");

    if (FAILED(device->GetFrontBufferData(ordinalIsSwapChain ? adapterOrdinal : 0, surface.Get())))
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");

    if (FAILED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, surface.Get(), nullptr, nullptr)))
        throw std::runtime_error(
            Format("Function \"Screenshot\": The file \"%s\" could not be created.", path.c_str()));
    return 0;
}
