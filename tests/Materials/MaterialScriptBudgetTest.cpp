// Meta effects whose scripts run away: one material's expansion stops at its budget, and the others go on.
#include "Effects/MemoryStorage.h"
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace
{

std::string MetaEffect(const std::string& name, const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<Effect>\n  <Name>" + name +
           "</Name>\n  <Condition><Texture>Diffuse</Texture></Condition>\n" + body + "\n</Effect>";
}

// The blocks print the technique; stopped before they print it, they leave none.
const std::string kRunawayBlock = "  <lua>local t = '<Technique><Name>T</Name><Pass/></Technique>' ";

const char* const kGoodEffect = R"XML(<?xml version="1.0"?>
<Effect>
  <Name>ScriptGood</Name>
  <Condition><Texture>Diffuse</Texture></Condition>
  <Technique>
    <Name>Good</Name>
    <Pass>
      <RenderState State="TextureFactor" Value="<lua>print(Variable.DiffuseTexCoordIndex + 5)</lua>"/>
    </Pass>
  </Technique>
</Effect>)XML";

class MaterialScriptBudgetTest : public MaterialDeviceTest
{
  protected:
    void SetUp() override
    {
        MaterialDeviceTest::SetUp();
        ReleaseEffectManager();
        storage.Add("FLOOD.XML",
                    MetaEffect("ScriptFlood", kRunawayBlock +
                                                  "local s = string.rep('x', 8e6) for i = 1, 1e9 do print(s) end "
                                                  "print(t)</lua>"));
        storage.Add("NAMES.XML",
                    MetaEffect("ScriptNames",
                               kRunawayBlock + "for i = 1, 1e9 do local x = Variable['v' .. i] end print(t)</lua>"));
        // A new name every round, then an endless loop, in three blocks.
        std::string rounds;
        for (int block = 0; block < 3; ++block)
            rounds += kRunawayBlock + "local v = Variable['t' .. os.clock()] while true do end print(t)</lua>\n";
        storage.Add("ROUNDS.XML", MetaEffect("ScriptRounds", rounds));
        // One call of the string library that would run for ages, as the player would meet it at start-up.
        storage.Add(
            "SEARCH.XML",
            MetaEffect("ScriptSearch", kRunawayBlock + "string.find(string.rep('a', 2e4), '.-.-.-b') print(t)</lua>"));
        storage.Add("GOOD.XML", kGoodEffect);
        GetEffectManager(&storage);
    }

    static size_t CountOf(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }

    MemoryStorage storage;
};

} // namespace

TEST_F(MaterialScriptBudgetTest, RunawayScriptsEndTheirOwnExpansionOnly)
{
    const struct
    {
        const char* what;
        const char* pattern;
        const char* logged;
        // The clock, which a slow machine reaches before the steps run out.
        const char* orLogged = nullptr;
    } cases[] = {
        {"printing a long text over and over", "ScriptFlood",
         "Error: effect script used more than 32 MB of memory; stopped"},
        {"reading missing names in a loop", "ScriptNames",
         "Error: effect script used more than 32 MB of memory; stopped"},
        {"a new name every round, then an endless loop", "ScriptRounds", "Error: effect script ran"},
        {"a string search without end", "ScriptSearch",
         "Error: effect script spent more than 200000000 steps in library calls; stopped",
         "Error: effect script ran longer than 2000 ms; stopped"},
    };
    TestPackage package;
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    for (const auto& c : cases)
    {
        LogWatch watch;
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Material> runaway = package.Make("Runaway", {{"Diffuse", 0xFF808080, 0, 0}});
        runaway->GetEffect().SetEffectNamePattern(c.pattern);
        EXPECT_EQ(0, runaway->GetPassCount()) << c.what << ": stopped before it printed its technique";
        EXPECT_EQ(nullptr, runaway->GetTechnique()) << c.what;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // One deadline of 2 s for every block of every round; the rest leaves room for a loaded machine.
        EXPECT_LT(seconds, 6.0) << c.what;
        const std::string log = watch.Added();
        EXPECT_TRUE(log.find(c.logged) != std::string::npos ||
                    (c.orLogged && log.find(c.orLogged) != std::string::npos))
            << c.what << ": " << log;
        EXPECT_EQ(1u, CountOf(log, "; stopped")) << c.what << ": one line names the limit that ended it";
        EXPECT_TRUE(runaway->GetValues().empty()) << c.what << ": the names of a cut-off expansion are not kept";
        EXPECT_TRUE(runaway->GetStaticVariables().empty()) << c.what;

        // Another material expands its own meta effect as ever.
        std::unique_ptr<Material> good = package.Make("Good", {{"Diffuse", 0xFF808080, 1, 0}});
        good->GetEffect().SetEffectNamePattern("ScriptGood");
        ASSERT_EQ(1, good->GetPassCount()) << c.what;
        cache->PushStates();
        ASSERT_EQ(S_OK, good->BeginPass(device, 0)) << c.what;
        EXPECT_EQ(6u, cache->GetRenderState(D3DRS_TEXTUREFACTOR)) << c.what << ": the script saw set 1";
        cache->PopStates();
    }
}
