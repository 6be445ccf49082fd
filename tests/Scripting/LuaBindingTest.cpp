// The class binding: class tables, per-object fields, tostring, type checks and the argument readers.
#include "Engine/LuaArguments.h"
#include "Engine/LuaBinding.h"

#include "Support/LuaTestHost.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

namespace
{
// Exercises LuaBinding and the argument readers with two small classes registered in a Lua state.
// Scripts create the objects through CreateLuaObject and reach their methods through the
// s_LuaMethods tables, while the reader tests call the PopLua and GetLuaGlobal functions straight
// on the stack. Outcomes are judged by evaluated text, by the error a script ended with and by the
// stack height, which tells whether a value was consumed. The deletion count is static and
// outlives a test, so it is compared with an earlier reading.
int g_ThingsDeleted = 0;

class Thing
{
  public:
    ~Thing() { ++g_ThingsDeleted; }
    static Thing* CreateLuaObject(lua_State*) { return new Thing(); }

    // Answers with its argument count and its last argument, to show what a method sees.
    int Look(lua_State* L)
    {
        // The count is taken before anything is pushed, because each push raises lua_gettop; it is
        // also the index of the last argument, which stays valid after the push below.
        const int count = lua_gettop(L);
        lua_pushnumber(L, count);
        // Index 0 names no stack slot, so a call without arguments answers nil instead of copying
        // one.
        if (count > 0)
            lua_pushvalue(L, count);
        else
            lua_pushnil(L);
        return 2;
    }
    int Name(lua_State* L)
    {
        lua_pushstring(L, "thing");
        return 1;
    }

    static const char* const s_LuaClassName;
    static int s_LuaClassRef;
    static const LuaMethodEntry<Thing> s_LuaMethods[];
};
const char* const Thing::s_LuaClassName = "Thing";
// LUA_NOREF differs from every reference luaL_ref hands out, so it marks the class as not yet
// referenced.
int Thing::s_LuaClassRef = LUA_NOREF;
// The pair of nulls ends the table, whose length the class declaration does not give; new methods
// go before it.
const LuaMethodEntry<Thing> Thing::s_LuaMethods[] = {
    {"Look", &Thing::Look}, {"Name", &Thing::Name}, {nullptr, nullptr}};

// Published under the unit class's name, so that the unit reader can be tried without the unit code.
class FakeUnit
{
  public:
    static FakeUnit* CreateLuaObject(lua_State*) { return new FakeUnit(); }
    static const char* const s_LuaClassName;
    static int s_LuaClassRef;
    static const LuaMethodEntry<FakeUnit> s_LuaMethods[];
};
// This name is what the unit reader's type error mentions. The tests only compare the resulting
// CUnit pointer with null, because the object behind it is a FakeUnit and must not be used as a
// unit.
const char* const FakeUnit::s_LuaClassName = "Unit";
int FakeUnit::s_LuaClassRef = LUA_NOREF;
const LuaMethodEntry<FakeUnit> FakeUnit::s_LuaMethods[] = {{nullptr, nullptr}};

class LuaBindingTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        LuaBinding<Thing>::Register(host.L);
        LuaBinding<FakeUnit>::Register(host.L);
    }
    LuaTestHost host;
};
} // namespace

TEST_F(LuaBindingTest, RegisterLeavesTheStackAsItWas)
{
    // The number is a marker already on the stack: a height of 1 afterwards means nothing was left
    // behind or taken. SetUp has registered Thing before, so this also covers a second
    // registration in the same state.
    lua_pushnumber(host.L, 7);
    LuaBinding<Thing>::Register(host.L);
    EXPECT_EQ(lua_gettop(host.L), 1);
}

TEST_F(LuaBindingTest, ToStringGivesClassNameAndPointer)
{
    const std::string text = host.Eval("Thing()");
    // The pointer's text varies by platform, with or without 0x and in either case, so the pattern
    // accepts hex digits and x; regex_match demands that the whole text fits.
    EXPECT_TRUE(std::regex_match(text, std::regex("Thing \\([0-9A-Fa-fx]+\\)"))) << text;
}

TEST_F(LuaBindingTest, FieldsBelongToOneObjectAndMethodsWinOverFields)
{
    // Objects come from both forms, the call and new. The field speed is set on a alone, and the
    // assignment to a.Name must not hide the method of that name.
    ASSERT_TRUE(host.Run("a = Thing() b = Thing:new() a.speed = 3 a.Name = 'replaced'")) << host.error;
    EXPECT_EQ(host.Eval("a.speed"), "3");
    EXPECT_EQ(host.Eval("b.speed"), "nil");
    EXPECT_EQ(host.Eval("a:Name()"), "thing");
    EXPECT_EQ(host.Eval("getmetatable(a) == Thing"), "true");
}

TEST_F(LuaBindingTest, MethodsSeeOnlyTheirArguments)
{
    // The colon passes the object as a hidden first argument. Look counts 3 rather than 4, so the
    // binding has taken the object off before the method runs.
    ASSERT_TRUE(host.Run("n, last = Thing():Look(1, 'two', 3)")) << host.error;
    EXPECT_EQ(host.Eval("n"), "3");
    EXPECT_EQ(host.Eval("last"), "3");
    ASSERT_TRUE(host.Run("n, last = Thing():Look()")) << host.error;
    EXPECT_EQ(host.Eval("n"), "0");
}

