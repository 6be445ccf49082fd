// Each expansion of a material (its rounds and the reader's messages on the text they print) adds at most one share
// to the log, the ambient expansion one of its own, and the line that ends an expansion lands whole.
#include "Effects/EffectScriptLines.h"
#include "Effects/MemoryStorage.h"
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

extern "C" {
#include <lua.h>
}

namespace
{

// Checks how much one expansion may write to the log. The effects are served from memory, and
// their scripts log far more than a share or print a technique that draws thousands of messages
// from the reader. Asking for the pass count runs the expansion, and the tests then compare the
// growth of the log with the limit and count the lines that must land whole. The effect manager
// has to be made anew on the test's storage before a material chooses.
std::string MetaEffect(const std::string& name, const std::string& maps, const std::string& code)
{
    return "<?xml version=\"1.0\"?>\n<Effect>\n  <Name>" + name + "</Name>\n  <Condition>" + maps +
           "</Condition>\n  <lua>" + code + "</lua>\n</Effect>";
}

// Forty of the share's 64 KB logged by the rounds, then a technique whose 20,000 stage states each give the reader
// a message.
std::string LogsThenPrints(const std::string& technique)
{
    // The four lines take 40,000 characters. The reader's message has 48 characters with its line
    // feed, so 20,000 of them would need 960,000 and are certain to overrun what is left.
    return "for i = 1, 4 do PrintToLog(string.rep('p', 10000)) end print('<Technique><Name>" + technique +
           "</Name><Pass><Stage>' .. string.rep('<TextureStageState/>', 20000) .. '</Stage></Pass></Technique>')";
}

// A new number each call: the scripts read a new name in every round.
int g_Next = 0;
int Next(lua_State* L)
{
    // Counted up before it is pushed, so the first call after a reset gives 1 and the counter
    // always equals the number of calls.
    lua_pushnumber(L, ++g_Next);
    return 1;
}

// The limit applies to bytes in the file, so "a\nb\n" counts as 6 and not 4.
size_t FileGrowth(const std::string& log)
{
    // The log file is written in text mode: every line feed lands with a carriage return.
    return log.size() + size_t(std::count(log.begin(), log.end(), '\n'));
}

const std::string kLongEffectName = "LongName" + std::string(600, 'e');
// With the effect's 608 characters, the two names alone put 6,616 characters into the closing
// line.
const std::string kLongMaterialName = "Material" + std::string(6000, 'm');

class MaterialLogShareTest : public MaterialDeviceTest
{
  protected:
    void SetUp() override
    {
        MaterialDeviceTest::SetUp();
        const std::string diffuse = "<Texture>Diffuse</Texture>";
        storage.Add("LOGGING.XML", MetaEffect("Logging", diffuse, LogsThenPrints("T")));
        storage.Add("LOGGINGOMNI.XML",
                    MetaEffect("LoggingOmni", diffuse + "<Texture>Bump</Texture>", LogsThenPrints("OmniPass")));
        storage.Add("BASICLOGGINGAMBIENT.XML", MetaEffect("BasicLoggingAmbient", diffuse, LogsThenPrints("A")));
        // Every round reads a variable nobody has read before, so the expansion never settles and
        // prints no technique. At 2,000 characters a round, 64 rounds log 128,000, about twice the
        // share.
        storage.Add("LONGNAME.XML", MetaEffect(kLongEffectName, diffuse,
                                               "local v = Variable['Name' .. Next()] "
                                               "PrintToLog(string.rep('p', 2000))"));
        ReleaseEffectManager();
        manager = GetEffectManager(&storage);
        manager->GetScriptState().RegisterFunction(&Next, "Next");
    }

    MemoryStorage storage;
    EffectManager* manager = nullptr;
    TestPackage package;
};

} // namespace

TEST_F(MaterialLogShareTest, TheReaderMessagesTakeWhatTheRoundsLeftOfTheShare)
{
    LogWatch watch;
    std::unique_ptr<Material> material = package.Make("Logging", {{"Diffuse", 0xFF808080, 0, 0}});
    material->GetEffect().SetEffectNamePattern("Logging");
    EXPECT_EQ(1, material->GetPassCount());
    const std::string log = watch.Added();
    EXPECT_LE(FileGrowth(log), EffectScriptBudget::kMaxLoggedBytes);
    // Each line holds exactly 10,000 letters and so counts once. Four of them mean that the script
    // ran a single round and none of its output was cut.
    EXPECT_EQ(4u, CountOf(log, std::string(10000, 'p')));
    EXPECT_EQ(1u, CountOf(log, "Messages on load meta effect Logging:\n"));
    EXPECT_LT(0u, CountOf(log, "Error: TextureStageState needs State and Value.\n"));
    EXPECT_EQ(1u, CountOf(log, kLogCapLine)) << "one share, used up once";
}

TEST_F(MaterialLogShareTest, TheAmbientExpansionHasAShareOfItsOwn)
{
    LogWatch watch;
    std::unique_ptr<Material> material =
        package.Make("LoggingOmni", {{"Diffuse", 0xFF808080, 0, 0}, {"Bump", 0xFF8080FF, 1, 0}});
    material->GetEffect().SetEffectNamePattern("LoggingOmni");
    material->SetAmbientEffectPattern("BasicLoggingAmbient");
    // Runs both the main and the ambient expansion, so it has to come before the ambient technique
    // is asked for.
    material->GetPassCount();
    ASSERT_NE(nullptr, material->GetAmbientTechnique());
    EXPECT_EQ(1, material->GetAmbientTechnique()->GetPassCount());
    const std::string log = watch.Added();
    // The bound is two shares, and the cap line is expected twice: the main expansion using up its
    // share must not silence the ambient one.
    EXPECT_LE(FileGrowth(log), 2 * EffectScriptBudget::kMaxLoggedBytes);
    EXPECT_EQ(8u, CountOf(log, std::string(10000, 'p'))) << "both expansions' rounds logged whole";
    EXPECT_EQ(1u, CountOf(log, "Messages on load meta effect LoggingOmni:\n"));
    EXPECT_EQ(1u, CountOf(log, "Messages on load meta effect BasicLoggingAmbient:\n"));
    EXPECT_EQ(2u, CountOf(log, kLogCapLine)) << "each expansion used its share up once";
}

TEST_F(MaterialLogShareTest, TheClosingLineLandsWholeWhateverTheNamesLength)
{
    // The counter outlives a test, so it is reset to make its final value the number of rounds run
    // here.
    g_Next = 0;
    LogWatch watch;
    std::unique_ptr<Material> material = package.Make(kLongMaterialName, {{"Diffuse", 0xFF808080, 0, 0}});
    material->GetEffect().SetEffectNamePattern(kLongEffectName);
    EXPECT_EQ(0, material->GetPassCount());
    EXPECT_EQ(64, g_Next) << "every round read a new name";
    const std::string log = watch.Added();
    // The closing line counts towards the share as well. It has to fit even though the rounds
    // alone logged more than the limit, so room for it must remain when their output is cut.
    EXPECT_LE(FileGrowth(log), EffectScriptBudget::kMaxLoggedBytes);
    EXPECT_EQ(1u, CountOf(log, kLogCapLine));
    // On failure only the last 300 characters are shown. The size is compared first, because the
    // subtraction would wrap around for a shorter log.
    EXPECT_EQ(1u, CountOf(log, "Error: meta effect " + kLongEffectName + " of material " + kLongMaterialName +
                                   " keeps reading new variables\n"))
        << log.substr(log.size() > 300 ? log.size() - 300 : 0);
}
