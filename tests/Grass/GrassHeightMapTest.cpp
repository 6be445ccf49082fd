// Height maps come through the main storage, which may be a folder on disk: their image bytes are checked before
// D3DX decodes them, as every other image's are; and a sampled coordinate past the map takes its last texel.
#include "GrassAreaParams.h"

#include "Engine/CMainStorage.h"
#include "Engine/CMemoryFile.h"
#include "Engine/IStorage.h"
#include "Support/LogWatch.h"
#include "Support/SuiteDeviceTest.h"

#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{

// Builds image files in memory, serves them to the height map loader through a storage of its own,
// and checks which ones load and which are refused with a log line. The first test registers that
// storage with the main one, swaps the bytes behind one file name for each case and takes the
// storage out again at the end. The second needs neither device nor storage: it gives the sampler
// a hand-made locked level and compares each sample with the texel expected there.
void Put32(std::string& s, std::uint32_t v)
{
    // Lowest byte first, the order DDS fields have on disk, whatever the byte order of the
    // machine.
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A DXT1 file of one level whose header may claim another height than its data has.
std::string Dxt1Dds(std::uint32_t width, std::uint32_t height, std::uint32_t claimedHeight)
{
    // The field order fixes the offsets that the cases below rely on: height at byte 12, width at
    // 16, texel data from 128.
    std::string file = "DDS ";
    Put32(file, 124);
    Put32(file, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);
    Put32(file, claimedHeight);
    Put32(file, width);
    // Computed from the real height, so that a false claim stands in the height field alone. DXT1
    // packs 4 x 4 texels into 8 bytes: 64 x 64 gives 16 x 16 x 8 = 2048.
    Put32(file, ((width + 3) / 4) * ((height + 3) / 4) * 8);
    Put32(file, 0);
    Put32(file, 1);
    file.append(44, '\0');
    Put32(file, 32);
    Put32(file, 0x4);
    file += "DXT1";
    file.append(20, '\0');
    Put32(file, 0x1000);
    file.append(16, '\0');
    file.append(((width + 3) / 4) * ((height + 3) / 4) * 8, '\x55');
    return file;
}

struct MemoryMaps : Storage::IStorage
{
    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        // A lookup with find adds no empty entry for an unknown name; such a name yields null.
        auto found = files.find(name);
        return found == files.end()
                   ? nullptr
                   : new Storage::CMemoryFile(found->second.data(), static_cast<std::int32_t>(found->second.size()));
    }
    // Releases what OpenFile allocated, so each opened file has to come back here.
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }
    std::map<std::string, std::string> files;
};

using GrassHeightMap = SuiteDeviceTest<64, 64>;

} // namespace

TEST_F(GrassHeightMap, LyingImageHeadersAreRefusedBeforeTheDecoder)
{
    // A grey bitmap, as a height map of our own might be.
    Microsoft::WRL::ComPtr<IDirect3DSurface9> surface;
    ASSERT_EQ(
        device->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, surface.GetAddressOf(), nullptr),
        D3D_OK);
    Microsoft::WRL::ComPtr<ID3DXBuffer> bitmap;
    ASSERT_EQ(D3DXSaveSurfaceToFileInMemory(bitmap.GetAddressOf(), D3DXIFF_BMP, surface.Get(), nullptr, nullptr),
              D3D_OK);

    // 128 header bytes and 2048 of data, 2176 in all; the cut cases keep 100 bytes, or drop one
    // row of 16 blocks, 128 bytes.
    const std::string whole = Dxt1Dds(64, 64, 64);
    const struct
    {
        const char* what;
        std::string bytes;
        bool loads;
        // Kept apart from loads because plain junk fails too, but without the DDS refusal in the
        // log.
        bool refused;
    } cases[] = {
        {"a grey bitmap", std::string(static_cast<const char*>(bitmap->GetBufferPointer()), bitmap->GetBufferSize()),
         true, false},
        {"a whole DDS file", whole, true, false},
        {"a DDS header claiming a height far beyond its data", Dxt1Dds(64, 64, 0x74000040u), false, true},
        {"a DDS header claiming a width beyond any texture", Dxt1Dds(64, 64, 64).replace(16, 4, "\0\0\x01\0", 4), false,
         true},
        {"a DDS file cut inside its header", whole.substr(0, 100), false, true},
        {"a DDS file missing its last row of blocks", whole.substr(0, whole.size() - 16 * 8), false, true},
        {"no image at all", std::string(300, 'x'), false, false},
    };
    MemoryMaps maps;
    // The main storage is given the address of a local, so it must be removed before this scope
    // ends; the loop uses only EXPECT, which lets a failed case still reach the removal.
    Storage::GetMainStorage()->AddStorage(&maps, true);
    for (const auto& c : cases)
    {
        // Even the bitmap goes under the .dds name and has to load.
        maps.files["HeightMap.dds"] = c.bytes;
        GrassAreaParams params;
        params.m_HeightMapName = "HeightMap.dds";
        LogWatch log;
        EXPECT_EQ(params.LoadHeightMap(), c.loads) << c.what;
        EXPECT_EQ(params.m_pHeightMap != nullptr, c.loads) << c.what;
        EXPECT_EQ(log.Added().find("Error: DDS image refused") != std::string::npos, c.refused)
            << c.what << ": " << log.Added();
    }
    Storage::GetMainStorage()->RemoveStorage(&maps);
}

