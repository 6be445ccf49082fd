/*
 * Checks how a camera gets its projection and view, and what it hands to the renderer and to
 * picking. Cameras built from package records must recover field of view, aspect and planes from a
 * bare projection matrix, or fall back to defaults. Others are placed by hand and then examined
 * through their direction, view matrix or pick ray; field of view transitions and the height lock
 * advance when the view matrix is updated. The device tests apply a camera first, since the
 * frustum planes, the device transforms and the picking follow from that.
 */
#include "Engine/CDeviceStateCache.h"
#include "Engine/CTimer.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Engine/TimeUtils.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"
#include "Support/SuiteDeviceTest.h"

#include <cmath>
#include <memory>

namespace
{
// The record carries an object and a matrix but no separate field of view, aspect or planes, so
// what the camera reports about them has to be derived from the matrix.
std::unique_ptr<Camera> CameraWithProjection(const D3DXMATRIX& projection)
{
    ScenePack::Camera record;
    FillObject(record.mutable_object(), "Camera01_01", "", Translation(0, 0, 0));
    SetMatrix(record.mutable_projectionmatrix(), projection);
    return std::unique_ptr<Camera>(new Camera(record));
}

// Positive on the side the plane's normal points to and zero on the plane; a true distance only
// where the normal has length 1.
float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// The planes face inwards: one negative value puts the point outside, and a point exactly on a
// plane counts as inside.
bool Inside(const FrustumPlanes& frustum, const D3DXVECTOR3& p)
{
    for (const D3DXPLANE& plane : frustum.planes)
    {
        if (PlaneValue(plane, p) < 0.0f)
            return false;
    }
    return true;
}

using CameraDeviceTest = SuiteDeviceTest<64, 64>;
} // namespace

TEST(CameraRecords, PerspectiveParametersComeFromTheProjection)
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 3.0f, 1.5f, 5.0f, 5000.0f);
    std::unique_ptr<Camera> camera = CameraWithProjection(projection);
    EXPECT_NEAR(camera->GetFov(), D3DX_PI / 3.0f, 1e-5f);
    EXPECT_NEAR(camera->GetAspect(), 1.5f, 1e-5f);
    EXPECT_NEAR(camera->GetNearPlane(), 5.0f, 1e-3f);
    // The far plane hangs on the small difference between _33 and 1, here 5000 / 4995 - 1 = 0.001.
    // Float rounding in _33 is magnified by it to a few tenths of a unit, so the tolerance is
    // wider than for the near plane.
    EXPECT_NEAR(camera->GetFarPlane(), 5000.0f, 1.0f);
    EXPECT_FALSE(camera->IsOrthographic());
    EXPECT_TRUE(MatrixNear(camera->GetProjectionMatrix(), projection, 1e-3f));
}

TEST(CameraRecords, OrthographicProjectionsStayOrthographic)
{
    D3DXMATRIX projection;
    // Width and height sit in the matrix as 2 / 200 = 0.01 and 2 / 100 = 0.02, and the checks
    // below expect them back as sizes.
    D3DXMatrixOrthoLH(&projection, 200.0f, 100.0f, 1.0f, 1000.0f);
    std::unique_ptr<Camera> camera = CameraWithProjection(projection);
    EXPECT_TRUE(camera->IsOrthographic());
    EXPECT_NEAR(camera->GetOrthoWidth(), 200.0f, 1e-3f);
    EXPECT_NEAR(camera->GetOrthoHeight(), 100.0f, 1e-3f);
    EXPECT_NEAR(camera->GetNearPlane(), 1.0f, 1e-3f);
    EXPECT_NEAR(camera->GetFarPlane(), 1000.0f, 0.1f);
    EXPECT_TRUE(MatrixNear(camera->GetProjectionMatrix(), projection, 1e-5f));
}

