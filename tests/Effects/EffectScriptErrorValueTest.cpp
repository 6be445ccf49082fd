// A failed block's error value is logged as text whatever the block left of its memory account: a number raised with
// the account filled to a few bytes is made text once the run is over, and the expansion goes on.
#include "Engine/CLuaMetaText.h"
#include "Engine/EffectManager.h"
#include "EffectScriptLines.h"
#include "MemoryStorage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <string>

namespace
{

// What the script last said of the room left in its account, in bytes.
double g_NotedRoom = -1;

// Reads a number the script hands over, without allocating anything in the state.
int NoteRoom(lua_State* L)
{
    g_NotedRoom = lua_tonumber(L, 1);
    return 0;
}

// The block grows the string table first (4,000 kept strings), so that no resize is refused on the way; stops the
// collector; fills the account to within a few bytes of its 32 MB, strings of falling lengths each a new one; then
// raises a number whose text does not fit.
const char kFillingBlock[] = R"(
local keep = {}
for i = 1, 4000 do keep[i] = 'kept' .. i end
local fill = {}
for i = 1, 2000 do fill[i] = false end
collectgarbage('stop')
local limit = 32 * 1024 * 1024
local function room() return limit - collectgarbage('count') * 1024 end
-- The copy buffer grows once, to more than any later string needs.
fill[1] = string.rep('c', 2^19 + 4096)
local before = room()
fill[2] = string.rep('b', 100)
local overhead = before - room() - 100
local i = 2
while room() > 2^20 do i = i + 1 fill[i] = string.rep('a', 2^19 - i) end
while room() > 2048 do i = i + 1 fill[i] = string.rep('a', math.floor(room() / 2) - i) end
fill[i + 1] = string.rep('z', room() - overhead - 16)
NoteRoom(room())
error(1.2345678901234e-300, 0)
)";

} // namespace

TEST(EffectScriptErrorValueTest, ANumberRaisedWithTheAccountFullIsLoggedAndTheExpansionGoesOn)
{
    MemoryStorage storage;
    EffectManager manager(&storage);
    manager.GetScriptState().RegisterFunction(NoteRoom, "NoteRoom");
    LogWatch log;
    g_NotedRoom = -1;
    const std::string result =
        ExpandMetaText(manager, std::string("<lua>") + kFillingBlock + "</lua><lua>print('next')</lua>");
    // The block came within a few bytes of the account, fewer than the number's text needs.
    EXPECT_GT(g_NotedRoom, 0.0);
    EXPECT_LT(g_NotedRoom, 40.0);
    EXPECT_NE(std::string::npos, log.Added().find("Error message: 1.2345678901234e-300\n")) << log.Added();
    EXPECT_EQ("next", result) << log.Added();
    EXPECT_EQ(std::string::npos, log.Added().find("; stopped")) << log.Added();
}
