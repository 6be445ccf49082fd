/*
 * Checks the way of a texture from a scene record to a Direct3D texture: validating and trimming
 * DDS data, decoding images held in memory, sharing them through a cache, and building cube maps.
 * It also covers what the maps do afterwards, namely frame animation, texture transforms and the
 * release of cubes. The helpers build a record, a package of images and a lookup table, and the
 * map under test loads from these. Device, size modifier, cameras and mip setting are shared
 * static state, so a test that changes one has to put it back.
 */
#include "Engine/AlphaMap.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CResourceManager.h"
#include "Engine/DiffuseAlphaMap.h"
#include "Engine/DiffuseMap.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/ImageFiles.h"
#include "Engine/LightMap.h"
#include "Engine/ProjectionMap.h"
#include "Engine/Log.h"
#include "Engine/TextureLoading.h"
#include "Engine/TimeUtils.h"

#include "Scene.pb.h"
#include "Support/TestWindow.h"
#include "TextureTestImages.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstring>
#include "Support/LogWatch.h"

using Microsoft::WRL::ComPtr;

namespace
{
// Copies bytes because an offset into the buffer need not be aligned. The caller makes sure that
// four bytes exist at that offset.
std::uint32_t ReadU32(const std::vector<unsigned char>& data, size_t at)
{
    std::uint32_t value;
    memcpy(&value, data.data() + at, 4);
    return value;
}

// Takes the data by value and returns the changed copy, so calls can be nested to alter several
// header fields while the original stays intact. The length does not change.
std::string WithU32(std::string data, size_t at, std::uint32_t value)
{
    memcpy(&data[at], &value, 4);
    return data;
}

// The sizes, the mip count and the removed byte count are compared only when trimmed is true;
// refused cases leave them at 0.
struct SkipCase
{
    const char* what;
    std::string file;
    int levels;
    bool trimmed;
    std::uint32_t width, height, mipCount;
    size_t removed;
};

class DdsTrimming : public testing::TestWithParam<SkipCase>
{
};
} // namespace

TEST_P(DdsTrimming, DropsTopLevelsOfCompressedFilesOnly)
{
    const SkipCase& c = GetParam();
    std::vector<unsigned char> trimmed;
    ASSERT_EQ(SkipTopMipLevels(c.file.data(), static_cast<std::uint32_t>(c.file.size()), c.levels, trimmed), c.trimmed)
        << c.what;
    // After a refusal there is no trimmed file to compare.
    if (!c.trimmed)
        return;
    EXPECT_EQ(c.file.size() - trimmed.size(), c.removed) << c.what;
    EXPECT_EQ(ReadU32(trimmed, 12), c.height) << c.what;
    EXPECT_EQ(ReadU32(trimmed, 16), c.width) << c.what;
    EXPECT_EQ(ReadU32(trimmed, 28), c.mipCount) << c.what;
    // The first 128 bytes are the DDS signature and header. Behind them the result must be the
    // tail of the original data, byte for byte, because levels are dropped and not recomputed.
    EXPECT_EQ(memcmp(trimmed.data() + 128, c.file.data() + 128 + c.removed, trimmed.size() - 128), 0) << c.what;
}

// DXT1 stores a 4 x 4 block in 8 bytes, so a 1024 x 1024 level takes 256 x 256 x 8 = 524288 bytes;
// DXT5 uses 16, one byte a texel. A request for five levels from a file with two drops only one,
// since the last level has to remain. With the absurd count, 64 x 64 reaches 1 x 1 after six steps
// and the header keeps 0xFFFFFFFF - 6 = 0xFFFFFFF9.
INSTANTIATE_TEST_SUITE_P(
    Cases, DdsTrimming,
    testing::Values(
        SkipCase{"DXT1 one level", MakeDxtDds(1, 1024, 1024, 11), 1, true, 512, 512, 10, 524288},
        SkipCase{"DXT5 two levels", MakeDxtDds(5, 1024, 1024, 11), 2, true, 256, 256, 9, 1024 * 1024 + 512 * 512},
        SkipCase{"stops at the last level", MakeDxtDds(1, 16, 16, 2), 5, true, 8, 8, 1, 128},
        SkipCase{"single level", MakeDxtDds(1, 64, 64, 1), 1, false, 0, 0, 0, 0},
        SkipCase{"not DXT",
                 [] {
                     std::string f = MakeDxtDds(1, 64, 64, 3);
                     // Only the four-character format code changes; sizes and data still agree, so
                     // the format alone causes the refusal.
                     f.replace(84, 4, "ATI2");
                     return f;
                 }(),
                 1, false, 0, 0, 0, 0},
        SkipCase{"header cut short", MakeDxtDds(1, 64, 64, 3).substr(0, 90), 1, false, 0, 0, 0, 0},
        SkipCase{"levels larger than the data", MakeDxtDds(3, 64, 64, 3).substr(0, 200), 1, false, 0, 0, 0, 0},
        SkipCase{"not a DDS file", std::string(300, 'x'), 1, false, 0, 0, 0, 0},
        // An absurd count in the header and from the caller: the chain still ends at 1 x 1 (and at once).
        SkipCase{"absurd level count stops at 1 x 1", WithU32(MakeDxtDds(1, 64, 64, 7), 28, 0xFFFFFFFFu), 0x7FFFFFFF,
                 true, 1, 1, 0xFFFFFFF9u, 2048 + 512 + 128 + 32 + 8 + 2}));

