// Occluders, the view-frustum test of meshes, the octree of static objects and frustum clipping against hand
// cases; planes are given directly so that each case reads as geometry.
#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/COccluderManager.h"
#include "Engine/COctreeManager.h"
#include "Engine/Camera.h"
#include "Engine/FrustumClipping.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/Mesh.h"
#include "Engine/MeshGeometry.h"
#include "Engine/OctreeNode.h"
#include "Engine/Scene.h"
#include "Engine/StaticEntry.h"

#include "CullingTestSupport.h"
#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"
#include "Support/SuiteDeviceTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using CullingTest = SuiteDeviceTest<64, 64>;

// Six planes that every point is in front of.
FrustumPlanes Everything()
{
    // With a, b and c zero the signed distance of every point is d, here 1, so none of the six
    // planes rejects anything. The tests replace single entries, and the outcome then hangs on the
    // replaced planes alone.
    FrustumPlanes planes;
    for (D3DXPLANE& plane : planes.planes)
        plane = D3DXPLANE(0, 0, 0, 1);
    return planes;
}

// A flat square in the object's X-Y plane from (-1, -1) to (1, 1), placed by its record's matrix.
ScenePack::GeomObject Square(const std::string& name, const D3DXMATRIX& local)
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), name, "", local);
    // The corners run around the square, and the two triangles share the diagonal from corner 0 to
    // corner 2. The vertices stay in object space, so a wall built without a scene is given its
    // world matrix by the test.
    FillMesh(record.add_meshframe()->add_mesh(), {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}}, {0, 1, 2, 0, 2, 3});
    return record;
}

std::unique_ptr<Camera> CameraAt(float x, float y, float z)
{
    std::unique_ptr<Camera> camera(new Camera("Eye"));
    // Sets a position only, no target. The tests that use it with PlanesScope bring their own
    // frustum planes, so for them only the place of the eye counts.
    camera->SetWorldMatrix(Translation(x, y, z));
    return camera;
}
// A camera at `at` looking at `target`, added to the scene as its current camera; null when the scene refuses it.
Camera* AddCurrentCamera(Scene& scene, const D3DXVECTOR3& at, const D3DXVECTOR3& target, const char* name = "Eye")
{
    Camera* camera = new Camera(name);
    camera->SetLocalMatrix(Translation(at.x, at.y, at.z));
    // The camera is placed by its local matrix, not by its world matrix as in CameraAt. In the
    // tests below a scene Update or Render follows before results are read.
    camera->SetTargetPoint(target);
    if (!scene.AddObject(camera))
        return nullptr;
    scene.SetCurrentCamera(camera);
    return camera;
}
} // namespace

TEST(OccluderPlanes, TheHiddenRegionLiesBehindTheQuadFromTheCamera)
{
    PlanesScope planes(Everything());
    COccluderManager manager;
    std::unique_ptr<Camera> camera = CameraAt(0, 0, -10);
    manager.Update(camera.get());
    EXPECT_FALSE(manager.IsEnabled()) << "no occluder, nothing to do";
    EXPECT_TRUE(manager.GetActiveOccluders().empty());

    GeomObject wall(Square("WallOccluder", Translation(0, 0, 0)), nullptr);
    wall.SetWorldMatrix(Translation(0, 0, 0));
    manager.AddOccluder(&wall);
    EXPECT_TRUE(manager.IsEnabled());
    manager.Update(camera.get());
    ASSERT_EQ(manager.GetActiveOccluders().size(), 1u);
    EXPECT_TRUE(manager.IsActive());

    struct Case
    {
        const char* what;
        D3DXVECTOR3 camera;
        std::vector<D3DXVECTOR3> points;
        bool hidden;
    };
    // From 10 units before the quad its shadow widens with distance: half a width of 1 at z = 0
    // becomes 1.5 at z = 5 and 1.6 at z = 6. So x = 3 at z = 5 is outside, while the box of half
    // width 0.5 is covered. The last two rows put the eye on the other side, which swaps the
    // hidden and the visible half.
    const Case cases[] = {{"straight behind", {0, 0, -10}, {{0, 0, 5}}, true},
                          {"a box behind", {0, 0, -10}, {{-0.5f, -0.5f, 3}, {0.5f, 0.5f, 6}}, true},
                          {"on the camera's side", {0, 0, -10}, {{0, 0, -5}}, false},
                          {"past an edge", {0, 0, -10}, {{3, 0, 5}}, false},
                          {"partly past an edge", {0, 0, -10}, {{0, 0, 5}, {3, 0, 5}}, false},
                          {"touching the quad's plane", {0, 0, -10}, {{0, 0, 0}}, true},
                          {"seen from the other side", {0, 0, 10}, {{0, 0, -5}}, true},
                          {"the old far side, now near", {0, 0, 10}, {{0, 0, 5}}, false}};
    for (const Case& c : cases)
    {
        std::unique_ptr<Camera> eye = CameraAt(c.camera.x, c.camera.y, c.camera.z);
        manager.Update(eye.get());
        // One point outside the shadow is enough for a false result, as the row with points at x =
        // 0 and x = 3 shows. A point lying in the quad's plane counts as hidden.
        EXPECT_EQ(manager.Hides(c.points.data(), c.points.size()), c.hidden) << c.what;
    }
}

TEST(OccluderPlanes, OccludersOutsideTheViewAreNotActive)
{
    GeomObject wall(Square("WallOccluder", Translation(0, 0, 0)), nullptr);
    wall.SetWorldMatrix(Translation(0, 0, 0));
    COccluderManager manager;
    manager.AddOccluder(&wall);
    std::unique_ptr<Camera> camera = CameraAt(0, 0, -10);
    struct Case
    {
        const char* what;
        D3DXPLANE plane;
        bool active;
    };
    // The square spans x from -1 to 1.
    for (const Case& c : {Case{"all corners behind a plane", D3DXPLANE(1, 0, 0, -5), false},
                          Case{"all corners exactly on a plane", D3DXPLANE(1, 0, 0, -1), false},
                          Case{"one edge inside", D3DXPLANE(1, 0, 0, -0.5f), true}})
    {
        // The largest x of the square is 1. Its distance is 1 - 5 = -4 for the first plane, 0 for
        // the second and 0.5 for the third. The occluder is active only in the last case, so a
        // corner has to be strictly in front of the plane to count.
        FrustumPlanes planes = Everything();
        planes.planes[2] = c.plane;
        PlanesScope scope(planes);
        manager.Update(camera.get());
        EXPECT_EQ(manager.GetActiveOccluders().size(), c.active ? 1u : 0u) << c.what;
    }
}

TEST_F(CullingTest, TheSceneTurnsOccluderObjectsIntoOccludersAndSkipsMeshesBehindThem)
{
    PlanesScope planes(Everything());
    Scene scene(device);
    GeomObject* wall = new GeomObject(Square("WallOccluder", Translation(0, 0, 0)), &scene);
    ASSERT_TRUE(scene.AddObject(wall));
    // These changes come from AddObject alone: the wall is no longer drawn and no longer tested
    // for occlusion itself. As points in a quad's own plane count as hidden, a wall that was
    // tested could be hidden by itself.
    EXPECT_FALSE(wall->IsVisible());
    EXPECT_FALSE(wall->IsOcclusionTested());
    ASSERT_EQ(scene.GetOccluderManager()->GetOccluders().size(), 1u);

    // With the eye 10 units before the wall the shadow is 1.3 units to either side at z = 3.
    // Behind reaches only 0.5 and is covered, Beside starts at x = 3 and is clear.
    GeomObject* behind = new GeomObject(BoxRecord("Behind", {-0.5f, -0.5f, 3}, {0.5f, 0.5f, 4}), &scene);
    GeomObject* beside = new GeomObject(BoxRecord("Beside", {3, -0.5f, 3}, {4, 0.5f, 4}), &scene);
    scene.AddObject(behind);
    scene.AddObject(beside);
    wall->SetWorldMatrix(Translation(0, 0, 0));
    std::unique_ptr<Camera> camera = CameraAt(0, 0, -10);
    scene.GetOccluderManager()->Update(camera.get());
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The boxes' vertices are given in world coordinates already, so the identity is the right
    // world transform on the device for both.
    cache->SetTransform(D3DTS_WORLD, &identity);
    EXPECT_TRUE(behind->GetMesh(0)->IsOccluded(device));
    EXPECT_FALSE(beside->GetMesh(0)->IsOccluded(device));
    behind->DisableOcclusionTest();
    EXPECT_FALSE(behind->GetMesh(0)->IsOccluded(device)) << "the object does not take part";
    behind->EnableOcclusionTest();
    // Cleared first, so that the check after RenderMesh shows whether that call set the current
    // object and not an earlier one.
    g_CurrentGeomObject = nullptr;
    EXPECT_FALSE(behind->RenderMesh(device, 0)) << "skipped when its object renders";
    EXPECT_EQ(GetCurrentGeomObject(), behind) << "current before the tests, skipped or not";
    // A mesh outside the visibility tests is not asked about occluders either.
    behind->GetMesh(0)->SetFrustumTestOn(false);
    // This time RenderMesh really draws, and Direct3D 9 wants draw calls between BeginScene and
    // EndScene. The skipped calls above get by without it.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_TRUE(behind->RenderMesh(device, 0));
    device->EndScene();
    // A hidden object is not the current one.
    g_CurrentGeomObject = nullptr;
    behind->SetVisible(false, false);
    EXPECT_FALSE(behind->RenderMesh(device, 0));
    EXPECT_EQ(GetCurrentGeomObject(), nullptr);
}

