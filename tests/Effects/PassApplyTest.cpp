// A small description read and applied on the real device; every setting is read back with the device's Get
// calls.
#include "Engine/CDeviceStateCache.h"
#include "Engine/Effect.h"
#include "Engine/EffectXmlReader.h"
#include "Support/LogWatch.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{

// The vertex constants test how registers are handed out: the matrix fills c0 to c3, the literal
// without a register follows at c4, and Tint names register 10 itself. Tint also feeds the pixel
// shader, whose own numbering starts at c0 again.
const char kProbe[] = R"XML(<?xml version="1.0"?>
<Effect>
  <Name>Probe</Name>
  <Technique>
    <Name>Main</Name>
    <Pass>
      <RenderState State="SrcBlend" Value="SrcAlpha"/>
      <RenderState State="TextureFactor" Value="Variable:Factor"/>
      <RenderState State="DepthBias" Value="-0.0001"/>
      <Stage>
        <TextureStageState State="ColorOp" Value="Modulate2x"/>
        <SamplerState State="AddressU" Value="Clamp"/>
        <Texture Value="Variable:Diffuse"/>
      </Stage>
      <Stage>
        <TextureStageState State="TexCoordIndex" Value="CameraSpacePosition"/>
      </Stage>
      <Transform State="Texture0" Value="Variable:DiffuseTransform"/>
      <VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>
      <VertexShaderConstant Type="Float4" Value="(1, 2, 3, 4)"/>
      <VertexShaderConstant Type="Float4" Register="10" Value="Variable:Tint"/>
      <PixelShaderConstant Type="Float4" Value="Variable:Tint"/>
      <VertexShader>
        <Declaration>
          <Stream>
            <Register Type="Float3" Number="0" Semantics="Position"/>
            <Register Type="Float2" Number="1" Semantics="TexCoord"/>
          </Stream>
        </Declaration>
        <Code><![CDATA[vs.1.1
dcl_position v0
dcl_texcoord v1
m4x4 oPos, v0, c0
mov oT0, v1
]]></Code>
      </VertexShader>
      <PixelShader>
        <Code><![CDATA[ps.1.1
tex t0
mul r0, t0, c0
]]></Code>
      </PixelShader>
    </Pass>
  </Technique>
</Effect>
)XML";

// The first variant asks for SpecularPow to be 8 and the second has no condition, so it can serve
// for every other value. They read different constants, which keeps their code distinct.
const char kVariants[] = R"XML(<Effect><Name>Variants</Name><Technique><Pass>
  <PixelShader><Match Value="Variable:SpecularPow" Equal="8"/><Code>ps.1.1
mov r0, c1
</Code></PixelShader>
  <PixelShader><Code>ps.1.1
mov r0, c2
</Code></PixelShader>
</Pass></Technique></Effect>)XML";

class PassApplyTest : public SuiteDeviceTest<64, 64>
{
  protected:
    // Fills the effect and keeps the reader's messages in the fixture, because the reader itself
    // ends with this call. A test that needs the reader afterwards has to create its own.
    void Read(const char* text, Effect& effect)
    {
        EffectXmlReader reader;
        reader.Load(text, std::strlen(text), &effect);
        messages = reader.GetMessageList();
    }

    // What the last Read reported; the next Read replaces it and does not append.
    std::vector<std::string> messages;
};

} // namespace

