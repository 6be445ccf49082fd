// Shipped effects drawing on the device: a screen-filling quad lit head-on by one light, the pixel in the middle
// compared with what the effect's name promises.
#include "Engine/CDeviceStateCache.h"
#include "Engine/CMainStorage.h"
#include "Engine/EffectManager.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{

// Draws a quad over the whole back buffer with one technique and compares the centre pixel with a
// colour worked out by hand. The fixture puts the device into a known state with identity
// transforms, one white light and no ambient, and offers helpers that make one-colour textures,
// fill a technique's variables and draw. A test finds an effect through the manager, binds its
// maps, sets what its shaders read and calls the draw helper, often again after changing one
// value. Meta effects take two more steps first: their text is expanded with static values and
// then compiled. One-colour maps keep texture coordinates and filtering out of the result.
constexpr int kSize = 32;

// The layout must match the vertex format set in Draw: position, normal and two coordinate sets,
// 10 floats or 40 bytes, without gaps.
struct Vertex
{
    float position[3];
    float normal[3];
    float uv0[2];
    float uv1[2];
};

// Second stream, one record per vertex, for effects that light through a normal map.
struct TangentRecord
{
    float tangent[4];
    float binormal[4];
};

struct Rgb
{
    int r, g, b;
};

class EffectRenderTest : public SuiteDeviceTest<kSize, kSize>
{
  protected:
    // The base class goes first, since the device is used below. The manager is released before it
    // is fetched so that a new one is made over the main storage.
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        ReleaseEffectManager();
        manager = GetEffectManager(Storage::GetMainStorage());
        CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
        // With all three transforms at identity, the quad's corners at -1 and 1 are clip
        // coordinates already and cover the whole target.
        D3DMATRIX identity = {};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
            cache->SetTransform(t, &identity);
        cache->SetRenderState(D3DRS_ZENABLE, FALSE);
        cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Without ambient light, what the fixed-function effects show comes from light 0 alone.
        cache->SetRenderState(D3DRS_AMBIENT, 0);
        cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        // The light travels along +z and the quad's normals point along -z, so the light meets
        // them head-on and the diffuse factor is 1.
        light.Direction = {0, 0, 1};
        cache->SetLight(0, &light);
        cache->LightEnable(0, TRUE);
        D3DMATERIAL9 material = {};
        material.Diffuse = {1, 1, 1, 1};
        device->SetMaterial(&material);
    }
    void TearDown() override
    {
        // The device holds a reference to each bound texture, shader and stream, so they are
        // unbound here to let them go and to keep them out of later draws.
        for (DWORD stage = 0; stage < 8; ++stage)
            device->SetTexture(stage, nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetStreamSource(1, nullptr, 0, 0);
        CDeviceStateCache::GetInstance()->LightEnable(0, FALSE);
        ReleaseEffectManager();
    }

    // Makes a 4 by 4 texture of one colour and keeps a reference in the fixture. Callers pass on
    // the raw pointer of a temporary, which would otherwise be released at the end of that
    // statement, before the draw.
    ComPtr<IDirect3DTexture9> Solid(D3DCOLOR colour)
    {
        ComPtr<IDirect3DTexture9> texture;
        EXPECT_HRESULT_SUCCEEDED(
            device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.GetAddressOf(), nullptr));
        D3DLOCKED_RECT locked;
        if (texture && SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0)))
        {
            // A row may be longer than its 16 bytes of pixels, so rows are stepped by the pitch,
            // divided by 4 because the index counts whole pixels.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    static_cast<D3DCOLOR*>(locked.pBits)[y * locked.Pitch / 4 + x] = colour;
            texture->UnlockRect(0);
        }
        textures.push_back(texture);
        return texture;
    }

    // Unlike Solid, this keeps no reference in the fixture: the caller has to hold the result
    // until the last draw that uses it.
    ComPtr<IDirect3DCubeTexture9> SolidCube(D3DCOLOR colour)
    {
        ComPtr<IDirect3DCubeTexture9> cube;
        EXPECT_HRESULT_SUCCEEDED(
            device->CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, cube.GetAddressOf(), nullptr));
        for (int face = 0; cube && face < 6; ++face)
        {
            D3DLOCKED_RECT locked;
            if (FAILED(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0)))
                continue;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    static_cast<D3DCOLOR*>(locked.pBits)[y * locked.Pitch / 4 + x] = colour;
            cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
        }
        return cube;
    }

    // Every map variable of the technique gets wrapping coordinates from set 0 unless a test says otherwise.
    void BindMap(Technique& technique, const char* map, IDirect3DBaseTexture9* texture)
    {
        // The other variables are found by suffix: for "Diffuse" these are DiffuseAddressU,
        // DiffuseAddressV, DiffuseTexCoordIndex and DiffuseTransformFlags.
        const std::string name = map;
        technique.GetVariable(name)->SetTexture(texture);
        for (const char* suffix : {"AddressU", "AddressV"})
            technique.GetVariable(name + suffix)->SetDWORD(D3DTADDRESS_WRAP);
        technique.GetVariable(name + "TexCoordIndex")->SetDWORD(0);
        technique.GetVariable(name + "TransformFlags")->SetDWORD(D3DTTFF_DISABLE);
    }

    void SetVector(Technique& technique, const char* name, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        technique.GetVariable(name)->SetVector(v);
    }

    // Puts the eye and the light at the same point, 10 units in front of the origin on the side
    // the normals face, so that at the centre of the quad both directions run along the normal.
    // The range of 1000 is far beyond the distance of 10.5 to the quad, and the specular colour is
    // black, which leaves the diffuse part.
    void SetShaderBasics(Technique& technique)
    {
        D3DMATRIX identity = {};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        technique.GetVariable("WorldViewProjectionMatrix")->SetMatrix(&identity);
        technique.GetVariable("WorldMatrix")->SetMatrix(&identity);
        SetVector(technique, "EyePosition", 0, 0, -10, 0);
        SetVector(technique, "LightPosition", 0, 0, -10, 1);
        SetVector(technique, "LightRange", 1000, 1000, 1000, 1000);
        SetVector(technique, "LightMaterialDiffuse", 1, 1, 1, 1);
        SetVector(technique, "LightMaterialSpecular", 0, 0, 0, 0);
    }

    // Clears to the background, applies pass 0 and draws the quad with a tangent stream; the middle pixel.
    Rgb Draw(Technique& technique, D3DCOLOR background = 0)
    {
        // Strip order: bottom left, top left, bottom right, top right. The texture's v runs
        // downwards, so the top corners have v 0. Depth 0.5 lies inside the clip range of 0 to 1.
        const Vertex quad[4] = {{{-1, -1, 0.5f}, {0, 0, -1}, {0, 1}, {0, 1}},
                                {{-1, 1, 0.5f}, {0, 0, -1}, {0, 0}, {0, 0}},
                                {{1, -1, 0.5f}, {0, 0, -1}, {1, 1}, {1, 1}},
                                {{1, 1, 0.5f}, {0, 0, -1}, {1, 0}, {1, 0}}};
        ComPtr<IDirect3DVertexBuffer9> vertices;
        ComPtr<IDirect3DVertexBuffer9> tangents;
        device->CreateVertexBuffer(sizeof(quad), 0, 0, D3DPOOL_MANAGED, vertices.GetAddressOf(), nullptr);
        device->CreateVertexBuffer(4 * sizeof(TangentRecord), 0, 0, D3DPOOL_MANAGED, tangents.GetAddressOf(), nullptr);
        void* data = nullptr;
        vertices->Lock(0, 0, &data, 0);
        std::memcpy(data, quad, sizeof(quad));
        vertices->Unlock();
        tangents->Lock(0, 0, &data, 0);
        // The tangent points along +x and the binormal along +y, the directions of the quad's own
        // edges.
        for (int i = 0; i < 4; ++i)
            static_cast<TangentRecord*>(data)[i] = {{1, 0, 0, 1}, {0, 1, 0, 0}};
        tangents->Unlock();

        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        device->BeginScene();
        device->SetVertexShader(nullptr);
        // Set before the pass is applied, because a later SetFVF would replace any vertex
        // declaration the pass brings.
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
        // Push and pop enclose the pass, so that its states do not carry over into the next draw
        // of the same test.
        CDeviceStateCache::GetInstance()->PushStates();
        technique.ApplyPass(0);
        device->SetStreamSource(0, vertices.Get(), 0, sizeof(Vertex));
        device->SetStreamSource(1, tangents.Get(), 0, sizeof(TangentRecord));
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
        CDeviceStateCache::GetInstance()->PopStates();
        device->EndScene();

        std::vector<std::uint32_t> pixels(kSize * kSize);
        ComPtr<IDirect3DSurface9> back;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf());
        EXPECT_TRUE(ReadBackRenderTarget(device, back.Get(), pixels.data(), kSize, kSize));
        // Row 16, column 16 of 32: index 16 * 32 + 16 = 528. Each pixel holds red in bits 16 to
        // 23, green in 8 to 15 and blue in 0 to 7.
        const std::uint32_t p = pixels[kSize / 2 * kSize + kSize / 2];
        return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    }

    // Returns a copy with variables of its own, so what a test binds does not reach the manager's
    // effect. When nothing is found the test is marked failed and an empty technique comes back;
    // it has no pass to draw.
    Technique FirstTechnique(const std::vector<std::string>& maps, const char* pattern)
    {
        Effect* effect = manager->FindEffect(maps, pattern);
        EXPECT_NE(nullptr, effect) << pattern;
        if (!effect || effect->GetTechniqueCount() == 0)
            return Technique();
        return effect->GetTechnique(0);
    }

    // Not owned: it points at the global manager and is valid from SetUp until TearDown releases
    // it.
    EffectManager* manager = nullptr;
    std::vector<ComPtr<IDirect3DTexture9>> textures;
};

