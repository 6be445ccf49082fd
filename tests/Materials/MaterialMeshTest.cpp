// A scene mesh drawn through every pass of a real material made from a package record.
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "MaterialTestSupport.h"

#include <gtest/gtest.h>

namespace
{

class MaterialMeshTest : public MaterialDeviceTest
{
  protected:
    // A screen-filling quad facing the viewer, both coordinate sets in the middle of the maps.
    static ScenePack::Mesh QuadRecord(const std::string& material)
    {
        ScenePack::Mesh record;
        record.set_materialname(material);
        record.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        std::string bytes;
        for (const auto& corner : corners)
        {
            const float vertex[10] = {corner[0], corner[1], 0.5f, 0, 0, -1, 0.5f, 0.5f, 0.5f, 0.5f};
            bytes.append(reinterpret_cast<const char*>(vertex), sizeof(vertex));
        }
        record.set_numvertices(4);
        record.set_vertices(bytes);
        const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        record.set_numindices(6);
        record.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
        return record;
    }

    Rgb RenderMesh(Mesh& mesh)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        CDeviceStateCache::GetInstance()->PushStates();
        mesh.Render(device);
        CDeviceStateCache::GetInstance()->PopStates();
        device->EndScene();
        std::vector<std::uint32_t> pixels(kMaterialTestSize * kMaterialTestSize);
        Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf());
        EXPECT_TRUE(ReadBackRenderTarget(device, back.Get(), pixels.data(), kMaterialTestSize, kMaterialTestSize));
        const std::uint32_t p = pixels[kMaterialTestSize / 2 * kMaterialTestSize + kMaterialTestSize / 2];
        return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    }
};

} // namespace

TEST_F(MaterialMeshTest, LightMappedMeshDrawsWithItsMaterial)
{
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    SetLight(0, light);
    TestPackage package;
    {
        Scene scene(device);
        scene.AddMaterial(
            "Ground", package.Make("Ground", {{"Diffuse", 0xFFC04020, 0, 0}, {"Light", 0xFF808080, 1, 0}}).release());
        GeomObject owner("Ground01");
        Mesh* mesh = new Mesh(QuadRecord("Ground"), &scene, &owner, 0, false);
        mesh->AddRef();
        ASSERT_EQ(scene.FindMaterial("Ground"), mesh->GetMaterial());
        ExpectNear({0xC0, 0x40, 0x20}, RenderMesh(*mesh), "colour map times light times twice the light map");
        EXPECT_EQ("Fixed", mesh->GetMaterial()->GetTechniqueName());
        mesh->Release();
    }
}
