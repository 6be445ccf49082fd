// The standard variables against values worked out by hand for a known camera, object, lights and render states.
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"

#include <d3dx9math.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

namespace
{

// Checks what the standard variable update writes by comparing technique variables with
// hand-computed numbers. Each test sets up its inputs in the state cache, the device or a fake
// scene, binds variable names to a material effect, runs the update and reads the variables back.
// The binding has to come before the update, since the update fills only what is bound to the
// effect. The fixture keeps one current technique and the three matrices loaded into the cache;
// most tests replace that technique through the binding helper, while the last one binds two
// techniques of its own to a single effect.
class StandardVariablesTest : public MaterialDeviceTest
{
  protected:
    void SetUp() override
    {
        MaterialDeviceTest::SetUp();
        CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
        D3DXMatrixTranslation(&world, 1, 2, 3);
        D3DXMatrixScaling(&view, 2, 2, 2);
        D3DXMatrixIdentity(&projection);
        // With row vectors these two entries make the output w equal to the view-space z. The
        // world origin goes to (1, 2, 3), then the view doubles it to (2, 4, 6), and the
        // projection gives (2, 4, 6, 6). A plain identity would leave the w column untested.
        projection._34 = 1;
        projection._44 = 0;
        cache->SetTransform(D3DTS_WORLD, &world);
        cache->SetTransform(D3DTS_VIEW, &view);
        cache->SetTransform(D3DTS_PROJECTION, &projection);
    }

    // A technique whose passes read the given names; the material effect binds and fills them.
    Technique& Bind(Material& material, const std::vector<std::string>& names)
    {
        // Starting from an empty technique means that only the names of the latest call can be
        // looked up afterwards. Tests that bind twice must take what they need from the first
        // technique before the second call.
        technique = Technique();
        for (const std::string& name : names)
            technique.DeclareVariable(name, 0, "", "", "", "");
        BindStandardEffectVariables(material.GetEffect(), technique);
        return technique;
    }

    // The name must be among those of the latest Bind, because the result of the look-up is
    // dereferenced unchecked.
    const float* Vector(const char* name) { return technique.GetVariable(name)->GetVector(); }
    // Float render states travel through SetRenderState as the raw bit pattern in a DWORD. A
    // numeric conversion would turn 0.25f into 0, and the copy through memcpy avoids reading a
    // float through a pointer of another type.
    static DWORD Bits(float value)
    {
        DWORD bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }

    D3DXMATRIX world, view, projection;
    Technique technique;
};

// Compares all sixteen entries with an absolute tolerance, since products and inverses may round
// differently from the matrices built here.
void ExpectMatrix(const D3DXMATRIX& expected, const D3DMATRIX& actual, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected.m[r][c], actual.m[r][c], 1e-5f) << what << " [" << r << "][" << c << "]";
}

// Reads as many floats as the list holds, so the caller must pass a pointer to at least that many.
// The comparison is relative to the size of the value, which lets it work for FLT_MAX as well as
// for small numbers. For array variables the caller steps the pointer by 4 floats per element.
void ExpectVector(std::initializer_list<float> expected, const float* actual, const char* what)
{
    int i = 0;
    for (float value : expected)
    {
        EXPECT_FLOAT_EQ(value, actual[i]) << what << " [" << i << "]";
        ++i;
    }
}

} // namespace

