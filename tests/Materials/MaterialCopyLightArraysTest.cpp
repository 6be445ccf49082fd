// A material's copy under a new name shows its light arrays from storage of its own: once the source is gone, the
// arrays an update leaves alone still upload what the source had written.
#include "MaterialTestSupport.h"
#include "Support/PoisonedFrees.h"
#include "WorkingFolderEffects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

const char kLitFile[] = "ARRAYCOPY.XML";
const char kAmbientFile[] = "ARRAYCOPYAMBIENT.XML";

const char* const kArrayNames[] = {"LightPosition",        "LightRangeValues",      "LightMaterialAmbient",
                                   "LightMaterialDiffuse", "LightMaterialSpecular", "LightRange",
                                   "LightDirection",       "ShaderLightParameters"};
constexpr std::uint32_t kCapacity = 2;

// One technique whose pass uploads every light array, two elements each, from c0 on in the order above.
std::string ArrayEffect(const char* name, const char* technique)
{
    std::string text = std::string("<?xml version=\"1.0\"?>\n<Effect>\n  <Name>") + name +
                       "</Name>\n  <Condition><Texture>Diffuse</Texture></Condition>\n  <Technique><Name>" + technique +
                       "</Name><Pass>\n";
    for (const char* array : kArrayNames)
        text += std::string("    <PixelShaderConstant Type=\"Float4Array\" ArraySize=\"2\" Value=\"Variable:") + array +
                "\"/>\n";
    text += "    <PixelShader><Code>ps_2_0\nmov oC0, c0\n</Code></PixelShader>\n  </Pass></Technique>\n</Effect>";
    return text;
}

bool Inside(const float* pointer, const std::vector<float>& storage)
{
    const std::less<const float*> before;
    return !storage.empty() && !before(pointer, storage.data()) && before(pointer, storage.data() + storage.size());
}

// Which of the material's light arrays holds the pointer, or -1.
int OwningArray(const float* pointer, Material& material)
{
    for (size_t i = 0; i < MaterialEffect::kLightArrayCount; ++i)
        if (Inside(pointer, material.GetEffect().GetLightArray(i)))
            return static_cast<int>(i);
    return -1;
}

// The per-light technique and the ambient technique of a material, where its arrays are bound.
std::vector<Technique*> TechniquesOf(Material& material)
{
    std::vector<Technique*> techniques;
    for (std::int32_t i = 0; i < material.GetEffect().GetTechniqueCount(); ++i)
        techniques.push_back(&material.GetEffect().GetTechnique(i));
    techniques.push_back(material.GetEffect().GetAmbientTechnique());
    return techniques;
}

class MaterialCopyLightArraysTest : public MaterialDeviceTest
{
  protected:
    void SetUp() override
    {
        MaterialDeviceTest::SetUp();
        WriteEffectFile(kLitFile, ArrayEffect("ArrayCopy", "OmniPass"));
        WriteEffectFile(kAmbientFile, ArrayEffect("ArrayCopyAmbient", "Ambient"));
        ReleaseEffectManager();
        GetEffectManager(&storage);
        scene.lights = {PointLight(10, 20, 30, 100), PointLight(-5, 6, -7, 40)};
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {1, 1, 1, 1};
        light.Range = 100;
        light.Attenuation0 = 1;
        SetLight(0, light);
    }
    void TearDown() override
    {
        MaterialDeviceTest::TearDown();
        std::remove(kLitFile);
        std::remove(kAmbientFile);
    }

    // The pixel shader constants the pass just applied, four floats a register.
    std::vector<float> Uploaded()
    {
        std::vector<float> constants(4 * kCapacity * std::size(kArrayNames));
        device->GetPixelShaderConstantF(0, constants.data(), static_cast<UINT>(constants.size() / 4));
        return constants;
    }

    WorkingFolderStorage storage{{kLitFile, kAmbientFile}};
    FakeScene scene;
    TestPackage package;
};

} // namespace

