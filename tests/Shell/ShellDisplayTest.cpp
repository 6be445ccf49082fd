// Display mode selection and the fixed texture filtering on the Wine device.
#include "ShellTestApp.h"

#include "Engine/AlphaMap.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/DiffuseAlphaMap.h"
#include "Engine/Font.h"
#include "Engine/LightMap.h"

#include <gtest/gtest.h>

#include <cstring>

// Runs the shell on a small windowed device and checks display mode choice, sampler filters, fixed
// render states, resizing and the overlay text scale. SetUp gives each test a fresh app; the test
// then edits its settings, caps or adapter table, calls a shell method and reads the result from
// the app's fields, the state cache, the device or the log. The mip level counts are globals that
// outlive the app, so TearDown sets them back to 1. The filter test adds a table of caps, adapter
// ids and expected filters on top of the same fixture.
class ShellDisplay : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_pPlaces = std::make_unique<ShellPlaces>();
        m_pApp = std::make_unique<ShellTestApp>("/s");
        m_pApp->m_dwCreationWidth = 320;
        m_pApp->m_dwCreationHeight = 240;
        // The 3 is the level count that the render state test later expects from GetMipMapNumber
        // and from the four texture kinds.
        m_pApp->tuningText = "Windowed 1 (bool)\nMipMapNumber 3 <0, 16> (int)\n";
        ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
        // The mode tests use the indices 0 and 1, so with a single mode they could not tell a
        // choice from the fallback.
        ASSERT_GE(m_pApp->m_Adapters[0].devices[0].dwNumModes, 2u);
        // The filtering test overwrites the caps in the app; TearDown puts this copy back before
        // it releases the device.
        m_SavedCaps = m_pApp->m_d3dCaps;
    }

    void TearDown() override
    {
        // The texture kinds start every other test with their one level.
        g_nDiffuseMipLevels = g_nDiffuseAlphaMipLevels = 1;
        LightMap::SetMipLevels(1);
        AlphaMap::SetMipLevels(1);
        m_pApp->m_d3dCaps = m_SavedCaps;
        if (m_pApp->m_hWnd)
            SendMessageA(m_pApp->m_hWnd, WM_CLOSE, 0, 0);
        // The device goes while the app object still exists, and the app is reset before the
        // places it was created after.
        m_pApp->ReleaseDeviceAndDestroyWindow();
        DrainShellMessages();
        m_pApp.reset();
        m_pPlaces.reset();
    }

    // The reference points into the app's adapter table, so it shows later changes to that entry.
    const D3DModeInfo& Mode(uint32_t adapter, uint32_t index) const
    {
        return m_pApp->m_Adapters[adapter].devices[0].modes[index];
    }
    uint32_t CurrentModeIndex(uint32_t adapter) const { return m_pApp->m_Adapters[adapter].devices[0].dwCurrentMode; }
    // Writes the three settings that name a wanted mode. The suffix picks whose they are: "" fills
    // ModeWidth, ModeHeight and ModeFormat for all adapters, "1" fills ModeWidth1, ModeHeight1 and
    // ModeFormat1 for adapter 1.
    void Want(const char* suffix, const D3DModeInfo& mode)
    {
        m_pApp->m_Settings.Get(std::string("ModeWidth") + suffix) = NodeValue(static_cast<int>(mode.Width));
        m_pApp->m_Settings.Get(std::string("ModeHeight") + suffix) = NodeValue(static_cast<int>(mode.Height));
        m_pApp->m_Settings.Get(std::string("ModeFormat") + suffix) = NodeValue(static_cast<int>(mode.Format));
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> m_pApp;
    D3DCAPS9 m_SavedCaps;
};
TEST_F(ShellDisplay, TheWantedModeBecomesTheAdaptersCurrentMode)
{
    // With at least two modes the last index is 1 or more, so falling back to index 0 cannot pass
    // for a match.
    const uint32_t last = m_pApp->m_Adapters[0].devices[0].dwNumModes - 1;
    Want("", Mode(0, last));
    // Marked just before the call, so that the log lines written by Create are not searched.
    ShellLogMark mark;
    m_pApp->SelectDisplayMode(0);
    EXPECT_EQ(CurrentModeIndex(0), last);
    const std::string log = mark.Since();
    char expected[128];
    // The text stops after the second x, as in "640x480x", so what the log writes behind it is not
    // compared.
    std::snprintf(expected, sizeof(expected), "Setting video mode: %ux%ux", Mode(0, last).Width, Mode(0, last).Height);
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_NE(log.find("Monitor "), std::string::npos);
    EXPECT_NE(log.find("Supported texture formats for "), std::string::npos);
    EXPECT_NE(log.find("Supported depth/stencil buffer formats for "), std::string::npos);
    EXPECT_NE(log.find("Supported render target texture formats for "), std::string::npos);
}

