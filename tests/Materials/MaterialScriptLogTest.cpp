// What a material's meta effect logs over every round of its expansion stays within one share.
#include "Effects/MemoryStorage.h"
#include "MaterialTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

// A module that tells the scripts which round of the expansion runs: each round loads it again.
class RoundStorage : public MemoryStorage
{
  public:
    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        if (name != "ROUND.LUA")
            return MemoryStorage::OpenFile(name);
        ++m_OpenCount;
        m_Round = "Round = " + std::to_string(++m_Rounds);
        return new Storage::CMemoryFile(m_Round.data(), std::int32_t(m_Round.size()));
    }

    int m_Rounds = 0;

  private:
    std::string m_Round;
};

class MaterialScriptLogTest : public MaterialDeviceTest
{
  protected:
    void SetUp() override
    {
        MaterialDeviceTest::SetUp();
        ReleaseEffectManager();
        storage.Add("ROUND.LUA", "");
        // A block that reads a new name each round, prints its technique and then fails: half the share each
        // round, and short enough to compile 64 times far inside the deadline on a slow machine.
        storage.Add("FAILING.XML", "<?xml version=\"1.0\"?>\n<Effect>\n  <Name>ScriptFailing</Name>\n"
                                   "  <Condition><Texture>Diffuse</Texture></Condition>\n"
                                   "  <lua>require('Round') local v = Variable['Name' .. Round] "
                                   "print('<Technique><Name>T</Name><Pass/></Technique>') error('failed') --[[" +
                                       std::string(32 * 1024, 'x') + "]]</lua>\n</Effect>");
        // A technique whose every stage state lacks its attributes: one reader message each, 20,000 of them.
        storage.Add("MESSAGES.XML", "<?xml version=\"1.0\"?>\n<Effect>\n  <Name>ManyMessages</Name>\n"
                                    "  <Condition><Texture>Diffuse</Texture></Condition>\n"
                                    "  <lua>print('<Technique><Name>T</Name><Pass><Stage>' .. "
                                    "string.rep('<TextureStageState/>', 20000) .. '</Stage></Pass></Technique>')"
                                    "</lua>\n</Effect>");
        GetEffectManager(&storage);
    }

    RoundStorage storage;
};

} // namespace

TEST_F(MaterialScriptLogTest, EveryRoundOfAFailingBlockSharesOneLogShare)
{
    TestPackage package;
    LogWatch watch;
    std::unique_ptr<Material> material = package.Make("Failing", {{"Diffuse", 0xFF808080, 0, 0}});
    material->GetEffect().SetEffectNamePattern("ScriptFailing");
    EXPECT_EQ(1, material->GetPassCount()) << "the technique printed before the error is drawn";
    EXPECT_EQ(64, storage.m_Rounds) << "every round read a new name";
    const std::string log = watch.Added();
    // The log file is written in text mode: every line feed lands with a carriage return.
    const size_t growth = log.size() + size_t(std::count(log.begin(), log.end(), '\n'));
    EXPECT_LE(growth, EffectScriptBudget::kMaxLoggedBytes);
    EXPECT_NE(std::string::npos, log.find("Error: effect script logged more than 64 KB; the rest is not logged\n"));
    // The line that ends the rounds is logged after the share is used up.
    EXPECT_NE(std::string::npos,
              log.find("Error: meta effect ScriptFailing of material Failing keeps reading new variables\n"))
        << log.substr(0, 1000);
    EXPECT_EQ(std::string::npos, log.find("; stopped"));
}

TEST_F(MaterialScriptLogTest, TheReaderMessagesOfAnExpandedTextShareOneLogShare)
{
    TestPackage package;
    LogWatch watch;
    std::unique_ptr<Material> material = package.Make("Messages", {{"Diffuse", 0xFF808080, 0, 0}});
    material->GetEffect().SetEffectNamePattern("ManyMessages");
    EXPECT_EQ(1, material->GetPassCount()) << "the messages do not fail the technique";
    const std::string log = watch.Added();
    const size_t growth = log.size() + size_t(std::count(log.begin(), log.end(), '\n'));
    EXPECT_LE(growth, EffectScriptBudget::kMaxLoggedBytes);
    EXPECT_NE(std::string::npos, log.find("Messages on load meta effect ManyMessages:\n"));
    EXPECT_NE(std::string::npos, log.find("Error: TextureStageState needs State and Value.\n"));
    EXPECT_NE(std::string::npos, log.find("Error: effect script logged more than 64 KB; the rest is not logged\n"));
}
