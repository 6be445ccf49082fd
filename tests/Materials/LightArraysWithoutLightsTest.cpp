// The light arrays once every light of the scene is switched off, and the light terms whose formula divides by a
// light's zero, tiny, infinite or NaN value.
#include "Engine/Light.h"
#include "Engine/LightManager.h"
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"

#include <d3dx9math.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{

using LightArraysWithoutLightsTest = MaterialDeviceTest;

const char* const kArrayNames[] = {"LightPosition",        "LightRangeValues",      "LightMaterialAmbient",
                                   "LightMaterialDiffuse", "LightMaterialSpecular", "LightRange",
                                   "LightDirection",       "ShaderLightParameters"};

} // namespace

TEST_F(LightArraysWithoutLightsTest, EveryLightSwitchedOffLeavesNoLitElementBehind)
{
    std::unique_ptr<Light> sun = MakeSceneLight("Sun", 10, 300, 0.5f);
    std::unique_ptr<Light> lamp = MakeSceneLight("Lamp", 20, 40, 0.5f);
    auto manager = std::make_unique<LightManager>();
    manager->AddLight(sun.get());
    manager->AddLight(lamp.get());
    manager->Apply();
    D3DMATERIAL9 colours = {};
    colours.Diffuse = colours.Ambient = colours.Specular = {1, 1, 1, 1};
    device->SetMaterial(&colours);

    Material material;
    Technique technique;
    for (const char* name : kArrayNames)
        technique.DeclareVariable(name, 0, "", "", "", "");
    BindStandardEffectVariables(material.GetEffect(), technique);
    const float seed[4] = {};
    for (const char* name : kArrayNames)
    {
        // Declared as arrays of four, as a Float4Array constant of that size would declare them.
        technique.GetVariable(name)->SetArrayCapacity(4);
        technique.GetVariable(name)->SetVectorArray(seed, 0);
    }
    UpdateStandardEffectVariables(material.GetEffect(), 0);
    const struct
    {
        const char* name;
        std::uint32_t lit;
        std::uint32_t dark;
    } counts[] = {
        // Capacity-long arrays keep their length and show unlit elements; the light-counted ones show none, except
        // the range values, which are not written at all without a light.
        {"LightPosition", 4, 4},        {"LightRangeValues", 2, 2},      {"LightMaterialAmbient", 2, 0},
        {"LightMaterialDiffuse", 4, 4}, {"LightMaterialSpecular", 2, 0}, {"LightRange", 4, 4},
        {"LightDirection", 4, 4},       {"ShaderLightParameters", 2, 0},
    };
    for (const auto& c : counts)
        ASSERT_EQ(c.lit, technique.GetVariable(c.name)->GetVectorArrayCount()) << c.name << " with two lights";
    ExpectVector4({1, 1, 1, 1}, technique.GetVariable("LightMaterialSpecular")->GetVectorArray() + 4);

    sun->SetEnabled(false);
    lamp->SetEnabled(false);
    manager->Apply();
    size_t active = 99;
    ASSERT_TRUE(StandardVariableSource::GetCurrent()->GetActiveLightCount(&active));
    ASSERT_EQ(0u, active) << "the light manager publishes no active light";
    UpdateStandardEffectVariables(material.GetEffect(), 0);
    for (const auto& c : counts)
        EXPECT_EQ(c.dark, technique.GetVariable(c.name)->GetVectorArrayCount()) << c.name << " with every light off";
    const float* positions = technique.GetVariable("LightPosition")->GetVectorArray();
    for (int i = 0; i < 4; ++i)
        ExpectVector4({FLT_MAX, FLT_MAX, FLT_MAX, 0}, positions + 4 * i);
    const float* diffuse = technique.GetVariable("LightMaterialDiffuse")->GetVectorArray();
    for (int i = 0; i < 4; ++i)
        ExpectVector4({0, 0, 0, 0}, diffuse + 4 * i);
    // The range values keep the last lit frame's, as nothing is written for them.
    ExpectVector4({1, 0.5f, 0, 0.08f}, technique.GetVariable("LightRangeValues")->GetVectorArray());
}

