// The description reader's states, constants, declarations and messages.
#include "Engine/Effect.h"
#include "Engine/EffectXmlReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// Feeds short effect descriptions to EffectXmlReader and checks what lands in the Effect and which
// messages come back. Most tests wrap a pass body with InPass, load it through ReadInto and look
// at the ReadResult; the tests that ask for vertex elements, semantic names or generated shader
// source keep a reader of their own, because these stay with the reader and not with the effect. A
// refused entry is expected to leave a message while the rest of the description still loads, so
// many checks look at what came after the refusal. AnnotateShaderErrors is a free function and is
// tested on plain strings.
struct ReadResult
{
    Effect effect;
    std::vector<std::string> messages;
    bool loaded = false;
};

// The reader ends with this function, so its messages are copied out, while the effect is filled
// in place and has to stand without the reader afterwards.
void ReadInto(ReadResult& result, const std::string& text)
{
    EffectXmlReader reader;
    result.loaded = reader.Load(text.data(), text.size(), &result.effect);
    result.messages = reader.GetMessageList();
}

// The body is pasted in as markup, without escaping. It becomes the one pass of the one technique,
// which is why the tests look at GetTechnique(0).GetPass(0).
std::string InPass(const std::string& body)
{
    return "<Effect><Name>Test</Name><Technique><Name>T</Name><Pass>" + body + "</Pass></Technique></Effect>";
}

} // namespace

