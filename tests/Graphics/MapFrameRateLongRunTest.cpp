// A frame animation whose rate changes after sixty days of frame time keeps the frame it reached: the frames counted
// so far (some fifty million) are kept to the fraction, not to a float's step of four frames.
#include "Engine/CTimer.h"
#include "Engine/DiffuseMap.h"
#include "Engine/TimeUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace
{
constexpr double kDay = 24.0 * 60.0 * 60.0;

class MapFrameRateLongRun : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The fixed-step frame clock, moved by hand, as the other map tests have it.
        EnableTestingMode();
        m_pClock = GetGlobalTimer();
        m_SavedTime = m_pClock->GetTime();
        // Made on that clock.
        m_pMap = std::make_unique<DiffuseMap>();
        for (int i = 0; i < 3; ++i)
            m_pMap->AddTexture(reinterpret_cast<IDirect3DBaseTexture9*>(static_cast<std::uintptr_t>(0x1000 + i)));
    }
    void TearDown() override { m_pClock->SetTime(m_SavedTime); }

    // The frame clock at the given time since the map's animation started.
    void At(double seconds) { m_pClock->SetTime(m_Start + seconds); }

    CTimer* m_pClock = nullptr;
    double m_SavedTime = 0.0;
    double m_Start = 0.0;
    std::unique_ptr<DiffuseMap> m_pMap;
};
} // namespace

TEST_F(MapFrameRateLongRun, ChangingTheRateAfterSixtyDaysKeepsTheFrameReached)
{
    m_Start = m_pClock->GetTime();
    m_pMap->SetFrameRate(10.0f);
    // 51,840,001.5 frames: frame 1 of three.
    At(60.0 * kDay + 0.15);
    ASSERT_EQ(m_pMap->GetFrameIndex(), 1);
    m_pMap->ChangeFrameRate(20.0f);
    EXPECT_EQ(m_pMap->GetFrameIndex(), 1) << "the frame reached stays";
    struct Step
    {
        double after;
        std::int32_t frame;
    };
    // From here on 20 frames a second, from the half frame already reached.
    const Step steps[] = {{0.02, 1}, {0.03, 2}, {0.05, 2}, {0.08, 0}, {0.13, 1}};
    for (const Step& step : steps)
    {
        At(60.0 * kDay + 0.15 + step.after);
        EXPECT_EQ(m_pMap->GetFrameIndex(), step.frame) << step.after << " s after the change";
    }

    // A second change a day later adds its frames to the ones before: 51,840,001.5 + 20 x 86,400.15 =
    // 53,568,004.5 frames, frame 1.
    At(61.0 * kDay + 0.3);
    m_pMap->ChangeFrameRate(5.0f);
    EXPECT_EQ(m_pMap->GetFrameIndex(), 1);
    At(61.0 * kDay + 0.3 + 0.15);
    EXPECT_EQ(m_pMap->GetFrameIndex(), 2) << "5 frames a second from there";
}
