/*
 * Checks how LoadOverlayRect turns tuning values, named by a prefix and a field, into one textured
 * rectangle. Most tests hand it a map in place of the tuning control and a lambda in place of the
 * drawing, so they see which values it creates and which arguments a draw receives. The last test
 * uses the real tuning control and the built-in drawing on a Direct3D 9 device and reads the
 * pixels back. Window, device and texture are shared by the suite, while tuning values and
 * recorded draws start empty in each test.
 */
#include "Engine/CDeviceStateCache.h"
#include "Engine/OverlayRect.h"
#include "Engine/TuningControl.h"
#include "Engine/TuningLeaf.h"

#include "Support/LogWatch.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// Tuning values as a flat map; remembers which names were created.
class FakeTuning
{
  public:
    // Creates a missing value with the fallback and notes its name. The pointer leads into the
    // map, whose elements do not move when others are added, so it stays valid while further
    // values are created.
    float* GetFloat(const std::string& path, float fallback)
    {
        auto it = m_Values.find(path);
        if (it == m_Values.end())
        {
            m_Created.push_back(path);
            it = m_Values.emplace(path, fallback).first;
        }
        return &it->second;
    }

    std::map<std::string, float> m_Values;
    // Values a test puts into m_Values directly do not appear here, so the list shows just what
    // the code under test asked for and did not find, in that order.
    std::vector<std::string> m_Created;
};

// The fields stand in the order of the draw callback's arguments, because the fixture fills them
// by position. The pointers are only compared and hold no reference.
struct DrawCall
{
    IDirect3DDevice9* device;
    RECT rect;
    IDirect3DBaseTexture9* texture;
    BYTE alpha;
    D3DBLEND source, destination;
    bool blend;
    D3DCOLOR colour;
};

class OverlayRect : public testing::Test
{
  protected:
    // One device for the whole suite: creating it is the slow part.
    static void SetUpTestSuite()
    {
        s_pWindow = new TestWindow(64, 64);
        s_pDevice = new TestDevice();
        // If the device or the texture cannot be made, s_Texture stays null and SetUp reports it.
        if (CreateTestDevice(s_pWindow->GetHwnd(), 64, 64, *s_pDevice))
            s_pDevice->device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &s_Texture, nullptr);
    }

    static void TearDownTestSuite()
    {
        // Released in reverse order of creation: the texture before its device, the device before
        // its window. Being static, the texture would otherwise live on until the program ends.
        s_Texture.Reset();
        delete s_pDevice;
        delete s_pWindow;
    }

    // A fatal failure here makes gtest leave out the test body, so the tests can rely on the
    // texture and its device.
    void SetUp() override { ASSERT_NE(s_Texture.Get(), nullptr); }

    void Load(const std::string& prefix, IDirect3DBaseTexture9* texture)
    {
        LoadOverlayRect(texture, m_Tuning, prefix,
                        [this](IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* t, BYTE alpha,
                               D3DBLEND source, D3DBLEND destination, bool blend, D3DCOLOR colour) {
                            m_Draws.push_back({device, rect, t, alpha, source, destination, blend, colour});
                        });
    }

    static TestWindow* s_pWindow;
    static TestDevice* s_pDevice;
    static ComPtr<IDirect3DTexture9> s_Texture;
    FakeTuning m_Tuning;
    std::vector<DrawCall> m_Draws;
};
TestWindow* OverlayRect::s_pWindow = nullptr;
TestDevice* OverlayRect::s_pDevice = nullptr;
ComPtr<IDirect3DTexture9> OverlayRect::s_Texture;
} // namespace

TEST_F(OverlayRect, DisabledOverlayCreatesOnlyItsSwitch)
{
    Load("Logo", s_Texture.Get());
    // The switch is created as off, and the other names are not looked up at all while it is off.
    EXPECT_EQ(m_Tuning.m_Created, std::vector<std::string>{"Logo.Enable"});
    EXPECT_TRUE(m_Draws.empty());
    // A prefix ending in a dot names the same values.
    Load("Logo.", s_Texture.Get());
    // Still one name: had the dot been doubled, a second switch "Logo..Enable" would have been
    // created.
    EXPECT_EQ(m_Tuning.m_Created.size(), 1u);
}

