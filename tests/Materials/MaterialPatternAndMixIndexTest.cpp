// What a material's failed effect choices log for name patterns of any length, and which diffuse-mix indices the
// settings give for numbers at and past the 32-bit range.
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class MaterialPatternLineTest : public MaterialDeviceTest
{
};

std::string PatternOf(size_t length)
{
    std::string pattern = "NoSuchEffect";
    pattern.resize(length, 'x');
    return pattern;
}

} // namespace

TEST_F(MaterialPatternLineTest, FailedChoicesQuoteALongPatternByItsHeadAndLength)
{
    TestPackage package;
    const struct
    {
        size_t length;
        bool whole;
    } cases[] = {{40, true}, {2048, true}, {2049, false}, {100000, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        const std::string pattern = PatternOf(c.length);
        const std::string quoted =
            c.whole ? "\"" + pattern + "\""
                    : "\"" + pattern.substr(0, 64) + "...\" (" + std::to_string(c.length) + " characters)";

        std::unique_ptr<Material> plain = package.Make("Plain", {{"Diffuse", 0xFF808080, 0, 0}});
        plain->GetEffect().SetEffectNamePattern(pattern);
        LogWatch log;
        EXPECT_EQ(0, plain->GetPassCount());
        const std::string added = log.Added();
        EXPECT_NE(std::string::npos,
                  added.find("Plain: FAILED to find suitable effect " + quoted + " with maps: Diffuse\n"))
            << added.substr(0, 400);
        if (!c.whole)
        {
            EXPECT_EQ(std::string::npos, added.find(pattern.substr(0, 65))) << "the whole pattern is in the log";
        }

        // A diffuse and bump material draws per light and looks for its ambient effect by the ambient pattern.
        std::unique_ptr<Material> rock =
            package.Make("Rock", {{"Diffuse", 0xFF808080, 0, 0}, {"Bump", 0xFF8080FF, 0, 0}});
        rock->SetAmbientEffectPattern(pattern.c_str());
        LogWatch ambientLog;
        rock->GetPassCount();
        ASSERT_TRUE(rock->IsPerLight());
        const std::string ambientAdded = ambientLog.Added();
        EXPECT_NE(std::string::npos,
                  ambientAdded.find("Rock: FAILED to find suitable ambient effect " + quoted + " with maps: Diffuse\n"))
            << ambientAdded.substr(0, 400);
        if (!c.whole)
        {
            EXPECT_EQ(std::string::npos, ambientAdded.find(pattern.substr(0, 65)));
        }
    }
}

TEST_F(MaterialPatternLineTest, MixIndicesAtTheEdgesOfTheIntRange)
{
    TestPackage package;
    const struct
    {
        const char* index;
        std::int32_t expected;
    } cases[] = {
        // Floating-point numbers truncate toward zero while that fits; 2^31 and more in magnitude give 0.
        {"2147483647.5", 2147483647},
        {"2147483648.0", 0},
        {"-2147483647.9", -2147483647},
        {"-2147483648.0", 0},
        {"1e300", 0},
        {"-1e300", 0},
        {"-0.7", 0},
        // Integers are clamped to the range.
        {"2147483647", 2147483647},
        {"5000000000", 2147483647},
        {"-5000000000", -2147483647 - 1},
        {"18446744073709551615", 2147483647},
    };
    for (const auto& c : cases)
    {
        ScenePack::Material& record =
            package.AddMaterial("Mix", {{"Diffuse", 0xFF808080, 0, 0}, {"Light", 0xFF808080, 1, 0}});
        record.set_metadata(std::string(R"({"diffuseMixMode": "ADD", "diffuseMixIndex": )") + c.index + "}");
        std::unique_ptr<Material> material = package.Make(record);
        material->GetPassCount();
        EXPECT_EQ(c.expected, material->GetValues()["MatDiffMixIndex"].value) << c.index;
    }
}
