// A block is loaded and run inside one protected call: whatever its load allocates (the refusal of a precompiled
// chunk, the compiler's own work) may be refused by the script's memory account, and that fails the expansion, not
// the process.
#include "EffectScriptLines.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <string>

namespace
{

// What the script last said of the room left in its account and of the bytes it printed.
double g_NotedRoom = -1;
double g_NotedPrinted = -1;

int NoteRoom(lua_State* L)
{
    g_NotedRoom = lua_tonumber(L, 1);
    g_NotedPrinted = lua_tonumber(L, 2);
    return 0;
}

// Stops the collector and prints until the account is within 40 bytes of full. Each printed byte is charged three
// times (the text, the block's output and the result); the heap stays small, so the next block's run collects
// nothing first.
const char kFillingBlock[] = R"(
collectgarbage('stop')
local limit, charged, printed = 32 * 1024 * 1024, 0, 0
local function room() return limit - collectgarbage('count') * 1024 - charged end
local big, small, one = string.rep('a', 2^20), string.rep('a', 1024), 'a'
local function put(text) print(text) charged = charged + 3 * #text printed = printed + #text end
while room() > 3 * 2^20 + 2^16 do put(big) end
while room() > 3 * 1024 + 1024 do put(small) end
while room() >= 40 do put(one) end
NoteRoom(room(), printed)
)";

} // namespace

TEST(EffectScriptBlockLoadTest, APrecompiledBlockRefusedWithTheAccountFullFailsTheExpansionNotTheProcess)
{
    MemoryStorage storage;
    EffectManager manager(&storage);
    manager.GetScriptState().RegisterFunction(NoteRoom, "NoteRoom");
    LogWatch log;
    g_NotedRoom = -1;
    g_NotedPrinted = -1;
    const std::string result = ExpandMetaText(manager, std::string("<lua>") + kFillingBlock +
                                                           "</lua><lua>\x1bLuaJ</lua><lua>print('next')</lua>");
    const std::string added = log.Added();
    EXPECT_GT(g_NotedRoom, 0.0);
    EXPECT_LT(g_NotedRoom, 40.0);
    // The refusal's message did not fit: the account stops the expansion there.
    EXPECT_NE(std::string::npos, added.find("Error: effect script refused a precompiled chunk (block)\n")) << added;
    EXPECT_EQ(1u, CountOf(added, kMemoryLine)) << added;
    EXPECT_EQ(1u, CountOf(added, "; stopped")) << added;
    // The first block's text, and nothing of the blocks after it.
    ASSERT_GT(g_NotedPrinted, 0.0);
    EXPECT_EQ(size_t(g_NotedPrinted), result.size());
    EXPECT_EQ(std::string::npos, result.find_first_not_of('a'));
    EXPECT_EQ(std::string::npos, result.find("next"));
    // The state goes on.
    EXPECT_EQ("again", ExpandMetaText(manager, "<lua>print('again')</lua>"));
}
