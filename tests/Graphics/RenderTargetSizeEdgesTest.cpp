// Power-of-two rounding at the top of the 32-bit range, and the non-power-of-two mark of a target made again at a
// power-of-two size.
#include "Engine/CRenderToTexture.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

// A render target that sees a device without the power-of-two restriction, as Wine's device is.
class NonPow2RenderTarget : public CRenderToTexture
{
  protected:
    HRESULT ReadDeviceCaps(D3DCAPS9* caps) override
    {
        const HRESULT hr = CRenderToTexture::ReadDeviceCaps(caps);
        caps->TextureCaps &= ~(D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
        return hr;
    }
};

class RenderTargetSizeEdgesTest : public SuiteDeviceTest<64, 64>
{
};

} // namespace

TEST(PowerOfTwoEdges, RoundingStaysWithinThirtyTwoBits)
{
    const struct
    {
        uint32_t n;
        uint32_t down;
        uint32_t nearest;
    } cases[] = {
        {0x7FFFFFFFu, 0x80000000u, 0x80000000u},
        {0x80000000u, 0x80000000u, 0x80000000u},
        {0xB504F000u, 0x80000000u, 0x80000000u},
        {0xC0000000u, 0x80000000u, 0x80000000u},
        // The float logarithm of these comes out as 32, one past the largest power of two there is.
        {0xFFFFFF7Fu, 0x80000000u, 0x80000000u},
        {0xFFFFFF80u, 0x80000000u, 0x80000000u},
        {0xFFFFFFFFu, 0x80000000u, 0x80000000u},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.down, RoundDownToPow2(c.n)) << std::hex << c.n;
        EXPECT_EQ(c.nearest, RoundToNearestPow2(c.n)) << std::hex << c.n;
    }
}

TEST_F(RenderTargetSizeEdgesTest, ATargetMadeAgainAtAPowerOfTwoIsNoLongerMarkedNonPow2)
{
    NonPow2RenderTarget target;
    ASSERT_EQ(S_OK, target.Create(device, 100, 60, false));
    // Creation clears the option; it applies to the creations after a reset.
    target.SetAllowNonPow2(true);
    target.InvalidateDeviceObjects();
    ASSERT_NE(nullptr, target.GetTexture());
    ASSERT_TRUE(target.IsNonPow2());

    // Without the option the next creation after a reset rounds to powers of two.
    target.SetAllowNonPow2(false);
    target.InvalidateDeviceObjects();
    IDirect3DTexture9* texture = target.GetTexture();
    ASSERT_NE(nullptr, texture);
    D3DSURFACE_DESC desc = {};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(100u, desc.Width) << "a device without the restriction takes the size as asked";
    EXPECT_FALSE(target.IsNonPow2()) << "made by the plain path, so no sampler restrictions apply";
}
