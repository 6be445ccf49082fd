/*
 * Checks how single pixels are decoded and encoded in several Direct3D formats, how scene records
 * become Direct3D values, and how whole textures are copied, filled and generated. The read and
 * write tables run on plain byte rows and need no device. The texture tests share one device and
 * one window, made once for the suite, and put their textures in system memory so that they can be
 * locked and compared byte for byte. Most of them set known values, run one routine, and then look
 * at a pixel inside the affected area and one just outside it.
 */
#include "Engine/Log.h"
#include "Engine/PixelFormats.h"

#include "Scene.pb.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include "Support/LogWatch.h"

using Microsoft::WRL::ComPtr;

namespace
{
// One decoding example. The row holds raw bytes in memory order, so a 16-bit pixel has its low
// byte first, and x counts pixels, not bytes.
struct ReadCase
{
    D3DFORMAT format;
    std::vector<unsigned char> row;
    unsigned x;
    D3DCOLORVALUE expected;
};

class PixelRead : public testing::TestWithParam<ReadCase>
{
};

// One encoding example. Both rows are complete, so bytes of neighbouring pixels and fields that
// must survive are compared along with the written ones.
struct WriteCase
{
    D3DFORMAT format;
    std::vector<unsigned char> row;
    unsigned x;
    D3DCOLORVALUE colour;
    std::vector<unsigned char> expected;
};

class PixelWrite : public testing::TestWithParam<WriteCase>
{
};

// Negative components cannot come out of the unsigned fields in the table. Setting them before the
// read and expecting them afterwards shows that ReadPixel leaves its output alone for a format it
// does not handle, as in the D3DFMT_L8 row.
const D3DCOLORVALUE kUntouched = {-1, -2, -3, -4};
} // namespace

TEST_P(PixelRead, FollowsTheLayout)
{
    const ReadCase& c = GetParam();
    D3DCOLORVALUE colour = kUntouched;
    ReadPixel(c.row.data(), c.format, c.x, &colour);
    EXPECT_NEAR(colour.r, c.expected.r, 1e-6f);
    EXPECT_NEAR(colour.g, c.expected.g, 1e-6f);
    EXPECT_NEAR(colour.b, c.expected.b, 1e-6f);
    EXPECT_NEAR(colour.a, c.expected.a, 1e-6f);
}

// Each field is divided by its own maximum. The A8R8G8B8 bytes 00 40 FF 80 are blue, green, red
// and alpha, giving 0, 64 / 255, 1 and 128 / 255. The X8R8G8B8 row expects the unused byte to be
// returned as alpha, while formats without a fourth field give 0. In L6V5U5 the word 0xFC1F splits
// into 63, 0 and 31, so the low five bits land in r and the top six in b.
INSTANTIATE_TEST_SUITE_P(
    Table, PixelRead,
    testing::Values(ReadCase{D3DFMT_A8R8G8B8, {0x00, 0x40, 0xFF, 0x80}, 0, {1.0f, 0.2509804f, 0.0f, 0.5019608f}},
                    ReadCase{
                        D3DFMT_X8R8G8B8, {0, 0, 0, 0, 0x00, 0x40, 0xFF, 0x80}, 1, {1.0f, 0.2509804f, 0.0f, 0.5019608f}},
                    ReadCase{D3DFMT_R5G6B5, {0xFF, 0xFF}, 0, {1, 1, 1, 0}},
                    ReadCase{D3DFMT_R5G6B5, {0, 0, 0x00, 0xF8}, 1, {1, 0, 0, 0}},
                    ReadCase{D3DFMT_A1R5G5B5, {0x1F, 0x80}, 0, {0, 0, 1, 1}},
                    ReadCase{D3DFMT_X1R5G5B5, {0xE0, 0x03}, 0, {0, 1, 0, 0}},
                    ReadCase{D3DFMT_A4R4G4B4, {0x00, 0xF7}, 0, {7 / 15.0f, 0, 0, 1}},
                    ReadCase{D3DFMT_A8R3G3B2, {0xE3, 0x80}, 0, {1, 0, 1, 128 / 255.0f}},
                    ReadCase{D3DFMT_V8U8, {0xFF, 0x80}, 0, {1, 128 / 255.0f, 0, 0}},
                    ReadCase{D3DFMT_L6V5U5, {0x1F, 0xFC}, 0, {1, 0, 1, 0}},
                    // Three bytes a pixel: pixel 1 starts at byte 3, and there is no alpha to read.
                    ReadCase{D3DFMT_R8G8B8, {1, 2, 3, 0x00, 0x40, 0xFF, 0x99}, 1, {1.0f, 0.2509804f, 0.0f, 0.0f}},
                    ReadCase{D3DFMT_L8, {0x12}, 0, kUntouched}));