// Allows 6 of 255 levels per channel for rounding in filtering, shading and the target.
void ExpectNear(Rgb expected, Rgb actual, const char* what)
{
    EXPECT_NEAR(expected.r, actual.r, 6) << what;
    EXPECT_NEAR(expected.g, actual.g, 6) << what;
    EXPECT_NEAR(expected.b, actual.b, 6) << what;
}

} // namespace

TEST_F(EffectRenderTest, FixedFunctionEffectsModulateTheLitMaps)
{
    Technique diffuse = FirstTechnique({"Diffuse"}, "Basic.*");
    // White light on white material gives factor 1, so the map's colour comes out unchanged.
    BindMap(diffuse, "Diffuse", Solid(0xFFC04020).Get());
    ExpectNear({0xC0, 0x40, 0x20}, Draw(diffuse), "diffuse map lit head-on");

    D3DLIGHT9 dim = {};
    dim.Type = D3DLIGHT_DIRECTIONAL;
    // Half the light halves each channel: 0xC0 to 0x60, 0x40 to 0x20, 0x20 to 0x10.
    dim.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    dim.Direction = {0, 0, 1};
    CDeviceStateCache::GetInstance()->SetLight(0, &dim);
    ExpectNear({0x60, 0x20, 0x10}, Draw(diffuse), "diffuse map under a half-bright light");
    CDeviceStateCache::GetInstance()->LightEnable(0, FALSE);
    // The blue background tells a black quad from one that was not drawn, which would leave the
    // blue.
    ExpectNear({0, 0, 0}, Draw(diffuse, 0xFF0000FF), "no light, no ambient");
    // Light 0 is on again but still holds the dim values, on which the remaining expectations in
    // this test rely.
    CDeviceStateCache::GetInstance()->LightEnable(0, TRUE);

    Technique lightMapped = FirstTechnique({"Diffuse", "Light"}, "Basic.*");
    BindMap(lightMapped, "Diffuse", Solid(0xFFFFFFFF).Get());
    BindMap(lightMapped, "Light", Solid(0xFF808080).Get());
    ExpectNear({0x80, 0x80, 0x80}, Draw(lightMapped), "white map under half light; a mid-grey light map is neutral");

    Technique blended = FirstTechnique({"Diffuse", "Alpha"}, "Basic.*");
    BindMap(blended, "Diffuse", Solid(0xFFFF0000).Get());
    // All four channels are 0x80, so the weight is one half whichever of them the effect reads.
    BindMap(blended, "Alpha", Solid(0x80808080).Get());
    const Rgb mixed = Draw(blended, 0xFF0000FF);
    // Red is 255 * 0.5 for the light * 0.5 for the blend, about 0x40; the blue behind keeps the
    // other half, about 0x7F.
    EXPECT_NEAR(0x40, mixed.r, 8) << "half of the half-lit red over blue";
    EXPECT_NEAR(0x7F, mixed.b, 8);
}

