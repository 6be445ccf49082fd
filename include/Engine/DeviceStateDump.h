#pragma once
// A snapshot of the device's drawing state written into a folder of text files and bitmaps, for finding out why
// one draw call looks wrong.
#include <windows.h>

#include <d3d9.h>

#include <cstdio>
#include <string>

void DumpDeviceStates(const char* folder);

std::string GetRenderStateName(DWORD state);
std::string GetRenderStateValueText(DWORD state, DWORD value);
std::string GetTextureStageStateName(DWORD type);
std::string GetTextureStageValueText(DWORD type, DWORD value);
std::string GetRenderStateText(IDirect3DDevice9* device, DWORD state);
std::string GetTextureStageStateText(IDirect3DDevice9* device, DWORD stage, DWORD type);

std::string GetSamplerStateName(DWORD type);
std::string GetSamplerValueText(DWORD type, DWORD value);
std::string GetTransformName(DWORD type);
std::string MatrixToText(const D3DMATRIX& matrix);
bool SaveSurfaceToBmp(IDirect3DSurface9* surface, const char* path);
void WriteShaders(IDirect3DDevice9* device, FILE* file);
