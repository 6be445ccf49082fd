// A module is loaded and run inside a protected call of its own: whatever its load allocates (the refusal of a
// precompiled chunk, the compiler's own work) may be refused by a full memory account, and then the module's error
// line is logged and the bytes the expansion held for its text are given back, on every build.
#include "EffectScriptLines.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <string>

namespace
{

EffectManager* g_pManager = nullptr;

// The bytes the script's account has left, as its allocator counts them.
size_t AccountRoom()
{
    const size_t used = g_pManager->GetScriptState().GetAllocatedBytes() + GetEffectScriptContext().scriptChargedBytes;
    return used < EffectScriptBudget::kMaxMemory ? EffectScriptBudget::kMaxMemory - used : 0;
}

int Room(lua_State* L)
{
    lua_pushnumber(L, lua_Number(AccountRoom()));
    return 1;
}

// Notes what the account holds, and the room it leaves, when require opens a module: after the module's name is
// paid for and before its text is read.
class NotingStorage : public MemoryStorage
{
  public:
    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        chargedAtOpen = GetEffectScriptContext().scriptChargedBytes;
        roomAtOpen = AccountRoom();
        return MemoryStorage::OpenFile(name);
    }

    size_t chargedAtOpen = 0;
    size_t roomAtOpen = 0;
};

// Stops the collector and prints until the account has some 120 bytes left: the module name require keeps (its
// text and a tree node) takes most of them, and the text of a one-byte module fits in the rest, but the message
// that refuses it does not. Each printed byte is charged three times (the text, the block's output and the result).
const char kFillThenRequire[] = R"(
collectgarbage('stop')
local big, small, one = string.rep('a', 2^20), string.rep('a', 1024), 'a'
while Room() > 3 * 2^20 + 2^16 do print(big) end
while Room() > 3 * 1024 + 1024 do print(small) end
while Room() > 120 do print(one) end
require('Pre')
print('after')
)";

} // namespace

TEST(EffectScriptModuleLoadTest, AModuleRefusedWithTheAccountFullIsLoggedAndGivesItsBytesBack)
{
    NotingStorage storage;
    // A precompiled chunk of one byte: the load refuses it with a message.
    storage.Add("PRE.LUA", "\x1b");
    storage.Add("GOOD.LUA", "Good = 5");
    EffectManager manager(&storage);
    g_pManager = &manager;
    manager.GetScriptState().RegisterFunction(Room, "Room");

    LogWatch log;
    const std::string result = ExpandMetaText(manager, std::string("<lua>") + kFillThenRequire + "</lua>");
    const std::string added = log.Added();
    // The module was reached with the account nearly full, yet with room for its text.
    ASSERT_EQ(0, storage.m_OpenCount) << "the module file is closed again";
    ASSERT_GT(storage.roomAtOpen, 4u);
    ASSERT_LT(storage.roomAtOpen, 40u);
    EXPECT_NE(std::string::npos, added.find("Error LoadLuaLibraries in file 'PRE.LUA' = 1 \n")) << added;
    EXPECT_EQ(1u, CountOf(added, kMemoryLine)) << added;
    EXPECT_EQ(std::string::npos, result.find("after"));
    // The text's bytes are given back however the load ended.
    EXPECT_EQ(storage.chargedAtOpen, GetEffectScriptContext().scriptChargedBytes);

    // The state goes on, and a module loads as before.
    EXPECT_EQ("5", ExpandMetaText(manager, "<lua>require('Good') print(Good)</lua>"));
    g_pManager = nullptr;
}
