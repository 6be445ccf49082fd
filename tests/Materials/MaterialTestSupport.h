/*
 * Lets a test describe a material in a few values and read back the colour it draws. Map specs
 * become package records and solid images in a TestPackage, which makes materials from them; a
 * FakeScene supplies the eye and the lights while it lives; the fixture then draws the material
 * and returns one pixel for ExpectNear. The fixture resets the effect manager and the device
 * states before each test, so a test sets up its lights, states and scene first and draws
 * afterwards. The device belongs to the suite, which is why what a test bound or switched on is
 * undone at its end.
 */
#pragma once
// Materials made from package records with small solid images, a fake scene for the standard variables, and a
// quad drawn through every pass of a material.
#include "Engine/CDeviceStateCache.h"
#include "Engine/CMainStorage.h"
#include "Engine/EffectManager.h"
#include "Engine/Light.h"
#include "Engine/Material.h"
#include "Engine/StandardVariableSource.h"
#include "Engine/Technique.h"
#include "Support/SolidDds.h"
#include "Support/SuiteDeviceTest.h"

#include "Scene.pb.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Filled by position: {"Light", 0xFF808080, 1, 0} is a mid-grey light map that reads coordinate
// set 1 with address modes 0. The colour is ARGB.
struct MapSpec
{
    const char* typeName;
    D3DCOLOR colour;
    int texCoord;
    int addressModes;
};

// Records and images of one test package; the texture cache owns what the maps loaded.
class TestPackage
{
  public:
    // Each non-null entry of the cache holds one reference, given back here. Tests declare the
    // package before its materials, so the materials are destroyed first.
    ~TestPackage()
    {
        for (auto& [key, texture] : textures)
            if (texture)
                texture->Release();
    }

    // The returned record stays inside the package, and a test may go on changing it before Make.
    // Adding more records does not move it, because protobuf keeps repeated messages at fixed
    // addresses.
    ScenePack::Material& AddMaterial(const std::string& name, const std::vector<MapSpec>& maps)
    {
        ScenePack::Material& record = *m_Scene.add_material();
        record.set_name(name);
        // White diffuse and ambient, no specular and no emissive colour, as the shipped packages have them.
        for (auto [colour, value] :
             {std::make_pair(record.mutable_diffuse(), 1.0f), std::make_pair(record.mutable_ambient(), 1.0f),
              std::make_pair(record.mutable_specular(), 0.0f), std::make_pair(record.mutable_emissive(), 0.0f)})
        {
            colour->set_r(value);
            colour->set_g(value);
            colour->set_b(value);
            colour->set_a(1);
        }
        record.set_power(0);
        record.set_twosided(true);
        for (const MapSpec& spec : maps)
        {
            char imageName[64];
            // The colour is the image's identity: 0xFF808080 becomes solid_FF808080.dds, so maps
            // of one colour share one image, across materials too.
            std::snprintf(imageName, sizeof(imageName), "solid_%08lX.dds", static_cast<unsigned long>(spec.colour));
            if (!images.count(imageName))
            {
                ScenePack::TextureImage* image = m_Scene.add_textureimage();
                image->set_name(imageName);
                image->set_data(SolidDds(spec.colour));
            }
            ScenePack::TextureMap* map = record.add_texturemap();
            map->set_typename_(spec.typeName);
            map->set_addressmodes(spec.addressModes);
            map->set_texcoordchannel(spec.texCoord);
            map->set_width(4);
            map->set_height(4);
            map->add_texture(imageName);
            // Done for each map, so that the lookup above finds an image that an earlier map of
            // the same material has just added.
            RebuildImages();
        }
        return record;
    }

    std::unique_ptr<Material> Make(const ScenePack::Material& record)
    {
        return std::make_unique<Material>(record, images, textures);
    }
    std::unique_ptr<Material> Make(const std::string& name, const std::vector<MapSpec>& maps)
    {
        return Make(AddMaterial(name, maps));
    }

    TextureImageTable images;
    TextureCache textures;

  private:
    // The table holds pointers into m_Scene and no copies, so it is valid only as long as the
    // package.
    void RebuildImages()
    {
        images.clear();
        for (const ScenePack::TextureImage& image : m_Scene.textureimage())
            images[image.name()] = &image;
    }

    ScenePack::Scene m_Scene;
};

