// The state cache against a real device under Wine: what the device holds after sets, pushes and pops, what is
// skipped, and what the memory counters count.
#include "Engine/CDeviceStateCache.h"
#include "Engine/Log.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

using Microsoft::WRL::ComPtr;

namespace
{
// Each test gets its own window, real device and empty-handed cache bound to that device. The
// three helpers ask the device directly and never go through the cache, so a test can hold what
// the cache believes against what the device has.
class StateCacheTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        window = std::make_unique<TestWindow>(64, 64);
        ASSERT_TRUE(CreateTestDevice(window->GetHwnd(), 64, 64, dev));
        cache.SetDevice(dev.device.Get());
    }

    DWORD DeviceRenderState(D3DRENDERSTATETYPE state)
    {
        // The odd start value shows up in the failed comparison if the call writes nothing, since
        // its result code is not looked at.
        DWORD value = 0xDEADBEEF;
        dev.device->GetRenderState(state, &value);
        return value;
    }
    DWORD DeviceStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type)
    {
        DWORD value = 0xDEADBEEF;
        dev.device->GetTextureStageState(stage, type, &value);
        return value;
    }
    DWORD DeviceSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type)
    {
        DWORD value = 0xDEADBEEF;
        dev.device->GetSamplerState(sampler, type, &value);
        return value;
    }

    // Members are destroyed in reverse order, so the cache goes first, then the device, then the
    // window it draws to. Keep this order when adding fields.
    std::unique_ptr<TestWindow> window;
    TestDevice dev;
    CDeviceStateCache cache;
};
} // namespace

// Nothing is set before the comparison, so this checks the defaults the cache starts from. A wrong
// default would make the first set to that value look like a repeat and be skipped.
TEST_F(StateCacheTest, FreshPictureMatchesAFreshDevice)
{
    int named = 0;
    for (DWORD state = 0; state < CDeviceStateCache::kRenderStateCount; ++state)
    {
        const std::string name = CDeviceStateCache::GetRenderStateName(state);
        // An empty name covers both holes in the numbering and real states the table leaves out,
        // such as 180, D3DRS_ADAPTIVETESS_X. Neither is compared.
        if (name.empty())
            continue;
        ++named;
        const auto type = static_cast<D3DRENDERSTATETYPE>(state);
        EXPECT_EQ(cache.GetRenderState(type), DeviceRenderState(type)) << name;
    }
    // Pins how many states were compared. Without it, names lost from the table would shrink the
    // loop's coverage and the test would still pass.
    EXPECT_EQ(named, 69);
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        for (DWORD type = 1; type < 29; ++type)
        {
            if (CDeviceStateCache::GetTextureStageStateName(type).empty())
                continue;
            const auto t = static_cast<D3DTEXTURESTAGESTATETYPE>(type);
            EXPECT_EQ(cache.GetTextureStageState(stage, t), DeviceStageState(stage, t))
                << "stage " << stage << " " << CDeviceStateCache::GetTextureStageStateName(type);
        }
        // Sampler states run from 1 to 13 without holes, so no name check is needed here.
        for (DWORD type = 1; type < 14; ++type)
        {
            const auto t = static_cast<D3DSAMPLERSTATETYPE>(type);
            EXPECT_EQ(cache.GetSamplerState(stage, t), DeviceSamplerState(stage, t))
                << "sampler " << stage << " " << type;
        }
    }
}