TEST_F(PassApplyTest, ApplySetsEveryBoundSettingOnTheDevice)
{
    Effect effect;
    Read(kProbe, effect);
    // The text after the assertion is evaluated just on failure, so messages[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(messages.empty()) << messages[0];
    ASSERT_EQ(1, effect.GetTechniqueCount());
    Technique& technique = effect.GetTechnique(0);
    ASSERT_EQ(1, technique.GetPassCount());
    EXPECT_EQ("Probe", technique.GetVariable("Tint")->GetEffectName());

    ComPtr<IDirect3DTexture9> texture;
    ASSERT_HRESULT_SUCCEEDED(
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.GetAddressOf(), nullptr));
    // The two matrices differ in _41 alone, 0 against 7, so a mix-up of the texture transform and
    // the shader matrix would show in the comparisons below. The unequal scales 2 and 3 likewise
    // tell the rows apart.
    D3DMATRIX transform = {};
    transform._11 = 2.0f;
    transform._22 = 3.0f;
    transform._44 = 1.0f;
    D3DMATRIX wvp = transform;
    wvp._41 = 7.0f;
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Variables are written by the names used after "Variable:" in the description, and before
    // ApplyPass, which takes their values from the technique.
    technique.SetDWORD("Factor", 0xFF808080);
    technique.SetTexture("Diffuse", texture.Get());
    technique.SetMatrix("DiffuseTransform", &transform);
    technique.SetMatrix("WorldViewProjectionMatrix", &wvp);
    technique.SetVector("Tint", tint);

    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // The probe describes stages 0 and 1. Stage 2 is switched on beforehand, so that finding it
    // disabled afterwards has to be the work of ApplyPass and not a leftover default.
    cache->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    technique.ApplyPass(0);

    DWORD value = 0;
    device->GetRenderState(D3DRS_SRCBLEND, &value);
    EXPECT_EQ(DWORD(D3DBLEND_SRCALPHA), value);
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
    EXPECT_EQ(0xFF808080u, value);
    device->GetRenderState(D3DRS_DEPTHBIAS, &value);
    // Direct3D takes the depth bias as the bits of a float in a DWORD: 0.0001 is 0x38D1B717, and
    // the minus sign sets the top bit, giving 0xB8D1B717.
    EXPECT_EQ(0xB8D1B717u, value);
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(DWORD(D3DTOP_MODULATE2X), value);
    device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), value);
    // The vertex shader resets every stage's coordinate index after the stage settings.
    device->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &value);
    // The probe asked for CameraSpacePosition on this stage, which would set a flag above the low
    // 16 bits. A plain 1 shows that the stage is back to its own coordinate set.
    EXPECT_EQ(1u, value);
    device->GetTextureStageState(2, D3DTSS_COLOROP, &value);
    EXPECT_EQ(DWORD(D3DTOP_DISABLE), value) << "the stage after the last one is disabled";
    // Setting the Texture0 matrix does not by itself turn on texture transformation for the stage.
    device->GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &value);
    EXPECT_EQ(DWORD(D3DTTFF_DISABLE), value);

    ComPtr<IDirect3DBaseTexture9> bound;
    device->GetTexture(0, bound.GetAddressOf());
    EXPECT_EQ(static_cast<IDirect3DBaseTexture9*>(texture.Get()), bound.Get());
    // GetTexture hands out a counted reference and GetAddressOf does not release the old one, so
    // the pointer must be reset before it is filled again or the first reference leaks.
    bound.Reset();
    device->GetTexture(2, bound.GetAddressOf());
    EXPECT_EQ(nullptr, bound.Get());

    D3DMATRIX readTransform = {};
    device->GetTransform(D3DTS_TEXTURE0, &readTransform);
    EXPECT_EQ(0, std::memcmp(&transform, &readTransform, sizeof(transform)));

    // Eleven registers of four floats cover c0 to c10. Register n starts at index 4n, so c4 is at
    // 16 to 19 and c10 starts at 40.
    float constants[4 * 11] = {};
    device->GetVertexShaderConstantF(0, constants, 11);
    // The bytes must equal the matrix as it was given to SetMatrix, which means that it reaches
    // the registers row by row without being transposed.
    EXPECT_EQ(0, std::memcmp(&wvp, constants, sizeof(wvp))) << "c0 to c3: the matrix";
    EXPECT_EQ(1.0f, constants[16]);
    EXPECT_EQ(4.0f, constants[19]) << "c4: the literal";
    EXPECT_EQ(0, std::memcmp(tint, constants + 40, sizeof(tint))) << "c10: the given register";
    float pixel[4] = {};
    device->GetPixelShaderConstantF(0, pixel, 1);
    EXPECT_EQ(0, std::memcmp(tint, pixel, sizeof(tint)));

    const Pass& pass = technique.GetPass(0);
    ComPtr<IDirect3DVertexShader9> vs;
    ComPtr<IDirect3DPixelShader9> ps;
    ComPtr<IDirect3DVertexDeclaration9> declaration;
    device->GetVertexShader(vs.GetAddressOf());
    device->GetPixelShader(ps.GetAddressOf());
    device->GetVertexDeclaration(declaration.GetAddressOf());
    // The pointers are compared, not the code: the device must hold the very objects that the
    // reader stored in the pass.
    EXPECT_EQ(pass.GetVertexShaders()[0].shader.Get(), vs.Get());
    EXPECT_EQ(pass.GetPixelShaders()[0].shader.Get(), ps.Get());
    EXPECT_EQ(pass.GetVertexShaders()[0].declaration.Get(), declaration.Get());
    EXPECT_TRUE(pass.GetVertexInputs().test(VITexCoord));

    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH] = {};
    UINT count = MAXD3DDECLLENGTH;
    ASSERT_HRESULT_SUCCEEDED(declaration->GetDeclaration(elements, &count));
    // The count includes the end marker, so two registers give three elements. The second starts
    // at byte 12, after the three 4-byte floats of the position.
    ASSERT_EQ(3u, count);
    EXPECT_EQ(12, elements[1].Offset);
    EXPECT_EQ(D3DDECLUSAGE_TEXCOORD, elements[1].Usage);

    // The device holds references to what is bound, so the texture and shaders are unbound before
    // the test lets go of them.
    device->SetTexture(0, nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

TEST_F(PassApplyTest, PixelShaderVariantsFollowTheirMatchVariable)
{
    Effect effect;
    Read(kVariants, effect);
    ASSERT_TRUE(messages.empty()) << messages[0];
    Technique& technique = effect.GetTechnique(0);
    const Pass& pass = technique.GetPass(0);
    ASSERT_EQ(2u, pass.GetPixelShaders().size());

    struct Case
    {
        DWORD value;
        size_t variant;
    };
    // With 4 the condition on 8 fails and the unconditional variant 1 is taken. With 8 both could
    // serve, and variant 0 wins although the other stands after it. Each step changes the shader,
    // so a stale binding would be noticed.
    for (const Case& c : {Case{4, 1}, Case{8, 0}})
    {
        technique.SetDWORD("SpecularPow", c.value);
        technique.ApplyPass(0);
        ComPtr<IDirect3DPixelShader9> ps;
        device->GetPixelShader(ps.GetAddressOf());
        EXPECT_EQ(pass.GetPixelShaders()[c.variant].shader.Get(), ps.Get()) << c.value;
    }
    device->SetPixelShader(nullptr);
}

TEST_F(PassApplyTest, AnEmptyPassDisablesStageZeroAndLeavesTheVertexShader)
{
    Effect effect;
    Read("<Effect><Technique><Pass/></Technique></Effect>", effect);
    ASSERT_EQ(1, effect.GetTechniqueCount());
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // Stage 3 gets index 0 because a reset would give it its own number, 3; with 3 set here the
    // reset and its absence would look alike.
    cache->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, 0);
    effect.GetTechnique(0).ApplyPass(0);
    DWORD value = 0;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(DWORD(D3DTOP_DISABLE), value);
    device->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &value);
    EXPECT_EQ(0u, value) << "without a vertex shader the coordinate indices stay";
}

