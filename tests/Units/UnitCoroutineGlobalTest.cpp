// A deleted unit clears the globals of its coroutines only while they still hold its coroutines: a live unit named
// like one of them ("X_coroutine" beside "X") and a value the script put there keep their globals.
#include "UnitTestHost.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct CoroutineGlobalCase
{
    const char* what;
    // Run after the unit "$" was added with its main coroutine and a second one; "$" stands for its name.
    const char* afterAdding;
    // Evaluated after "$" was deleted.
    const char* check;
    const char* expected;
};

const CoroutineGlobalCase kCases[] = {
    {"untouched globals are cleared", "", "type($_coroutine) .. ' ' .. type($_coroutine2)", "nil nil"},
    {"a unit named like the main coroutine keeps its global",
     "other = Manager:AddUnit('OtherDummy', 'OtherMesh', '$_coroutine', 'Idle')",
     "tostring(rawequal($_coroutine, other)) .. ' ' .. $_coroutine:GetName() .. ' ' .. type($_coroutine2)",
     "true $_coroutine nil"},
    {"a unit named like the second coroutine keeps its global",
     "other = Manager:AddUnit('OtherDummy', 'OtherMesh', '$_coroutine2', 'Idle')",
     "tostring(rawequal($_coroutine2, other)) .. ' ' .. type($_coroutine)", "true nil"},
    {"the script's own values stay", "$_coroutine = 'kept' $_coroutine2 = {}",
     "$_coroutine .. ' ' .. type($_coroutine2)", "kept table"},
};

std::string WithName(std::string text, const std::string& name)
{
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + name.size()))
        text.replace(at, 1, name);
    return text;
}
} // namespace

TEST(UnitCoroutineGlobal, OnlyWhatTheUnitStoredIsCleared)
{
    int count = 0;
    for (const CoroutineGlobalCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        UnitTestHost host;
        host.AddUnitObjects("CoDummy", "CoMesh", D3DXVECTOR3(0, 0, 0));
        host.AddUnitObjects("OtherDummy", "OtherMesh", D3DXVECTOR3(50, 0, 0));
        // Unit names are counted for the whole process: each case takes a fresh one.
        const std::string name = "CoGlobal" + std::to_string(++count);
        ASSERT_TRUE(host.Run(WithName("function Unit:Idle() while true do coroutine.yield() end end"
                                      " unit = Manager:AddUnit('CoDummy', 'CoMesh', '$', 'Idle')"
                                      " unit:AddCoroutine('Idle')",
                                      name)))
            << host.error;
        ASSERT_EQ(host.Eval(WithName("type($_coroutine) .. ' ' .. type($_coroutine2)", name)), "thread thread");
        ASSERT_TRUE(host.Run(WithName(c.afterAdding, name))) << host.error;

        ASSERT_TRUE(host.Run(WithName("Manager:DeleteUnit('$')", name))) << host.error;
        EXPECT_EQ(host.manager->FindUnit(name), nullptr);
        EXPECT_EQ(host.Eval(WithName(c.check, name)), WithName(c.expected, name));
    }
}
