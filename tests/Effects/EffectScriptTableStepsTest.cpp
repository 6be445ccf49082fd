// A table constructor copies its template and a generic for walks a table: both grow with the table, and both are
// seen by the effect script's bounds, the copy as library steps, each step of the walk as a call of next.
#include "EffectScriptLines.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <cstdint>
#include <string>

namespace
{

// The state's own hook, which the counting hook hands every event on to.
lua_Hook g_StateHook = nullptr;
int g_NextCalls = 0;

void CountingHook(lua_State* L, lua_Debug* ar)
{
    if (ar->event == LUA_HOOKCALL)
    {
        // The function called, against the library's next.
        lua_getinfo(L, "f", ar);
        lua_getfield(L, LUA_GLOBALSINDEX, "next");
        if (lua_rawequal(L, -1, -2))
            ++g_NextCalls;
        lua_pop(L, 2);
    }
    g_StateHook(L, ar);
}

// Called by a script: from here on the calls of next are counted, under the same events as before.
int CountNextCalls(lua_State* L)
{
    g_StateHook = lua_gethook(L);
    g_NextCalls = 0;
    lua_sethook(L, CountingHook, lua_gethookmask(L), lua_gethookcount(L));
    return 0;
}

class EffectScriptTableStepsTest : public EffectScriptExpansionTest
{
  protected:
    EffectScriptTableStepsTest() { manager.GetScriptState().RegisterFunction(CountNextCalls, "CountNextCalls"); }
};

} // namespace

TEST_F(EffectScriptTableStepsTest, ATemplatesCopyPaysForItsSlots)
{
    // A constructor of 2^17 constants: each run of it copies a template of that many array slots.
    std::string constructor = "{";
    for (int i = 0; i < (1 << 17); ++i)
        constructor += "0,";
    constructor += "}";
    // The same text but for the loop's count, so that compiling it costs the same.
    const auto charged = [&](const char* copies) {
        const std::string script = "<lua>local function make() return " + constructor + " end for i = 1, " + copies +
                                   " do local t = make() end print('done')</lua>";
        EXPECT_EQ("done", Expand(script)) << copies << ": " << log.substr(0, 2000);
        EXPECT_EQ(std::string::npos, log.find("; stopped")) << copies << ": " << log.substr(0, 2000);
        return GetEffectScriptContext().scriptLibraryWork;
    };
    const std::uint64_t none = charged(" 0");
    const std::uint64_t twenty = charged("20");
    ASSERT_GE(twenty, none);
    EXPECT_GE(twenty - none, std::uint64_t(20) << 17);
}

TEST_F(EffectScriptTableStepsTest, EveryStepOfAWalkCallsNext)
{
    struct Case
    {
        const char* what;
        const char* setup;
        const char* walk;
        // Calls of next at least, and what the block prints.
        int calls;
        const char* printed;
    };
    const Case cases[] = {
        {"next over an array", "for i = 1, 1000 do t[i] = i end", "for k, v in next, t do n = n + v end", 1001,
         "500500"},
        {"pairs over a hash", "for i = 1, 1000 do t['k' .. i] = i end", "for k, v in pairs(t) do n = n + v end", 1001,
         "500500"},
        // Slots emptied after use are skipped inside next: ten walks, each of two steps over 2^20 slots.
        {"next over emptied slots", "for i = 1, 2^20 do t[i] = 1 end for i = 1, 2^20 - 1 do t[i] = nil end",
         "for r = 1, 10 do for k, v in next, t do n = n + v end end", 20, "10"},
    };
    for (const Case& c : cases)
    {
        g_NextCalls = 0;
        const std::string script =
            std::string("<lua>local t, n = {}, 0 ") + c.setup + " CountNextCalls() " + c.walk + " print(n)</lua>";
        EXPECT_EQ(c.printed, Expand(script)) << c.what << ": " << log.substr(0, 2000);
        EXPECT_GE(g_NextCalls, c.calls) << c.what;
        EXPECT_EQ(std::string::npos, log.find("; stopped")) << c.what << ": " << log.substr(0, 2000);
    }
}