TEST(TextureLoading, DdsHeadersAreCheckedBeforeAnyDecoder)
{
    // An uncompressed 4 x 4 A8R8G8B8 file with one level.
    std::string argb = MakeDxtDds(1, 4, 4, 1).substr(0, 128);
    // The pixel format flags at 80 now say RGB with alpha, the format code at 84 is cleared, and
    // 88 holds 32 bits a texel. The 4 x 4 texels then need 64 bytes, and the case that is one row
    // short lacks 16 of them.
    argb = WithU32(WithU32(WithU32(argb, 80, 0x41), 84, 0), 88, 32);
    argb += std::string(4 * 4 * 4, '\x7F');
    // A full chain from 64 x 64 to 1 x 1 has seven levels. The case with eight also appends 8
    // bytes, enough for another block, so it fails on the count and not on missing data.
    const std::string dxt = MakeDxtDds(1, 64, 64, 7);
    const struct
    {
        // Accepted means only that the check does not object. Data without a DDS signature passes
        // too, so that other image kinds can reach their decoders. An 8 x 8 DXT1 face takes 32
        // bytes, so a cube cut at 128 + 5 x 32 lacks exactly its sixth face.
        const char* what;
        std::string data;
        bool accepted;
    } cases[] = {
        {"DXT1 with its full chain", dxt, true},
        {"DXT5 with one level", MakeDxtDds(5, 64, 32, 1), true},
        {"cube of six faces", MakeDxt1CubeDds(8), true},
        {"uncompressed", argb, true},
        {"no DDS file at all", std::string(10, 'x'), true},
        {"header cut short", dxt.substr(0, 100), false},
        {"height far beyond the data", WithU32(MakeDxtDds(1, 64, 64, 1), 12, 0x74000040u), false},
        {"mip count near 2^31", WithU32(dxt, 28, 0x7FFFFFF0u), false},
        {"one level more than the chain", WithU32(dxt + std::string(8, '\0'), 28, 8), false},
        {"last level missing", dxt.substr(0, dxt.size() - 8), false},
        {"zero width", WithU32(dxt, 16, 0), false},
        {"width beyond any texture", WithU32(dxt, 16, 32768), false},
        {"cube missing its last face", MakeDxt1CubeDds(8).substr(0, 128 + 5 * 32), false},
        {"pixel format of unknown size", WithU32(dxt, 84, 0x32495441u /* ATI2 */), false},
        {"uncompressed with 7 bits a texel", WithU32(argb, 88, 7), false},
        {"uncompressed one row short", argb.substr(0, argb.size() - 16), false},
    };
    for (const auto& c : cases)
    {
        LogWatch log;
        EXPECT_EQ(CheckDdsImage(c.data.data(), c.data.size()), c.accepted) << c.what;
        // Compared in both directions: a refusal must be logged, and an accepted image must not
        // log one.
        EXPECT_EQ(log.Added().find("Error: DDS image refused") != std::string::npos, !c.accepted)
            << c.what << ": " << log.Added();
    }
}

