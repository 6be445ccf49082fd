// The generated content as the programs see it: resources found by the names and types the loaders
// ask for, images that Direct3D's loader reads the way the font and the loading screen use them, the
// fonts through the engine's own font loader and text batch, and the language texts through TinyXML.
#include "TestPaths.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CachedText.h"
#include "Engine/Font.h"
#include "Engine/Log.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <d3dx9.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A file that cannot be opened gives an empty vector rather than an error, so the tests check the
// size before they use the bytes. Binary mode keeps line ends as they are stored, which the
// byte-for-byte comparisons need.
std::vector<std::uint8_t> ReadContent(const std::string& name)
{
    std::ifstream f(std::string(TARNWICK_CONTENT_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Owns a program file mapped for its resources alone, so none of its code runs. Find copies the
// bytes out, so what it returns stays valid after the module is freed.
class ModuleData
{
  public:
    // A failed load leaves a null handle, which the destructor skips. The resource test checks
    // Get() before it searches, because FindResourceA given a null module looks in the running
    // program instead.
    explicit ModuleData(const std::string& path)
        : m_hModule(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~ModuleData()
    {
        if (m_hModule)
            FreeLibrary(m_hModule);
    }
    // A copy would hold the same handle, and the two destructors would free it twice.
    ModuleData(const ModuleData&) = delete;
    ModuleData& operator=(const ModuleData&) = delete;

    HMODULE Get() const { return m_hModule; }

    // The resource's bytes; empty when FindResource does not find it.
    std::vector<std::uint8_t> Find(LPCSTR name, LPCSTR type) const
    {
        // Name and type can each be a string or an integer from MAKEINTRESOURCEA. Windows ignores
        // case in string names, so "newfont.fnt" finds a resource stored as "NEWFONT.FNT".
        HRSRC info = FindResourceA(m_hModule, name, type);
        if (!info)
            return {};
        HGLOBAL handle = LoadResource(m_hModule, info);
        // The pointer leads into the mapped module and needs no unlocking, but it dies with
        // FreeLibrary; hence the copy in the return below.
        const auto* data = static_cast<const std::uint8_t*>(LockResource(handle));
        if (!data)
            return {};
        return {data, data + SizeofResource(m_hModule, info)};
    }

  private:
    HMODULE m_hModule;
};

// One lookup in one program, paired with the content file whose bytes it must return.
struct ResourceCase
{
    const char* program;
    // May be an integer id packed into the pointer, which must not be read as text; the test's
    // trace prints the file name instead.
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
    {kPlayer, "DIFFUSE.XML", RT_RCDATA, "effects/DIFFUSE.XML"},
    {kPlayer, "RIVERDIFFUSEBUMP.XML", RT_RCDATA, "effects/RIVERDIFFUSEBUMP.XML"},
    {kPlayer, "BUMPVS.LUA", RT_RCDATA, "effects/BUMPVS.LUA"},
    {kSettings, MAKEINTRESOURCEA(11), RT_RCDATA, "Languages.xml"},
    {kSettings, MAKEINTRESOURCEA(150), "JPEGFILE", "Preview.jpg"},
};

// A module that does not load or an empty content file ends the test at once, while bytes that
// differ are reported and the loop goes on to the next case.
TEST(EmbeddedContentTest, EveryResourceIsFoundUnderItsNameAndHoldsTheGeneratedFile)
{
    for (const ResourceCase& c : kResources)
    {
        SCOPED_TRACE(std::string(c.program) + " / " + c.file);
        ModuleData module(c.program);
        ASSERT_NE(module.Get(), nullptr);
        std::vector<std::uint8_t> expected = ReadContent(c.file);
        // Without this check a missing content file and a missing resource would both give empty
        // vectors and compare equal.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(module.Find(c.name, c.type), expected);
    }
}

TEST(EmbeddedContentTest, BuildHashEndsAtItsNul)
{
    ModuleData player(kPlayer);
    std::vector<std::uint8_t> hash = player.Find("BUILDHASH", RT_RCDATA);
    ASSERT_FALSE(hash.empty());
    // The terminator is stored as part of the resource, so the bytes can be used as a C string
    // without a copy.
    EXPECT_EQ(hash.back(), 0);
    // strlen stops at the first NUL, so at least seven characters must come before any zero byte,
    // which makes the resource eight bytes or longer.
    EXPECT_GE(std::strlen(reinterpret_cast<const char*>(hash.data())), 7u);
}

// Gives each test a window and device of its own. The device is declared after the window and is
// therefore destroyed first, while its window still exists.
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

// Reads up to byte 31, so the caller must first check that the font has at least 32 bytes. memcpy
// avoids any demand on the alignment of the data.
FontLayout ReadLayout(const std::vector<std::uint8_t>& font)
{
    FontLayout layout;
    // The image size comes before the two counts in the file, unlike the order of the struct's
    // fields.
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
        // The image follows a 32-byte header, 32 bytes per glyph and 8 per kerning pair. With 159
        // glyphs and 10 pairs, for example, it would start at 32 + 5088 + 80 = 5200.
        const std::size_t imageStart = 32 + 32 * std::size_t(layout.glyphs) + 8 * std::size_t(layout.kerns);
        // Exact equality rules out padding and trailing bytes, and it keeps the later reads of
        // glyph records and pixels within the vector.
        ASSERT_EQ(font.size(), imageStart + layout.imageSize);

        // The same call the font loader makes.
        D3DXIMAGE_INFO info{};
        Microsoft::WRL::ComPtr<IDirect3DTexture9> texture;
        // D3DX_DEFAULT takes the size from the image and rounds it up to a power of two. 512
        // already is one, so nothing is rescaled and the texels can be compared exactly.
        HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            m_Device.device.Get(), font.data() + imageStart, layout.imageSize, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, D3DX_FILTER_BOX, 0, &info,
            nullptr, &texture);
        ASSERT_EQ(hr, D3D_OK);
        // info describes the image in the file, not the texture made from it.
        EXPECT_EQ(info.Width, 512u);
        EXPECT_EQ(info.Height, 512u);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);

        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Texel by texel equal to the file's own top-left-first pixels: nothing flipped or filtered.
        const std::uint8_t* pixels = font.data() + imageStart + 18;
        // Counts rows that differ, not texels. The 18 bytes skipped to reach the pixels are the
        // TGA header.
        int mismatches = 0;
        for (int y = 0; y < 512; ++y)
        {
            const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch;
            // Rows are compared one at a time because Pitch may be larger than the 2048 bytes that
            // 512 texels of 4 bytes take up.
            mismatches += std::memcmp(row, pixels + y * 512 * 4, 512 * 4) != 0;
        }
        texture->UnlockRect(0);
        EXPECT_EQ(mismatches, 0);

        // Glyph 'A' (code 65) has ink in its cell.
        std::int32_t x = 0, y = 0, w = 0, h = 0;
        // The cell's x, y, width and height sit at bytes 12, 16, 20 and 24 of the 32-byte record.
        // If no record matches, w stays 0 and the assertion after the loop stops the test.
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
        // Each pixel is stored as blue, green, red, alpha, so alpha is byte 3. For row 2, column 5
        // the index is (2 * 512 + 5) * 4 + 3 = 4119.
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col)
                maxAlpha = std::max<int>(maxAlpha, pixels[(row * 512 + col) * 4 + 3]);
        EXPECT_EQ(maxAlpha, 255);
    }
}

