// A literal setting keeps its own value in a copied technique, also when the technique has a variable of the name
// the literal's private variable carries.
#include "Engine/Effect.h"
#include "Engine/EffectXmlReader.h"
#include "Engine/Technique.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Each literal beside a setting bound to a technique variable named as the literal's private variable is: the
// private names of render, stage and sampler states, and the empty name a literal constant takes from its source.
const char kDescription[] = R"XML(<?xml version="1.0"?>
<Effect>
  <Name>Literals</Name>
  <Technique>
    <Name>Main</Name>
    <Pass>
      <RenderState State="AlphaRef" Value="9"/>
      <RenderState State="TextureFactor" Value="Variable:LocalRenderState"/>
      <Stage>
        <TextureStageState State="ColorOp" Value="Modulate"/>
        <TextureStageState State="ColorArg1" Value="Variable:LocalTextureStageState"/>
        <SamplerState State="AddressU" Value="Clamp"/>
        <SamplerState State="AddressV" Value="Variable:LocalSamplerState"/>
      </Stage>
      <VertexShaderConstant Type="Float4" Register="0" Value="(1, 2, 3, 4)"/>
      <VertexShaderConstant Type="Float4" Register="4" Value="Variable:"/>
      <PixelShaderConstant Type="Float4" Register="0" Value="(5, 6, 7, 8)"/>
      <PixelShaderConstant Type="Float4" Register="1" Value="Variable:"/>
    </Pass>
  </Technique>
</Effect>)XML";

// Index 0 in each list is the literal and index 1 the setting bound to a variable, in the order of
// the description. Only the literals are checked here, so the same check holds before and after
// the bound variables are written.
void ExpectLiteralsKept(const Technique& technique, const char* which)
{
    SCOPED_TRACE(which);
    const Pass& pass = technique.GetPass(0);
    // The size is asserted before the list is indexed. A failed ASSERT returns from this function
    // only; the test that called it goes on.
    ASSERT_EQ(2u, pass.GetRenderStates().size());
    EXPECT_EQ(9u, pass.GetRenderStates()[0].variable->GetDWORD()) << "AlphaRef literal";
    ASSERT_EQ(2u, pass.GetTextureStageStates().size());
    EXPECT_EQ(DWORD(D3DTOP_MODULATE), pass.GetTextureStageStates()[0].variable->GetDWORD()) << "ColorOp literal";
    ASSERT_EQ(2u, pass.GetSamplerStates().size());
    EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), pass.GetSamplerStates()[0].variable->GetDWORD()) << "AddressU literal";
    ASSERT_EQ(2u, pass.GetVertexShaderConstants().size());
    const float* vertex = pass.GetVertexShaderConstants()[0].variable->GetVector();
    EXPECT_EQ(1.0f, vertex[0]);
    EXPECT_EQ(4.0f, vertex[3]);
    ASSERT_EQ(2u, pass.GetPixelShaderConstants().size());
    const float* pixel = pass.GetPixelShaderConstants()[0].variable->GetVector();
    EXPECT_EQ(5.0f, pixel[0]);
    EXPECT_EQ(8.0f, pixel[3]);
}

} // namespace

TEST(TechniqueCopyLiteralTest, LiteralsKeepTheirValuesBesideVariablesOfTheirNames)
{
    Effect effect;
    EffectXmlReader reader;
    // The size leaves out the terminating zero of the array, so the reader gets the XML text
    // alone.
    reader.Load(kDescription, sizeof(kDescription) - 1, &effect);
    ASSERT_EQ(1, effect.GetTechniqueCount());
    const Technique& source = effect.GetTechnique(0);
    // Makes sure the clash of names really exists. Without these variables the later checks would
    // pass and prove nothing.
    ASSERT_EQ(1u, source.GetVariables().count("LocalRenderState"));
    ASSERT_EQ(1u, source.GetVariables().count("")) << "a variable with the empty name";
    ExpectLiteralsKept(source, "as read");

    Technique copy(source);
    Technique assigned;
    // Assigned in a statement of its own: written as an initialization it would run the copy
    // constructor again, and the assignment operator would go untested.
    assigned = source;
    const float written[4] = {-1, -2, -3, -4};
    for (Technique* technique : {&copy, &assigned})
    {
        // The values differ from the literals, so a literal tied to a variable by name in the copy
        // would show it: AlphaRef would read 77 in place of 9.
        technique->SetDWORD("LocalRenderState", 77);
        technique->SetDWORD("LocalTextureStageState", D3DTA_TFACTOR);
        technique->SetDWORD("LocalSamplerState", D3DTADDRESS_MIRROR);
        // One write to the empty name must reach both the vertex and the pixel constant bound to
        // it, while (1, 2, 3, 4) and (5, 6, 7, 8) stay.
        technique->SetVector("", written);
    }
    ExpectLiteralsKept(copy, "copy");
    ExpectLiteralsKept(assigned, "assigned");
    // Checked once both copies are written, as a variable shared with the source would have
    // changed there too.
    ExpectLiteralsKept(source, "source after the copies were written");

    // The bound settings follow the copy's own variables.
    const Pass& pass = copy.GetPass(0);
    EXPECT_EQ(77u, pass.GetRenderStates()[1].variable->GetDWORD());
    EXPECT_EQ(DWORD(D3DTA_TFACTOR), pass.GetTextureStageStates()[1].variable->GetDWORD());
    EXPECT_EQ(DWORD(D3DTADDRESS_MIRROR), pass.GetSamplerStates()[1].variable->GetDWORD());
    EXPECT_EQ(-1.0f, pass.GetVertexShaderConstants()[1].variable->GetVector()[0]);
    EXPECT_EQ(-1.0f, pass.GetPixelShaderConstants()[1].variable->GetVector()[0]);
    // This compares the objects, not their values: the copied pass must point at the copy's own
    // variable, and the next line rules out the one in the source.
    EXPECT_EQ(copy.GetVariable("LocalRenderState"), pass.GetRenderStates()[1].variable);
    EXPECT_NE(source.GetPass(0).GetRenderStates()[1].variable, pass.GetRenderStates()[1].variable);
}