// The result is the whole part of the logarithm: 1024 / 300 is about 3.4, which still skips one
// level. A larger requested width, or a zero on either side, skips none.
TEST(TextureLoading, SkippedLevelsAreTheExactLog2OfTheReduction)
{
    const struct
    {
        std::uint32_t authored, width;
        std::int32_t levels;
    } cases[] = {{1024, 1024, 0}, {1024, 512, 1}, {4096, 1024, 2}, {1000, 500, 1}, {1024, 300, 1},
                 {512, 1024, 0},  {0, 512, 0},    {1024, 0, 0},    {2, 1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(GetSkippedMipLevels(c.authored, c.width), c.levels) << c.authored << " / " << c.width;
}

// Compressed formats report 0 bits a pixel. A8R8G8B8 and X8R8G8B8 compare equal, so mask equality
// cannot tell whether a format has alpha. The suffix test ignores case and needs the dot.
TEST(TextureLoading, PixelFormatMasksAndExtensions)
{
    EXPECT_EQ(GetPixelFormatMasks(D3DFMT_A8R3G3B2).alphaMask, 0xFF00u);
    EXPECT_EQ(GetPixelFormatMasks(D3DFMT_A8).bitsPerPixel, 8u);
    EXPECT_EQ(GetPixelFormatMasks(D3DFMT_DXT1).bitsPerPixel, 0u);
    EXPECT_TRUE(GetPixelFormatMasks(D3DFMT_A8R8G8B8) == GetPixelFormatMasks(D3DFMT_X8R8G8B8));
    EXPECT_FALSE(GetPixelFormatMasks(D3DFMT_X1R5G5B5) == GetPixelFormatMasks(D3DFMT_R5G6B5));
    EXPECT_EQ(GetTextureExtension("rock.tga"), ".tga");
    EXPECT_EQ(GetTextureExtension("noext"), "");
    EXPECT_TRUE(HasDdsSuffix("a.DDS"));
    EXPECT_FALSE(HasDdsSuffix("dds"));
}

// Everything below loads through the device state cache's device.
class TextureMaps : public testing::Test
{
  protected:
    // The device is published to the state cache only if it was created; otherwise SetUp fails
    // each test on the empty device pointer.
    static void SetUpTestSuite()
    {
        EnableTestingMode();
        s_Window = new TestWindow(64, 64);
        s_Device = new TestDevice;
        if (CreateTestDevice(s_Window->GetHwnd(), 64, 64, *s_Device))
            CDeviceStateCache::GetInstance()->SetDevice(s_Device->device.Get());
    }
    static void TearDownTestSuite()
    {
        // The state cache is told to let go of the device before the device and its window are
        // deleted.
        CDeviceStateCache::GetInstance()->SetDevice(nullptr);
        delete s_Device;
        delete s_Window;
    }
    void SetUp() override { ASSERT_TRUE(s_Device->device); }
    // The cache entries own references that nobody else gives back, so they are released here. The
    // modifier is a static pointer to an object local to a test, and that object is already gone
    // at this point.
    void TearDown() override
    {
        for (auto& entry : m_Cache)
            entry.second->Release();
        Map::SetTextureSizeModifier(nullptr);
    }

    IDirect3DDevice9* Device() { return s_Device->device.Get(); }

    // A record naming the given textures; the images table gets the ones with data.
    ScenePack::TextureMap Record(std::initializer_list<std::pair<std::string, std::string>> textures, int width = 0,
                                 int height = 0, int addressModes = 0)
    {
        ScenePack::TextureMap record;
        record.set_typename_("Diffuse");
        record.set_texcoordchannel(0);
        record.set_width(width);
        record.set_height(height);
        record.set_addressmodes(addressModes);
        for (const auto& t : textures)
        {
            record.add_texture(t.first);
            // A texture with empty data is named in the record but adds no image. Tests use this
            // for names that are already cached, already in the table, or meant to be missing.
            if (!t.second.empty())
            {
                ScenePack::TextureImage* image = m_Package.add_textureimage();
                image->set_name(t.first);
                image->set_data(t.second);
            }
        }
        // The table points into m_Package. If a name was added twice, the later image wins.
        for (const ScenePack::TextureImage& image : m_Package.textureimage())
            m_Images[image.name()] = &image;
        return record;
    }

    // The cast holds only for maps whose frames are two-dimensional textures. A frame past the end
    // gives null, which Desc accepts.
    static IDirect3DTexture9* Texture2D(Map& map, unsigned frame = 0)
    {
        if (frame >= map.GetTextureCount())
            return nullptr;
        return static_cast<IDirect3DTexture9*>(map.GetTextures()[frame]);
    }

    // A null texture gives an all-zero description, so a failed load shows up as a wrong size or
    // format instead of a crash.
    static D3DSURFACE_DESC Desc(IDirect3DTexture9* texture)
    {
        D3DSURFACE_DESC desc = {};
        if (texture)
            texture->GetLevelDesc(0, &desc);
        return desc;
    }

    // Six face images named prefix0.bmp to prefix5.bmp.
    ScenePack::TextureMap SixFaces(const std::string& prefix)
    {
        std::vector<std::pair<std::string, std::string>> faces;
        // The red value 40 x i runs from 0 to 200, so each face has a colour of its own and fits a
        // byte.
        for (int i = 0; i < 6; ++i)
            faces.push_back({prefix + std::to_string(i) + ".bmp",
                             MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {std::uint8_t(40 * i), 0, 0, 255})});
        return RecordOf(faces, 8, 8);
    }

    // Takes a vector because a list built in a loop cannot be passed as an initializer_list.
    // Unlike Record, it adds an image for each name, even if the data is empty.
    ScenePack::TextureMap RecordOf(const std::vector<std::pair<std::string, std::string>>& textures, int width,
                                   int height)
    {
        ScenePack::TextureMap record = Record({}, width, height);
        for (const auto& t : textures)
        {
            record.add_texture(t.first);
            ScenePack::TextureImage* image = m_Package.add_textureimage();
            image->set_name(t.first);
            image->set_data(t.second);
        }
        for (const ScenePack::TextureImage& image : m_Package.textureimage())
            m_Images[image.name()] = &image;
        return record;
    }

    // Declared before the table that points into it, and therefore destroyed after it.
    ScenePack::Scene m_Package;
    TextureImageTable m_Images;
    // Keyed by the full texture name and a number. A plain diffuse load uses 0 and a merged alpha
    // map 7, so one name can have several entries.
    TextureCache m_Cache;
    static TestWindow* s_Window;
    static TestDevice* s_Device;
};

TestWindow* TextureMaps::s_Window = nullptr;
TestDevice* TextureMaps::s_Device = nullptr;

TEST_F(TextureMaps, EveryImageKindLoadsFromMemory)
{
    // In hexadecimal this is C8, 64, 32 and alpha 80, hence 0x80C86432 where alpha is kept and
    // 0xC86432 where it is not.
    const Texel texel = {200, 100, 50, 128};
    const struct
    {
        const char* name;
        std::string data;
        D3DFORMAT format;
        std::uint32_t firstTexel; // 0: compressed, not compared
    } cases[] = {
        {"a.png", MakeD3DXImage(Device(), D3DXIFF_PNG, 8, 8, texel), D3DFMT_A8R8G8B8, 0x80C86432},
        {"a.tga", MakeTga(8, 8, texel), D3DFMT_A8R8G8B8, 0x80C86432},
        {"a.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, texel), D3DFMT_X8R8G8B8, 0xC86432},
        {"a.jpg", MakeD3DXImage(Device(), D3DXIFF_JPG, 8, 8, texel), D3DFMT_X8R8G8B8, 0},
        {"a1.dds", MakeDxtDds(1, 8, 8, 1), D3DFMT_DXT1, 0},
        {"a2.dds", MakeDxtDds(2, 8, 8, 1), D3DFMT_DXT2, 0},
        {"a3.dds", MakeDxtDds(3, 8, 8, 1), D3DFMT_DXT3, 0},
        {"a4.dds", MakeDxtDds(4, 8, 8, 1), D3DFMT_DXT4, 0},
        {"a5.dds", MakeDxtDds(5, 8, 8, 1), D3DFMT_DXT5, 0},
    };
    for (const auto& c : cases)
    {
        // Empty data means that the test image itself could not be made, which is no fault of the
        // loader.
        ASSERT_FALSE(c.data.empty()) << c.name;
        DiffuseMap map;
        map.FindAndLoadTexture(Record({{c.name, c.data}}), m_Images, m_Cache, Device(), "");
        ASSERT_EQ(map.GetTextureCount(), 1u) << c.name;
        IDirect3DTexture9* texture = Texture2D(map);
        EXPECT_EQ(Desc(texture).Format, c.format) << c.name;
        EXPECT_EQ(Desc(texture).Width, 8u) << c.name;
        if (c.firstTexel)
        {
            // The top byte of an X8R8G8B8 texel carries no defined value, so it is left out of the
            // comparison.
            const std::uint32_t mask = c.format == D3DFMT_X8R8G8B8 ? 0xFFFFFF : 0xFFFFFFFF;
            EXPECT_EQ(FirstTexel(texture) & mask, c.firstTexel) << c.name;
        }
        if (strcmp(c.name, "a.jpg") == 0)
        {
            // Lossy: close to the colour, not equal.
            const std::uint32_t t = FirstTexel(texture);
            EXPECT_NEAR(static_cast<int>((t >> 16) & 0xFF), 200, 6);
            EXPECT_NEAR(static_cast<int>(t & 0xFF), 50, 6);
        }
    }
}

namespace
{
// Halves both sizes and notes the name it was asked about, so a test can see how often it was
// called and that the name comes without the prefix.
class Halving : public Map::CTextureSizeModifier
{
  public:
    void ModifyTextureSize(const std::string& name, std::int32_t& width, std::int32_t& height) override
    {
        names.push_back(name);
        width >>= 1;
        height >>= 1;
    }
    std::vector<std::string> names;
};
} // namespace

// The authored 64 becomes 32, which skips one level of the file; six of its seven levels remain.
// The prefix "pre" goes into the map's name and the cache key.
TEST_F(TextureMaps, SizeModifierLowersTheSizeAndSkipsTopLevels)
{
    Halving halving;
    Map::SetTextureSizeModifier(&halving);
    const UINT previous = DiffuseMap::GetMipLevels();
    // The mip setting is static. It is restored right after the load, before an assertion could
    // end the test and leave it changed for others.
    DiffuseMap::SetMipLevels(0);
    DiffuseMap map;
    map.FindAndLoadTexture(Record({{"big.dds", MakeDxtDds(1, 64, 64, 7)}}, 64, 64), m_Images, m_Cache, Device(), "pre");
    DiffuseMap::SetMipLevels(previous);
    ASSERT_EQ(map.GetTextureCount(), 1u);
    IDirect3DTexture9* texture = Texture2D(map);
    EXPECT_EQ(Desc(texture).Width, 32u);
    EXPECT_EQ(texture->GetLevelCount(), 6u);
    // The second level of the file (fill byte 0x22) is the top level now.
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<unsigned char*>(locked.pBits)[0], 0x22);
    texture->UnlockRect(0);
    EXPECT_EQ(halving.names, std::vector<std::string>{"big.dds"});
    EXPECT_EQ(map.GetName(), "prebig.dds");
    EXPECT_EQ(m_Cache.count({"prebig.dds", 0}), 1u);
}

// Half of 0 is still 0, and without an authored width no reduction can be computed, so the file
// keeps its 16 x 16 top level although a modifier is set.
TEST_F(TextureMaps, AuthoredWidthZeroLoadsTheFilesSize)
{
    Halving halving;
    Map::SetTextureSizeModifier(&halving);
    DiffuseMap map;
    map.FindAndLoadTexture(Record({{"zero.dds", MakeDxtDds(1, 16, 16, 3)}}, 0, 0), m_Images, m_Cache, Device(), "");
    ASSERT_EQ(map.GetTextureCount(), 1u);
    EXPECT_EQ(Desc(Texture2D(map)).Width, 16u);
}

TEST_F(TextureMaps, RecordFieldsAndSharing)
{
    const std::string image = MakeTga(4, 4, {10, 20, 30, 255});
    ScenePack::TextureMap record = Record({{"shared.tga", image}}, 0, 0, 40);
    // 65537 is 65536 + 1, and only the low 16 bits survive, so the index read back is 1.
    record.set_texcoordchannel(65537);
    DiffuseMap first, second;
    LightMap light;
    // The second diffuse map takes the cached texture and is therefore not fresh. The light map
    // gets a texture of its own under the same name, so the cache ends with two entries.
    first.FindAndLoadTexture(record, m_Images, m_Cache, Device(), "");
    second.FindAndLoadTexture(record, m_Images, m_Cache, Device(), "");
    light.FindAndLoadTexture(record, m_Images, m_Cache, Device(), "");
    EXPECT_EQ(first.GetAddressU(), D3DTADDRESS_CLAMP);
    EXPECT_EQ(first.GetAddressV(), D3DTADDRESS_CLAMP);
    EXPECT_EQ(first.GetAddressModes(), 40);
    EXPECT_EQ(first.GetTexCoordIndex(), 1u);
    EXPECT_TRUE(first.IsLoadedFresh());
    EXPECT_FALSE(second.IsLoadedFresh());
    EXPECT_EQ(first.GetTexture(), second.GetTexture());
    EXPECT_NE(first.GetTexture(), light.GetTexture());
    EXPECT_EQ(m_Cache.size(), 2u);

    DiffuseMap wrapped;
    // No new image data is given. The address modes come from this record and not from the earlier
    // one, so the same name now wraps.
    wrapped.FindAndLoadTexture(Record({{"shared.tga", ""}}), m_Images, m_Cache, Device(), "");
    EXPECT_EQ(wrapped.GetAddressU(), D3DTADDRESS_WRAP);

    // A record without textures is no error: the map stays unloaded and its texture transform is
    // disabled.
    DiffuseMap empty;
    empty.FindAndLoadTexture(Record({}), m_Images, m_Cache, Device(), "");
    EXPECT_EQ(empty.GetName(), "Unloaded");
    EXPECT_EQ(empty.GetTexture(), nullptr);
    EXPECT_EQ(empty.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_DISABLE));

    LogWatch log;
    DiffuseMap missing;
    missing.FindAndLoadTexture(Record({{"nowhere.png", ""}}), m_Images, m_Cache, Device(), "");
    EXPECT_EQ(missing.GetTextureCount(), 0u);
    EXPECT_NE(log.Added().find("FAILED to find and load texture: nowhere.png\n"), std::string::npos) << log.Added();
}