TEST_F(LuaBindingTest, AnotherClassAsSelfRaisesTheTypeError)
{
    // With a dot the script supplies self by hand. An object of another class and a plain number
    // both end in the same error.
    EXPECT_FALSE(host.Run("Thing.Look(Unit())"));
    EXPECT_NE(host.error.find("Thing expected"), std::string::npos) << host.error;
    EXPECT_FALSE(host.Run("Thing.Look(42)"));
    EXPECT_NE(host.error.find("Thing expected"), std::string::npos) << host.error;
}

TEST_F(LuaBindingTest, TheCollectorDeletesTheObject)
{
    const int before = g_ThingsDeleted;
    // The field gives the object stored data before it becomes unreachable. Two full collections
    // still have to yield exactly one deletion.
    ASSERT_TRUE(host.Run("local t = Thing() t.x = {} t = nil collectgarbage() collectgarbage()"));
    EXPECT_EQ(g_ThingsDeleted, before + 1);
}

namespace
{
// The member pushed is Lua source that is evaluated to get the value. Each expected value counts
// only when its flag says the reader accepts the type.
struct ReaderCase
{
    const char* pushed;
    bool stringOk;
    const char* text;
    bool numberOk;
    float number;
    bool booleanOk;
    bool boolean;
};

// Lua's own conversions apply between strings and numbers: '12.5' reads as 12.5 and 7 reads as
// "7". Booleans are not converted, and nil is no false. The last string holds an embedded zero, at
// which the text read ends, leaving "a".
const ReaderCase kReaderCases[] = {
    {"'abc'", true, "abc", false, 0, false, false}, {"'12.5'", true, "12.5", true, 12.5f, false, false},
    {"7", true, "7", true, 7.0f, false, false},     {"true", false, "", false, 0, true, true},
    {"false", false, "", false, 0, true, false},    {"nil", false, "", false, 0, false, false},
    {"{}", false, "", false, 0, false, false},      {"'a\\0b'", true, "a", false, 0, false, false},
};
} // namespace

TEST_F(LuaBindingTest, ArgumentReadersTakeOnlyTheirTypes)
{
    for (const ReaderCase& c : kReaderCases)
    {
        SCOPED_TRACE(c.pushed);
        lua_State* L = host.L;
        lua_settop(L, 0);
        ASSERT_TRUE(host.Run(std::string("__v = ") + c.pushed));
        // The 99 is a guard under the value. A reader that succeeds leaves height 1, one that
        // refuses leaves 2, and one that popped too much would leave 0.
        lua_pushnumber(L, 99);
        lua_getfield(L, LUA_GLOBALSINDEX, "__v");

        std::string text;
        EXPECT_EQ(PopLuaString(L, 2, text), c.stringOk);
        if (c.stringOk)
        {
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(lua_gettop(L), 1);
            // Success consumed the value, so it is fetched again; after a refusal it is still
            // there. Either way the next reader starts from height 2.
            lua_getfield(L, LUA_GLOBALSINDEX, "__v");
        }
        EXPECT_EQ(lua_gettop(L), 2);

        float number = -1;
        EXPECT_EQ(PopLuaNumber(L, number), c.numberOk);
        if (c.numberOk)
        {
            EXPECT_FLOAT_EQ(number, c.number);
            lua_getfield(L, LUA_GLOBALSINDEX, "__v");
        }
        EXPECT_EQ(lua_gettop(L), 2);

        // Starting from the opposite of the expected value exposes a reader that reports success
        // without writing its result.
        bool boolean = !c.boolean;
        EXPECT_EQ(PopLuaBoolean(L, boolean), c.booleanOk);
        if (c.booleanOk)
        {
            EXPECT_EQ(boolean, c.boolean);
            EXPECT_EQ(lua_gettop(L), 1);
        }
    }
}

TEST_F(LuaBindingTest, ReadersRefuseAnEmptyStack)
{
    // This runs outside a protected call, so the readers have to return false here and must not
    // raise.
    lua_settop(host.L, 0);
    std::string text;
    float number = 0;
    bool boolean = false;
    CUnit* unit = nullptr;
    EXPECT_FALSE(PopLuaString(host.L, 1, text));
    EXPECT_FALSE(PopLuaNumber(host.L, number));
    EXPECT_FALSE(PopLuaBoolean(host.L, boolean));
    EXPECT_FALSE(PopLuaUnitArg(host.L, unit));
}

namespace
{
// The unit reader, called from a script so that its type error reaches the protected call.
int ReadUnit(lua_State* L)
{
    // A type error leaves this function by a jump out of PopLuaUnitArg, so it keeps only plain
    // locals that need no destructor.
    CUnit* unit = nullptr;
    const bool ok = PopLuaUnitArg(L, unit);
    lua_pushboolean(L, ok);
    lua_pushboolean(L, unit != nullptr);
    return 2;
}
} // namespace

