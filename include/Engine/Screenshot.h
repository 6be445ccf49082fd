#pragma once
// Pictures of what the monitor shows, saved as JPG files. Failures are thrown as standard exceptions whose texts
// begin "Function "Screenshot": "; the callers decide what to do with them.
#include <windows.h>

#include <d3d9.h>

#include <stdexcept>
#include <string>

// Thrown by Screenshot when no file name is free for the picture (numbers 1 to 999 all taken, or the path too long);
// a std::runtime_error like its other failures, told apart so that a caller can log a run of them once.
class ScreenshotNameUnavailable : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Saves the front buffer of the device (the whole monitor of the adapter) as a JPG. With a file name the picture is
// written there; with null the first free numbered name in the user's My Pictures folder is chosen for the prefix.
// Throws std::invalid_argument for a null device, ScreenshotNameUnavailable when no name is free and
// std::runtime_error for every other failure; logs nothing.
int Screenshot(UINT adapterOrdinal, bool ordinalIsSwapChain, IDirect3DDevice9* device, const char* prefix,
               const char* fileName);

// The first free "<folder>\<prefix> Screenshot NN.jpg" in My Pictures (C:\ when that folder is unknown). False, with
// a log line and the out string cleared, when numbers 1 to 999 are all taken or the path would not fit MAX_PATH.
bool MakeScreenshotFileName(std::string& out, const char* prefix);
// The same in a given folder (which must end in a backslash).
bool MakeScreenshotFileNameIn(std::string& out, const std::string& folder, const char* prefix);

[[noreturn]] void ScreenshotWriteFailed(const char* path);