// The texture itself may be rounded up to powers of two, so the checks use the picture's own size
// from info.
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
    // The height check above allows up to 541: (1080 - 541) / 2 is 269 in whole numbers, and 269 +
    // 541 = 810, while 542 gives 811.
    EXPECT_LE(int(info.Width), 1920);
}

// --- Fonts through the engine's loader ----------------------------------------------------------------

constexpr int kShotWidth = 1024;
// Leaves room for both lines: the second starts at 60, is 43 high and may smear by one pixel, so
// it ends at 104.
constexpr int kShotHeight = 112;

// One device for the program, installed in the device state cache that the font and the text batch draw
// through; kept to the end so the pooled buffers never outlive it.
IDirect3DDevice9* GetContentDevice()
{
    static TestWindow* window = nullptr;
    static TestDevice* device = nullptr;
    if (!device)
    {
        window = new TestWindow(kShotWidth, kShotHeight);
        device = new TestDevice;
        if (!CreateTestDevice(window->GetHwnd(), kShotWidth, kShotHeight, *device))
            return nullptr;
    }
    // Runs on each call and not only the first, so a device put into the cache in between is
    // replaced before the next font test draws.
    CDeviceStateCache::GetInstance()->SetDevice(device->device.Get());
    return device->device.Get();
}

