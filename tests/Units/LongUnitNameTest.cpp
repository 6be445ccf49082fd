// Names of any length stay whole where a unit builds texts from them: the globals of its further coroutines and
// the animation set's debug lines.
#include "Engine/AnimationController.h"
#include "Engine/CDebugInfo.h"
#include "Engine/CachedText.h"

#include "UnitTestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each unit gets a second coroutine, kept in a global named after the unit with "_coroutine2"
// added. A name cut anywhere before its 600th character would give both units the same global, and
// the later thread would replace the earlier one.
TEST(LongUnitName, EachUnitsFurtherCoroutineHasAGlobalOfItsWholeName)
{
    UnitTestHost host;
    host.AddUnitObjects("LongCarDummy", "LongCarMesh", D3DXVECTOR3(0, 0, 0));
    host.AddUnitObjects("LongBusDummy", "LongBusMesh", D3DXVECTOR3(50, 0, 0));
    // Two names of 600 characters that differ only in their last one.
    ASSERT_TRUE(host.Run(R"(
        legs = 0
        function Unit:Idle() while true do coroutine.yield() end end
        function Unit:Legs() while true do legs = legs + 1 coroutine.yield() end end
        first = string.rep('N', 599) .. 'A'
        second = string.rep('N', 599) .. 'B'
        Manager:AddUnit('LongCarDummy', 'LongCarMesh', first, 'Idle'):AddCoroutine('Legs')
        Manager:AddUnit('LongBusDummy', 'LongBusMesh', second, 'Idle'):AddCoroutine('Legs')
    )")) << host.error;
    EXPECT_EQ(host.Eval("#first"), "600");
    EXPECT_EQ(host.Eval("type(_G[first .. '_coroutine2'])"), "thread");
    EXPECT_EQ(host.Eval("type(_G[second .. '_coroutine2'])"), "thread");
    EXPECT_EQ(host.Eval("_G[first .. '_coroutine2'] ~= _G[second .. '_coroutine2']"), "true") << "one global each";
    host.Frames(3);
    // Both units add to the one counter, once per frame each: 2 units times 3 frames make 6.
    EXPECT_EQ(host.Eval("legs"), "6") << "both units' legs run";
}

// Runs one frame of a unit that plays from its animation set with debug output on, then searches
// the collected debug texts for the progress line and the speed line.
TEST(LongUnitName, TheAnimationSetsDebugLinesHoldTheWholeAnimationName)
{
    UnitTestHost host;
    AnimatedDummy* dummy = new AnimatedDummy("LongSetDummy");
    host.scene->GetRoot()->AddChild(dummy);
    host.scene->AddObject(dummy);
    GeomObject* mesh = new GeomObject("LongSetMesh");
    dummy->AddChild(mesh);
    host.scene->AddObject(mesh);
    CUnit* unit = host.manager->AddUnitWithoutScript("LongSetDummy", "LongSetMesh", "LongSetter");
    ASSERT_NE(unit, nullptr);
    // The last character differs from the rest, so a text that lost the end of the name cannot
    // match.
    const std::string name = std::string(599, 'W') + "!";
    unit->GetAnimationController()->AddMatrixAnimation(name, dummy, 0, 30);
    unit->AddAnimationToSet(name);
    unit->SetAnimationSetParameters(name, 1.0f, 1.0f);
    unit->SetUseAnimationSet(true);
    unit->SetDebugOutput(true);

    // Dropping the instance before the frame keeps lines of earlier tests out of the texts;
    // dropping it again afterwards leaves none of this test's lines behind.
    CDebugInfo::SetInstance(nullptr);
    host.Frame();
    std::vector<std::string> texts;
    // The texts are copied out as strings because the instance that holds the entries is dropped
    // before they are examined.
    for (const TextEntry& entry : CDebugInfo::GetInstance()->GetText().GetEntries())
        texts.push_back(entry.text);
    CDebugInfo::SetInstance(nullptr);

    const std::string progress = name + ", progress: [[[";
    const std::string speed = name + " (1.000000)";
    bool progressShown = false;
    bool speedShown = false;
    for (const std::string& text : texts)
    {
        if (text.compare(0, progress.size(), progress) == 0)
        {
            progressShown = true;
            // The name has 600 characters and ", progress: [[[" 15, so with 100 for the bar and 3
            // for the closing brackets the line is 718 long. Only the bar's length is checked, not
            // how far it is filled.
            EXPECT_EQ(text.size(), progress.size() + 100 + 3) << "the whole bar follows the whole name";
            EXPECT_EQ(text.substr(text.size() - 3), "]]]");
        }
        // The speed line must match as a whole, so anything missing or added fails, while its
        // place among the other lines does not matter.
        speedShown = speedShown || text == speed;
    }
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(speedShown);
}
