// Instructions whose work grows with their operands (a table's rehash, a comparison or a concatenation of long texts,
// an allocation under a collector paced to collect every time) cannot carry an expansion far past its deadline.
#include "Engine/CLuaMetaText.h"
#include "Engine/EffectManager.h"
#include "EffectScriptLines.h"
#include "MemoryStorage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <chrono>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// How long an expansion may go on after its deadline: one costly instruction takes a few milliseconds here, and the
// collection that ends a large expansion some 30 ms; the rest leaves room for a machine several times slower.
constexpr double kMarginSeconds = 0.25;
// A whole expansion: the 2 s deadline and the margin.
constexpr double kMaxSeconds = 2.0 + kMarginSeconds;

Clock::time_point g_ExpiredAt;

// Called by a script: its deadline passes now, and its instruction count starts afresh, so that the next check of
// the instruction count is a whole count of instructions away.
int ExpireDeadline(lua_State* L)
{
    g_ExpiredAt = Clock::now();
    GetEffectScriptContext().scriptDeadline = g_ExpiredAt;
    lua_sethook(L, lua_gethook(L), lua_gethookmask(L), lua_gethookcount(L));
    return 0;
}

std::string Repeat(const std::string& text, size_t count)
{
    std::string result;
    for (size_t i = 0; i < count; ++i)
        result += text;
    return result;
}

class EffectScriptCostlyInstructionTest : public testing::Test
{
  protected:
    EffectScriptCostlyInstructionTest() : manager(&storage)
    {
        manager.GetScriptState().RegisterFunction(ExpireDeadline, "ExpireDeadline");
    }

    // Expands the text; the seconds it took, the seconds from a deadline the script moved to the end, and what the
    // log gained are kept.
    std::string Expand(const std::string& text)
    {
        LogWatch watch;
        CLuaMetaText meta;
        meta.SetScriptState(&manager.GetScriptState());
        meta.SetText(text.data(), text.size());
        meta.Parse();
        const EffectStaticVariables none;
        g_ExpiredAt = Clock::time_point();
        const auto start = Clock::now();
        meta.Update(&none);
        const auto end = Clock::now();
        seconds = std::chrono::duration<double>(end - start).count();
        secondsPastDeadline =
            g_ExpiredAt == Clock::time_point() ? -1.0 : std::chrono::duration<double>(end - g_ExpiredAt).count();
        log = watch.Added();
        return meta.GetResult();
    }

    MemoryStorage storage;
    EffectManager manager;
    double seconds = 0;
    double secondsPastDeadline = 0;
    std::string log;
};

// A heap of 280,000 closures, each with an upvalue: a full collection walks all of them.
const std::string kClosureHeap = "heap = {} for i = 1, 2.8e5 do local u = i heap[i] = function() return u end end ";
// Fifty table constructors: each allocates, and under a collector paced to the utmost each is a full collection.
const std::string kConstructorLoop = "while true do " + Repeat("x = {} ", 50) + "end ";

struct CostlyCase
{
    const char* what;
    // Builds the operands; then the deadline passes and the loop runs.
    std::string setup;
    std::string loop;
};

std::vector<CostlyCase> CostlyCases()
{
    return {
        // A hash part of 2^18 nodes, all in use: each new key after a removed one rehashes the whole table to the
        // same size.
        {"a rehash of a large table", "local t, yes, no = {}, true, nil for i = 1, 2^18 do t[-i] = yes end ",
         "for i = -1, -2^40, -1 do t[i] = no t[i - 2^18] = yes end "},
        // A text compared with itself is compared byte by byte.
        {"a comparison of long texts", "local s = string.rep('x', 12 * 2^20) ",
         "while true do " + Repeat("if s < s then end ", 50) + "end "},
        {"a concatenation of long texts", "local s, x = string.rep('x', 3 * 2^20) ",
         "while true do " + Repeat("x = s .. s ", 50) + "end "},
        // The script asks for the collector's pacing in vain and goes on with the host's.
        {"allocations after asking to collect at every one",
         kClosureHeap + "pcall(collectgarbage, 'setpause', 0) pcall(collectgarbage, 'setstepmul', 0) collectgarbage() ",
         kConstructorLoop},
    };
}

} // namespace

TEST_F(EffectScriptCostlyInstructionTest, AnExpansionEndsSoonAfterItsDeadline)
{
    for (const CostlyCase& c : CostlyCases())
    {
        const std::string result = Expand("<lua>print('head') " + c.setup + "print('set') ExpireDeadline() " + c.loop +
                                          "print('after')</lua><lua>print('next')</lua>");
        EXPECT_EQ("headset", result) << c.what << ": " << log.substr(0, 2000);
        ASSERT_GE(secondsPastDeadline, 0.0) << c.what << ": the deadline never passed";
        EXPECT_LT(secondsPastDeadline, kMarginSeconds) << c.what;
        EXPECT_EQ(1u, CountOf(log, "; stopped")) << c.what << ": " << log.substr(0, 2000);
        EXPECT_TRUE(log.find(kTimeLine) != std::string::npos) << c.what << ": " << log.substr(0, 2000);
    }
}

TEST_F(EffectScriptCostlyInstructionTest, CostlyInstructionsPayLibrarySteps)
{
    struct Case
    {
        const char* what;
        const char* script;
        // Units at least paid.
        std::uint64_t units;
    };
    const Case cases[] = {
        // The table rehashes at every power of two; the last count alone covers 2^20 slots.
        {"rehashes of a growing table", "local t = {} for i = 1, 2^20 + 1 do t[i] = true end", 1u << 21},
        {"comparisons of long texts", "local s = string.rep('x', 1e6) for i = 1, 20 do local b = s < s end", 20000000},
        {"concatenations of long texts", "local s = string.rep('x', 1e6) for i = 1, 10 do local c = s .. s end",
         20000000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ("done", Expand(std::string("<lua>") + c.script + " print('done')</lua>")) << c.what << ": " << log;
        EXPECT_GE(GetEffectScriptContext().scriptLibraryWork + EffectScriptBudget::kLibraryWorkRound, c.units)
            << c.what;
        EXPECT_EQ(std::string::npos, log.find("; stopped")) << c.what << ": " << log;
    }
}

TEST_F(EffectScriptCostlyInstructionTest, TheCollectorsPacingStaysTheHosts)
{
    // The script sets the collector to collect at every allocation, then allocates without end.
    const std::string result =
        Expand("<lua>print('head') " + kClosureHeap +
               "collectgarbage('setpause', 0) collectgarbage('setstepmul', 0) collectgarbage() " + kConstructorLoop +
               "</lua><lua>print('next')</lua>");
    EXPECT_LT(seconds, kMaxSeconds);
    EXPECT_NE(std::string::npos, log.find("option 'setpause' is not available")) << log.substr(0, 2000);
    // A refused option fails the block, not the expansion.
    EXPECT_EQ("headnext", result) << log.substr(0, 2000);

    const std::string options[] = {"setpause", "setstepmul"};
    for (const std::string& option : options)
    {
        EXPECT_EQ("false", Expand("<lua>print(tostring((pcall(collectgarbage, '" + option + "', 100))))</lua>"))
            << option;
    }
    // Everything else the collector offers still answers.
    EXPECT_EQ("number0true", Expand("<lua>print(type(collectgarbage('count')), collectgarbage('collect'), "
                                    "tostring(collectgarbage('step') ~= nil))</lua>"))
        << log;
}
