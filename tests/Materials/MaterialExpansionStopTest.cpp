// An expansion cut off by the moment (a machine busy elsewhere) spends only its own material; one cut off by its
// script is not run again with the same values, unless the cache already holds what those values compile to.
#include "Effects/EffectScriptLines.h"
#include "Effects/MemoryStorage.h"
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>
#include <windows.h>

extern "C" {
#include <lua.h>
}

#include <memory>
#include <string>
#include <vector>

namespace
{

// Checks what a stopped script expansion costs the materials that come after it. Each test runs on
// a fresh effect manager that reads small script effects from memory, and the scripts call Stall
// and Runaway, whose countdowns a test sets just before the material that is to be stopped. Asking
// for the pass count starts the expansion. The scripts log a word of their own, so counting log
// lines shows how often they really ran, and the stop and skip lines show why a material got no
// passes.
const char kSkipped[] = "already ran out of its script budget with these values; not run again\n";
// One pass, so a material whose script gets as far as this line reports a pass count of 1.
const char kTechnique[] = "print('<Technique><Name>T</Name><Pass/></Technique>')";

// The parts are pasted in without escaping, although the scripts print markup themselves.
std::string MetaEffect(const std::string& name, const std::string& maps, const std::string& code)
{
    return "<?xml version=\"1.0\"?>\n<Effect>\n  <Name>" + name + "</Name>\n  <Condition>" + maps +
           "</Condition>\n  <lua>" + code + "</lua>\n</Effect>";
}

// Calls of Stall() that hold the script past the expansion's deadline, as a machine busy elsewhere would; calls of
// Runaway() that say yes. Counted down.
int g_Stalls = 0;
int g_Runaways = 0;

int Stall(lua_State*)
{
    if (g_Stalls > 0)
    {
        --g_Stalls;
        // Sleeping uses up time but no script instructions or memory, so only the deadline can
        // stop the script. The extra 300 ms put the wake-up clearly past it.
        Sleep(DWORD(EffectScriptBudget::kMaxTime.count()) + 300);
    }
    return 0;
}

int Runaway(lua_State* L)
{
    // The answer is pushed before the count goes down: with a count of 1 the first call says yes
    // and the second no.
    lua_pushboolean(L, g_Runaways > 0);
    if (g_Runaways > 0)
        --g_Runaways;
    return 1;
}

class MaterialExpansionStopTest : public MaterialDeviceTest
{
  protected:
    void SetUp() override
    {
        MaterialDeviceTest::SetUp();
        const std::string diffuse = "<Texture>Diffuse</Texture>";
        // Stall comes before the variable is read and before anything is logged, so a script
        // stopped by it leaves no "main" line.
        storage.Add("STALLMAIN.XML",
                    MetaEffect("StallMain", diffuse,
                               "Stall() local i = Variable.DiffuseTexCoordIndex PrintToLog('main ' .. i) " +
                                   std::string(kTechnique)));
        // This effect has no script, so for a per-light material only the ambient expansion can be
        // stopped.
        storage.Add("OMNI.XML", "<?xml version=\"1.0\"?>\n<Effect><Name>StopOmni</Name><Condition>"
                                "<Texture>Diffuse</Texture><Texture>Bump</Texture></Condition>"
                                "<Technique><Name>OmniPass</Name><Pass/></Technique></Effect>");
        storage.Add("STALLAMBIENT.XML",
                    MetaEffect("BasicStallAmbient", diffuse,
                               "Stall() local i = Variable.BumpTexCoordIndex PrintToLog('ambient ' .. i) " +
                                   std::string(kTechnique)));
        // Each runaway script logs before it loops, so the number of "runaway" lines is the number
        // of times it was started. This one spends nothing but instructions.
        storage.Add("RUNAWAYINSTRUCTIONS.XML",
                    MetaEffect("RunawayInstructions", diffuse, "PrintToLog('runaway') while true do end"));
        // The search for a letter that is not there goes through ten million characters on each
        // turn, so nearly all the time passes inside the library and few script instructions are
        // counted.
        storage.Add("RUNAWAYLIBRARY.XML", MetaEffect("RunawayLibrary", diffuse,
                                                     "PrintToLog('runaway') local s = string.rep('a', 1e7) "
                                                     "while true do s:find('b', 1, true) end"));
        // The string doubles on every turn, so memory runs out after few instructions: 20 turns
        // already make 1,048,576 characters.
        storage.Add(
            "RUNAWAYMEMORY.XML",
            MetaEffect("RunawayMemory", diffuse, "PrintToLog('runaway') local s = 'x' while true do s = s .. s end"));
        storage.Add("BASICRUNAWAYAMBIENT.XML",
                    MetaEffect("BasicRunawayAmbient", diffuse, "PrintToLog('runaway') while true do end"));
        // Whether this script runs away depends on a call and not on a value it reads, so the same
        // source with the same values can succeed once and be stopped the next time.
        storage.Add(
            "SOMETIMES.XML",
            MetaEffect("Sometimes", diffuse,
                       "PrintToLog('sometimes') if Runaway() then local s = 'x' while true do s = s .. s end end " +
                           std::string(kTechnique)));
        // The old manager has to go first so that a new one is made on this storage. The functions
        // are registered on the new manager's script state, before any material can start a script
        // that calls them.
        ReleaseEffectManager();
        manager = GetEffectManager(&storage);
        manager->GetScriptState().RegisterFunction(&Stall, "Stall");
        manager->GetScriptState().RegisterFunction(&Runaway, "Runaway");
        g_Stalls = 0;
        g_Runaways = 0;
    }
    void TearDown() override
    {
        // Cleared here too, so a count left over by a failed test cannot hold up a script that
        // runs later.
        g_Stalls = 0;
        g_Runaways = 0;
        MaterialDeviceTest::TearDown();
    }