TEST(CameraRecords, ProjectionsWithoutFiniteParametersKeepTheDefaults)
{
    D3DXMATRIX good;
    // All four parameters differ from the defaults checked below, so keeping even one of them from
    // a spoiled matrix would show.
    D3DXMatrixPerspectiveFovLH(&good, 1.0f, 2.0f, 3.0f, 300.0f);
    struct Case
    {
        const char* what;
        int row;
        int column;
        float value;
    };
    // Each case spoils one element that the parameters are derived from. With _33 at 1 the far
    // plane would be _43 / (1 - 1), which has no finite value.
    const Case cases[] = {{"_11 zero", 0, 0, 0.0f},
                          {"_22 zero", 1, 1, 0.0f},
                          {"_33 zero", 2, 2, 0.0f},
                          {"far plane at infinity", 2, 2, 1.0f}};
    for (const Case& c : cases)
    {
        D3DXMATRIX projection = good;
        projection.m[c.row][c.column] = c.value;
        // Created before the camera, since the error is logged while the record is read.
        LogWatch log;
        std::unique_ptr<Camera> camera = CameraWithProjection(projection);
        EXPECT_NE(log.Added().find("Error: camera Camera01_01"), std::string::npos) << c.what << log.Added();
        EXPECT_FLOAT_EQ(camera->GetFov(), D3DX_PI / 2.0f) << c.what;
        EXPECT_FLOAT_EQ(camera->GetAspect(), 1.3333334f) << c.what;
        EXPECT_FLOAT_EQ(camera->GetNearPlane(), 10.0f) << c.what;
        EXPECT_FLOAT_EQ(camera->GetFarPlane(), 10000.0f) << c.what;
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(camera->GetProjectionMatrix().m[i / 4][i % 4])) << c.what;
    }
}

TEST(CameraFov, TransitionEasesOnTheFrameClockAndStopsAtTheTarget)
{
    EnableTestingMode();
    CTimer* clock = GetGlobalTimer();
    clock->SetTime(100.0f);
    Camera camera("Viewer");
    const float start = camera.GetFov();
    const float target = 1.0f;
    // Starting a transition leaves the field of view where it is; it moves when the view matrix is
    // updated after the clock has advanced.
    camera.SetFov(target, 2.0f);
    EXPECT_TRUE(camera.IsFovTransitionRunning());
    EXPECT_FLOAT_EQ(camera.GetFov(), start);

    struct Step
    {
        float elapsed;
        float expected;
    };
    // x is the share of the time still left and t the share of the old value still in force. After
    // 0.5 s of 2, x = 0.75 and t = 0.85; after 1 s both are 0.5, which gives the plain mean of
    // start and target.
    auto eased = [&](float elapsed) {
        const float x = (2.0f - elapsed) / 2.0f;
        const float t = 0.5f - 0.5f * std::cos(D3DX_PI * x);
        return (1.0f - t) * target + t * start;
    };
    const Step steps[] = {{0.5f, eased(0.5f)}, {1.0f, (start + target) / 2.0f}, {1.9f, eased(1.9f)}};
    for (const Step& step : steps)
    {
        clock->SetTime(100.0f + step.elapsed);
        camera.UpdateViewMatrix();
        EXPECT_NEAR(camera.GetFov(), step.expected, 1e-4f) << step.elapsed;
    }
    clock->SetTime(102.0f);
    camera.UpdateViewMatrix();
    EXPECT_FLOAT_EQ(camera.GetFov(), target);
    EXPECT_FALSE(camera.IsFovTransitionRunning());
    // The curve is symmetric, so a transition still running here would swing back: 3 s gives x =
    // -0.5 and t = 0.5, half way to the old value again.
    clock->SetTime(103.0f);
    camera.UpdateViewMatrix();
    EXPECT_FLOAT_EQ(camera.GetFov(), target);

    // 1e-8 s is too small to change a float clock standing at 103, so it is treated like 0: the
    // value is set at once, with no transition and no view update.
    for (float duration : {0.0f, 1e-8f})
    {
        camera.SetFov(0.5f, duration);
        EXPECT_FLOAT_EQ(camera.GetFov(), 0.5f) << duration;
        EXPECT_FALSE(camera.IsFovTransitionRunning()) << duration;
    }
}

TEST(CameraFov, HorizontalModeMatchesAt4To3AndKeepsTheHorizontalExtentAtWidescreen)
{
    Camera plain("Plain");
    Camera horizontal("Horizontal");
    horizontal.SetHorizontalFov(true);
    // Both modes agree at 4:3, which is the aspect a new camera has.
    EXPECT_TRUE(MatrixNear(plain.GetProjectionMatrix(), horizontal.GetProjectionMatrix(), 1e-6f));
    plain.SetAspect(16.0f / 9.0f);
    horizontal.SetAspect(16.0f / 9.0f);
    // Same horizontal scale as the 4:3 view, a smaller vertical field.
    Camera reference("Reference");
    // With a vertical field of 90 degrees, _22 is 1 and _11 is 0.75 at 4:3. At 16:9 the plain
    // camera keeps _22 and its _11 drops to 0.56; the horizontal one keeps 0.75 and its _22 rises
    // to 1.33.
    EXPECT_NEAR(horizontal.GetProjectionMatrix()._11, reference.GetProjectionMatrix()._11, 1e-5f);
    EXPECT_GT(horizontal.GetProjectionMatrix()._22, plain.GetProjectionMatrix()._22);
}

