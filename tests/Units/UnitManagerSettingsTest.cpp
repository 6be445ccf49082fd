// The manager-wide settings reach every unit, those that a script added in the running pass (still waiting to
// join the list) included; and a "Unit" class whose call fails adds nothing.
#include "UnitTestHost.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>

TEST(UnitManagerSettings, ReachTheUnitsAddedInTheSamePass)
{
    UnitTestHost host;
    host.AddUnitObjects("CarDummy", "CarMesh", D3DXVECTOR3(0, 0, 0));
    host.AddUnitObjects("BusDummy", "BusMesh", D3DXVECTOR3(50, 0, 0));
    // The settings are given after the addition, inside the same pass: the new unit is not yet in the list.
    ASSERT_TRUE(host.Run(R"(
        function Unit:Idle() while true do coroutine.yield() end end
        function Unit:Spawner()
            Manager:AddUnit('BusDummy', 'BusMesh', 'SettingsLate', 'Idle')
            Manager:SetUsageFrustumCulling(true)
            Manager:SetBoundingBoxScale(3)
            Manager:OutputDebugInfo(true)
            while true do coroutine.yield() end
        end
        Manager:AddUnit('CarDummy', 'CarMesh', 'SettingsSpawner', 'Spawner')
    )")) << host.error;
    host.Frame();
    ASSERT_EQ(host.manager->GetUnitCount(), 2);
    EXPECT_TRUE(host.manager->GetOutputDebugInfo());
    for (const char* name : {"SettingsSpawner", "SettingsLate"})
    {
        SCOPED_TRACE(name);
        CUnit* unit = host.manager->FindUnit(name);
        ASSERT_NE(unit, nullptr);
        EXPECT_TRUE(unit->GetFrustumCulling());
        EXPECT_FLOAT_EQ(unit->GetBoundingBoxScale(), 3.0f);
        EXPECT_TRUE(unit->GetDebugOutput());
    }

    // A later pass adds a third unit and changes the settings again: all three follow.
    ASSERT_TRUE(host.Run(R"(
        function Unit:Respawner()
            Manager:AddUnit('CarDummy', 'CarMesh', 'SettingsThird', 'Idle')
            Manager:SetUsageFrustumCulling(false)
            Manager:SetBoundingBoxScale(2)
            Manager:OutputDebugInfo(false)
            while true do coroutine.yield() end
        end
        SettingsSpawner:AddCoroutine('Respawner')
    )")) << host.error;
    host.Frame();
    ASSERT_EQ(host.manager->GetUnitCount(), 3);
    EXPECT_FALSE(host.manager->GetOutputDebugInfo());
    for (int i = 0; i < host.manager->GetUnitCount(); ++i)
    {
        CUnit* unit = host.manager->GetUnitByIndex(i);
        SCOPED_TRACE(unit->GetName());
        EXPECT_FALSE(unit->GetFrustumCulling());
        EXPECT_FLOAT_EQ(unit->GetBoundingBoxScale(), 2.0f);
        EXPECT_FALSE(unit->GetDebugOutput());
    }
}

TEST(UnitManagerSettings, AUnitClassWhoseCallFailsAddsNothingAndGivesNil)
{
    // Adding and cloning both call "Unit" for the new unit's object: a call that raises makes no unit, and the script
    // gets nil or false with the FAILED line.
    struct Case
    {
        const char* call;
        const char* result;
        const char* unit;
    };
    const Case cases[] = {
        {"Manager:AddUnit('CarDummy', 'CarMesh', 'RefusedCar', 'Idle')", "nil", "RefusedCar"},
        {"Manager:Clone('SourceCar', '_Refused', 'Idle')", "false", "SourceCar_Refused"},
    };
    UnitTestHost host;
    host.AddUnitObjects("CarDummy", "CarMesh", D3DXVECTOR3(0, 0, 0));
    host.AddUnitObjects("SourceDummy", "SourceMesh", D3DXVECTOR3(50, 0, 0));
    ASSERT_TRUE(host.Run("function Unit:Idle() while true do coroutine.yield() end end"
                         " Manager:AddUnit('SourceDummy', 'SourceMesh', 'SourceCar', 'Idle')"
                         " RealUnit = Unit"
                         " Unit = setmetatable({}, {__call = function() error('no units today') end})"))
        << host.error;
    ASSERT_EQ(host.manager->GetUnitCount(), 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        LogWatch log;
        EXPECT_EQ(host.Eval(c.call), c.result);
        EXPECT_TRUE(Contains(log.Added(), "FAILED to create a unit object: ")) << log.Added();
        EXPECT_TRUE(Contains(log.Added(), "no units today")) << log.Added();
        EXPECT_EQ(host.manager->GetUnitCount(), 1);
        EXPECT_EQ(host.manager->FindUnit(c.unit), nullptr);
        EXPECT_EQ(host.Eval(std::string("type(") + c.unit + ")"), "nil");
        EXPECT_EQ(host.Eval(std::string("type(") + c.unit + "_coroutine)"), "nil");
    }
}