TEST_F(OverlayRect, EnabledOverlayCreatesDefaultsAndDraws)
{
    m_Tuning.m_Values["Logo.Enable"] = 1.0f;
    Load("Logo.", s_Texture.Get());
    EXPECT_EQ(m_Tuning.m_Created,
              (std::vector<std::string>{"Logo.X", "Logo.Y", "Logo.Width", "Logo.Height", "Logo.Alpha"}));
    ASSERT_EQ(m_Draws.size(), 1u);
    const DrawCall& d = m_Draws[0];
    // Load passes no device, so the code under test has to find it; it must be the one the texture
    // was made on.
    EXPECT_EQ(d.device, s_pDevice->device.Get());
    EXPECT_EQ(d.texture, s_Texture.Get());
    EXPECT_EQ(d.rect.left, 200);
    EXPECT_EQ(d.rect.top, 10);
    // Right and bottom are position plus size: the defaults 200 and 10 with a size of 300 give 500
    // and 310.
    EXPECT_EQ(d.rect.right, 500);
    EXPECT_EQ(d.rect.bottom, 310);
    EXPECT_EQ(d.alpha, 255);
    EXPECT_EQ(d.source, D3DBLEND_SRCALPHA);
    EXPECT_EQ(d.destination, D3DBLEND_INVSRCALPHA);
    EXPECT_TRUE(d.blend);
    EXPECT_EQ(d.colour, 0xFFFFFFFFu);
}

TEST_F(OverlayRect, ValuesAreTruncatedAndAlphaKeptInItsByte)
{
    // A switch of 0.5 counts as on, so it is not cut to an integer first. Position and size are
    // each truncated towards zero before they are added: 5 + 10 = 15, where 5.9 + 10.7 would have
    // given 16, and -2 + 20 = 18. An alpha of 300 is held at 255 and does not wrap round to 44.
    m_Tuning.m_Values = {{"Sign.Enable", 0.5f}, {"Sign.X", 5.9f},       {"Sign.Y", -2.5f},
                         {"Sign.Width", 10.7f}, {"Sign.Height", 20.2f}, {"Sign.Alpha", 300.0f}};
    Load("Sign", s_Texture.Get());
    ASSERT_EQ(m_Draws.size(), 1u);
    EXPECT_EQ(m_Draws[0].rect.left, 5);
    EXPECT_EQ(m_Draws[0].rect.top, -2);
    EXPECT_EQ(m_Draws[0].rect.right, 15);
    EXPECT_EQ(m_Draws[0].rect.bottom, 18);
    EXPECT_EQ(m_Draws[0].alpha, 255);
    EXPECT_TRUE(m_Tuning.m_Created.empty());
}

TEST_F(OverlayRect, ValuesPastAnyScreenOrNotANumberAreHeldInRange)
{
    // A values file may say "Logo.X 3e9"; converted as it stands that is undefined, and so is a corner past the int
    // range. Positions and sizes are held within 2^24, the opacity within its byte, and NaN counts as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // With both parts held to 16,777,216, a corner reaches 33,554,432 at most, far inside the int
    // range.
    const int limit = 1 << 24;
    struct Case
    {
        float position, size, alpha;
        int left, right;
        BYTE opacity;
    };
    // X and Y get the same value, as do width and height, so left also stands for top and right
    // for bottom. In the fifth row the limits cancel out: -2^24 + 2^24 = 0.
    const Case cases[] = {
        {3e9f, 3e9f, 3e9f, limit, 2 * limit, 255},
        {-3e9f, -3e9f, -3e9f, -limit, -2 * limit, 0},
        {nan, nan, nan, 0, 0, 0},
        {inf, inf, inf, limit, 2 * limit, 255},
        {-inf, inf, -inf, -limit, 0, 0},
        {100.0f, 3e9f, 128.5f, 100, 100 + limit, 128},
        {123.9f, 40.2f, 17.0f, 123, 163, 17},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.position << ", " << c.size << ", " << c.alpha);
        m_Tuning.m_Values = {{"Logo.Enable", 1.0f},  {"Logo.X", c.position},  {"Logo.Y", c.position},
                             {"Logo.Width", c.size}, {"Logo.Height", c.size}, {"Logo.Alpha", c.alpha}};
        // The list lasts for the whole test, so it is emptied to make entry 0 the draw of this
        // case.
        m_Draws.clear();
        Load("Logo", s_Texture.Get());
        ASSERT_EQ(m_Draws.size(), 1u);
        const RECT& rect = m_Draws[0].rect;
        EXPECT_EQ(rect.left, c.left);
        EXPECT_EQ(rect.top, c.left);
        EXPECT_EQ(rect.right, c.right);
        EXPECT_EQ(rect.bottom, c.right);
        EXPECT_EQ(m_Draws[0].alpha, c.opacity);
    }
}

