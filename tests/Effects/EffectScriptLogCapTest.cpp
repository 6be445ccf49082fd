// Everything one expansion writes to the log shares one cap, counted as the bytes the log file gains.
#include "Engine/CLuaMetaText.h"
#include "Engine/EffectManager.h"
#include "EffectScriptLines.h"
#include "MemoryStorage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

// A line of a limit that spends the expansion's budget (a nesting too deep fails its block only).
bool NamesASpentBudget(const std::string& log)
{
    for (const char* limit :
         {"script ran longer than", "script ran more than", "script used more than", "script spent more than"})
        if (log.find(limit) != std::string::npos)
            return true;
    return false;
}

// The log file is written in text mode: every line feed lands with a carriage return.
size_t FileGrowth(const std::string& added)
{
    return added.size() + size_t(std::count(added.begin(), added.end(), '\n'));
}

std::string Repeated(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

class EffectScriptLogCapTest : public testing::Test
{
  protected:
    EffectScriptLogCapTest() : manager(&storage)
    {
        // A module that never compiles, found under many spellings of its name: each is a module of its own.
        storage.Add("BROKENMODULEWITHANAMEASLONGASALINE.LUA", "this is not lua");
    }

    std::string Expand(const std::string& text) { return ExpandMetaText(manager, text); }

    MemoryStorage storage;
    EffectManager manager;
};

// Spelling number i of the module's name: each letter in lower case, upper case or as the point.
const char* const kSpellings =
    "local function Spelling(i) local name = '' for c in ('brokenmodulewithanameaslongasaline'):gmatch('.') do "
    "local k = i % 3 i = (i - k) / 3 name = name .. (k == 0 and c or k == 1 and c:upper() "
    "or '.') end return name end ";

} // namespace

TEST_F(EffectScriptLogCapTest, EveryLineOfAnExpansionCountsAgainstOneShare)
{
    // Each case logs some hundreds of kilobytes in a few thousand lines or fewer, far inside the deadline even on a
    // slow machine; the scripts are not stopped, only their lines beyond the share are dropped.
    struct Case
    {
        const char* what;
        std::string text;
        std::string result;
        const char* line;
    };
    const std::string padding = "--[[" + std::string(1000, '.') + "]]";
    const Case cases[] = {
        {"refused chunks", "<lua>for i = 1, 3000 do load('\\27') end print('done')</lua>", "done",
         "Error: effect script refused a precompiled chunk (load)\n"},
        {"failing blocks logged with their code",
         Repeated("<lua>print('b') error('failed') " + padding + "</lua>", 100), std::string(100, 'b'),
         "Error CLuaMetaText::Update in block:\n"},
        {"modules that do not compile",
         std::string("<lua>") + kSpellings + "for i = 1, 1000 do require(Spelling(i)) end print('done')</lua>", "done",
         "Error LoadLuaLibraries in file 'BROKENMODULEWITHANAMEASLONGASALINE.LUA' = 1 \n"},
        {"calls nested too deeply, in many blocks",
         Repeated("<lua>local function f(s) return (string.gsub(s, '.', f)) end f('ab') " + padding + "</lua>", 100),
         "", "Error: effect script calls nest deeper than"},
        {"every kind at once",
         std::string("<lua>") + kSpellings +
             "for i = 1, 500 do load('\\27') require(Spelling(i)) PrintToLog(string.rep('p', 100)) end</lua>" +
             Repeated("<lua>error('failed') " + padding + "</lua>", 50) + "<lua>print('done')</lua>",
         "done", "FAILED"},
    };
    for (const Case& c : cases)
    {
        LogWatch watch;
        const std::string result = Expand(c.text);
        const std::string log = watch.Added();
        EXPECT_FALSE(NamesASpentBudget(log)) << c.what;
        EXPECT_EQ(c.result, result) << c.what;
        EXPECT_LE(FileGrowth(log), EffectScriptBudget::kMaxLoggedBytes) << c.what;
        EXPECT_EQ(1u, CountOf(log, kLogCapLine)) << c.what;
        // Lines are logged whole until the share is used up.
        EXPECT_GT(FileGrowth(log), EffectScriptBudget::kMaxLoggedBytes * 3 / 4) << c.what;
        if (std::string(c.line) != "FAILED")
            EXPECT_NE(std::string::npos, log.find(c.line)) << c.what;
        else
        {
            EXPECT_NE(std::string::npos, log.find("refused a precompiled chunk")) << c.what;
            EXPECT_NE(std::string::npos, log.find("Error LoadLuaLibraries")) << c.what;
        }
        // The next expansion has a share of its own.
        LogWatch next;
        Expand("<lua>load('\\27')</lua>");
        EXPECT_NE(std::string::npos, next.Added().find("refused a precompiled chunk")) << c.what;
    }
}

TEST_F(EffectScriptLogCapTest, AFailingBlockTooLongForTheShareIsNotLogged)
{
    LogWatch watch;
    const std::string code = "print('a') error('failed') --[[" + std::string(1 << 20, 'x') + "]]";
    EXPECT_EQ("ab", Expand("<lua>" + code + "</lua><lua>print('b') error('again')</lua>"));
    const std::string log = watch.Added();
    EXPECT_LE(FileGrowth(log), EffectScriptBudget::kMaxLoggedBytes);
    EXPECT_EQ(1u, CountOf(log, kLogCapLine));
    EXPECT_EQ(std::string::npos, log.find("again")) << "nothing of the expansion is logged after the limit line";
}

TEST_F(EffectScriptLogCapTest, TheLineOfTheLimitThatStopsTheExpansionIsLoggedAfterTheShareIsUsedUp)
{
    LogWatch watch;
    EXPECT_EQ("", Expand("<lua>for i = 1, 3000 do load('\\27') end local s = 'x' while true do s = s .. s end</lua>"
                         "<lua>print('next')</lua>"));
    const std::string log = watch.Added();
    EXPECT_LE(FileGrowth(log), EffectScriptBudget::kMaxLoggedBytes);
    EXPECT_EQ(1u, CountOf(log, kLogCapLine));
    EXPECT_NE(std::string::npos, log.find("Error: effect script used more than 32 MB of memory; stopped\n")) << log;
    EXPECT_LT(log.find(kLogCapLine), log.find("Error: effect script used more than"));
}

TEST_F(EffectScriptLogCapTest, LinesAreCountedAsTheFileReceivesThem)
{
    // Each PrintToLog line of one character: a stamp, the name and block, the text, and CR LF.
    g_CurrentEffectName = "E";
    LogWatch watch;
    Expand("<lua>for i = 1, 5000 do PrintToLog('x') end</lua>");
    const std::string log = watch.Added();
    const size_t lines = CountOf(log, "E(0) - x \n");
    const std::string line = log.substr(0, log.find('\n') + 1);
    ASSERT_EQ(std::string::npos, line.find("logged more than")) << line;
    // As many lines as fit beside the limit line and the room kept for a closing line, and not one more.
    const size_t lineBytes = line.size() + 1;
    const size_t limitBytes = 16 + std::string(kLogCapLine).size() + 1;
    EXPECT_EQ(lines * lineBytes + limitBytes, FileGrowth(log));
    EXPECT_LE(FileGrowth(log), EffectScriptBudget::kMaxLoggedBytes);
    EXPECT_GT(FileGrowth(log) + 256 + lineBytes, EffectScriptBudget::kMaxLoggedBytes);
}
