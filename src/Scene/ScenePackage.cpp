/*
 * Reads a scene message from storage and checks its parts before their raw data is used.
 * ReadScenePackage opens the file, lets ParseScenePackage stream it into the message and closes it
 * again. The Check functions are separate from that path: each returns false for a record that
 * must be skipped, and logs the reason where the fault is found.
 */
#include "Engine/ScenePackage.h"

#include "Engine/CStorageInputStream.h"
#include "Engine/Log.h"

#include "Scene.pb.h"

#include <d3dx9.h>
#include <google/protobuf/io/coded_stream.h>

#include <cstring>

bool ParseScenePackage(Storage::IStorageFile& file, ScenePack::Scene& scene)
{
    CStorageInputStream input(&file);
    google::protobuf::io::CopyingInputStreamAdaptor adaptor(&input);
    google::protobuf::io::CodedInputStream coded(&adaptor);
    // Must come before the parse, since the limit applies to bytes read from here on.
    coded.SetTotalBytesLimit(kScenePackageByteLimit);
    return scene.ParseFromCodedStream(&coded);
}

// NotFound leaves the scene untouched. After Incomplete it can hold the fields parsed before the
// failure, so the result has to be looked at before the scene is used.
ScenePackageResult ReadScenePackage(Storage::IStorage& storage, const std::string& name, ScenePack::Scene& scene)
{
    Storage::IStorageFile* file = storage.OpenFile(name);
    if (!file)
        return ScenePackageResult::NotFound;
    const bool complete = ParseScenePackage(*file, scene);
    // The stream objects that point at the file are locals of ParseScenePackage and are gone by
    // now, so closing is fine on both outcomes.
    storage.CloseFile(file);
    if (complete)
        return ScenePackageResult::Complete;
    LogPrintf(&g_MainLog, "FAILED to parse scene file: %s\n", name.c_str());
    return ScenePackageResult::Incomplete;
}

std::uint32_t GetMeshVertexSize(std::int32_t vertexFormat)
{
    return D3DXGetFVFVertexSize(static_cast<DWORD>(vertexFormat));
}

bool CheckMatrix(const ScenePack::Matrix& matrix, const std::string& objectName)
{
    if (matrix.values_size() >= 16)
        return true;
    LogPrintf(&g_MainLog, "Error: object %s has a matrix of %d values instead of 16, skipped\n", objectName.c_str(),
              matrix.values_size());
    return false;
}

// The first bad frame rejects the whole object; an object without frames passes.
bool CheckObjectProperties(const ScenePack::ObjectProperties& object)
{
    for (const ScenePack::MatrixFrame& frame : object.matrixframe())
    {
        if (!CheckMatrix(frame.matrix(), object.name()))
            return false;
    }
    return true;
}

bool CheckCamera(const ScenePack::Camera& camera)
{
    return CheckObjectProperties(camera.object()) && CheckMatrix(camera.projectionmatrix(), camera.object().name());
}

bool CheckMesh(const ScenePack::Mesh& mesh, const std::string& objectName, unsigned meshIndex)
{
    const char* name = objectName.c_str();
    const std::int32_t numVertices = mesh.numvertices();
    const std::int32_t numIndices = mesh.numindices();
    if (numVertices < 0 || numIndices < 0)
    {
        LogPrintf(&g_MainLog, "Error: object %s, mesh %u has a negative vertex or index count, skipped\n", name,
                  meshIndex);
        return false;
    }
    // 64-bit arithmetic keeps a huge vertex count from wrapping the product to a small size that
    // would match.
    const std::uint64_t stride = GetMeshVertexSize(mesh.vertexformat());
    const std::uint64_t vertexBytes = stride * static_cast<std::uint64_t>(numVertices);
    // The size must match exactly: 3 vertices of 24 bytes need 72. A zero stride is refused
    // separately, because its product of 0 would match empty data for any vertex count.
    if ((stride == 0 && numVertices > 0) || mesh.vertices().size() != vertexBytes)
    {
        LogPrintf(&g_MainLog,
                  "Error: object %s, mesh %u has %u bytes of vertex data for %d vertices of format 0x%X (%u bytes "
                  "each), skipped\n",
                  name, meshIndex, static_cast<unsigned>(mesh.vertices().size()), numVertices,
                  static_cast<unsigned>(mesh.vertexformat()), static_cast<unsigned>(stride));
        return false;
    }
    // Extra index bytes are never read; too few would be read past.
    const std::uint64_t indexBytes = 2ull * static_cast<std::uint64_t>(numIndices);
    if (mesh.indices().size() < indexBytes)
    {
        LogPrintf(&g_MainLog, "Error: object %s, mesh %u has %u bytes of index data for %d indices, skipped\n", name,
                  meshIndex, static_cast<unsigned>(mesh.indices().size()), numIndices);
        return false;
    }
    const unsigned char* indices = reinterpret_cast<const unsigned char*>(mesh.indices().data());
    for (std::int32_t i = 0; i < numIndices; ++i)
    {
        // Indices are 16-bit with the low byte first: bytes 0x34 0x12 give 0x1234.
        const unsigned index = indices[2 * i] | (indices[2 * i + 1] << 8);
        if (index >= static_cast<unsigned>(numVertices))
        {
            LogPrintf(&g_MainLog, "Error: object %s, mesh %u: index %u at %d is beyond its %d vertices, skipped\n",
                      name, meshIndex, index, i, numVertices);
            return false;
        }
    }
    return true;
}