namespace
{

// The first technique has a vertex shader without a declaration. The second has a good vertex
// shader but a pixel shader that reads c40, beyond the eight constants of ps.1.1, and a second
// pass that reuses the vertex shader by its name.
const char kShaderFailures[] = R"XML(<Effect><Name>Failing</Name>
  <Technique><Name>NoDeclaration</Name><Pass>
    <VertexShader><Code>vs.1.1
dcl_position v0
mov oPos, v0
</Code></VertexShader>
  </Pass></Technique>
  <Technique><Name>Survivor</Name><Pass>
    <VertexShader Name="Shared"><Declaration><Stream>
      <Register Type="Float3" Number="0" Semantics="Position"/>
      <Register Type="Float3" Number="1" Semantics="Normal"/>
    </Stream><Stream><Register Type="Float4" Number="2" Semantics="Tangent"/></Stream></Declaration>
    <Code>vs.1.1
dcl_position v0
mov oPos, v0
</Code></VertexShader>
    <PixelShader><Code>ps.1.1
mov r0, c40
</Code></PixelShader>
  </Pass>
  <Pass><VertexShader Link="Shared"/></Pass></Technique>
</Effect>)XML";

} // namespace

TEST_F(PassApplyTest, RefusedDeclarationsDropTheTechniqueAndFailedAssemblyOnlySays)
{
    Effect effect;
    Read(kShaderFailures, effect);
    // The messages come in the order of the description. Each is checked by its beginning, found
    // at position 0, since what follows depends on the device or the assembler.
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(0u, messages[0].find("Effect Failing: Failed to create vertex declaration: ")) << messages[0];
    EXPECT_EQ(0u, messages[1].find("Error in pixel shader: \n")) << messages[1];
    EXPECT_NE(std::string::npos, messages[1].find("c40")) << "the assembler's own text is kept";

    // With the first technique dropped, Survivor moves up to index 0.
    ASSERT_EQ(1, effect.GetTechniqueCount());
    const Technique& survivor = effect.GetTechnique(0);
    EXPECT_EQ("Survivor", survivor.GetName());
    ASSERT_EQ(2, survivor.GetPassCount());
    // A shader that fails to assemble leaves no entry behind, so the list is empty and holds no
    // variant with a null shader.
    EXPECT_TRUE(survivor.GetPass(0).GetPixelShaders().empty());
    const VertexShaderVariant& named = survivor.GetPass(0).GetVertexShaders().at(0);
    const VertexShaderVariant& linked = survivor.GetPass(1).GetVertexShaders().at(0);
    // A link shares the shader and declaration objects of the named variant; nothing is created a
    // second time.
    EXPECT_EQ(named.shader.Get(), linked.shader.Get());
    EXPECT_EQ(named.declaration.Get(), linked.declaration.Get());
    EXPECT_TRUE(survivor.GetPass(1).NeedsTangents()) << "the link brings the named shader's inputs";

    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH] = {};
    UINT count = MAXD3DDECLLENGTH;
    ASSERT_HRESULT_SUCCEEDED(named.declaration->GetDeclaration(elements, &count));
    // Three registers and the end marker make four elements. The normal follows the position at
    // byte 12, while the tangent opens stream 1 and its offset starts again at 0, not at 24.
    ASSERT_EQ(4u, count);
    EXPECT_EQ(12, elements[1].Offset);
    EXPECT_EQ(1, elements[2].Stream);
    EXPECT_EQ(0, elements[2].Offset);
}