TEST_F(LuaBindingTest, UnitReaderChecksTheClass)
{
    lua_register(host.L, "ReadUnit", &ReadUnit);
    // Three outcomes are told apart: a unit gives true and a pointer, a number gives false without
    // an error, and an object of another class raises.
    ASSERT_TRUE(host.Run("ok, got = ReadUnit(Unit())")) << host.error;
    EXPECT_EQ(host.Eval("ok"), "true");
    EXPECT_EQ(host.Eval("got"), "true");
    ASSERT_TRUE(host.Run("ok, got = ReadUnit(5)")) << host.error;
    EXPECT_EQ(host.Eval("ok"), "false");
    EXPECT_FALSE(host.Run("ReadUnit(Thing())"));
    EXPECT_NE(host.error.find("Unit expected"), std::string::npos) << host.error;
}

TEST_F(LuaBindingTest, GlobalReadersLeaveAFailedValueOnTheStack)
{
    ASSERT_TRUE(host.Run("s = 'text' n = 2.5 b = true"));
    lua_settop(host.L, 0);
    std::string text;
    double number = 0;
    bool boolean = false;
    EXPECT_TRUE(GetLuaGlobalString("s", host.L, text));
    EXPECT_EQ(text, "text");
    EXPECT_TRUE(GetLuaGlobalNumber("n", host.L, number));
    EXPECT_DOUBLE_EQ(number, 2.5);
    EXPECT_TRUE(GetLuaGlobalBoolean("b", host.L, boolean));
    EXPECT_TRUE(boolean);
    EXPECT_EQ(lua_gettop(host.L), 0);
    // Here n holds 2.5, which is no boolean, and the missing name reads as nil. Both refused
    // values stay on the stack, hence the height of 2; a caller must remove them itself.
    EXPECT_FALSE(GetLuaGlobalBoolean("n", host.L, boolean));
    EXPECT_FALSE(GetLuaGlobalNumber("missing", host.L, number));
    EXPECT_EQ(lua_gettop(host.L), 2);
}

TEST_F(LuaBindingTest, GlobalReadsThatStrictGlobalsRefuseFailAsForAMissingName)
{
    // Without a panic handler a raising read outside a protected call would end the program.
    ASSERT_TRUE(host.Run("s = 'text' setmetatable(_G, {__index = function(_, k) error('undefined ' .. k) end})"));
    lua_settop(host.L, 0);
    std::string text;
    double number = 0;
    bool boolean = false;
    // The three readers write to different types, so each is wrapped in a lambda of one signature
    // for the loop.
    struct Read
    {
        const char* what;
        std::function<bool(const char*)> read;
    };
    const Read reads[] = {
        {"string", [&](const char* name) { return GetLuaGlobalString(name, host.L, text); }},
        {"number", [&](const char* name) { return GetLuaGlobalNumber(name, host.L, number); }},
        {"boolean", [&](const char* name) { return GetLuaGlobalBoolean(name, host.L, boolean); }},
    };
    for (const Read& r : reads)
    {
        SCOPED_TRACE(r.what);
        // A new watch for each reader keeps the text logged by an earlier one from satisfying the
        // checks.
        LogWatch log;
        EXPECT_FALSE(r.read("missing"));
        ASSERT_EQ(lua_gettop(host.L), 1);
        EXPECT_TRUE(lua_isnil(host.L, -1));
        lua_settop(host.L, 0);
        EXPECT_NE(log.Added().find("LUA: "), std::string::npos) << log.Added();
        EXPECT_NE(log.Added().find("undefined missing"), std::string::npos) << log.Added();
    }
    // Lua consults __index only for absent names, so an existing global still reads normally under
    // the strict table.
    EXPECT_TRUE(GetLuaGlobalString("s", host.L, text));
    EXPECT_EQ(text, "text");
    EXPECT_EQ(lua_gettop(host.L), 0);
}

TEST_F(LuaBindingTest, StackSizeMismatchIsReportedInBothForms)
{
    lua_settop(host.L, 0);
    // The single nil makes the actual size 1, which the first check expects and the two later ones
    // do not.
    lua_pushnil(host.L);
    LogWatch log;
    CheckLuaStackSize(host.L, "lua_Proxy::GetTime", 1);
    EXPECT_EQ(log.Added(), "");
    CheckLuaStackSize(host.L, "lua_Proxy::GetTime", 2);
    EXPECT_NE(log.Added().find("Error: Stack size error at function \"lua_Proxy::GetTime\".\n"), std::string::npos);
    EXPECT_NE(log.Added().find("       Correct stack size: 2, current size: 1.\n"), std::string::npos);
    // This form takes the complete message from its caller and prints the expected size as
    // "before" and the actual one as "after".
    CheckLuaStackSizeOld(host.L, "ERROR: Function AnimationController:Start stack size error. \n", 0);
    EXPECT_NE(log.Added().find("ERROR: Function AnimationController:Start stack size error. \n"), std::string::npos);
    EXPECT_NE(log.Added().find("       Stack size before 0 after 1\n"), std::string::npos);
    // The checks only report; they leave the mismatched stack as it is.
    EXPECT_EQ(lua_gettop(host.L), 1);
}