TEST_F(MaterialCopyLightArraysTest, ACopysArrayVariablesPointIntoItsOwnArraysAndOutliveTheSource)
{
    std::unique_ptr<Material> source = package.Make("Source", {{"Diffuse", 0xFF808080, 0, 0}});
    source->GetEffect().SetEffectNamePattern("ArrayCopy");
    source->GetEffect().SetAmbientEffectNamePattern("ArrayCopyAmbient");
    ASSERT_EQ(2, source->GetPassCount()) << "one ambient pass and one pass for the one enabled light";
    ASSERT_TRUE(source->GetEffect().IsPerLight());

    // What each technique's arrays hold, as the source wrote them for two lights.
    std::map<std::string, std::vector<float>> written[2];
    for (size_t t = 0; t < 2; ++t)
    {
        Technique& technique = *TechniquesOf(*source)[t];
        for (const char* name : kArrayNames)
        {
            const EffectVariablePtr& variable = technique.GetVariable(name);
            ASSERT_EQ(TVVectorArray, variable->GetKind()) << name;
            ASSERT_NE(nullptr, variable->GetVectorArray()) << name;
            ASSERT_EQ(kCapacity, variable->GetVectorArrayCount()) << name << ": two lights fill every array";
            ASSERT_NE(-1, OwningArray(variable->GetVectorArray(), *source)) << name;
            written[t][name].assign(variable->GetVectorArray(), variable->GetVectorArray() + 4 * kCapacity);
        }
    }

    // The source's choice now finds nothing: its copy keeps the techniques it copied, arrays and all.
    source->GetEffect().SetEffectNamePattern("NoSuchEffect");
    source->MarkDirty();
    std::unique_ptr<Material> copy(source->Clone("Copy"));
    const std::vector<Technique*> techniques = TechniquesOf(*copy);
    ASSERT_EQ(2u, techniques.size());
    size_t checked = 0;
    for (size_t t = 0; t < 2; ++t)
    {
        for (const auto& [name, slot] : techniques[t]->GetVariables())
        {
            if (!slot.variable || slot.variable->GetKind() != TVVectorArray || !slot.variable->GetVectorArray())
                continue;
            const float* elements = slot.variable->GetVectorArray();
            EXPECT_EQ(-1, OwningArray(elements, *source)) << name << " still shows the source's storage";
            EXPECT_NE(-1, OwningArray(elements, *copy)) << name << " shows no array of the copy";
            EXPECT_EQ(kCapacity, slot.variable->GetVectorArrayCount()) << name;
            if (OwningArray(elements, *copy) != -1)
            {
                EXPECT_EQ(written[t][name], std::vector<float>(elements, elements + 4 * kCapacity)) << name;
            }
            ++checked;
        }
    }
    EXPECT_EQ(2 * std::size(kArrayNames), checked);

    // No light manager now: the copy's update writes no array, and what its passes upload is what it holds.
    scene.hasLightManager = false;
    PoisonedFrees poison;
    source.reset();
    ASSERT_EQ(2, copy->GetPassCount());
    for (int pass = 0; pass < 2; ++pass)
    {
        device->SetPixelShader(nullptr);
        ASSERT_EQ(S_OK, copy->BeginPass(device, pass)) << pass;
        const std::vector<float> uploaded = Uploaded();
        const auto& expected = written[pass == 0 ? 1 : 0];
        for (size_t i = 0; i < std::size(kArrayNames); ++i)
        {
            const std::vector<float> registers(uploaded.begin() + std::ptrdiff_t(i * 4 * kCapacity),
                                               uploaded.begin() + std::ptrdiff_t((i + 1) * 4 * kCapacity));
            EXPECT_EQ(expected.at(kArrayNames[i]), registers)
                << (pass == 0 ? "ambient pass: " : "light pass: ") << kArrayNames[i];
        }
    }
    EXPECT_TRUE(PoisonedFrees::Untouched());
}
