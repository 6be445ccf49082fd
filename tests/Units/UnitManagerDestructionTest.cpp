// A script's finaliser may run while a manager deletes its units, and may call one of them: the manager still ends
// once.
#include "UnitTestHost.h"

#include "Support/LogWatch.h"
#include "Support/PoisonedFrees.h"

#include <gtest/gtest.h>

#include <string>

TEST(UnitManagerDestruction, AFinaliserThatCallsAUnitWhileTheManagerGoesLeavesOneDeletion)
{
    PoisonedFrees poison;
    UnitTestHost host;
    host.AddUnitObjects("KeptDummy", "KeptMesh", D3DXVECTOR3(0, 0, 0));
    host.AddUnitObjects("OtherDummy", "OtherMesh", D3DXVECTOR3(50, 0, 0));
    // The script's own manager, not taken by the host: the collector's. Its second unit is deleted first and says
    // so, which marks where the destructor is.
    ASSERT_TRUE(host.Run("function Unit:Idle() while true do coroutine.yield() end end Own = UnitManager()"))
        << host.error;
    lua_getfield(host.L, LUA_GLOBALSINDEX, "Own");
    UnitManager* own = LuaBinding<UnitManager>::Check(host.L, -1);
    lua_pop(host.L, 1);
    ASSERT_NE(own, nullptr);
    own->SetScene(host.scene);
    own->SetSurface(host.surface);
    ASSERT_TRUE(host.Run("Own:AddUnit('KeptDummy', 'KeptMesh', 'DestructionKept', 'Idle') "
                         "Own:AddUnit('OtherDummy', 'OtherMesh', 'DestructionOther', 'Idle') "
                         "kept = DestructionKept DestructionOther:OutputDebugInfo(true)"))
        << host.error;

    // The collector runs a whole cycle at every allocation. The manager is dropped after the last one before
    // SetVariable, so the first cycle inside the method (the number it turns into text) collects it, and it waits
    // for the method's end. The finaliser re-arms itself and calls the kept unit at every cycle: it also runs at
    // the destructor's first allocation, once the method is over.
    LogWatch log;
    ASSERT_TRUE(host.Run("armed = true "
                         "local function arm() local p = newproxy(true) getmetatable(p).__gc = function() "
                         "if armed then _ToLog('finaliser saw ' .. kept:GetName()) arm() end end end "
                         "collectgarbage('setpause', 0) collectgarbage('setstepmul', 10000000) collectgarbage() "
                         "arm() Own = nil kept:SetVariable('Mood', 42) armed = false "
                         "collectgarbage('setpause', 200) collectgarbage('setstepmul', 200) "
                         "collectgarbage() collectgarbage()"))
        << host.error;
    EXPECT_TRUE(PoisonedFrees::Untouched()) << "the manager was used after it was freed";

    const std::string added = log.Added();
    EXPECT_EQ(Occurrences(added, "Unit manager deleted. \n"), 1u) << added;
    // The finaliser called the kept unit while the destructor deleted the units: after the other unit went.
    const size_t otherGone = added.find("\tUnit \"DestructionOther\" deleted.\n");
    ASSERT_NE(otherGone, std::string::npos) << added;
    EXPECT_NE(added.find("finaliser saw DestructionKept\n", otherGone), std::string::npos) << added;
    EXPECT_EQ(host.Eval("kept:GetName()"), "");
    EXPECT_EQ(lua_gettop(host.L), 0);
}
