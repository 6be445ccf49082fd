// Values whose height map the caller holds locked: the area cannot lock it again, and sampling it unlocked would grow
// grass over the whole net, so they are refused; the lock stays the caller's, and a copy never shares it.
#include "GrassTestSupport.h"

#include "GrassArea.h"
#include "GrassAreaParams.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using GrassLockedValues = GrassAppTest<64, 64>;

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

TEST_F(GrassLockedValues, LockedValuesAreRefusedWithOneLineAndTheLockStaysTheCallers)
{
    GrassController* grass = Grass();
    ASSERT_NE(grass, nullptr);
    const int areas = grass->GetAreaCount();
    GrassAreaParams params(grass->GetSamples()[0], grass->GetSurfaces()[0], "Grass_Surface01_01.jpg", 30, 30, 4.0f, 3,
                           3, 10, 1.0f, 0.1f);
    ASSERT_NE(params.m_pHeightMap, nullptr);
    ASSERT_TRUE(params.LockHeightMap());
    const void* bits = params.m_LockedRect.pBits;

    {
        LogWatch log;
        EXPECT_EQ(grass->AddArea(params), nullptr);
        const std::string added = log.Added();
        EXPECT_EQ(Count(added, "FAILED to create grass: the height map \"Grass_Surface01_01.jpg\" is locked by the "
                               "caller\n"),
                  1u)
            << added;
        EXPECT_EQ(Count(added, "\n"), 1u) << "one line: " << added;
    }
    EXPECT_EQ(grass->GetAreaCount(), areas);
    {
        GrassArea area(grass, app->m_pMainScene, &app->m_d3dCaps);
        EXPECT_FALSE(area.Create(params));
        EXPECT_FALSE(area.m_bReady);
        EXPECT_TRUE(area.m_SubAreas.empty()) << "nothing was placed";
    }

    // The caller's lock is untouched; a copy holds none of its own and gives none back.
    EXPECT_TRUE(params.m_bHeightMapLocked);
    EXPECT_EQ(params.m_LockedRect.pBits, bits);
    {
        GrassAreaParams copy(params);
        EXPECT_FALSE(copy.m_bHeightMapLocked);
        EXPECT_EQ(copy.m_pLockedLevel, nullptr);
        EXPECT_FALSE(copy.UnlockHeightMap());
        GrassAreaParams assigned;
        assigned = params;
        EXPECT_FALSE(assigned.m_bHeightMapLocked);
        EXPECT_FALSE(assigned.UnlockHeightMap());
    }
    EXPECT_TRUE(params.m_bHeightMapLocked) << "the copies' ends left the lock alone";
    EXPECT_TRUE(params.UnlockHeightMap());
    EXPECT_FALSE(params.UnlockHeightMap()) << "one lock, one unlock";

    // Unlocked, the same values grow their area.
    GrassArea* grown = grass->AddArea(params);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(grown->m_bReady);
    EXPECT_EQ(grass->GetAreaCount(), areas + 1);
}
