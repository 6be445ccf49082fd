#pragma once
// Image files of outside origin, checked before D3DX decodes them.
#include <cstddef>
#include <cstdint>
#include <vector>

// Largest edge and largest file any image of ours can have.
constexpr std::uint32_t kMaxImageEdge = 16384;
constexpr std::size_t kMaxImageFileSize = 256 * 1024 * 1024;

// Data that is no DDS file passes. A DDS file passes when its header is whole, its dimensions lie within
// kMaxImageEdge, its mip count is no more than the full chain, its pixel format is one whose size is known, and
// the data holds every level of every face it claims. Otherwise one log line and false.
bool CheckDdsImage(const void* data, std::size_t length);

// Reads a whole image file of at most kMaxImageFileSize bytes; false with a log line when it cannot.
bool ReadImageFile(const char* path, std::vector<unsigned char>& bytes);