TEST(CameraView, LooksDownItsNegativeZAxisOrAtItsTarget)
{
    Camera camera("Viewer");
    camera.SetWorldMatrix(Translation(0, 0, 10));
    camera.UpdateViewMatrix();
    const D3DXVECTOR3 direction = camera.GetDirection();
    EXPECT_NEAR(direction.z, -1.0f, 1e-5f);

    // Takes effect without another UpdateViewMatrix call here: direction, up and view matrix all
    // follow the target straight away.
    camera.SetTargetPoint(D3DXVECTOR3(100, 0, 10));
    const D3DXVECTOR3 towards = camera.GetDirection();
    EXPECT_NEAR(towards.x, 1.0f, 1e-5f);
    EXPECT_NEAR(towards.z, 0.0f, 1e-5f);
    // Looking along x, the camera takes z as up, so the world is z-up for a camera with a target.
    const D3DXVECTOR3 up = camera.GetUp();
    EXPECT_NEAR(up.z, 1.0f, 1e-5f);
    // A point ahead of the camera lands in front in view space, on the axis.
    D3DXVECTOR3 ahead(50, 0, 10);
    D3DXVECTOR3 viewSpace;
    D3DXVec3TransformCoord(&viewSpace, &ahead, &camera.GetViewMatrix());
    EXPECT_NEAR(viewSpace.x, 0.0f, 1e-4f);
    EXPECT_NEAR(viewSpace.y, 0.0f, 1e-4f);
    EXPECT_NEAR(viewSpace.z, 50.0f, 1e-3f);

    camera.ClearTarget();
    EXPECT_NEAR(camera.GetDirection().z, -1.0f, 1e-5f);
}

TEST(CameraView, HeightLockKeepsTheHeightWhileTheParentMoves)
{
    Object rig("Rig");
    Camera camera("Viewer");
    rig.AddChild(&camera);
    // The order matters: the rig's matrix reaches the camera through the hierarchy update, and
    // only then can the view be built from it. The eye is read back as the translation of the
    // inverted view, so the lock is seen in the result and not in the camera's own matrix.
    const auto moveRig = [&](float x, float y, float z) {
        rig.SetWorldMatrix(Translation(x, y, z));
        rig.UpdateHierarchy();
        camera.UpdateViewMatrix();
        D3DXMATRIX eye;
        D3DXMatrixInverse(&eye, nullptr, &camera.GetViewMatrix());
        return D3DXVECTOR3(eye._41, eye._42, eye._43);
    };
    moveRig(0, 0, 50);
    camera.LockHeight();
    // The height is saved by the first view update after LockHeight, not by the call itself.
    // Without this line the next move, to 80, would be the height that is kept.
    camera.UpdateViewMatrix();
    struct Step
    {
        const char* what;
        D3DXVECTOR3 rig;
        float lock;
        D3DXVECTOR3 eye;
    };
    // lock: 1 locks again (forgetting the saved height), -1 unlocks, 0 leaves it.
    const Step steps[] = {{"locked: x and y follow", {7, -3, 80}, 0, {7, -3, 50}},
                          {"still locked", {1, 2, 10}, 0, {1, 2, 50}},
                          {"unlocked: the height follows", {1, 2, 90}, -1, {1, 2, 90}},
                          {"locked again at the height of then", {4, 4, 20}, 1, {4, 4, 20}}};
    for (const Step& step : steps)
    {
        // Locking or unlocking comes before the move. In the last step the lock is called while
        // the rig is at 90, yet 20 is kept, the height at the next update.
        if (step.lock > 0)
            camera.LockHeight();
        else if (step.lock < 0)
            camera.UnlockHeight();
        D3DXVECTOR3 eye = moveRig(step.rig.x, step.rig.y, step.rig.z);
        // After the first move a locked and an unlocked camera would both stand at 20. Raising the
        // rig to 520 tells them apart: the eye has to stay at 20.
        if (step.lock > 0)
            eye = moveRig(step.rig.x, step.rig.y, step.rig.z + 500);
        EXPECT_NEAR(eye.x, step.eye.x, 1e-3f) << step.what;
        EXPECT_NEAR(eye.y, step.eye.y, 1e-3f) << step.what;
        EXPECT_NEAR(eye.z, step.eye.z, 1e-3f) << step.what;
    }
}

