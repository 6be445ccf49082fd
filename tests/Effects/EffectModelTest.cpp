// Effect variables, passes and techniques without a device: kinds, arrays, copies and declarations.
#include "Engine/Effect.h"
#include "Engine/EffectVariable.h"
#include "Engine/Pass.h"
#include "Engine/Technique.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Checks the effect model from the inside out, in memory only. A variable holds one value and the
// kind its first write gave it; a pass lists device settings, each pointing at a variable; a
// technique owns named variables and the passes that refer to them. The tests write through one of
// these objects and read back through another, which shows what is shared and what is copied. The
// last tests read the head of a meta effect, its name and condition maps, straight from the text.
TEST(EffectVariableTest, FirstSingleWriteDecidesTheKindAndOtherKindsAreIgnored)
{
    EffectVariable variable("Colour", "Effect");
    EXPECT_EQ(TVUndefined, variable.GetKind());
    const float v[4] = {1, 2, 3, 4};
    variable.SetVector(v);
    EXPECT_EQ(TVVector, variable.GetKind());
    // The kind is already vector, so this write is dropped whole: the DWORD still reads 0, not 7.
    variable.SetDWORD(7);
    EXPECT_EQ(0u, variable.GetDWORD());
    EXPECT_EQ(TVVector, variable.GetKind());

    EffectVariable number("Number", "Effect");
    number.SetDWORD(5);
    number.SetVector(v);
    EXPECT_EQ(TVDWORD, number.GetKind());
    EXPECT_EQ(0.0f, number.GetVector()[0]);
    EXPECT_EQ(1.0f, number.GetMatrix()._11) << "a new variable holds the identity";
}

TEST(EffectVariableTest, ArrayWritesClampToTheCapacityAndSay)
{
    // The count passed below is in vectors of four floats, so 40 vectors need 160 floats; the
    // capacity of 32 keeps the first 128.
    std::vector<float> data(40 * 4, 1.0f);
    EffectVariable variable("Bones", "Skin");
    variable.SetArrayCapacity(32);
    LogWatch watch;
    variable.SetVectorArray(data.data(), 40);
    EXPECT_NE(std::string::npos,
              watch.Added().find("Error: constant float4 vector array too big (40 > 32) [Skin: Bones]"));
    EXPECT_EQ(32u, variable.GetVectorArrayCount());
    EXPECT_EQ(TVVectorArray, variable.GetKind());

    EffectVariable none("Nothing", "Skin");
    // With no capacity set, the count of 3 clamps to 0 and the null source is not read, yet the
    // write still decides the kind.
    none.SetMatrixArray(nullptr, 3);
    EXPECT_EQ(0u, none.GetMatrixArrayCount());
    EXPECT_EQ(TVMatrixArray, none.GetKind());
}

TEST(PassTest, LiteralSettingsGetPrivateVariablesAndInputsCollectBits)
{
    Pass pass;
    // A null variable makes the pass create one of its own that holds the literal, here 5.
    pass.AddRenderState(D3DRS_SRCBLEND, 5, nullptr);
    pass.AddTexture(0, nullptr);
    pass.AddTransform(D3DTS_TEXTURE0, nullptr);
    ASSERT_EQ(1u, pass.GetRenderStates().size());
    const EffectVariable& state = *pass.GetRenderStates()[0].variable;
    EXPECT_EQ("LocalRenderState", state.GetName());
    EXPECT_EQ(TVDWORD, state.GetKind());
    EXPECT_EQ(5u, state.GetDWORD());
    EXPECT_EQ("LocalTexture", pass.GetTextures()[0].variable->GetName());
    EXPECT_EQ(TVTexture, pass.GetTextures()[0].variable->GetKind());
    // Unlike the texture's, the private transform variable gets no kind until something is written
    // to it.
    EXPECT_EQ(TVUndefined, pass.GetTransforms()[0].variable->GetKind());

    pass.SetVertexInputs({"Normal", "Colour"});
    EXPECT_TRUE(pass.GetVertexInputs().test(VINormal));
    EXPECT_TRUE(pass.GetVertexInputs().test(VIPosition)) << "an unknown name sets Position";
    EXPECT_FALSE(pass.NeedsTangents());
    pass.SetVertexInputs({"Tangent"});
    EXPECT_TRUE(pass.NeedsTangents());
    pass.Clear();
    EXPECT_TRUE(pass.GetVertexInputs().none());
}