TEST_P(PixelWrite, SetsTheFieldsAndKeepsTheRest)
{
    const WriteCase& c = GetParam();
    // WritePixel changes the row in place and the test parameter is const, so it works on a copy.
    std::vector<unsigned char> row = c.row;
    WritePixel(row.data(), c.format, c.x, c.colour);
    EXPECT_EQ(row, c.expected);
}

// Fields are truncated, not rounded: 0.5 x 15 = 7.5 is stored as 7 and 0.5 x 255 = 127.5 as 0x7F.
// Alpha bits keep what the row held, so 0x42 survives a colour whose alpha is 0, and the one-bit
// alpha of 0x8000 stays set when blue turns it into 0x801F. The unhandled L8 row comes back
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, PixelWrite,
    testing::Values(WriteCase{D3DFMT_R5G6B5, {0x34, 0x12}, 0, {1, 0, 1, 0}, {0x1F, 0xF8}},
                    WriteCase{D3DFMT_A4R4G4B4, {0x00, 0xF0}, 0, {0.5f, 0.5f, 0.5f, 1}, {0x77, 0xF7}},
                    WriteCase{D3DFMT_A8R8G8B8, {9, 9, 9, 0x42}, 0, {1, 0.5f, 0, 0}, {0x00, 0x7F, 0xFF, 0x42}},
                    WriteCase{D3DFMT_A1R5G5B5, {0x00, 0x80}, 0, {0, 0, 1, 0}, {0x1F, 0x80}},
                    WriteCase{D3DFMT_A8R3G3B2, {0x00, 0xAB}, 0, {1, 1, 1, 0}, {0xFF, 0xAB}},
                    WriteCase{D3DFMT_V8U8, {0, 0}, 0, {1, 0.5f, 1, 1}, {0xFF, 0x7F}},
                    WriteCase{D3DFMT_L6V5U5, {0, 0}, 0, {0, 0, 1, 0}, {0x00, 0xFC}},
                    // Pixel 1 is bytes 3 to 5; byte 6, the next pixel, stays.
                    WriteCase{D3DFMT_R8G8B8, {1, 2, 3, 4, 5, 6, 7}, 1, {1, 0, 0.5f, 1}, {1, 2, 3, 0x7F, 0x00, 0xFF, 7}},
                    WriteCase{D3DFMT_L8, {0x12}, 0, {1, 1, 1, 1}, {0x12}}));

TEST(SceneRecords, CopyMatrixFillsAtMostSixteenValues)
{
    struct
    {
        D3DMATRIX matrix;
        // Lies directly behind the matrix, so a seventeenth float written by CopyMatrix would land
        // in guard[0].
        float guard[4];
    } target;
    std::fill(&target.matrix._11, &target.matrix._11 + 16, -1.0f);
    std::fill(target.guard, target.guard + 4, 99.0f);

    // A record without values must leave the target as it was.
    ScenePack::Matrix record;
    CopyMatrix(&target.matrix, record);
    EXPECT_EQ(target.matrix._11, -1.0f);

    // Three values fill _11 to _13 only; _14 keeps its -1 because missing values are not replaced
    // by zeros.
    for (int i = 1; i <= 3; ++i)
        record.add_values(static_cast<float>(i));
    CopyMatrix(&target.matrix, record);
    EXPECT_EQ(target.matrix._13, 3.0f);
    EXPECT_EQ(target.matrix._14, -1.0f);

    // The record now holds 1 to 20 in row order, so the thirteenth value is _41 and the sixteenth
    // is _44. The last four have no place in the matrix and are dropped.
    for (int i = 4; i <= 20; ++i)
        record.add_values(static_cast<float>(i));
    CopyMatrix(&target.matrix, record);
    EXPECT_EQ(target.matrix._41, 13.0f);
    EXPECT_EQ(target.matrix._42, 14.0f);
    EXPECT_EQ(target.matrix._43, 15.0f);
    EXPECT_EQ(target.matrix._44, 16.0f);
    EXPECT_EQ(target.guard[0], 99.0f);

    ScenePack::Color color;
    color.set_r(0.1f);
    color.set_a(0.4f);
    D3DCOLORVALUE value;
    ToColorValue(&value, color);
    EXPECT_EQ(value.r, 0.1f);
    EXPECT_EQ(value.a, 0.4f);
}

