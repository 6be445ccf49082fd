// A perspective camera from a package keeps the orthographic width and height of a new camera, 1 by 1: switched to
// orthographic later it still has a projection.
#include "Engine/Camera.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(CameraRecordOrthoSize, PerspectiveRecordsKeepOneByOne)
{
    struct Case
    {
        const char* what;
        float fov;
        float aspect;
        float nearPlane;
        float farPlane;
    };
    const Case cases[] = {
        {"wide 4:3", 1.5707964f, 1.3333334f, 10.0f, 10000.0f},
        {"narrow 16:9", 0.4f, 1.7777778f, 2.0f, 70000.0f},
        {"tall", 1.0f, 0.5f, 0.5f, 50.0f},
    };
    for (const Case& c : cases)
    {
        D3DXMATRIX projection;
        D3DXMatrixPerspectiveFovLH(&projection, c.fov, c.aspect, c.nearPlane, c.farPlane);
        ScenePack::Camera record;
        FillObject(record.mutable_object(), "Camera01", "", Translation(0, 0, 0));
        SetMatrix(record.mutable_projectionmatrix(), projection);
        Camera camera(record);
        ASSERT_FALSE(camera.IsOrthographic()) << c.what;
        EXPECT_EQ(camera.GetOrthoWidth(), 1.0f) << c.what;
        EXPECT_EQ(camera.GetOrthoHeight(), 1.0f) << c.what;

        // The planes come from the record; the size is the new camera's.
        camera.SetOrthographic(true);
        D3DXMATRIX expected;
        D3DXMatrixOrthoLH(&expected, 1.0f, 1.0f, camera.GetNearPlane(), camera.GetFarPlane());
        const D3DXMATRIX& built = camera.GetProjectionMatrix();
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(std::isfinite(built.m[i / 4][i % 4])) << c.what << " element " << i;
        EXPECT_TRUE(MatrixNear(built, expected, 1e-4f)) << c.what;
    }
}
