// The shipped effect library, read from the program's resources as the player reads it: every description loads
// without a message, every meta effect expands for the settings our materials can give, every shader assembles on
// the device, and lookups choose the effects the valley's materials need.
#include "Engine/CMainStorage.h"
#include "Engine/EffectManager.h"
#include "Engine/EffectXmlReader.h"
#include "Support/LogWatch.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

size_t CountOf(const std::string& text, const std::string& word)
{
    size_t count = 0;
    // Goes on one character after each hit, so overlapping hits would count too; the tags searched
    // for here cannot overlap.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// Gives each test a device and an effect manager of its own on the main storage. The manager is
// global, so it is released on both sides of a test.
class EffectLibraryTest : public SuiteDeviceTest<64, 64>
{
  protected:
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        // Drops a manager left by earlier code, so the listing and loading that a test checks or
        // times really happen within it.
        ReleaseEffectManager();
        manager = GetEffectManager(Storage::GetMainStorage());
    }
    void TearDown() override { ReleaseEffectManager(); }

    // Reads an expanded or plain text as the material effect would; the messages and the technique count.
    void ReadFully(const std::string& file, const std::string& text, const std::string& settings)
    {
        // Parses into a fresh Effect, so the library's own object is left alone, and then compares
        // the result with a plain count of tags in the text. An element that the reader dropped
        // without a message shows up as a difference.
        Effect effect;
        EffectXmlReader reader;
        reader.Load(text.data(), text.size(), &effect);
        for (const std::string& message : reader.GetMessageList())
            ADD_FAILURE() << file << settings << ": " << message;
        EXPECT_EQ(CountOf(text, "<Technique>"), size_t(effect.GetTechniqueCount())) << file << settings;
        // Guards GetTechnique(0) below. A failed ASSERT leaves only this helper, so the calling
        // test goes on with its next file.
        ASSERT_GT(effect.GetTechniqueCount(), 0) << file;
        const Technique& first = effect.GetTechnique(0);
        size_t shaders = 0;
        for (std::int32_t i = 0; i < first.GetPassCount(); ++i)
            shaders += first.GetPass(i).GetVertexShaders().size() + first.GetPass(i).GetPixelShaders().size();
        // Cut at the first closing tag, the text holds the shaders of the first technique only,
        // matching the passes summed above.
        const std::string firstText = text.substr(0, text.find("</Technique>"));
        // A tag is counted with and without attributes. The closing bracket or blank in the search
        // word keeps longer tag names that begin alike out of the count.
        EXPECT_EQ(CountOf(firstText, "<VertexShader>") + CountOf(firstText, "<VertexShader ") +
                      CountOf(firstText, "<PixelShader>") + CountOf(firstText, "<PixelShader "),
                  shaders)
            << file << settings;
    }

    // Set by SetUp and valid until TearDown releases the manager.
    EffectManager* manager = nullptr;
};

// Every setting a material of ours gives the scripts: coordinate sets 0 and 1, the mix modes and specular powers;
// a variable the text never reads stays 0.
void ForEachSetting(const std::string& text,
                    const std::function<void(const EffectStaticVariables&, const std::string&)>& use)
{
    struct Range
    {
        const char* name;
        std::vector<std::int32_t> values;
    };
    // A text that reads all seven variables gets 2*2*2*2*6*2*3 = 576 settings; one that reads only
    // MatDiffMixType and SpecularPow gets 6*3 = 18.
    const std::vector<Range> ranges = {
        {"DiffuseTexCoordIndex", {0, 1}},  {"BumpTexCoordIndex", {0, 1}},          {"LightTexCoordIndex", {0, 1}},
        {"Diffuse2TexCoordIndex", {0, 1}}, {"MatDiffMixType", {0, 1, 2, 3, 4, 5}}, {"MatDiffMixIndex", {0, 1}},
        {"SpecularPow", {0, 8, 15}},
    };
    std::vector<std::int32_t> values(ranges.size(), 0);
    EffectStaticVariables variables;
    // The map holds pointers into values, so the walk changes a setting by writing the number in
    // place. The vector must not be resized after this, or the pointers would dangle.
    for (size_t i = 0; i < ranges.size(); ++i)
        variables[ranges[i].name] = &values[i];
    // Goes one variable deeper with each call and hands over a complete setting at the end of the
    // list. The settings text collects the choices made, such as " MatDiffMixType=2
    // SpecularPow=8", and serves only to name a failing case.
    std::function<void(size_t, std::string)> walk = [&](size_t index, std::string settings) {
        if (index == ranges.size())
        {
            use(variables, settings);
            return;
        }
        const Range& range = ranges[index];
        // A variable that the text does not mention is passed over with its value at 0, as trying
        // its values would only repeat the same expansion.
        if (text.find(std::string("Variable.") + range.name) == std::string::npos)
        {
            walk(index + 1, settings);
            return;
        }
        for (std::int32_t value : range.values)
        {
            values[index] = value;
            walk(index + 1, settings + " " + range.name + "=" + std::to_string(value));
        }
        values[index] = 0;
    };
    walk(0, "");
}

} // namespace

