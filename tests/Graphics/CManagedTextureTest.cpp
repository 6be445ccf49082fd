// Texture memory totals and the shared default-pool texture across device invalidation, on a real device.
#include "Engine/CDeviceStateCache.h"
#include "Engine/CManagedTexture.h"
#include "Engine/CResourceManager.h"
#include "Engine/Log.h"
#include "Support/SuiteDeviceTest.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <d3dx9.h>
#include <string>

using Microsoft::WRL::ComPtr;

namespace
{
// {5E0C4F1A-7C1B-4E4B-9A55-2C2A1B3D4E60}
const GUID kMarker = {0x5e0c4f1a, 0x7c1b, 0x4e4b, {0x9a, 0x55, 0x2c, 0x2a, 0x1b, 0x3d, 0x4e, 0x60}};

// Adds three small probes to the suite's 64 x 64 device for the texture tests. IsRegistered looks
// an object up in the state cache's list, while Mark and IsMarked attach private data to a D3D
// texture and look for it again. The data belongs to the resource itself, so a mark tells an old
// texture from a new one even where the pointer can't. The cache and the resource manager are
// singletons shared with other tests, so the tests compare differences between totals, not
// absolute values.
class ManagedTextureTest : public SuiteDeviceTest<64, 64>
{
  protected:
    static bool IsRegistered(CDeviceObject* object)
    {
        // The pointer is compared with the entries and not dereferenced, so a test can still ask
        // about an object after its last Release.
        const auto& objects = CDeviceStateCache::GetInstance()->GetDeviceObjects();
        return std::find(objects.begin(), objects.end(), object) != objects.end();
    }

    static void Mark(IDirect3DTexture9* texture)
    {
        const DWORD value = 1;
        // With flags 0 the runtime copies the four bytes, so the local value may go out of scope.
        texture->SetPrivateData(kMarker, &value, sizeof(value), 0);
    }
    static bool IsMarked(IDirect3DTexture9* texture)
    {
        DWORD value = 0;
        // GetPrivateData reads this as the buffer's capacity, so it must be set before the call. A
        // texture without the mark makes the call fail, which is the answer wanted here.
        DWORD size = sizeof(value);
        return SUCCEEDED(texture->GetPrivateData(kMarker, &value, &size));
    }
};
} // namespace

TEST_F(ManagedTextureTest, ResourceManagerCountsTexturesAndCubesOnly)
{
    CResourceManager* manager = CResourceManager::GetInstance();
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_TRUE(SUCCEEDED(
        device->CreateTexture(64, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, texture.GetAddressOf(), nullptr)));
    ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_TRUE(
        SUCCEEDED(device->CreateCubeTexture(16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.GetAddressOf(), nullptr)));
    ComPtr<IDirect3DVolumeTexture9> volume;
    ASSERT_TRUE(SUCCEEDED(
        device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, volume.GetAddressOf(), nullptr)));

    uint32_t total = manager->GetTotal();
    manager->AddTexture("flat.dds", texture.Get());
    // One level of 64 x 32 texels at 4 bytes each comes to 8192 bytes.
    EXPECT_EQ(manager->GetTotal() - total, 64u * 32u * 4u);
    total = manager->GetTotal();
    manager->AddTexture("cube.dds", cube.Get());
    // A cube counts all six faces: 6 x 16 x 16 x 4 = 6144 bytes.
    EXPECT_EQ(manager->GetTotal() - total, 6u * 16u * 16u * 4u);

    total = manager->GetTotal();
    const size_t logBefore = g_MainLog.GetText().size();
    manager->AddTexture("volume.dds", volume.Get());
    EXPECT_EQ(manager->GetTotal(), total);
    // The 4 is D3DRTYPE_VOLUMETEXTURE. The search begins at logBefore, so the same line from an
    // earlier test can't satisfy it.
    EXPECT_NE(g_MainLog.GetText().find("CResourceManager: unknown texture type: 4\n", logBefore), std::string::npos);
}