namespace
{

// Wine's compiler takes HLSL that samples no texture. Both shaders read constants that only the declarations the
// reader puts in front of the code declare. (It also places constants in its own order, whatever register the
// declarations name, so under Wine only compiling is checked, not drawing.)
const char kHlsl[] = R"XML(<Effect><Name>Hlsl</Name><Technique><Name>Main</Name><Pass>
  <VertexShaderConstant Type="Matrix" Value="Variable:WorldViewProjectionMatrix"/>
  <VertexShaderConstant Type="Float4" Value="Variable:Offset"/>
  <PixelShaderConstant Type="Float4" Value="(0.5, 0.5, 0.5, 0.5)"/>
  <PixelShaderConstant Type="Float4" Value="Variable:Colour"/>
  <VertexShader>
    <Declaration><Stream><Register Type="Float3" Number="0" Semantics="Position"/></Stream></Declaration>
    <Code Type="hlsl"><![CDATA[
float4 main(float4 position : POSITION) : POSITION
{
    return mul(position, WorldViewProjectionMatrix) + Offset;
}
]]></Code>
  </VertexShader>
  <PixelShader><Code Type="HLSL"><![CDATA[
float4 main() : COLOR
{
    return Colour;
}
]]></Code></PixelShader>
</Pass></Technique></Effect>)XML";

} // namespace

TEST_F(PassApplyTest, HlslShadersCompileWithTheirGeneratedDeclarations)
{
    Effect effect;
    // The reader is local here because BuildPixelShaderSource is called on it after the load and
    // still needs the constants gathered from the pass. Read would have destroyed it by then.
    EffectXmlReader reader;
    reader.Load(kHlsl, std::strlen(kHlsl), &effect);
    ASSERT_TRUE(reader.GetMessageList().empty()) << reader.GetMessageList()[0];
    ASSERT_EQ(1, effect.GetTechniqueCount());
    Technique& technique = effect.GetTechnique(0);
    const Pass& pass = technique.GetPass(0);
    ASSERT_EQ(1u, pass.GetVertexShaders().size());
    ASSERT_EQ(1u, pass.GetPixelShaders().size());
    EXPECT_NE(nullptr, pass.GetVertexShaders()[0].shader.Get());
    EXPECT_NE(nullptr, pass.GetVertexShaders()[0].declaration.Get());
    EXPECT_NE(nullptr, pass.GetPixelShaders()[0].shader.Get());
    // The literal constant takes c0 but is not declared: the colour is declared at c1.
    EXPECT_EQ("\nfloat4 Colour : register(c1);\nx", reader.BuildPixelShaderSource("x"));

    // The same shaders with their constants after them in the pass: nothing declares them and neither compiles.
    std::string late = kHlsl;
    // Cuts out all four constant lines, from the first vertex constant up to the vertex shader.
    // The closing bracket in the second search text matters: without it the search would stop at
    // the constant itself and the cut would be empty.
    const std::string constants = late.substr(late.find("  <VertexShaderConstant"),
                                              late.find("  <VertexShader>") - late.find("  <VertexShaderConstant"));
    late.erase(late.find(constants), constants.size());
    // The end of the pass is looked up after the erase, which has moved it towards the front.
    late.insert(late.find("</Pass>"), constants);
    Effect undeclared;
    EffectXmlReader lateReader;
    lateReader.Load(late.data(), late.size(), &undeclared);
    const std::vector<std::string>& messages = lateReader.GetMessageList();
    // One message for each shader: the failure of the vertex shader does not keep the pixel shader
    // from being tried.
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(0u, messages[0].find("Error in vertex shader: ")) << messages[0];
    EXPECT_EQ(0u, messages[1].find("Error in pixel shader: \n")) << messages[1];
    ASSERT_EQ(1, undeclared.GetTechniqueCount()) << "a shader that does not compile leaves its technique";
    EXPECT_TRUE(undeclared.GetTechnique(0).GetPass(0).GetVertexShaders().empty());
    EXPECT_TRUE(undeclared.GetTechnique(0).GetPass(0).GetPixelShaders().empty());
}