// Matrices are expected transposed relative to the row-vector layout that D3DX uses. The expected
// values are built from the fixture's own matrices, independently of the update.
TEST_F(StandardVariablesTest, MatricesAreTheTransposedProducts)
{
    Material material;
    Bind(material, {"WorldViewProjectionMatrix", "WorldMatrix", "InverseWorldMatrix", "InverseTransposeWorldMatrix",
                    "ViewProjectionMatrix", "ViewMatrix", "worldMatrix"});
    // Seven names are declared but only six bind: "worldMatrix" differs from "WorldMatrix" in its
    // first letter. It must stay unwritten, which the check for TVUndefined at the end confirms.
    EXPECT_EQ(6u, material.GetEffect().GetStandardBindings().size()) << "names differing in case are not standard";
    UpdateStandardEffectVariables(material.GetEffect(), 0);

    // The world matrix translates by (1, 2, 3): its transpose holds the translation in the fourth column.
    D3DXMATRIX worldT;
    D3DXMatrixTranspose(&worldT, &world);
    EXPECT_FLOAT_EQ(1.0f, worldT._14);
    EXPECT_FLOAT_EQ(3.0f, worldT._34);
    ExpectMatrix(worldT, technique.GetVariable("WorldMatrix")->GetMatrix(), "WorldMatrix");
    // The order matters with row vectors: world applies first and projection last, and only the
    // finished product is transposed.
    D3DXMATRIX wvp = world * view * projection;
    D3DXMATRIX wvpT;
    D3DXMatrixTranspose(&wvpT, &wvp);
    ExpectMatrix(wvpT, technique.GetVariable("WorldViewProjectionMatrix")->GetMatrix(), "WorldViewProjection");
    // The inverse of a translation is the opposite translation, so no general inversion is needed
    // here. The inverse transpose, transposed once more for the shader, is the plain inverse with
    // -1, -2, -3 in the fourth row. The plain inverse variable is transposed once and has them in
    // the fourth column.
    D3DXMATRIX inverse;
    D3DXMatrixTranslation(&inverse, -1, -2, -3);
    ExpectMatrix(inverse, technique.GetVariable("InverseTransposeWorldMatrix")->GetMatrix(), "inverse, as it is");
    D3DXMATRIX inverseT;
    D3DXMatrixTranspose(&inverseT, &inverse);
    ExpectMatrix(inverseT, technique.GetVariable("InverseWorldMatrix")->GetMatrix(), "inverse, transposed");
    D3DXMATRIX viewT;
    D3DXMatrixTranspose(&viewT, &view);
    ExpectMatrix(viewT, technique.GetVariable("ViewMatrix")->GetMatrix(), "ViewMatrix");
    EXPECT_EQ(TVUndefined, technique.GetVariable("worldMatrix")->GetKind());
}

// Runs the update twice on one binding: first with a camera and an opaque diffuse map, then with
// neither, to show that old values are overwritten and not kept.
TEST_F(StandardVariablesTest, CameraFogAmbientAndTextureFactor)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetRenderState(D3DRS_FOGSTART, Bits(100.0f));
    cache->SetRenderState(D3DRS_FOGEND, Bits(500.0f));
    cache->SetRenderState(D3DRS_FOGDENSITY, Bits(0.25f));
    cache->SetRenderState(D3DRS_FOGCOLOR, 0x80FF0033);
    cache->SetRenderState(D3DRS_AMBIENT, 0x00336699);
    cache->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);

    FakeScene scene;
    scene.eye = {4, 5, 6};
    TestPackage package;
    std::unique_ptr<Material> material = package.Make("Factor", {{"Diffuse", 0xFF808080, 0, 0}});
    Bind(*material, {"EyePosition", "FogLinearParameters", "FogDensity", "FogColor", "Ambient", "AmbientColor",
                     "TextureFactor", "ClipPlane", "EnvironmentType", "Time"});
    // The texture factor takes its top byte from this alpha, so it has to be set before the
    // update: 255 gives 0xFF000000, and 0 later gives 0.
    material->GetEffect().GetDiffuseMap().SetAlpha(255);
    UpdateStandardEffectVariables(material->GetEffect(), 0);

    ExpectVector({4, 5, 6, 0}, Vector("EyePosition"), "EyePosition");
    // The first component is 1 / (end - start) = 1 / (500 - 100) = 0.0025, and the second is the
    // fog end.
    ExpectVector({0.0025f, 500, 0, 0}, Vector("FogLinearParameters"), "FogLinearParameters");
    ExpectVector({0.25f, 0.25f, 0.25f, 0.25f}, Vector("FogDensity"), "FogDensity");
    // The colour is stored as ARGB but expected as RGBA: red 0xFF is 1, green is 0, blue 0x33 is
    // 51 / 255 = 0.2, and the alpha 0x80 moves to the last component.
    ExpectVector({1, 0, 0.2f, 128 / 255.0f}, Vector("FogColor"), "FogColor");
    EXPECT_EQ(0x00336699u, technique.GetVariable("Ambient")->GetDWORD());
    ExpectVector({0.2f, 0.4f, 0.6f, 0}, Vector("AmbientColor"), "AmbientColor");
    EXPECT_EQ(0xFF000000u, technique.GetVariable("TextureFactor")->GetDWORD());
    // A plane of (0, 0, 0, 1) gives 1 for every point with w = 1, so all such points lie on its
    // positive side.
    ExpectVector({0, 0, 0, 1}, Vector("ClipPlane"), "ClipPlane while clipping is off");
    EXPECT_EQ(2u, technique.GetVariable("EnvironmentType")->GetDWORD());

    material->GetEffect().GetDiffuseMap().SetAlpha(0);
    scene.hasCamera = false;
    UpdateStandardEffectVariables(material->GetEffect(), 0);
    EXPECT_EQ(0u, technique.GetVariable("TextureFactor")->GetDWORD());
    ExpectVector({0, 0, 0, 0}, Vector("EyePosition"), "no camera");
}