TEST_F(EffectLibraryTest, EveryFileLoadsExpandsAndAssembles)
{
    // Made before the first lookup, so the check at the end covers the messages of listing,
    // loading and expanding.
    LogWatch watch;
    const auto start = std::chrono::steady_clock::now();
    // The effect found is not used; the lookup makes the manager list its files, which GetFiles
    // then returns.
    manager->FindEffect({}, "BasicEmpty");
    const std::vector<EffectFileEntry>& files = manager->GetFiles();
    ASSERT_EQ(37u, files.size());
    size_t metaEffects = 0;
    size_t expansions = 0;
    // GetEffect is not const while GetFiles gives a const list, so the const is cast away to load
    // the entries in place.
    std::vector<EffectFileEntry>& entries = const_cast<std::vector<EffectFileEntry>&>(files);
    for (EffectFileEntry& entry : entries)
    {
        std::shared_ptr<Effect> effect = entry.GetEffect();
        ASSERT_TRUE(effect) << entry.GetPath();
        // The entry carries a name and textures of its own, which lookups can use; they must agree
        // with what the loaded effect says.
        EXPECT_EQ(entry.GetName(), effect->GetName()) << entry.GetPath();
        std::vector<std::string> condition;
        effect->GetConditionTextures(condition);
        EXPECT_EQ(entry.GetTextures(), condition) << entry.GetPath();
        if (!effect->IsMetaEffect())
        {
            ReadFully(entry.GetPath(), effect->GetMetaText().GetText(), "");
            continue;
        }
        ++metaEffects;
        // Expansions that read the same variables give the same text; each different text is read once.
        std::set<std::string> seen;
        ForEachSetting(effect->GetMetaText().GetText(),
                       [&](const EffectStaticVariables& variables, const std::string& settings) {
                           // Works on a copy, as Update changes the expansion held in the effect
                           // and the library's object should stay as it was loaded.
                           Effect copy = *effect;
                           g_CurrentEffectName = entry.GetPath();
                           const std::set<std::string>& missing = copy.GetMetaText().Update(&variables);
                           // The dereference is reached only when the check fails, that is, when
                           // the set has a first element; for an empty set the message is not
                           // evaluated.
                           EXPECT_TRUE(missing.empty()) << entry.GetPath() << " reads " << *missing.begin();
                           ++expansions;
                           // insert reports true only for a text not seen before, so repeated
                           // expansions are counted above but not parsed again.
                           if (seen.insert(copy.GetMetaText().GetResult()).second)
                               ReadFully(entry.GetPath(), copy.GetMetaText().GetResult(), settings);
                       });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ measured ] listing, reading and %zu expansions of the library: %.2f s\n", expansions, seconds);
    // With 37 files in all, 25 are plain effects. Adding or removing an effect in the library
    // means changing these numbers too.
    EXPECT_EQ(12u, metaEffects);
    const std::string log = watch.Added();
    EXPECT_EQ(std::string::npos, log.find("Error")) << log.substr(0, 2000);
    EXPECT_EQ(std::string::npos, log.find("Messages on load")) << log.substr(0, 2000);
}

TEST_F(EffectLibraryTest, StartUpReadsTheWholeLibraryOnce)
{
    // What a scene start pays: listing, reading every description and one expansion and compile of every meta
    // effect. Measured for the record, not asserted.
    const auto start = std::chrono::steady_clock::now();
    manager->FindEffect({}, "BasicEmpty");
    std::int32_t zero = 0;
    // All seven names point to the same zero, which gives each meta effect a single expansion.
    const EffectStaticVariables variables = {{"DiffuseTexCoordIndex", &zero}, {"BumpTexCoordIndex", &zero},
                                             {"LightTexCoordIndex", &zero},   {"Diffuse2TexCoordIndex", &zero},
                                             {"MatDiffMixType", &zero},       {"MatDiffMixIndex", &zero},
                                             {"SpecularPow", &zero}};
    size_t techniques = 0;
    for (const EffectFileEntry& entry : manager->GetFiles())
    {
        std::shared_ptr<Effect> effect = const_cast<EffectFileEntry&>(entry).GetEffect();
        if (effect->IsMetaEffect())
        {
            // Update has to come first, as it makes the expanded text that CompileExpandedText
            // then compiles. Here the library's own effects are changed, not copies, so their
            // technique count below is that of the compiled text.
            effect->GetMetaText().Update(&variables);
            effect->CompileExpandedText();
        }
        techniques += size_t(effect->GetTechniqueCount());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ measured ] start-up: listing, reading and compiling the %zu effect files: %.3f s\n",
                manager->GetFiles().size(), seconds);
    EXPECT_GE(techniques, manager->GetFiles().size());
}

