// Effect variables that follow tuning values through the material that draws with them.
#include "Effects/MemoryStorage.h"
#include "Engine/Effect.h"
#include "Engine/MaterialTuningBindings.h"
#include "Engine/Scene.h"
#include "Engine/TuningControl.h"
#include "MaterialTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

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

// A material whose storage is poisoned when it is deleted and kept until the test ends: a handler still bound to it
// then faults at once instead of reading whatever the heap left there.
class PoisonedMaterial : public Material
{
  public:
    using Material::Material;
    static void operator delete(void* block, size_t size)
    {
        std::memset(block, 0xDD, size);
        Graveyard().push_back(block);
    }
    static void Bury()
    {
        for (void* block : Graveyard())
            ::operator delete(block);
        Graveyard().clear();
    }

  private:
    static std::vector<void*>& Graveyard()
    {
        static std::vector<void*> blocks;
        return blocks;
    }
};

void SetValue(TuningControl& tuning, const std::string& path, float value)
{
    *tuning.GetValue(path) = value;
    tuning.NotifyCallbacks(path);
}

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

TEST_F(MaterialTuningTest, HandlersGoWithTheirMaterialTechniqueAndScene)
{
    TestPackage package;
    const std::vector<MapSpec> maps = {{"Diffuse", 0xFF808080, 0, 0}};
    TuningControl tuning;
    {
        auto scene = std::make_unique<Scene>(device);
        Material* material = new PoisonedMaterial(package.AddMaterial("Rock", maps), package.images, package.textures);
        scene->AddMaterial("Rock", material);
        scene->InitEffects(&tuning, "Scene.");
        ASSERT_NE(nullptr, material->GetTechnique());
        const EffectVariablePtr gloss = material->GetTechnique()->GetVariable("Gloss");
        SetValue(tuning, "Scene.Materials.Rock.Gloss", 0.5f);
        ExpectVector4({0.5f, 0.5f, 0.5f, 0.5f}, gloss->GetVector());

        // The scene goes while the tree lives on: the next change finds no handler of its material.
        scene.reset();
        SetValue(tuning, "Scene.Materials.Rock.Gloss", 0.75f);
        ExpectVector4({0.5f, 0.5f, 0.5f, 0.5f}, gloss->GetVector());
    }
    PoisonedMaterial::Bury();

    // A technique's own bindings: its copies do not follow, and they go with it.
    std::unique_ptr<Material> material = package.Make("Stone", maps);
    ASSERT_NE(nullptr, material->GetTechnique());
    auto technique = std::make_unique<Technique>(*material->GetTechnique());
    technique->BindTechniqueTuningValues(tuning, "Technique.");
    ASSERT_NE(nullptr, tuning.GetValue("Technique.Height")) << "binding creates the value";
    SetValue(tuning, "Technique.Height", 2.0f);
    EXPECT_FLOAT_EQ(2.0f, technique->GetVariable("Wave")->GetVector()[1]);
    Technique copy(*technique);
    SetValue(tuning, "Technique.Height", 3.0f);
    EXPECT_FLOAT_EQ(3.0f, technique->GetVariable("Wave")->GetVector()[1]);
    EXPECT_FLOAT_EQ(2.0f, copy.GetVariable("Wave")->GetVector()[1]);
    const EffectVariablePtr wave = technique->GetVariable("Wave");
    technique.reset();
    SetValue(tuning, "Technique.Height", 4.0f);
    EXPECT_FLOAT_EQ(3.0f, wave->GetVector()[1]);

    // The tree may go first: the scene and its materials then have nothing left to take back.
    auto shortTuning = std::make_unique<TuningControl>();
    auto scene = std::make_unique<Scene>(device);
    scene->AddMaterial("Rock", package.Make("Rock", maps).release());
    scene->InitEffects(shortTuning.get(), "Scene.");
    shortTuning.reset();
    scene.reset();
}

TEST(TechniqueTuningTest, MovedTechniquesKeepTheirBindingsAndCopiesStartWithout)
{
    TuningControl tuning;
    Effect effect;
    Technique bound;
    bound.SetName("Bound");
    bound.DeclareVariable("Gloss", 0, "Gloss", "Gloss", "Gloss", "Gloss");
    effect.AddTechnique(bound);
    effect.GetTechnique(0).BindTechniqueTuningValues(tuning, "Moved.");
    const Technique* before = &effect.GetTechnique(0);
    // Growing the effect's list moves the bound technique elsewhere.
    for (int i = 0; i < 64; ++i)
        effect.AddTechnique(Technique());
    ASSERT_NE(before, &effect.GetTechnique(0)) << "the list grew in place; the test needs it to move";
    Technique copy = effect.GetTechnique(0);

    SetValue(tuning, "Moved.Gloss", 0.5f);
    ExpectVector4({0.5f, 0.5f, 0.5f, 0.5f}, effect.GetTechnique(0).GetVariable("Gloss")->GetVector());
    ExpectVector4({0, 0, 0, 0}, copy.GetVariable("Gloss")->GetVector());

    // Moved onto another technique, the bindings follow; the other technique's own are taken back.
    Technique target;
    target.DeclareVariable("Gloss", 0, "Old", "Old", "Old", "Old");
    target.BindTechniqueTuningValues(tuning, "Target.");
    target = std::move(effect.GetTechnique(0));
    SetValue(tuning, "Moved.Gloss", 0.25f);
    SetValue(tuning, "Target.Old", 0.75f);
    ExpectVector4({0.25f, 0.25f, 0.25f, 0.25f}, target.GetVariable("Gloss")->GetVector());
}