// Two lights go into arrays with room for four, so the test covers both the filled elements and
// the padding behind them.
TEST_F(StandardVariablesTest, LightArraysFillTheCapacity)
{
    FakeScene scene;
    ShaderLight first = PointLight(1, 2, 3, 50);
    first.light.Attenuation1 = 0.5f;
    first.attenuationSmooth = 10;
    ShaderLight second = PointLight(-1, -2, -3, 20);
    second.light.Diffuse = {0.5f, 0.25f, 1, 1};
    second.light.Direction = {0, 0, -1};
    scene.lights = {first, second};
    D3DMATERIAL9 colours = {};
    colours.Diffuse = {1, 1, 0.5f, 1};
    device->SetMaterial(&colours);

    Material material;
    Bind(material, {"LightPosition", "LightMaterialDiffuse", "LightRange", "ShaderLightParameters", "LightDirection"});
    // Setting an array of zero elements turns the variable into an array before the update. That
    // selects the array form: the next test binds some of the same names without this step and
    // gets single vectors. The capacity set beside it decides how many elements are written.
    const float seed[4] = {};
    for (const char* name :
         {"LightPosition", "LightMaterialDiffuse", "LightRange", "ShaderLightParameters", "LightDirection"})
    {
        technique.GetVariable(name)->SetArrayCapacity(4);
        technique.GetVariable(name)->SetVectorArray(seed, 0);
    }
    UpdateStandardEffectVariables(material.GetEffect(), 0);

    EffectVariable& positions = *technique.GetVariable("LightPosition");
    ASSERT_EQ(4u, positions.GetVectorArrayCount());
    ExpectVector({1, 2, 3, 1}, positions.GetVectorArray(), "first light");
    ExpectVector({-1, -2, -3, 1}, positions.GetVectorArray() + 4, "second light");
    // A missing light gets a position at FLT_MAX with w = 0, where a real one has w = 1, and its
    // colour is zero. Without such padding, a shader looping over the full capacity would read
    // leftover values.
    ExpectVector({FLT_MAX, FLT_MAX, FLT_MAX, 0}, positions.GetVectorArray() + 8, "no third light");
    ExpectVector({FLT_MAX, FLT_MAX, FLT_MAX, 0}, positions.GetVectorArray() + 12, "no fourth light");
    EffectVariable& diffuse = *technique.GetVariable("LightMaterialDiffuse");
    ExpectVector({0.5f, 0.25f, 0.5f, 1}, diffuse.GetVectorArray() + 4, "material times light");
    ExpectVector({0, 0, 0, 0}, diffuse.GetVectorArray() + 8, "unlit elements");
    ExpectVector({50, 50, 50, 0}, technique.GetVariable("LightRange")->GetVectorArray(), "range");
    EffectVariable& parameters = *technique.GetVariable("ShaderLightParameters");
    // Unlike the positions, this array is only as long as the number of lights, not the capacity.
    // The numbers agree with range 50 and smoothing 10: -1 / 50, -1 / 10, (50 + 10) / 10 = 6, and
    // the reciprocal of that.
    EXPECT_EQ(2u, parameters.GetVectorArrayCount());
    ExpectVector({-0.02f, -0.1f, 6, 1 / 6.0f}, parameters.GetVectorArray(), "shader light parameters");
    ExpectVector({0, 0, -1, 0}, technique.GetVariable("LightDirection")->GetVectorArray() + 4, "direction");

    // Without a light manager the arrays are left as they are.
    scene.lights.clear();
    scene.hasLightManager = false;
    UpdateStandardEffectVariables(material.GetEffect(), 0);
    EXPECT_EQ(4u, positions.GetVectorArrayCount());
}