namespace
{

// The device refuses a sampler without a minifying or magnifying filter.
const char kUnminified[] = R"XML(<Technique><Name>Unminified</Name><Pass><Stage>
    <SamplerState State="MinFilter" Value="None"/><Texture Value="Variable:Diffuse"/></Stage></Pass></Technique>)XML";
// The first pass sets no filter and is valid with those already on the device; the second is
// refused. A check that stopped after the first pass would wrongly accept this technique.
const char kUnmagnified[] = R"XML(<Technique><Name>Unmagnified</Name>
    <Pass><Stage><Texture Value="Variable:Diffuse"/></Stage></Pass>
    <Pass><Stage><SamplerState State="MagFilter" Value="None"/><Texture Value="Variable:Diffuse"/></Stage></Pass>
  </Technique>)XML";
// Sets both filters itself, so its validity does not hang on what the device held before.
const char kFiltered[] = R"XML(<Technique><Name>Filtered</Name><Pass><Stage>
    <SamplerState State="MinFilter" Value="Linear"/><SamplerState State="MagFilter" Value="Linear"/>
    <Texture Value="Variable:Diffuse"/></Stage></Pass></Technique>)XML";

} // namespace

TEST_F(PassApplyTest, FindValidTechniqueFallsBackPastTechniquesTheDeviceRefuses)
{
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_HRESULT_SUCCEEDED(
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.GetAddressOf(), nullptr));
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Gives the samplers filters the device accepts, so a pass that sets none is judged by its own
    // content. Point also differs from the None and Linear of the descriptions, which makes a
    // trial that was not undone visible at the end.
    for (DWORD sampler = 0; sampler < 8; ++sampler)
    {
        cache->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        cache->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }

    struct Case
    {
        const char* what;
        std::vector<const char*> techniques;
        // Empty when no technique is valid, and then an error in the log is expected as well.
        const char* chosen;
    };
    const Case cases[] = {
        {"the first valid one", {kUnminified, kUnmagnified, kFiltered}, "Filtered"},
        {"a valid first pass is not enough", {kUnmagnified, kFiltered}, "Filtered"},
        {"none valid", {kUnminified, kUnmagnified}, ""},
    };
    for (const Case& c : cases)
    {
        // Each piece is a complete Technique element, so joining them in list order also fixes the
        // order of the techniques in the effect.
        std::string text = "<Effect><Name>Fallback</Name>";
        for (const char* technique : c.techniques)
            text += technique;
        text += "</Effect>";
        Effect effect;
        Read(text.c_str(), effect);
        ASSERT_TRUE(messages.empty()) << messages[0];
        ASSERT_EQ(std::int32_t(c.techniques.size()), effect.GetTechniqueCount());
        // Textures are set on every technique, since the search may try several and each is given
        // its variables separately.
        for (std::int32_t i = 0; i < effect.GetTechniqueCount(); ++i)
            effect.GetTechnique(i).SetTexture("Diffuse", texture.Get());

        // Created before the search, so that the error FindValidTechnique may log can be looked
        // for afterwards.
        LogWatch log;
        const Technique& chosen = effect.FindValidTechnique();
        EXPECT_EQ(c.chosen, chosen.GetName()) << c.what;
        const bool refused =
            log.Added().find("Error: Can't find valid technique in effect Fallback\n") != std::string::npos;
        EXPECT_EQ(std::string(c.chosen).empty(), refused) << c.what;
        if (refused)
        {
            // A failed search still returns a technique that can be used, one without a name or
            // passes, so callers get no null to test for.
            EXPECT_EQ(0, chosen.GetPassCount()) << c.what;
        }
        DWORD filter = 0;
        device->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
        EXPECT_EQ(DWORD(D3DTEXF_POINT), filter) << c.what << ": every trial is undone";
    }
    device->SetTexture(0, nullptr);
}

