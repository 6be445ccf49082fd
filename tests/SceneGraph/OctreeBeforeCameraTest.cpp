// The octree of static objects before any camera was applied: all-zero frustum planes are no frustum and hide
// nothing, while a node that lies on a real plane is still outside it.
#include "Engine/COctreeManager.h"
#include "Engine/Camera.h"
#include "Engine/CManagedBuffer.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/OctreeNode.h"
#include "Engine/Scene.h"

#include "CullingTestSupport.h"
#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/SuiteDeviceTest.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
using OctreeBeforeCameraTest = SuiteDeviceTest<64, 64>;

// Draws the scene's frame as the player does and tells which of the objects' meshes went to the device.
std::vector<bool> DrawnObjects(IDirect3DDevice9* device, Scene& scene, const std::vector<GeomObject*>& objects)
{
    std::vector<std::pair<IDirect3DVertexBuffer9*, UINT>> drawn;
    Mesh::SetDrawObserver(
        [&drawn](const Mesh::DrawRecord& record) { drawn.emplace_back(record.vertices, record.vertexOffset); });
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    scene.Render();
    device->EndScene();
    Mesh::SetDrawObserver(nullptr);
    std::vector<bool> result;
    for (GeomObject* object : objects)
    {
        const std::shared_ptr<CManagedVertexBuffer>& buffer = object->GetMesh(0)->GetVertexBuffer();
        const std::pair<IDirect3DVertexBuffer9*, UINT> key(buffer->GetBuffer(), buffer->GetOffset());
        result.push_back(std::find(drawn.begin(), drawn.end(), key) != drawn.end());
    }
    return result;
}
} // namespace

TEST_F(OctreeBeforeCameraTest, ZeroPlanesHideNoStaticObjectWhileARealPlaneStillCullsANodeOnIt)
{
    Scene scene(device);
    std::vector<GeomObject*> objects;
    // Flat on z = 0, so that every node of the tree lies on the plane z = 0.
    for (const auto& [name, low, high] : {std::make_tuple("West", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 0)),
                                          std::make_tuple("East", D3DXVECTOR3(9, 9, 0), D3DXVECTOR3(10, 10, 0))})
    {
        GeomObject* object = new GeomObject(BoxRecord(name, low, high), &scene);
        ASSERT_TRUE(scene.AddObject(object));
        objects.push_back(object);
    }
    scene.Update();
    scene.BuildOctree(OctreeNode::kQuadtree, 1);
    COctreeManager& octree = *scene.GetOctreeManager();
    ASSERT_EQ(octree.GetEntryCount(), 2u);
    ASSERT_EQ(scene.GetCurrentCamera(), nullptr);

    // No camera yet: the planes are all zero.
    {
        PlanesScope none(ZeroPlanes());
        EXPECT_EQ(DrawnObjects(device, scene, objects), (std::vector<bool>{true, true}));
        EXPECT_EQ(octree.GetCulledCount(), 0);
        EXPECT_TRUE(octree.GetRoot().IsVisible());
        EXPECT_TRUE(octree.GetRoot().IsFullyInside()) << "no frustum: nothing to be partly outside of";
    }

    // One real plane, z > 0, with the rest zero: every node lies on it (value 0), so it is outside.
    struct Case
    {
        const char* what;
        bool otherPlanesReal;
    };
    for (const Case& c : {Case{"the other planes zero", false}, Case{"the other planes real", true}})
    {
        SCOPED_TRACE(c.what);
        FrustumPlanes planes = ZeroPlanes();
        if (c.otherPlanesReal)
        {
            for (D3DXPLANE& plane : planes.planes)
                plane = D3DXPLANE(0, 0, 0, 1);
        }
        planes.planes[4] = D3DXPLANE(0, 0, 1, 0);
        PlanesScope lying(planes);
        EXPECT_EQ(DrawnObjects(device, scene, objects), (std::vector<bool>{false, false}));
        EXPECT_EQ(octree.GetCulledCount(), 2);
        EXPECT_FALSE(octree.GetRoot().IsVisible());
    }

    // A real plane that keeps x above 5, the others zero: the west quarter goes, the east one stays.
    FrustumPlanes half = ZeroPlanes();
    half.planes[0] = D3DXPLANE(1, 0, 0, -5);
    PlanesScope scope(half);
    EXPECT_EQ(DrawnObjects(device, scene, objects), (std::vector<bool>{false, true}));
    EXPECT_TRUE(objects[0]->IsHiddenByOctree());
    EXPECT_FALSE(objects[1]->IsHiddenByOctree());
}