// Without an array set up beforehand, the same names receive one vector each. The position then
// ends in 0, not in 1 as in the array form.
TEST_F(StandardVariablesTest, SingleLightFormsUseTheFirstEnabledLight)
{
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Position = {7, 8, 9};
    light.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    light.Specular = {1, 1, 1, 1};
    light.Ambient = {0.1f, 0.1f, 0.1f, 1};
    light.Attenuation0 = 1;
    light.Attenuation1 = 0.2f;
    light.Range = 10;
    // Index 3 is used, with no lower index set here, so code that simply read light 0 would not
    // find these values.
    SetLight(3, light);
    CDeviceStateCache::GetInstance()->SetRenderState(D3DRS_AMBIENT, 0x00333333);
    D3DMATERIAL9 colours = {};
    colours.Diffuse = {1, 0.5f, 1, 1};
    colours.Ambient = {1, 1, 1, 1};
    colours.Specular = {0.5f, 0.5f, 0.5f, 1};
    device->SetMaterial(&colours);
    FakeScene scene;
    // This range of 30 differs from the device light's 10 on purpose: LightRange must come from
    // the scene's shader light, while the position and colours match the device light.
    scene.lights = {PointLight(7, 8, 9, 30)};

    Material material;
    Bind(material, {"LightPosition", "LightRangeValues", "LightMaterialAmbient", "LightMaterialDiffuse",
                    "LightMaterialSpecular", "LightRange"});
    UpdateStandardEffectVariables(material.GetEffect(), 0);
    ExpectVector({7, 8, 9, 0}, Vector("LightPosition"), "position");
    ExpectVector({1, 0.2f, 0, 0.2f}, Vector("LightRangeValues"), "range values: 0.04 / 0.2");
    // The light's 0.1 and the global ambient's 0x33 / 255 = 0.2 add up to 0.3, under a material
    // ambient of 1.
    ExpectVector({0.3f, 0.3f, 0.3f, 0}, Vector("LightMaterialAmbient"), "ambient with the global ambient");
    ExpectVector({0.5f, 0.25f, 0.5f, 1}, Vector("LightMaterialDiffuse"), "diffuse");
    // Material 0.5 times light 1 times 3.3 is 1.65; the alpha is 1 times 1 times 3.3.
    ExpectVector({1.65f, 1.65f, 1.65f, 3.3f}, Vector("LightMaterialSpecular"), "3.3 times the specular product");
    ExpectVector({30, 30, 30, 30}, Vector("LightRange"), "shader range");

    // A light index beyond the active lights leaves the range as it was.
    scene.lights.clear();
    UpdateStandardEffectVariables(material.GetEffect(), 0);
    ExpectVector({30, 30, 30, 30}, Vector("LightRange"), "unchanged");
}

TEST_F(StandardVariablesTest, NormalizationCubeMapHoldsUnitDirections)
{
    Material first;
    Bind(first, {"NormalizationCubeMap"});
    UpdateStandardEffectVariables(first.GetEffect(), 0);
    IDirect3DBaseTexture9* texture = technique.GetVariable("NormalizationCubeMap")->GetTexture();
    ASSERT_NE(nullptr, texture);
    ASSERT_EQ(D3DRTYPE_CUBETEXTURE, texture->GetType());
    Material second;
    Technique firstTechnique = technique;
    Bind(second, {"NormalizationCubeMap"});
    UpdateStandardEffectVariables(second.GetEffect(), 0);
    // The second Bind replaced the fixture's technique, so the pointer compared here was written
    // by the second material's own update.
    EXPECT_EQ(texture, technique.GetVariable("NormalizationCubeMap")->GetTexture()) << "one map for every material";

    auto* cube = static_cast<IDirect3DCubeTexture9*>(texture);
    D3DSURFACE_DESC description = {};
    cube->GetLevelDesc(0, &description);
    EXPECT_EQ(256u, description.Width);
    EXPECT_EQ(D3DFMT_X8R8G8B8, description.Format);
    // A direction component v is stored as v * 127.5 + 127.5, rounded: -1 gives 0, 0 gives 128 and
    // 1 gives 255. On a face of 256 texels, 128 is the coordinate 0 and texel 0 is -1. For the
    // corner, 0.577 gives 201 (0xC9) and -0.577 gives 54 (0x36).
    const struct
    {
        D3DCUBEMAP_FACES face;
        int x, y;
        std::uint32_t texel;
    } cases[] = {
        // The middle of +X (s = t = 0) points along +X: (1, 0, 0) -> (255, 128, 128).
        {D3DCUBEMAP_FACE_POSITIVE_X, 128, 128, 0xFF8080},
        {D3DCUBEMAP_FACE_NEGATIVE_X, 128, 128, 0x008080},
        {D3DCUBEMAP_FACE_POSITIVE_Y, 128, 128, 0x80FF80},
        {D3DCUBEMAP_FACE_NEGATIVE_Z, 128, 128, 0x808000},
        // The corner texel of +Z: s = t = -1, direction (-1, 1, 1) / sqrt(3).
        {D3DCUBEMAP_FACE_POSITIVE_Z, 0, 0, 0x36C9C9},
    };
    for (const auto& c : cases)
    {
        D3DLOCKED_RECT locked = {};
        ASSERT_HRESULT_SUCCEEDED(cube->LockRect(c.face, 0, &locked, nullptr, D3DLOCK_READONLY));
        // The pitch is in bytes and is divided by 4 to count texels. The mask drops the unused top
        // byte of X8R8G8B8, whose content is undefined. The value is copied out before the unlock,
        // after which the pointer may no longer be used.
        const std::uint32_t texel =
            static_cast<const std::uint32_t*>(locked.pBits)[c.y * locked.Pitch / 4 + c.x] & 0xFFFFFF;
        cube->UnlockRect(c.face, 0);
        EXPECT_EQ(c.texel, texel) << "face " << c.face;
    }
}