TEST(CameraView, ReflectionShowsTheWorldMirroredInItsPlaneUpsideDown)
{
    // Looking along +y at eye height 10; the point lies ahead, right and above the ground.
    const D3DXVECTOR3 point(3, 20, 4);
    struct Case
    {
        const char* what;
        bool ownPlane;
        D3DXPLANE plane;
        D3DXVECTOR3 mirrored;
    };
    // Mirroring in z = 0 turns the height 4 into -4. In the plane z = 2, written as z - 2 = 0, it
    // becomes 2 * 2 - 4 = 0.
    const Case cases[] = {{"the ground z = 0", false, D3DXPLANE(0, 0, 1, 0), D3DXVECTOR3(3, 20, -4)},
                          {"a water plane at z = 2", true, D3DXPLANE(0, 0, 1, -2), D3DXVECTOR3(3, 20, 0)}};
    for (const Case& c : cases)
    {
        Camera plain("Plain");
        Camera mirror("Mirror");
        for (Camera* camera : {&plain, &mirror})
        {
            camera->SetWorldMatrix(Translation(0, -50, 10));
            camera->SetTargetPoint(D3DXVECTOR3(0, 0, 10));
        }
        mirror.SetReflection(true);
        // Without a plane of its own the camera mirrors in the ground, so the first case leaves it
        // unset.
        if (c.ownPlane)
            mirror.SetReflectionPlane(c.plane);
        plain.UpdateViewMatrix();
        mirror.UpdateViewMatrix();
        // The mirror camera sees the real point and the plain one its mirrored twin. Both must
        // land on the same x and depth, with y negated.
        const D3DXMATRIX seenByMirror = mirror.GetViewMatrix() * mirror.GetProjectionMatrix();
        const D3DXMATRIX seenPlainly = plain.GetViewMatrix() * plain.GetProjectionMatrix();
        D3DXVECTOR3 reflected;
        D3DXVECTOR3 direct;
        D3DXVec3TransformCoord(&reflected, &point, &seenByMirror);
        D3DXVec3TransformCoord(&direct, &c.mirrored, &seenPlainly);
        EXPECT_GT(direct.x, 0.0f) << c.what;
        EXPECT_NEAR(reflected.x, direct.x, 1e-4f) << c.what;
        EXPECT_NEAR(reflected.y, -direct.y, 1e-4f) << c.what << ": upside down";
        EXPECT_NEAR(reflected.z, direct.z, 1e-4f) << c.what;
        // In the first case the twin lies 14 below the eye and 70 ahead, so the plain camera has
        // it at about y = -0.2 and the mirror camera at +0.2.
        EXPECT_GT(reflected.y, 0.0f) << c.what << ": the mirror image of what is below the eye shows above it";
    }
}

TEST(CameraView, YAndZExchangeInPositionsAndUp)
{
    Object rig("Rig");
    Camera camera("Viewer");
    rig.AddChild(&camera);
    struct Case
    {
        bool exchange;
        D3DXVECTOR3 local;
        D3DXVECTOR3 position;
        D3DXVECTOR3 up;
    };
    const Case cases[] = {{false, {1, 3, 2}, {1, 3, 2}, {0, 1, 0}}, {true, {1, 3, 2}, {1, 2, 3}, {0, 0, 1}}};
    for (const Case& c : cases)
    {
        // Set before the position, because the exchange is applied when the position is stored.
        camera.SetExchangeYZ(c.exchange);
        // Both cases store the same local translation, (1, 3, 2). With the exchange on, the caller
        // gives (1, 2, 3) and GetPosition returns it in that order; the up vector changes from y
        // to z.
        camera.SetLocalPosition(c.exchange ? D3DXVECTOR3(1, 2, 3) : D3DXVECTOR3(1, 3, 2));
        const D3DXMATRIX& local = camera.GetLocalMatrix();
        EXPECT_EQ(D3DXVECTOR3(local._41, local._42, local._43), c.local) << c.exchange;
        // GetPosition is read after the parent's update, so the new local position has reached the
        // world matrix.
        rig.UpdateHierarchy();
        EXPECT_EQ(camera.GetPosition(), c.position) << c.exchange;
        const D3DXVECTOR3 up = camera.GetUp();
        EXPECT_NEAR(up.x, c.up.x, 1e-5f) << c.exchange;
        EXPECT_NEAR(up.y, c.up.y, 1e-5f) << c.exchange;
        EXPECT_NEAR(up.z, c.up.z, 1e-5f) << c.exchange;
    }
}

