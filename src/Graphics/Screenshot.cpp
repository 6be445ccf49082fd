/*
 * Saves the picture of a whole monitor as a JPG file and throws when a step fails. The path is
 * either given by the caller or built from the first unused number in the user's pictures folder.
 * The front buffer is copied into a scratch surface; if that comes out black, a GDI copy of the
 * same monitor is tried before the file is written. The naming functions can also be called on
 * their own, and then report failure by a false result and a log line.
 */
#include "Engine/Screenshot.h"

#include "Engine/Log.h"

#include <d3dx9.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

using Microsoft::WRL::ComPtr;

namespace
{
constexpr int kMaxScreenshotNumber = 999;

std::string Format(const char* format, const char* path)
{
    char buffer[MAX_PATH + 128];
    // An overlong path is cut at the end of the buffer and still terminated, so it shortens the
    // message and nothing more.
    std::snprintf(buffer, sizeof(buffer), format, path);
    return buffer;
}

// True when the surface holds nothing but black.
bool IsAllBlack(IDirect3DSurface9* surface, UINT width, UINT height)
{
    D3DLOCKED_RECT locked;
    // A surface that cannot be locked counts as not black, so the Direct3D picture is kept and GDI
    // is not tried.
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return false;
    bool black = true;
    for (UINT y = 0; y < height && black; ++y)
    {
        // Pitch is in bytes and may exceed width * 4, so the row address is computed on a char
        // pointer before the cast to pixels.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const char*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < width; ++x)
        {
            // The mask drops the alpha byte: 0xFF000000 is still black, 0xFF000001 is not.
            if (row[x] & 0x00FFFFFF)
            {
                black = false;
                break;
            }
        }
    }
    surface->UnlockRect();
    return black;
}

// Copies the monitor's picture through GDI. Some drivers (software GL under an X server among them) hand back a
// black front buffer while the picture is on the screen; GDI still sees it there.
void CopyScreenThroughGdi(HMONITOR monitor, IDirect3DSurface9* surface, UINT width, UINT height)
{
    // Any failure in this function leaves the surface as it was, and the caller goes on to save
    // that.
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (!monitor || !GetMonitorInfoA(monitor, &info))
        return;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return;
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bitmap = {};
    bitmap.bmiHeader.biSize = sizeof(bitmap.bmiHeader);
    bitmap.bmiHeader.biWidth = static_cast<LONG>(width);
    // A negative height makes the bitmap top-down, so its row 0 is the top row as on the surface;
    // a positive one would turn the picture upside down.
    bitmap.bmiHeader.biHeight = -static_cast<LONG>(height);
    bitmap.bmiHeader.biPlanes = 1;
    bitmap.bmiHeader.biBitCount = 32;
    bitmap.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = memory ? CreateDIBSection(memory, &bitmap, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (section && bits)
    {
        HGDIOBJ previous = SelectObject(memory, section);
        // The screen DC spans the whole virtual desktop, so the copy starts at the monitor's own
        // corner: x = 1920 for a monitor to the right of a primary one 1920 pixels wide.
        if (BitBlt(memory, 0, 0, static_cast<int>(width), static_cast<int>(height), screen, info.rcMonitor.left,
                   info.rcMonitor.top, SRCCOPY))
        {
            // GDI may batch its drawing; the flush makes sure the blit has reached the bitmap's
            // memory before it is read directly.
            GdiFlush();
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0)))
            {
                for (UINT y = 0; y < height; ++y)
                {
                    auto* target = reinterpret_cast<uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch);
                    const auto* source = static_cast<const uint32_t*>(bits) + static_cast<size_t>(y) * width;
                    // Both sides keep red, green and blue in the same bits, so only alpha is
                    // forced to opaque: 0x00336699 becomes 0xFF336699.
                    for (UINT x = 0; x < width; ++x)
                        target[x] = source[x] | 0xFF000000u;
                }
                surface->UnlockRect();
            }
        }
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back in
        // first.
        SelectObject(memory, previous);
    }
    if (section)
        DeleteObject(section);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

bool FileExists(const std::string& path)
{
    // The search also matches directories, so a folder with the candidate's name makes that number
    // taken as well.
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return true;
}