class TextureCopy : public testing::Test
{
  protected:
    // One window and device for the whole suite: creating them is the slow part.
    static void SetUpTestSuite()
    {
        s_Window = new TestWindow(64, 64);
        s_Device = new TestDevice;
        // A failed creation leaves the pointer null, which SetUp turns into a failure of each test
        // before its body can use the device.
        if (!CreateTestDevice(s_Window->GetHwnd(), 64, 64, *s_Device))
        {
            delete s_Device;
            s_Device = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        // The device was created on the window's handle, so it goes first.
        delete s_Device;
        delete s_Window;
        s_Device = nullptr;
        s_Window = nullptr;
    }
    void SetUp() override { ASSERT_NE(s_Device, nullptr); }

    // A level count of 0 asks Direct3D for the full mip chain down to 1 x 1. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value; on failure the
    // caller receives a null pointer.
    ComPtr<IDirect3DTexture9> Make(unsigned size, unsigned levels, D3DFORMAT format)
    {
        ComPtr<IDirect3DTexture9> texture;
        EXPECT_EQ(s_Device->device->CreateTexture(size, size, levels, 0, format, D3DPOOL_SYSTEMMEM,
                                                  texture.GetAddressOf(), nullptr),
                  D3D_OK);
        return texture;
    }

    // Every pixel of every level set to value (T is the pixel's size: 16 or 32 bits).
    template <typename T> static void Fill(IDirect3DTexture9* texture, T value)
    {
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level)
        {
            D3DSURFACE_DESC desc;
            texture->GetLevelDesc(level, &desc);
            D3DLOCKED_RECT locked;
            ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
            // Rows are found through Pitch, which may be larger than the width times the pixel
            // size.
            for (unsigned y = 0; y < desc.Height; ++y)
                for (unsigned x = 0; x < desc.Width; ++x)
                    memcpy(static_cast<char*>(locked.pBits) + y * locked.Pitch + sizeof(T) * x, &value, sizeof(T));
            texture->UnlockRect(level);
        }
    }
    // These two wrappers fix the pixel size. An integer literal passed straight to Fill would
    // deduce a 32-bit type and write four bytes for each 16-bit pixel.
    static void Fill32(IDirect3DTexture9* texture, std::uint32_t value) { Fill(texture, value); }
    static void Fill16(IDirect3DTexture9* texture, std::uint16_t value) { Fill(texture, value); }

    // Returns zero when the level cannot be locked, so expected values other than zero also catch
    // a failed lock.
    template <typename T> static T PixelAt(IDirect3DTexture9* texture, DWORD level, unsigned x, unsigned y)
    {
        D3DLOCKED_RECT locked;
        T value{};
        if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
            return value;
        memcpy(&value, static_cast<char*>(locked.pBits) + y * locked.Pitch + sizeof(T) * x, sizeof(T));
        texture->UnlockRect(level);
        return value;
    }

    static TestWindow* s_Window;
    static TestDevice* s_Device;
};

TestWindow* TextureCopy::s_Window = nullptr;
TestDevice* TextureCopy::s_Device = nullptr;

// Source 0x00FF8000 has red 255 and green 128. In four bits these are 15 and trunc(128 / 255 x 15)
// = 7, and the destination keeps its alpha nibble 5, which gives 0x5F70 on each of the levels from
// 16 x 16 to 1 x 1.
TEST_F(TextureCopy, ConvertsColourAndKeepsDestinationAlpha)
{
    ComPtr<IDirect3DTexture9> source = Make(16, 0, D3DFMT_A8R8G8B8);
    ComPtr<IDirect3DTexture9> destination = Make(16, 0, D3DFMT_A4R4G4B4);
    ASSERT_TRUE(source && destination);
    Fill32(source.Get(), 0x00FF8000);
    Fill16(destination.Get(), 0x5000);
    LogWatch log;
    EXPECT_TRUE(CopyTextureLevels(destination.Get(), source.Get()));
    EXPECT_EQ(log.Added(), "");
    for (DWORD level = 0; level < destination->GetLevelCount(); ++level)
        EXPECT_EQ(PixelAt<std::uint16_t>(destination.Get(), level, 0, 0), 0x5F70) << level;
}