TEST_F(EffectRenderTest, BumpMetaEffectLightsThroughTheNormalMap)
{
    Effect* meta = manager->FindEffect({"Diffuse", "Bump"}, "Basic.*");
    ASSERT_NE(nullptr, meta);
    ASSERT_TRUE(meta->IsMetaEffect());
    // Works on a copy, because the expansion and compilation below change the effect, and the
    // manager's own must stay as loaded.
    Effect effect = *meta;
    std::int32_t zero = 0;
    // The table holds pointers, so the integers have to outlive the Update call that reads them.
    const EffectStaticVariables variables = {
        {"DiffuseTexCoordIndex", &zero}, {"BumpTexCoordIndex", &zero}, {"SpecularPow", &zero}};
    EXPECT_TRUE(effect.GetMetaText().Update(&variables).empty());
    // Compiles the text that Update has just expanded, so it has to come second; the techniques
    // exist only after it.
    effect.CompileExpandedText();
    ASSERT_EQ(1, effect.GetTechniqueCount());
    Technique& technique = effect.GetTechnique(0);
    EXPECT_EQ("OmniPass", technique.GetName());
    SetShaderBasics(technique);
    BindMap(technique, "Diffuse", Solid(0xFF20C040).Get());
    // A normal map stores each axis as 0 to 255 for -1 to 1, so 0x80, 0x80, 0xFF is about (0, 0,
    // 1), straight out of the surface.
    BindMap(technique, "Bump", Solid(0xFF8080FF).Get());
    ExpectNear({0x20, 0xC0, 0x40}, Draw(technique), "a flat normal facing the light: the full diffuse colour");

    // A normal tilted away along the tangent sees the light at a slant.
    BindMap(technique, "Bump", Solid(0xFFFF8080).Get());
    const Rgb slanted = Draw(technique);
    // The map's 0xFF, 0x80, 0x80 is about (1, 0, 0), at right angles to the light. The limit of
    // 0x30 is a quarter of the full green of 0xC0 and leaves room for what remains.
    EXPECT_LT(slanted.g, 0x30) << "the normal points along the surface, the light hits it edge-on";
}

