// Vector results take the global "Vector" as their metatable only when it is a table: a script may have dropped or
// overwritten it with anything.
#include "UnitTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct VectorCall
{
    const char* call;
    const char* parts;
};

// The unit stands at (10, 20, 0) and has no ready surface: the random places come back as (0, 0, 0).
const VectorCall kVectorCalls[] = {
    {"T:GetPosition()", "10,20,0"},
    {"T:GetDirection()", "1,0,0"},
    {"T:GetRandomSurfacePositionEx(10, 20, 0, 1, 2)", "0,0,0"},
    {"T:GetRandomSurfacePositionCollection('Nowhere')", "0,0,0"},
};

const char* const kNoTables[] = {
    "nil", "'v'", "42", "true", "function() end", "newproxy()", "coroutine.create(function() end)"};
} // namespace

TEST(UnitVectorResults, WithoutATableVectorTheyHaveNoMetatable)
{
    UnitTestHost host;
    host.AddUnitObjects("VDummy", "VMesh", D3DXVECTOR3(10, 20, 0));
    ASSERT_TRUE(host.Run("function Unit:Idle() while true do coroutine.yield() end end "
                         "T = Manager:AddUnit('VDummy', 'VMesh', 'VectorUnit', 'Idle') "
                         "T:TurnToPositionAtOnce(20, 20, 0)"))
        << host.error;
    for (const char* vector : kNoTables)
    {
        for (const VectorCall& c : kVectorCalls)
        {
            SCOPED_TRACE(std::string("Vector = ") + vector + ", " + c.call);
            ASSERT_TRUE(host.Run(std::string("Vector = ") + vector + " kept = Vector r = " + c.call)) << host.error;
            // Read raw, which never looks into the metatable: one that is no table would take the reader down.
            if (host.Eval("rawequal(debug.getmetatable(r), nil)") != "true")
            {
                ADD_FAILURE() << "the result has a metatable that is no table";
                ASSERT_TRUE(host.Run("debug.setmetatable(r, nil) r = nil")) << host.error;
                continue;
            }
            EXPECT_EQ(host.Eval("type(r)"), "table");
            EXPECT_EQ(host.Eval("getmetatable(r)"), "nil");
            EXPECT_EQ(host.Eval("#r .. ':' .. r[1] .. ',' .. r[2] .. ',' .. r[3]"), std::string("3:") + c.parts);
            // The global is left as the script set it, and a collection or a sum meets a plain table.
            EXPECT_EQ(host.Eval("rawequal(Vector, kept)"), "true");
            ASSERT_TRUE(host.Run("collectgarbage() collectgarbage()")) << host.error;
            EXPECT_EQ(host.Eval("pcall(function() return r + r end)"), "false");
            EXPECT_EQ(lua_gettop(host.L), 0);
        }
    }
    // A table is taken as ever.
    ASSERT_TRUE(host.Run("Vector = {__add = function(a, b) return 'added' end} r = T:GetPosition()")) << host.error;
    EXPECT_EQ(host.Eval("getmetatable(r) == Vector"), "true");
    EXPECT_EQ(host.Eval("r + r"), "added");
}