// Each operation is called directly on a loose variable and compared with what the full update
// wrote for the same name, so the two routes cannot drift apart.
TEST_F(StandardVariablesTest, EachSingleVariableOperationWritesWhatTheUpdateWrites)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetRenderState(D3DRS_AMBIENT, 0x00336699);
    D3DMATERIAL9 colours = {};
    colours.Diffuse = {0.25f, 0.5f, 0.75f, 1};
    device->SetMaterial(&colours);
    TestPackage package;
    std::unique_ptr<Material> material = package.Make("Single", {{"Diffuse", 0xFF808080, 0, 0}});
    MaterialEffect& effect = material->GetEffect();
    effect.GetDiffuseMap().SetAlpha(200);

    using Operation = void (*)(MaterialEffect&, EffectVariable&);
    const struct
    {
        const char* name;
        Operation operation;
        EffectVariableKind kind;
    } cases[] = {
        {"WorldViewProjectionMatrix", StandardEffectVariables::WorldViewProjectionMatrix, TVMatrix},
        {"ViewProjectionMatrix", StandardEffectVariables::ViewProjectionMatrix, TVMatrix},
        {"WorldViewMatrix", StandardEffectVariables::WorldViewMatrix, TVMatrix},
        {"WorldMatrix", StandardEffectVariables::WorldMatrix, TVMatrix},
        {"InverseWorldMatrix", StandardEffectVariables::InverseWorldMatrix, TVMatrix},
        {"InverseTransposeWorldMatrix", StandardEffectVariables::InverseTransposeWorldMatrix, TVMatrix},
        {"InverseTransposeWorldViewMatrix", StandardEffectVariables::InverseTransposeWorldViewMatrix, TVMatrix},
        {"InverseTransposeViewMatrix", StandardEffectVariables::InverseTransposeViewMatrix, TVMatrix},
        {"ProjectionMatrix", StandardEffectVariables::ProjectionMatrix, TVMatrix},
        {"ViewMatrix", StandardEffectVariables::ViewMatrix, TVMatrix},
        {"TextureFactor", StandardEffectVariables::TextureFactor, TVDWORD},
        {"NormalizationCubeMap", StandardEffectVariables::NormalizationCubeMap, TVTexture},
        {"MaterialDiffuse", StandardEffectVariables::MaterialDiffuse, TVVector},
        {"EnvironmentType", StandardEffectVariables::EnvironmentType, TVDWORD},
        {"SpecularType", StandardEffectVariables::SpecularType, TVDWORD},
        {"Ambient", StandardEffectVariables::Ambient, TVDWORD},
    };
    for (const auto& c : cases)
    {
        Bind(*material, {c.name});
        UpdateStandardEffectVariables(effect, 0);
        const EffectVariable& updated = *technique.GetVariable(c.name);
        // The variable has no name and belongs to no technique, so the operation has to work from
        // the effect and the device state alone.
        EffectVariable single("", "");
        c.operation(effect, single);
        EXPECT_EQ(c.kind, single.GetKind()) << c.name;
        EXPECT_EQ(updated.GetKind(), single.GetKind()) << c.name;
        EXPECT_EQ(updated.GetDWORD(), single.GetDWORD()) << c.name;
        // The comparison is bitwise because both routes should do the same arithmetic. Vector,
        // matrix, DWORD and texture are compared whatever the kind, so a stray write to another
        // member shows up too.
        EXPECT_EQ(0, std::memcmp(updated.GetVector(), single.GetVector(), 4 * sizeof(float))) << c.name;
        EXPECT_EQ(0, std::memcmp(&updated.GetMatrix(), &single.GetMatrix(), sizeof(D3DMATRIX))) << c.name;
        EXPECT_EQ(updated.GetTexture(), single.GetTexture()) << c.name;
    }
    // The loop would also pass if both routes wrote the same wrong value, so three results are
    // checked against fixed numbers. The unsigned suffix matters below: 200 shifted by 24 does not
    // fit a signed 32-bit int.
    EffectVariable factor("", "");
    StandardEffectVariables::TextureFactor(effect, factor);
    EXPECT_EQ(200u << 24, factor.GetDWORD());
    EffectVariable diffuse("", "");
    StandardEffectVariables::MaterialDiffuse(effect, diffuse);
    ExpectVector({0.25f, 0.5f, 0.75f, 1}, diffuse.GetVector(), "MaterialDiffuse");
    EffectVariable ambient("", "");
    StandardEffectVariables::Ambient(effect, ambient);
    EXPECT_EQ(0x00336699u, ambient.GetDWORD());

    // The cube map is made once and then only handed out.
    ASSERT_TRUE(MakeNormalizationCubeMap());
    IDirect3DCubeTexture9* cube = GetNormalizationCubeMap();
    ASSERT_NE(nullptr, cube);
    EffectVariable normalization("", "");
    StandardEffectVariables::NormalizationCubeMap(effect, normalization);
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(cube), normalization.GetTexture());
    // A repeated call must report success and keep the existing texture, because variables already
    // hold its pointer.
    EXPECT_TRUE(MakeNormalizationCubeMap());
    EXPECT_EQ(cube, GetNormalizationCubeMap());
}

