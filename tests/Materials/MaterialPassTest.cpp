// Per-light lighting: how a material's pass numbers map to ambient passes, lights and technique passes, and what
// each pass sets on the device.
#include "Effects/MemoryStorage.h"
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// An effect with a two-pass "OmniPass" technique for a diffuse map, and an ambient effect of one pass.
const char* const kOmniEffect = R"XML(<?xml version="1.0"?>
<Effect>
  <Name>TestOmni</Name>
  <Condition><Texture>Diffuse</Texture></Condition>
  <Technique>
    <Name>OmniPass</Name>
    <Pass>
      <RenderState State="Lighting" Value="False"/>
      <Stage><Texture Value="Variable:Diffuse"/>
        <TextureStageState State="TexCoordIndex" Value="Variable:DiffuseTexCoordIndex"/></Stage>
    </Pass>
    <Pass>
      <RenderState State="Lighting" Value="False"/>
      <RenderState State="FogEnable" Value="False"/>
    </Pass>
  </Technique>
</Effect>)XML";

// This pass asks for Lighting to be on, yet the first test below expects it off in the ambient
// pass. The expected value therefore can't have come from this text and has to be set over it.
const char* const kAmbientEffect = R"XML(<?xml version="1.0"?>
<Effect>
  <Name>TestAmbient</Name>
  <Condition><Texture>Diffuse</Texture></Condition>
  <Technique>
    <Name>Ambient</Name>
    <Pass>
      <RenderState State="Lighting" Value="True"/>
      <RenderState State="TextureFactor" Value="Variable:TextureFactor"/>
    </Pass>
  </Technique>
</Effect>)XML";

// A meta effect whose script and whose stage both read the diffuse map's coordinate set.
const char* const kTexCoordMeta = R"XML(<?xml version="1.0"?>
<Effect>
  <Name>TestCoords</Name>
  <Condition><Texture>Diffuse</Texture></Condition>
  <Technique>
    <Name>Coords</Name>
    <Pass>
      <RenderState State="TextureFactor" Value="<lua>print((Variable.DiffuseTexCoordIndex or 0) + 5)</lua>"/>
      <Stage><Texture Value="Variable:Diffuse"/>
        <TextureStageState State="TexCoordIndex" Value="Variable:DiffuseTexCoordIndex"/></Stage>
    </Pass>
  </Technique>
</Effect>)XML";

// Runs materials against three small effects kept in memory. All three ask for nothing but a
// diffuse map, so a test picks one by its name pattern and then checks what the passes leave in
// the state cache.
class MaterialPassTest : public MaterialDeviceTest
{
  protected:
    void SetUp() override
    {
        MaterialDeviceTest::SetUp();
        // The manager is dropped first so that the GetEffectManager call below builds one on this
        // storage. The effects are added before that call, so they are there when the manager is
        // made.
        ReleaseEffectManager();
        storage.Add("OMNI.XML", kOmniEffect);
        storage.Add("AMBIENT.XML", kAmbientEffect);
        storage.Add("COORDS.XML", kTexCoordMeta);
        GetEffectManager(&storage);
        // The bias is static and outlives the test, which is why TearDown sets it again. This
        // value differs from the one set there, so the depth bias checks can tell that it is
        // really taken from here.
        MaterialEffect::SetMultipassDepthBias(-0.00001f);
    }
    void TearDown() override
    {
        MaterialEffect::SetMultipassDepthBias(0.001f);
        MaterialDeviceTest::TearDown();
    }

    // Both patterns are set before the first pass count, since counting passes is what makes the
    // material choose its effects.
    std::unique_ptr<Material> MakeOmni(TestPackage& package)
    {
        std::unique_ptr<Material> material = package.Make("Omni", {{"Diffuse", 0xFF808080, 0, 0}});
        material->GetEffect().SetEffectNamePattern("TestOmni");
        material->SetAmbientEffectPattern("TestAmbient");
        return material;
    }

    // The lights differ in x alone, so the x of LightPosition tells which light a pass was set up
    // for.
    static D3DLIGHT9 LightAt(float x)
    {
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {1, 1, 1, 1};
        light.Position = {x, 0, 0};
        light.Range = 100;
        light.Attenuation1 = 0.5f;
        return light;
    }

    // Direct3D takes float render states as the bit pattern in a DWORD. Copying the bytes yields
    // that pattern, where a numeric cast of -0.00001f would give 0.
    static DWORD Bits(float value)
    {
        DWORD bits;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }

    // The manager is given this object's address, so it is a fixture member that lives through
    // TearDown, not a local of SetUp.
    MemoryStorage storage;
};

} // namespace