// A skipped call cannot be seen directly, so each block sets a value through the cache, changes
// the device directly, then repeats the set. The direct value survives only if the repeat was
// dropped.
TEST_F(StateCacheTest, RepeatedValuesNeverReachTheDevice)
{
    // The first value must differ from the default of 0, or this set would itself be skipped and
    // the device would never hold 10.
    cache.SetRenderState(D3DRS_ALPHAREF, 10);
    EXPECT_EQ(DeviceRenderState(D3DRS_ALPHAREF), 10u);
    // Changed behind the cache's back: a set to the cached value is skipped, so the device keeps 99.
    dev.device->SetRenderState(D3DRS_ALPHAREF, 99);
    cache.SetRenderState(D3DRS_ALPHAREF, 10);
    EXPECT_EQ(DeviceRenderState(D3DRS_ALPHAREF), 99u);

    cache.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    dev.device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
    cache.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    EXPECT_EQ(DeviceStageState(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_SUBTRACT));

    cache.SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev.device->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
    cache.SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    EXPECT_EQ(DeviceSamplerState(2, D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
}

// The pop compares where a state ended with where it was at the push. Only the states that differ
// are written back, and the cache's own copy goes back with them.
TEST_F(StateCacheTest, PopRestoresEveryKindAndSkipsStatesSetBack)
{
    ASSERT_TRUE(cache.PushStates());
    cache.SetRenderState(D3DRS_ZENABLE, 0);
    cache.SetRenderState(D3DRS_ZENABLE, 1);
    cache.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    cache.SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    // A sentinel the pop must leave alone: ZENABLE ended where it started.
    dev.device->SetRenderState(D3DRS_ZENABLE, 2);
    ASSERT_TRUE(cache.PopStates());
    // ZENABLE went 1, 0, 1, so there is nothing to restore and the 2 stays. A pop that replayed
    // each recorded change would have written 1 over it.
    EXPECT_EQ(DeviceRenderState(D3DRS_ZENABLE), 2u);
    // The expected values here and below are the Direct3D defaults, which the states held at the
    // push.
    EXPECT_EQ(DeviceRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(DeviceStageState(0, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG1));
    EXPECT_EQ(DeviceSamplerState(3, D3DSAMP_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_WRAP));
    // If only the device were restored, the cache would still hold D3DCULL_NONE and a later set to
    // that value would be wrongly skipped.
    EXPECT_EQ(cache.GetRenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(cache.GetUndoDepth(), 0);
}

// Values go 5, 10, 20 with a push before each of the last two. The first pop gives 10 and the
// second gives 5. The 5 was set outside any level, so no pop removes it.
TEST_F(StateCacheTest, NestedLevelsUndoOnlyTheirOwnChanges)
{
    cache.SetRenderState(D3DRS_ALPHAREF, 5);
    cache.PushStates();
    cache.SetRenderState(D3DRS_ALPHAREF, 10);
    cache.PushStates();
    cache.SetRenderState(D3DRS_ALPHAREF, 20);
    EXPECT_EQ(DeviceRenderState(D3DRS_ALPHAREF), 20u);
    cache.PopStates();
    EXPECT_EQ(DeviceRenderState(D3DRS_ALPHAREF), 10u);
    cache.PopStates();
    EXPECT_EQ(DeviceRenderState(D3DRS_ALPHAREF), 5u);
}

// Ten levels are allowed. A push beyond them is refused but remembered, so callers that pair each
// push with a pop do not undo an outer level too early.
TEST_F(StateCacheTest, UndoDepthIsBoundedAndPushesStayPaired)
{
    cache.SetRenderState(D3DRS_ALPHAREF, 1);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(cache.PushStates()) << i;
    // The log is shared and keeps growing, so the search starts at its present end and finds only
    // text written by the refused push.
    const size_t before = g_MainLog.GetText().size();
    EXPECT_FALSE(cache.PushStates());
    EXPECT_NE(g_MainLog.GetText().find("Error: PushStates beyond 10 nested levels", before), std::string::npos);
    EXPECT_EQ(cache.GetUndoDepth(), 10);
    // With the eleventh push refused, this change is recorded in level ten.
    cache.SetRenderState(D3DRS_ALPHAREF, 50);
    // The refused push's pop is absorbed; the deepest real level then undoes the change.
    EXPECT_FALSE(cache.PopStates());
    EXPECT_EQ(DeviceRenderState(D3DRS_ALPHAREF), 50u);
    // The first of these pops takes ALPHAREF from 50 back to 1. The other nine levels hold no
    // changes, yet their pops still succeed.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(cache.PopStates()) << i;
    EXPECT_EQ(DeviceRenderState(D3DRS_ALPHAREF), 1u);
    // With no level left, a pop fails and the depth stays at 0 instead of going negative.
    EXPECT_FALSE(cache.PopStates());
    EXPECT_EQ(cache.GetUndoDepth(), 0);
}

// Eight stages, samplers and lights are kept, so index 8 is the first one refused. Setters and
// GetLight answer D3DERR_INVALIDCALL, while the plain getters fall back to 0 or false.
TEST_F(StateCacheTest, OutOfRangeIndicesAreRefused)
{
    const size_t before = g_MainLog.GetText().size();
    EXPECT_EQ(cache.SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_ADD), D3DERR_INVALIDCALL);
    EXPECT_EQ(cache.SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(40), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(cache.SetSamplerState(8, D3DSAMP_MAGFILTER, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(cache.SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(cache.SetRenderState(static_cast<D3DRENDERSTATETYPE>(210), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(cache.LightEnable(8, TRUE), D3DERR_INVALIDCALL);
    D3DLIGHT9 light = {};
    EXPECT_EQ(cache.SetLight(9, &light), D3DERR_INVALIDCALL);
    EXPECT_EQ(cache.GetLight(8, &light), D3DERR_INVALIDCALL);
    EXPECT_FALSE(cache.IsLightEnabled(100));
    EXPECT_EQ(cache.GetTextureStageState(9, D3DTSS_COLOROP), 0u);
    EXPECT_EQ(cache.GetRenderState(static_cast<D3DRENDERSTATETYPE>(5000)), 0u);
    // D3DTSS_COLOROP has the value 1, so this is the message of the very first call above.
    EXPECT_NE(g_MainLog.GetText().find("Error: texture stage state 1 of stage 8 out of range", before),
              std::string::npos);
    EXPECT_EQ(cache.GetEnabledLightCount(), 0);
}

TEST_F(StateCacheTest, LightsAreCountedAndEnabledOnce)
{
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0.0f, 0.0f, 1.0f};
    light.Diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
    ASSERT_EQ(cache.SetLight(2, &light), D3D_OK);
    D3DLIGHT9 out = {};
    // The light's data is filled in even though the result is E_FAIL. The code reports that the
    // light is not enabled, and turns to S_OK once it is.
    EXPECT_EQ(cache.GetLight(2, &out), E_FAIL);
    EXPECT_EQ(out.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(cache.LightEnable(2, TRUE), D3D_OK);
    dev.device->LightEnable(2, FALSE);
    // Already enabled as far as the cache knows: no device call, no second count.
    EXPECT_EQ(cache.LightEnable(2, TRUE), D3D_OK);
    // Starts as TRUE so that the FALSE below must have come from the device.
    BOOL enabled = TRUE;
    dev.device->GetLightEnable(2, &enabled);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(cache.GetEnabledLightCount(), 1);
    EXPECT_EQ(cache.GetLight(2, &out), S_OK);
    EXPECT_EQ(cache.LightEnable(2, FALSE), D3D_OK);
    EXPECT_EQ(cache.GetEnabledLightCount(), 0);
}

// A bias of 0.5 moves the near plane from 2 to 3, that is 2 * (1 + 0.5), and leaves the far plane
// at 500. Changing the bias sends the projection again without a new SetTransform.
TEST_F(StateCacheTest, DepthBiasPushesTheNearPlaneOutButKeepsTheCallersMatrix)
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3.0f, 4.0f / 3.0f, 2.0f, 500.0f);
    cache.SetTransform(D3DTS_PROJECTION, &projection);
    cache.SetProjectionDepthBias(0.5f);
    D3DMATRIX sent;
    dev.device->GetTransform(D3DTS_PROJECTION, &sent);
    // For a left-handed perspective matrix _33 is zf / (zf - zn) and _43 is -zn * _33, so both
    // planes can be solved back from these two entries.
    const float zn = -sent._43 / sent._33;
    const float zf = sent._43 / (1.0f - sent._33);
    EXPECT_NEAR(zn, 3.0f, 1e-3f);
    // The looser tolerance is needed because 1 - _33 is only about -0.006, which magnifies float
    // rounding in the quotient.
    EXPECT_NEAR(zf, 500.0f, 0.5f);
    EXPECT_EQ(std::memcmp(cache.GetTransform(D3DTS_PROJECTION), &projection, sizeof(D3DMATRIX)), 0);

    // A change below the threshold sends nothing.
    dev.device->SetTransform(D3DTS_PROJECTION, &projection);
    cache.SetProjectionDepthBias(0.5f + 1e-8f);
    dev.device->GetTransform(D3DTS_PROJECTION, &sent);
    // The plain matrix written directly to the device is still there. A resend would have replaced
    // it with the biased one.
    EXPECT_EQ(std::memcmp(&sent, &projection, sizeof(D3DMATRIX)), 0);
}

TEST_F(StateCacheTest, InfiniteFarPlaneProjectionIsPassedOnUnchanged)
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3.0f, 1.0f, 1.0f, 100.0f);
    // With _33 at 1 and _43 at -1 the near plane is 1 and the far plane is infinite. Solving for
    // it would divide -1 by 0 and could spread NaN through the matrix.
    projection._33 = 1.0f;
    projection._43 = -1.0f;
    // The bias is set first and is not zero, so the matrix comes through unchanged because of its
    // shape and not for want of a bias.
    cache.SetProjectionDepthBias(0.25f);
    ASSERT_EQ(cache.SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
    D3DMATRIX sent;
    dev.device->GetTransform(D3DTS_PROJECTION, &sent);
    EXPECT_EQ(std::memcmp(&sent, &projection, sizeof(D3DMATRIX)), 0);
    EXPECT_FALSE(std::isnan(sent._33));
}

TEST_F(StateCacheTest, UnlistedTransformsShareTheSpareMatrix)
{
    D3DXMATRIX a, b;
    D3DXMatrixTranslation(&a, 1.0f, 2.0f, 3.0f);
    D3DXMatrixScaling(&b, 2.0f, 2.0f, 2.0f);
    cache.SetTransform(D3DTS_WORLDMATRIX(4), &a);
    // Compares pointers, not contents: both indices lead to the same storage, so the set through
    // index 7 below overwrites what index 4 returned.
    EXPECT_EQ(cache.GetTransform(D3DTS_WORLDMATRIX(4)), cache.GetTransform(D3DTS_WORLDMATRIX(7)));
    cache.SetTransform(D3DTS_WORLDMATRIX(7), &b);
    EXPECT_EQ(std::memcmp(cache.GetTransform(D3DTS_WORLDMATRIX(4)), &b, sizeof(D3DMATRIX)), 0);
    // D3DTS_WORLD is world matrix 0 and has a slot of its own, so unlisted indices cannot
    // overwrite it.
    EXPECT_NE(cache.GetTransform(D3DTS_WORLD), cache.GetTransform(D3DTS_WORLDMATRIX(4)));
}

TEST_F(StateCacheTest, ClipPlaneFollowsTheEnableBit)
{
    const float plane[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    cache.SetClipPlane(0, plane);
    // The result is false here, with the plane disabled, and false again after enabling, so it
    // does not tell whether a plane was sent. That is why the device is read below.
    EXPECT_FALSE(cache.UpdateClipPlane());
    cache.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    EXPECT_TRUE(cache.IsClipPlaneEnabled());
    // No vertex shader bound: the world-space plane goes to the device.
    EXPECT_FALSE(cache.UpdateClipPlane());
    float sent[4] = {};
    dev.device->GetClipPlane(0, sent);
    EXPECT_FLOAT_EQ(sent[3], -2.0f);
}

TEST_F(StateCacheTest, MemoryCountersFollowTheSizeRules)
{
    ComPtr<IDirect3DVertexBuffer9> vb;
    ASSERT_EQ(cache.CreateVertexBuffer(1000, 0, 0, D3DPOOL_MANAGED, vb.GetAddressOf()), D3D_OK);
    ComPtr<IDirect3DIndexBuffer9> ib;
    ASSERT_EQ(cache.CreateIndexBuffer(600, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib.GetAddressOf()), D3D_OK);
    EXPECT_EQ(cache.GetVertexBufferMemory(), 1000u);
    EXPECT_EQ(cache.GetIndexBufferMemory(), 600u);
    EXPECT_EQ(cache.GetTotalMemory(), 1600u);
    // The counter drops by the number passed in, although the buffer itself is still alive here.
    // Counting releases is up to the caller.
    cache.ReleaseVertexBufferMemory(1000);
    EXPECT_EQ(cache.GetTotalMemory(), 600u);

    // Worked sizes: DXT1 takes half a byte per pixel, so 4x4 gives 8 and the 2x2 and 1x1 levels
    // add nothing. DXT5 takes one byte, so 8x8 gives 64. The two A8R8G8B8 levels give 512 + 128 =
    // 640.
    struct Case
    {
        UINT width, height, levels;
        D3DFORMAT format;
        uint32_t bytes;
    };
    // DXT1 levels under 16 pixels count nothing; formats without a size rule count nothing.
    const Case cases[] = {{4, 4, 3, D3DFMT_DXT1, 8},
                          {8, 8, 1, D3DFMT_DXT5, 64},
                          {16, 16, 1, D3DFMT_A8, 0},
                          {16, 8, 2, D3DFMT_A8R8G8B8, 16 * 8 * 4 + 8 * 4 * 4},
                          {32, 32, 1, D3DFMT_R5G6B5, 2048}};
    for (const Case& c : cases)
    {
        // The counter runs on from case to case, and releasing the ComPtr does not lower it, so
        // each case checks only the difference.
        const uint32_t before = cache.GetCreatedTextureMemory();
        ComPtr<IDirect3DTexture9> texture;
        ASSERT_EQ(
            cache.CreateTexture(c.width, c.height, c.levels, 0, c.format, D3DPOOL_MANAGED, texture.GetAddressOf()),
            D3D_OK)
            << c.format;
        EXPECT_EQ(cache.GetCreatedTextureMemory() - before, c.bytes) << c.format;
        EXPECT_EQ(GetTextureMemorySize(texture.Get()), c.bytes);
    }

    const uint32_t before = cache.GetCreatedTextureMemory();
    ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(cache.CreateCubeTexture(256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, cube.GetAddressOf()), D3D_OK);
    // Six faces of 256 * 256 pixels at 4 bytes each.
    EXPECT_EQ(cache.GetCreatedTextureMemory() - before, 1572864u);
    ComPtr<IDirect3DSurface9> depth;
    ASSERT_EQ(cache.CreateDepthStencilSurface(64, 32, D3DFMT_D24S8, depth.GetAddressOf()), D3D_OK);
    // Depth surfaces count as texture memory too: 64 * 32 * 4 = 8192.
    EXPECT_EQ(cache.GetCreatedTextureMemory() - before, 1572864u + 8192u);
    EXPECT_EQ(GetTextureMemorySize(nullptr), 0u);
    EXPECT_EQ(cache.GetLoadedTextureMemory(), 0u);

    // A failed creation counts nothing.
    const uint32_t total = cache.GetTotalMemory();
    ComPtr<IDirect3DTexture9> none;
    EXPECT_NE(cache.CreateTexture(0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, none.GetAddressOf()), D3D_OK);
    EXPECT_EQ(cache.GetTotalMemory(), total);
}

// The overloads taking a device create on that device but add to this cache's counters, and the
// cache stays bound to its own device.
TEST_F(StateCacheTest, CreationsOnAnotherDeviceAreCountedHere)
{
    TestWindow otherWindow(64, 64);
    TestDevice other;
    ASSERT_TRUE(CreateTestDevice(otherWindow.GetHwnd(), 64, 64, other));
    ComPtr<IDirect3DTexture9> plain;
    ASSERT_EQ(
        cache.CreateTexture(other.device.Get(), 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, plain.GetAddressOf()),
        D3D_OK);
    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(cache.CreateTextureD3DX(other.device.Get(), 32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8,
                                      D3DPOOL_DEFAULT, target.GetAddressOf()),
              D3D_OK);
    ComPtr<IDirect3DSurface9> depth;
    ASSERT_EQ(cache.CreateDepthStencilSurface(other.device.Get(), 64, 32, D3DFMT_D24S8, depth.GetAddressOf()), D3D_OK);
    // Asks each resource for its owner, since the byte counts alone would be the same had the
    // cache used its own device.
    for (IDirect3DResource9* resource :
         {static_cast<IDirect3DResource9*>(plain.Get()), static_cast<IDirect3DResource9*>(target.Get()),
          static_cast<IDirect3DResource9*>(depth.Get())})
    {
        ComPtr<IDirect3DDevice9> owner;
        ASSERT_EQ(resource->GetDevice(owner.GetAddressOf()), D3D_OK);
        EXPECT_EQ(owner.Get(), other.device.Get());
    }
    // 1024 + 4096 + 8192 = 13312. The fixture's cache is new, so the totals can be compared
    // without a starting value.
    const uint32_t bytes = 16 * 16 * 4 + 32 * 32 * 4 + 64 * 32 * 4;
    EXPECT_EQ(cache.GetCreatedTextureMemory(), bytes);
    EXPECT_EQ(cache.GetTotalMemory(), bytes);
    EXPECT_EQ(cache.GetDevice(), dev.device.Get());

    // A failure on the other device counts nothing either.
    ComPtr<IDirect3DTexture9> none;
    EXPECT_NE(
        cache.CreateTexture(other.device.Get(), 0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, none.GetAddressOf()),
        D3D_OK);
    EXPECT_EQ(cache.GetTotalMemory(), bytes);
}

TEST_F(StateCacheTest, SelfTestFindsTheDeviceInStepWithTheCache)
{
    // A fixed seed makes rand() give the same sequence on each run, so a failure that depends on
    // it can be repeated.
    std::srand(7);
    EXPECT_EQ(cache.VerifyStates(20, 200), 0);
    // The self-test must close the levels it opens, or the caller's next pop would undo the wrong
    // one.
    EXPECT_EQ(cache.GetUndoDepth(), 0);
}

// The name lookups are static, so this test needs neither the fixture nor a device.
TEST(StateCacheNames, KnownStatesHaveTheirNames)
{
    EXPECT_EQ(CDeviceStateCache::GetRenderStateName(D3DRS_ZENABLE), "ZEnable");
    EXPECT_EQ(CDeviceStateCache::GetRenderStateName(D3DRS_DEBUGMONITORTOKEN), "DebugMonitorToken");
    EXPECT_EQ(CDeviceStateCache::GetRenderStateName(D3DRS_BLENDOP), "BlendOp");
    // 180 is a real state the table does not name, while texture stage state 12 below is a hole in
    // the numbering. Both give an empty string.
    EXPECT_EQ(CDeviceStateCache::GetRenderStateName(180), "");
    EXPECT_EQ(CDeviceStateCache::GetTextureStageStateName(D3DTSS_RESULTARG), "ResultArg");
    EXPECT_EQ(CDeviceStateCache::GetTextureStageStateName(D3DTSS_TEXCOORDINDEX), "TexCoordIndex");
    EXPECT_EQ(CDeviceStateCache::GetTextureStageStateName(12), "");
}
