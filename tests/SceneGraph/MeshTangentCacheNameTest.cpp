// Tangent cache files are named after their owner object, whose name comes from the package: a name that would leave
// the "Tangents" folder or name a device is neither written nor read, with one line; every other name is cached as
// before.
#include "Engine/CMainStorage.h"
#include "Engine/GeomObject.h"
#include "Engine/IStorage.h"
#include "Engine/Mesh.h"
#include "Engine/MeshMender.h"

#include "SceneGraphTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
// A quad with positions, normals and one texture set, as a package holds it.
ScenePack::Mesh QuadRecord()
{
    const float vertices[4][8] = {
        {0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 1, 1}, {0, 1, 0, 0, 0, 1, 0, 1}};
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ScenePack::Mesh record;
    record.set_materialname("Rock");
    record.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    record.set_numvertices(4);
    record.set_vertices(std::string(reinterpret_cast<const char*>(vertices), sizeof(vertices)));
    record.set_numindices(6);
    record.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    return record;
}

// Behind every other storage of the main storage while it lives, whatever ends the test: records the names it is
// asked for and finds none.
class AskedNames : public Storage::IStorage
{
  public:
    AskedNames() { Storage::GetMainStorage()->AddStorage(this, false); }
    ~AskedNames() override { Storage::GetMainStorage()->RemoveStorage(this); }

    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        asked.push_back(name);
        return nullptr;
    }
    void CloseFile(Storage::IStorageFile*) override {}
    bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }

    std::vector<std::string> asked;
};

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes the files a case may leave behind as the case ends, whether it passed or not.
class RemovedAtEnd
{
  public:
    explicit RemovedAtEnd(std::vector<std::string> paths) : m_Paths(std::move(paths)) {}
    ~RemovedAtEnd()
    {
        for (const std::string& path : m_Paths)
            std::remove(path.c_str());
    }

  private:
    std::vector<std::string> m_Paths;
};

// The cache stays off for the other tests, whatever ends this one.
struct CacheOffAtEnd
{
    ~CacheOffAtEnd() { Mesh::SetTangentCacheEnabled(false); }
};

struct NameCase
{
    const char* owner;
    unsigned mesh;
    bool cached;
    // Where today's name would have put the vertex map outside the folder, relative to the working folder.
    const char* escaped;
};

const NameCase kCases[] = {
    {"..\\", 7, false, "7.mend"},
    {"../", 8, false, "8.mend"},
    {"..\\Escaped", 0, false, "Escaped0.mend"},
    {"Sub\\Rock", 0, false, nullptr},
    {"C:Rock", 0, false, nullptr},
    // "COM1.mend" is the first serial port, "NUL.x0.mend" the null device.
    {"COM", 1, false, nullptr},
    {"NUL.x", 0, false, nullptr},
    // Names that only look alike stay cached: no port "COM10", no device "CON0", no step up in a single point.
    {"COM", 10, true, nullptr},
    {"CON", 0, true, nullptr},
    {"Rock.v2", 3, true, nullptr},
};
} // namespace

TEST(MeshTangentCacheName, NamesThatLeaveTheFolderOrNameADeviceAreNotCached)
{
    CreateDirectoryA("Tangents", nullptr);
    AskedNames names;
    CacheOffAtEnd cacheOff;
    for (const NameCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.owner << " mesh " << c.mesh);
        GeomObject owner(c.owner);
        Mesh source(QuadRecord(), nullptr, &owner, c.mesh, false);
        ASSERT_TRUE(source.GenerateTangents(false, false));
        const std::string mapName = source.GetTangentCacheName(false, true, false);
        const std::string tangentName = source.GetTangentCacheName(false, false, false);
        if (c.escaped)
            std::remove(c.escaped);
        // Only names that are cached are removed: the others may name a device.
        std::vector<std::string> leftBehind;
        if (c.cached)
            leftBehind = {"Tangents\\" + mapName, "Tangents\\" + tangentName};
        if (c.escaped)
            leftBehind.push_back(c.escaped);
        RemovedAtEnd removed(std::move(leftBehind));

        LogWatch watch;
        source.SaveTangentCache(false);
        const std::string saveLines = watch.Added();
        const std::string refusal = "Error: tangent cache of mesh " + owner.GetName();
        if (c.escaped)
        {
            EXPECT_FALSE(Exists(c.escaped)) << "written outside the folder";
            std::remove(c.escaped);
        }

        Mesh::SetTangentCacheEnabled(true);
        names.asked.clear();
        LogWatch readWatch;
        Mesh cached(QuadRecord(), nullptr, &owner, c.mesh, false);
        const bool loaded = cached.LoadTangentCache(false);
        Mesh::SetTangentCacheEnabled(false);
        const std::string read = readWatch.Added();
        if (c.cached)
        {
            EXPECT_TRUE(Exists("Tangents\\" + mapName));
            EXPECT_TRUE(Exists("Tangents\\" + tangentName));
            EXPECT_TRUE(loaded) << read;
            EXPECT_EQ(std::string::npos, saveLines.find("Error")) << saveLines;
            continue;
        }
        EXPECT_EQ(1u, Occurrences(saveLines, refusal + "_mesh")) << saveLines;
        EXPECT_NE(std::string::npos, saveLines.find(" not written: ")) << saveLines;
        EXPECT_FALSE(loaded);
        EXPECT_EQ(1u, Occurrences(read, refusal + "_mesh")) << read;
        EXPECT_NE(std::string::npos, read.find(" not read: ")) << read;
        EXPECT_EQ(std::vector<std::string>(), names.asked) << "no storage is asked for the name";
    }
}