// The camera and the light manager's active lights as a scene would publish them.
class FakeScene : public StandardVariableSource
{
  public:
    // There is one current source at a time. The destructor sets none rather than the one before,
    // so two fake scenes should not overlap in a test.
    FakeScene() { SetCurrent(this); }
    ~FakeScene() { SetCurrent(nullptr); }
    bool GetEyePosition(D3DVECTOR* eye) override
    {
        if (!hasCamera)
            return false;
        *eye = this->eye;
        return true;
    }
    // The count is written even when there is no light manager; the return value alone says
    // whether it means anything.
    bool GetActiveLightCount(size_t* count) override
    {
        *count = lights.size();
        return hasLightManager;
    }
    // An index past the end throws std::out_of_range.
    ShaderLight GetActiveLight(size_t index) override { return lights.at(index); }

    bool hasCamera = true;
    bool hasLightManager = true;
    D3DVECTOR eye = {0, 0, -10};
    std::vector<ShaderLight> lights;
};

// The position is stored twice, in the D3D light and as a row with w = 1. Linear and quadratic
// attenuation stay 0, so with the constant 1 the D3D light does not fade within its range.
inline ShaderLight PointLight(float x, float y, float z, float range)
{
    ShaderLight light = {};
    light.light.Type = D3DLIGHT_POINT;
    light.light.Diffuse = {1, 1, 1, 1};
    light.light.Position = {x, y, z};
    light.light.Range = range;
    light.light.Attenuation0 = 1;
    light.positionRow[0] = x;
    light.positionRow[1] = y;
    light.positionRow[2] = z;
    light.positionRow[3] = 1;
    light.shaderRange = range;
    light.attenuationSmooth = 1;
    return light;
}

// A point light of the scene graph at (x, 2, 3), switched on, white in every colour, with the constant attenuation 1
// and the linear one given.
inline std::unique_ptr<Light> MakeSceneLight(const char* name, float x, float range, float attenLinear = 0.0f)
{
    ScenePack::Light record;
    record.mutable_object()->set_name(name);
    record.set_type(ScenePack::Light::POINT);
    for (ScenePack::Color* colour : {record.mutable_diffuse(), record.mutable_specular(), record.mutable_ambient()})
    {
        colour->set_r(1);
        colour->set_g(1);
        colour->set_b(1);
        colour->set_a(1);
    }
    record.set_range(range);
    record.set_attenconst(1);
    record.set_attenlinear(attenLinear);
    std::unique_ptr<Light> light(new Light(record));
    D3DXMATRIX world;
    // The record has no position; the light gets its place from this matrix.
    D3DXMatrixTranslation(&world, x, 2, 3);
    light->SetWorldMatrix(world);
    light->SetEnabled(true);
    return light;
}

struct Rgb
{
    int r, g, b;
};

constexpr int kMaterialTestSize = 32;

