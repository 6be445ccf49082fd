// What one expansion's budget covers beyond the script's own instructions: the work inside one library call that
// runs no instruction, the module names require keeps, and the lines PrintToLog writes.
#include "Engine/CDiskStorage.h"
#include "Engine/CLuaMetaText.h"
#include "Engine/EffectManager.h"
#include "EffectScriptLines.h"
#include "MemoryStorage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <windows.h>

#include <chrono>
#include <string>

namespace
{

class EffectScriptBudgetTest : public testing::Test
{
  protected:
    EffectScriptBudgetTest() : manager(&storage) {}

    std::string Expand(const std::string& text) { return ExpandMetaText(manager, text); }

    MemoryStorage storage;
    EffectManager manager;
};

// A search whose steps outrun any budget: the matcher backtracks over every way to split the text.
const char* const kBacktracking = "string.rep('a', 2e4), '.-.-.-b'";
// A plain search that compares a million bytes at each of a million places.
const char* const kPlain = "string.rep('a', 2e6), string.rep('a', 1e6) .. 'b', 1, true";

} // namespace

TEST_F(EffectScriptBudgetTest, OneLibraryCallEndsWithinTheBudgetAndSpendsIt)
{
    struct Case
    {
        const char* what;
        std::string call;
    };
    const Case cases[] = {
        {"a backtracking find", std::string("string.find(") + kBacktracking + ")"},
        {"a backtracking match", std::string("string.match(") + kBacktracking + ")"},
        {"a backtracking gsub", std::string("string.gsub(") + kBacktracking + ", 'x')"},
        {"a backtracking gmatch", std::string("string.gmatch(") + kBacktracking + ")()"},
        {"a plain find", std::string("string.find(") + kPlain + ")"},
        // A class of 100,000 characters looked through at each of 100,000 places, for each place to start from.
        {"a long class", "string.find(string.rep('a', 1e5), '[' .. string.rep('b', 1e5) .. 'a]*c')"},
        // A million references to an empty capture at each of a million places: no text, all work.
        {"a long replacement", "string.gsub(string.rep('a', 1e6), '(b?)', string.rep('%1', 1e6))"},
        // Two million numbers, then 50,000 texts of 400 characters that differ only at their ends.
        {"a long sort", "local t = {} for i = 1, 2e6 do t[i] = (i * 7919) % 1000003 end table.sort(t)"},
        {"a sort of long texts", "local t = {} local s = string.rep('x', 400) for i = 1, 5e4 do t[i] = s .. "
                                 "((i * 7919) % 50021) end table.sort(t)"},
        {"a plain find in a caught loop",
         std::string("for i = 1, 1e9 do pcall(string.find, ") + kPlain + ") end print('after')"},
        {"a backtracking find in a caught loop",
         std::string("for i = 1, 1e9 do pcall(string.find, ") + kBacktracking + ") end print('after')"},
    };
    for (const Case& c : cases)
    {
        LogWatch watch;
        const auto start = std::chrono::steady_clock::now();
        const std::string result = Expand("<lua>print('head') " + c.call + "</lua><lua>print('next')</lua>");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ("head", result) << c.what << ": nothing runs after a spent budget";
        const std::string log = watch.Added();
        EXPECT_EQ(1u, CountOf(log, "; stopped")) << c.what << ": one line names the limit that ended it: " << log;
        // The steps run out first on a machine of today; a slow one reaches the deadline before.
        EXPECT_TRUE(log.find(kLibraryWorkLine) != std::string::npos || log.find(kTimeLine) != std::string::npos)
            << c.what << ": " << log;
        // The deadline is 2 s; the rest leaves room for a loaded machine.
        EXPECT_LT(seconds, 6.0) << c.what;
    }
    EXPECT_EQ("24 fresh", Expand("<lua>print(string.find('abcb', 'b.-b')) print(' fresh')</lua>"))
        << "the next expansion searches on a budget of its own";
}

TEST_F(EffectScriptBudgetTest, OnlyTheEffectScriptStateBoundsItsLibraryCalls)
{
    // About 400,000,000 bytes compared: more than the effect scripts may, well within what a plain state runs.
    const std::string search = "tostring(string.find(string.rep('a', 4e5), string.rep('a', 1e3) .. 'b', 1, true))";
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(0, luaL_dostring(L, ("return " + search).c_str())) << lua_tostring(L, -1);
    EXPECT_STREQ("nil", lua_tostring(L, -1));
    lua_close(L);

    LogWatch watch;
    EXPECT_EQ("", Expand("<lua>print(" + search + ")</lua>"));
    const std::string log = watch.Added();
    EXPECT_TRUE(log.find(kLibraryWorkLine) != std::string::npos || log.find(kTimeLine) != std::string::npos) << log;
}