// Each case is a pass body with at most one state, and either its stored number and value or the
// start of its message is checked.
TEST(EffectXmlReaderTest, StateValuesAndTheirMessages)
{
    struct Case
    {
        const char* body;
        // Chooses the list to look in: true for the pass's render states, false for its texture
        // stage states.
        bool renderState;
        // The Direct3D number of the state, or -1 when no stored entry is to be checked.
        std::int32_t state;
        // The 32 bits kept in the entry's variable, whatever type the text had.
        std::uint32_t value;
        // The start of the one message expected, or null when the case must load without any.
        const char* message;
    };
    const char* sampler = "Error: Find: Foo; expected: ADDRESSU, ADDRESSV, ADDRESSW, BORDERCOLOR, MAGFILTER, "
                          "MAXANISOTROPY, MAXMIPLEVEL, MINFILTER, MIPFILTER, MIPMAPLODBIAS.";
    // Names match in any mix of case, so srcblend is 19 and srcalpha is 5, but a number is no
    // substitute for a listed name. A float is stored by its bits: -0.0001 becomes 0xB8D1B717.
    // Joined flags are added up: Count2 is 2 and Projected is 256, giving 258, and the same text
    // with spaces around the bar is refused.
    const Case cases[] = {
        {R"XML(<RenderState State="srcblend" Value="srcalpha"/>)XML", true, 19, 5, nullptr},
        {R"XML(<RenderState State="AlphaBlendEnable" Value="1"/>)XML", true, -1, 0,
         "Error: Find: 1; expected: TRUE or FALSE."},
        {R"XML(<RenderState State="TextureFactor" Value="0xFF808080"/>)XML", true, 60, 0xFF808080u, nullptr},
        {R"XML(<RenderState State="DepthBias" Value="-0.0001"/>)XML", true, 195, 0xB8D1B717u, nullptr},
        {R"XML(<renderstate State="ZEnable" Value="UseW"/>)XML", true, 7, 2, nullptr},
        {R"XML(<RenderState State="SrcBlend" Value="5"/>)XML", true, -1, 0,
         "Error: Find: 5; expected: BOTHINVSRCALPHA, BOTHSRCALPHA, DESTALPHA, DESTCOLOR, INVDESTALPHA, "
         "INVDESTCOLOR, INVSRCALPHA, INVSRCCOLOR, ONE, SRCALPHA, SRCALPHASAT, SRCCOLOR, ZERO."},
        {R"XML(<Stage><TextureStageState State="TexCoordIndex" Value="CameraSpacePosition"/></Stage>)XML", false, 11,
         0x20000, nullptr},
        {R"XML(<Stage><TextureStageState State="TexCoordIndex" Value="2"/></Stage>)XML", false, 11, 2, nullptr},
        {R"XML(<Stage><TextureStageState State="TexCoordIndex" Value="Camera"/></Stage>)XML", false, -1, 0,
         "Error: Find: Camera; expected: Dec or Hex number or CAMERASPACENORMAL, CAMERASPACEPOSITION, "
         "CAMERASPACEREFLECTIONVECTOR."},
        {R"XML(<Stage><TextureStageState State="ColorOp" Value="Modulate2x"/></Stage>)XML", false, 1, 5, nullptr},
        {R"XML(<Stage><TextureStageState State="TextureTransformFlags" Value="Count2|Projected"/></Stage>)XML", false,
         24, 258, nullptr},
        {R"XML(<Stage><TextureStageState State="TextureTransformFlags" Value="Count2 | Projected"/></Stage>)XML", false,
         -1, 0, "Error: Find: Count2 | Projected; expected: COUNT1, COUNT1|PROJECTED,"},
        {R"XML(<Stage><SamplerState State="Foo" Value="Wrap"/></Stage>)XML", false, -1, 0, sampler},
        {R"XML(<Stage><Texture Value="0"/></Stage>)XML", false, -1, 0,
         "Warning: Texture value is not a variable(\"0\")."},
        {R"XML(<Transform State="World" Value="Variable:W"/>)XML", true, -1, 0,
         "Error: Find World; Expected: PROJECTION, TEXTURE0, TEXTURE1, TEXTURE2, TEXTURE3, TEXTURE4, TEXTURE5, "
         "TEXTURE6, TEXTURE7, VIEW\n"},
        {R"XML(<Transform State="View" Value="1"/>)XML", true, -1, 0, "Transformation value must be variable\n"},
        {R"XML(<Foo/><Description>anything</Description>)XML", true, -1, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        ReadResult result;
        ReadInto(result, InPass(c.body));
        // The technique must survive even when its only state is refused; without it the lookup on
        // the next line would have nothing to return.
        ASSERT_EQ(1, result.effect.GetTechniqueCount()) << c.body;
        const Pass& pass = result.effect.GetTechnique(0).GetPass(0);
        if (c.message)
        {
            ASSERT_EQ(1u, result.messages.size()) << c.body;
            // A match at position 0 means the message starts with the expected text, so a case may
            // give just the beginning, as the one ending in "COUNT1|PROJECTED," does.
            EXPECT_EQ(0u, result.messages[0].find(c.message)) << result.messages[0];
            // A refused entry must not be left half made in any of these four lists.
            EXPECT_TRUE(pass.GetRenderStates().empty() && pass.GetTextureStageStates().empty() &&
                        pass.GetTextures().empty() && pass.GetTransforms().empty())
                << c.body;
            continue;
        }
        // The streamed part is evaluated only when the check fails, and then there is a first
        // message to show.
        EXPECT_TRUE(result.messages.empty()) << c.body << ": " << result.messages[0];
        // Unknown elements and descriptions are passed over in silence, so the lack of a message
        // is the whole check for them.
        if (c.state < 0)
            continue;
        // The two arms give a temporary vector, which the reference keeps alive to the end of this
        // round. For stage cases it is empty and not looked at.
        const auto& entries = c.renderState ? pass.GetRenderStates() : std::vector<RenderStateEntry>();
        if (c.renderState)
        {
            ASSERT_EQ(1u, entries.size()) << c.body;
            EXPECT_EQ(c.state, entries[0].state);
            EXPECT_EQ(c.value, entries[0].variable->GetDWORD()) << c.body;
        }
        else
        {
            ASSERT_EQ(1u, pass.GetTextureStageStates().size()) << c.body;
            EXPECT_EQ(c.state, pass.GetTextureStageStates()[0].state);
            EXPECT_EQ(c.value, pass.GetTextureStageStates()[0].variable->GetDWORD()) << c.body;
        }
    }
}

// The prefix before a variable's name is accepted in either case, as "variable:" and as
// "Variable:".
TEST(EffectXmlReaderTest, VariableValuesBindToTheTechnique)
{
    ReadResult result;
    ReadInto(result, InPass(R"XML(<RenderState State="TextureFactor" Value="variable:TextureFactor"/>
        <Stage><Texture Value="Variable:"/></Stage>)XML"));
    ASSERT_TRUE(result.messages.empty());
    Technique& technique = result.effect.GetTechnique(0);
    // Both sides are the same pointer: the pass refers to the technique's own variable, so a value
    // set by name reaches the state.
    EXPECT_EQ(technique.GetVariable("TextureFactor"), technique.GetPass(0).GetRenderStates()[0].variable);
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "TextureFactor"));
    EXPECT_TRUE(technique.IsVariableUsed("")) << "\"Variable:\" alone declares the empty name";
}