// Pass 0 is ambient. A later pass p uses light (p - 1) / 2 and technique pass (p - 1) % 2: pass 4
// gives light 1, which is slot 4, and technique pass 1.
TEST_F(MaterialPassTest, OmniPassNumbersAmbientThenEachLightsPasses)
{
    // Lights in device slots 1, 4 and 6: the n-th enabled slot belongs to the n-th light.
    SetLight(1, LightAt(10));
    SetLight(4, LightAt(40));
    SetLight(6, LightAt(60));
    TestPackage package;
    std::unique_ptr<Material> material = MakeOmni(package);
    ASSERT_EQ(7, material->GetPassCount()) << "1 ambient pass + 2 passes x 3 lights";
    ASSERT_TRUE(material->IsPerLight());
    ASSERT_EQ(1, material->GetAmbientTechnique()->GetPassCount());

    // The first row is a placeholder for the ambient pass, which has no light; the loop does not
    // read its values.
    const struct
    {
        int techniquePass;
        int lightSlot;
        float lightX;
    } expected[7] = {{0, -1, 0}, {0, 1, 10}, {1, 1, 10}, {0, 4, 40}, {1, 4, 40}, {0, 6, 60}, {1, 6, 60}};
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    Technique* technique = material->GetTechnique();
    for (int pass = 0; pass < 7; ++pass)
    {
        // Each pass starts from the same pushed states, so a value left by the pass before can't
        // make a check succeed.
        cache->PushStates();
        ASSERT_EQ(S_OK, material->BeginPass(device, pass));
        // The ambient pass lays down depth without a bias. The light passes draw the same surface
        // again, so they leave depth alone and are shifted slightly to avoid fighting with it.
        EXPECT_EQ(pass == 0 ? 1u : 0u, cache->GetRenderState(D3DRS_ZWRITEENABLE)) << pass;
        EXPECT_EQ(pass == 0 ? 0u : Bits(-0.00001f), cache->GetRenderState(D3DRS_DEPTHBIAS)) << pass;
        MaterialEffect& effect = material->GetEffect();
        if (pass > 0)
        {
            EXPECT_EQ(expected[pass].techniquePass, effect.GetTechniquePassIndex(pass)) << pass;
            EXPECT_EQ(expected[pass].lightSlot, effect.GetLightIndexForPass(pass)) << pass;
            const float* position = technique->GetVariable("LightPosition")->GetVector();
            EXPECT_FLOAT_EQ(expected[pass].lightX, position[0]) << pass;
            EXPECT_FLOAT_EQ(0.0f, position[3]) << pass;
            const float* range = technique->GetVariable("LightRangeValues")->GetVector();
            // LightAt sets the linear attenuation to 0.5, and 0.04 / 0.5 = 0.08.
            EXPECT_FLOAT_EQ(0.08f, range[3]) << "0.04 / linear attenuation";
            // The second technique pass switches fog off, the first does not touch it.
            if (expected[pass].techniquePass == 1)
            {
                EXPECT_EQ(0u, cache->GetRenderState(D3DRS_FOGENABLE));
            }
        }
        else
            EXPECT_EQ(0u, cache->GetRenderState(D3DRS_LIGHTING)) << "the ambient pass draws unlit";
        cache->PopStates();
    }
    // Pass 7 would belong to light (7 - 1) / 2 = 3, counted from 0, and there are three lights.
    EXPECT_EQ(-1, material->GetEffect().GetLightIndexForPass(7)) << "no fourth light";

    // Lights are counted at every call.
    SetLight(7, LightAt(70));
    // Four lights now: 1 + 2 x 4 = 9. Slot 7 is switched off again so that the next check starts
    // from the first three.
    EXPECT_EQ(9, material->GetPassCount());
    cache->LightEnable(7, FALSE);

    // A pass beyond the lights still draws, with the previous light's values, and says why.
    LogWatch log;
    // With slot 6 off two lights remain, which makes passes 0 to 4. Pass 6 still works out as the
    // third light, so it has none to use.
    cache->LightEnable(6, FALSE);
    cache->PushStates();
    EXPECT_EQ(S_OK, material->BeginPass(device, 6));
    cache->PopStates();
    EXPECT_NE(std::string::npos,
              log.Added().find("FAILED to setup advanced lighting technique: can't find any light source for material "
                               "Omni.\n"));
}

