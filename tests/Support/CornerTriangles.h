#pragma once
// Meshes compared as the triangles they draw, whatever order their triangles and vertices come in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Mesh;

// Each triangle as the bytes of its three corners, turned so that the smallest corner leads (the winding stays);
// sorted, so that two lists compare as collections of the triangles they draw.
std::vector<std::string> CornerTriangles(const std::uint8_t* vertices, size_t stride, const std::uint16_t* indices,
                                         size_t triangleCount);

// The triangles a mesh's render buffers hand the device. A corner past the vertices fails the calling test and the
// list is left empty.
std::vector<std::string> CornerTriangles(const Mesh& mesh);