TEST_F(ShellDisplay, AModeTheAdapterDoesNotListSelectsItsFirstMode)
{
    // Height and format stay those of a listed mode; the width alone makes the search fail.
    D3DModeInfo missing = Mode(0, 1);
    missing.Width = 12345;
    Want("", missing);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    m_pApp->m_Adapters[0].devices[0].dwCurrentMode = 1;
    m_pApp->SelectDisplayMode(0);
    EXPECT_EQ(CurrentModeIndex(0), 0u);
}

TEST_F(ShellDisplay, APerMonitorModeOverridesTheGeneralOneForItsAdapterOnly)
{
    // A second adapter like the first, so that both can be asked.
    std::memcpy(&m_pApp->m_Adapters[1], &m_pApp->m_Adapters[0], sizeof(D3DAdapterInfo));
    // The two wishes are opposite: index 1 for every adapter, index 0 for adapter 1. Adapter 1
    // starts at 1, so ending at 0 shows that its own settings won, while adapter 0 ending at 1
    // shows that it ignored them.
    Want("", Mode(0, 1));
    Want("1", Mode(1, 0));
    m_pApp->m_Adapters[1].devices[0].dwCurrentMode = 1;
    m_pApp->SelectDisplayMode(1);
    m_pApp->SelectDisplayMode(0);
    EXPECT_EQ(CurrentModeIndex(1), 0u);
    EXPECT_EQ(CurrentModeIndex(0), 1u);
    // Removes the made-up second adapter before TearDown runs.
    std::memset(&m_pApp->m_Adapters[1], 0, sizeof(D3DAdapterInfo));
}

