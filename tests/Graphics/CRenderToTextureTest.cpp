// Render targets on a real device under Wine: sizes on devices with and without the power-of-two restriction,
// rendering into the texture, re-creation after a device reset, and the lifetime of shared depth surfaces.
#include "Engine/CDeviceStateCache.h"
#include "Engine/CRenderToTexture.h"
#include "Engine/CResourceManager.h"
#include "Engine/Log.h"
#include "Support/SuiteDeviceTest.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// Exercises CRenderToTexture on real D3D9 devices: its sizes, its BeginRender and EndRender pair,
// its return after a device reset and its sharing of depth surfaces. Subclasses override the
// protected device calls to change the caps or refuse a step, and the fixture checks the outcome
// through the log, the device's state and the pixels. Log, state cache and resource manager
// outlive each test, so checks use text logged after a remembered position and differences between
// totals. kSize is the side of the back buffer, which also replaces a width or height of 0.
const int kSize = 64;

// A render target that sees the device's texture caps with the power-of-two flag forced on or off.
class CapsRenderTarget : public CRenderToTexture
{
  public:
    explicit CapsRenderTarget(bool pow2) : m_bPow2(pow2) {}

  protected:
    HRESULT ReadDeviceCaps(D3DCAPS9* caps) override
    {
        const HRESULT hr = CRenderToTexture::ReadDeviceCaps(caps);
        // Both flags are cleared first, so the result depends on m_bPow2 and not on the device the
        // test runs on. The other caps stay as the device reported them.
        caps->TextureCaps &= ~(D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
        if (m_bPow2)
            caps->TextureCaps |= D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
        return hr;
    }

  private:
    bool m_bPow2;
};

// A target whose device refuses to take the saved surfaces or the viewport back; the device still receives each
// call, so that a test leaves it as it found it.
class RefusingRenderTarget : public CRenderToTexture
{
  public:
    // Both results start as S_OK, so creation and BeginRender run normally. A test sets one of
    // them just before EndRender to make that restore fail.
    HRESULT surfacesResult = S_OK;
    HRESULT viewportResult = S_OK;

  protected:
    HRESULT SetDeviceSurfaces(IDirect3DSurface9* colour, IDirect3DSurface9* depth) override
    {
        const HRESULT hr = CRenderToTexture::SetDeviceSurfaces(colour, depth);
        // The device has already taken the surfaces here. Only the result handed back to the
        // caller is replaced.
        return FAILED(surfacesResult) ? surfacesResult : hr;
    }
    HRESULT SetDeviceViewport(const D3DVIEWPORT9& viewport) override
    {
        const HRESULT hr = CRenderToTexture::SetDeviceViewport(viewport);
        return FAILED(viewportResult) ? viewportResult : hr;
    }
};

// A target whose device refuses one step of BeginRender once: the depth surface after it took the texture as
// render target 0, or the viewport after it took both surfaces.
class BeginRefusingRenderTarget : public CRenderToTexture
{
  public:
    enum class Refused
    {
        DepthSurface,
        Viewport
    };
    // The device pointer is kept without a reference, so the device must outlive the target.
    BeginRefusingRenderTarget(IDirect3DDevice9* device, Refused refused) : m_pDevice(device), m_Refused(refused) {}