TEST_F(TextureMaps, AlphaFromBrightnessAndBlackKey)
{
    AlphaMap alpha;
    // A BMP brings no alpha of its own, so it is derived from the mean of the colour: (30 + 60 +
    // 90) / 3 = 60.
    alpha.FindAndLoadTexture(Record({{"alpha.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 4, 4, {30, 60, 90, 255})}}),
                             m_Images, m_Cache, Device(), "");
    ASSERT_EQ(Desc(Texture2D(alpha)).Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(FirstTexel(Texture2D(alpha)) >> 24, 60u);

    const struct
    {
        Texel texel;
        // The two colours differ only in blue. Their means are 4 and 5, and the black key makes
        // the first fully transparent and the second fully opaque.
        std::uint32_t alpha;
    } keyed[] = {{{3, 3, 6, 255}, 0}, {{3, 3, 9, 255}, 255}};
    for (const auto& k : keyed)
    {
        DiffuseAlphaMap map;
        // Each colour needs its own file name, or the second load would find the first texture in
        // the cache.
        const std::string name = "key" + std::to_string(k.texel.b) + ".bmp";
        map.FindAndLoadTexture(Record({{name, MakeD3DXImage(Device(), D3DXIFF_BMP, 4, 4, k.texel)}}, 0, 0, 1), m_Images,
                               m_Cache, Device(), "");
        EXPECT_EQ(FirstTexel(Texture2D(map)) >> 24, k.alpha) << name;
    }

    // A TGA keeps the alpha of its file.
    AlphaMap tga;
    tga.FindAndLoadTexture(Record({{"alpha.tga", MakeTga(4, 4, {30, 60, 90, 7})}}), m_Images, m_Cache, Device(), "");
    EXPECT_EQ(FirstTexel(Texture2D(tga)) >> 24, 7u);
}

TEST_F(TextureMaps, AlphaMapMergesTheDiffuseColour)
{
    DiffuseMap diffuse;
    diffuse.FindAndLoadTexture(Record({{"colour.tga", MakeTga(8, 8, {200, 100, 50, 255})}}), m_Images, m_Cache,
                               Device(), "");
    DiffuseAlphaMap merged;
    // The mask supplies alpha 90, which is 0x5A, and the diffuse map supplies the colour C86432.
    // The merged texture is cached under both names joined, so it does not replace either single
    // one.
    merged.LoadTexture(Record({{"mask.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {90, 90, 90, 255})}}), m_Images,
                       m_Cache, Device(), &diffuse);
    ASSERT_EQ(merged.GetTextureCount(), 1u);
    EXPECT_EQ(merged.GetName(), "colour.tgamask.bmp");
    EXPECT_EQ(FirstTexel(Texture2D(merged)), 0x5AC86432u);
    EXPECT_EQ(m_Cache.count({"colour.tgamask.bmp", 7}), 1u);

    // Sizes that differ are reported with their details.
    DiffuseAlphaMap mismatched;
    LogWatch log;
    // The mask is 4 x 4 and the diffuse texture 8 x 8. Texels are matched one to one, so the merge
    // is refused and logged with both sizes.
    mismatched.LoadTexture(Record({{"small.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 4, 4, {9, 9, 9, 255})}}),
                           m_Images, m_Cache, Device(), &diffuse);
    EXPECT_NE(log.Added().find("Can't combine two textures: 'colour.tgasmall.bmp' and 'colour.tga'. There are have "
                               "different sizes: (4, 4) and (8, 8).\n"),
              std::string::npos)
        << log.Added();
}

TEST_F(TextureMaps, CubeFromSixFacesAndExtraNamesIgnored)
{
    // The order of the names decides the face. Direct3D numbers the faces +X, -X, +Y, -Y, +Z, -Z,
    // so f3 is negative Y and the yellow 0xFFFF00 is expected there.
    std::initializer_list<std::pair<std::string, std::string>> faces = {
        {"f0.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {255, 0, 0, 255})},
        {"f1.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {0, 255, 0, 255})},
        {"f2.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {0, 0, 255, 255})},
        {"f3.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {255, 255, 0, 255})},
        {"f4.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {0, 255, 255, 255})},
        {"f5.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {255, 0, 255, 255})}};
    EnvironmentMap cube;
    cube.FindAndLoadTexture(Record(faces, 8, 8), m_Images, m_Cache, Device(), "six");
    ASSERT_NE(cube.GetCubeTexture(), nullptr);
    EXPECT_TRUE(cube.IsCubeReady());
    // The cube is registered under the prefix and the first image's name. The reflection vector
    // has three components, hence the COUNT3 transform.
    EXPECT_EQ(EnvironmentMap::FindRegisteredCubeTexture("sixf0.bmp"), cube.GetCubeTexture());
    EXPECT_EQ(cube.GetTexCoordIndex(), static_cast<std::uint32_t>(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR));
    EXPECT_EQ(cube.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT3));
    ComPtr<IDirect3DSurface9> face;
    ASSERT_EQ(cube.GetCubeTexture()->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, face.GetAddressOf()), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(face->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::uint32_t texel;
    memcpy(&texel, locked.pBits, 4);
    face->UnlockRect();
    EXPECT_EQ(texel & 0xFFFFFF, 0xFFFF00u);

    // Another map of the same first name takes the registered cube and loads no faces.
    EnvironmentMap again;
    again.FindAndLoadTexture(Record(faces, 8, 8), m_Images, m_Cache, Device(), "six");
    EXPECT_EQ(again.GetCubeTexture(), cube.GetCubeTexture());

    // Seven names: the first is a plain image, the rest faces 0 to 5; an eighth is past the last face.
    std::vector<std::pair<std::string, std::string>> eight(faces);
    // The extra image in front moves the six faces one place back, and the registered name becomes
    // that of the plain image.
    eight.insert(eight.begin(), {"plain.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {1, 2, 3, 255})});
    eight.push_back({"extra.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {4, 5, 6, 255})});
    ScenePack::TextureMap record = Record({}, 8, 8);
    for (const auto& t : eight)
    {
        record.add_texture(t.first);
        ScenePack::TextureImage* image = m_Package.add_textureimage();
        image->set_name(t.first);
        image->set_data(t.second);
    }
    for (const ScenePack::TextureImage& image : m_Package.textureimage())
        m_Images[image.name()] = &image;
    LogWatch log;
    EnvironmentMap seven;
    seven.FindAndLoadTexture(record, m_Images, m_Cache, Device(), "eight");
    // The plain image counts as the one ordinary texture; the cube is held apart from that list.
    EXPECT_EQ(seven.GetTextureCount(), 1u);
    EXPECT_TRUE(seven.IsCubeReady());
    EXPECT_EQ(EnvironmentMap::FindRegisteredCubeTexture("eightplain.bmp"), seven.GetCubeTexture());
    EXPECT_EQ(log.Added().find("Error"), std::string::npos) << log.Added();

    // Fewer than six faces: never complete, never registered.
    EnvironmentMap partial;
    // The images of f0 and f1 are still in the table from above. The new prefix keeps the load
    // from taking the cube registered under "sixf0.bmp".
    partial.FindAndLoadTexture(Record({{"f0.bmp", ""}, {"f1.bmp", ""}}, 8, 8), m_Images, m_Cache, Device(), "two");
    EXPECT_FALSE(partial.IsCubeReady());
    EXPECT_EQ(EnvironmentMap::FindRegisteredCubeTexture("twof0.bmp"), nullptr);
}

namespace
{
// An environment map whose empty cube cannot be made, as on a device short of memory.
class CubelessEnvironmentMap : public EnvironmentMap
{
  protected:
    // Clears the output as well as failing, so the caller cannot pick up a pointer that was never
    // set.
    HRESULT CreateEmptyCube(UINT, D3DFORMAT, IDirect3DCubeTexture9** out) override
    {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
};

// Reads the current reference count without changing it, since Release returns the count that is
// left after the AddRef.
ULONG References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}
} // namespace

TEST_F(TextureMaps, TheFirstImageGoesWhenItsCubeCannotBeMade)
{
    ScenePack::TextureMap record = RecordOf({{"lone0.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {9, 9, 9, 255})},
                                             {"lone1.bmp", MakeD3DXImage(Device(), D3DXIFF_BMP, 8, 8, {7, 7, 7, 255})}},
                                            8, 8);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Both memory counters are noted before the load, so an image that is dropped without being
    // uncounted would show as a difference.
    const std::uint32_t loaded = cache->GetLoadedTextureMemory();
    const std::uint32_t total = cache->GetTotalMemory();
    // Every texture holds a reference on its device: one left over is a texture nobody can release.
    const ULONG deviceReferences = References(Device());
    LogWatch log;
    {
        CubelessEnvironmentMap map;
        map.FindAndLoadTexture(record, m_Images, m_Cache, Device(), "");
        EXPECT_NE(log.Added().find("Warning: Can't create cube environment map!\n"), std::string::npos);
        EXPECT_EQ(log.Added().find("Error"), std::string::npos) << log.Added();
        // Ready does not mean that there is a cube: after a failed creation the map counts as
        // finished while GetCubeTexture gives null, so callers have to test the pointer.
        EXPECT_TRUE(map.IsCubeReady());
        EXPECT_EQ(map.GetCubeTexture(), nullptr);
        EXPECT_EQ(map.GetTextureCount(), 0u);
    }
    EXPECT_TRUE(m_Cache.empty());
    EXPECT_EQ(cache->GetLoadedTextureMemory(), loaded);
    EXPECT_EQ(cache->GetTotalMemory(), total);
    EXPECT_EQ(References(Device()), deviceReferences);
}

TEST_F(TextureMaps, CubeFromOneDdsFile)
{
    const std::string file = MakeDxt1CubeDds(8);
    EnvironmentMap map;
    map.FindAndLoadTexture(Record({{"sky.dds", file}}), m_Images, m_Cache, Device(), "");
    ASSERT_NE(map.GetCubeTexture(), nullptr);
    EXPECT_TRUE(map.IsCubeReady());
    // With a single cube file the cube is also what GetTexture returns, although it does not count
    // among the ordinary textures.
    EXPECT_EQ(map.GetTexture(), map.GetCubeTexture());
    EXPECT_EQ(map.GetTextureCount(), 0u);
}

TEST_F(TextureMaps, FailedLoadsRetryLargeImagesAtHalfSize)
{
    // The 64 bytes of text are no image, so the load fails at each size. The log shows a second
    // try at half size for the 4096 wide record and none for 1024 x 1024.
    const struct
    {
        int width, height;
        bool retried;
    } cases[] = {{4096, 512, true}, {1024, 1024, false}};
    for (const auto& c : cases)
    {
        LogWatch log;
        DiffuseMap map;
        const std::string name = "broken" + std::to_string(c.width) + ".png";
        map.FindAndLoadTexture(Record({{name, std::string(64, 'z')}}, c.width, c.height), m_Images, m_Cache, Device(),
                               "");
        EXPECT_EQ(map.GetTextureCount(), 0u);
        EXPECT_NE(log.Added().find("Error loading texture " + name + ": "), std::string::npos) << log.Added();
        EXPECT_EQ(log.Added().find("Trying to load half sized texture: FAILED\n") != std::string::npos, c.retried)
            << log.Added();
    }
}

TEST_F(TextureMaps, FrameAnimationAndTransforms)
{
    DiffuseMap map;
    // These are plain numbers in place of textures. Only frame indices and null results are
    // checked, so nothing may use them as objects.
    for (int i = 0; i < 3; ++i)
        map.AddTexture(reinterpret_cast<IDirect3DBaseTexture9*>(static_cast<std::uintptr_t>(0x1000 + i)));
    map.SetFrameRate(10.0f);
    const struct
    {
        float t;
        int index;
    } frames[] = {{0.05f, 0}, {0.15f, 1}, {0.35f, 0}};
    for (const auto& f : frames)
    {
        // A negative offset moves the animation ahead while the clock stands still. At 10 frames a
        // second 0.35 s is frame 3, which wraps to 0 with three textures.
        map.SetTimeOffset(-f.t);
        EXPECT_EQ(map.GetFrameIndex(), f.index) << f.t;
    }
    map.SetFrameRate(4.0f);
    // A positive offset puts the animation before its start: -0.25 s at 4 frames a second is frame
    // -1, which is held at 0 and does not wrap to the last texture.
    map.SetTimeOffset(0.25f);
    EXPECT_EQ(map.GetFrameIndex(), 0);
    // A fixed index is not limited to the textures present. With three of them, index 5 is
    // reported as it is and GetTexture gives null.
    map.SetFrameIndex(5);
    EXPECT_EQ(map.GetFrameIndex(), 5);
    EXPECT_EQ(map.GetTexture(), nullptr);
    EXPECT_TRUE(map.HasChanged());
    map.SetFrameIndex(-1);

    TransformAnimation scroll;
    // A speed of 0.1 over 2 seconds is a shift of 0.2. It is stored in the third row as well as
    // the fourth, because Direct3D takes the translation of two-component coordinates from the
    // third.
    scroll.scrollSpeedU = 0.1f;
    map.SetTransformAnimation(scroll, 2.0f);
    map.UpdateTransform();
    const D3DXMATRIX& m = *map.GetTextureTransform();
    EXPECT_NEAR(m._31, 0.2f, 1e-6f);
    EXPECT_EQ(m._32, 0.0f);
    EXPECT_EQ(m._33, 0.0f);
    EXPECT_NEAR(m._41, 0.2f, 1e-6f);
    EXPECT_EQ(m._44, 1.0f);
    EXPECT_EQ(map.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT2));
    map.ClearTextures();

    EnvironmentMap sphere;
    EXPECT_EQ(sphere.GetTexCoordIndex(), static_cast<std::uint32_t>(D3DTSS_TCI_CAMERASPACENORMAL));
    EXPECT_EQ(sphere.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT2));
    // Normals run from -1 to 1 and texture coordinates from 0 to 1, so they are halved and shifted
    // by one half, and y is flipped because v grows downwards.
    sphere.UpdateTransform();
    EXPECT_EQ(sphere.GetTextureTransform()->_22, -0.5f);
    EXPECT_EQ(sphere.GetTextureTransform()->_41, 0.5f);
}

TEST_F(TextureMaps, MergeColourKeepAlphaRescalesOtherLayouts)
{
    ComPtr<IDirect3DTexture9> destination, source, small;
    ASSERT_EQ(
        Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, destination.GetAddressOf(), nullptr),
        D3D_OK);
    ASSERT_EQ(Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, source.GetAddressOf(), nullptr),
              D3D_OK);
    ASSERT_EQ(Device()->CreateTexture(2, 2, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, small.GetAddressOf(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(destination->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Only the first texel is prepared and compared. Its alpha 0x7F must outlive the merge
    // although the source texel has alpha 0.
    const std::uint32_t before = 0x7F000000;
    memcpy(locked.pBits, &before, 4);
    destination->UnlockRect(0);
    ASSERT_EQ(source->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const std::uint16_t colour = 0x0F80; // r 15, g 8, b 0, alpha 0
    memcpy(locked.pBits, &colour, 2);
    source->UnlockRect(0);

    MergeColourKeepAlpha("diffuse", "alpha", destination.Get(), source.Get());
    // 15 / 15 x 255 and trunc(8 / 15 x 255) = 136; alpha stays.
    EXPECT_EQ(FirstTexel(destination.Get()), 0x7FFF8800u);

    LogWatch log;
    // The sizes differ, so the merge logs an error and changes nothing; the texel keeps the result
    // of the merge before.
    MergeColourKeepAlpha("diffuse", "alpha", destination.Get(), small.Get());
    EXPECT_NE(log.Added().find("Error: Diffuse and alpha surfaces has not equal size!\n"), std::string::npos);
    EXPECT_EQ(FirstTexel(destination.Get()), 0x7FFF8800u);
}

TEST_F(TextureMaps, LoadedTexturesAndCubesAreCountedByTheResourceManager)
{
    CResourceManager* manager = CResourceManager::GetInstance();
    const std::uint32_t before = manager->GetTotal();
    DiffuseMap map;
    map.FindAndLoadTexture(Record({{"counted.tga", MakeTga(8, 8, {1, 2, 3, 255})}}), m_Images, m_Cache, Device(), "");
    ASSERT_EQ(map.GetTextureCount(), 1u);
    const std::uint32_t afterImage = manager->GetTotal();
    EXPECT_GT(afterImage, before);

    const std::string file = MakeDxt1CubeDds(8);
    EnvironmentMap cube;
    cube.FindAndLoadTexture(Record({{"counted.dds", file}}), m_Images, m_Cache, Device(), "");
    ASSERT_NE(cube.GetCubeTexture(), nullptr);
    // The cube adds exactly its own memory size to the total, so nothing is counted twice or left
    // out.
    EXPECT_EQ(manager->GetTotal() - afterImage, GetCubeTextureMemorySize(cube.GetCubeTexture()));
}

TEST_F(TextureMaps, MutatedDdsFilesAreRefusedBeforeD3DXSeesThem)
{
    const std::string good = MakeDxtDds(1, 64, 64, 7);
    const struct
    {
        const char* name;
        std::string data;
    } cases[] = {
        // D3DX spun for seconds in its size computation on this one.
        {"spin.dds", WithU32(good, 28, 0x7FFFFFF0u)},
        {"tall.dds", WithU32(MakeDxtDds(1, 64, 64, 1), 12, 0x74000040u)},
    };
    for (const auto& c : cases)
    {
        // Both map kinds are tried because each has to refuse the data before the decoder. The
        // cube gets another name, so it is a separate load.
        LogWatch log;
        DiffuseMap map;
        map.FindAndLoadTexture(Record({{c.name, c.data}}), m_Images, m_Cache, Device(), "");
        EXPECT_EQ(map.GetTextureCount(), 0u) << c.name;
        EXPECT_NE(log.Added().find("Error: DDS image refused"), std::string::npos) << c.name << ": " << log.Added();
        EXPECT_NE(log.Added().find(std::string("Error loading texture ") + c.name + ": D3DXERR_INVALIDDATA"),
                  std::string::npos)
            << log.Added();

        LogWatch cubeLog;
        EnvironmentMap cube;
        cube.FindAndLoadTexture(Record({{std::string("cube") + c.name, c.data}}), m_Images, m_Cache, Device(), "");
        EXPECT_EQ(cube.GetCubeTexture(), nullptr) << c.name;
        EXPECT_NE(cubeLog.Added().find("Error: DDS image refused"), std::string::npos) << cubeLog.Added();
    }
    // Face images of a six-image cube go through the same check, whatever their names say.
    std::vector<std::pair<std::string, std::string>> six;
    for (int i = 0; i < 6; ++i)
        six.push_back({"badface" + std::to_string(i) + ".bmp", WithU32(good, 28, 0x7FFFFFF0u)});
    LogWatch faceLog;
    EnvironmentMap faces;
    faces.FindAndLoadTexture(RecordOf(six, 8, 8), m_Images, m_Cache, Device(), "");
    // The plain image of the first name and every one of the six faces.
    const std::string added = faceLog.Added();
    size_t refused = 0;
    // Each search starts one character after the last hit, so it moves past that message and finds
    // the next. One plain image and six faces make seven.
    for (size_t at = added.find("Error: DDS image refused"); at != std::string::npos;
         at = added.find("Error: DDS image refused", at + 1))
        ++refused;
    EXPECT_EQ(refused, 7u) << added;
}

TEST_F(TextureMaps, RegisteredCubesGoWithTheirLastMap)
{
    ScenePack::TextureMap record = SixFaces("reg");
    // Holds a reference of its own, so the cube can still be compared and counted after the maps
    // are gone.
    ComPtr<IDirect3DCubeTexture9> kept;
    {
        EnvironmentMap first;
        first.FindAndLoadTexture(record, m_Images, m_Cache, Device(), "");
        ASSERT_NE(first.GetCubeTexture(), nullptr);
        kept = first.GetCubeTexture();
        {
            EnvironmentMap second;
            second.FindAndLoadTexture(record, m_Images, m_Cache, Device(), "");
            EXPECT_EQ(second.GetCubeTexture(), kept.Get());
            // A copied map shares the cube and gives up its own share when it goes; the cube stays
            // registered while the first map holds it.
            EnvironmentMap copy(second);
            EXPECT_EQ(copy.GetCubeTexture(), kept.Get());
        }
        // The first map still holds it, so it is still found.
        EXPECT_EQ(EnvironmentMap::FindRegisteredCubeTexture("reg0.bmp"), kept.Get());
    }
    // The last map let go: the entry went with it and held no reference of its own.
    EXPECT_EQ(EnvironmentMap::FindRegisteredCubeTexture("reg0.bmp"), nullptr);
    // Taking and dropping a reference returns the count. A count of 1 is the one held here, so
    // neither the maps nor the registry kept any.
    kept->AddRef();
    EXPECT_EQ(kept->Release(), 1u);
}

TEST_F(TextureMaps, ACubeOfAnotherDeviceIsNeverHandedOut)
{
    ScenePack::TextureMap record = SixFaces("dev");
    EnvironmentMap old;
    old.FindAndLoadTexture(record, m_Images, m_Cache, Device(), "");
    ASSERT_NE(old.GetCubeTexture(), nullptr);
    ASSERT_EQ(EnvironmentMap::FindRegisteredCubeTexture("dev0.bmp"), old.GetCubeTexture());

    // The device is created again: a map of the new device builds its own cube rather than taking the old one.
    TestWindow window(64, 64);
    TestDevice created;
    ASSERT_TRUE(CreateTestDevice(window.GetHwnd(), 64, 64, created));
    CDeviceStateCache::GetInstance()->SetDevice(created.device.Get());
    // The cache is keyed by name and number and not by device, so the fixture's cache could hand
    // out textures of the old device.
    TextureCache cache;
    {
        // The block ends the map before the cache entries are released and before the second
        // device goes.
        EnvironmentMap fresh;
        fresh.FindAndLoadTexture(record, m_Images, cache, created.device.Get(), "");
        ASSERT_NE(fresh.GetCubeTexture(), nullptr);
        EXPECT_NE(fresh.GetCubeTexture(), old.GetCubeTexture());
        ComPtr<IDirect3DDevice9> owner;
        ASSERT_EQ(fresh.GetCubeTexture()->GetDevice(owner.GetAddressOf()), D3D_OK);
        EXPECT_EQ(owner.Get(), created.device.Get());
    }
    for (auto& entry : cache)
        entry.second->Release();
    // The fixture's device goes back into the state cache, since the tests after this one load
    // through it.
    CDeviceStateCache::GetInstance()->SetDevice(Device());
}

namespace
{
// A camera that only hands out a fixed view and counts how often it was asked to update it.
class FixedView : public Map::CViewSource
{
  public:
    explicit FixedView(const D3DXMATRIX& view) : m_View(view) {}
    void UpdateViewMatrix() override { ++updates; }
    const D3DXMATRIX& GetViewMatrix() const override { return m_View; }
    int updates = 0;

  private:
    D3DXMATRIX m_View;
};

// Compares the sixteen elements in row order with a small tolerance, because the rotations come
// from sines and cosines that are not exact.
void ExpectMatrixNear(const D3DXMATRIX& actual, const float (&expected)[16], const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(actual)[i], expected[i], 1e-5f) << what << ", element " << i;
}
} // namespace

TEST_F(TextureMaps, EnvironmentCubeTransformFollowsTheCamera)
{
    EnvironmentMap map;
    map.FindAndLoadTexture(Record({{"camera.dds", MakeDxt1CubeDds(8)}}), m_Images, m_Cache, Device(), "");
    ASSERT_NE(map.GetCubeTexture(), nullptr);

    // No camera published: the transform stays and no change is reported.
    Map::SetEnvironmentCamera(nullptr);
    // HasChanged clears the mark when it is read. This call uses up the change made by loading, so
    // the next one speaks only for UpdateTransform.
    map.HasChanged();
    map.UpdateTransform();
    EXPECT_FALSE(map.HasChanged());
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatrixNear(*map.GetTextureTransform(), identity, "without a camera");

    // A camera turned a quarter about Z and moved away: its position plays no part, and the reflection goes from
    // camera space into the scene's Z-up space and on into the cube's Y-up space.
    D3DXMATRIX rotation, translation;
    D3DXMatrixRotationZ(&rotation, 1.5707964f);
    D3DXMatrixTranslation(&translation, 10, 20, 30);
    FixedView camera(rotation * translation);
    Map::SetEnvironmentCamera(&camera);
    map.UpdateTransform();
    Map::SetEnvironmentCamera(nullptr);
    EXPECT_TRUE(map.HasChanged());
    // The inverse of the camera's rotation with Y and Z exchanged. Camera X is the scene's -Y,
    // which becomes (0, 0, -1) in the cube, as the first row says. The last row has no translation
    // although the camera was moved by (10, 20, 30).
    const float expected[16] = {0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    ExpectMatrixNear(*map.GetTextureTransform(), expected, "with a camera");
}

TEST_F(TextureMaps, ProjectionTransformMapsThroughTheProjector)
{
    ProjectionMap map;
    // The sizes are half extents: u runs from 0 to 1 over x from -100 to 100, and v from 1 to 0
    // over y from -50 to 50.
    map.SetProjectionSize(100.0f, 50.0f);
    map.AddTexture(reinterpret_cast<IDirect3DBaseTexture9*>(static_cast<std::uintptr_t>(0x1000)));
    D3DXMATRIX cameraView, projectorView;
    D3DXMatrixTranslation(&cameraView, 0, 0, -5);      // the camera 5 units along +Z
    D3DXMatrixTranslation(&projectorView, -100, 0, 0); // the projector 100 units along +X
    FixedView camera(cameraView), projector(projectorView);

    // Without a projector the animated transform stays.
    Map::SetProjectionCamera(&camera);
    map.UpdateTransform();
    // With no projector set, the update stops before it asks the camera for its view.
    EXPECT_EQ(camera.updates, 0);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatrixNear(*map.GetTextureTransform(), identity, "without a projector");

    Map::SetProjector(&projector);
    map.HasChanged();
    map.UpdateTransform();
    EXPECT_EQ(camera.updates, 1);
    EXPECT_EQ(projector.updates, 1);
    EXPECT_TRUE(map.HasChanged());
    // Camera-space (0, 0, 0) is world (0, 0, 5), projector-space (-100, 0, 5): u 0, v one half.
    D3DXVECTOR4 uv;
    const D3DXVECTOR4 origin(0, 0, 0, 1);
    D3DXVec4Transform(&uv, &origin, map.GetTextureTransform());
    EXPECT_NEAR(uv.x, 0.0f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-6f);
    // Projector-space (100, 50) is the top right corner of the image.
    const D3DXVECTOR4 up(200, 50, 0, 1);
    D3DXVec4Transform(&uv, &up, map.GetTextureTransform());
    EXPECT_NEAR(uv.x, 1.0f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.0f, 1e-6f);

    // The animated scroll of the map moves the projected image.
    TransformAnimation scroll;
    scroll.scrollSpeedU = 0.1f;
    // The scroll is 0.1 x 2 = 0.2 and is added after the projection, so u goes from 0 to 0.2 and v
    // does not move.
    map.SetTransformAnimation(scroll, 2.0f);
    map.UpdateTransform();
    D3DXVec4Transform(&uv, &origin, map.GetTextureTransform());
    EXPECT_NEAR(uv.x, 0.2f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-6f);
    // Both pointers are static and refer to objects local to this test, so they are cleared before
    // those go.
    Map::SetProjector(nullptr);
    Map::SetProjectionCamera(nullptr);
}

TEST_F(TextureMaps, ChangingTheFrameRateKeepsTheAnimationsPlace)
{
    DiffuseMap map;
    for (int i = 0; i < 3; ++i)
        map.AddTexture(reinterpret_cast<IDirect3DBaseTexture9*>(static_cast<std::uintptr_t>(0x1000 + i)));
    map.SetFrameRate(10.0f);
    // 0.15 s at 10 frames a second is 1.5 frames, which shows frame 1.
    map.SetTimeOffset(-0.15f);
    ASSERT_EQ(map.GetFrameIndex(), 1);
    // 1.5 frames reached so far stay reached; from now on 20 frames a second.
    map.ChangeFrameRate(20.0f);
    EXPECT_EQ(map.GetFrameIndex(), 1);
    // The offset now counts from the change of rate: 1.5 + 0.05 x 20 = 2.5 shows frame 2, and 0.1
    // s gives 3.5, which wraps to frame 0.
    map.SetTimeOffset(-0.05f);
    EXPECT_EQ(map.GetFrameIndex(), 2);
    map.SetTimeOffset(-0.1f);
    EXPECT_EQ(map.GetFrameIndex(), 0);
    // SetFrameRate starts over.
    map.SetFrameRate(20.0f);
    EXPECT_EQ(map.GetFrameIndex(), 0);
}

TEST(StaticTransforms, DrawSixNumbersFromTheCLibraryInPairs)
{
    srand(1234);
    // Six numbers belong to one transform; the seventh is the next in the sequence and shows below
    // how many a map has used.
    float drawn[7];
    for (float& value : drawn)
        value = static_cast<float>(rand()) / 32767.0f * 1000.0f;
    srand(1234);
    const StaticTransform transform;
    // The draws go alternately to two groups of three: the first, third and fifth fill places 4 to
    // 6, the others places 7 to 9. The remaining places stay 0.
    const float expected[11] = {0, 0, 0, 0, drawn[0], drawn[2], drawn[4], drawn[1], drawn[3], drawn[5], 0};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(transform.values[i], expected[i]) << i;
    for (float value : transform.values)
    {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1000.0f);
    }
    // Every map draws its six numbers when it is built.
    srand(1234);
    DiffuseMap map;
    // The number after building a map is the seventh of the sequence, so the constructor took
    // exactly six. One draw more or less would shift the values of each map built later.
    EXPECT_EQ(static_cast<float>(rand()) / 32767.0f * 1000.0f, drawn[6]);
}