// Returns what was added after the log had the given length; a log grown from 120 to 150
// characters yields the last 30. The size test matters because substr throws when start lies
// beyond the end.
std::string LogSince(size_t start)
{
    std::string text = g_MainLog.GetText();
    return text.size() > start ? text.substr(start) : std::string();
}

struct FontCase
{
    const char* resource;
    const char* file;
    // One line in the font's own code page: Windows-1252 for the Western font, 1251 for the Russian one.
    const char* line;
};

// The literals are split after some escapes because a hex escape takes in every hex digit that
// follows: "\xDF" joined directly to "e" would be read as one oversized character.
const FontCase kFonts[] = {
    {"NEWFONT.FNT", "NEWFONT.FNT",
     "Loading... 42% - Gr\xFC\xDF"
     "e, Fa\xE7"
     "ade: \xC0\xC9\xCE\xD5\xDC \xE0\xE9\xEE\xF5\xFC AV"},
    {"rusfont.fnt", "RUSFONT.FNT",
     "\xC7\xE0\xE3\xF0\xF3\xE7\xEA\xE0... 42% - \xD1\xEF\xF0\xE0\xE2\xEA\xE0, \xC2\xFB\xF5\xEE\xE4, "
     "\xCC\xF3\xE7\xFB\xEA\xE0"},
};

// Unlike the image tests, these share the single device from GetContentDevice, so this fixture
// neither owns nor releases it.
class ContentFontTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_pDevice = GetContentDevice();
        ASSERT_NE(m_pDevice, nullptr);
    }

    // As Font::LoadFromResource does it, but from the player's resources rather than this program's.
    bool Load(Font& font, const FontCase& c)
    {
        ModuleData player(kPlayer);
        std::vector<std::uint8_t> bytes = player.Find(c.resource, RT_RCDATA);
        // False covers both a resource that is not found and a font that the loader rejects.
        return !bytes.empty() && font.LoadFromMemory(bytes.data(), bytes.size());
    }

    IDirect3DDevice9* m_pDevice = nullptr;
};

TEST_F(ContentFontTest, BothFontsLoadWithTheirGlyphSetLineHeightAndKerning)
{
    for (const FontCase& c : kFonts)
    {
        SCOPED_TRACE(c.file);
        // Marks the log's length before loading, so that messages from earlier tests or from the
        // other font are not counted.
        const size_t logStart = g_MainLog.GetText().size();
        Font font;
        ASSERT_TRUE(Load(font, c));
        EXPECT_EQ(LogSince(logStart), "");
        EXPECT_EQ(font.GetLineHeight(), 43u);
        ASSERT_NE(font.GetTexture(), nullptr);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(font.GetTexture()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, 512u);
        EXPECT_EQ(desc.Height, 512u);

        int valid = 0;
        size_t kerned = 0;
        for (int code = 0; code < 256; ++code)
        {
            // Where char is signed, codes from 128 up arrive as negative values, so this loop also
            // checks that GetGlyph handles the upper half of the code page.
            const FontGlyph* glyph = font.GetGlyph(char(code));
            ASSERT_NE(glyph, nullptr);
            // 32 to 126 gives 95 codes and 192 to 255 gives 64, together the 159 counted below.
            // Codes 127 to 191 must be present as entries but marked not valid.
            const bool expected = (code >= 32 && code <= 126) || code >= 192;
            EXPECT_EQ(glyph->valid, expected) << code;
            if (!glyph->valid)
                continue;
            ++valid;
            kerned += glyph->kerning.size();
            EXPECT_EQ(glyph->height, 43.0f) << code;
            EXPECT_GT(glyph->advance, 0.0f) << code;
        }
        EXPECT_EQ(valid, 159);

        // Every pair of the file lands in a glyph's map, and the classic pair pulls together.
        std::vector<std::uint8_t> file = ReadContent(c.file);
        ASSERT_GT(file.size(), 32u);
        const FontLayout layout = ReadLayout(file);
        EXPECT_GT(layout.kerns, 0u);
        EXPECT_EQ(font.GetKerningPairs().size(), layout.kerns);
        // kerned sums the maps of valid glyphs only, so a pair that was dropped, overwritten or
        // filed under an invalid glyph would leave the sum short.
        EXPECT_EQ(kerned, layout.kerns);
        auto av = font.GetGlyph('A')->kerning.find('V');
        ASSERT_NE(av, font.GetGlyph('A')->kerning.end());
        EXPECT_LT(av->second, 0);
    }
}