  protected:
    HRESULT SetDeviceSurfaces(IDirect3DSurface9* colour, IDirect3DSurface9* depth) override
    {
        // Passes the call through for the other case, and also once the refusal is over, so that
        // the surfaces can be put back through this same method.
        if (m_Refused != Refused::DepthSurface || m_bDone)
            return CRenderToTexture::SetDeviceSurfaces(colour, depth);
        m_bDone = true;
        // Sets the colour surface alone, which leaves the device halfway: render target 0 has
        // changed and the depth surface has not. BeginRender then has something real to undo.
        m_pDevice->SetRenderTarget(0, colour);
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetDeviceViewport(const D3DVIEWPORT9& viewport) override
    {
        // The viewport does reach the device before the refusal is reported, so the test can see
        // whether the old one comes back.
        const HRESULT hr = CRenderToTexture::SetDeviceViewport(viewport);
        if (m_Refused != Refused::Viewport || m_bDone)
            return hr;
        m_bDone = true;
        return D3DERR_INVALIDCALL;
    }

  private:
    IDirect3DDevice9* m_pDevice;
    Refused m_Refused;
    // Makes the refusal happen once. Without it the calls that restore the device would be refused
    // as well.
    bool m_bDone = false;
};

class RenderTargetTest : public SuiteDeviceTest<kSize, kSize>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        // Taken after the base SetUp, so Logged leaves out whatever was logged while the device
        // was prepared.
        logStart = g_MainLog.GetText().size();
    }

    std::string Logged() const { return g_MainLog.GetText().substr(logStart); }

    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        // Each search starts one character after the last match, so the loop moves on and ends
        // when find gives npos.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    static D3DSURFACE_DESC LevelDesc(IDirect3DTexture9* texture)
    {
        D3DSURFACE_DESC desc = {};
        texture->GetLevelDesc(0, &desc);
        return desc;
    }

    // Reads the whole top level back and picks one pixel from it, row by row, so x and y must lie
    // inside the texture. A failed read is reported, but the function still returns, giving 0 from
    // the zeroed buffer.
    uint32_t TexturePixel(IDirect3DTexture9* texture, int x, int y)
    {
        ComPtr<IDirect3DSurface9> level;
        texture->GetSurfaceLevel(0, level.GetAddressOf());
        const D3DSURFACE_DESC desc = LevelDesc(texture);
        std::vector<uint32_t> pixels(desc.Width * desc.Height);
        EXPECT_TRUE(ReadBackRenderTarget(device, level.Get(), pixels.data(), desc.Width, desc.Height));
        // The top byte of an X8R8G8B8 pixel has no defined content, so it is masked off and the
        // colours compare as 0xRRGGBB.
        return pixels[y * desc.Width + x] & 0xFFFFFF;
    }

    size_t logStart = 0;
};
} // namespace

TEST(PowerOfTwo, RoundingOnLogarithms)
{
    struct Case
    {
        uint32_t n;
        bool pow2;
        uint32_t nearest;
        uint32_t down;
    };
    // Nearest means nearest by logarithm, so the border between 512 and 1024 is 512 x 1.4142,
    // about 724.08: 724 goes down and 725 goes up. By plain distance 725 would still be nearer to
    // 512. Zero has no logarithm and must give 0 from both functions.
    const Case cases[] = {{1, true, 1, 1},           {2, true, 2, 2},           {512, true, 512, 512},
                          {600, false, 512, 512},    {724, false, 512, 512},    {725, false, 1024, 512},
                          {768, false, 1024, 512},   {1080, false, 1024, 1024}, {1280, false, 1024, 1024},
                          {1920, false, 2048, 1024}, {0, false, 0, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsPow2(c.n), c.pow2) << c.n;
        EXPECT_EQ(RoundToNearestPow2(c.n), c.nearest) << c.n;
        EXPECT_EQ(RoundDownToPow2(c.n), c.down) << c.n;
    }
    EXPECT_STREQ(GetFormatName(D3DFMT_A8R8G8B8), "D3DFMT_A8R8G8B8");
    EXPECT_STREQ(GetFormatName(D3DFMT_DXT5), "D3DFMT_DXT5");
    // A format without a name in the function's list gets this fixed text and not a null pointer.
    EXPECT_STREQ(GetFormatName(D3DFMT_A2R10G10B10), "UNKNOWN FORMAT");
}

