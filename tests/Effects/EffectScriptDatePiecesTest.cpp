// A long os.date format is converted in pieces at one time; wherever the pieces are cut, the call answers as one
// call of the library's os.date in a plain state does.
#include "EffectScriptLines.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <string>

namespace
{

// The format and time are Lua expressions; the answer is described as its type and, for a text, the text.
std::string DescribeDate(const std::string& format, const std::string& time)
{
    return "local r = os.date(" + format + ", " + time +
           ") local k = type(r) "
           "if k == 'string' then return k .. ':' .. r elseif k == 'table' then return k else return k .. ':' .. "
           "tostring(r) end";
}

// What one call of os.date gives in a state with nothing but the libraries.
std::string PlainStateDate(const std::string& format, const std::string& time)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::string answer;
    if (luaL_dostring(L, DescribeDate(format, time).c_str()) == 0)
        answer = lua_tostring(L, -1);
    else
        answer = std::string("error: ") + lua_tostring(L, -1);
    lua_close(L);
    return answer;
}

// Where two long answers part, with a little of each from there.
std::string Difference(const std::string& expected, const std::string& answer)
{
    size_t at = 0;
    while (at < expected.size() && at < answer.size() && expected[at] == answer[at])
        ++at;
    return "lengths " + std::to_string(expected.size()) + " and " + std::to_string(answer.size()) + ", from byte " +
           std::to_string(at) + ": \"" + expected.substr(at, 40) + "\" against \"" + answer.substr(at, 40) + "\"";
}

using EffectScriptDatePiecesTest = EffectScriptExpansionTest;

} // namespace

TEST_F(EffectScriptDatePiecesTest, EveryCutAnswersAsOneCall)
{
    struct Case
    {
        const char* what;
        const char* format;
        const char* time;
    };
    // A piece holds 1,024 conversions; the time is some day in 1971 at five past five, local or universal.
    const char* const t = "86400 * 400 + 3600 * 5 + 300";
    const Case cases[] = {
        {"a run of '!' after a cut, local time", "string.rep('%d', 1024) .. '!!!x%H%M'", t},
        {"a '!' after every cut, local time",
         "string.rep('%d', 1024) .. '!' .. string.rep('%H', 1024) .. '!!' .. string.rep('%M', 10)", t},
        {"only '!' after the last cut, local time", "string.rep('%d', 1024) .. '!!'", t},
        {"a tail of *t, local time", "string.rep('%d', 1024) .. '*t'", t},
        {"a tail of *t, universal time", "'!' .. string.rep('%d', 1024) .. '*t'", t},
        {"a run of '!' then *t, local time", "string.rep('%d', 1024) .. '!!*t'", t},
        {"a '!' after a cut, universal time", "'!' .. string.rep('%d', 1024) .. '!x%H'", t},
        // Past the year 3000 the runtime converts no time.
        {"an invalid time, one piece", "'%c'", "1e12"},
        {"an invalid time, three pieces", "string.rep('%d', 3000)", "1e12"},
        {"an invalid universal time, two pieces", "'!' .. string.rep('%d', 2000)", "1e12"},
        {"an invalid time, *t", "'*t'", "1e12"},
        {"the empty format", "''", t},
    };
    for (const Case& c : cases)
    {
        const std::string expected = PlainStateDate(c.format, c.time);
        const std::string code = DescribeDate(c.format, c.time);
        // The block prints what the chunk's function returns.
        const std::string answer = Expand("<lua>print((function() " + code + " end)())</lua>");
        EXPECT_TRUE(expected == answer) << c.what << ": " << Difference(expected, answer) << "\n"
                                        << log.substr(0, 2000);
        EXPECT_EQ(std::string::npos, log.find("Error")) << c.what << ": " << log.substr(0, 2000);
    }
    // The invalid times are what the cases say.
    EXPECT_EQ("nil:nil", PlainStateDate("'%c'", "1e12"));
    EXPECT_EQ("nil:nil", PlainStateDate("'!' .. string.rep('%d', 2000)", "1e12"));
}