TEST_F(MaterialPassTest, WithoutAmbientEffectTheFirstLightPassWritesDepth)
{
    SetLight(0, LightAt(5));
    SetLight(2, LightAt(25));
    TestPackage package;
    std::unique_ptr<Material> material = MakeOmni(package);
    material->SetAmbientEffectPattern("NoSuchAmbient");
    // The watch must exist before the passes are counted, because the failed search for the
    // ambient effect is logged during that count.
    LogWatch log;
    ASSERT_EQ(4, material->GetPassCount());
    EXPECT_NE(std::string::npos,
              log.Added().find("Omni: FAILED to find suitable ambient effect \"NoSuchAmbient\" with maps: Diffuse\n"));
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    Technique* technique = material->GetTechnique();
    for (int pass = 0; pass < 4; ++pass)
    {
        cache->PushStates();
        ASSERT_EQ(S_OK, material->BeginPass(device, pass));
        // Without an ambient pass the numbering starts at the first light: 2 lights x 2 passes,
        // with light pass / 2. Pass 0 then has to write depth, or the surface would leave none
        // behind.
        EXPECT_EQ(pass == 0 ? 1u : 0u, cache->GetRenderState(D3DRS_ZWRITEENABLE)) << pass;
        EXPECT_FLOAT_EQ(pass < 2 ? 5.0f : 25.0f, technique->GetVariable("LightPosition")->GetVector()[0]) << pass;
        cache->PopStates();
    }
}

TEST_F(MaterialPassTest, DegenerateLightTermsNeverReachAShaderAsInfinity)
{
    // Zero linear attenuation, range and smoothing are the divisors that would turn the light's
    // shader values into infinity or NaN.
    D3DLIGHT9 light = LightAt(3);
    light.Attenuation1 = 0.0f;
    SetLight(0, light);
    FakeScene scene;
    ShaderLight shaderLight = PointLight(3, 0, 0, 0.0f);
    shaderLight.attenuationSmooth = 0.0f;
    scene.lights = {shaderLight};
    TestPackage package;
    std::unique_ptr<Material> material = MakeOmni(package);
    Technique* technique = material->GetTechnique();
    ASSERT_NE(nullptr, technique);
    // Make the technique read the shader parameters, as a shader constant would.
    technique->DeclareVariable("ShaderLightParameters", 0, "", "", "", "");
    // The new variable counts once the technique is selected again. The pointer is fetched afresh
    // because the selection may put another technique in place.
    material->GetEffect().SelectTechnique();
    technique = material->GetTechnique();
    LogWatch log;
    CDeviceStateCache::GetInstance()->PushStates();
    ASSERT_EQ(S_OK, material->BeginPass(device, 1));
    CDeviceStateCache::GetInstance()->PopStates();
    for (const char* name : {"LightRangeValues", "ShaderLightParameters"})
    {
        const float* value = technique->GetVariable(name)->GetVector();
        // isfinite turns down NaN as well as both infinities, so a 0 / 0 would fail here too.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isfinite(value[i])) << name << " " << i;
    }
    float parameters[4];
    // For 100 and 4 the four results are -1/100, -1/4, 1 + 100/4 = 26 and 1/26.
    GetShaderLightParameters(100.0f, 4.0f, parameters);
    EXPECT_FLOAT_EQ(-0.01f, parameters[0]);
    EXPECT_FLOAT_EQ(-0.25f, parameters[1]);
    EXPECT_FLOAT_EQ(26.0f, parameters[2]);
    EXPECT_FLOAT_EQ(1.0f / 26.0f, parameters[3]);
}

TEST_F(MaterialPassTest, FixedFunctionFallbackWithoutTechnique)
{
    TestPackage package;
    std::unique_ptr<Material> material = package.Make("Plain", {{"Diffuse", 0xFF808080, 0, 0}});
    MaterialEffect& effect = material->GetEffect();
    // The effect is asked directly and nothing has selected a technique yet, so this is the state
    // the fallback is meant for. It still counts one pass, so a caller looping over passes draws
    // once.
    ASSERT_EQ(nullptr, effect.GetCurrentTechnique());
    EXPECT_EQ(1, effect.GetPassCount());
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->PushStates();
    effect.SetupPass(0);
    EXPECT_EQ(DWORD(D3DTA_DIFFUSE), cache->GetTextureStageState(0, D3DTSS_COLORARG1));
    EXPECT_EQ(DWORD(D3DTOP_SELECTARG1), cache->GetTextureStageState(0, D3DTSS_COLOROP));
    EXPECT_EQ(DWORD(D3DTOP_SELECTARG1), cache->GetTextureStageState(0, D3DTSS_ALPHAOP));
    // A disabled colour operation ends the texture cascade, so stages left over from an earlier
    // material don't take part.
    EXPECT_EQ(DWORD(D3DTOP_DISABLE), cache->GetTextureStageState(1, D3DTSS_COLOROP));
    cache->PopStates();
}