TEST_F(EffectLibraryTest, LookupsChooseByNameAndMaps)
{
    struct Case
    {
        std::vector<std::string> maps;
        const char* pattern;
        const char* chosen;
    };
    // The maps must match as a set, in any order, and the pattern must match the whole name.
    // Diffuse with Alpha finds BasicDiffuseAlpha under "Basic.*", but nothing under
    // "BasicDiffuse": that effect lacks the Alpha map, and the longer name does not fit the
    // pattern.
    const Case cases[] = {
        {{"Diffuse"}, "Basic.*", "BasicDiffuse"},
        {{}, "Basic.*", "BasicEmpty"},
        {{"Diffuse", "Bump"}, "Basic.*", "BasicDiffuseBumpOmni"},
        {{"Bump", "Diffuse"}, "Basic.*", "BasicDiffuseBumpOmni"},
        {{"Diffuse", "Light"}, "Basic.*", "BasicDiffuseLight"},
        {{"Diffuse", "Alpha"}, "Basic.*", "BasicDiffuseAlpha"},
        {{"Diffuse", "Alpha"}, "BasicDiffuse", "(none)"},
        {{"Diffuse", "Light", "Alpha"}, "Basic.*", "BasicDiffuseAlphaLight"},
        {{"Diffuse", "Bump", "Alpha", "Environment"}, "RiverDiffuseBump", "RiverDiffuseBump"},
        {{"Diffuse", "Bump", "Alpha", "Environment"}, "Basic.*", "(none)"},
        {{"Bump", "Environment"}, ".*", "EnvironmentBump"},
        {{"Diffuse"}, "MatDiffMix_.*", "MatDiffMix_Diffuse"},
        {{"Diffuse", "Light"}, "MatDiffMix_.*", "MatDiffMix_DiffuseLight"},
        {{"Diffuse", "Diffuse2", "Light"}, "MatDiffMix_.*", "MatDiffMix_TwoDiffuseLightNormalZMask"},
        {{"Depth"}, ".*", "WaterDepth"},
        {{"Environment"}, "Basic.*", "BasicEnvironment"},
    };
    for (const Case& c : cases)
    {
        // Null when no effect fits both the maps and the pattern; the table writes this as
        // "(none)".
        Effect* effect = manager->FindEffect(c.maps, c.pattern);
        EXPECT_EQ(c.chosen, effect ? effect->GetName() : std::string("(none)")) << c.pattern;
    }
    // Compares pointers: two patterns that choose the same effect must give the same object and
    // not two copies.
    EXPECT_EQ(manager->FindEffect({"Diffuse"}, "Basic.*"), manager->FindEffect({"Diffuse"}, "BasicDiffuse"));
}

TEST_F(EffectLibraryTest, TheRiverDeclaresTheVariablesTheSceneSets)
{
    Effect* river = manager->FindEffect({"Diffuse", "Bump", "Alpha", "Environment"}, "RiverDiffuseBump");
    ASSERT_NE(nullptr, river);
    ASSERT_GT(river->GetTechniqueCount(), 0);
    const Technique& technique = river->GetTechnique(0);
    EXPECT_EQ("BumpPass", technique.GetName());
    EXPECT_TRUE(technique.NeedsTangents());
    // Asks the first technique for each name. A variable renamed in the effect file fails here,
    // and as the check does not stop the test, one run lists all the names that are missing.
    for (const char* name : {"LightPosition", "BumpTexCoordDispl1", "BumpTexCoordDispl2", "BumpTexCoordDispl3",
                             "BumpTexCoordTile", "FogDensitySquare", "fvDiffuseColor", "SpecularPower", "FresnelPower",
                             "BumpStrength", "fvSpecularColor", "fvFogColor"})
        EXPECT_TRUE(technique.IsVariableUsed(name)) << name;
}
