// os.date's conversions cost the runtime up to microseconds each, and one format can hold half a million of them: a
// long format is converted in pieces, each paid for in library steps, and the pieces join to the whole text.
#include "EffectScriptLines.h"

#include <gtest/gtest.h>

#include <string>

using EffectScriptDateTest = EffectScriptExpansionTest;

TEST_F(EffectScriptDateTest, ConversionsArePaidAsLibrarySteps)
{
    // Cheap conversions, a thousand a call, without end: the library steps run out long before the clock, and the
    // expansion ends there.
    const std::string result = Expand("<lua>print('head') local f = string.rep('%a', 1000) "
                                      "while true do os.date(f, 0) end</lua><lua>print('next')</lua>");
    EXPECT_EQ("head", result) << log.substr(0, 2000);
    EXPECT_NE(std::string::npos, log.find(kLibraryWorkLine)) << log.substr(0, 2000);
    EXPECT_EQ(1u, CountOf(log, "; stopped")) << log.substr(0, 2000);
}

TEST_F(EffectScriptDateTest, ThePiecesOfALongFormatJoinToTheWhole)
{
    struct Case
    {
        const char* what;
        // A unit of the format, repeated in the long one, and the time.
        const char* unit;
        const char* time;
    };
    // Three conversions a unit, so that the pieces end inside units; a literal tail follows the last conversion.
    const Case cases[] = {
        {"universal time", "%Y-%m-%d %H:%M:%S|", "86400 * 365"},
        {"local time", "%j %% %y tail", "0"},
        {"now", "%Y.%m.%d ", "nil"},
    };
    for (const Case& c : cases)
    {
        const std::string utc = c.what[0] == 'u' ? "!" : "";
        const std::string script =
            std::string("<lua>local unit, t = '") + c.unit + "', " + c.time + " local long = os.date('" + utc +
            "' .. unit:rep(1500), t) "
            "local short = os.date('" +
            utc + "' .. unit, t) print(tostring(long == short:rep(1500)), ' ', #long / #short)</lua>";
        EXPECT_EQ("true 1500", Expand(script)) << c.what << ": " << log.substr(0, 2000);
    }
}