TEST_F(EffectRenderTest, RiverWaterShowsItsColourAndFog)
{
    Technique river = FirstTechnique({"Diffuse", "Bump", "Alpha", "Environment"}, "RiverDiffuseBump");
    ASSERT_EQ("BumpPass", river.GetName());
    SetShaderBasics(river);
    BindMap(river, "Diffuse", Solid(0xFF808080).Get());
    BindMap(river, "Bump", Solid(0xFF8080FF).Get());
    BindMap(river, "Alpha", Solid(0xFFFFFFFF).Get());
    // Held in a local until the test ends, since SolidCube leaves ownership to its caller.
    ComPtr<IDirect3DCubeTexture9> sky = SolidCube(0xFFFFFFFF);
    river.GetVariable("Environment")->SetTexture(sky.Get());
    for (const char* name : {"BumpTexCoordDispl1", "BumpTexCoordDispl2", "BumpTexCoordDispl3"})
        SetVector(river, name, 0.1f, 0.2f, 0, 0);
    SetVector(river, "BumpTexCoordTile", 2, 2, 2, 2);
    SetVector(river, "FogDensitySquare", 0, 0, 0, 0);
    // Half of the grey map gives 0x40 in each channel, and this adds 0.25, another 0x40, to blue
    // only: 0x40, 0x40, 0x80.
    SetVector(river, "fvDiffuseColor", 0, 0, 0.25f, 1);
    SetVector(river, "SpecularPower", 15, 15, 15, 15);
    SetVector(river, "FresnelPower", 3.7f, 3.7f, 3.7f, 3.7f);
    SetVector(river, "BumpStrength", 0.2f, 0.2f, 0.2f, 0.2f);
    SetVector(river, "fvSpecularColor", 0, 0, 0, 1);
    SetVector(river, "fvFogColor", 0.5f, 0.75f, 1, 1);

    // Looking straight down at flat water: no Fresnel reflection, half the water texture plus the water colour.
    ExpectNear({0x40, 0x40, 0x80}, Draw(river), "the water's own colour");
    // The highlight adds 0.5 to red and 0.25 to green: 0x40 + 0x80 = 0xC0 and 0x40 + 0x40 = 0x80,
    // while blue stays.
    SetVector(river, "fvSpecularColor", 0.5f, 0.25f, 0, 1);
    ExpectNear({0xC0, 0x80, 0x80}, Draw(river), "the light's highlight straight above");
    // At this density only the fog colour is left: 0.5, 0.75 and 1 become 0x80, 0xBF and 0xFF.
    SetVector(river, "FogDensitySquare", 1, 1, 1, 1);
    ExpectNear({0x80, 0xBF, 0xFF}, Draw(river), "thick fog hides the water");

    // Under the scene's fixed fog, as the valley draws it: the water fogs itself, the device's fog stays off.
    SetVector(river, "FogDensitySquare", 0, 0, 0, 0);
    SetVector(river, "fvSpecularColor", 0, 0, 0, 1);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    const float density = 0.5f;
    DWORD densityBits = 0;
    // Render states take a DWORD, and the fog density is read as the bits of a float. A plain
    // conversion of 0.5 would pass 0.
    std::memcpy(&densityBits, &density, sizeof(densityBits));
    cache->SetRenderState(D3DRS_FOGENABLE, TRUE);
    // Red, because device fog leaking into the water would then raise the red channel above 0x40.
    cache->SetRenderState(D3DRS_FOGCOLOR, 0xFFFF0000);
    cache->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
    cache->SetRenderState(D3DRS_FOGDENSITY, densityBits);
    ExpectNear({0x40, 0x40, 0x80}, Draw(river), "the water's own colour under the scene fog");
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

TEST_F(EffectRenderTest, MixModesBlendTheLayerWithTheMaterialColour)
{
    Effect* meta = manager->FindEffect({"Diffuse"}, "MatDiffMix_.*");
    ASSERT_NE(nullptr, meta);
    struct Case
    {
        std::int32_t mixType;
        // With the layer at 0.5, screen gives 1 - 0.5 * (1 - c) per channel: 1, 0.75 and 0.625, or
        // 0xFF, 0xBF and 0x9F. Add gives 1.5, 1 and 0.75; the first is cut off at 1, so red and
        // green both read 0xFF.
        Rgb expected;
        const char* what;
    };
    // A mid-grey layer and the material colour (1, 0.5, 0.25), lit head-on by a white light.
    const Case cases[] = {
        {0, {0x80, 0x80, 0x80}, "no mix: the layer"},
        {1, {0x80, 0x40, 0x20}, "multiply"},
        {2, {0xFF, 0x80, 0x40}, "overlay of a mid-grey layer: twice the product"},
        {3, {0xFF, 0xFF, 0xBF}, "add"},
        {5, {0xFF, 0xBF, 0x9F}, "screen"},
    };
    for (const Case& c : cases)
    {
        // Each mode starts from the unexpanded effect, because the chosen mix type is built into
        // the compiled technique.
        Effect effect = *meta;
        std::int32_t zero = 0;
        std::int32_t mixType = c.mixType;
        const EffectStaticVariables variables = {{"DiffuseTexCoordIndex", &zero}, {"MatDiffMixType", &mixType}};
        EXPECT_TRUE(effect.GetMetaText().Update(&variables).empty());
        effect.CompileExpandedText();
        ASSERT_EQ(1, effect.GetTechniqueCount());
        Technique& technique = effect.GetTechnique(0);
        SetShaderBasics(technique);
        // Ambient is black here so that it cannot lift the mixed colour.
        SetVector(technique, "LightMaterialAmbient", 0, 0, 0, 0);
        SetVector(technique, "MaterialDiffuse", 1, 0.5f, 0.25f, 1);
        BindMap(technique, "Diffuse", Solid(0xFF808080).Get());
        ExpectNear(c.expected, Draw(technique), c.what);
    }
}
