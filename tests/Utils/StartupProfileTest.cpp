// The start-up phases: a phase begun inside another stops the outer one's clock, so the phases add up to exactly the
// time they cover, however loaded the machine is.
#include "Engine/StartupProfile.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace
{
double Now()
{
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

double Sum()
{
    double sum = 0.0;
    for (int phase = 0; phase < StartupProfile::PhaseCount; ++phase)
        sum += StartupProfile::GetMilliseconds(StartupProfile::Phase(phase));
    return sum;
}
} // namespace

TEST(StartupProfile, NestedPhasesCountTheirOwnTimeOnly)
{
    StartupProfile::Reset();
    const double start = Now();
    {
        StartupProfile::Scope scene(StartupProfile::SceneSetup);
        Sleep(20);
        {
            StartupProfile::Scope textures(StartupProfile::Textures);
            Sleep(20);
            // The same phase again inside itself just goes on counting.
            StartupProfile::Scope again(StartupProfile::Textures);
            Sleep(5);
        }
        Sleep(5);
        StartupProfile::Scope grass(StartupProfile::Grass);
        Sleep(10);
    }
    const double covered = Now() - start;
    const double scene = StartupProfile::GetMilliseconds(StartupProfile::SceneSetup);
    const double textures = StartupProfile::GetMilliseconds(StartupProfile::Textures);
    const double grass = StartupProfile::GetMilliseconds(StartupProfile::Grass);
    EXPECT_GE(scene, 24.0);
    EXPECT_GE(textures, 24.0);
    EXPECT_GE(grass, 9.0);
    // Nothing counted twice and nothing lost: the phases share out the covered time.
    EXPECT_NEAR(scene + textures + grass, covered, 1.0);
    EXPECT_NEAR(Sum(), covered, 1.0);
    EXPECT_EQ(StartupProfile::GetMilliseconds(StartupProfile::Sound), 0.0);
}

TEST(StartupProfile, AddedTimeUnbalancedEndsAndResetTable)
{
    StartupProfile::Reset();
    // An end with nothing begun changes nothing; time measured elsewhere is added as it is.
    StartupProfile::End();
    StartupProfile::Add(StartupProfile::SettingsAndAdapters, 1234.5);
    EXPECT_EQ(StartupProfile::GetMilliseconds(StartupProfile::SettingsAndAdapters), 1234.5);
    // A phase of no known kind stops the outer clock but is counted nowhere.
    {
        StartupProfile::Scope outer(StartupProfile::Effects);
        StartupProfile::Scope unknown(StartupProfile::Phase(-3));
        Sleep(15);
    }
    EXPECT_LT(StartupProfile::GetMilliseconds(StartupProfile::Effects), 10.0);
    EXPECT_EQ(StartupProfile::GetMilliseconds(StartupProfile::PhaseCount), 0.0);
    EXPECT_STREQ(StartupProfile::GetName(StartupProfile::PackageParse), "package parse");
    EXPECT_STREQ(StartupProfile::GetName(StartupProfile::PhaseCount), "");
    // Nested deeper than the table holds: the inner ones count with the outermost phase still open.
    {
        StartupProfile::Scope outer(StartupProfile::Tangents);
        for (int i = 0; i < 40; ++i)
            StartupProfile::Begin(StartupProfile::Tangents);
        for (int i = 0; i < 40; ++i)
            StartupProfile::End();
        StartupProfile::Scope inner(StartupProfile::Sound);
        Sleep(5);
    }
    EXPECT_GE(StartupProfile::GetMilliseconds(StartupProfile::Sound), 4.0);
    StartupProfile::Reset();
    EXPECT_EQ(Sum(), 0.0);
}
