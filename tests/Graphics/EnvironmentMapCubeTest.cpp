// An environment map that is handed a cube lets go of the cube it held: the reference it had goes back and the
// registry forgets the map as a holder, so a device reset can free the old cube.
#include "Engine/CDeviceStateCache.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/TimeUtils.h"

#include "Scene.pb.h"
#include "Support/TestWindow.h"
#include "TextureTestImages.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace
{
// Release returns the count that is left, so after the matching AddRef it is the count from before
// the call. A cube held by one ComPtr alone gives 1. The cube must not be null.
ULONG References(IDirect3DCubeTexture9* cube)
{
    cube->AddRef();
    return cube->Release();
}

// Uses one window and device for the whole suite, separate from the device the other graphics
// tests share. The device is put in the state cache while the suite runs.
class EnvironmentCube : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        EnableTestingMode();
        s_Window = new TestWindow(64, 64);
        s_Device = new TestDevice;
        // A failure is not reported here; SetUp checks the device pointer and fails each test
        // instead.
        if (CreateTestDevice(s_Window->GetHwnd(), 64, 64, *s_Device))
            CDeviceStateCache::GetInstance()->SetDevice(s_Device->device.Get());
    }
    static void TearDownTestSuite()
    {
        // The cache is a singleton that outlives the suite, so it is cleared before the device is
        // deleted. The window goes last because the device was created on it.
        CDeviceStateCache::GetInstance()->SetDevice(nullptr);
        delete s_Device;
        delete s_Window;
    }
    void SetUp() override { ASSERT_TRUE(s_Device->device); }

    // A cube of the device that only the test holds.
    ComPtr<IDirect3DCubeTexture9> MakeCube()
    {
        ComPtr<IDirect3DCubeTexture9> cube;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The callers check the result for null instead.
        EXPECT_EQ(s_Device->device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.GetAddressOf(),
                                                      nullptr),
                  D3D_OK);
        return cube;
    }

    static TestWindow* s_Window;
    static TestDevice* s_Device;
};

TestWindow* EnvironmentCube::s_Window = nullptr;
TestDevice* EnvironmentCube::s_Device = nullptr;
} // namespace

TEST_F(EnvironmentCube, AGivenCubeReplacesTheOneHeldAndReleasesIt)
{
    ComPtr<IDirect3DCubeTexture9> first = MakeCube();
    ComPtr<IDirect3DCubeTexture9> second = MakeCube();
    ASSERT_TRUE(first && second);
    {
        // The inner block ends the life of both maps, so that the counts after it show what their
        // destructors give back.
        EnvironmentMap map;
        map.SetCubeTexture(first.Get());
        // Two holders: the test's ComPtr and the map.
        EXPECT_EQ(References(first.Get()), 2u);
        EXPECT_TRUE(map.IsCubeReady());

        map.SetCubeTexture(second.Get());
        EXPECT_EQ(map.GetCubeTexture(), second.Get());
        EXPECT_EQ(References(first.Get()), 1u) << "the cube held before is still held";
        EXPECT_EQ(References(second.Get()), 2u);

        // The cube it already holds: still one reference.
        map.SetCubeTexture(second.Get());
        EXPECT_EQ(References(second.Get()), 2u);

        // A copy's cube in place of its own.
        EnvironmentMap other;
        other.SetCubeTexture(first.Get());
        map = other;
        EXPECT_EQ(map.GetCubeTexture(), first.Get());
        EXPECT_EQ(References(second.Get()), 1u) << "the cube held before the copy is still held";
        // Three holders: the test, other and map, so the assignment takes a reference of its own
        // instead of sharing the one other has.
        EXPECT_EQ(References(first.Get()), 3u);

        map.SetCubeTexture(nullptr);
        EXPECT_EQ(map.GetCubeTexture(), nullptr);
        // Passing null gives up only the reference of map; other still holds the cube.
        EXPECT_EQ(References(first.Get()), 2u);
    }
    EXPECT_EQ(References(first.Get()), 1u);
    EXPECT_EQ(References(second.Get()), 1u);
}

TEST_F(EnvironmentCube, ALoadedCubeLeavesTheRegistryWhenAnotherIsGiven)
{
    ScenePack::Scene package;
    ScenePack::TextureImage* image = package.add_textureimage();
    image->set_name("given.dds");
    image->set_data(MakeDxt1CubeDds(8));
    ScenePack::TextureMap record;
    record.set_typename_("Environment");
    record.add_texture("given.dds");
    // The record names its texture, and this table leads from that name to the image bytes built
    // above.
    const TextureImageTable images = {{"given.dds", image}};
    TextureCache cache;

    ComPtr<IDirect3DCubeTexture9> replacement = MakeCube();
    ASSERT_TRUE(replacement);
    EnvironmentMap map;
    map.FindAndLoadTexture(record, images, cache, s_Device->device.Get(), "");
    // The ComPtr takes its own reference, which keeps the cube alive after the map lets go, so
    // that its count can still be read.
    ComPtr<IDirect3DCubeTexture9> loaded = map.GetCubeTexture();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(EnvironmentMap::FindRegisteredCubeTexture("given.dds"), loaded.Get());
    // The test and the map. The registry lookup just above added none.
    EXPECT_EQ(References(loaded.Get()), 2u);

    map.SetCubeTexture(replacement.Get());
    // This map was the only holder registered under the name, so replacing its cube leaves nothing
    // to find.
    EXPECT_EQ(EnvironmentMap::FindRegisteredCubeTexture("given.dds"), nullptr);
    EXPECT_EQ(References(loaded.Get()), 1u) << "the loaded cube is still held";
    // The test owns the references that loading left in the cache and gives them back here.
    for (auto& entry : cache)
        entry.second->Release();
}