TEST(LightTermStandIns, DivisorsNearZeroKeepTheirSign)
{
    const struct
    {
        float range, smoothing;
        float expected[4];
    } cases[] = {
        {50.0f, 10.0f, {-0.02f, -0.1f, 6.0f, 1.0f / 6.0f}},
        // -1 / r for a tiny negative range heads for +infinity: its stand-in is positive too.
        {-1e-7f, 4.0f, {1e6f, -0.25f, float(1.0 - 1e-6 / 4.0), float(1.0 / (1.0 - 1e-6 / 4.0))}},
        {-0.0f, 4.0f, {1e6f, -0.25f, float(1.0 - 1e-6 / 4.0), float(1.0 / (1.0 - 1e-6 / 4.0))}},
        {0.0f, 4.0f, {-1e6f, -0.25f, float(1.0 + 1e-6 / 4.0), float(1.0 / (1.0 + 1e-6 / 4.0))}},
        {50.0f, -1e-7f, {-0.02f, 1e6f, float(1.0 - 50.0 / 1e-6), float(1.0 / (1.0 - 50.0 / 1e-6))}},
    };
    for (const auto& c : cases)
    {
        float out[4];
        GetShaderLightParameters(c.range, c.smoothing, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(c.expected[i], out[i]) << c.range << ", " << c.smoothing << " [" << i << "]";
    }
}

TEST(LightTermStandIns, InfinitiesGiveTheFormulasLimitAndNaNIsNamed)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    {
        LogWatch log;
        EXPECT_EQ(0.0f, GetLightRangeTerm(inf)) << "0.04 / infinity";
        EXPECT_EQ(0.0f, GetLightRangeTerm(-inf));
        EXPECT_FLOAT_EQ(0.2f, GetLightRangeTerm(0.2f));
        EXPECT_EQ(std::string::npos, log.Added().find("Error")) << log.Added();
    }
    {
        LogWatch log;
        EXPECT_FLOAT_EQ(1e30f, GetLightRangeTerm(nan)) << "NaN keeps the stand-in";
        EXPECT_NE(std::string::npos,
                  log.Added().find("Error: a light's linear attenuation is NaN; the shaders get a finite stand-in"))
            << log.Added();
        EXPECT_EQ(std::string::npos, log.Added().find("is 0")) << log.Added();
    }
    EXPECT_FLOAT_EQ(1e30f, GetLightRangeTerm(0.0f));
    EXPECT_FLOAT_EQ(-1e30f, GetLightRangeTerm(-0.0f)) << "0.04 / -0 heads for -infinity";

    const struct
    {
        float range, smoothing;
        float expected[4];
    } cases[] = {
        // An unlimited range: nothing fades (-1 / r is 0) and the ratio is the largest float instead of infinity.
        {inf, 4.0f, {0.0f, -0.25f, FLT_MAX, 0.0f}},
        {-inf, 4.0f, {0.0f, -0.25f, -FLT_MAX, 0.0f}},
        // An unlimited smoothing: r / s is 0.
        {50.0f, inf, {-0.02f, 0.0f, 1.0f, 1.0f}},
        // Both unlimited: the range decides, as it does against any finite smoothing.
        {inf, inf, {0.0f, 0.0f, FLT_MAX, 0.0f}},
    };
    for (const auto& c : cases)
    {
        LogWatch log;
        float out[4];
        GetShaderLightParameters(c.range, c.smoothing, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(c.expected[i], out[i]) << c.range << ", " << c.smoothing << " [" << i << "]";
        EXPECT_EQ(std::string::npos, log.Added().find("Error")) << log.Added();
    }
    {
        LogWatch log;
        float out[4];
        GetShaderLightParameters(nan, 4.0f, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isfinite(out[i])) << i;
        EXPECT_FLOAT_EQ(-1e6f, out[0]);
        EXPECT_NE(std::string::npos, log.Added().find("Error: a light's shader range is NaN")) << log.Added();
    }
}
