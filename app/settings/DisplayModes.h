#pragma once
// The full-screen modes the settings offer for one adapter: at least 640 x 480, one entry per size and format
// whatever the refresh rates, widest first.
#include <windows.h>

#include <d3d9.h>

#include <vector>

// qsort order: width descending, then height descending, then format ascending.
int __cdecl CompareDisplayModes(const void* a, const void* b);
// Appends the mode (refresh rate 0) unless it is too small, already listed, or the list is full.
bool AddDisplayMode(std::vector<D3DDISPLAYMODE>& modes, const D3DDISPLAYMODE& mode, size_t capacity);
void SortDisplayModes(std::vector<D3DDISPLAYMODE>& modes);
// The format's bits per pixel: 32 for X8R8G8B8 and A8R8G8B8, 16 for R5G6B5 and X1R5G5B5, 0 for others.
int FormatBitsPerPixel(D3DFORMAT format);