TEST_F(ShellDisplay, DesktopResolutionAndWallpaperUseTheDesktopMode)
{
    D3DDISPLAYMODE desktop = {};
    ASSERT_EQ(m_pApp->m_pD3D->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    const uint32_t desktopIndex = m_pApp->FindDisplayMode(0, desktop);
    // The wish in the settings is made to differ from the desktop's mode: index 1 when the desktop
    // is at 0, otherwise index 0. Reaching desktopIndex below therefore cannot come from the
    // settings.
    Want("", Mode(0, desktopIndex == 0 ? 1 : 0));

    m_pApp->m_Settings.Get("UseDesktopRes") = NodeValue(1);
    ShellLogMark desktopMark;
    m_pApp->SelectDisplayMode(0);
    EXPECT_EQ(CurrentModeIndex(0), desktopIndex);
    EXPECT_NE(desktopMark.Since().find("Setting desktop resolution: "), std::string::npos) << desktopMark.Since();

    // The wallpaper always takes the desktop's mode, but says "video mode" when the setting is off.
    m_pApp->m_Settings.Get("UseDesktopRes") = NodeValue(0);
    m_pApp->m_bWallpaperMode = true;
    ShellLogMark wallpaperMark;
    m_pApp->SelectDisplayMode(0);
    // Reset before the checks, so TearDown closes an ordinary screensaver even when one of them
    // fails.
    m_pApp->m_bWallpaperMode = false;
    EXPECT_EQ(CurrentModeIndex(0), desktopIndex);
    EXPECT_NE(wallpaperMark.Since().find("Setting video mode: "), std::string::npos);
}

// One row of the filtering test: what the adapter reports, what the setting says, and the filters
// that must result on all eight samplers.
struct FilterCase
{
    const char* name;
    DWORD filterCaps;
    DWORD textureCaps;
    DWORD deviceId;
    // Stored as it is in DisableAnisotropicFiltering: 1 forbids anisotropic filtering even where
    // the caps offer it.
    int disableAnisotropic;
    DWORD mag, min, mip; // 0xEE: left as it was
};

// A marker for the table only; the test turns it into D3DTEXF_NONE, the value each sampler is
// given beforehand.
constexpr DWORD kUnchanged = 0xEE;
constexpr DWORD kAllFilters = D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                              D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFPOINT |
                              D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT;
// Linear and point remain for magnifying and minifying, so the next best choice is linear.
constexpr DWORD kNoAnisotropic = kAllFilters & ~(D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFANISOTROPIC);

class ShellTextureFiltering : public ShellDisplay, public testing::WithParamInterface<FilterCase>
{
};

// Sets all samplers to no filtering, applies one row's caps, adapter id and setting, and compares
// the filters afterwards. A filter the shell leaves alone still reads D3DTEXF_NONE.
TEST_P(ShellTextureFiltering, FollowsCapsSettingAndAdapter)
{
    const FilterCase& c = GetParam();
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    for (DWORD sampler = 0; sampler < 8; ++sampler)
    {
        for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
            cache->SetSamplerState(sampler, type, D3DTEXF_NONE);
    }
    // Only the app's copy of the caps changes, so one real device can play every adapter in the
    // table.
    m_pApp->m_d3dCaps.TextureFilterCaps = c.filterCaps;
    m_pApp->m_d3dCaps.TextureCaps = c.textureCaps;
    m_pApp->m_Adapters[0].d3dAdapterIdentifier.DeviceId = c.deviceId;
    m_pApp->m_Settings.Get("DisableAnisotropicFiltering") = NodeValue(c.disableAnisotropic);
    m_pApp->ApplyTextureFiltering();

    auto expected = [](DWORD value) { return value == kUnchanged ? static_cast<DWORD>(D3DTEXF_NONE) : value; };
    for (DWORD sampler = 0; sampler < 8; ++sampler)
    {
        EXPECT_EQ(cache->GetSamplerState(sampler, D3DSAMP_MAGFILTER), expected(c.mag)) << c.name << sampler;
        EXPECT_EQ(cache->GetSamplerState(sampler, D3DSAMP_MINFILTER), expected(c.min)) << c.name << sampler;
        EXPECT_EQ(cache->GetSamplerState(sampler, D3DSAMP_MIPFILTER), expected(c.mip)) << c.name << sampler;
        // The device agrees with the cache.
        DWORD onDevice = 0;
        // Asked from the device itself, since the cache could hold a value that never reached it.
        m_pApp->m_pd3dDevice->GetSamplerState(sampler, D3DSAMP_MAGFILTER, &onDevice);
        EXPECT_EQ(onDevice, expected(c.mag));
        m_pApp->m_pd3dDevice->GetSamplerState(sampler, D3DSAMP_MIPFILTER, &onDevice);
        EXPECT_EQ(onDevice, expected(c.mip));
    }
}

// The ids 0x0028 and 0x00A0 get a point mip filter, their neighbours 0x0027 and 0x00A1 a linear
// one, which pins both edges from both sides. The row noMipmaps offers every mip filter but no
// mipmapped textures, so the mip filter must stay untouched. The names become test names and have
// to be unique.
INSTANTIATE_TEST_SUITE_P(
    Caps, ShellTextureFiltering,
    testing::Values(
        FilterCase{"everything", kAllFilters, D3DPTEXTURECAPS_MIPMAP, 0x1234, 0, D3DTEXF_ANISOTROPIC,
                   D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        FilterCase{"noAnisotropic", kNoAnisotropic, D3DPTEXTURECAPS_MIPMAP, 0x1234, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
                   D3DTEXF_LINEAR},
        FilterCase{"anisotropicSwitchedOff", kAllFilters, D3DPTEXTURECAPS_MIPMAP, 0x1234, 1, D3DTEXF_LINEAR,
                   D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        FilterCase{"pointOnly", D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MIPFPOINT,
                   D3DPTEXTURECAPS_MIPMAP, 0x1234, 0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
        FilterCase{"rivaTnt", kAllFilters, D3DPTEXTURECAPS_MIPMAP, 0x0028, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC,
                   D3DTEXF_POINT},
        FilterCase{"rivaTnt2Ultra", kAllFilters, D3DPTEXTURECAPS_MIPMAP, 0x00A0, 0, D3DTEXF_ANISOTROPIC,
                   D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
        FilterCase{"neighbourId27", kAllFilters, D3DPTEXTURECAPS_MIPMAP, 0x0027, 0, D3DTEXF_ANISOTROPIC,
                   D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        FilterCase{"neighbourIdA1", kAllFilters, D3DPTEXTURECAPS_MIPMAP, 0x00A1, 0, D3DTEXF_ANISOTROPIC,
                   D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        FilterCase{"noMipmaps", kAllFilters, 0, 0x1234, 0, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, kUnchanged},
        FilterCase{"noFilters", 0, D3DPTEXTURECAPS_MIPMAP, 0x1234, 0, kUnchanged, kUnchanged, kUnchanged}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST_F(ShellDisplay, FixedRenderStatesReachTheDeviceAndTheMipCountIsTaken)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // These two states start with values other than the expected ones, so they pass only if the
    // call really writes them.
    cache->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    cache->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_pApp->ApplyTextureFiltering();
    const struct
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } expected[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_RANGEFOGENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    for (const auto& e : expected)
    {
        // A start value that no row expects, so a query that fills in nothing cannot pass.
        DWORD onDevice = 0xFFFFFFFF;
        m_pApp->m_pd3dDevice->GetRenderState(e.state, &onDevice);
        EXPECT_EQ(onDevice, e.value) << e.state;
        EXPECT_EQ(cache->GetRenderState(e.state), e.value) << e.state;
    }
    EXPECT_EQ(m_pApp->GetMipMapNumber(), 3);
    // Every texture kind that loads from the scene creates its textures with that many levels.
    EXPECT_EQ(g_nDiffuseMipLevels, 3u);
    EXPECT_EQ(g_nDiffuseAlphaMipLevels, 3u);
    EXPECT_EQ(LightMap::GetMipLevels(), 3u);
    EXPECT_EQ(AlphaMap::GetMipLevels(), 3u);

    // 0 (the shipped value) asks for full chains; a negative value falls back to that with a log line.
    for (const float value : {0.0f, -2.0f})
    {
        *m_pApp->m_Tuning.GetValue("MipMapNumber") = value;
        // A new mark for each value: the error must appear for -2 and must be absent for 0, though
        // both end with 0 levels.
        ShellLogMark mark;
        m_pApp->ApplyTextureFiltering();
        EXPECT_EQ(g_nDiffuseMipLevels, 0u) << value;
        EXPECT_EQ(g_nDiffuseAlphaMipLevels, 0u) << value;
        EXPECT_EQ(mark.Since().find("Error: MipMapNumber") != std::string::npos, value < 0.0f) << mark.Since();
    }
}

TEST_F(ShellDisplay, ResizeResetsTheDeviceToTheClientSize)
{
    // SetWindowPos takes the outer size, so the 200 expected below also relies on the client area
    // being as wide as the window.
    SetWindowPos(m_pApp->m_hWnd, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Changed on purpose: D3DCMP_GREATER afterwards shows that the fixed render states are applied
    // again along with the reset.
    CDeviceStateCache::GetInstance()->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    m_pApp->ResizeToClient();
    EXPECT_EQ(m_pApp->m_d3dpp.BackBufferWidth,
              static_cast<UINT>(m_pApp->m_rcWindowClient.right - m_pApp->m_rcWindowClient.left));
    EXPECT_EQ(m_pApp->m_d3dpp.BackBufferWidth, 200u);
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetRenderState(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATER));
}

TEST_F(ShellDisplay, OverlayFontFollowsTheLanguageAndTheBackBufferWidth)
{
    struct Case
    {
        UINT width;
        float factor;
    } cases[] = {{640, 1.5f}, {800, 1.35f}, {1024, 1.2f}, {1280, 1.1f}, {1920, 1.0f}};
    for (const Case& c : cases)
    {
        // Only the stored parameter changes and no device is reset; SetupOverlayFont takes the
        // width from there.
        m_pApp->m_d3dpp.BackBufferWidth = c.width;
        // Held at 1 so that the width's factor and the font's line height alone decide the result.
        m_pApp->m_ScreenScale[1] = 1.0f;
        m_pApp->SetupOverlayFont();
        // Read after the call, from the font that the call has set up.
        const uint32_t lineHeight = m_pApp->m_pOverlayFont->GetLineHeight();
        ASSERT_GT(lineHeight, 0u);
        // The text is scaled to 15 units per line, times the factor for the width. With a line
        // height of 20 and a width of 800 that gives 15 / 20 * 1.35 = 1.0125.
        EXPECT_FLOAT_EQ(m_pApp->m_TextScale, 15.0f / static_cast<float>(lineHeight) * c.factor) << c.width;
    }
}
