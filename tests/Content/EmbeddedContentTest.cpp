// The generated content as the programs see it: resources found by the names and types the loaders
// ask for, and images that Direct3D's loader reads the way the font and the loading screen use them.
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

std::vector<std::uint8_t> ReadContent(const std::string& name)
{
    std::ifstream f(std::string(TARNWICK_CONTENT_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class ModuleData
{
  public:
    explicit ModuleData(const std::string& path)
        : m_hModule(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~ModuleData()
    {
        if (m_hModule)
            FreeLibrary(m_hModule);
    }
    ModuleData(const ModuleData&) = delete;
    ModuleData& operator=(const ModuleData&) = delete;

    HMODULE Get() const { return m_hModule; }

    // The resource's bytes; empty when FindResource does not find it.
    std::vector<std::uint8_t> Find(LPCSTR name, LPCSTR type) const
    {
        HRSRC info = FindResourceA(m_hModule, name, type);
        if (!info)
            return {};
        HGLOBAL handle = LoadResource(m_hModule, info);
        const auto* data = static_cast<const std::uint8_t*>(LockResource(handle));
        if (!data)
            return {};
        return {data, data + SizeofResource(m_hModule, info)};
    }

  private:
    HMODULE m_hModule;
};

struct ResourceCase
{
    const char* program;
    LPCSTR name;
    LPCSTR type;
    const char* file;
};

const char kPlayer[] = TARNWICK_BIN_DIR "/Tarnwick 3D Screensaver.exe";
const char kSettings[] = TARNWICK_BIN_DIR "/Tarnwick 3D Screensaver.scr";

// Names as the loaders spell them: the shell asks for the Russian font in lower case.
const ResourceCase kResources[] = {
    {kPlayer, "NEWFONT.FNT", RT_RCDATA, "NEWFONT.FNT"},
    {kPlayer, "newfont.fnt", RT_RCDATA, "NEWFONT.FNT"},
    {kPlayer, "rusfont.fnt", RT_RCDATA, "RUSFONT.FNT"},
    {kPlayer, MAKEINTRESOURCEA(111), RT_RCDATA, "Languages.xml"},
    {kPlayer, MAKEINTRESOURCEA(108), "CONTROLFILE", "Values.txt"},
    {kPlayer, MAKEINTRESOURCEA(104), RT_RCDATA, "Loading.jpg"},
    {kPlayer, "BUILDHASH", RT_RCDATA, "BUILDHASH.txt"},
    {kSettings, MAKEINTRESOURCEA(11), RT_RCDATA, "Languages.xml"},
};

TEST(EmbeddedContentTest, EveryResourceIsFoundUnderItsNameAndHoldsTheGeneratedFile)
{
    for (const ResourceCase& c : kResources)
    {
        SCOPED_TRACE(std::string(c.program) + " / " + c.file);
        ModuleData module(c.program);
        ASSERT_NE(module.Get(), nullptr);
        std::vector<std::uint8_t> expected = ReadContent(c.file);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(module.Find(c.name, c.type), expected);
    }
}

TEST(EmbeddedContentTest, BuildHashEndsAtItsNul)
{
    ModuleData player(kPlayer);
    std::vector<std::uint8_t> hash = player.Find("BUILDHASH", RT_RCDATA);
    ASSERT_FALSE(hash.empty());
    EXPECT_EQ(hash.back(), 0);
    EXPECT_GE(std::strlen(reinterpret_cast<const char*>(hash.data())), 7u);
}

class ContentImageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_Window = std::make_unique<TestWindow>(64, 64);
        ASSERT_TRUE(CreateTestDevice(m_Window->GetHwnd(), 64, 64, m_Device));
    }

    std::unique_ptr<TestWindow> m_Window;
    TestDevice m_Device;
};

// Header fields of the font file that locate its glyph records and its image.
struct FontLayout
{
    std::uint32_t glyphs = 0;
    std::uint32_t kerns = 0;
    std::uint32_t imageSize = 0;
};

FontLayout ReadLayout(const std::vector<std::uint8_t>& font)
{
    FontLayout layout;
    std::memcpy(&layout.imageSize, font.data() + 20, 4);
    std::memcpy(&layout.glyphs, font.data() + 24, 4);
    std::memcpy(&layout.kerns, font.data() + 28, 4);
    return layout;
}

TEST_F(ContentImageTest, FontTexturesLoadUprightWithTheirGlyphsInTheAlphaChannel)
{
    for (const char* name : {"NEWFONT.FNT", "RUSFONT.FNT"})
    {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> font = ReadContent(name);
        ASSERT_GT(font.size(), 32u);
        FontLayout layout = ReadLayout(font);
        const std::size_t imageStart = 32 + 32 * std::size_t(layout.glyphs) + 8 * std::size_t(layout.kerns);
        ASSERT_EQ(font.size(), imageStart + layout.imageSize);

        // The same call the font loader makes.
        D3DXIMAGE_INFO info{};
        Microsoft::WRL::ComPtr<IDirect3DTexture9> texture;
        HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            m_Device.device.Get(), font.data() + imageStart, layout.imageSize, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0, &info,
            nullptr, &texture);
        ASSERT_EQ(hr, D3D_OK);
        EXPECT_EQ(info.Width, 512u);
        EXPECT_EQ(info.Height, 512u);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);

        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Texel by texel equal to the file's own top-left-first pixels: nothing flipped or filtered.
        const std::uint8_t* pixels = font.data() + imageStart + 18;
        int mismatches = 0;
        for (int y = 0; y < 512; ++y)
        {
            const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch;
            mismatches += std::memcmp(row, pixels + y * 512 * 4, 512 * 4) != 0;
        }
        texture->UnlockRect(0);
        EXPECT_EQ(mismatches, 0);

        // Glyph 'A' (code 65) has ink in its cell.
        std::int32_t x = 0, y = 0, w = 0, h = 0;
        for (std::uint32_t i = 0; i < layout.glyphs; ++i)
        {
            const std::uint8_t* record = font.data() + 32 + 32 * i;
            if (record[0] != 'A')
                continue;
            std::memcpy(&x, record + 12, 4);
            std::memcpy(&y, record + 16, 4);
            std::memcpy(&w, record + 20, 4);
            std::memcpy(&h, record + 24, 4);
        }
        ASSERT_GT(w, 0);
        int maxAlpha = 0;
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col)
                maxAlpha = std::max<int>(maxAlpha, pixels[(row * 512 + col) * 4 + 3]);
        EXPECT_EQ(maxAlpha, 255);
    }
}

TEST_F(ContentImageTest, LoadingPictureLoadsAtItsOwnSize)
{
    std::vector<std::uint8_t> picture = ReadContent("Loading.jpg");
    ASSERT_FALSE(picture.empty());
    D3DXIMAGE_INFO info{};
    Microsoft::WRL::ComPtr<IDirect3DTexture9> texture;
    HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(m_Device.device.Get(), picture.data(), UINT(picture.size()),
                                                     D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                     D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &texture);
    ASSERT_EQ(hr, D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    // Shown 1:1 and centred on a 1920 x 1080 screen it must end above the percentage text.
    EXPECT_LE((1080 - int(info.Height)) / 2 + int(info.Height), 810);
    EXPECT_LE(int(info.Width), 1920);
}

} // namespace