TEST(TechniqueTest, CopiesOwnTheirVariablesAndKeepLiteralsShared)
{
    Technique source;
    source.SetEffectName("Water");
    source.DeclareVariable("Factor", 0, "", "", "", "");
    Pass pass;
    // One setting refers to a variable of the technique, the next is a literal; copying treats the
    // two differently.
    pass.AddRenderState(D3DRS_TEXTUREFACTOR, 0, source.GetVariable("Factor"));
    pass.AddRenderState(D3DRS_ALPHAREF, 9, nullptr);
    source.AddPass(pass);
    source.SetDWORD("Factor", 1);

    Technique copy(source);
    copy.SetDWORD("Factor", 2);
    EXPECT_EQ(1u, source.GetVariable("Factor")->GetDWORD());
    EXPECT_EQ(2u, copy.GetVariable("Factor")->GetDWORD());
    // The copied pass must point at the copy's own variable. If it kept the source's pointer,
    // writes to the copy would not reach its render state.
    EXPECT_EQ(copy.GetVariable("Factor"), copy.GetPass(0).GetRenderStates()[0].variable);
    // A literal belongs to no technique's variable table, so both passes go on sharing the same
    // object.
    EXPECT_EQ(source.GetPass(0).GetRenderStates()[1].variable, copy.GetPass(0).GetRenderStates()[1].variable);

    Technique assigned;
    // Assignment has to redirect the pass to the new variables just as the copy constructor does.
    assigned = source;
    EXPECT_EQ(assigned.GetVariable("Factor"), assigned.GetPass(0).GetRenderStates()[0].variable);
    EXPECT_NE(source.GetVariable("Factor"), assigned.GetVariable("Factor"));
}

TEST(TechniqueTest, DeclaringTwiceKeepsTheFirstTuningNamesAndRecordsBothPasses)
{
    Technique technique;
    technique.DeclareVariable("Colour", 0, "A", "B", "C", "D");
    // The second declaration adds pass 2 to the variable's record but leaves its four tuning names
    // alone.
    technique.DeclareVariable("Colour", 2, "X", "X", "X", "X");
    EXPECT_EQ("A", technique.GetVariables().at("Colour").tuningNames[0]);
    EXPECT_EQ("D", technique.GetVariables().at("Colour").tuningNames[3]);
    EXPECT_TRUE(technique.IsVariableUsedInPass(0, "Colour"));
    EXPECT_TRUE(technique.IsVariableUsedInPass(2, "Colour"));
    EXPECT_FALSE(technique.IsVariableUsedInPass(1, "Colour"));

    LogWatch watch;
    technique.SetDWORD("Missing", 1);
    // The effect name in the message is empty because SetEffectName was not called on this
    // technique.
    EXPECT_NE(std::string::npos, watch.Added().find("Error: Can't find variable \"Missing\" in effect \"\""));
    technique.GetVariable("Created");
    EXPECT_FALSE(technique.IsVariableUsed("Created")) << "getting a variable does not mark it used";
}

TEST(MetaEffectHeadTest, ReadsOneLineBlocksOnly)
{
    struct Case
    {
        // A text without a lua block is no meta effect and leaves the name alone. A condition
        // spread over several lines yields no maps, though the name is still read, and of two
        // conditions the first one counts.
        const char* text;
        bool meta;
        const char* name;
        std::vector<std::string> maps;
        const char* logged;
    };
    const Case cases[] = {
        {"<Effect><Name>Plain</Name></Effect>", false, "Before", {}, ""},
        {"<Effect><Name>Bumpy</Name>\n<Condition><Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>"
         "<lua>print('x')</lua></Effect>",
         true,
         "Bumpy",
         {"Diffuse", "Bump"},
         ""},
        {"<Effect><Name>Spread</Name><Condition>\n<Texture>Diffuse</Texture>\n</Condition><lua></lua></Effect>",
         true,
         "Spread",
         {},
         ""},
        {"<Effect><Name>Twice</Name><Condition><Texture>A</Texture></Condition>\n"
         "<Condition><Texture>B</Texture></Condition><lua></lua></Effect>",
         true,
         "Twice",
         {"A"},
         "Error: second Condition block in meta effect \n"},
    };
    for (const Case& c : cases)
    {
        Effect effect;
        // A name set beforehand shows whether loading touched it: the plain effect must still be
        // called "Before".
        effect.SetName("Before");
        LogWatch watch;
        const std::string text = c.text;
        EXPECT_EQ(c.meta, effect.LoadMetaEffect(text.data(), text.size())) << c.text;
        EXPECT_EQ(c.meta, effect.IsMetaEffect());
        EXPECT_EQ(c.name, effect.GetName()) << c.text;
        std::vector<std::string> maps;
        effect.GetConditionTextures(maps);
        EXPECT_EQ(c.maps, maps) << c.text;
        if (*c.logged)
        {
            EXPECT_NE(std::string::npos, watch.Added().find(c.logged));
        }
        // Loading reads the head only; no technique exists until the expanded text is compiled.
        EXPECT_EQ(0, effect.GetTechniqueCount());
    }
}

TEST(MetaEffectHeadTest, FindsOneLineBlocksInLongTextsWithoutRecursion)
{
    // A pattern matcher that recursed per character would run out of stack on a text this long.
    std::string text = "<Effect><lua>" + std::string(2000000, 'x') + "</lua>\n<Name>Far</Name></Effect>";
    Effect effect;
    ASSERT_TRUE(effect.LoadMetaEffect(text.data(), text.size()));
    EXPECT_EQ("Far", effect.GetName());
    // The long lua text counts as a single block, and the name behind it on the next line is still
    // found.
    EXPECT_EQ(1u, effect.GetMetaText().GetBlockCount());
}
