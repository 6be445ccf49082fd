#pragma once
// Text names of Direct3D, D3DX and common COM result codes for log lines.
#include <windows.h>

// The symbolic name of an HRESULT ("D3DERR_DEVICELOST", "E_OUTOFMEMORY", ...), "Unknown" for codes not in the
// table. The text is static and never freed.
const char* DXGetErrorString(HRESULT hr);
