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
std::unique_ptr<Camera> CameraWithProjection(const D3DXMATRIX& projection)
{
    ScenePack::Camera record;
    FillObject(record.mutable_object(), "Camera01_01", "", Translation(0, 0, 0));
    SetMatrix(record.mutable_projectionmatrix(), projection);
    return std::unique_ptr<Camera>(new Camera(record));
}

float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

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
    EXPECT_NEAR(camera->GetFarPlane(), 5000.0f, 1.0f);
    EXPECT_FALSE(camera->IsOrthographic());
    EXPECT_TRUE(MatrixNear(camera->GetProjectionMatrix(), projection, 1e-3f));
}

TEST(CameraRecords, OrthographicProjectionsStayOrthographic)
{
    D3DXMATRIX projection;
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
    D3DXMatrixPerspectiveFovLH(&good, 1.0f, 2.0f, 3.0f, 300.0f);
    struct Case
    {
        const char* what;
        int row;
        int column;
        float value;
    };
    const Case cases[] = {{"_11 zero", 0, 0, 0.0f},
                          {"_22 zero", 1, 1, 0.0f},
                          {"_33 zero", 2, 2, 0.0f},
                          {"far plane at infinity", 2, 2, 1.0f}};
    for (const Case& c : cases)
    {
        D3DXMATRIX projection = good;
        projection.m[c.row][c.column] = c.value;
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
    camera.SetFov(target, 2.0f);
    EXPECT_TRUE(camera.IsFovTransitionRunning());
    EXPECT_FLOAT_EQ(camera.GetFov(), start);

    struct Step
    {
        float elapsed;
        float expected;
    };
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
    clock->SetTime(103.0f);
    camera.UpdateViewMatrix();
    EXPECT_FLOAT_EQ(camera.GetFov(), target);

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
    EXPECT_TRUE(MatrixNear(plain.GetProjectionMatrix(), horizontal.GetProjectionMatrix(), 1e-6f));
    plain.SetAspect(16.0f / 9.0f);
    horizontal.SetAspect(16.0f / 9.0f);
    // Same horizontal scale as the 4:3 view, a smaller vertical field.
    Camera reference("Reference");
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

    camera.SetTargetPoint(D3DXVECTOR3(100, 0, 10));
    const D3DXVECTOR3 towards = camera.GetDirection();
    EXPECT_NEAR(towards.x, 1.0f, 1e-5f);
    EXPECT_NEAR(towards.z, 0.0f, 1e-5f);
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

TEST(CameraView, PickRayRunsThroughTheScreenPoint)
{
    Camera camera("Viewer");
    camera.SetWorldMatrix(Translation(0, 0, 10));
    camera.UpdateViewMatrix();
    D3DXVECTOR3 ray;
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
    EXPECT_TRUE(Inside(planes, D3DXVECTOR3(0, 0, -100)));
    EXPECT_FALSE(Inside(planes, D3DXVECTOR3(0, 0, 5))) << "behind the near plane";
    EXPECT_FALSE(Inside(planes, D3DXVECTOR3(1000, 0, -100))) << "right of the view";
    EXPECT_FALSE(Inside(planes, D3DXVECTOR3(-1000, 0, -100))) << "left of the view";
    EXPECT_FALSE(Inside(planes, D3DXVECTOR3(0, 1000, -100))) << "above the view";
    EXPECT_FALSE(Inside(planes, D3DXVECTOR3(0, 0, -20000))) << "beyond the far plane";
    // The near plane lies 10 units ahead, at z = 0; the left plane passes through the eye.
    EXPECT_NEAR(PlaneValue(planes.planes[4], D3DXVECTOR3(0, 0, 0)), 0.0f, 1e-4f);
    EXPECT_NEAR(PlaneValue(planes.planes[0], D3DXVECTOR3(0, 0, 10)), 0.0f, 1e-3f);

    D3DXMATRIX view;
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
    camera.SetWorldMatrix(Translation(0.25f, 0.25f, 10));
    camera.Apply(device);
    scene.GetRoot()->UpdateHierarchy();
    float distance = 0.0f;
    EXPECT_TRUE(wall->PickAtScreenPoint(32, 32, &distance));
    EXPECT_NEAR(distance, 10.0f, 1e-3f);
    EXPECT_FALSE(wall->PickAtScreenPoint(0, 0, &distance));
    EXPECT_TRUE(wall->GetInformation()->PickAtScreenPoint(32, 32, distance));
}