// Variables of one name share the storage of their light array. When a larger capacity makes that
// storage grow, it may move, and a variable that was filled earlier must not keep the old address.
TEST_F(StandardVariablesTest, LightArraysOfOneNameStayValidForEveryVariableShowingThem)
{
    FakeScene scene;
    scene.lights = {PointLight(1, 2, 3, 50), PointLight(-1, -2, -3, 20)};
    Material material;
    MaterialEffect& effect = material.GetEffect();
    // The technique's and the ambient technique's arrays of one name, the second far longer than the first.
    Technique small;
    Technique large;
    // The small array is bound before the large one, so that growth can come after the small one
    // has been given its pointer.
    for (auto [bound, capacity] : {std::make_pair(&small, 4u), std::make_pair(&large, 200u)})
    {
        bound->DeclareVariable("LightPosition", 0, "", "", "", "");
        const float seed[4] = {};
        bound->GetVariable("LightPosition")->SetArrayCapacity(capacity);
        bound->GetVariable("LightPosition")->SetVectorArray(seed, 0);
        BindStandardEffectVariables(effect, *bound);
    }
    ASSERT_EQ(2u, effect.GetStandardBindings().size());
    // The first pass may have to grow the shared array; the second finds it already large enough.
    // Both must leave the two variables valid.
    for (int update = 0; update < 2; ++update)
    {
        UpdateStandardEffectVariables(effect, 0);
        const EffectVariable& first = *small.GetVariable("LightPosition");
        const EffectVariable& second = *large.GetVariable("LightPosition");
        ASSERT_EQ(4u, first.GetVectorArrayCount());
        ASSERT_EQ(200u, second.GetVectorArrayCount());
        // The address is shared but the counts stay separate, 4 and 200, so each technique still
        // sees its own length.
        EXPECT_EQ(first.GetVectorArray(), second.GetVectorArray()) << "both show the grown array";
        ExpectVector({1, 2, 3, 1}, first.GetVectorArray(), "first light");
        ExpectVector({-1, -2, -3, 1}, first.GetVectorArray() + 4, "second light");
        ExpectVector({FLT_MAX, FLT_MAX, FLT_MAX, 0}, first.GetVectorArray() + 12, "no fourth light");
        // The offset 4 * 199 is the last of the 200 elements, which shows that the padding reaches
        // the end of the grown array.
        ExpectVector({FLT_MAX, FLT_MAX, FLT_MAX, 0}, second.GetVectorArray() + 4 * 199, "no two-hundredth light");
    }
}