// The first free numbered name for the prefix in the folder; false, with why not, when there is none.
bool ChooseFreeName(std::string& out, const std::string& folder, const char* prefix, std::string& why)
{
    out.clear();
    // The parts are joined without a separator, so the folder has to end in a backslash. A null
    // prefix counts as an empty one.
    const std::string base = folder + (prefix ? prefix : "");
    for (int n = 1; n <= kMaxScreenshotNumber; ++n)
    {
        char suffix[32];
        // Two digits are a minimum, not a limit: 7 gives "07" and 123 gives "123".
        std::snprintf(suffix, sizeof(suffix), " Screenshot %02i.jpg", n);
        std::string candidate = base + suffix;
        // MAX_PATH counts the terminating null, so 259 characters is the longest path accepted.
        // Higher numbers never make the name shorter, so the search ends here.
        if (candidate.size() >= MAX_PATH)
        {
            why = "the path \"" + candidate + "\" is too long";
            return false;
        }
        if (!FileExists(candidate))
        {
            out = candidate;
            return true;
        }
    }
    // Overwriting the last picture would destroy one of the user's files.
    why = "screenshots 1 to " + std::to_string(kMaxScreenshotNumber) + " all exist in \"" + folder + "\"";
    return false;
}

std::string PicturesFolder()
{
    // FALSE asks Windows not to create a missing folder. Both results end in the backslash that
    // ChooseFreeName relies on.
    char folder[MAX_PATH] = {};
    if (SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE))
        return std::string(folder) + "\\";
    return "C:\\";
}
} // namespace

bool MakeScreenshotFileNameIn(std::string& out, const std::string& folder, const char* prefix)
{
    std::string why;
    if (ChooseFreeName(out, folder, prefix, why))
        return true;
    LogPrintf(&g_MainLog, "FAILED to choose a screenshot name: %s\n", why.c_str());
    return false;
}

bool MakeScreenshotFileName(std::string& out, const char* prefix)
{
    return MakeScreenshotFileNameIn(out, PicturesFolder(), prefix);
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
    std::string why;
    // A given file name is taken as it is, with no check whether the file exists; the search for a
    // free number applies only without one.
    if (fileName)
        path = fileName;
    else if (!ChooseFreeName(path, PicturesFolder(), prefix, why))
        // Not logged here: a key pressed again and again would log it every time; the caller logs it once.
        throw ScreenshotNameUnavailable("Function \"Screenshot\": No free screenshot file name: " + why + ".");

    // The picture covers the whole monitor, whatever the size of the window.
    D3DDISPLAYMODE mode = {};
    HMONITOR monitor = nullptr;
    {
        // GetDirect3D adds a reference, which the ComPtr gives back at the end of this block.
        ComPtr<IDirect3D9> d3d;
        if (SUCCEEDED(device->GetDirect3D(d3d.GetAddressOf())) && d3d)
        {
            // A zeroed mode makes the size check below throw, so a failed query never leads to a
            // surface of arbitrary size.
            if (FAILED(d3d->GetAdapterDisplayMode(adapterOrdinal, &mode)))
                mode = {};
            monitor = d3d->GetAdapterMonitor(adapterOrdinal);
        }
    }

    // GetFrontBufferData wants an A8R8G8B8 surface as large as the screen, hence the size of the
    // display mode. The ComPtr releases it when one of the throws below leaves the function.
    ComPtr<IDirect3DSurface9> surface;
    if (mode.Width == 0 || mode.Height == 0 ||
        FAILED(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                   surface.GetAddressOf(), nullptr)))
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.");

    // The ordinal picked the adapter above; it also picks the swap chain only when the caller says
    // so, and otherwise chain 0 is read.
    if (FAILED(device->GetFrontBufferData(ordinalIsSwapChain ? adapterOrdinal : 0, surface.Get())))
        throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.");
    if (IsAllBlack(surface.Get(), mode.Width, mode.Height))
        CopyScreenThroughGdi(monitor, surface.Get(), mode.Width, mode.Height);

    if (FAILED(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, surface.Get(), nullptr, nullptr)))
        throw std::runtime_error(
            Format("Function \"Screenshot\": The file \"%s\" could not be created.", path.c_str()));
    return 0;
}