    std::unique_ptr<Material> MakeMain(const std::string& name, const char* pattern)
    {
        // The only map uses coordinate index 0, which is the 0 in the "main 0" log lines. The
        // pattern is set before the first GetPassCount, which makes the choice.
        std::unique_ptr<Material> material = package.Make(name, {{"Diffuse", 0xFF808080, 0, 0}});
        material->GetEffect().SetEffectNamePattern(pattern);
        return material;
    }
    // A per-light material whose ambient effect is the given one.
    std::unique_ptr<Material> MakePerLight(const std::string& name, const char* ambientPattern)
    {
        // The bump map makes the effect with the OmniPass technique match, and its coordinate
        // index 1 is what the ambient script logs.
        std::unique_ptr<Material> material =
            package.Make(name, {{"Diffuse", 0xFF808080, 0, 0}, {"Bump", 0xFF8080FF, 1, 0}});
        material->GetEffect().SetEffectNamePattern("StopOmni");
        material->SetAmbientEffectPattern(ambientPattern);
        return material;
    }
    // GetPassCount has to run first, as it makes the choice the ambient technique comes from. A
    // result of -1 means there is no ambient technique, 0 that there is one without passes.
    static int AmbientPassCount(Material& material)
    {
        material.GetPassCount();
        Technique* ambient = material.GetAmbientTechnique();
        return ambient ? ambient->GetPassCount() : -1;
    }

    // The manager is given the address of this storage, so the storage has to stay alive for as
    // long as the manager reads from it.
    MemoryStorage storage;
    EffectManager* manager = nullptr;
    TestPackage package;
};

} // namespace

TEST_F(MaterialExpansionStopTest, ARoundHeldUpPastTheDeadlineSpendsOneMaterialAndNotTheNext)
{
    g_Stalls = 1;
    LogWatch watch;
    std::unique_ptr<Material> held = MakeMain("Held", "StallMain");
    EXPECT_EQ(0, held->GetPassCount()) << "stopped in its first round, before it printed its technique";
    // The held material used up the only stall, so the next ones run the same script at full
    // speed.
    EXPECT_EQ(0, g_Stalls);
    std::unique_ptr<Material> next = MakeMain("Next", "StallMain");
    EXPECT_EQ(1, next->GetPassCount());
    std::unique_ptr<Material> last = MakeMain("Last", "StallMain");
    EXPECT_EQ(1, last->GetPassCount());
    const std::string log = watch.Added();
    EXPECT_EQ(1u, CountOf(log, kTimeLine)) << log;
    EXPECT_EQ(0u, CountOf(log, kSkipped)) << log;
    // Two later materials with two rounds each give 4 lines. The held one adds none, because it
    // was stopped before its PrintToLog.
    EXPECT_EQ(4u, CountOf(log, "- main 0 ")) << "the later materials ran both their rounds: " << log;
}