TEST_F(MaterialPassTest, MapCoordinateSetWinsOverTheScriptValueOfTheSameName)
{
    TestPackage package;
    // The 1 is the map's coordinate set. The script prints the set plus 5, so 6 proves it saw the
    // map's set, where a missing variable would give 5.
    std::unique_ptr<Material> material = package.Make("Coords", {{"Diffuse", 0xFF808080, 1, 0}});
    material->GetEffect().SetEffectNamePattern("TestCoords");
    ASSERT_EQ(1, material->GetPassCount());
    ASSERT_TRUE(material->GetEffect().IsMetaEffect());
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // The second round runs on the effect already expanded in the first, which shows that the
    // script's variable does not displace the map's set later on.
    for (int frame = 0; frame < 2; ++frame)
    {
        cache->PushStates();
        ASSERT_EQ(S_OK, material->BeginPass(device, 0));
        EXPECT_EQ(6u, cache->GetRenderState(D3DRS_TEXTUREFACTOR)) << "the script saw set 1";
        EXPECT_EQ(1u, cache->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX)) << "frame " << frame;
        EXPECT_EQ(1u, material->GetTechnique()->GetVariable("DiffuseTexCoordIndex")->GetDWORD());
        cache->PopStates();
    }
}

TEST_F(MaterialPassTest, AmbientExpansionLeavesTheSharedEffectForOtherMaterials)
{
    SetLight(0, LightAt(5));
    TestPackage package;
    std::unique_ptr<Material> lit = MakeOmni(package);
    // The lit material's map uses set 0, so expanding the effect for it yields 0 + 5 = 5. Done on
    // the shared effect, that would leave the other material with 5 instead of its own 6.
    lit->SetAmbientEffectPattern("TestCoords");
    ASSERT_EQ(3, lit->GetPassCount()) << "one ambient pass and two passes for the light";
    ASSERT_EQ(1, lit->GetAmbientTechnique()->GetPassCount());
    Effect* shared = GetEffectManager(&storage)->FindEffect({"Diffuse"}, "TestCoords");
    ASSERT_NE(nullptr, shared);
    EXPECT_FALSE(shared->GetMetaText().IsExpanded()) << "the ambient technique comes from a copy";

    // A material that takes the same meta effect as its main effect expands it with its own coordinate set.
    SetCompiledMetaEffectDump(true);
    std::unique_ptr<Material> coords = package.Make("Coords", {{"Diffuse", 0xFF808080, 1, 0}});
    coords->GetEffect().SetEffectNamePattern("TestCoords");
    // Counting the passes expands the effect, so the dump is switched on just around this step.
    ASSERT_EQ(1, coords->GetPassCount());
    SetCompiledMetaEffectDump(false);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->PushStates();
    ASSERT_EQ(S_OK, coords->BeginPass(device, 0));
    EXPECT_EQ(6u, cache->GetRenderState(D3DRS_TEXTUREFACTOR));
    cache->PopStates();

    FILE* dump = std::fopen("CompiledMetaEffects\\TestCoords.xml", "rb");
    ASSERT_NE(nullptr, dump) << "the expanded text is written while the dump is on";
    // The buffer starts as zeros and the read stops one byte short, so the text is terminated for
    // strstr however long the file is.
    char text[512] = {};
    std::fread(text, 1, sizeof(text) - 1, dump);
    std::fclose(dump);
    EXPECT_NE(nullptr, std::strstr(text, "Value=\"6\"")) << text;
}

