// A multi-monitor screensaver after a device loss: the reset gets what the device was made with (one set of
// parameters per head of a group device), the other heads' swap chains and the depth surface are let go before it
// and made again after it, so the other heads go on being drawn; a making again that fails ends nothing, is logged
// once and counts toward the refusal's 30 seconds like a refused reset. The machine has one head: Direct3D stands
// in for a card of two, and the swap chains the frame makes are counted.
#include "D3DApplication/FakeDirect3D.h"
#include "D3DApplication/RefusingDevice.h"
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <sstream>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// What became of the swap chains made for the other heads.
struct ChainCounts
{
    int made = 0;
    int alive = 0;
    int presents = 0;
    // Handed out in place of a chain while it is a failure.
    HRESULT refusal = S_OK;
};

// A swap chain that forwards to the real one and counts.
class CountedSwapChain : public IDirect3DSwapChain9
{
  public:
    CountedSwapChain(IDirect3DSwapChain9* real, ChainCounts& counts) : m_pReal(real), m_Counts(counts)
    {
        ++m_Counts.made;
        ++m_Counts.alive;
    }
    virtual ~CountedSwapChain()
    {
        m_pReal->Release();
        --m_Counts.alive;
    }

    STDMETHOD_(HRESULT, QueryInterface)(REFIID riid, void** out) override
    {
        if (riid == IID_IUnknown || riid == IID_IDirect3DSwapChain9)
        {
            *out = static_cast<IDirect3DSwapChain9*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_Refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG refs = --m_Refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    STDMETHOD(Present)(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty, DWORD flags) override
    {
        ++m_Counts.presents;
        return m_pReal->Present(source, dest, window, dirty, flags);
    }
    STDMETHOD(GetFrontBufferData)(IDirect3DSurface9* surface) override { return m_pReal->GetFrontBufferData(surface); }
    STDMETHOD(GetBackBuffer)(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) override
    {
        return m_pReal->GetBackBuffer(index, type, out);
    }
    STDMETHOD(GetRasterStatus)(D3DRASTER_STATUS* status) override { return m_pReal->GetRasterStatus(status); }
    STDMETHOD(GetDisplayMode)(D3DDISPLAYMODE* mode) override { return m_pReal->GetDisplayMode(mode); }
    STDMETHOD(GetDevice)(IDirect3DDevice9** device) override { return m_pReal->GetDevice(device); }
    STDMETHOD(GetPresentParameters)(D3DPRESENT_PARAMETERS* parameters) override
    {
        return m_pReal->GetPresentParameters(parameters);
    }

  private:
    IDirect3DSwapChain9* m_pReal;
    ChainCounts& m_Counts;
    ULONG m_Refs = 1;
};

// The members a head's parameters are made of, as a text a failed comparison shows.
std::string HeadText(const D3DPRESENT_PARAMETERS& p)
{
    std::ostringstream out;
    out << p.BackBufferWidth << "x" << p.BackBufferHeight << " format " << p.BackBufferFormat << " windowed "
        << p.Windowed << " window " << p.hDeviceWindow << " depth " << p.EnableAutoDepthStencil << " interval "
        << p.PresentationInterval << " swap " << p.SwapEffect << " buffers " << p.BackBufferCount;
    return out.str();
}

std::vector<std::string> HeadTexts(const D3DPRESENT_PARAMETERS* heads, size_t count)
{
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i)
        texts.push_back(HeadText(heads[i]));
    return texts;
}

// The size of the surface the device draws its depth into; 0 x 0 when it has none.
SIZE BoundDepthSize(IDirect3DDevice9* device)
{
    ComPtr<IDirect3DSurface9> depth;
    D3DSURFACE_DESC desc = {};
    if (FAILED(device->GetDepthStencilSurface(depth.GetAddressOf())) || !depth || FAILED(depth->GetDesc(&desc)))
        return {0, 0};
    return {static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
}

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

constexpr UINT kHeads = 2;
} // namespace

// A screensaver on a card of two heads whose multi-monitor mode is on, made as a group device or, when the card
// refuses that, as a device with an additional swap chain.
class MultiHeadReset : public testing::Test
{
  protected:
    void TearDown() override
    {
        CDeviceStateCache::GetInstance()->m_ResetCalls = CDeviceStateCache::ResetCalls();
        CloseShell(app);
        m_pPlaces.reset();
    }