TEST_F(CullingTest, AnyMeshVisibleAndPickingAskOnlyMeshesThatTakePartInVisibilityTests)
{
    Scene scene(device);
    GeomObject* ahead = new GeomObject(Square("Ahead", Translation(0, 0, 0)), &scene);
    GeomObject* aside = new GeomObject(Square("Aside", Translation(1000, 0, 0)), &scene);
    ASSERT_TRUE(scene.AddObject(ahead));
    ASSERT_TRUE(scene.AddObject(aside));
    // Looking down at the squares from 20 units above.
    std::unique_ptr<Camera> camera = CameraAt(0, 0, 20);
    // From a height of 20 the view reaches only some tens of units to the side, so the square at x
    // = 1000 is far outside it and the one at the origin lies in its middle.
    camera->Apply(device);
    scene.GetRoot()->UpdateHierarchy();
    EXPECT_TRUE(ahead->IsAnyMeshVisible(true));
    EXPECT_FALSE(aside->IsAnyMeshVisible(true));
    EXPECT_TRUE(
        MatrixNear(*reinterpret_cast<const D3DXMATRIX*>(CDeviceStateCache::GetInstance()->GetTransform(D3DTS_WORLD)),
                   aside->GetWorldMatrix()))
        << "the device's world transform is the object's";
    // IsAnyMeshVisible does not ask the planes about such a mesh, so the square at x = 1000 now
    // counts as visible although it has not moved.
    aside->GetMesh(0)->SetFrustumTestOn(false);
    EXPECT_TRUE(aside->IsAnyMeshVisible(true)) << "a mesh outside the tests counts as visible";

    float distance = 0.0f;
    // The middle of the 64 x 64 device, where the view looks straight down at the origin.
    EXPECT_TRUE(ahead->PickAtScreenPoint(32, 32, &distance));
    {
        // A frame that found the mesh outside the view: picking passes it by.
        FrustumPlanes nothing = Everything();
        nothing.planes[4] = D3DXPLANE(0, 0, 0, -1);
        PlanesScope scope(nothing);
        // The call below is more than a check: it makes the mesh keep the answer false. That kept
        // answer outlives the scope, and it is what makes the next pick at the very same point
        // fail.
        CDeviceStateCache::GetInstance()->SetTransform(D3DTS_WORLD, &ahead->GetWorldMatrix());
        ASSERT_FALSE(ahead->GetMesh(0)->IsInFrustum(true));
    }
    EXPECT_FALSE(ahead->PickAtScreenPoint(32, 32, &distance));
    ahead->GetMesh(0)->SetFrustumTestOn(false);
    EXPECT_TRUE(ahead->PickAtScreenPoint(32, 32, &distance));
    // From the camera at z = 20 to the square at z = 0. Turning the frustum test off is enough for
    // the pick to succeed again, with the kept answer still false.
    EXPECT_NEAR(distance, 20.0f, 1e-3f);
}

TEST_F(CullingTest, MeshFrustumTestIsCachedUntilThePlanesOrTheWorldTransformChange)
{
    GeomObject box(BoxRecord("Box", {0, 0, 0}, {1, 1, 1}), nullptr);
    box.SetWorldMatrix(Translation(0, 0, 0));
    Mesh* mesh = box.GetMesh(0);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetTransform(D3DTS_WORLD, &box.GetWorldMatrix());
    struct Case
    {
        const char* what;
        D3DXPLANE plane;
        bool visible;
    };
    // The box spans x from 0 to 1. The plane x - 0.5 leaves the far side 0.5 in front, so the box
    // is visible. With x - 1 the best distance is exactly 0 and the box counts as outside. With -x
    // - 2 every corner is at -2 or less.
    for (const Case& c :
         {Case{"wholly inside", D3DXPLANE(1, 0, 0, 5), true}, Case{"partly inside", D3DXPLANE(1, 0, 0, -0.5f), true},
          Case{"touching with distance 0", D3DXPLANE(1, 0, 0, -1), false},
          Case{"wholly outside", D3DXPLANE(-1, 0, 0, -2), false}})
    {
        FrustumPlanes planes = Everything();
        planes.planes[4] = c.plane;
        PlanesScope scope(planes);
        EXPECT_EQ(mesh->IsInFrustum(true), c.visible) << c.what;
        // Read after the first call, which has to compute because the planes are new. The second
        // call must leave the number alone, and the call with false returns the kept answer.
        const std::uint32_t tests = mesh->GetFrustumTestCount();
        EXPECT_EQ(mesh->IsInFrustum(true), c.visible) << c.what;
        EXPECT_EQ(mesh->GetFrustumTestCount(), tests) << c.what << ": nothing changed, nothing recomputed";
        EXPECT_EQ(mesh->IsInFrustum(false), c.visible) << c.what;
    }
    // Moving the object (the device's world transform follows it) tests again.
    FrustumPlanes planes = Everything();
    // For x > 1 the box from 0 to 1 only touches the plane and is out. After the move it spans 5
    // to 6 and is in.
    planes.planes[0] = D3DXPLANE(1, 0, 0, -1);
    PlanesScope scope(planes);
    EXPECT_FALSE(mesh->IsInFrustum(true));
    box.SetWorldMatrix(Translation(5, 0, 0));
    // Changing the object's matrix is followed by handing it to the device, since the test
    // compares against the device's world transform. The count then rises by exactly one.
    cache->SetTransform(D3DTS_WORLD, &box.GetWorldMatrix());
    const std::uint32_t tests = mesh->GetFrustumTestCount();
    EXPECT_TRUE(mesh->IsInFrustum(true));
    EXPECT_EQ(mesh->GetFrustumTestCount(), tests + 1);
}

TEST_F(CullingTest, TheOtherFrustumTestsRecomputeOrTakeGivenPlanesWithoutCaching)
{
    GeomObject box(BoxRecord("Box", {0, 0, 0}, {1, 1, 1}), nullptr);
    box.SetWorldMatrix(Translation(3, 0, 0));
    Mesh* mesh = box.GetMesh(0);
    CDeviceStateCache::GetInstance()->SetTransform(D3DTS_WORLD, &box.GetWorldMatrix());
    FrustumPlanes current = Everything();
    current.planes[0] = D3DXPLANE(-1, 0, 0, 2); // inside for x < 2: the box at 3 to 4 is out
    PlanesScope scope(current);
    EXPECT_FALSE(mesh->IsInFrustum());
    // Taken after the first call has settled the answer. Everything that follows is compared with
    // this number, so a single recomputation anywhere below would show.
    const std::uint32_t tests = mesh->GetFrustumTestCount();
    EXPECT_FALSE(mesh->IsInFrustum()) << "nothing changed: the cached answer";
    EXPECT_EQ(mesh->GetFrustumTestCount(), tests);

    // Given planes: the box placed by its owner against them; the cached answer and its count stay.
    struct Case
    {
        const char* what;
        D3DXPLANE plane;
        bool inside;
    };
    for (const Case& c : {Case{"reaching in", D3DXPLANE(-1, 0, 0, 3.5f), true},
                          Case{"touching with distance 0", D3DXPLANE(-1, 0, 0, 3), false},
                          Case{"beyond", D3DXPLANE(1, 0, 0, -5), false}})
    {
        // The box spans x from 3 to 4. For -x + 3.5 the near side is 0.5 in front, for -x + 3 it
        // is at 0 and for x - 5 even the far side is at -1. Entry 0 of the current planes, which
        // rejects the box, is not part of the given set, so the first row can be true.
        FrustumPlanes given = Everything();
        given.planes[2] = c.plane;
        EXPECT_EQ(mesh->IsInFrustum(given), c.inside) << c.what;
        // In the first row the given planes answered true just before, yet the kept answer is
        // still false. A caller can thus test against other planes without upsetting the one for
        // the frame.
        EXPECT_FALSE(mesh->IsInFrustum(false)) << c.what << ": the kept answer is untouched";
        EXPECT_EQ(mesh->GetFrustumTestCount(), tests) << c.what;
    }
}