TEST_F(PassApplyTest, MatchDefaultsResetTheirVariableWhenTheDescriptionIsRead)
{
    // Reading from top to bottom sets SpecularPow to 3, then to 4, and the third variant leaves it
    // there. Shine is already bound as an array of two vectors when its Default is met, and the
    // Default of Gloss is not a number.
    const char text[] = R"XML(<Effect><Name>Defaults</Name><Technique><Name>T</Name><Pass>
  <PixelShaderConstant Type="Float4Array" ArraySize="2" Value="Variable:Shine"/>
  <PixelShader><Match Value="Variable:SpecularPow" Equal="3" Default="3"/><Code>ps.1.1
mov r0, c1
</Code></PixelShader>
  <PixelShader><Match Value="Variable:SpecularPow" Equal="4" Default="4"/><Code>ps.1.1
mov r0, c2
</Code></PixelShader>
  <PixelShader><Match Value="Variable:SpecularPow" Equal="5"/><Code>ps.1.1
mov r0, c3
</Code></PixelShader>
  <PixelShader><Match Value="Variable:Shine" Equal="2" Default="2"/><Code>ps.1.1
mov r0, c0
</Code></PixelShader>
  <PixelShader><Match Value="Variable:Gloss" Equal="1" Default="x"/><Code>ps.1.1
mov r0, c0
</Code></PixelShader>
</Pass></Technique></Effect>)XML";
    Effect effect;
    Read(text, effect);
    ASSERT_TRUE(messages.empty()) << messages[0];
    Technique& technique = effect.GetTechnique(0);
    const Pass& pass = technique.GetPass(0);
    // All five variants are kept, whatever their conditions and defaults, so the indices below
    // follow the order of the description.
    ASSERT_EQ(5u, pass.GetPixelShaders().size());

    // Each Default resets the variable; one without keeps it; a variable of another kind keeps its kind.
    EXPECT_EQ(TVDWORD, technique.GetVariable("SpecularPow")->GetKind());
    EXPECT_EQ(4u, technique.GetVariable("SpecularPow")->GetDWORD());
    EXPECT_EQ(TVVectorArray, technique.GetVariable("Shine")->GetKind());
    EXPECT_EQ(TVUndefined, technique.GetVariable("Gloss")->GetKind()) << "a Default that does not read is none";

    // So the variant of the last default is the one drawn until someone writes the variable.
    technique.ApplyPass(0);
    // SpecularPow is 4: variant 0 wants 3 and is passed over, variant 1 wants 4 and is bound.
    ComPtr<IDirect3DPixelShader9> ps;
    device->GetPixelShader(ps.GetAddressOf());
    EXPECT_EQ(pass.GetPixelShaders()[1].shader.Get(), ps.Get());
    device->SetPixelShader(nullptr);
}

TEST_F(PassApplyTest, ADeclarationWhoseElementsWereAllRefusedDropsItsTechnique)
{
    // Some devices accept a declaration of nothing but the end marker and then draw garbage: the reader refuses it
    // itself, as it would a declaration the device refused.
    Effect effect;
    // Float5 is not a type the reader knows, so the one register is refused and nothing remains of
    // the declaration. The second technique shows that reading goes on after the first is dropped.
    Read(R"XML(<Effect><Name>Refused</Name>
  <Technique><Name>Float5</Name><Pass>
    <VertexShader><Declaration><Stream><Register Type="Float5" Number="0" Semantics="Position"/></Stream></Declaration>
    <Code>vs.1.1
dcl_position v0
mov oPos, v0
</Code></VertexShader>
  </Pass></Technique>
  <Technique><Name>Survivor</Name><Pass/></Technique>
</Effect>)XML",
         effect);
    // One fault gives two messages: first the unknown type, then the declaration that could not be
    // made because of it.
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(0u, messages[0].find("Error in Declaration->Stream->Register->Type: Find Float5")) << messages[0];
    EXPECT_EQ(0u, messages[1].find("Effect Refused: Failed to create vertex declaration: ")) << messages[1];
    ASSERT_EQ(1, effect.GetTechniqueCount());
    EXPECT_EQ("Survivor", effect.GetTechnique(0).GetName());
}
