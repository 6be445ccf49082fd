// Binding a material's values to its technique when the effect has changed since: bringing the effect up to date may
// empty the values, and nothing freed by that is read afterwards.
#include "MaterialTestSupport.h"
#include "Support/PoisonedFrees.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

class MaterialValueBindingTest : public MaterialDeviceTest
{
};

} // namespace

TEST_F(MaterialValueBindingTest, AChangedPlainEffectEmptiesTheValuesBeforeTheyAreBound)
{
    const struct
    {
        const char* what;
        std::function<void(Material&)> change;
    } cases[] = {
        {"the river's effect pattern", [](Material& m) { m.UseRiverEffect(); }},
        {"a map switched off", [](Material& m) { m.SetMapEnabled(SlotLight, false); }},
        {"another ambient pattern", [](Material& m) { m.SetAmbientEffectPattern("Basic.*"); }},
    };
    TestPackage package;
    for (const auto& c : cases)
    {
        std::unique_ptr<Material> material =
            package.Make("Plain", {{"Diffuse", 0xFF808080, 0, 0}, {"Light", 0xFFFFFFFF, 1, 0}});
        ASSERT_EQ(1, material->GetPassCount()) << c.what;
        ASSERT_FALSE(material->GetEffect().IsMetaEffect()) << c.what;
        material->SetValue("X", 1);
        c.change(*material);
        ASSERT_TRUE(material->IsDirty()) << c.what;

        {
            // Whatever the update frees is filled with a pattern and kept: a walk over it faults at once.
            PoisonedFrees poison;
            material->BindVariables();
            EXPECT_TRUE(PoisonedFrees::Untouched()) << c.what;
        }

        EXPECT_FALSE(material->IsDirty()) << c.what;
        EXPECT_TRUE(material->GetValues().empty()) << c.what << ": an effect that is no meta effect keeps no values";
        EXPECT_NE(nullptr, material->GetTechnique()) << c.what;
    }
}

TEST_F(MaterialValueBindingTest, AChangedMetaEffectBindsTheValuesToTheNewTechnique)
{
    TestPackage package;
    std::unique_ptr<Material> material =
        package.Make("Meta", {{"Diffuse", 0xFF808080, 0, 0}, {"Light", 0xFFFFFFFF, 1, 0}, {"Bump", 0xFF8080FF, 0, 0}});
    ASSERT_NE(nullptr, material->GetTechnique());
    ASSERT_TRUE(material->GetEffect().IsMetaEffect());
    material->SetValue("X", 7);
    material->MarkDirty();

    {
        PoisonedFrees poison;
        material->BindVariables();
        EXPECT_TRUE(PoisonedFrees::Untouched());
    }

    EXPECT_FALSE(material->IsDirty());
    ASSERT_EQ(1u, material->GetValues().count("X"));
    const EffectVariablePtr& variable = material->GetValues()["X"].variable;
    ASSERT_NE(nullptr, variable);
    Technique* technique = material->GetTechnique();
    ASSERT_NE(nullptr, technique);
    EXPECT_EQ(technique->GetVariable("X"), variable) << "bound to the technique chosen by the update";
    EXPECT_EQ(7u, variable->GetDWORD());
}