TEST_F(OverlayRect, NoTextureDrawsNothing)
{
    // Switched on, so that the missing texture is the only reason left for not drawing.
    m_Tuning.m_Values["Logo.Enable"] = 1.0f;
    Load("Logo", nullptr);
    EXPECT_TRUE(m_Draws.empty());
}

TEST_F(OverlayRect, TuningValuesPlaceTheTextureDrawnOnTheDevice)
{
    IDirect3DDevice9* device = s_pDevice->device.Get();
    // The suite's texture is never filled, as the other tests only compare its pointer. Here the
    // pixels count, so this test makes a white one.
    ComPtr<IDirect3DTexture9> white;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &white, nullptr), D3D_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(white->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
    {
        // Pitch is in bytes and may exceed the 16 bytes of four pixels, so each row is found by
        // byte offset before the cast.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
        for (int x = 0; x < 4; ++x)
            row[x] = 0xFFFFFFFF;
    }
    white->UnlockRect(0);

    TuningControl tuning;
    ASSERT_TRUE(
        tuning.LoadFromText("Logo.Enable 1\r\nLogo.X 8.7\r\nLogo.Y 16\r\nLogo.Width 24\r\nLogo.Height 8\r\n", 2));
    ComPtr<IDirect3DSurface9> target;
    ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
    std::vector<std::uint32_t> pixels(64 * 64);
    // Drops the top byte, so only the colour is compared: 0 is the cleared black, 0xFFFFFF the
    // texture's white.
    auto at = [&](int x, int y) { return pixels[size_t(y * 64 + x)] & 0xFFFFFF; };

    // The drawing sets its states through the state cache: while the cache works on no device, nothing is drawn.
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->InvalidateDeviceObjects();
    cache->SetDevice(nullptr);
    {
        LogWatch log;
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        LoadOverlayRect(white.Get(), tuning, "Logo");
        device->EndScene();
        EXPECT_NE(log.Added().find("FAILED to draw overlay \"Logo\""), std::string::npos);
        ASSERT_TRUE(ReadBackRenderTarget(device, target.Get(), pixels.data(), 64, 64));
        // (20, 20) lies inside the rectangle drawn further down, so black here means that nothing
        // was drawn.
        EXPECT_EQ(at(20, 20), 0u);
    }

    cache->SetDevice(device);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    LoadOverlayRect(white.Get(), tuning, "Logo");
    device->EndScene();

    // The missing opacity was created with its default, fully opaque.
    ASSERT_TRUE(tuning.Exists("Logo.Alpha"));
    EXPECT_EQ(*tuning.GetValue("Logo.Alpha"), 255.0f);
    ASSERT_TRUE(ReadBackRenderTarget(device, target.Get(), pixels.data(), 64, 64));
    // From (8, 16) to (32, 24): X truncated to 8.
    EXPECT_EQ(at(8, 16), 0xFFFFFFu);
    // Right and bottom are exclusive: (31, 23) is the last pixel inside, and the four points below
    // lie one pixel beyond each side.
    EXPECT_EQ(at(31, 23), 0xFFFFFFu);
    EXPECT_EQ(at(7, 16), 0u);
    EXPECT_EQ(at(32, 20), 0u);
    EXPECT_EQ(at(20, 15), 0u);
    EXPECT_EQ(at(20, 24), 0u);

    // Switched off, nothing is drawn.
    *tuning.GetValue("Logo.Enable") = 0.0f;
    // Cleared again, because the previous draw left white at (20, 20).
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    LoadOverlayRect(white.Get(), tuning, "Logo.");
    device->EndScene();
    ASSERT_TRUE(ReadBackRenderTarget(device, target.Get(), pixels.data(), 64, 64));
    EXPECT_EQ(at(20, 20), 0u);
    // The cache is a single shared instance, so it must let go of the device before the suite
    // destroys it.
    cache->InvalidateDeviceObjects();
    cache->SetDevice(nullptr);
}