TEST_F(RenderTargetTest, SizesFollowThePowerOfTwoRestriction)
{
    struct Case
    {
        bool pow2;
        uint32_t width, height;
        uint32_t expectedWidth, expectedHeight;
    };
    // Under the restriction each side is rounded on its own: 1920 x 1080 becomes 2048 x 1024,
    // growing in one direction and shrinking in the other. A side of 0 takes the back buffer's
    // size, 64, even when the other side is given.
    const Case cases[] = {{true, 1280, 1024, 1024, 1024},  {true, 1920, 1080, 2048, 1024}, {true, 512, 512, 512, 512},
                          {false, 1280, 1024, 1280, 1024}, {true, 0, 0, kSize, kSize},     {false, 100, 0, 100, kSize}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.pow2 ? " pow2" : ""));
        // Taken anew for each case, so that a size logged by an earlier case can't pass for this
        // one's.
        const size_t before = g_MainLog.GetText().size();
        CapsRenderTarget target(c.pow2);
        ASSERT_EQ(target.Create(device, c.width, c.height, false), S_OK);
        EXPECT_TRUE(target.IsValid());
        // Stays false even for 1280 x 1024 without the restriction: the flag tells of the
        // conditional mode that SetAllowNonPow2 asks for, not of the size itself.
        EXPECT_FALSE(target.IsNonPow2());
        EXPECT_EQ(target.GetWidth(), c.expectedWidth);
        EXPECT_EQ(target.GetHeight(), c.expectedHeight);
        const D3DSURFACE_DESC desc = LevelDesc(target.GetTexture());
        EXPECT_EQ(desc.Width, c.expectedWidth);
        EXPECT_EQ(desc.Height, c.expectedHeight);
        EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
        EXPECT_EQ(target.GetFormat(), D3DFMT_X8R8G8B8);
        char line[96];
        snprintf(line, sizeof(line), "real params %u x %u\n", c.expectedWidth, c.expectedHeight);
        EXPECT_NE(g_MainLog.GetText().find(line, before), std::string::npos);
    }
}

TEST_F(RenderTargetTest, AWidthBeyondTheDevicesIsAskedAgainAtItsPowerOfTwo)
{
    // Far enough beyond the largest texture that its nearest power of two is twice that: both times the device makes
    // the largest it can, neither the size asked nor its power of two.
    D3DCAPS9 caps = {};
    ASSERT_EQ(device->GetDeviceCaps(&caps), S_OK);
    const uint32_t largest = caps.MaxTextureWidth;
    // This is 2.4 times the largest width. For 4096 it gives 9830, and as 2.4 is below 2 x 1.414,
    // the nearest power of two by logarithm is 8192, twice the largest.
    const uint32_t asked = largest * 12 / 5;
    ASSERT_EQ(RoundToNearestPow2(asked), 2 * largest);
    CRenderToTexture target;
    ASSERT_EQ(target.Create(device, asked, 16, false), S_OK);
    const std::string logged = Logged();
    char line[128];
    snprintf(line, sizeof(line), "Creating render target %u x 16 x D3DFMT_X8R8G8B8... real params %u x 16\n", asked,
             largest);
    // The position also serves as the start of the second search, so the test checks the order of
    // the two lines as well as their text.
    const size_t first = logged.find(line);
    EXPECT_NE(first, std::string::npos) << logged;
    // The line after the second creation gives the size asked for, as the first one's gives the size made.
    snprintf(line, sizeof(line),
             " RenderToTexture:  adjusting params to %u x 16 x D3DFMT_X8R8G8B8... real params %u x 16\n", 2 * largest,
             2 * largest);
    EXPECT_NE(logged.find(line, first), std::string::npos) << logged;
    // The target itself has the size the device made.
    EXPECT_EQ(target.GetWidth(), largest);
    EXPECT_EQ(LevelDesc(target.GetTexture()).Width, largest);
}

