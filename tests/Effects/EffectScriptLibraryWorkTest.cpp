// The work an effect script gets done without running instructions of its own: library calls that call back into
// the state, compiling, error handlers, the copies a replacement makes, and C functions that run long at each call.
#include "Engine/CLuaMetaText.h"
#include "Engine/EffectManager.h"
#include "EffectScriptLines.h"
#include "MemoryStorage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace
{

// The deadline is 2 s; the rest leaves room for a loaded machine.
constexpr double kMaxSeconds = 6.0;

bool Has(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

std::string Repeat(const std::string& text, size_t count)
{
    std::string result;
    result.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i)
        result += text;
    return result;
}

class EffectScriptLibraryWorkTest : public testing::Test
{
  protected:
    EffectScriptLibraryWorkTest() : manager(&storage) {}

    // Expands the text; the seconds it took and what the log gained are kept.
    std::string Expand(const std::string& text)
    {
        LogWatch watch;
        CLuaMetaText meta;
        meta.SetScriptState(&manager.GetScriptState());
        meta.SetText(text.data(), text.size());
        meta.Parse();
        const EffectStaticVariables none;
        const auto start = std::chrono::steady_clock::now();
        meta.Update(&none);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        log = watch.Added();
        return meta.GetResult();
    }

    // The library work the last expansion was charged, in whole rounds.
    static std::uint64_t ChargedWork() { return GetEffectScriptContext().scriptLibraryWork; }

    MemoryStorage storage;
    EffectManager manager;
    double seconds = 0;
    std::string log;
};

// A chain of 100,000 terms: each term walks the jump list the terms before it built, some 5,000,000,000 steps
// unbounded (many seconds).
const std::string kAndChain = "'return a' .. string.rep(' and a', 1e5)";

} // namespace

TEST_F(EffectScriptLibraryWorkTest, CallsBackIntoTheStateEndWithinTheBudget)
{
    struct Case
    {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        // rawequal runs no instruction: two million entries compare for seconds in one call, a loop of them forever.
        {"a sort with a C order function",
         "local t = {} for i = 1, 2^20 do t[i] = i end for i = 1, 1e9 do pcall(table.sort, t, rawequal) end"},
        // Each piece is a full collection and a digit of a number that never ends.
        {"a load with a C reader", "load(collectgarbage)"},
        {"a load with a C reader in a caught loop", "for i = 1, 1e9 do pcall(load, collectgarbage) end"},
        {"a gsub with a C replacement function",
         "local s = string.rep('a', 1e6) for i = 1, 1e9 do pcall(string.gsub, s, '.', rawequal) end"},
        {"a gsub with a table whose index is a C function",
         "local s = string.rep('a', 1e6) local t = setmetatable({}, {__index = rawequal}) "
         "for i = 1, 1e9 do pcall(string.gsub, s, '.', t) end"},
    };
    for (const Case& c : cases)
    {
        const std::string result =
            Expand(std::string("<lua>print('head') ") + c.script + " print('after')</lua><lua>print('next')</lua>");
        EXPECT_EQ("head", result) << c.what << ": nothing runs after a spent budget";
        EXPECT_EQ(1u, CountOf(log, "; stopped")) << c.what << ": " << log.substr(0, 2000);
        EXPECT_TRUE(Has(log, kLibraryWorkLine) || Has(log, kTimeLine)) << c.what << ": " << log.substr(0, 2000);
        EXPECT_LT(seconds, kMaxSeconds) << c.what;
    }
}

