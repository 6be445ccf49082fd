// The clip-space plane for view and projection matrices with and without an inverse, and the reason a light set
// without data is refused.
#include "Engine/CDeviceStateCache.h"
#include "Engine/Log.h"
#include "Support/LogWatch.h"
#include "Support/TestWindow.h"

#include <d3dx9math.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{

// Every test gets its own window, device and state cache, with the cache bound to that device. The
// plane tests read their result back from the device, the light test from the cache.
class DeviceStateCacheClipSpaceTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        window = std::make_unique<TestWindow>(64, 64);
        ASSERT_TRUE(CreateTestDevice(window->GetHwnd(), 64, 64, dev));
        cache.SetDevice(dev.device.Get());
        // Bit 0 of the mask turns on clip plane 0, the one plane these tests set and read back.
        cache.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    }

    // The plane the device holds after the cache sent its clip-space plane.
    D3DXPLANE ClipSpacePlane(const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXPLANE& world)
    {
        // Both matrices and the world-space plane go in before ApplyClipSpacePlane, since the
        // plane it sends depends on all three.
        cache.SetTransform(D3DTS_VIEW, &view);
        cache.SetTransform(D3DTS_PROJECTION, &projection);
        cache.SetClipPlane(0, world);
        cache.ApplyClipSpacePlane();
        D3DXPLANE sent(0, 0, 0, 0);
        dev.device->GetClipPlane(0, sent);
        return sent;
    }

    // The four-part dot product is zero on the plane, and its sign tells the side. The point's w
    // takes part, so a projected point needs no division by w first.
    static float Side(const D3DXPLANE& plane, const D3DXVECTOR4& point)
    {
        return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d * point.w;
    }

    // Declared before the device so that it is destroyed after it: members go in reverse order.
    std::unique_ptr<TestWindow> window;
    TestDevice dev;
    CDeviceStateCache cache;
};

} // namespace

TEST_F(DeviceStateCacheClipSpaceTest, PointsKeepTheirSideOfThePlaneInClipSpace)
{
    D3DXMATRIX view, scale, projection;
    D3DXMatrixTranslation(&view, 1, 2, 3);
    D3DXMatrixScaling(&scale, 2, 3, 4);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.0f);
    // D3DX multiplies row vectors, so the uneven scale acts before the perspective.
    projection = scale * projection;
    const D3DXPLANE world(0, 1, 0, -2);
    const D3DXPLANE clip = ClipSpacePlane(view, projection, world);
    const D3DXMATRIX viewProjection = view * projection;
    // The plane is y = 2, so in world space the points give 2 - 2 = 0, 5 - 2 = 3 and -1 - 2 = -3;
    // side holds just the sign.
    const struct
    {
        D3DXVECTOR4 point;
        float side;
    } cases[] = {{D3DXVECTOR4(3, 2, 7, 1), 0.0f}, {D3DXVECTOR4(-4, 5, 10, 1), 1.0f}, {D3DXVECTOR4(0, -1, 8, 1), -1.0f}};
    for (const auto& c : cases)
    {
        D3DXVECTOR4 projected;
        D3DXVec4Transform(&projected, &c.point, &viewProjection);
        const float value = Side(clip, projected);
        if (c.side == 0.0f)
        {
            EXPECT_NEAR(0.0f, value, 1e-3f) << "a point on the plane stays on it";
        }
        else
        {
            EXPECT_GT(value * c.side, 0.1f) << "a point keeps its side";
        }
    }
}

TEST_F(DeviceStateCacheClipSpaceTest, ViewAndProjectionWithoutAnInverseLeaveThePlaneAsGiven)
{
    const D3DXMATRIX zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXMATRIX flat;
    // The determinant is 1 * 0 * 1 = 0 although some entries are not zero, so this matrix has no
    // inverse either.
    D3DXMatrixScaling(&flat, 1, 0, 1);
    // An invertible pair that is not the identity: neither its plane nor its inverse can pass for the answer.
    D3DXMATRIX primeView, primeProjection;
    D3DXMatrixTranslation(&primeView, 3, -2, 5);
    D3DXMatrixPerspectiveFovLH(&primeProjection, 1.0f, 1.5f, 1.0f, 100.0f);
    const D3DXPLANE world(0.25f, 1, -0.5f, -2);
    const D3DXMATRIX* const views[] = {&zero, &flat};
    for (const D3DXMATRIX* view : views)
    {
        // Another plane first, so that nothing of an earlier call can pass for the answer.
        const D3DXPLANE primed = ClipSpacePlane(primeView, primeProjection, D3DXPLANE(9, 9, 9, 9));
        ASSERT_NE(primed, D3DXPLANE(9, 9, 9, 9)) << "the priming pair moves its plane";
        const D3DXPLANE clip = ClipSpacePlane(*view, identity, world);
        // Compared exactly, not within a tolerance: the plane must pass through without any
        // arithmetic on it.
        EXPECT_EQ(world.a, clip.a);
        EXPECT_EQ(world.b, clip.b);
        EXPECT_EQ(world.c, clip.c);
        EXPECT_EQ(world.d, clip.d);
    }
}

TEST_F(DeviceStateCacheClipSpaceTest, ALightWithoutDataIsRefusedForWhatItIs)
{
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 1, 1, 1};
    light.Range = 10;
    ASSERT_EQ(D3D_OK, cache.SetLight(2, &light));
    LogWatch log;
    EXPECT_EQ(D3DERR_INVALIDCALL, cache.SetLight(2, nullptr));
    EXPECT_NE(std::string::npos, log.Added().find("Error: no light given for light 2\n")) << log.Added();
    // Index 2 is valid, so the message must not blame the index.
    EXPECT_EQ(std::string::npos, log.Added().find("out of range")) << log.Added();
    D3DLIGHT9 kept = {};
    cache.GetLight(2, &kept);
    // The refused call must leave the light set before it in place, range 10 included.
    EXPECT_EQ(10.0f, kept.Range);

    LogWatch rangeLog;
    // The light itself is valid here, which leaves the index as the only reason to refuse.
    EXPECT_EQ(D3DERR_INVALIDCALL, cache.SetLight(8, &light));
    EXPECT_NE(std::string::npos, rangeLog.Added().find("Error: light 8 out of range\n")) << rangeLog.Added();
}
