#pragma once
// What the wallpaper's tray and its restarts both use.
#include <string>

// A chain of automatic restarts this long is a loop: the restart after it ends the chain instead.
inline constexpr unsigned kMaxChainRestarts = 8;
inline constexpr char kWallpaperStopped[] = "Wallpaper has been stopped.";

// The player's own path, as a new player is started with.
std::string OwnModulePath();