// Disabled is placed first in a pass, first in a stage and last in a technique, to show what each
// drops.
TEST(EffectXmlReaderTest, DisabledDropsPassesTechniquesAndStageRests)
{
    ReadResult result;
    ReadInto(result, R"XML(<Effect><Name>D</Name>
      <Technique><Name>First</Name>
        <Pass><Disabled/><RenderState State="ZEnable" Value="True"/></Pass>
        <Pass><Stage><Disabled/><Texture Value="Variable:Never"/></Stage>
              <Stage><Texture Value="Variable:Diffuse"/></Stage></Pass>
      </Technique>
      <Technique><Name>Second</Name><Pass/><Disabled/></Technique>
    </Effect>)XML");
    // The second technique is gone although its Disabled comes after a complete pass, so the
    // decision holds for what was already read.
    ASSERT_EQ(1, result.effect.GetTechniqueCount());
    const Technique& technique = result.effect.GetTechnique(0);
    EXPECT_EQ("First", technique.GetName());
    ASSERT_EQ(1, technique.GetPassCount());
    ASSERT_EQ(1u, technique.GetPass(0).GetTextures().size());
    // The disabled stage before this one still counts as stage 0, which leaves Diffuse on stage 1.
    // Passes differ: a dropped pass gives its index to the next.
    EXPECT_EQ(1, technique.GetPass(0).GetTextures()[0].stage);
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "Diffuse")) << "the dropped pass did not take index 0";
    // What follows Disabled in a stage is not read at all, so its variable is not declared either.
    EXPECT_FALSE(technique.IsVariableUsed("Never"));

    ReadResult wrongRoot;
    ReadInto(wrongRoot, "<Effects><Name>X</Name><Technique/></Effects>");
    // The root must be named Effect; one letter more and the load fails with no technique made.
    EXPECT_FALSE(wrongRoot.loaded);
    EXPECT_EQ(0, wrongRoot.effect.GetTechniqueCount());
}

// Stages 0 to 7 are accepted, and the ninth, index 8, must give a message instead of an entry.
TEST(EffectXmlReaderTest, ANinthStageIsRefusedNotWrittenPastTheCache)
{
    std::string stages;
    for (int i = 0; i < 9; ++i)
        stages += R"XML(<Stage><TextureStageState State="ColorOp" Value="Modulate"/></Stage>)XML";
    ReadResult result;
    ReadInto(result, InPass(stages));
    ASSERT_EQ(1u, result.messages.size());
    // The refusal costs the pass nothing it already had: one ColorOp for each of the first eight
    // stages.
    EXPECT_EQ(8u, result.effect.GetTechnique(0).GetPass(0).GetTextureStageStates().size());
}