TEST_F(RenderTargetTest, CreationIsCountedInBothTotals)
{
    const uint32_t created = CDeviceStateCache::GetInstance()->GetCreatedTextureMemory();
    const uint32_t total = CResourceManager::GetInstance()->GetTotal();
    CRenderToTexture target;
    ASSERT_EQ(target.Create(device, 32, 16, false), S_OK);
    // No depth surface was asked for, so the texture is all there is to count: 32 x 16 x 4 = 2048
    // bytes in each total.
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetCreatedTextureMemory() - created, 32u * 16u * 4u);
    EXPECT_EQ(CResourceManager::GetInstance()->GetTotal() - total, 32u * 16u * 4u);
    EXPECT_NE(
        Logged().find(" RenderToTexture: Creating render target 32 x 16 x D3DFMT_X8R8G8B8... real params 32 x 16"),
        std::string::npos)
        << Logged();
}

TEST_F(RenderTargetTest, NonPowerOfTwoSizesAreTriedExactlyWhenAllowed)
{
    CapsRenderTarget target(false);
    ASSERT_EQ(target.Create(device, 100, 60, false), S_OK);
    EXPECT_FALSE(target.IsNonPow2());
    // Creation clears the option; it applies to the next creation after a reset.
    target.SetAllowNonPow2(true);
    // Invalidation lets the texture go, and the next GetTexture creates it again, this time with
    // the option set.
    target.InvalidateDeviceObjects();
    ASSERT_TRUE(target.GetTexture());
    EXPECT_TRUE(target.IsNonPow2());
    EXPECT_EQ(LevelDesc(target.GetTexture()).Width, 100u);
    EXPECT_NE(Logged().find("(NONPOW2CONDITIONAL) 100 x 60 x D3DFMT_X8R8G8B8"), std::string::npos);

    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Gives the call below a wrap state to clear. Without it the check for 0 could pass although
    // nothing was done.
    cache->SetRenderState(D3DRS_WRAP1, D3DWRAPCOORD_0);
    // Conditional non-power-of-two textures may be used only with clamped addresses, without
    // mipmaps and without texture wrapping, so applying the states has to set all three.
    target.ApplySamplerStates(1);
    EXPECT_EQ(cache->GetSamplerState(1, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(cache->GetSamplerState(1, D3DSAMP_ADDRESSW), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(cache->GetSamplerState(1, D3DSAMP_MIPFILTER), static_cast<DWORD>(D3DTEXF_NONE));
    EXPECT_EQ(cache->GetRenderState(D3DRS_WRAP1), 0u);
    // The cache outlives this test, so sampler 1 goes back to D3D's defaults of wrapped addresses
    // and point filtering. The mip filter's default is already D3DTEXF_NONE.
    cache->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    cache->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    cache->SetSamplerState(1, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    cache->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);

    // A power-of-two texture needs none of that.
    CapsRenderTarget plain(false);
    ASSERT_EQ(plain.Create(device, 64, 64, false), S_OK);
    plain.ApplySamplerStates(2);
    // Wrap is the default address mode, so finding it here shows that the call left sampler 2
    // alone.
    EXPECT_EQ(cache->GetSamplerState(2, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
}

TEST_F(RenderTargetTest, RendersIntoTheTextureAndPutsTheBackBufferBack)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Create(device, 32, 32, true), S_OK);
    ComPtr<IDirect3DSurface9> backBuffer;
    device->GetRenderTarget(0, backBuffer.GetAddressOf());
    ComPtr<IDirect3DSurface9> autoDepth;
    device->GetDepthStencilSurface(autoDepth.GetAddressOf());

    // The components are clamped and scaled to bytes: 1.0 gives FF, 0.5 gives 80, and -1.0 gives
    // 00, hence 0xFF8000 below. Nothing is drawn between BeginRender and EndRender, so that pixel
    // comes from the clear that BeginRender makes.
    target.SetClearColor(1.0f, 0.5f, -1.0f, 1.0f);
    ASSERT_EQ(target.BeginRender(), S_OK);
    ComPtr<IDirect3DSurface9> current;
    device->GetRenderTarget(0, current.GetAddressOf());
    EXPECT_NE(current.Get(), backBuffer.Get());
    D3DVIEWPORT9 viewport;
    device->GetViewport(&viewport);
    // The viewport must follow the 32 pixel target and not stay at the back buffer's 64.
    EXPECT_EQ(viewport.Width, 32u);
    ComPtr<IDirect3DSurface9> depth;
    device->GetDepthStencilSurface(depth.GetAddressOf());
    EXPECT_EQ(depth.Get(), target.GetDepthSurface());
    // Both pointers are filled again below, and GetAddressOf does not release what a ComPtr holds.
    // Without these lines the references to the target's surfaces would leak.
    current.Reset();
    depth.Reset();
    ASSERT_EQ(target.EndRender(), S_OK);

    device->GetRenderTarget(0, current.GetAddressOf());
    EXPECT_EQ(current.Get(), backBuffer.Get());
    device->GetDepthStencilSurface(depth.GetAddressOf());
    EXPECT_EQ(depth.Get(), autoDepth.Get());
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, static_cast<DWORD>(kSize));
    EXPECT_EQ(TexturePixel(target.GetTexture(), 5, 5), 0xFF8000u);
    // Ending twice has nothing left to restore.
    EXPECT_EQ(target.EndRender(), E_FAIL);
    // A second EndRender is refused but does no harm to the target, unlike a restore that fails,
    // which disables it.
    EXPECT_TRUE(target.IsValid());
}

TEST_F(RenderTargetTest, AnUncreatedTargetRefusesEveryOperation)
{
    CRenderToTexture target;
    EXPECT_EQ(target.BeginRender(), E_FAIL);
    // The source's fixed name, never a path of the machine that built it.
    EXPECT_NE(Logged().find("Error in src/Graphics/RenderToTexture, line "), std::string::npos) << Logged();
    EXPECT_EQ(target.EndRender(), E_FAIL);
    EXPECT_EQ(target.Clear(), E_FAIL);
    EXPECT_EQ(target.GetTexture(), nullptr);
    EXPECT_EQ(target.GetDepthSurface(), nullptr);
}

TEST_F(RenderTargetTest, ATargetComesBackAfterADeviceReset)
{
    CRenderToTexture target;
    ASSERT_EQ(target.Create(device, 32, 32, true), S_OK);
    // One full pass comes before the reset, so the target has already fetched the device's own
    // surfaces. A reference to the back buffer kept after EndRender would make the reset fail.
    ASSERT_EQ(target.BeginRender(), S_OK);
    ASSERT_EQ(target.EndRender(), S_OK);

    ComPtr<IDirect3DSwapChain9> swapChain;
    device->GetSwapChain(0, swapChain.GetAddressOf());
    D3DPRESENT_PARAMETERS parameters;
    swapChain->GetPresentParameters(&parameters);
    // This releases the swap chain pointer and does not reset the device. The reference must be
    // gone before ResetDevice is called.
    swapChain.Reset();
    // A reset succeeds only when every default-pool resource is gone, the target's included.
    ASSERT_TRUE(CDeviceStateCache::GetInstance()->ResetDevice(&parameters));
    // The target counts as valid although its surfaces are gone. They are made again by the next
    // BeginRender, as the log lines after it show.
    EXPECT_TRUE(target.IsValid());

    // Taken after the reset, so the creation lines found below can't be those of the first Create.
    const size_t before = g_MainLog.GetText().size();
    target.SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(target.BeginRender(), S_OK);
    ASSERT_EQ(target.EndRender(), S_OK);
    const std::string logged = g_MainLog.GetText().substr(before);
    EXPECT_NE(logged.find(" RenderToTexture: Creating render target 32 x 32 x D3DFMT_X8R8G8B8... real params 32 x 32"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(" RenderToTexture:  creating depth buffer 32 x 32 x D3DFMT_D24S8... real params 32 x 32"),
              std::string::npos)
        << logged;
    ASSERT_TRUE(target.GetDepthSurface());
    EXPECT_EQ(TexturePixel(target.GetTexture(), 1, 1), 0x0000FFu);
}

TEST_F(RenderTargetTest, DepthSurfacesAreSharedOnlyWhileSomeoneHoldsThem)
{
    // Held by pointer, so that the test decides the order in which the targets are destroyed.
    auto first = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(first->Create(device, 48, 48, true), S_OK);
    auto second = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(second->Create(device, 48, 48, true), S_OK);
    // The first target makes the surface and the second one finds it, so there is one hit for two
    // creations.
    EXPECT_EQ(Count(Logged(), "found in cache\n"), 1u);
    ASSERT_TRUE(first->GetDepthSurface());
    EXPECT_EQ(first->GetDepthSurface(), second->GetDepthSurface());

    // The creator goes first; the surface lives on with its other user and is still shared.
    first.reset();
    D3DSURFACE_DESC desc = {};
    // Calling into the surface shows that the second target holds a reference of its own and not
    // just the address.
    EXPECT_EQ(second->GetDepthSurface()->GetDesc(&desc), S_OK);
    auto third = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(third->Create(device, 48, 48, true), S_OK);
    EXPECT_EQ(third->GetDepthSurface(), second->GetDepthSurface());
    EXPECT_EQ(Count(Logged(), "found in cache\n"), 2u);

    // Once every user let go, a new target gets a surface of its own instead of a released one.
    second.reset();
    third.reset();
    auto fourth = std::make_unique<CRenderToTexture>();
    ASSERT_EQ(fourth->Create(device, 48, 48, true), S_OK);
    // The count stays at 2: with no user left, the 48 x 48 entry is no longer offered, and the
    // fourth target creates its own surface.
    EXPECT_EQ(Count(Logged(), "found in cache\n"), 2u);
    ASSERT_TRUE(fourth->GetDepthSurface());
    EXPECT_EQ(fourth->GetDepthSurface()->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Width, 48u);
    ASSERT_EQ(fourth->BeginRender(), S_OK);
    EXPECT_EQ(fourth->EndRender(), S_OK);

    // Other sizes never share.
    CRenderToTexture other;
    ASSERT_EQ(other.Create(device, 32, 48, true), S_OK);
    EXPECT_NE(other.GetDepthSurface(), fourth->GetDepthSurface());
}

TEST_F(RenderTargetTest, SharingTheDevicesDepthSurface)
{
    CRenderToTexture target;
    // The target has the back buffer's size because D3D9 wants a depth surface at least as large
    // as the render target it is used with.
    ASSERT_EQ(target.Create(device, kSize, kSize, true), S_OK);
    target.SetShareDepth(true);
    // Create has already made a depth surface. Invalidating drops it, so that BeginRender builds
    // the target again with sharing switched on.
    target.InvalidateDeviceObjects();
    ComPtr<IDirect3DSurface9> autoDepth;
    device->GetDepthStencilSurface(autoDepth.GetAddressOf());
    ASSERT_EQ(target.BeginRender(), S_OK);
    ComPtr<IDirect3DSurface9> depth;
    device->GetDepthStencilSurface(depth.GetAddressOf());
    // The device's own depth surface stays bound while the target is being rendered to.
    EXPECT_EQ(depth.Get(), autoDepth.Get());
    EXPECT_TRUE(target.SharesDepth());
    ASSERT_EQ(target.EndRender(), S_OK);
}

TEST_F(RenderTargetTest, EachFailedRestoreAtTheEndHasALineOfItsOwn)
{
    struct Case
    {
        const char* what;
        bool surfaces;
        const char* line;
    };
    // The numbers are part of the logged text and tell the two failed restores apart, so they have
    // to be changed together with the lines that EndRender logs.
    const Case cases[] = {{"surfaces", true, "Error in src/Graphics/RenderToTexture, line 454\n"},
                          {"viewport", false, "Error in src/Graphics/RenderToTexture, line 464\n"}};
    ComPtr<IDirect3DSurface9> backBuffer;
    device->GetRenderTarget(0, backBuffer.GetAddressOf());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case needs a new target, as the failed restore disables the one it happens to.
        RefusingRenderTarget target;
        ASSERT_EQ(target.Create(device, 32, 32, true), S_OK);
        ASSERT_EQ(target.BeginRender(), S_OK);
        (c.surfaces ? target.surfacesResult : target.viewportResult) = D3DERR_INVALIDCALL;
        const size_t before = g_MainLog.GetText().size();
        EXPECT_EQ(target.EndRender(), D3DERR_INVALIDCALL);
        const std::string logged = g_MainLog.GetText().substr(before);
        EXPECT_NE(logged.find(c.line), std::string::npos) << logged;
        // One failure must log one error, so the restore that succeeds may not add a line.
        EXPECT_EQ(Count(logged, "Error in "), 1u) << logged;
        // The target is disabled until it is created again.
        EXPECT_FALSE(target.IsValid());
        EXPECT_EQ(target.BeginRender(), E_FAIL);
        ComPtr<IDirect3DSurface9> current;
        device->GetRenderTarget(0, current.GetAddressOf());
        // The override had passed both surfaces to the device before refusing, so the back buffer
        // is in place even though EndRender reported an error.
        EXPECT_EQ(current.Get(), backBuffer.Get());
    }
}

TEST_F(RenderTargetTest, AStepRefusedAtTheStartPutsTheDevicesSurfacesBack)
{
    struct Case
    {
        const char* what;
        BeginRefusingRenderTarget::Refused refused;
    };
    const Case cases[] = {{"depth surface", BeginRefusingRenderTarget::Refused::DepthSurface},
                          {"viewport", BeginRefusingRenderTarget::Refused::Viewport}};
    ComPtr<IDirect3DSurface9> backBuffer;
    device->GetRenderTarget(0, backBuffer.GetAddressOf());
    ComPtr<IDirect3DSurface9> autoDepth;
    device->GetDepthStencilSurface(autoDepth.GetAddressOf());
    D3DVIEWPORT9 outside;
    // The viewport is recorded as well as the surfaces, because in the second case the device has
    // really taken the target's 32 x 32 viewport.
    device->GetViewport(&outside);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BeginRefusingRenderTarget target(device, c.refused);
        ASSERT_EQ(target.Create(device, 32, 32, true), S_OK);
        const size_t before = g_MainLog.GetText().size();
        EXPECT_EQ(target.BeginRender(), D3DERR_INVALIDCALL);
        const std::string logged = g_MainLog.GetText().substr(before);

        // The device draws where it drew before, not into a target that can no longer be ended.
        ComPtr<IDirect3DSurface9> current;
        device->GetRenderTarget(0, current.GetAddressOf());
        // The refusing target did set its texture as render target 0, so finding the back buffer
        // here proves that BeginRender undid it.
        EXPECT_EQ(current.Get(), backBuffer.Get());
        ComPtr<IDirect3DSurface9> depth;
        device->GetDepthStencilSurface(depth.GetAddressOf());
        EXPECT_EQ(depth.Get(), autoDepth.Get());
        D3DVIEWPORT9 viewport;
        device->GetViewport(&viewport);
        EXPECT_EQ(viewport.Width, outside.Width);
        EXPECT_EQ(viewport.Height, outside.Height);
        EXPECT_FALSE(target.IsValid());
        // The failed start leaves no saved surfaces behind, so there is nothing to end.
        EXPECT_EQ(target.EndRender(), E_FAIL);

        // One line, naming the step that failed, never one of the lines of a failed restore at the end.
        ASSERT_EQ(Count(logged, "Error in "), 1u) << logged;
        unsigned line = 0;
        ASSERT_EQ(
            sscanf(logged.c_str() + logged.find("Error in "), "Error in src/Graphics/RenderToTexture, line %u", &line),
            1)
            << logged;
        // 454 and 464 are the lines logged when EndRender can't restore the surfaces or the
        // viewport. A failure at the start has to be distinguishable from both.
        EXPECT_NE(line, 454u);
        EXPECT_NE(line, 464u);
    }
}

TEST_F(RenderTargetTest, TargetsOfTwoDevicesShareNothingAndAreAllCounted)
{
    // A second window with a device of its own, beside the suite's device that the state cache holds.
    TestWindow window(kSize, kSize);
    // Declared after the window, so it is destroyed first, while the window it presents to still
    // exists.
    TestDevice second;
    ASSERT_TRUE(CreateTestDevice(window.GetHwnd(), kSize, kSize, second));
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Creating the second device must not replace the one in the cache, or the rest of the test
    // would compare a device with itself.
    ASSERT_EQ(cache->GetDevice(), device);
    // GetDevice adds a reference, which the ComPtr drops on return. The plain pointer that comes
    // back is meant for comparison, with the device kept alive by its real owner.
    auto owner = [](IDirect3DResource9* resource) {
        ComPtr<IDirect3DDevice9> device;
        resource->GetDevice(device.GetAddressOf());
        return device.Get();
    };
    {
        // Made on the second device, counted all the same: its texture and its depth surface.
        const uint32_t created = cache->GetCreatedTextureMemory();
        const uint32_t total = cache->GetTotalMemory();
        CRenderToTexture there;
        ASSERT_EQ(there.Create(second.device.Get(), 40, 40, true), S_OK);
        ASSERT_TRUE(there.GetDepthSurface());
        const uint32_t bytes = GetTextureMemorySize(there.GetTexture()) + GetSurfaceMemorySize(there.GetDepthSurface());
        // Texture and depth surface both take 4 bytes per pixel: 40 x 40 x 4 x 2 = 12800.
        EXPECT_EQ(bytes, 40u * 40u * 4u * 2u);
        EXPECT_EQ(cache->GetCreatedTextureMemory() - created, bytes);
        EXPECT_EQ(cache->GetTotalMemory() - total, bytes);
        EXPECT_EQ(owner(there.GetDepthSurface()), second.device.Get());

        // A target of the same size on the cache's device gets a surface of that device, not the other one's.
        CRenderToTexture here;
        ASSERT_EQ(here.Create(device, 40, 40, true), S_OK);
        ASSERT_TRUE(here.GetDepthSurface());
        EXPECT_NE(here.GetDepthSurface(), there.GetDepthSurface());
        EXPECT_EQ(owner(here.GetDepthSurface()), device);
        // The sizes are equal and still there is no hit, so the search for a shared surface has to
        // compare devices too. D3D9 can't use one device's surface on another.
        EXPECT_EQ(Count(Logged(), "found in cache\n"), 0u);
        // The second target made a texture and a depth surface of its own, which doubles the
        // amount to 25600 bytes.
        EXPECT_EQ(cache->GetCreatedTextureMemory() - created, 2 * bytes);

        // Targets of one device still share, whichever device's surfaces the list holds besides.
        CRenderToTexture again;
        // The list now holds a 40 x 40 surface for each device, so the search must go past one
        // that belongs to the wrong device instead of stopping there.
        ASSERT_EQ(again.Create(second.device.Get(), 40, 40, true), S_OK);
        EXPECT_EQ(again.GetDepthSurface(), there.GetDepthSurface());
        CRenderToTexture alike;
        ASSERT_EQ(alike.Create(device, 40, 40, true), S_OK);
        EXPECT_EQ(alike.GetDepthSurface(), here.GetDepthSurface());
        EXPECT_EQ(Count(Logged(), "found in cache\n"), 2u);

        // Each renders on its own device with its own depth surface.
        for (CRenderToTexture* target : {&here, &there})
        {
            // The second of these targets belongs to the other device, so BeginRender has to work
            // on the device given to Create and not on the cache's.
            ASSERT_EQ(target->BeginRender(), S_OK);
            EXPECT_EQ(target->EndRender(), S_OK);
            EXPECT_TRUE(target->IsValid());
        }
    }
}