TEST(MeshRays, HandCases)
{
    struct Case
    {
        const char* what;
        D3DXVECTOR3 origin;
        D3DXVECTOR3 direction;
        bool hit;
        D3DXVECTOR3 point;
    };
    // The triangle (0,0,0) (1,0,0) (0,1,0) in the z = 0 plane.
    const D3DXVECTOR3 c0(0, 0, 0), c1(1, 0, 0), c2(0, 1, 0);
    // The ray is treated as a line in both directions: from z = -5 going down, the triangle lies
    // at parameter -5 and is still a hit. A ray inside the triangle's plane is no hit, and a
    // corner belongs to the triangle.
    const Case cases[] = {{"straight down onto it", {0.25f, 0.25f, 5}, {0, 0, -1}, true, {0.25f, 0.25f, 0}},
                          {"crossing behind the origin", {0.25f, 0.25f, -5}, {0, 0, -1}, true, {0.25f, 0.25f, 0}},
                          {"parallel to it", {0.25f, 0.25f, 0}, {1, 0, 0}, false, {}},
                          {"beside it", {0.75f, 0.75f, 5}, {0, 0, -1}, false, {}},
                          {"through a corner", {0, 0, 5}, {0, 0, -1}, true, {0, 0, 0}}};
    for (const Case& c : cases)
    {
        D3DXVECTOR3 out(99, 99, 99);
        EXPECT_EQ(IntersectRayTriangle(&out, c0, c1, c2, c.origin, c.direction), c.hit) << c.what;
        if (c.hit)
        {
            EXPECT_NEAR(out.x, c.point.x, 1e-5f) << c.what;
            EXPECT_NEAR(out.y, c.point.y, 1e-5f) << c.what;
            EXPECT_NEAR(out.z, c.point.z, 1e-5f) << c.what;
        }
    }

    // Two stacked triangles: the nearer hit and its index, with or without the picking tree.
    ScenePack::Mesh record;
    FillMesh(&record, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 1}, {2, 0, 1}, {0, 2, 1}}, {0, 1, 2, 3, 4, 5});
    Mesh mesh(record, nullptr, nullptr, 0, false);
    // The ray is given in world coordinates. With the mesh moved by 10 along x, the world point
    // 10.5 is 0.5 in the mesh, which lies within both triangles.
    D3DXMATRIX world = Translation(10, 0, 0);
    D3DXVECTOR3 point;
    std::uint32_t triangle = 99;
    // From above, the triangle at z = 1 is met first, index 1; from below it is the one at z = 0,
    // index 0. So the result follows the ray and not the order of the indices.
    ASSERT_TRUE(mesh.IntersectRay(&point, &triangle, D3DXVECTOR3(10.5f, 0.5f, 5), D3DXVECTOR3(0, 0, -1), world));
    EXPECT_EQ(triangle, 1u);
    EXPECT_FLOAT_EQ(point.z, 1.0f);
    ASSERT_TRUE(mesh.IntersectRay(&point, &triangle, D3DXVECTOR3(10.5f, 0.5f, -5), D3DXVECTOR3(0, 0, 1), world));
    EXPECT_EQ(triangle, 0u);

    mesh.BuildPickingTree();
    EXPECT_FALSE(mesh.GetPickingTree().IsEmpty());
    // The triangle index is optional, and null is passed here. The same ray as before the tree was
    // built has to give the same point.
    ASSERT_TRUE(mesh.IntersectRay(&point, nullptr, D3DXVECTOR3(10.5f, 0.5f, 5), D3DXVECTOR3(0, 0, -1), world));
    EXPECT_NEAR(point.x, 10.5f, 1e-4f);
    EXPECT_NEAR(point.z, 1.0f, 1e-4f) << "the nearest cube holds the upper triangle";
    // In the mesh this is (3, 3), outside triangles whose legs are 2 long, so a mesh with a
    // picking tree has to report a miss as well.
    EXPECT_FALSE(mesh.IntersectRay(&point, nullptr, D3DXVECTOR3(13, 3, 5), D3DXVECTOR3(0, 0, -1), world));

    ScenePack::Mesh single;
    FillMesh(&single, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    Mesh one(single, nullptr, nullptr, 0, false);
    one.BuildPickingTree();
    EXPECT_TRUE(one.GetPickingTree().children.empty()) << "one triangle makes a single leaf";
    EXPECT_EQ(one.GetPickingTree().triangles.size(), 1u);
}

