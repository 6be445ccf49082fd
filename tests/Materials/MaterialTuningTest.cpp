// Effect variables that follow tuning values through the material that draws with them.
#include "Effects/MemoryStorage.h"
#include "Engine/MaterialTuningBindings.h"
#include "Engine/TuningControl.h"
#include "MaterialTestSupport.h"

#include <gtest/gtest.h>

namespace
{

const char* const kTunedEffect = R"XML(<?xml version="1.0"?>
<Effect>
  <Name>BasicTuned</Name>
  <Condition><Texture>Diffuse</Texture></Condition>
  <Technique>
    <Name>Tuned</Name>
    <Pass>
      <VertexShaderConstant Type="Float4" Value="Variable:Gloss" Params="Gloss"/>
      <VertexShaderConstant Type="Float4" Value="Variable:Wave" ParamY="Height"/>
      <VertexShaderConstant Type="Float4" Value="Variable:Plain"/>
    </Pass>
  </Technique>
</Effect>)XML";

class MaterialTuningTest : public MaterialDeviceTest
{
  protected:
    void SetUp() override
    {
        MaterialDeviceTest::SetUp();
        ReleaseEffectManager();
        storage.Add("TUNED.XML", kTunedEffect);
        GetEffectManager(&storage);
    }

    MemoryStorage storage;
};

} // namespace

TEST_F(MaterialTuningTest, TunedComponentsFollowTheirValues)
{
    TuningControl tuning;
    TestPackage package;
    std::unique_ptr<Material> material = package.Make("Rock", {{"Diffuse", 0xFF808080, 0, 0}});
    Technique* technique = material->GetTechnique();
    ASSERT_NE(nullptr, technique);
    const float start[4] = {9, 9, 9, 9};
    technique->GetVariable("Wave")->SetVector(start);

    material->BindTuningValues(&tuning, "Scene.Materials.Rock.");
    // Binding creates the missing values with 0 and writes them at once.
    ASSERT_NE(nullptr, tuning.GetValue("Scene.Materials.Rock.Gloss"));
    ExpectVector4({0, 0, 0, 0}, technique->GetVariable("Gloss")->GetVector());
    ExpectVector4({9, 0, 9, 9}, technique->GetVariable("Wave")->GetVector());

    *tuning.GetValue("Scene.Materials.Rock.Gloss") = 0.5f;
    tuning.NotifyCallbacks("Scene.Materials.Rock.Gloss");
    *tuning.GetValue("Scene.Materials.Rock.Height") = 2.0f;
    tuning.NotifyCallbacks("Scene.Materials.Rock.Height");
    ExpectVector4({0.5f, 0.5f, 0.5f, 0.5f}, technique->GetVariable("Gloss")->GetVector());
    ExpectVector4({9, 2, 9, 9}, technique->GetVariable("Wave")->GetVector());

    // A variable that has become another kind is left alone.
    technique->GetVariable("Plain")->SetDWORD(3);
    SetMaterialVariableComponent(material.get(), "Plain", 0, 1.0f);
    EXPECT_EQ(TVDWORD, technique->GetVariable("Plain")->GetKind());
    // A name no pass reads is not written.
    SetMaterialVariableComponent(material.get(), "Unused", 0, 1.0f);
    EXPECT_EQ(0u, technique->GetVariables().count("Unused"));
}

TEST_F(MaterialTuningTest, ShippedDescriptionsBindNothing)
{
    ReleaseEffectManager();
    GetEffectManager(Storage::GetMainStorage());
    TuningControl tuning;
    TestPackage package;
    const std::vector<std::vector<MapSpec>> kinds = {
        {{"Diffuse", 0xFF808080, 0, 0}},
        {{"Diffuse", 0xFF808080, 0, 0}, {"Light", 0xFF808080, 1, 0}},
        {{"Diffuse", 0xFF808080, 0, 0}, {"Bump", 0xFF8080FF, 0, 0}},
        {{"Diffuse", 0xFF808080, 0, 0}, {"Bump", 0xFF8080FF, 0, 0}, {"Light", 0xFF808080, 1, 0}},
    };
    for (const auto& maps : kinds)
    {
        std::unique_ptr<Material> material = package.Make("Shipped", maps);
        ASSERT_NE(nullptr, material->GetTechnique());
        material->BindTuningValues(&tuning, "Scene.Materials.Shipped.");
        for (const auto& [name, slot] : material->GetTechnique()->GetVariables())
            for (const std::string& tuningName : slot.tuningNames)
                EXPECT_TRUE(tuningName.empty()) << material->GetEffect().GetName() << " " << name;
    }
}