TEST_F(MaterialPassTest, DumpFileStaysInsideItsFolder)
{
    // Slashes, backslashes and colons become underscores while dots stay, so the name can't add a
    // folder level: "C:\x" becomes "C__x". An empty name or one of just two dots gets an
    // underscore in front, so ".." ends up as "_...xml".
    const struct
    {
        const char* name;
        const char* path;
    } cases[] = {
        {"TestCoords", "CompiledMetaEffects\\TestCoords.xml"},
        {"..\\..\\Windows\\evil", "CompiledMetaEffects\\.._.._Windows_evil.xml"},
        {"../up", "CompiledMetaEffects\\.._up.xml"},
        {"C:\\x", "CompiledMetaEffects\\C__x.xml"},
        {"..", "CompiledMetaEffects\\_...xml"},
        {"", "CompiledMetaEffects\\_.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.path, GetCompiledMetaEffectDumpPath(c.name)) << c.name;
}

TEST_F(MaterialPassTest, EffectChoiceOnTheDeviceAndItsFlags)
{
    SetLight(2, LightAt(20));
    TestPackage package;
    std::unique_ptr<Material> material = MakeOmni(package);
    MaterialEffect& effect = material->GetEffect();
    effect.SetDevice(nullptr);
    effect.SelectEffectOnDevice();
    EXPECT_EQ(device, effect.GetDevice()) << "the state cache's device, taken when there was none";
    ASSERT_TRUE(effect.IsEffectFound());
    EXPECT_EQ("TestOmni", effect.GetName());
    effect.SelectTechnique();
    ASSERT_TRUE(effect.IsValid());
    ASSERT_TRUE(effect.IsPerLight());
    EXPECT_EQ(3, effect.GetPassCount()) << "1 ambient pass + 2 passes x 1 light";

    // Counting passes per light follows the flag, whatever the technique's name.
    EXPECT_TRUE(effect.SetPerLight(false));
    EXPECT_EQ(2, effect.GetPassCount());
    EXPECT_TRUE(effect.SetPerLight(true));
    EXPECT_EQ(3, effect.GetPassCount());

    // Without a found effect a technique selection does nothing.
    effect.ClearEffectFound();
    // The valid flag is still set from the selection above. It is cleared so that finding it false
    // afterwards shows that SelectTechnique did not set it.
    effect.ClearValid();
    effect.SelectTechnique();
    EXPECT_FALSE(effect.IsValid());
    effect.SelectEffectOnDevice();
    EXPECT_TRUE(effect.IsEffectFound());
}

TEST_F(MaterialPassTest, TrackedCoordinateSetsFrameRatesAndAlphaSlots)
{
    TestPackage package;
    std::unique_ptr<Material> material = package.Make("Coords", {{"Diffuse", 0xFF808080, 1, 0}});
    material->GetEffect().SetEffectNamePattern("TestCoords");
    ASSERT_EQ(1, material->GetPassCount());
    MaterialEffect& effect = material->GetEffect();
    ASSERT_EQ(1u, effect.GetTrackedTexCoordIndices().count(SlotDiffuse)) << "the script read the diffuse set";

    // The check compares the sets tracked during the expansion with the maps' current ones and
    // raises the flag on a difference. It also stores the new set, so once the flag is cleared a
    // second check finds nothing.
    effect.CheckTexCoordIndices();
    EXPECT_FALSE(effect.GetTexCoordsChanged()) << "nothing changed since the expansion";
    effect.GetDiffuseMap().SetTexCoordIndex(0);
    effect.CheckTexCoordIndices();
    EXPECT_TRUE(effect.GetTexCoordsChanged());
    EXPECT_EQ(0, effect.GetTrackedTexCoordIndices()[SlotDiffuse]) << "the new set is tracked";
    effect.ClearTexCoordsChanged();
    effect.CheckTexCoordIndices();
    EXPECT_FALSE(effect.GetTexCoordsChanged());

    // A frame rate makes a map with frames change on its own; slots outside the table are ignored.
    DiffuseMap& diffuse = effect.GetDiffuseMap();
    // The first call uses up a change still pending from the steps above, and its result is
    // ignored. From here on a true answer can come from the frame rate alone.
    diffuse.HasChanged();
    EXPECT_FALSE(diffuse.HasChanged());
    // -1 and SlotCount lie just outside the valid range 0 to SlotCount - 1 on either side.
    effect.SetMapFrameRate(10, -1);
    effect.SetMapFrameRate(10, SlotCount);
    EXPECT_FALSE(diffuse.HasChanged());
    effect.SetMapFrameRate(10, SlotDiffuse);
    EXPECT_TRUE(diffuse.HasChanged());
    // Asking twice sets an animated map apart from a changed one: a single change is reported
    // once, as above, but a running map reports again.
    EXPECT_TRUE(diffuse.HasChanged());

    struct Case
    {
        std::vector<std::int32_t> slots;
        bool alpha;
    };
    // Either the alpha or the diffuse-alpha slot gives the material an alpha map. The environment
    // alpha slot does not, and neither do ordinary maps.
    for (const Case& c : {Case{{}, false}, Case{{SlotDiffuse, SlotBump}, false}, Case{{SlotAlpha}, true},
                          Case{{SlotDiffuseAlpha}, true}, Case{{SlotEnvAlpha}, false}})
    {
        // A new material for each case keeps the slots marked in one from counting in the next.
        Material plain;
        for (std::int32_t slot : c.slots)
            plain.GetEffect().SetSlotPresent(slot, true);
        EXPECT_EQ(c.alpha, plain.GetEffect().HasAlphaMap()) << c.slots.size();
        EXPECT_EQ(c.alpha, plain.HasAlphaMap());
    }
}