// One line of each font drawn by the text batch as the player draws it (linear filtering, white), kept as
// "FontScreenshot.png" in the run folder for a person to look at.
TEST_F(ContentFontTest, OneLineOfEachFontInksItsBoxAndNothingElse)
{
    // Declared before the texts, which are given pointers to them, so the fonts are destroyed
    // last.
    Font fonts[2];
    CachedText texts[2];
    const float x = 8.0f;
    // With 43-pixel lines and one pixel of smear the boxes cover rows 7 to 52 and 59 to 104, so
    // they never overlap.
    const float ys[2] = {8.0f, 60.0f};
    int widths[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(Load(fonts[i], kFonts[i])) << kFonts[i].file;
        texts[i].SetFont(&fonts[i]);
        // The returned width fixes the right edge of the line's box in all the pixel checks below.
        widths[i] = texts[i].AddText(kFonts[i].line, x, ys[i], 1, 1, 1, 1, 1.0f);
        ASSERT_LT(x + widths[i], kShotWidth) << kFonts[i].file;
        // Every character of the line has a glyph, so none is skipped silently.
        for (const char* p = kFonts[i].line; *p; ++p)
            EXPECT_TRUE(fonts[i].GetGlyph(*p)->valid) << kFonts[i].file << " " << int(static_cast<unsigned char>(*p));
    }

    // Clears to black with zero alpha, so any colour found later was drawn by the texts.
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_pDevice->BeginScene(), D3D_OK);
    for (CachedText& text : texts)
        text.Draw();
    m_pDevice->EndScene();

    Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
    // The back buffer is read before any Present, which may leave its contents undefined.
    ASSERT_EQ(m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf()), D3D_OK);
    EXPECT_EQ(D3DXSaveSurfaceToFileA("FontScreenshot.png", D3DXIFF_PNG, back.Get(), nullptr, nullptr), D3D_OK);
    std::vector<std::uint32_t> pixels(size_t(kShotWidth) * kShotHeight);
    ASSERT_TRUE(ReadBackRenderTarget(m_pDevice, back.Get(), pixels.data(), kShotWidth, kShotHeight));
    // The mask drops the alpha byte, so 0xFF000000 counts as dark. Pixel (8, 60) is found at 60 *
    // 1024 + 8 = 61448.
    auto lit = [&](int px, int py) { return (pixels[size_t(py) * kShotWidth + px] & 0xFFFFFFu) != 0; };

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(kFonts[i].file);
        const int left = int(x), top = int(ys[i]), right = left + widths[i], bottom = top + 43;
        int ink = 0, first = kShotWidth, last = -1;
        for (int py = top; py <= bottom; ++py)
            for (int px = left; px <= right; ++px)
                if (lit(px, py))
                {
                    ++ink;
                    first = std::min(first, px);
                    last = std::max(last, px);
                }
        // Bold glyphs cover a good part of their box, from the first character to the last.
        EXPECT_GT(ink, (right - left) * 43 / 20);
        // The tolerances at both ends leave room for the blank margin a glyph may have inside its
        // cell.
        EXPECT_LT(first, left + 8);
        EXPECT_GT(last, right - 12);
    }
    // Nothing outside the two lines' boxes, give or take the pixel that filtering smears.
    int stray = 0;
    for (int py = 0; py < kShotHeight; ++py)
        for (int px = 0; px < kShotWidth; ++px)
        {
            bool inside = false;
            for (int i = 0; i < 2; ++i)
                inside = inside || (px >= int(x) - 1 && px <= int(x) + widths[i] + 1 && py >= int(ys[i]) - 1 &&
                                    py <= int(ys[i]) + 44);
            stray += !inside && lit(px, py);
        }
    EXPECT_EQ(stray, 0);
    // Drawing has to undo whatever state changes it pushed, or they would carry over into later
    // draws on the shared device.
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetUndoDepth(), 0);
}

// --- Language texts through TinyXML ------------------------------------------------------------------

const char* const kLanguageTags[] = {"ru", "en", "de", "fr"};

// The embedded document parsed as the language table does it: the resource's bytes as a string,
// encoding left to the parser.
bool ParseLanguages(const std::vector<std::uint8_t>& bytes, TiXmlDocument& document)
{
    // The string adds the terminating NUL that Parse reads up to; the resource's bytes need not
    // end in one.
    const std::string text(bytes.begin(), bytes.end());
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return !document.Error();
}