TEST(EffectScriptRequireBudgetTest, TheModuleNamesRequireKeepsArePaidFromTheBudget)
{
    // A real disk storage: names far too long for any file are searched for nowhere.
    char folder[MAX_PATH];
    CreateDirectoryA("BudgetModules", nullptr);
    GetFullPathNameA("BudgetModules\\", MAX_PATH, folder, nullptr);
    Storage::CDiskStorage disk;
    disk.SetRoot(folder);
    EffectManager manager(&disk);
    LogWatch watch;
    const auto start = std::chrono::steady_clock::now();
    const std::string result =
        ExpandMetaText(manager, "<lua>local s = string.rep('x', 250) for i = 1, 1e9 do pcall(require, s .. i) end "
                                "print('after')</lua><lua>print('next')</lua>");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ("", result);
    const std::string log = watch.Added();
    // The account runs out, or the steps the searches cost; a slow machine may reach the deadline before.
    EXPECT_TRUE(log.find(kMemoryLine) != std::string::npos || log.find(kLibraryWorkLine) != std::string::npos ||
                log.find(kTimeLine) != std::string::npos)
        << log.substr(0, 2000);
    EXPECT_EQ(1u, CountOf(log, "; stopped"));
    // The names are kept until the next expansion begins: together they stay within the account.
    size_t kept = 0;
    for (const std::string& name : g_LoadedLuaModules)
        kept += name.size();
    EXPECT_LT(kept, EffectScriptBudget::kMaxMemory);
    EXPECT_LT(seconds, 6.0);
}

TEST_F(EffectScriptBudgetTest, OneExpansionLogsNoMoreThanItsShare)
{
    struct Case
    {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        {"a thousand long lines", "for i = 1, 1000 do PrintToLog(string.rep('x', 1000)) end"},
        // Few enough calls to stay far inside the deadline on a slow machine, enough lines to reach the share.
        {"two thousand short lines", "for i = 1, 2000 do PrintToLog('line ' .. i .. string.rep('.', 40)) end"},
        {"many texts in one call", "PrintToLog(unpack((function() local t = {} for i = 1, 200 do "
                                   "t[i] = string.rep('y', 500) end return t end)()))"},
        // Each line end gets a time stamp of its own.
        {"texts of line ends", "for i = 1, 100 do PrintToLog(string.rep('\\n', 1000)) end"},
        // The log keeps the first 15,000 bytes or so of each message.
        {"texts longer than one message", "for i = 1, 10 do PrintToLog(string.rep('z', 1e7)) end"},
    };
    g_CurrentEffectName = "FLOOD.XML";
    for (const Case& c : cases)
    {
        LogWatch watch;
        // The script is not stopped: its lines beyond the share are dropped, in this block and in the next.
        EXPECT_EQ("done next", Expand(std::string("<lua>") + c.script + " print('done')</lua>" +
                                      "<lua>PrintToLog('later') print(' next')</lua>"))
            << c.what;
        const std::string log = watch.Added();
        // The log file is written in text mode: every line feed lands with a carriage return.
        EXPECT_LE(log.size() + CountOf(log, "\n"), EffectScriptBudget::kMaxLoggedBytes) << c.what;
        EXPECT_EQ(1u, CountOf(log, kLogCapLine)) << c.what;
        EXPECT_EQ(std::string::npos, log.find("later")) << c.what;
        EXPECT_EQ(std::string::npos, log.find("; stopped")) << c.what;
    }
    // Lines that fit are logged whole; the next expansion has a share of its own.
    LogWatch watch;
    Expand("<lua>PrintToLog('again', 5)</lua>");
    const std::string log = watch.Added();
    EXPECT_NE(std::string::npos, log.find("FLOOD.XML(0) - again \n")) << log;
    EXPECT_NE(std::string::npos, log.find("FLOOD.XML(0) - 5 \n")) << log;
    EXPECT_EQ(std::string::npos, log.find(kLogCapLine)) << log;
}
