// Instructions whose work grows with their operands (a table's rehash, a comparison or a concatenation of long texts,
// an allocation under a collector paced to collect every time) cannot carry an expansion far past its deadline.
// How far is counted, not timed: the passes of the script's loop that did the costly work after the deadline, which
// a slower or busier machine does not change.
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
#include <cstdio>
#include <string>
#include <vector>

namespace
{

bool g_Expired = false;

// Called by a script: its deadline passes now, and its instruction count starts afresh, so that the next check of
// the instruction count is a whole count of instructions away.
int ExpireDeadline(lua_State* L)
{
    g_Expired = true;
    GetEffectScriptContext().scriptDeadline = std::chrono::steady_clock::now();
    lua_sethook(L, lua_gethook(L), lua_gethookmask(L), lua_gethookcount(L));
    return 0;
}

// Called by a script before it builds its operands: a slow machine may take seconds over them, and that time is not
// what is measured. The deadline stands an hour away until the script sets it again.
int HoldDeadline(lua_State*)
{
    GetEffectScriptContext().scriptDeadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    return 0;
}

// Called by a script once its operands are built: the expansion's whole time starts again from now.
int RearmDeadline(lua_State*)
{
    GetEffectScriptContext().scriptDeadline = std::chrono::steady_clock::now() + EffectScriptBudget::kMaxTime;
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
        manager.GetScriptState().RegisterFunction(HoldDeadline, "HoldDeadline");
        manager.GetScriptState().RegisterFunction(RearmDeadline, "RearmDeadline");
    }

    // Expands the text; whether the script moved its deadline, and what the log gained, are kept.
    std::string Expand(const std::string& text)
    {
        LogWatch watch;
        CLuaMetaText meta;
        meta.SetScriptState(&manager.GetScriptState());
        meta.SetText(text.data(), text.size());
        meta.Parse();
        const EffectStaticVariables none;
        g_Expired = false;
        meta.Update(&none);
        log = watch.Added();
        return meta.GetResult();
    }

    // A number the stopped script left in a global, read without running it; -1 when there is none.
    double Global(const char* name)
    {
        lua_State* L = manager.GetScriptState().GetState();
        if (!L)
            return -1;
        lua_getglobal(L, name);
        const double value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1;
        lua_pop(L, 1);
        return value;
    }

    MemoryStorage storage;
    EffectManager manager;
    std::string log;
};

// A heap of 280,000 closures, each with an upvalue: a full collection walks all of them.
const std::string kClosureHeap = "heap = {} for i = 1, 2.8e5 do local u = i heap[i] = function() return u end end ";
// Fifty table constructors: each allocates, and under a collector paced to the utmost each is a full collection.
const std::string kConstructors = Repeat("x = {} ", 50);
const std::string kConstructorLoop = "while true do " + kConstructors + "end ";
// Counted at the end of every pass; no call, since a call may check the clock.
const std::string kPass = "passes = passes + 1 ";
// A value only a weak table holds is gone after a collection: a pass that finds it gone counts a collection, and
// puts a new one there. No call either.
const std::string kWeakValue = "local w = setmetatable({}, {__mode = 'v'}) w[1] = {} ";
const std::string kCollectionSeen = "if w[1] == nil then collections = collections + 1 w[1] = {} end ";

struct CostlyCase
{
    const char* what;
    // Builds the operands; then the deadline passes and the loop runs.
    std::string setup;
    std::string loop;
    // The global that counts the loop's passes that did the costly work.
    const char* costlyPasses;
};

std::vector<CostlyCase> CostlyCases()
{
    return {
        // A hash part of 2^18 nodes, all in use: each new key after a removed one rehashes the whole table to the
        // same size.
        {"a rehash of a large table", "local t, yes, no = {}, true, nil for i = 1, 2^18 do t[-i] = yes end ",
         "for i = -1, -2^40, -1 do t[i] = no t[i - 2^18] = yes " + kPass + "end ", "passes"},
        // A text compared with itself is compared byte by byte.
        {"a comparison of long texts", "local s = string.rep('x', 12 * 2^20) ",
         "while true do " + Repeat("if s < s then end ", 50) + kPass + "end ", "passes"},
        {"a concatenation of long texts", "local s, x = string.rep('x', 3 * 2^20) ",
         "while true do " + Repeat("x = s .. s ", 50) + kPass + "end ", "passes"},
        // The script asks for the collector's pacing in vain and goes on with the host's: its passes run on to the
        // instruction count, collecting nothing.
        {"allocations after asking to collect at every one",
         kClosureHeap +
             "pcall(collectgarbage, 'setpause', 0) pcall(collectgarbage, 'setstepmul', 0) collectgarbage() " +
             kWeakValue,
         "while true do " + kConstructors + kCollectionSeen + kPass + "end ", "collections"},
    };
}

} // namespace

// Unbounded, each case ran its costly work for some hundreds of instructions past the deadline: four passes or more,
// each seconds long under a collector collecting at every allocation. Bounded, the first costly instruction after the
// deadline meets the clock, and the host's collector has no cause to run.
TEST_F(EffectScriptCostlyInstructionTest, AnExpansionEndsSoonAfterItsDeadline)
{
    for (const CostlyCase& c : CostlyCases())
    {
        const std::string result =
            Expand("<lua>HoldDeadline() passes, collections = 0, 0 print('head') " + c.setup +
                   "print('set') ExpireDeadline() " + c.loop + "print('after')</lua><lua>print('next')</lua>");
        EXPECT_EQ("headset", result) << c.what << ": " << log.substr(0, 2000);
        ASSERT_TRUE(g_Expired) << c.what << ": the deadline never passed";
        const double passes = Global("passes");
        const double costly = Global(c.costlyPasses);
        std::printf("%s: %.0f passes after the deadline, %.0f of them costly\n", c.what, passes, costly);
        ASSERT_GE(costly, 0.0) << c.what;
        // The pass in which the clock is met may still count.
        EXPECT_LE(costly, 1.0) << c.what;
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
        Expand("<lua>HoldDeadline() print('head') " + kClosureHeap +
               "RearmDeadline() collectgarbage('setpause', 0) collectgarbage('setstepmul', 0) collectgarbage() " +
               kConstructorLoop + "</lua><lua>print('next')</lua>");
    // Refused at once, without running into the deadline as a loop collecting at every allocation would.
    EXPECT_EQ(0u, CountOf(log, "; stopped")) << log.substr(0, 2000);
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