TEST_F(ManagedTextureTest, LoadedFilesAreCounted)
{
    ComPtr<IDirect3DTexture9> source;
    ASSERT_TRUE(SUCCEEDED(
        device->CreateTexture(32, 32, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, source.GetAddressOf(), nullptr)));
    ASSERT_TRUE(SUCCEEDED(D3DXSaveTextureToFileA("managed.bmp", D3DXIFF_BMP, source.Get(), nullptr)));
    const uint32_t total = CResourceManager::GetInstance()->GetTotal();
    ComPtr<IDirect3DTexture9> loaded;
    ASSERT_EQ(LoadManagedTexture(device, "managed.bmp", loaded.GetAddressOf(), D3DFMT_X8R8G8B8), S_OK);
    EXPECT_EQ(CResourceManager::GetInstance()->GetTotal() - total, GetTextureMemorySize(loaded.Get()));
    // The top level alone takes 4096 bytes, so a larger size shows that smaller mip levels were
    // made too. A full chain down to 1 x 1 has 1365 texels, or 5460 bytes.
    EXPECT_GT(GetTextureMemorySize(loaded.Get()), 32u * 32u * 4u);

    IDirect3DTexture9* missing = nullptr;
    EXPECT_TRUE(FAILED(LoadManagedTexture(device, "absent.bmp", &missing, D3DFMT_X8R8G8B8)));
    // The failed load must leave the total where the successful one put it.
    EXPECT_EQ(CResourceManager::GetInstance()->GetTotal() - total, GetTextureMemorySize(loaded.Get()));
    DeleteFileA("managed.bmp");
}

TEST_F(ManagedTextureTest, InvalidationDropsTheTextureUnlessKeptOnReset)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    auto* dropped = new CManagedTexture(128, 64);
    auto* kept = new CManagedTexture(32, 32);
    // Managed resources survive a device reset, which is what lets this texture be kept. The other
    // object stays on its default parameters, checked through its level description below.
    kept->SetParameters(1, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED);
    kept->SetKeepOnReset(true);
    dropped->AddRef();
    kept->AddRef();

    // Read after both constructors and before the first GetTexture: the growth of 128 x 64 x 4 =
    // 32768 bytes checked below therefore comes from GetTexture, which creates the texture on
    // demand.
    const uint32_t created = cache->GetCreatedTextureMemory();
    IDirect3DTexture9* first = dropped->GetTexture();
    ASSERT_TRUE(first);
    EXPECT_EQ(dropped->GetLastResult(), S_OK);
    EXPECT_EQ(dropped->GetTexture(), first);
    EXPECT_EQ(cache->GetCreatedTextureMemory() - created, 128u * 64u * 4u);
    D3DSURFACE_DESC desc;
    first->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    // A new texture may be allocated at the old one's address, so comparing pointers would not
    // prove a re-creation. The missing mark does.
    Mark(first);
    IDirect3DTexture9* keptTexture = kept->GetTexture();
    ASSERT_TRUE(keptTexture);
    Mark(keptTexture);

    cache->InvalidateDeviceObjects();
    IDirect3DTexture9* second = dropped->GetTexture();
    ASSERT_TRUE(second);
    EXPECT_FALSE(IsMarked(second));
    // Texture memory is counted again for the new texture and never taken off.
    EXPECT_EQ(cache->GetCreatedTextureMemory() - created, 2u * 128u * 64u * 4u + 32u * 32u * 4u);
    // The same pointer with its mark still in place shows that invalidation passed this object by.
    EXPECT_EQ(kept->GetTexture(), keptTexture);
    EXPECT_TRUE(IsMarked(keptTexture));

    dropped->Release();
    kept->Release();
}

TEST_F(ManagedTextureTest, TheLastReleaseUnregistersTheObject)
{
    auto* texture = new CManagedTexture(16, 16);
    EXPECT_TRUE(IsRegistered(texture));
    texture->AddRef();
    texture->AddRef();
    // The count starts at 0, not 1, so two AddRef calls give 2 and an object needs an AddRef
    // before its first Release.
    EXPECT_EQ(texture->GetRefCount(), 2);
    texture->Release();
    EXPECT_TRUE(IsRegistered(texture));
    texture->Release();
    EXPECT_FALSE(IsRegistered(texture));
}

TEST_F(ManagedTextureTest, AFailedCreationKeepsItsResultAndIsRetried)
{
    // This object lives on the stack and is destroyed by its scope, so it must not be given AddRef
    // and Release calls.
    CManagedTexture texture(16, 16);
    // A render target cannot live in the managed pool.
    texture.SetParameters(1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_MANAGED);
    EXPECT_EQ(texture.GetTexture(), nullptr);
    EXPECT_TRUE(FAILED(texture.GetLastResult()));
    texture.SetParameters(1, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    // The earlier failure is not remembered as final: GetTexture tries again with the new
    // parameters, and S_OK replaces the stored error.
    EXPECT_NE(texture.GetTexture(), nullptr);
    EXPECT_EQ(texture.GetLastResult(), S_OK);
}