// Returns the first block with the tag, or null. The element belongs to the document and must not
// be used after the document is gone.
const TiXmlElement* FindBlock(const TiXmlElement* root, const std::string& tag)
{
    for (const TiXmlElement* block = root->FirstChildElement("TextBlock"); block;
         block = block->NextSiblingElement("TextBlock"))
    {
        // Attribute gives null when the attribute is absent, and comparing a std::string with null
        // is undefined, so name is tested first.
        const char* name = block->Attribute("Tag");
        if (name && tag == name)
            return block;
    }
    return nullptr;
}

// The keys are the Tag values of the Var elements to look for within the named block.
struct LanguageCase
{
    const char* program;
    LPCSTR resource;
    const char* block;
    std::vector<std::string> keys;
};

TEST(ContentLanguagesTest, EachProgramsDocumentParsesAndTranslatesItsKeysIntoAllFourLanguages)
{
    const LanguageCase cases[] = {
        {kPlayer,
         MAKEINTRESOURCEA(111),
         "Screensaver",
         {"", "- Help", "- Mute", "Loading... %.1i%%", "This screensaver will now exit.", "Not enough memory.",
          "Settings...", "Run at Windows startup", "Enable music", "Exit"}},
        {kSettings, MAKEINTRESOURCEA(11), "Screensaver Settings Dialog", {"OK", "Cancel", "Video mode selection"}},
    };
    for (const LanguageCase& c : cases)
    {
        SCOPED_TRACE(c.block);
        ModuleData module(c.program);
        std::vector<std::uint8_t> bytes = module.Find(c.resource, RT_RCDATA);
        ASSERT_FALSE(bytes.empty());
        TiXmlDocument document("Languages.xml");
        ASSERT_TRUE(ParseLanguages(bytes, document)) << document.ErrorDesc() << " at row " << document.ErrorRow();
        const TiXmlElement* root = document.FirstChildElement("Root");
        ASSERT_NE(root, nullptr);

        std::vector<std::string> tags;
        const TiXmlElement* languages = root->FirstChildElement("Languages");
        ASSERT_NE(languages, nullptr);
        for (const TiXmlElement* language = languages->FirstChildElement("Language"); language;
             language = language->NextSiblingElement("Language"))
        {
            const char* tag = language->Attribute("Tag");
            // A missing tag is recorded as an empty string, so it shows up as a difference in the
            // list comparison after the loop.
            tags.push_back(tag ? tag : "");
            unsigned codepage = 0;
            const char* number = language->Attribute("Codepage");
            ASSERT_NE(number, nullptr);
            EXPECT_EQ(std::sscanf(number, "%u", &codepage), 1);
            EXPECT_EQ(codepage, tags.back() == "ru" ? 1251u : 1252u);
        }
        // Comparing whole vectors checks the order as well as the set, so an extra, missing or
        // moved language fails.
        EXPECT_EQ(tags, std::vector<std::string>(std::begin(kLanguageTags), std::end(kLanguageTags)));

        const TiXmlElement* block = FindBlock(root, c.block);
        ASSERT_NE(block, nullptr);
        for (const std::string& key : c.keys)
        {
            SCOPED_TRACE(key);
            const TiXmlElement* var = block->FirstChildElement("Var");
            // Walks past Var elements that have no Tag or another one; running out leaves var null
            // for the assertion below.
            while (var && (!var->Attribute("Tag") || key != var->Attribute("Tag")))
                var = var->NextSiblingElement("Var");
            ASSERT_NE(var, nullptr);
            for (const char* tag : kLanguageTags)
            {
                const TiXmlElement* string = var->FirstChildElement("String");
                while (string && (!string->Attribute("Lang") || std::string(tag) != string->Attribute("Lang")))
                    string = string->NextSiblingElement("String");
                ASSERT_NE(string, nullptr) << tag;
                const char* text = string->Attribute("Text");
                ASSERT_NE(text, nullptr) << tag;
                // The key doubles as the English text, so that must match exactly, while for the
                // other languages it is enough that a text is there. Comparing with a std::string
                // compares characters, not pointers.
                if (std::string(tag) == "en" || key.empty())
                    EXPECT_EQ(text, key) << tag;
                else
                    EXPECT_NE(std::string(text), "") << tag;
            }
        }
    }
}

} // namespace