TEST_F(MaterialExpansionStopTest, AnAmbientExpansionHeldUpPastTheDeadlineSpendsOneMaterialAndNotTheNext)
{
    g_Stalls = 1;
    LogWatch watch;
    std::unique_ptr<Material> held = MakePerLight("Held", "BasicStallAmbient");
    // The result is 0 and not -1: the ambient technique is there, but the stopped expansion gave
    // it no passes.
    EXPECT_EQ(0, AmbientPassCount(*held));
    EXPECT_EQ(0, g_Stalls);
    std::unique_ptr<Material> next = MakePerLight("Next", "BasicStallAmbient");
    EXPECT_EQ(1, AmbientPassCount(*next));
    const std::string log = watch.Added();
    EXPECT_EQ(1u, CountOf(log, kTimeLine)) << log;
    EXPECT_EQ(0u, CountOf(log, kSkipped)) << log;
    EXPECT_EQ(1u, CountOf(log, "- ambient 1 ")) << log;
}

TEST_F(MaterialExpansionStopTest, ARunawayScriptRunsOncePerSourceAndValues)
{
    const struct
    {
        const char* pattern;
        bool ambient;
    } cases[] = {
        {"RunawayInstructions", false},
        {"RunawayLibrary", false},
        {"RunawayMemory", false},
        {"BasicRunawayAmbient", true},
    };
    for (const auto& c : cases)
    {
        LogWatch watch;
        std::vector<std::unique_ptr<Material>> materials;
        // The three materials differ in name only. The first is stopped and the other two are
        // skipped, so the record of a spent script depends on its source and values and not on the
        // material.
        for (int i = 0; i < 3; ++i)
        {
            const std::string name = std::string(c.pattern) + std::to_string(i);
            materials.push_back(c.ambient ? MakePerLight(name, c.pattern) : MakeMain(name, c.pattern));
            EXPECT_EQ(0, c.ambient ? AmbientPassCount(*materials.back()) : materials.back()->GetPassCount())
                << c.pattern << " " << i;
        }
        const std::string log = watch.Added();
        EXPECT_EQ(1u, CountOf(log, "- runaway ")) << c.pattern << ": " << log;
        EXPECT_EQ(1u, CountOf(log, "; stopped")) << c.pattern << ": " << log;
        EXPECT_EQ(2u, CountOf(log, kSkipped)) << c.pattern << ": " << log;
    }
}

TEST_F(MaterialExpansionStopTest, ASpentRecordYieldsToWhatTheCacheHoldsForTheValues)
{
    LogWatch watch;
    std::unique_ptr<Material> first = MakeMain("First", "Sometimes");
    EXPECT_EQ(1, first->GetPassCount());
    // The same script and values run away once: the record says so, but the cache already holds their effect.
    g_Runaways = 1;
    std::unique_ptr<Material> runaway = MakeMain("Runaway", "Sometimes");
    EXPECT_EQ(0, runaway->GetPassCount());
    // The script did run again although an effect for these values was already cached: a cached
    // effect alone does not keep it from starting.
    EXPECT_EQ(0, g_Runaways);
    std::unique_ptr<Material> later = MakeMain("Later", "Sometimes");
    EXPECT_EQ(1, later->GetPassCount());
    const std::string log = watch.Added();
    // The first material and the stopped one ran the script. The later one finds the record of the
    // stop, but gets its pass from the cache and neither runs the script nor logs a skip.
    EXPECT_EQ(2u, CountOf(log, "- sometimes ")) << "the later material took the cached effect: " << log;
    EXPECT_EQ(1u, CountOf(log, "; stopped")) << log;
    EXPECT_EQ(0u, CountOf(log, kSkipped)) << log;
}