// Constants without a Register follow on from the one before, so each accepted or refused line
// shows in the numbers of those after it.
TEST(EffectXmlReaderTest, ConstantRegistersAndTheirMessages)
{
    ReadResult result;
    ReadInto(result, InPass(R"XML(
        <VertexShaderConstant Type="Matrix" Value="Variable:A"/>
        <VertexShaderConstant Type="Matrix" Value="Variable:B"/>
        <VertexShaderConstant Type="Float4" Register="10" Value="Variable:C"/>
        <VertexShaderConstant Type="Float4" Value="Variable:D"/>
        <VertexShaderConstant Type="Float3" Value="Variable:E"/>
        <VertexShaderConstant Type="Float4" Value="(1, 2, 3)"/>
        <VertexShaderConstant Type="Float4" Value="(0.5,0.5,0.5,0.25)"/>
        <VertexShaderConstant Type="Float4" Register="x" Value="Variable:F"/>
        <PixelShaderConstant Type="Float4Array" ArraySize="8" Value="Variable:Rows" Params="Tune"/>
        <PixelShaderConstant Type="MatrixArray4x3" ArraySize="2" Value="Variable:Bones" ParamY="Other"/>)XML"));
    const std::vector<std::string> expected = {
        "Error in VertexShaderConstant->Type: Find Float3; Expected \"Matrix\", \"Float4\", \"MatrixArray\", "
        "\"MatrixArray4x3\" or \"Float4Array\"\n",
        "Error in VertexShaderConstant->Value: Find (1, 2, 3); Expected variable or vector\n",
        "Error in VertexShaderConstant->Register: Find x; Expected Integer\n",
    };
    // The whole list is compared, so the order of the messages must be that of the faulty lines in
    // the text.
    EXPECT_EQ(expected, result.messages);
    const Technique& technique = result.effect.GetTechnique(0);
    const Pass& pass = technique.GetPass(0);
    const auto& vertex = pass.GetVertexShaderConstants();
    ASSERT_EQ(5u, vertex.size());
    // A takes c0 to c3 and B takes c4 to c7. C asks for c10, so D follows at c11. The refused
    // Float3 takes no register, the vector with three numbers still takes c12, and the good vector
    // lands on c13.
    const std::uint32_t registers[] = {0, 4, 10, 11, 13};
    for (size_t i = 0; i < vertex.size(); ++i)
        EXPECT_EQ(registers[i], vertex[i].reg) << i << ": the bad vector still used c12";
    EXPECT_EQ(0.25f, vertex[4].variable->GetVector()[3]);
    // A literal vector has no name to be set by; its value sits in a variable marked private.
    EXPECT_TRUE(vertex[4].variable->IsPrivate());

    const auto& pixel = pass.GetPixelShaderConstants();
    ASSERT_EQ(2u, pixel.size());
    EXPECT_EQ(0u, pixel[0].reg);
    EXPECT_EQ(8, pixel[0].arraySize);
    // The eight vectors of Rows fill c0 to c7, so Bones begins at c8.
    EXPECT_EQ(8u, pixel[1].reg);
    // The size kept is in registers, not matrices: 2 matrices of 3 rows make 6, and the variable
    // is a vector array with room for the same 6.
    EXPECT_EQ(6, pixel[1].arraySize) << "three rows per matrix";
    EXPECT_EQ(TVVectorArray, pixel[1].variable->GetKind());
    EXPECT_EQ(6u, pixel[1].variable->GetArrayCapacity());
    const VariableSlot& rows = technique.GetVariables().at("Rows");
    // Params gives one name to all the components, the first and the last being checked here,
    // while ParamY further down names the second alone.
    EXPECT_EQ("Tune", rows.tuningNames[0]);
    EXPECT_EQ("Tune", rows.tuningNames[3]);
    const VariableSlot& bones = technique.GetVariables().at("Bones");
    EXPECT_EQ("", bones.tuningNames[0]);
    EXPECT_EQ("Other", bones.tuningNames[1]);
}

// Registers with a bad type, semantic or number, or with no semantic, stand between good ones, to
// show which of them move the offsets and indices that follow.
TEST(EffectXmlReaderTest, DeclarationsCountOffsetsAndUsageIndices)
{
    // No Code follows the declaration: what matters is the declaration itself.
    const std::string text = InPass(R"XML(<VertexShader><Declaration>
        <Stream><Register Type="Float3" Number="0" Semantics="Position"/>
                <Register Type="Float5" Number="1" Semantics="Position"/>
                <Register Type="Float3" Number="2" Semantics="Normal"/>
                <Register Type="Float2" Number="3" Semantics="Fog"/>
                <Register Type="Float2" Number="-1" Semantics="TexCoord"/>
                <Register Type="Float2" Number="4"/>
                <Register Type="Float2" Number="5" Semantics="TexCoord"/></Stream>
        <Stream/>
        <Stream><Register Type="Float4" Number="6" Semantics="Tangent"/>
                <Register Type="Short2" Number="7" Semantics="texcoord"/></Stream>
        </Declaration></VertexShader>)XML");
    // The vertex elements and semantic names are asked of the reader after the load, so it has to
    // live as long as the checks.
    Effect effect;
    EffectXmlReader reader;
    reader.Load(text.data(), text.size(), &effect);
    const std::vector<std::string> expected = {
        "Error in Declaration->Stream->Register->Type: Find Float5; Expected one of: COLOR, FLOAT1, FLOAT2, FLOAT3, "
        "FLOAT4, SHORT2, SHORT4, UBYTE4\n",
        "Error in Declaration->Stream->Register->Semantic: Find Fog; Expected one of: BINORMAL, BLENDINDICES, "
        "BLENDWEIGHT, COLOR, NORMAL, POSITION, TANGENT, TEXCOORD\n",
        "Error in Declaration->Stream->Register->Number: Find -1; Expected Integer\n",
        "Error in Declaration->Stream->Register->Semantics: empty value\n",
    };
    EXPECT_EQ(expected, reader.GetMessageList());

    struct Element
    {
        WORD stream;
        WORD offset;
        BYTE type;
        BYTE usage;
        BYTE usageIndex;
    };
    // The refused Float5 Position still used up Position's index 1; the empty Stream still counts as stream 1.
    const Element elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},  {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0}, {2, 0, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT, 0},
        {2, 16, D3DDECLTYPE_SHORT2, D3DDECLUSAGE_TEXCOORD, 1},
    };
    // Float3 is 12 bytes, so Normal is at 12 and TexCoord at 24; the refused registers between
    // them add none. In stream 2 the Float4 takes 16 bytes, which puts the Short2 at 16. Its usage
    // index is 1 because indices run on across streams and ignore case, and the TexCoord with
    // number -1 did not use one up.
    const std::vector<D3DVERTEXELEMENT9>& read = reader.GetVertexElements();
    // One more than the table, for the end marker that Direct3D needs to find where a declaration
    // stops.
    ASSERT_EQ(std::size(elements) + 1, read.size());
    for (size_t i = 0; i < std::size(elements); ++i)
    {
        EXPECT_EQ(elements[i].stream, read[i].Stream) << i;
        EXPECT_EQ(elements[i].offset, read[i].Offset) << i;
        EXPECT_EQ(elements[i].type, read[i].Type) << i;
        EXPECT_EQ(D3DDECLMETHOD_DEFAULT, read[i].Method) << i;
        EXPECT_EQ(elements[i].usage, read[i].Usage) << i;
        EXPECT_EQ(elements[i].usageIndex, read[i].UsageIndex) << i;
    }
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    // The marker is compared byte by byte, which works because the structure has no padding.
    EXPECT_EQ(0, std::memcmp(&end, &read.back(), sizeof(end)));
    const std::vector<std::string> semantics = {"Position", "Position", "Normal",  "Fog",
                                                "TexCoord", "Tangent",  "texcoord"};
    // Names are kept as written and in the order of the text, so Position appears twice and
    // texcoord keeps its small letters.
    EXPECT_EQ(semantics, reader.GetSemanticNames()) << "refused types and usages are recorded, bad numbers are not";
}