TEST(CameraView, PickRayRunsThroughTheScreenPoint)
{
    Camera camera("Viewer");
    camera.SetWorldMatrix(Translation(0, 0, 10));
    camera.UpdateViewMatrix();
    D3DXVECTOR3 ray;
    // Screen positions are fractions of the view, so (0.5, 0.5) is the centre and the ray is the
    // viewing direction, down z.
    camera.GetPickRay(0.5f, 0.5f, ray);
    EXPECT_NEAR(ray.x, 0.0f, 1e-4f);
    EXPECT_NEAR(ray.y, 0.0f, 1e-4f);
    EXPECT_NEAR(ray.z, -1.0f, 1e-4f);
    camera.GetPickRay(1.0f, 0.5f, ray);
    // The right edge of a 90 degree (vertical) field at 4:3.
    EXPECT_NEAR(ray.x / -ray.z, 4.0f / 3.0f, 1e-3f);
}

TEST_F(CameraDeviceTest, ApplyPublishesTheCameraAndItsFrustumPlanes)
{
    Camera camera("Viewer");
    camera.SetWorldMatrix(Translation(0, 0, 10));
    camera.Apply(device);
    EXPECT_EQ(GetCurrentCamera(), &camera);
    const FrustumPlanes& planes = GetCurrentFrustumPlanes();
    // 110 units ahead of the eye, between the planes at 10 and 10000. With a vertical field of 90
    // degrees the view reaches 110 units up at that depth, so the points 1000 away lie well
    // outside.
    EXPECT_TRUE(Inside(planes, D3DXVECTOR3(0, 0, -100)));
    EXPECT_FALSE(Inside(planes, D3DXVECTOR3(0, 0, 5))) << "behind the near plane";
    EXPECT_FALSE(Inside(planes, D3DXVECTOR3(1000, 0, -100))) << "right of the view";
    EXPECT_FALSE(Inside(planes, D3DXVECTOR3(-1000, 0, -100))) << "left of the view";
    EXPECT_FALSE(Inside(planes, D3DXVECTOR3(0, 1000, -100))) << "above the view";
    EXPECT_FALSE(Inside(planes, D3DXVECTOR3(0, 0, -20000))) << "beyond the far plane";
    // The near plane lies 10 units ahead, at z = 0; the left plane passes through the eye.
    EXPECT_NEAR(PlaneValue(planes.planes[4], D3DXVECTOR3(0, 0, 0)), 0.0f, 1e-4f);
    // The expected order of the planes shows here: index 0 is the left one and index 4 the near
    // one.
    EXPECT_NEAR(PlaneValue(planes.planes[0], D3DXVECTOR3(0, 0, 10)), 0.0f, 1e-3f);

    D3DXMATRIX view;
    // The same matrices have to reach the device, or what is drawn would not match what is culled
    // and picked.
    device->GetTransform(D3DTS_VIEW, &view);
    EXPECT_TRUE(MatrixNear(view, camera.GetViewMatrix()));
    D3DXMATRIX projection;
    device->GetTransform(D3DTS_PROJECTION, &projection);
    EXPECT_TRUE(MatrixNear(projection, camera.GetProjectionMatrix()));
}

TEST_F(CameraDeviceTest, PickingAScreenPointFindsTheObjectInFront)
{
    Scene scene(device);
    ScenePack::Scene package;
    GeomObject* wall = new GeomObject(*AddGeom(package, "Wall", "", Translation(0, 0, 0)), &scene);
    ASSERT_TRUE(scene.AddObject(wall));
    // The triangle (0,0,0) (1,0,0) (0,1,0) seen from 10 units above, looking down.
    Camera camera("Viewer");
    // The eye stands over (0.25, 0.25), which is inside the triangle because 0.25 + 0.25 is less
    // than 1.
    camera.SetWorldMatrix(Translation(0.25f, 0.25f, 10));
    camera.Apply(device);
    // Brings the wall's world matrix up to date before it is picked.
    scene.GetRoot()->UpdateHierarchy();
    float distance = 0.0f;
    // (32, 32) is the middle of the 64 by 64 target, so the ray runs straight down and meets the
    // wall after 10 units.
    EXPECT_TRUE(wall->PickAtScreenPoint(32, 32, &distance));
    EXPECT_NEAR(distance, 10.0f, 1e-3f);
    // The ray through the corner is already several units off to the side by the time it has gone
    // down 10, far outside a triangle one unit wide.
    EXPECT_FALSE(wall->PickAtScreenPoint(0, 0, &distance));
    EXPECT_TRUE(wall->GetInformation()->PickAtScreenPoint(32, 32, distance));
}