    void MakeShell(bool groupRefused)
    {
        g_bTestingMode = 0;
        m_pPlaces = std::make_unique<ShellPlaces>();
        app = std::make_unique<ShellTestApp>("/s");
        app->m_dwCreationWidth = 320;
        app->m_dwCreationHeight = 240;
        fake = InstallFake(*app);
        fake->adapterCount = kHeads;
        fake->adaptersInGroup = kHeads;
        if (groupRefused)
            fake->createFailures = {D3DERR_NOTAVAILABLE};
        auto create = app->m_System.createAdditionalSwapChain;
        app->m_System.createAdditionalSwapChain =
            [this, create](IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** out) {
                if (FAILED(chains.refusal))
                    return chains.refusal;
                IDirect3DSwapChain9* real = nullptr;
                const HRESULT hr = create(device, parameters, &real);
                if (SUCCEEDED(hr))
                    *out = new CountedSwapChain(real, chains);
                return hr;
            };
        auto test = app->m_System.testCooperativeLevel;
        app->m_System.testCooperativeLevel = [this, test](IDirect3DDevice9* device) {
            return lossDue ? D3DERR_DEVICENOTRESET : test(device);
        };
        ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
        DrainShellMessages();
        ASSERT_TRUE(app->m_bMultiHead);
        ASSERT_FALSE(fake->calls.empty());
        ASSERT_EQ(S_OK, fake->calls.back().result);
        monitor = {app->m_Monitors[0].rcScreen.right - app->m_Monitors[0].rcScreen.left,
                   app->m_Monitors[0].rcScreen.bottom - app->m_Monitors[0].rcScreen.top};
    }

    // The device's real reset, with what the frame holds at that moment recorded.
    void RecordResets()
    {
        CDeviceStateCache::GetInstance()->m_ResetCalls.reset = [this](IDirect3DDevice9* device,
                                                                      D3DPRESENT_PARAMETERS* parameters) {
            const bool group = (fake->calls.back().behavior & D3DCREATE_ADAPTERGROUP_DEVICE) != 0;
            Reset reset;
            reset.heads = HeadTexts(parameters, group ? kHeads : 1);
            reset.chainsAlive = chains.alive;
            reset.depth = BoundDepthSize(device);
            resets.push_back(reset);
            return device->Reset(parameters);
        };
    }

    // One render pass on which the device says it was lost and can be reset.
    HRESULT LossPass()
    {
        lossDue = true;
        const HRESULT hr = app->Render3DEnvironment();
        lossDue = false;
        return hr;
    }