// False does not mean that nothing was copied. Levels 0 to 8 exist on both sides and receive the
// colour under the old alpha 0xAA; level 9, the 1 x 1 level, exists only in the destination and
// keeps its fill.
TEST_F(TextureCopy, DifferentLevelCountsCopyTheCommonLevelsAndFail)
{
    ComPtr<IDirect3DTexture9> source = Make(512, 9, D3DFMT_X8R8G8B8);
    ComPtr<IDirect3DTexture9> destination = Make(512, 10, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(source && destination);
    ASSERT_EQ(destination->GetLevelCount(), 10u);
    Fill32(source.Get(), 0x00123456);
    Fill32(destination.Get(), 0xAA000000);
    EXPECT_FALSE(CopyTextureLevels(destination.Get(), source.Get()));
    EXPECT_EQ(PixelAt<std::uint32_t>(destination.Get(), 8, 1, 1), 0xAA123456u);
    EXPECT_EQ(PixelAt<std::uint32_t>(destination.Get(), 9, 0, 0), 0xAA000000u);
}

// The overlap is the top left 8 x 8 pixels, so (7, 7) is the last pixel copied and (8, 8) the
// first one left alone.
TEST_F(TextureCopy, DifferentSizesCopyTheOverlapAndFail)
{
    ComPtr<IDirect3DTexture9> source = Make(8, 1, D3DFMT_A8R8G8B8);
    ComPtr<IDirect3DTexture9> destination = Make(16, 1, D3DFMT_A8R8G8B8);
    Fill32(source.Get(), 0x00FFFFFF);
    Fill32(destination.Get(), 0);
    EXPECT_FALSE(CopyTextureLevels(destination.Get(), source.Get()));
    EXPECT_EQ(PixelAt<std::uint32_t>(destination.Get(), 0, 7, 7), 0x00FFFFFFu);
    EXPECT_EQ(PixelAt<std::uint32_t>(destination.Get(), 0, 8, 8), 0u);
}

TEST_F(TextureCopy, DxtSourceIsRefusedAndDxtDestinationIsLogged)
{
    ComPtr<IDirect3DTexture9> dxt = Make(16, 1, D3DFMT_DXT5);
    ComPtr<IDirect3DTexture9> plain = Make(16, 1, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(dxt && plain);
    {
        LogWatch log;
        EXPECT_FALSE(CopyTextureLevels(plain.Get(), dxt.Get()));
        EXPECT_NE(log.Added().find("FAILED to read info from DXT texture!\n"), std::string::npos) << log.Added();
    }
    {
        // Nothing can be written into a compressed texture; the result still says the levels agree.
        LogWatch log;
        EXPECT_TRUE(CopyTextureLevels(dxt.Get(), plain.Get()));
        EXPECT_NE(log.Added().find("FAILED to convert pixels from D3DFMT_A8R8G8B8 to D3DFMT_DXT5, 1 texture level(s) "
                                   "left unchanged"),
                  std::string::npos)
            << log.Added();
    }
}

TEST_F(TextureCopy, BulkRoutinesWriteColourAndDerivedAlpha)
{
    ComPtr<IDirect3DSurface9> surface;
    ASSERT_EQ(s_Device->device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                            surface.GetAddressOf(), nullptr),
              D3D_OK);
    EXPECT_EQ(FillSurface(surface.Get(), {1.0f, 0.5f, 0.0f, 0.5f}), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    std::uint32_t pixel;
    // Three rows down and twelve bytes in is pixel (3, 3), the last of the 4 x 4 surface, so a
    // fill that stops early is noticed.
    memcpy(&pixel, static_cast<char*>(locked.pBits) + 3 * locked.Pitch + 12, 4);
    surface->UnlockRect();
    EXPECT_EQ(pixel, 0x7FFF7F00u);

    SurfaceAlphaFromLuminance(surface.Get());
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    memcpy(&pixel, locked.pBits, 4);
    surface->UnlockRect();
    // mean(255, 127, 0) / 255 x 255 = 127.33
    EXPECT_EQ(pixel >> 24, 127u);

    // x outer, y inner, every level; alpha of a one-bit field only for white.
    ComPtr<IDirect3DTexture9> texture = Make(4, 0, D3DFMT_A1R5G5B5);
    std::vector<unsigned> order;
    GenerateTexture(texture.Get(), [&](float* rgb, unsigned level, unsigned x, unsigned y) {
        // Only the top level is recorded, as x * 10 + y. Entry 1 being 1 means (0, 1) came second,
        // and entry 4 being 10 means x moved on after four values of y.
        if (level == 0)
            order.push_back(x * 10 + y);
        // A brightness of 0.9 truncates to 0 in a one-bit alpha field, so only the white pixel at
        // (0, 0) becomes opaque.
        const float v = (x == 0 && y == 0) ? 1.0f : 0.9f;
        rgb[0] = rgb[1] = rgb[2] = v;
    });
    ASSERT_EQ(order.size(), 16u);
    EXPECT_EQ(order[1], 1u);
    EXPECT_EQ(order[4], 10u);
    EXPECT_EQ(PixelAt<std::uint16_t>(texture.Get(), 0, 0, 0), 0xFFFF);
    EXPECT_EQ(PixelAt<std::uint16_t>(texture.Get(), 0, 1, 0) >> 15, 0);

    // Columns shorter than the surface leave the rest alone.
    Fill16(texture.Get(), 0x0000);
    // One column with one white pixel. It is written at (0, 0) of the smaller levels too; level 2
    // of a 4 x 4 texture is the single pixel checked last.
    WriteTextureColumns(texture.Get(), PixelColumns{{{1, 1, 1}}});
    EXPECT_EQ(PixelAt<std::uint16_t>(texture.Get(), 0, 0, 0), 0xFFFF);
    EXPECT_EQ(PixelAt<std::uint16_t>(texture.Get(), 0, 0, 1), 0x0000);
    EXPECT_EQ(PixelAt<std::uint16_t>(texture.Get(), 2, 0, 0), 0xFFFF);
}
