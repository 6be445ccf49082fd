#pragma once
// Reading scene packages and checking the parts of them whose sizes the readers rely on. Packages are untrusted:
// whatever does not fit is reported and left out, never read past.
#include "Engine/IStorage.h"

#include <cstdint>
#include <string>

namespace ScenePack
{
class Scene;
class Matrix;
class ObjectProperties;
class Mesh;
class Camera;
} // namespace ScenePack

// A package larger than this (640 MiB) is not read to its end.
constexpr int kScenePackageByteLimit = 0x28000000;

enum class ScenePackageResult
{
    NotFound,   // the storage has no such file; nothing is logged here
    Incomplete, // "FAILED to parse scene file: %s" is logged; scene holds what was read before the failure
    Complete
};

// Parses one Scene message filling the whole file; false when the parse fails or a required field is missing.
bool ParseScenePackage(Storage::IStorageFile& file, ScenePack::Scene& scene);
ScenePackageResult ReadScenePackage(Storage::IStorage& storage, const std::string& name, ScenePack::Scene& scene);

// Vertex record size of a flexible vertex format, 0 when the format has none.
std::uint32_t GetMeshVertexSize(std::int32_t vertexFormat);

// Each check logs one "Error:" line naming the object and returns false when the readers must skip it.
bool CheckMatrix(const ScenePack::Matrix& matrix, const std::string& objectName);
// Every transform key of an object.
bool CheckObjectProperties(const ScenePack::ObjectProperties& object);
// The camera's keys and its projection matrix.
bool CheckCamera(const ScenePack::Camera& camera);
// Vertex data of numVertices records, index data of numIndices entries, every index below numVertices.
bool CheckMesh(const ScenePack::Mesh& mesh, const std::string& objectName, unsigned meshIndex);
