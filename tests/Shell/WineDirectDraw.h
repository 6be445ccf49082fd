#pragma once
// Wine's DirectDraw for the desktop renderer tests: the object loaded as the overlay renderer loads it, and the
// 32-bit RGB format of the plain surfaces that stand in where Wine has no overlays.
#include <ddraw.h>
#include <windows.h>

// A DirectDraw object at the normal cooperative level on the desktop; null when DDRAW.DLL gives none.
inline IDirectDraw7* CreateWineDirectDraw()
{
    HMODULE library = LoadLibraryA("DDRAW.DLL");
    using CreateFunction = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);
    auto create = library ? reinterpret_cast<CreateFunction>(
                                reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreateEx")))
                          : nullptr;
    IDirectDraw7* directDraw = nullptr;
    if (!create || create(nullptr, reinterpret_cast<void**>(&directDraw), IID_IDirectDraw7, nullptr) != DD_OK)
        return nullptr;
    if (directDraw->SetCooperativeLevel(GetDesktopWindow(), DDSCL_NORMAL) != DD_OK)
    {
        directDraw->Release();
        return nullptr;
    }
    return directDraw;
}

inline DDPIXELFORMAT Rgb32Format()
{
    DDPIXELFORMAT format = {};
    format.dwSize = sizeof(format);
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 32;
    format.dwRBitMask = 0xFF0000;
    format.dwGBitMask = 0xFF00;
    format.dwBBitMask = 0xFF;
    return format;
}