TEST(MeshTriangleSorting, TrianglesOrderByTheMeanDistanceOfTheirCorners)
{
    // Three triangles at x = 1, 3 and 2 from the point at the origin.
    const float vertices[9][3] = {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {3, 0, 0}, {3, 1, 0},
                                  {3, 0, 1}, {2, 0, 0}, {2, 1, 0}, {2, 0, 1}};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (bool farthestFirst : {true, false})
    {
        // Filled anew on each pass, because the sort rearranges this array in place.
        std::uint16_t triangles[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        ComputeVertexDistances(D3DXVECTOR3(0, 0, 0), identity, farthestFirst,
                               reinterpret_cast<const std::uint8_t*>(vertices), 9, 12, triangles, 3);
        // The mean distances are about 1.28 at x = 1, 3.11 at x = 3 and 2.16 at x = 2, so farthest
        // first gives the second, third and first triangle. Each moves as a whole, with its three
        // indices in their old order, which keeps its winding.
        const std::vector<std::uint16_t> expected = farthestFirst
                                                        ? std::vector<std::uint16_t>{3, 4, 5, 6, 7, 8, 0, 1, 2}
                                                        : std::vector<std::uint16_t>{0, 1, 2, 6, 7, 8, 3, 4, 5};
        EXPECT_EQ(std::vector<std::uint16_t>(triangles, triangles + 9), expected) << farthestFirst;
    }
}

TEST(MeshTriangleSorting, TrianglesWithCornersThatAreNoNumberGoLastInBothOrders)
{
    // Many triangles at distances 1 to 40, every third one with a corner whose position is not a number; without
    // a strict ordering the sort may read past the list.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> vertices;
    std::vector<std::uint16_t> triangles;
    for (int t = 0; t < 120; ++t)
    {
        // 37 and 40 have no common factor, so t * 37 % 40 runs through all 40 values in scattered
        // order and does so three times over the 120 triangles. The input is thus unsorted and
        // holds equal distances.
        const float x = 1.0f + static_cast<float>((t * 37) % 40);
        for (int k = 0; k < 3; ++k)
        {
            triangles.push_back(static_cast<std::uint16_t>(vertices.size() / 3));
            // Only the middle corner gets the bad position. The first corner keeps its x, so the
            // checks below can still tell how far away any triangle was meant to be.
            vertices.insert(vertices.end(), {t % 3 == 0 && k == 1 ? nan : x, float(k), 0.0f});
        }
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (bool farthestFirst : {true, false})
    {
        std::vector<std::uint16_t> sorted = triangles;
        ComputeVertexDistances(D3DXVECTOR3(0, 0, 0), identity, farthestFirst,
                               reinterpret_cast<const std::uint8_t*>(vertices.data()),
                               static_cast<std::uint32_t>(vertices.size() / 3), 12, sorted.data(), 120);
        // Sorting both index lists and comparing them shows that no corner was lost or doubled,
        // whatever order the triangles are in.
        std::vector<std::uint16_t> corners = sorted;
        std::sort(corners.begin(), corners.end());
        ASSERT_EQ(corners, [&] {
            std::vector<std::uint16_t> all = triangles;
            std::sort(all.begin(), all.end());
            return all;
        }()) << "every corner is still there once";
        // 80 triangles with numbers first, in order, then the 40 without.
        for (size_t t = 0; t < 120; ++t)
        {
            // The first corner gives the distance, the second tells whether the triangle is one of
            // the 40 bad ones. The y offsets are the same in every triangle, so ordering by mean
            // distance is the same as ordering by x.
            const float x = vertices[size_t(sorted[t * 3]) * 3];
            const bool none = std::isnan(vertices[size_t(sorted[t * 3 + 1]) * 3]);
            EXPECT_EQ(none, t >= 80) << farthestFirst << " at " << t;
            if (t > 0 && t < 80)
            {
                const float before = vertices[size_t(sorted[(t - 1) * 3]) * 3];
                // Equality is allowed because each x occurs in two of the good triangles, and the
                // order among those is left open.
                EXPECT_TRUE(farthestFirst ? before >= x : before <= x) << farthestFirst << " at " << t;
            }
        }
    }
}

TEST(TriangleCube, HandCases)
{
    struct Case
    {
        const char* what;
        float corners[9];
        int expected;
    };
    // The cube has its centre at the origin and reaches 0.5 to each side; 0 means they meet, 1
    // that they do not. The large triangle has no corner or edge near the cube, yet its surface
    // passes through it. Past the edge, x + y is at least 1.2 where the cube reaches 1. Near the
    // corner, x + y + z is 2.3 at each corner where the cube reaches 1.5.
    const Case cases[] = {
        {"wholly inside", {0, 0, 0, 0.1f, 0, 0, 0, 0.1f, 0}, 0},
        {"far away", {5, 5, 5, 6, 5, 5, 5, 6, 5}, 1},
        {"an edge through two faces", {-2, 0, 0, 2, 0, 0, 2, 0.1f, 3}, 0},
        {"a large triangle across the middle", {-10, -10, 0, 10, -10, 0, 0, 10, 0}, 0},
        {"past an edge, beyond no one face", {1.0f, 0.2f, 0, 0.2f, 1.0f, 0, 1, 1, 0.1f}, 1},
        {"near a corner, beyond no one edge", {1.2f, 0.55f, 0.55f, 0.55f, 1.2f, 0.55f, 0.55f, 0.55f, 1.2f}, 1},
        {"all corners beyond one face", {0.6f, -5, -5, 0.6f, 5, -5, 0.6f, 0, 5}, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(TriangleCubeIntersection(c.corners), c.expected) << c.what;

    const float low[3] = {0, 0, 0};
    const float high[3] = {2, 2, 2};
    const float inside[9] = {0.5f, 0.5f, 0.5f, 1, 0.5f, 0.5f, 0.5f, 1, 0.5f};
    EXPECT_TRUE(TriangleIntersectsBox(low, high, inside));
    // Low and high are equal in z, so the box has no extent there to scale by. The first triangle
    // crosses z = 0 within the box, for instance at (1.25, 1), and the other stays at x = 5 or
    // more.
    const float flatHigh[3] = {2, 2, 0};
    const float through[9] = {1, 1, -1, 1.5f, 1, 1, 1, 1.5f, 1};
    const float beside[9] = {5, 5, -1, 6, 5, 1, 5, 6, 1};
    EXPECT_TRUE(TriangleIntersectsBox(low, flatHigh, through)) << "a box without height still answers";
    EXPECT_FALSE(TriangleIntersectsBox(low, flatHigh, beside));
}

namespace
{
// Objects at known places: a 10 x 10 x 10 world split at 5 on every axis.
struct OctreeScene
{
    explicit OctreeScene(IDirect3DDevice9* device) : scene(device)
    {
        // Low and High fix the bounds at 0 and 10, which puts the split at 5. Straddling spans 4
        // to 6 on each axis and so fits into no child. Moving is low in x and z but high in y, so
        // it gets a child of its own.
        low = Add("Low", {0, 0, 0}, {1, 1, 1});
        high = Add("High", {9, 9, 9}, {10, 10, 10});
        straddling = Add("Straddling", {4, 4, 4}, {6, 6, 6});
        moving = Add("Moving", {0, 9, 0}, {1, 10, 1});
    }
    GeomObject* Add(const char* name, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
    {
        GeomObject* object = new GeomObject(BoxRecord(name, a, b), &scene);
        scene.AddObject(object);
        return object;
    }
    Scene scene;
    GeomObject* low;
    GeomObject* high;
    GeomObject* straddling;
    GeomObject* moving;
};
} // namespace

TEST_F(CullingTest, OctreeBuildAndCull)
{
    OctreeScene world(device);
    COctreeManager& octree = *world.scene.GetOctreeManager();
    // Both extra boxes lie within the bounds of the four, so they would not shift the split at 5
    // even if they were collected.
    GeomObject* billboard = world.Add("bb_Tree", {1, 1, 1}, {2, 2, 2});
    GeomObject* excluded = world.Add("Excluded", {2, 2, 2}, {3, 3, 3});
    LogWatch log;
    octree.AddExcludedStaticObject("Excluded");
    octree.AddExcludedStaticObject("Nobody");
    EXPECT_NE(log.Added().find("Error at function COctreeManager::AddExcludedStaticObject no object with name Nobody"),
              std::string::npos);
    world.scene.Update();
    // One level below the root, each axis halved, gives the eight children checked next.
    octree.Build(OctreeNode::kOctree, 1);
    ASSERT_EQ(octree.GetEntryCount(), 4u) << "not the billboard, not the excluded object";
    EXPECT_FALSE(billboard->IsStatic());
    EXPECT_FALSE(excluded->IsStatic());
    EXPECT_TRUE(world.low->IsStatic());
    const OctreeNode& root = octree.GetRoot();
    ASSERT_EQ(root.GetChildren().size(), 8u);
    // The root lists all four objects and the children list three of them again, so the entries of
    // the nodes do not add up to the number of objects. Straddling is in the root alone.
    EXPECT_EQ(root.GetEntries().size(), 4u);
    size_t inChildren = 0;
    for (const auto& child : root.GetChildren())
    {
        inChildren += child->GetEntries().size();
        for (StaticEntry* entry : child->GetEntries())
            EXPECT_NE(entry->GetObject(), world.straddling) << "a box across the middle stays in the root";
    }
    EXPECT_EQ(inChildren, 3u);
    // Child 6 is the low corner (low x, low y, low z), child 1 the high one.
    EXPECT_EQ(root.GetChildren()[6]->GetEntries().size(), 1u);
    EXPECT_EQ(root.GetChildren()[1]->GetEntries().size(), 1u);

    // The view keeps x above 5: the high child is wholly inside, the low one wholly outside, the root partly.
    FrustumPlanes planes = Everything();
    // For x - 5 the low half of the world is behind the plane and the high half in front. Low and
    // Moving, both at x from 0 to 1, are marked, which makes the two culled objects counted below.
    planes.planes[0] = D3DXPLANE(1, 0, 0, -5);
    {
        PlanesScope scope(planes);
        octree.UpdateVisibility();
    }
    EXPECT_TRUE(world.low->IsHiddenByOctree());
    EXPECT_TRUE(world.moving->IsHiddenByOctree());
    EXPECT_FALSE(world.high->IsHiddenByOctree());
    EXPECT_FALSE(world.straddling->IsHiddenByOctree()) << "only in a node partly inside: left alone";
    EXPECT_EQ(octree.GetCulledCount(), 2);
    EXPECT_FALSE(world.low->RenderMesh(device, 0)) << "a culled static object is not drawn";

    // Moving an object takes it out of the tree and it is drawn as dynamic again.
    world.moving->OnTransformChanged();
    // The notification is enough, the matrix itself was not changed. It also clears the mark,
    // because an object outside the tree has no node left that could clear it later.
    EXPECT_EQ(octree.GetEntryCount(), 3u);
    EXPECT_FALSE(world.moving->IsHiddenByOctree());
    EXPECT_FALSE(world.moving->IsStatic());
    for (const auto& child : octree.GetRoot().GetChildren())
    {
        for (StaticEntry* entry : child->GetEntries())
            EXPECT_NE(entry->GetObject(), world.moving);
    }

    // A second build starts from a fresh tree, takes the moved object in again and enters no object twice.
    octree.Build(OctreeNode::kQuadtree, 2);
    // Four again, as Moving is back. A quadtree splits each node into four, and at depth 2 even
    // the first child has four children, whether or not it holds objects.
    EXPECT_EQ(octree.GetEntryCount(), 4u);
    ASSERT_EQ(octree.GetRoot().GetChildren().size(), 4u);
    EXPECT_EQ(octree.GetRoot().GetChildren()[0]->GetChildren().size(), 4u) << "every level has all its children";
    octree.SetEnabled(false);
    EXPECT_EQ(octree.GetCulledCount(), 0) << "switching off clears the marks";
}

TEST_F(CullingTest, OctreeDepthZeroAndOtherTypesCullAsOneNode)
{
    // Two ways to a tree of just a root: an octree of depth 0, and the type value 3, which makes
    // no children even at depth 2.
    for (int type : {OctreeNode::kOctree, 3})
    {
        OctreeScene world(device);
        COctreeManager& octree = *world.scene.GetOctreeManager();
        world.scene.Update();
        octree.Build(type, type == 3 ? 2 : 0);
        EXPECT_TRUE(octree.GetRoot().GetChildren().empty()) << type;
        FrustumPlanes planes = Everything();
        // The root spans 0 to 10, so this plane cuts it. With no children to decide for parts of
        // it, Low is left unmarked although it lies outside. Only the plane x - 20 further down,
        // with the whole root behind it, marks the four.
        planes.planes[0] = D3DXPLANE(1, 0, 0, -5);
        PlanesScope scope(planes);
        octree.UpdateVisibility();
        EXPECT_EQ(octree.GetCulledCount(), 0) << type << ": partly inside, nothing marked";
        planes.planes[0] = D3DXPLANE(1, 0, 0, -20);
        // The scope was given the earlier value of planes, so changing the local variable alone
        // has no effect. The new planes have to be assigned to the current ones.
        g_CurrentFrustumPlanes = planes;
        octree.UpdateVisibility();
        EXPECT_EQ(octree.GetCulledCount(), 4) << type << ": wholly outside, everything marked";
    }
}

TEST_F(CullingTest, TheSceneBuildsCullsAndReportsItsStaticObjects)
{
    OctreeScene world(device);
    Scene& scene = world.scene;
    GeomObject* byName = world.Add("ByName", {2, 2, 2}, {3, 3, 3});
    GeomObject* byPointer = world.Add("ByPointer", {3, 3, 3}, {4, 4, 4});
    ScenePack::Scene package;
    Light* lamp = new Light(*AddLight(package, "Lamp", "", Translation(0, 0, 0)));
    ASSERT_TRUE(scene.AddObject(lamp));
    LogWatch log;
    // One object is excluded by name and one by pointer. The unknown name only writes a line to
    // the log and leaves the list as it is, so four of the six boxes remain for the build.
    scene.AddExcludedStaticObject("ByName");
    scene.AddExcludedStaticObject(byPointer);
    scene.AddExcludedStaticObject("Nobody");
    EXPECT_NE(
        log.Added().find("Error at function COctreeManager::AddExcludedStaticObject no object with name Nobody\n"),
        std::string::npos);
    scene.Update();
    scene.BuildOctree(OctreeNode::kOctree, 1);
    COctreeManager& octree = *scene.GetOctreeManager();
    ASSERT_EQ(octree.GetEntryCount(), 4u) << "Low, High, Straddling and Moving";
    EXPECT_FALSE(byName->IsStatic());
    EXPECT_FALSE(byPointer->IsStatic());
    ASSERT_EQ(octree.GetRoot().GetChildren().size(), 8u) << "the build's first and last parameters";

    // The view keeps x above 5.
    FrustumPlanes planes = Everything();
    planes.planes[0] = D3DXPLANE(1, 0, 0, -5);
    {
        PlanesScope scope(planes);
        scene.CullStaticObjects();
    }
    EXPECT_EQ(scene.CountCulledStaticObjects(), 2);
    {
        // With planes that reject nothing, a culling pass would clear the two marks. They are
        // still there afterwards, which shows that Update made no such pass.
        PlanesScope scope(Everything());
        scene.Update();
    }
    EXPECT_EQ(scene.CountCulledStaticObjects(), 2) << "without a camera Update leaves the octree alone";

    // The casts choose the overload for any scene object. A light passed this way is ignored,
    // while a geometry object passed the same way is taken out.
    scene.RemoveStaticObject(static_cast<Object*>(lamp));
    EXPECT_EQ(octree.GetEntryCount(), 4u) << "not a geometry object";
    scene.RemoveStaticObject(static_cast<Object*>(world.low));
    EXPECT_EQ(octree.GetEntryCount(), 3u);
    EXPECT_FALSE(world.low->IsHiddenByOctree()) << "a removed object is no longer culled";
    // High was in view, so the removal lowers the number of entries but not the number culled. Low
    // has gone before it, which leaves Moving as the one marked object.
    scene.RemoveStaticObject(world.high);
    EXPECT_EQ(octree.GetEntryCount(), 2u);
    EXPECT_EQ(scene.CountCulledStaticObjects(), 1) << "Moving";

    scene.SetOctreeCulling(false);
    EXPECT_EQ(scene.CountCulledStaticObjects(), 0) << "switching off clears the marks";
    {
        PlanesScope scope(planes);
        scene.CullStaticObjects();
        EXPECT_EQ(scene.CountCulledStaticObjects(), 0) << "and culls nothing while off";
        // Switching on does not bring the old marks back. CullStaticObjects has to run again under
        // the same planes before Moving is counted.
        scene.SetOctreeCulling(true);
        scene.CullStaticObjects();
        EXPECT_EQ(scene.CountCulledStaticObjects(), 1);
    }

    LogWatch dump;
    scene.DumpStaticObjects();
    const std::string rule(50, '=');
    const std::string text = dump.Added();
    EXPECT_NE(text.find(rule + "\n"), std::string::npos);
    // Low and High were removed above, so two entries are left, numbered from 1. Moving is listed
    // before Straddling although the fixture adds it after.
    EXPECT_NE(text.find("= Scene static objects (2)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("(   1) Static object: \"Moving\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("(   2) Static object: \"Straddling\"\n"), std::string::npos) << text;

    CDebugInfo* overlay = CDebugInfo::GetInstance();
    const size_t linesBefore = overlay->GetLines().GetVertices().size();
    scene.DrawOctreeDebug();
    EXPECT_GT(overlay->GetLines().GetVertices().size(), linesBefore) << "node and object boxes";

    // With a camera, Update culls: this one looks away from every object.
    ASSERT_NE(AddCurrentCamera(scene, D3DXVECTOR3(5, -50, 5), D3DXVECTOR3(5, -1000, 5), "Away"), nullptr);
    scene.Update();
    EXPECT_EQ(scene.CountCulledStaticObjects(), 2);
}

TEST_F(CullingTest, TheScenesOcclusionCullingSwitchesOnAndOff)
{
    Scene scene(device);
    D3DXMATRIX upright;
    // The square lies in its X-Y plane. A quarter turn about X stands it up in the X-Z plane,
    // facing the camera that looks along Y.
    D3DXMatrixRotationX(&upright, D3DX_PI / 2);
    GeomObject* wall = new GeomObject(Square("WallOccluder", upright), &scene);
    ASSERT_TRUE(scene.AddObject(wall));
    GeomObject* behind = new GeomObject(BoxRecord("Behind", {-0.5f, 3, -0.5f}, {0.5f, 4, 0.5f}), &scene);
    ASSERT_TRUE(scene.AddObject(behind));
    Camera* camera = AddCurrentCamera(scene, D3DXVECTOR3(0, -20, 0), D3DXVECTOR3(0, 0, 0));
    ASSERT_NE(camera, nullptr);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    COccluderManager& occluders = *scene.GetOccluderManager();

    struct Step
    {
        const char* what;
        int enable; // 1 on, 0 off, -1 as it is
        bool update;
        bool occluded;
    };
    // The steps build on each other, so their order matters. Switching off empties the active list
    // at once, without waiting for an update, or the last planes would go on hiding objects. The
    // box has half a width of 0.5 at y = 3, where the shadow from 20 units away is 1.15 wide to
    // each side.
    const Step steps[] = {
        {"an occluder switches the culler on", -1, true, true},
        {"off: the last frame's planes go with it", 0, false, false},
        {"off: updating finds nothing", 0, true, false},
        {"on again", 1, true, true},
    };
    for (const Step& step : steps)
    {
        if (step.enable == 1)
            scene.EnableOcclusionCulling();
        else if (step.enable == 0)
            scene.DisableOcclusionCulling();
        if (step.update)
            scene.Update();
        EXPECT_EQ(occluders.GetActiveOccluders().size(), step.occluded ? 1u : 0u) << step.what;
        cache->SetTransform(D3DTS_WORLD, &identity);
        EXPECT_EQ(behind->GetMesh(0)->IsOccluded(device), step.occluded) << step.what;
    }
}

TEST_F(CullingTest, MeshesTakeTheCullerOfTheSceneTheirObjectIsRegisteredIn)
{
    PlanesScope planes(Everything());
    // Declared outside the inner block so that it is still there when the scene has been
    // destroyed.
    std::unique_ptr<GeomObject> kept;
    {
        Scene scene(device);
        ASSERT_TRUE(scene.AddObject(new GeomObject(Square("WallOccluder", Translation(0, 0, 0)), &scene)));
        // Built without a scene, as a unit's or the grass's objects are, and registered afterwards.
        kept.reset(new GeomObject(BoxRecord("Behind", {-0.5f, -0.5f, 3}, {0.5f, 0.5f, 4}), nullptr));
        ASSERT_TRUE(scene.AddObject(kept.get()));
        Mesh* mesh = kept->GetMesh(0);
        // The object was built without a scene, so its meshes can have received this culler only
        // from AddObject.
        EXPECT_EQ(mesh->GetOccluders(), scene.GetOccluderManager());
        std::unique_ptr<Camera> camera = CameraAt(0, 0, -10);
        scene.GetOccluderManager()->Update(camera.get());
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        CDeviceStateCache::GetInstance()->SetTransform(D3DTS_WORLD, &identity);
        EXPECT_TRUE(mesh->IsOccluded(device)) << "an object built elsewhere is tested too";

        // Removed, it may outlive the scene: it gives the culler back.
        scene.RemoveObject(kept.get());
        // Taking an object out needs two steps, one for the scene's register and one for the
        // hierarchy under the root. Both are done before the scene ends, since the unique_ptr owns
        // the object.
        scene.GetRoot()->RemoveChild(kept.get());
        EXPECT_EQ(mesh->GetOccluders(), nullptr);
        EXPECT_FALSE(mesh->IsOccluded(device));
        ASSERT_TRUE(scene.AddObject(kept.get()));
        // The culler was not updated again. The planes from the earlier update still stand, so
        // having the culler back is enough for the mesh to be hidden.
        EXPECT_TRUE(mesh->IsOccluded(device)) << "registered again, tested again";
        scene.RemoveObject(kept.get());
        scene.GetRoot()->RemoveChild(kept.get());
    }
    EXPECT_EQ(kept->GetMesh(0)->GetOccluders(), nullptr);
    EXPECT_FALSE(kept->GetMesh(0)->IsOccluded(device));
}

TEST_F(CullingTest, ARefusedCloneTakesItsOccluderChildOutOfTheCullerAndDeletedOccludersLeaveIt)
{
    Scene scene(device);
    D3DXMATRIX upright;
    D3DXMatrixRotationX(&upright, D3DX_PI / 2);
    GeomObject* fence = new GeomObject(BoxRecord("Fence", {5, -1, -1}, {6, 1, 1}), &scene);
    ASSERT_TRUE(scene.AddObject(fence));
    ScenePack::GeomObject wallRecord = Square("FenceOccluder", upright);
    wallRecord.mutable_object()->set_parentname("Fence");
    GeomObject* wall = new GeomObject(wallRecord, &scene);
    // The wall is hung under the fence before it is registered, matching the parent name in its
    // record. Being a child, it is copied along when the fence is cloned.
    fence->AddChild(wall);
    ASSERT_TRUE(scene.AddObject(wall));
    // Takes the name the copy of the fence would get, Fence plus _2, so that the scene has to
    // refuse the copy.
    ASSERT_TRUE(scene.AddObject(new GeomObject(BoxRecord("Fence_2", {8, -1, -1}, {9, 1, 1}), &scene)));
    GeomObject* behind = new GeomObject(BoxRecord("Behind", {-0.5f, 3, -0.5f}, {0.5f, 4, 0.5f}), &scene);
    ASSERT_TRUE(scene.AddObject(behind));
    Camera* camera = AddCurrentCamera(scene, D3DXVECTOR3(0, -20, 0), D3DXVECTOR3(0, 0, 0));
    ASSERT_NE(camera, nullptr);
    COccluderManager& occluders = *scene.GetOccluderManager();
    ASSERT_EQ(occluders.GetOccluders().size(), 1u);

    // The child's copy is registered, and so made an occluder, before the scene refuses the parent's copy.
    EXPECT_EQ(fence->Clone("_2", &scene, nullptr, false, true, true, true), nullptr);
    EXPECT_EQ(scene.FindGeomObject("FenceOccluder_2"), nullptr);
    ASSERT_EQ(occluders.GetOccluders().size(), 1u) << "the deleted copy is no occluder";
    EXPECT_EQ(occluders.GetOccluders()[0].object, wall);
    // Several frames, because a deleted copy left in either list would be used on the next update.
    // In each frame the original wall has to be the only active occluder.
    for (int frame = 0; frame < 3; ++frame)
    {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        scene.Render();
        device->EndScene();
        ASSERT_EQ(occluders.GetActiveOccluders().size(), 1u) << frame;
        EXPECT_EQ(occluders.GetActiveOccluders()[0].object, wall) << frame;
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    CDeviceStateCache::GetInstance()->SetTransform(D3DTS_WORLD, &identity);
    EXPECT_TRUE(behind->GetMesh(0)->IsOccluded(device));

    // Removed, the wall still occludes; deleted, it is gone from both lists.
    scene.RemoveObject(wall);
    ASSERT_EQ(occluders.GetOccluders().size(), 1u);
    scene.Update();
    EXPECT_EQ(occluders.GetActiveOccluders().size(), 1u);
    // Detached from its parent before the delete, so that the fence keeps no pointer to it. The
    // two lists must be empty right after the delete, before another update runs.
    fence->RemoveChild(wall);
    delete wall;
    EXPECT_TRUE(occluders.GetOccluders().empty());
    EXPECT_TRUE(occluders.GetActiveOccluders().empty());
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    scene.Render();
    device->EndScene();
    EXPECT_TRUE(occluders.GetActiveOccluders().empty());
    CDeviceStateCache::GetInstance()->SetTransform(D3DTS_WORLD, &identity);
    EXPECT_FALSE(behind->GetMesh(0)->IsOccluded(device));

    // A removed occluder that outlives its scene forgets the culler that went with the scene.
    std::unique_ptr<GeomObject> kept;
    {
        Scene other(device);
        kept.reset(new GeomObject(Square("KeptOccluder", upright), &other));
        ASSERT_TRUE(other.AddObject(kept.get()));
        ASSERT_EQ(other.GetOccluderManager()->GetOccluders().size(), 1u);
        other.RemoveObject(kept.get());
        other.GetRoot()->RemoveChild(kept.get());
        // RemoveObject leaves an occluder in the list, so the culler ends while it still lists
        // this object. The object in turn must not go back to that culler when it is deleted
        // later.
        EXPECT_EQ(other.GetOccluderManager()->GetOccluders().size(), 1u);
    }
    // Registering in the first scene gives the object a new culler, and it is this one that its
    // destructor has to leave at the end.
    ASSERT_TRUE(scene.AddObject(kept.get()));
    EXPECT_EQ(occluders.GetOccluders().size(), 1u);
    scene.RemoveObject(kept.get());
    scene.GetRoot()->RemoveChild(kept.get());
    kept.reset();
    EXPECT_TRUE(occluders.GetOccluders().empty()) << "deleted after its first scene: leaves the second";
}

TEST_F(CullingTest, OnlyNamesThatMatchAnyNameAsAWholeAreCollected)
{
    OctreeScene world(device);
    Scene& scene = world.scene;
    // The three extra names differ in their white space. A line feed or a carriage return keeps an
    // object out of the tree, a space or a tab does not, so five entries remain.
    GeomObject* broken = world.Add("Two\nLines", {2, 2, 2}, {3, 3, 3});
    GeomObject* returned = world.Add("Carriage\rReturn", {2, 2, 2}, {3, 3, 3});
    GeomObject* spaced = world.Add("Spaced name\t1", {2, 2, 2}, {3, 3, 3});
    scene.Update();
    scene.BuildOctree(OctreeNode::kOctree, 1);
    EXPECT_EQ(scene.GetOctreeManager()->GetEntryCount(), 5u) << "the four, and the name without a line break";
    EXPECT_TRUE(spaced->IsStatic());
    EXPECT_EQ(spaced->GetOctree(), scene.GetOctreeManager());
    for (GeomObject* skipped : {broken, returned})
    {
        EXPECT_FALSE(skipped->IsStatic()) << skipped->GetName();
        EXPECT_EQ(skipped->GetOctree(), nullptr) << skipped->GetName();
    }
}

TEST_F(CullingTest, ADeletedObjectLeavesTheExcludedList)
{
    OctreeScene world(device);
    Scene& scene = world.scene;
    COctreeManager& octree = *scene.GetOctreeManager();
    GeomObject* fixed = world.Add("Fixed", {2, 2, 2}, {3, 3, 3});
    scene.AddExcludedStaticObject("Fixed");
    scene.AddExcludedStaticObject(world.high);
    // Fixed was excluded by name and High by pointer. Both end up in the same list as object
    // pointers, which is why a deleted object has to take itself out of it.
    ASSERT_EQ(octree.GetExcludedObjects().size(), 2u);
    scene.RemoveObject(fixed);
    EXPECT_EQ(octree.GetExcludedObjects().size(), 2u) << "removing leaves the list alone";
    // The hierarchy has to let go of the object before it is deleted. It is the delete, not either
    // removal, that shortens the list.
    scene.GetRoot()->RemoveChild(fixed);
    delete fixed;
    EXPECT_EQ(octree.GetExcludedObjects(), std::vector<GeomObject*>{world.high});
    scene.Update();
    scene.BuildOctree(OctreeNode::kOctree, 1);
    EXPECT_EQ(octree.GetEntryCount(), 3u) << "Low, Straddling and Moving";
    EXPECT_FALSE(world.high->IsStatic());

    // An excluded object kept past its scene forgets the octree that went with the scene.
    std::unique_ptr<GeomObject> kept;
    {
        Scene other(device);
        kept.reset(new GeomObject(BoxRecord("Kept", {0, 0, 0}, {1, 1, 1}), &other));
        ASSERT_TRUE(other.AddObject(kept.get()));
        other.AddExcludedStaticObject(kept.get());
        other.RemoveObject(kept.get());
        other.GetRoot()->RemoveChild(kept.get());
    }
    // The object is not registered in this scene and can still be excluded here. Its destructor
    // must then leave this list and not the one that ended with the other scene.
    scene.AddExcludedStaticObject(kept.get());
    EXPECT_EQ(octree.GetExcludedObjects().size(), 2u);
    kept.reset();
    EXPECT_EQ(octree.GetExcludedObjects(), std::vector<GeomObject*>{world.high});
}

TEST_F(CullingTest, ACloneOfACulledStaticObjectStartsUnhiddenAndIsDrawn)
{
    OctreeScene world(device);
    Scene& scene = world.scene;
    scene.Update();
    scene.BuildOctree(OctreeNode::kOctree, 1);
    // Low lies at y from 0 to 1, behind a camera at y = -20 that looks towards y = -1000, so the
    // update marks it.
    Camera* camera = AddCurrentCamera(scene, D3DXVECTOR3(0.5f, -20, 0.5f), D3DXVECTOR3(0.5f, -1000, 0.5f));
    ASSERT_NE(camera, nullptr);
    scene.Update();
    ASSERT_TRUE(world.low->IsHiddenByOctree()) << "looking away";

    // Made while the source is marked. A mark copied along would never be cleared, since the clone
    // is in no tree, and the copy would stay invisible for good.
    GeomObject* copy = world.low->Clone("_2", &scene, nullptr, false, true, true, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsHiddenByOctree()) << "no octree holds the copy to clear its mark";
    EXPECT_EQ(copy->GetOctree(), nullptr);

    // Turned towards both: the octree clears the source's mark, and the copy was never marked.
    camera->SetTargetPoint(D3DXVECTOR3(0.5f, 0.5f, 0.5f));
    std::vector<std::pair<IDirect3DVertexBuffer9*, UINT>> drawn;
    // The observer holds a reference to the local list. It is therefore taken off again right
    // after the frame, before the list can go out of scope.
    Mesh::SetDrawObserver(
        [&drawn](const Mesh::DrawRecord& record) { drawn.emplace_back(record.vertices, record.vertexOffset); });
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    scene.Render();
    device->EndScene();
    Mesh::SetDrawObserver(nullptr);
    const auto drew = [&drawn](GeomObject* object) {
        // The buffer alone does not identify a mesh, because managed ranges may lie in one
        // Direct3D buffer. The offset together with the buffer names the range that was drawn.
        const std::shared_ptr<CManagedVertexBuffer>& buffer = object->GetMesh(0)->GetVertexBuffer();
        const std::pair<IDirect3DVertexBuffer9*, UINT> key(buffer->GetBuffer(), buffer->GetOffset());
        return std::find(drawn.begin(), drawn.end(), key) != drawn.end();
    };
    EXPECT_FALSE(world.low->IsHiddenByOctree());
    EXPECT_TRUE(drew(world.low));
    EXPECT_TRUE(drew(copy)) << "the copy is drawn with its source";
}

TEST_F(CullingTest, OctreeOfObjectsWithoutExtentAndOfNone)
{
    Scene scene(device);
    COctreeManager& octree = *scene.GetOctreeManager();
    // A build over no objects must not fail for want of bounds. It leaves a tree with no entries.
    octree.Build(OctreeNode::kOctree, 2);
    EXPECT_EQ(octree.GetEntryCount(), 0u);
    // Both corners are the same, so the root has no size on any axis, and splitting it gives
    // children at the same place. The object is collected all the same and must not be culled by
    // planes that accept everything.
    GeomObject* point = new GeomObject(BoxRecord("Point", {3, 3, 3}, {3, 3, 3}), &scene);
    scene.AddObject(point);
    scene.Update();
    octree.Build(OctreeNode::kOctree, 2);
    ASSERT_EQ(octree.GetEntryCount(), 1u);
    EXPECT_EQ(octree.GetRoot().GetMin(), D3DXVECTOR3(3, 3, 3));
    PlanesScope scope(Everything());
    octree.UpdateVisibility();
    EXPECT_EQ(octree.GetCulledCount(), 0);
}

namespace
{
// A vertex buffer range of position + normal + two texture sets filled from the given vertices.
struct ClipSource
{
    struct Vertex
    {
        float position[3];
        float normal[3];
        float uv[4];
    };
    ClipSource(const std::vector<Vertex>& vertices, const std::vector<std::uint16_t>& indices)
    {
        // This has to describe Vertex byte for byte: 12 bytes of position, 12 of normal and two
        // sets of two floats, 40 bytes in all. The clipper is handed only the buffers, so it has
        // to find the fields from this format.
        const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
        vertexBuffer = GetVertexBufferManager()->Allocate(static_cast<std::uint32_t>(vertices.size() * sizeof(Vertex)),
                                                          fvf, 0, D3DPOOL_SYSTEMMEM, true, "ClipSource");
        std::memcpy(vertexBuffer->GetData(true), vertices.data(), vertices.size() * sizeof(Vertex));
        // Two bytes for each 16-bit index, here and in the copy below. Sizes are passed in bytes,
        // not in elements.
        indexBuffer = GetIndexBufferManager()->Allocate(static_cast<std::uint32_t>(indices.size() * 2), D3DFMT_INDEX16,
                                                        0, D3DPOOL_SYSTEMMEM, true, "ClipSource");
        std::memcpy(indexBuffer->GetData(true), indices.data(), indices.size() * 2);
    }
    std::shared_ptr<CManagedVertexBuffer> vertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> indexBuffer;
};

const ClipSource::Vertex* OutputVertices(FrustumClipping& clipping)
{
    // The cast relies on the output having the same vertex format as the source.
    return reinterpret_cast<const ClipSource::Vertex*>(clipping.GetVertexBuffer()->GetData(false));
}
} // namespace

TEST(FrustumClipping, HandCases)
{
    // The view keeps x >= 0.
    FrustumPlanes planes = Everything();
    planes.planes[0] = D3DXPLANE(1, 0, 0, 0);
    struct Case
    {
        const char* what;
        std::vector<ClipSource::Vertex> vertices;
        std::uint32_t indices;
        std::uint32_t newVertices;
    };
    // Cutting off one corner turns a triangle into a quad, drawn as two triangles: six indices,
    // and two new vertices where its edges cross the plane. A corner at distance 0 counts as
    // inside, so that triangle passes with no new vertex.
    const Case cases[] = {{"wholly inside",
                           {{{1, 0, 0}, {0, 0, 1}, {0, 0, 0, 0}},
                            {{2, 0, 0}, {0, 0, 1}, {1, 0, 1, 0}},
                            {{1, 1, 0}, {0, 0, 1}, {0, 1, 0, 1}}},
                           3,
                           0},
                          {"wholly outside",
                           {{{-1, 0, 0}, {0, 0, 1}, {0}}, {{-2, 0, 0}, {0, 0, 1}, {0}}, {{-1, 1, 0}, {0, 0, 1}, {0}}},
                           0,
                           0},
                          {"one corner outside",
                           {{{-1, 0, 0}, {0, 0, 1}, {0, 0, 0, 0}},
                            {{1, 0, 0}, {0, 0, 1}, {1, 0, 1, 0}},
                            {{1, 2, 0}, {0, 0, 1}, {1, 1, 1, 1}}},
                           6,
                           2},
                          {"a corner on the plane",
                           {{{0, 0, 0}, {0, 0, 1}, {0}}, {{1, 0, 0}, {0, 0, 1}, {0}}, {{1, 1, 0}, {0, 0, 1}, {0}}},
                           3,
                           0}};
    // Each source gets a second triangle wholly inside, so that the outputs have room for the pieces.
    const auto withRoom = [](std::vector<ClipSource::Vertex> vertices) {
        vertices.push_back({{5, 0, 0}, {0, 0, 1}, {0}});
        vertices.push_back({{6, 0, 0}, {0, 0, 1}, {0}});
        vertices.push_back({{5, -1, 0}, {0, 0, 1}, {0}});
        return vertices;
    };
    const std::vector<std::uint16_t> twoTriangles = {0, 1, 2, 3, 4, 5};
    for (const Case& c : cases)
    {
        ClipSource source(withRoom(c.vertices), twoTriangles);
        FrustumClipping clipping;
        clipping.Init(source.vertexBuffer, source.indexBuffer);
        clipping.UpdateWithPlanes(planes);
        // The triangle added by withRoom contributes the 3 indices. The six source vertices stay
        // at the front of the output, so new ones are numbered from 6, even when a triangle is
        // dropped.
        EXPECT_EQ(clipping.GetOutputIndexCount(), c.indices + 3) << c.what;
        EXPECT_EQ(clipping.GetNextVertex(), 6 + c.newVertices) << c.what;
    }

    // One corner outside: the new vertices lie on the plane, with the normal and both sets interpolated.
    ClipSource source(withRoom(cases[2].vertices), twoTriangles);
    FrustumClipping clipping;
    clipping.Init(source.vertexBuffer, source.indexBuffer);
    clipping.UpdateWithPlanes(planes);
    const ClipSource::Vertex* out = OutputVertices(clipping);
    const std::uint16_t* indices = reinterpret_cast<const std::uint16_t*>(clipping.GetIndexBuffer()->GetData(false));
    for (int k = 0; k < 6; ++k)
        EXPECT_GE(out[indices[k]].position[0], 0.0f);
    // Edge (-1,0)->(1,0): halfway; its first set goes 0 -> 1.
    EXPECT_FLOAT_EQ(out[6].position[0], 0.0f);
    // The corners at x = -1 and x = 1 have distances -1 and 1, so the crossing is at one half and
    // u goes from 0 and 1 to 0.5.
    EXPECT_FLOAT_EQ(out[6].uv[0], 0.5f);
    EXPECT_FLOAT_EQ(out[6].normal[2], 1.0f);
    EXPECT_FLOAT_EQ(out[7].position[0], 0.0f);

    // A clip on a vertex exactly on a plane during clipping: the vertex is replaced by the point at its place.
    FrustumPlanes two = planes;
    two.planes[1] = D3DXPLANE(0, -1, 0, 0.5f); // y <= 0.5
    ClipSource onPlane(
        withRoom({{{-1, 0.5f, 0}, {0, 0, 1}, {0}}, {{1, 0.5f, 0}, {0, 0, 1}, {0}}, {{1, -1, 0}, {0, 0, 1}, {0}}}),
        twoTriangles);
    FrustumClipping clipper;
    clipper.Init(onPlane.vertexBuffer, onPlane.indexBuffer);
    // Cutting the upper edge at x = 0 makes a vertex at (0, 0.5), which is exactly on the second
    // plane, as is the corner (1, 0.5). The second cut must neither lose these points nor go past
    // the plane.
    clipper.UpdateWithPlanes(two);
    EXPECT_GT(clipper.GetOutputIndexCount(), 0u);
    for (std::uint32_t k = 0; k < clipper.GetOutputIndexCount(); ++k)
    {
        const ClipSource::Vertex& v = OutputVertices(
            clipper)[reinterpret_cast<const std::uint16_t*>(clipper.GetIndexBuffer()->GetData(false))[k]];
        EXPECT_GE(v.position[0], 0.0f);
        EXPECT_LE(v.position[1], 0.5f);
    }
}

TEST(FrustumClipping, NothingIsWrittenPastTheOutputBuffers)
{
    // Many thin triangles across a corner of the view: each one grows, far beyond one and a half times.
    std::vector<ClipSource::Vertex> vertices;
    std::vector<std::uint16_t> indices;
    for (int i = 0; i < 60; ++i)
    {
        // From i = 3 on, the part left between x = 0 and x = 0.5 is a quad: it runs from y - 2 to
        // y on the left and from y - 2.5 to y + 0.5 on the right. That needs six indices where the
        // source had three.
        const float y = float(i);
        const std::uint16_t base = static_cast<std::uint16_t>(vertices.size());
        vertices.push_back({{-1, y - 1, 0}, {0, 0, 1}, {0}});
        vertices.push_back({{1, y + 1, 0}, {0, 0, 1}, {0}});
        vertices.push_back({{1, y - 3, 0}, {0, 0, 1}, {0}});
        indices.insert(indices.end(), {base, std::uint16_t(base + 1), std::uint16_t(base + 2)});
    }
    FrustumPlanes planes = Everything();
    planes.planes[0] = D3DXPLANE(1, 0, 0, 0);
    planes.planes[1] = D3DXPLANE(0, 1, 0, -float(0));
    planes.planes[2] = D3DXPLANE(-1, 0, 0, 0.5f);
    ClipSource source(vertices, indices);
    FrustumClipping clipping;
    clipping.Init(source.vertexBuffer, source.indexBuffer);
    clipping.UpdateWithPlanes(planes);
    // Both counters are held against their capacities, since either buffer may be the first to
    // fill up. The check for more than zero indices rules out passing by writing nothing.
    EXPECT_LE(clipping.GetNextVertex(), clipping.GetVertexCapacity());
    EXPECT_LE(clipping.GetOutputIndexCount(), clipping.GetIndexCapacity());
    EXPECT_GT(clipping.GetOutputIndexCount(), 0u);
    // The capacity is counted in vertices and the size in bytes, so the two have to agree through
    // the 40 bytes of a vertex.
    EXPECT_EQ(clipping.GetVertexBuffer()->GetSize(), clipping.GetVertexCapacity() * sizeof(ClipSource::Vertex));
}

TEST(FrustumClipping, UpdateClipsToTheCamerasViewOfTheMeshWhereTheWorldMatrixPutsIt)
{
    // The default camera at z = 10 looking down -z (90 degrees vertical at 4:3); the mesh is placed 100 units ahead,
    // where the view reaches 133.3 units to either side.
    const std::vector<ClipSource::Vertex> vertices = {
        {{0, 0, 0}, {0, 0, 1}, {0}},   {{10, 0, 0}, {0, 0, 1}, {0}},  {{0, 10, 0}, {0, 0, 1}, {0}},
        {{500, 0, 0}, {0, 0, 1}, {0}}, {{510, 0, 0}, {0, 0, 1}, {0}}, {{500, 10, 0}, {0, 0, 1}, {0}},
        {{120, 0, 0}, {0, 0, 1}, {0}}, {{200, 0, 0}, {0, 0, 1}, {0}}, {{120, 20, 0}, {0, 0, 1}, {0}}};
    ClipSource source(vertices, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    Camera camera("Eye");
    camera.SetWorldMatrix(Translation(0, 0, 10));
    // Has to follow SetWorldMatrix, so that the view matrix belongs to the new position. Update
    // reads the camera later, through the pointer set below.
    camera.UpdateViewMatrix();
    FrustumClipping clipping;
    clipping.Init(source.vertexBuffer, source.indexBuffer);
    clipping.SetCamera(&camera);
    struct Case
    {
        const char* what;
        D3DXMATRIX world;
        std::uint32_t indices;
        std::uint32_t newVertices;
    };
    // The limit is at x = 133.3. The third triangle has corners at 120, 200 and 120, so one is cut
    // off and two vertices are added: 3 + 6 = 9 indices. Moved by -100 it spans 20 to 100 and
    // comes in whole, while the second triangle, now at 400, stays out.
    const Case cases[] = {{"ahead: one inside, one outside, one cut by the right plane", Translation(0, 0, -90), 9, 2},
                          {"moved far to the left: nothing", Translation(-1000, 0, -90), 0, 0},
                          {"moved left by 100: the cut one comes in whole", Translation(-100, 0, -90), 6, 0}};
    for (const Case& c : cases)
    {
        clipping.Update(c.world);
        EXPECT_EQ(clipping.GetOutputIndexCount(), c.indices) << c.what;
        // The nine source vertices count even when nothing is drawn, and repeated updates on one
        // clipper start from nine again and do not add up.
        EXPECT_EQ(clipping.GetNextVertex(), 9 + c.newVertices) << c.what;
        // Whatever is drawn lies in the view, to rounding.
        const D3DXMATRIX toClip = c.world * camera.GetViewMatrix() * camera.GetProjectionMatrix();
        const std::uint16_t* indices =
            reinterpret_cast<const std::uint16_t*>(clipping.GetIndexBuffer()->GetData(false));
        for (std::uint32_t k = 0; k < clipping.GetOutputIndexCount(); ++k)
        {
            const float* p = OutputVertices(clipping)[indices[k]].position;
            D3DXVECTOR4 clip;
            const D3DXVECTOR3 position(p[0], p[1], p[2]);
            D3DXVec3Transform(&clip, &position, &toClip);
            // In clip space a point is within the side planes when x and y lie between -w and w.
            // The small factor lets through new vertices that rounding has put just beyond a
            // plane.
            EXPECT_LE(std::fabs(clip.x), clip.w * 1.0001f) << c.what << ", index " << k;
            EXPECT_LE(std::fabs(clip.y), clip.w * 1.0001f) << c.what << ", index " << k;
        }
    }
}

TEST(FrustumClipping, ASourceBeyondSixteenBitIndicesIsCopiedWholeAndGetsNoNewVertices)
{
    // 70,000 vertices: the copy of the source alone is larger than 65,536 vertices.
    std::vector<ClipSource::Vertex> vertices(70000, ClipSource::Vertex{{5, 5, 0}, {0, 0, 1}, {0}});
    // The first triangle, 0, 1, 2, lies at x of 5 and more. The second, 3, 1, 2, has a corner at x
    // = -1 and would have to be cut.
    vertices[1] = {{6, 5, 0}, {0, 0, 1}, {0}};
    vertices[2] = {{5, 6, 0}, {0, 0, 1}, {0}};
    vertices[3] = {{-1, 0, 0}, {0, 0, 1}, {0}};
    vertices.back() = {{7, 8, 9}, {0, 0, 1}, {0.25f, 0.5f, 0, 0}};
    ClipSource source(vertices, {0, 1, 2, 3, 1, 2});
    FrustumPlanes planes = Everything();
    planes.planes[0] = D3DXPLANE(1, 0, 0, 0);
    FrustumClipping clipping;
    clipping.Init(source.vertexBuffer, source.indexBuffer);
    ASSERT_GE(clipping.GetVertexCapacity(), 70000u);
    ASSERT_GE(clipping.GetVertexBuffer()->GetSize(), 70000u * sizeof(ClipSource::Vertex));
    clipping.UpdateWithPlanes(planes);
    // A new vertex would get number 70000, and a 16-bit index ends at 65535. The triangle to be
    // cut is dropped whole, so that no index wraps round to a wrong vertex.
    EXPECT_EQ(clipping.GetOutputIndexCount(), 3u) << "the cut triangle would need vertices no index reaches";
    EXPECT_EQ(clipping.GetNextVertex(), 70000u);
    // The last vertex is used by no triangle and lies beyond the reach of the indices, which makes
    // it a good witness that the copy covers the whole source.
    EXPECT_EQ(OutputVertices(clipping)[69999].position[2], 9.0f);
    EXPECT_EQ(OutputVertices(clipping)[69999].uv[1], 0.5f);
}

TEST(VertexLayouts, Table)
{
    struct Case
    {
        DWORD fvf;
        VertexLayout expected;
    };
    // In the first row the position takes 12 bytes, the normal starts at 12, the colour at 24, and
    // the two texture sets at 28. In the last row two colours of 4 bytes follow the position,
    // which puts the texture set at 20.
    const Case cases[] = {{D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2, {1, 12, 1, 24, 2, 28}},
                          {D3DFVF_XYZ | D3DFVF_DIFFUSE, {0, 12, 0, 12, 0, 12}},
                          {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, {1, 12, 0, 24, 1, 24}},
                          {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, {0, 12, 1, 12, 1, 20}}};
    for (const Case& c : cases)
    {
        const VertexLayout layout = GetVertexLayout(c.fvf);
        // Compares raw bytes, so all the fields are covered by one check, and so would be any
        // padding between them.
        EXPECT_EQ(std::memcmp(&layout, &c.expected, sizeof(layout)), 0) << std::hex << c.fvf;
    }
    // The length is 5, so the result should be (0.6, 0, 0.8). The tolerance is wider than float
    // rounding because the function only approximates.
    D3DXVECTOR3 v(3, 0, 4);
    NormalizeApprox(&v);
    EXPECT_NEAR(v.x, 0.6f, 1e-4f);
    EXPECT_NEAR(v.z, 0.8f, 1e-4f);
}