TEST_F(EffectScriptLibraryWorkTest, EveryCallBackAndComparisonPays)
{
    struct Case
    {
        const char* what;
        const char* script;
        // Units at least paid: eight per comparison or call, and every byte given to the parser.
        std::uint64_t units;
    };
    const Case cases[] = {
        // Any sort of n entries compares at least n - 1 times.
        {"a sort with a Lua order function",
         "local t = {} for i = 1, 2e4 do t[i] = (i * 7919) % 20011 end table.sort(t, function(a, b) return a < b end)",
         8 * 19999},
        {"a sort with a C order function", "local t = {} for i = 1, 2e4 do t[i] = i end table.sort(t, rawequal)",
         8 * 19999},
        {"a load with a reader", "local n = 0 load(function() n = n + 1 if n <= 1e5 then return ' ' end end)",
         9 * 100000},
        {"a gsub with a replacement function", "string.gsub(string.rep('a', 1e5), '.', function() end)", 8 * 100000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ("done", Expand(std::string("<lua>") + c.script + " print('done')</lua>")) << c.what;
        EXPECT_GE(ChargedWork() + EffectScriptBudget::kLibraryWorkRound, c.units) << c.what;
        EXPECT_EQ(std::string::npos, log.find("; stopped")) << c.what << ": " << log;
    }
}

TEST_F(EffectScriptLibraryWorkTest, TheCopiesOfAReplacementArePaidPerByte)
{
    struct Case
    {
        const char* what;
        const char* script;
    };
    // Each case copies 4,000,000 bytes out of at most 10,000 bytes of text with a short replacement.
    const Case cases[] = {
        {"the whole match", "string.gsub(string.rep('a', 1e4), '.+', string.rep('%0', 400))"},
        {"a capture", "string.gsub(string.rep('a', 1e4), '(.+)', string.rep('%1', 400))"},
        {"the text a function gives", "local v = string.rep('b', 4e3) string.gsub(string.rep('a', 1e3), '.', "
                                      "function() return v end)"},
        {"the text a table gives", "local t = {a = string.rep('b', 4e3)} string.gsub(string.rep('a', 1e3), '.', t)"},
    };
    const std::uint64_t copied = 4000000;
    for (const Case& c : cases)
    {
        EXPECT_EQ("done", Expand(std::string("<lua>") + c.script + " print('done')</lua>")) << c.what;
        EXPECT_GE(ChargedWork() + EffectScriptBudget::kLibraryWorkRound, copied) << c.what;
        // The matching adds a few units per byte of the 10,000 searched.
        EXPECT_LT(ChargedWork(), copied + 200000) << c.what;
    }
}

TEST_F(EffectScriptLibraryWorkTest, CompilingEndsWithinTheBudget)
{
    struct Case
    {
        const char* what;
        std::string script;
        // A module the script requires, or none.
        std::string module;
    };
    // Goto and label names are looked up among those before them; names among the locals of every enclosing
    // function.
    std::string nested;
    for (int i = 0; i < 60; ++i)
        nested += "return function() local " + Repeat("a, ", 199) + "a ";
    nested += Repeat("x() ", 100000) + Repeat("end ", 60);
    const std::string labels = "do " + Repeat("goto x ", 30000) + "::x:: end";
    const Case cases[] = {
        {"load", "load(" + kAndChain + ")", ""},
        {"loadstring", "loadstring(" + kAndChain + ")", ""},
        {"an or chain in an if", "load('if a' .. string.rep(' or a', 1e5) .. ' then end')", ""},
        {"a module", "require('Chain')", "return a" + Repeat(" and a", 100000)},
        {"a module of gotos", "require('Chain')", labels},
        {"a module of nested functions", "require('Chain')", nested},
    };
    for (const Case& c : cases)
    {
        storage = MemoryStorage();
        if (!c.module.empty())
            storage.Add("CHAIN.LUA", c.module);
        const std::string result =
            Expand("<lua>print('head') " + c.script + " print('after')</lua><lua>print('next')</lua>");
        EXPECT_EQ("head", result) << c.what << ": nothing runs after a spent budget";
        EXPECT_EQ(1u, CountOf(log, "; stopped")) << c.what << ": " << log.substr(0, 2000);
        EXPECT_TRUE(Has(log, kLibraryWorkLine) || Has(log, kTimeLine)) << c.what << ": " << log.substr(0, 2000);
        EXPECT_LT(seconds, kMaxSeconds) << c.what;
    }

    // A block whose own text is the chain stops while it compiles; the blocks after it do not run.
    const std::string result =
        Expand("<lua>print('head')</lua><lua>return a" + Repeat(" and a", 100000) + "</lua><lua>print('next')</lua>");
    EXPECT_EQ("head", result);
    EXPECT_EQ(1u, CountOf(log, "; stopped")) << log.substr(0, 2000);
    EXPECT_TRUE(Has(log, kLibraryWorkLine) || Has(log, kTimeLine)) << log.substr(0, 2000);
    EXPECT_LT(seconds, kMaxSeconds);

    EXPECT_EQ("ok", Expand("<lua>print(load('return a and b or c')() or 'ok')</lua>"))
        << "the next expansion compiles on a budget of its own";
}

TEST_F(EffectScriptLibraryWorkTest, AnErrorHandlerEndsWithTheBudget)
{
    struct Case
    {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        // A caught error inside the handler used to let the stop call the handler again, with hooks off.
        {"a handler that catches errors in a loop",
         "xpcall(function() error('x') end, function() for i = 1, 1e9 do pcall(error, 'y') end end)"},
        // The stop of the body used to run the handler with hooks off.
        {"a handler of a stopped body", "xpcall(function() while true do end end, function() while true do end end)"},
        {"a handler of a stopped body that catches errors",
         "xpcall(function() while true do end end, function() for i = 1, 1e9 do pcall(error, 'y') end end)"},
        {"a handler of a stopped library call", "xpcall(function() string.find(string.rep('a', 2e4), '.-.-.-b') end, "
                                                "function() for i = 1, 1e9 do pcall(error, 'y') end end)"},
        {"nested handlers", "xpcall(function() xpcall(function() error('x') end, function() while true do end end) "
                            "end, function() for i = 1, 1e9 do pcall(error, 'y') end end)"},
    };
    for (const Case& c : cases)
    {
        const std::string result = Expand(std::string("<lua>print('head') print(") + c.script +
                                          ") print('after')</lua><lua>print('next')</lua>");
        EXPECT_EQ("head", result) << c.what << ": nothing runs after a spent budget";
        EXPECT_EQ(1u, CountOf(log, "; stopped")) << c.what << ": " << log.substr(0, 2000);
        EXPECT_TRUE(Has(log, kTimeLine) || Has(log, kInstructionsLine) || Has(log, kLibraryWorkLine))
            << c.what << ": " << log.substr(0, 2000);
        EXPECT_LT(seconds, kMaxSeconds) << c.what;
    }

    // A handler still runs for the script's own errors.
    EXPECT_EQ("false handled", Expand("<lua>local ok, m = xpcall(function() error('x') end, function() return "
                                      "'handled' end) print(tostring(ok), ' ', m)</lua>"));
}

TEST_F(EffectScriptLibraryWorkTest, CallsThatNestTooDeeplyLeaveTheLimitsOn)
{
    struct Case
    {
        const char* what;
        const char* text;
    };
    // Each gsub calls back into one more gsub, a native frame deeper each time.
    const Case cases[] = {
        {"a block", "<lua>local function f() string.gsub('a', '.', f) end f()</lua><lua>print('head') "
                    "while true do end</lua><lua>print('next')</lua>"},
        {"a reader of load", "<lua>print('head') load(function() local function f() string.gsub('a', '.', f) end "
                             "f() end) while true do end</lua><lua>print('next')</lua>"},
        {"a handler", "<lua>print('head') xpcall(function() local function f() string.gsub('a', '.', f) end f() "
                      "end, function() while true do end end) while true do end</lua><lua>print('next')</lua>"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ("head", Expand(c.text)) << c.what;
        EXPECT_TRUE(Has(log, "Error: effect script calls nest deeper than 256 KB of stack; stopped")) << c.what;
        EXPECT_TRUE(Has(log, kTimeLine) || Has(log, kInstructionsLine)) << c.what << ": " << log.substr(0, 2000);
        EXPECT_LT(seconds, kMaxSeconds) << c.what;
    }
}

// Collections run no instruction: a loop of them, or a reader of load that collects, meets the deadline at a call.
// Asserted: the expansion ends within the deadline, a quarter of a second (the system's tick, a loaded machine)
// and four collections (the one running when the deadline passes, one after the expansion, and room); checked
// only at every thousandth instruction the loop ended up to some five hundred collections late, and the reader
// at every round of library work, thousands of collections late.
TEST_F(EffectScriptLibraryWorkTest, CollectionsMeetTheDeadlineAtACall)
{
    struct Case
    {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        {"a loop", "while true do c() c() c() c() c() c() c() c() end"},
        {"a reader", "load(c)"},
    };
    for (const Case& c : cases)
    {
        // A heap of some 20 MB makes each collection take a while; it stays reachable, so that the collection
        // after the expansion frees nothing.
        const std::string result =
            Expand(std::string("<lua>heap = {} for i = 1, 3e5 do heap[i] = {} end local c = collectgarbage "
                               "local start = os.clock() c() print(os.clock() - start) ") +
                   c.script + "</lua>");
        char* end = nullptr;
        const double collection = std::strtod(result.c_str(), &end);
        ASSERT_NE(result.c_str(), end) << c.what << ": " << result;
        EXPECT_EQ(1u, CountOf(log, "; stopped")) << c.what << ": " << log;
        EXPECT_TRUE(Has(log, kTimeLine)) << c.what << ": " << log;
        EXPECT_LT(seconds, 2.0 + 0.25 + 4 * collection) << c.what << ": one collection took " << collection << " s";
    }
}