TEST(GrassHeightMapSampling, CoordinatesPastTheMapTakeItsLastTexel)
{
    // A locked 4 x 2 level whose texels tell their place: red = (16 x row + column + 1) / 255.
    constexpr unsigned kWidth = 4;
    constexpr unsigned kHeight = 2;
    std::uint32_t texels[kHeight][kWidth] = {};
    // Row 1, column 2 holds 16 + 2 + 1 = 19 in red. The added 1 keeps the first texel apart from a
    // plain zero.
    for (unsigned row = 0; row < kHeight; ++row)
        for (unsigned column = 0; column < kWidth; ++column)
            texels[row][column] = 0xFF000000u | (16u * row + column + 1u) << 16;
    GrassAreaParams params;
    // Stands in for a real lock: the flag, the bits, the pitch of 16 bytes and the description are
    // set by hand, with no texture behind them.
    params.m_bHeightMapLocked = true;
    params.m_LockedRect.pBits = texels;
    params.m_LockedRect.Pitch = sizeof(texels[0]);
    params.m_HeightMapDesc.Format = D3DFMT_A8R8G8B8;
    params.m_HeightMapDesc.Width = kWidth;
    params.m_HeightMapDesc.Height = kHeight;
    auto texel = [](unsigned row, unsigned column) { return float(16u * row + column + 1u) / 255.0f; };

    // 2^32 / W: the product is 2^32, one past the unsigned range, where a plain conversion is undefined.
    const float pastRange = 4294967296.0f / kWidth;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Column and row are limited separately: u = 0.5 gives column 2 of 4, v = 0.75 gives 1.5 and
    // so row 1, while u = 1 gives 4 and falls back to column 3.
    const struct
    {
        float u, v;
        unsigned row, column;
    } cases[] = {
        {0.0f, 0.0f, 0, 0},
        {0.5f, 0.75f, 1, 2},
        {1.0f, 1.0f, 1, 3},
        {pastRange, 0.0f, 0, 3},
        {0.0f, 4294967296.0f / kHeight, 1, 0},
        {pastRange * 3.0f, pastRange, 1, 3},
        {1.0e30f, 0.25f, 0, 3},
        {infinity, 0.0f, 0, 3},
        // Negative and NaN coordinates keep the last texel.
        {-0.25f, 0.0f, 0, 3},
        {0.0f, -pastRange, 1, 0},
        {nan, nan, 1, 3},
        {-infinity, 0.0f, 0, 3},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(params.SampleHeightMap(c.u, c.v), texel(c.row, c.column)) << c.u << ", " << c.v;
    // No level was ever locked, so the flag must not still claim one when params is destroyed.
    params.m_bHeightMapLocked = false;
}
