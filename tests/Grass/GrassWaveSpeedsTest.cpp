// Each of the four grass waves runs at its own speed: the shipped speeds are all alike, so only distinct ones show
// that every wave's phase reaches the programs from its own speed and in its own place.
#include "GrassPictureFixture.h"

#include "GrassArea.h"

#include "Engine/TuningControl.h"

#include <gtest/gtest.h>

#include <string>

TEST_F(GrassPictures, EachWaveReachesTheProgramsWithThePhaseOfItsOwnSpeed)
{
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    LookFrom(D3DXVECTOR3(low.x - 60.0f, low.y - 60.0f, high.z + 120.0f), D3DXVECTOR3(centre.x, centre.y, low.z));
    const char* const components[4] = {"X", "Y", "Z", "W"};
    const float speeds[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int wave = 0; wave < 4; ++wave)
    {
        const std::string name = std::string("Grass.WaveSpeed.") + components[wave];
        *app->m_Tuning.GetFloat(name, 0.0f) = speeds[wave];
        app->m_Tuning.NotifyValueChanged(name, speeds[wave]);
    }
    ASSERT_GT(Grass()->GetAreaCount(), 0);
    for (int i = 0; i < Grass()->GetAreaCount(); ++i)
    {
        GrassArea* area = Grass()->GetArea(i);
        EXPECT_EQ(area->m_WaveSpeed, D3DXVECTOR4(0.1f, 0.2f, 0.3f, 0.4f)) << "area " << i;
        area->m_Timer.SetTime(1.25);
    }

    // A phase the grass never hands on: the drawing must replace it.
    const float stale[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    device->SetVertexShaderConstantF(1, stale, 1);
    Draw(true);
    float handed[4] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(1, handed, 1), D3D_OK);
    // 1.25 s at 0.1, 0.2, 0.3 and 0.4 waves a second: an eighth, a quarter, three eighths and a half of a wave.
    const float expected[4] = {0.125f, 0.25f, 0.375f, 0.5f};
    for (int wave = 0; wave < 4; ++wave)
        EXPECT_NEAR(handed[wave], expected[wave], 1e-5f) << "wave " << components[wave];
}