// A device for the suite; every test starts with the shipped effect library, identity transforms and no lights.
class MaterialDeviceTest : public SuiteDeviceTest<kMaterialTestSize, kMaterialTestSize>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        // The old manager has to go first for the new one to start from the main storage. Derived
        // fixtures repeat this pair of calls to put in their own storage.
        ReleaseEffectManager();
        GetEffectManager(Storage::GetMainStorage());
        CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
        D3DMATRIX identity = {};
        // With identity matrices the quad's positions, -1 to 1, are already clip coordinates and
        // fill the target.
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
            cache->SetTransform(t, &identity);
        cache->SetRenderState(D3DRS_ZENABLE, FALSE);
        // Ambient light and texture factor start black, so an ambient pass that multiplies by them
        // adds nothing until a test sets them.
        cache->SetRenderState(D3DRS_AMBIENT, 0);
        cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
        cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        cache->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000);
        for (DWORD slot = 0; slot < CDeviceStateCache::kLightCount; ++slot)
            cache->LightEnable(slot, FALSE);
    }
    void TearDown() override
    {
        // A D3D9 device keeps references to what is bound, so the next test would otherwise start
        // with this one's maps and shaders.
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetStreamSource(1, nullptr, 0, 0);
        for (DWORD slot = 0; slot < CDeviceStateCache::kLightCount; ++slot)
            CDeviceStateCache::GetInstance()->LightEnable(slot, FALSE);
        ReleaseEffectManager();
    }

    void SetLight(DWORD slot, const D3DLIGHT9& light)
    {
        CDeviceStateCache::GetInstance()->SetLight(slot, &light);
        CDeviceStateCache::GetInstance()->LightEnable(slot, TRUE);
    }

    // Clears to the background, draws a screen-filling quad through every pass of the material and returns the
    // middle pixel.
    Rgb Draw(Material& material, D3DCOLOR background = 0)
    {
        // The layout must match the FVF set below: position, normal and two coordinate sets, 40
        // bytes.
        struct Vertex
        {
            float position[3];
            float normal[3];
            float uv0[2];
            float uv1[2];
        };
        // Goes into stream 1, which the FVF does not describe; it matters only to a pass whose own
        // vertex declaration reads it.
        struct Tangents
        {
            float tangent[4];
            float binormal[4];
        };
        // In strip order, with v running downwards. The normals point to -z, straight against a
        // light that shines along +z.
        const Vertex quad[4] = {{{-1, -1, 0.5f}, {0, 0, -1}, {0, 1}, {0, 1}},
                                {{-1, 1, 0.5f}, {0, 0, -1}, {0, 0}, {0, 0}},
                                {{1, -1, 0.5f}, {0, 0, -1}, {1, 1}, {1, 1}},
                                {{1, 1, 0.5f}, {0, 0, -1}, {1, 0}, {1, 0}}};
        Microsoft::WRL::ComPtr<IDirect3DVertexBuffer9> vertices;
        Microsoft::WRL::ComPtr<IDirect3DVertexBuffer9> tangents;
        device->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, vertices.GetAddressOf(), nullptr);
        device->CreateVertexBuffer(4 * sizeof(Tangents), 0, 0, D3DPOOL_MANAGED, tangents.GetAddressOf(), nullptr);
        void* data = nullptr;
        vertices->Lock(0, 0, &data, 0);
        std::memcpy(data, quad, sizeof(quad));
        vertices->Unlock();
        tangents->Lock(0, 0, &data, 0);
        for (int i = 0; i < 4; ++i)
            static_cast<Tangents*>(data)[i] = {{1, 0, 0, 1}, {0, 1, 0, 0}};
        tangents->Unlock();

        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        device->BeginScene();
        CDeviceStateCache::GetInstance()->PushStates();
        // Asked before any BeginPass, as this call expands a material that is dirty. With 0 passes
        // the background comes back.
        const int passes = material.GetPassCount();
        for (int pass = 0; pass < passes; ++pass)
        {
            // Cleared ahead of BeginPass, so that a pass without shaders does not inherit those of
            // the pass before, while a pass that sets its own keeps them.
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
            // A pass that fails to begin is left out and the others still draw, so the failure
            // shows only in the returned colour.
            if (FAILED(material.BeginPass(device, pass)))
                continue;
            device->SetStreamSource(0, vertices.Get(), 0, sizeof(Vertex));
            device->SetStreamSource(1, tangents.Get(), 0, sizeof(Tangents));
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        }
        CDeviceStateCache::GetInstance()->PopStates();
        device->EndScene();

        std::vector<std::uint32_t> pixels(kMaterialTestSize * kMaterialTestSize);
        Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf());
        EXPECT_TRUE(ReadBackRenderTarget(device, back.Get(), pixels.data(), kMaterialTestSize, kMaterialTestSize));
        // Row 16, column 16 of 32 by 32, index 528. Alpha is dropped: 0xFFC04020 returns {0xC0,
        // 0x40, 0x20}.
        const std::uint32_t p = pixels[kMaterialTestSize / 2 * kMaterialTestSize + kMaterialTestSize / 2];
        return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    }
};

inline void ExpectNear(Rgb expected, Rgb actual, const char* what, int tolerance = 8)
{
    EXPECT_NEAR(expected.r, actual.r, tolerance) << what;
    EXPECT_NEAR(expected.g, actual.g, tolerance) << what;
    EXPECT_NEAR(expected.b, actual.b, tolerance) << what;
}

// The list sets how many components are compared, so actual must hold at least that many floats.
inline void ExpectVector4(std::initializer_list<float> expected, const float* actual)
{
    int i = 0;
    for (float value : expected)
    {
        EXPECT_FLOAT_EQ(value, actual[i]) << "component " << i;
        ++i;
    }
}