// The pixel shader uses an undefined name on purpose, and the declarations are then asked of the
// reader after the load.
TEST(EffectXmlReaderTest, GeneratedHlslDeclarations)
{
    // The declarations a shader gets are those read before it in its pass.
    const std::string text = InPass(R"XML(<VertexShaderConstant Type="Matrix" Value="Variable:ViewProjectionMatrix"/>
        <VertexShaderConstant Type="Matrix" Value="Variable:WorldMatrix"/>
        <VertexShaderConstant Type="Float4" Value="(1, 1, 1, 1)"/>
        <Stage><Texture Value="Variable:Diffuse"/></Stage>
        <PixelShaderConstant Type="Float4" Value="Variable:EyePosition"/>
        <PixelShaderConstant Type="Float4Array" ArraySize="8" Value="Variable:Name"/>
        <PixelShaderConstant Type="MatrixArray4x3" ArraySize="2" Value="Variable:Bones"/>
        <PixelShader><Code Type="HLSL"><![CDATA[float4 main() : COLOR { return undefined_thing; }]]></Code></PixelShader>)XML");
    Effect effect;
    EffectXmlReader reader;
    reader.Load(text.data(), text.size(), &effect);
    ASSERT_EQ(1u, reader.GetMessageList().size());
    // Only the heading is compared, since the rest is the compiler's own wording.
    EXPECT_EQ(0u, reader.GetMessageList()[0].find("Error in pixel shader: \n")) << reader.GetMessageList()[0];
    // The vector literal holds c8 but has no name, so no declaration is written for it. The given
    // source follows directly after the declarations.
    EXPECT_EQ("float4x4 ViewProjectionMatrix : register(c0);\nfloat4x4 WorldMatrix : register(c4);\ncode",
              reader.BuildVertexShaderSource("code"));
    // The texture of stage 0 becomes sampler s0. EyePosition takes c0, Name takes c1 to c8, and
    // Bones starts at c9; its size is written as 2 matrices again, not as 6 rows.
    EXPECT_EQ("sampler Diffuse : register(s0);\n\nfloat4 EyePosition : register(c0);\n"
              "float4 Name[8] : register(c1);\nfloat4x3 Bones[2] : register(c9);\n",
              reader.BuildPixelShaderSource(""));
}