    struct Reset
    {
        std::vector<std::string> heads;
        int chainsAlive;
        SIZE depth;
    };

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> app;
    ComPtr<FakeDirect3D9> fake;
    ChainCounts chains;
    bool lossDue = false;
    std::vector<Reset> resets;
    SIZE monitor = {};
};

TEST_F(MultiHeadReset, AGroupDeviceIsResetWithOneSetOfParametersPerHead)
{
    MakeShell(false);
    ASSERT_FALSE(HasFatalFailure());
    const FakeDirect3D9::CreateCall made = fake->calls.back();
    ASSERT_TRUE(made.behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
    ASSERT_EQ(kHeads, made.heads.size());
    const std::vector<std::string> madeWith = HeadTexts(made.heads.data(), made.heads.size());
    RecordResets();
    ShellLogMark mark;

    EXPECT_EQ(S_OK, LossPass());
    ASSERT_EQ(1u, resets.size());
    EXPECT_EQ(madeWith, resets[0].heads);
    EXPECT_EQ(0, resets[0].depth.cx) << "the depth surface is let go before the reset";
    EXPECT_EQ(monitor.cx, BoundDepthSize(app->m_pd3dDevice).cx) << "and made again after it";
    EXPECT_EQ(monitor.cy, BoundDepthSize(app->m_pd3dDevice).cy);
    EXPECT_EQ(std::string::npos, mark.Since().find("FAILED")) << mark.Since();

    // The reset of the exit too (the S key's close asks for it).
    app->m_bResetOnExit = true;
    SendMessageA(app->m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_EQ(2u, resets.size());
    EXPECT_EQ(madeWith, resets[1].heads);
    EXPECT_EQ(0, resets[1].depth.cx);
}

TEST_F(MultiHeadReset, AnAdditionalSwapChainIsMadeAgainAndPresentedToAfterALoss)
{
    MakeShell(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(fake->calls.back().behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
    ASSERT_EQ(1u, app->m_AdditionalSwapChainCount);
    ASSERT_EQ(1, chains.made);
    ASSERT_EQ(monitor.cx, BoundDepthSize(app->m_pd3dDevice).cx);
    const std::vector<std::string> madeWith = {HeadText(fake->calls.back().parameters)};
    RecordResets();
    ShellLogMark mark;

    EXPECT_EQ(S_OK, LossPass());
    ASSERT_EQ(1u, resets.size());
    EXPECT_EQ(madeWith, resets[0].heads);
    EXPECT_EQ(0, resets[0].chainsAlive) << "the other head's chain is let go before the reset";
    EXPECT_EQ(0, resets[0].depth.cx) << "and so is the depth surface";
    EXPECT_EQ(2, chains.made) << "made again after it";
    EXPECT_EQ(1, chains.alive);
    EXPECT_EQ(monitor.cx, BoundDepthSize(app->m_pd3dDevice).cx);
    EXPECT_EQ(monitor.cy, BoundDepthSize(app->m_pd3dDevice).cy);

    // The next frames draw and present on both heads, with no further reset.
    const int presentsBefore = chains.presents;
    for (int frame = 1; frame <= 3; ++frame)
    {
        EXPECT_EQ(S_OK, app->Render3DEnvironment());
        EXPECT_EQ(S_OK, app->Present3DEnvironment());
        EXPECT_EQ(presentsBefore + frame, chains.presents);
    }
    EXPECT_EQ(1u, resets.size());
    EXPECT_EQ(std::string::npos, mark.Since().find("FAILED")) << mark.Since();

    app->m_bResetOnExit = true;
    SendMessageA(app->m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_EQ(2u, resets.size());
    EXPECT_EQ(0, resets[1].chainsAlive) << "the exit's reset too";
    EXPECT_EQ(0, chains.alive);
}

// The making again after a reset that worked fails on every pass, or on the first two.
TEST_F(MultiHeadReset, AMakingAgainThatFailsIsLoggedOnceAndCountsAsARefusedReset)
{
    const struct
    {
        const char* name;
        // What the card refuses after the reset: the swap chain, or the depth surface.
        bool chainRefused;
        // Passes that fail before the making again works; 0 for never.
        int failingPasses;
        const char* line;
    } cases[] = {
        {"the chain refused for good", true, 0,
         "FAILED to make the additional swap chain of head 1 again after the device reset: "
         "D3DERR_OUTOFVIDEOMEMORY"},
        {"the depth surface refused for good", false, 0,
         "FAILED to make the multi-head depth stencil surface again after the device reset: "},
        {"the chain refused twice", true, 2,
         "FAILED to make the additional swap chain of head 1 again after the device reset: "
         "D3DERR_OUTOFVIDEOMEMORY"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The device's reset works; the tick count moves only with each failure's pause.
        RefusingDevice device;
        device.result = S_OK;
        chains = ChainCounts();
        MakeShell(true);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(1, chains.made);
        device.Install(*app);
        D3DAdapterInfo& adapter = app->m_Adapters[app->m_SelectedAdapter];
        D3DDeviceInfo& record = adapter.devices[adapter.dwCurrentDevice];
        D3DFORMAT& depthFormat = record.modes[record.dwCurrentMode].DepthStencilFormat;
        const D3DFORMAT goodDepthFormat = depthFormat;
        if (c.chainRefused)
            chains.refusal = D3DERR_OUTOFVIDEOMEMORY;
        else
            // A format no depth surface can have: the card refuses the surface.
            depthFormat = D3DFMT_A8R8G8B8;
        ShellLogMark mark;

        // The loss, then passes on which the device itself is fine again.
        device.resetDue = true;
        int givenUpAt = 0;
        int pass = 0;
        for (; pass < 100 && givenUpAt == 0; ++pass)
        {
            if (c.failingPasses > 0 && pass == c.failingPasses)
            {
                chains.refusal = S_OK;
                depthFormat = goodDepthFormat;
            }
            const HRESULT hr = app->Render3DEnvironment();
            device.resetDue = false;
            if (hr == D3DAPPERR_RESETFAILED)
                givenUpAt = pass + 1;
            else
                ASSERT_EQ(S_OK, hr) << "pass " << pass + 1;
        }
        const std::string log = mark.Since();
        EXPECT_EQ(1, CountOf(log, c.line)) << log;
        EXPECT_EQ(0, CountOf(log, "FAILED to reset device")) << log;
        EXPECT_TRUE(app->exitCodes.empty()) << "a making again that fails never ends the process";
        EXPECT_TRUE(app->messageBoxes.empty());
        if (c.failingPasses == 0)
        {
            // The first failure starts the 30 seconds; 60 more pauses of half a second end them.
            EXPECT_EQ(61, givenUpAt);
            EXPECT_EQ(61, device.resets);
            EXPECT_EQ(1, CountOf(log, "Error: the device has refused to reset for 30 seconds (")) << log;
        }
        else
        {
            EXPECT_EQ(0, givenUpAt);
            EXPECT_EQ(c.failingPasses + 1, device.resets) << "the device is whole again: no further reset";
            EXPECT_EQ(1, CountOf(log, "Device reset after " + std::to_string(c.failingPasses) + " failed attempts"))
                << log;
            EXPECT_EQ(1, chains.alive);
            EXPECT_EQ(monitor.cx, BoundDepthSize(app->m_pd3dDevice).cx);
            const int presentsBefore = chains.presents;
            EXPECT_EQ(S_OK, app->Present3DEnvironment());
            EXPECT_EQ(presentsBefore + 1, chains.presents);
        }
        CloseShell(app);
        m_pPlaces.reset();
        fake.Reset();
    }
}
