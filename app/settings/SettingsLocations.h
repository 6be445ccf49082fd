#pragma once
// Where the settings program keeps and finds things in the registry and on disk. One process-wide record, so
// tests can point every place at keys of their own.
#include <windows.h>

#include <string>

struct SettingsLocations
{
    static constexpr const char* kProductName = "Tarnwick 3D Screensaver";
    static constexpr const char* kPlayerFileName = "Tarnwick 3D Screensaver.exe";

    HKEY productRoot = HKEY_LOCAL_MACHINE;
    std::string makerKey = "Software\\Quorvane";
    std::string productKey = std::string("Software\\Quorvane\\") + kProductName;
    // Followed by the product name and "_is1" or " and Animated Wallpaper_is1".
    std::string uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    HKEY runRoot = HKEY_CURRENT_USER;
    std::string runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // The folder searched first for the player; empty means the folder of this program.
    std::string ownFolder;
    // The Program Files folder searched last; empty means the system's.
    std::string programFilesFolder;
    // The code page the paths are in; 0 is the system's ANSI one.
    unsigned pathCodePage = 0;
};

SettingsLocations& GetSettingsLocations();