// The position is read from the "(line,column)" part of each compiler message.
TEST(AnnotateShaderErrorsTest, ShowsTheLineAndACaretAndStaysInsideTheSource)
{
    const std::string source = "line one\nline two\r\nline three\n";
    EXPECT_EQ("memory(2,5): error X1: bad\nline two\n     ^\n",
              AnnotateShaderErrors(source, "memory(2,5): error X1: bad\nno position here\n"));
    // Line 0 and lines past the source keep the compiler's line and show no excerpt.
    EXPECT_EQ("a(0,3): zero\nb(99,1): far\n", AnnotateShaderErrors(source, "a(0,3): zero\rb(99,1): far"));
    // No messages give an empty text, not a lone line end.
    EXPECT_EQ("", AnnotateShaderErrors(source, ""));
}

// The state name alone is 6000 characters, so the message has to be cut to exactly the limit, and
// it is the beginning that is kept.
TEST(EffectXmlReaderTest, LongMessagesAreCutNotLost)
{
    const std::string state(6000, 'Q');
    ReadResult result;
    ReadInto(result, InPass("<RenderState State=\"" + state + "\" Value=\"1\"/>"));
    ASSERT_EQ(1u, result.messages.size());
    EXPECT_EQ(EffectXmlReader::kMessageLimit, result.messages[0].size());
    EXPECT_EQ(0u, result.messages[0].find("Error: Find: QQQ"));
}

// Each of the four shaders fails in its own way, and reading goes on after each, so the messages
// come in the order of the text. SpecularPow without the "Variable:" prefix is not taken as a
// variable.
TEST(EffectXmlReaderTest, LinksNeedAnEarlierNamedShader)
{
    ReadResult result;
    ReadInto(result, InPass(R"XML(<VertexShader Link="BumpVS"/><PixelShader Link="BumpPS"/>
        <PixelShader><Match Value="SpecularPow" Equal="3"/></PixelShader>
        <PixelShader><Match Value="Variable:SpecularPow" Equal="x"/></PixelShader>)XML"));
    const std::vector<std::string> expected = {
        "Can't find link to vertex shader BumpVS\n",
        "Can't find link to pixel shader BumpPS\n",
        "Expected variable in 'Value' attribute\n",
        "Expected integer in 'Equal' attribute\n",
    };
    EXPECT_EQ(expected, result.messages);
}

// -1 is refused like any other negative number and is not read as a register left out.
TEST(EffectXmlReaderTest, RegistersBelowZeroAreRefusedAndTheConstantsAfterKeepTheirPlaces)
{
    for (const char* reg : {"-1", "-2", "-100"})
    {
        ReadResult result;
        ReadInto(result, InPass(std::string(R"XML(
            <VertexShaderConstant Type="Matrix" Value="Variable:A"/>
            <VertexShaderConstant Type="Float4" Register=")XML") +
                                reg + R"XML(" Value="Variable:B"/>
            <VertexShaderConstant Type="Float4" Value="Variable:C"/>)XML"));
        // The message repeats the number as it was written.
        const std::vector<std::string> expected = {std::string("Error in VertexShaderConstant->Register: Find ") + reg +
                                                   "; Expected Integer\n"};
        EXPECT_EQ(expected, result.messages) << reg;
        const auto& vertex = result.effect.GetTechnique(0).GetPass(0).GetVertexShaderConstants();
        ASSERT_EQ(2u, vertex.size()) << reg;
        EXPECT_EQ(0u, vertex[0].reg) << reg;
        // A fills c0 to c3. The refused line leaves the next register at 4, which is where the
        // last constant must go.
        EXPECT_EQ(4u, vertex[1].reg) << reg << ": after A, not over it";
    }
}
