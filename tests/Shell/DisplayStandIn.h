#pragma once
// The displays as the system reports them, with what a test changes on top of the system's own one.
#include "Engine/CD3DApplication.h"

#include <windows.h>

#include <cstring>

// The display the test adds beside the system's own.
const char kSecondDisplay[] = "\\\\.\\TESTDISPLAY2";
constexpr LONG kSecondWidth = 800;
constexpr LONG kSecondHeight = 600;
constexpr LONG kSecondLeft = 4096;

// The displays as the system reports them, with what the test changes on top of the system's own one: its size, a
// second display beside it, and which of the two is the primary one.
struct DisplayStandIn
{
    bool second = false;
    bool secondPrimary = false;
    LONG extraWidth = 0;

    void Install(CD3DApplication& app)
    {
        auto devices = app.m_System.enumDisplayDevices;
        auto settings = app.m_System.enumDisplaySettings;
        app.m_System.enumDisplayDevices = [this, devices](const char* name, DWORD index, DISPLAY_DEVICEA* out,
                                                          DWORD flags) -> BOOL {
            if (name && std::strcmp(name, kSecondDisplay) == 0)
                return index == 0;
            if (name || index == 0)
            {
                if (!devices(name, index, out, flags))
                    return FALSE;
                if (!name && secondPrimary)
                    out->StateFlags &= ~static_cast<DWORD>(DISPLAY_DEVICE_PRIMARY_DEVICE);
                return TRUE;
            }
            if (index != 1 || !second)
                return FALSE;
            lstrcpynA(out->DeviceName, kSecondDisplay, sizeof(out->DeviceName));
            lstrcpynA(out->DeviceString, "Second display", sizeof(out->DeviceString));
            out->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | (secondPrimary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
            return TRUE;
        };
        app.m_System.enumDisplaySettings = [this, settings](const char* name, DWORD mode, DEVMODEA* out) -> BOOL {
            if (std::strcmp(name, kSecondDisplay) == 0)
            {
                // Right of the system's own display, or at the origin as the primary one.
                out->dmPosition.x = secondPrimary ? 0 : kSecondLeft;
                out->dmPosition.y = 0;
                out->dmPelsWidth = kSecondWidth;
                out->dmPelsHeight = kSecondHeight;
                out->dmDisplayFrequency = 60;
                return TRUE;
            }
            if (!settings(name, mode, out))
                return FALSE;
            out->dmPelsWidth += extraWidth;
            // With the second display primary, the system's own one lies to its left.
            if (secondPrimary)
                out->dmPosition.x = -static_cast<LONG>(out->dmPelsWidth);
            return TRUE;
        };
    }
};
