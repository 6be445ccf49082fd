// "Fog.Mode" is truncated to a whole number wherever the valley reads it: a value past the int range is its nearer
// end and NaN is 0 (no fog), both for the fog applied from the values and for the grass's fog record.
#include "CTarnwickApp.h"
#include "GrassController.h"

#include "Engine/CDeviceStateCache.h"

#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>
#include <string>

namespace
{
class FogModeApp : public CTarnwickApp
{
  public:
    FogModeApp() : CTarnwickApp(std::string()) {}
    void InitSound() override {}
};

struct ModeCase
{
    float value;
    int mode;
};

const ModeCase kModeCases[] = {
    {2.9f, 2},          {3.0e9f, INT_MAX}, {2147483648.0f, INT_MAX},
    {-3.0e9f, INT_MIN}, {1e38f, INT_MAX},  {std::numeric_limits<float>::quiet_NaN(), 0},
};

class PlayerFogMode : public SuiteDeviceTest<64, 64>
{
};
} // namespace

TEST_F(PlayerFogMode, AFogAppliedFromTheValuesTakesTheModesNearestWholeNumber)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    for (const ModeCase& c : kModeCases)
    {
        SCOPED_TRACE(c.value);
        FogModeApp app;
        *app.m_Tuning.GetFloat("Fog.Mode", 0.0f) = c.value;
        app.ApplyFogFromTuning("Fog.");
        EXPECT_EQ(cache->GetRenderState(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(c.mode));
        EXPECT_EQ(cache->GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(c.mode != D3DFOG_NONE));
    }
    // The device is shared by the suite: no fog for what follows.
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

TEST_F(PlayerFogMode, TheGrassFogRecordTakesTheModesNearestWholeNumber)
{
    for (const ModeCase& c : kModeCases)
    {
        SCOPED_TRACE(c.value);
        FogModeApp app;
        *app.m_Tuning.GetFloat("Fog.Mode", 0.0f) = c.value;
        // A controller without a scene draws nothing, but takes the fog the frame hands over.
        app.m_pGrassController = new GrassController(nullptr, &app.m_d3dCaps);
        app.DrawGrass();
        EXPECT_EQ(app.m_pGrassController->GetFog().m_nMode, c.mode);
        app.DestroyGrass();
    }
}
