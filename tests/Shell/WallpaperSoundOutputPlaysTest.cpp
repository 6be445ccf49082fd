// After its sound device is gone, whether the wallpaper restarts for "sound" is asked of the output: one that plays
// at two looks in a row restarts it once, whether it is the output that went, one back after an absence or another;
// one that is there but plays nothing (its service still down, another program holding it) restarts nothing and
// writes nothing, for as long as it lasts. A run whose device could not be made at its start looks the same way.
#include "SoundWatchSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace SoundWatch;

namespace
{
// What a look at the default output finds: the output ("": none) and whether a buffer made on it plays.
struct Look
{
    const char* output;
    bool plays;
};

struct LooksCase
{
    const char* name;
    // Ten seconds apart, after the device went; the look at which the wallpaper restarts (0: none).
    std::vector<Look> looks;
    size_t restartAt;
};

const LooksCase kLooksCases[] = {
    // The audio service restarted, or the driver was reinstalled: the output was the default all along.
    {"the same output all along", {{kHeadset, true}, {kHeadset, true}, {kHeadset, true}}, 2},
    // A program held the output in exclusive mode, then gave it back.
    {"the same output, silent, then playing",
     {{kHeadset, false}, {kHeadset, false}, {kHeadset, false}, {kHeadset, true}, {kHeadset, true}},
     5},
    // The only headset unplugged and plugged back.
    {"back after an absence", {{"", false}, {"", false}, {kHeadset, true}, {kHeadset, true}}, 4},
    {"another output", {{kSpeakers, true}, {kSpeakers, true}}, 2},
    {"another output, then the one that went", {{kSpeakers, true}, {kHeadset, true}}, 2},
    {"present but silent at every look", {{kHeadset, false}, {kHeadset, false}, {kSpeakers, false}}, 0},
    {"plays at one look at a time",
     {{kHeadset, true}, {kHeadset, false}, {kSpeakers, true}, {"", false}, {kHeadset, true}, {kHeadset, false}},
     0},
};

// How the run came to be without a device.
struct Start
{
    const char* name;
    bool failsAtStart;
};

const Start kStarts[] = {{"lost while running", false}, {"not made at the start", true}};
} // namespace

class WallpaperSoundOutputPlays : public WallpaperSoundDevice
{
  protected:
    // A player without its device: lost after its start, or never made. Its log from then on is marked.
    void WithoutDevice(const Start& start)
    {
        failsAtStart = start.failsAtStart;
        output = kHeadset;
        plays = true;
        failing = false;
        drops = 0;
        looks = 0;
        MakeSoundShell();
        if (HasFatalFailure())
            return;
        if (!start.failsAtStart)
            LoseTheDevice();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(app->IsSoundDeviceLost());
        ASSERT_TRUE(app->IsWatchingForSoundOutput());
        ASSERT_EQ(0u, looks);
        mark = std::make_unique<ShellLogMark>();
    }
    // A device that cannot be made when failsAtStart is set; the fakes of the watch otherwise.
    void SetUp() override
    {
        WallpaperSoundDevice::SetUp();
        if (IsSkipped())
            return;
        const std::function<void()> fakes = beforeCreate;
        beforeCreate = [this, fakes]() {
            fakes();
            if (failsAtStart)
                app->m_Sound.initDirectSound = [](HWND) { return E_FAIL; };
        };
    }

    bool failsAtStart = false;
    std::unique_ptr<ShellLogMark> mark;
};

TEST_F(WallpaperSoundOutputPlays, AnOutputThatPlaysAtTwoLooksInARowRestartsOnceWhicheverItIs)
{
    for (const Start& start : kStarts)
    {
        for (const LooksCase& c : kLooksCases)
        {
            SCOPED_TRACE(std::string(start.name) + ", " + c.name);
            WithoutDevice(start);
            ASSERT_FALSE(HasFatalFailure());
            for (size_t look = 1; look <= c.looks.size(); ++look)
            {
                output = c.looks[look - 1].output;
                plays = c.looks[look - 1].plays;
                TenSeconds();
                EXPECT_EQ(look, looks) << "one look every ten seconds";
                const bool due = c.restartAt != 0 && look >= c.restartAt;
                // The other cases go on after a look that fails.
                EXPECT_EQ(due ? 1u : 0u, app->startedPrograms.size()) << "look " << look;
                if (due || !app->startedPrograms.empty())
                    break;
            }
            if (!app->startedPrograms.empty())
            {
                EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=sound /RESTARTCHAIN=0,T,1",
                          WithoutChainTick(app->startedPrograms[0]));
                EXPECT_FALSE(app->IsSoundDropped());
                continue;
            }
            // Ten more looks as the last: nothing restarts, and the looks write nothing.
            for (int more = 0; more < 10; ++more)
                TenSeconds();
            EXPECT_TRUE(app->startedPrograms.empty());
            EXPECT_EQ(c.looks.size() + 10, looks);
            EXPECT_EQ("", mark->Since());
            EXPECT_TRUE(drew) << "the picture goes on";
        }
    }
}

// An hour of looks, ten seconds apart, at which nothing plays twice in a row: no restart and not a line.
TEST_F(WallpaperSoundOutputPlays, AnHourOfLooksAtWhichNothingPlaysTwiceInARowRestartsNothingAndWritesNothing)
{
    const struct
    {
        const char* name;
        const char* output;
        // Whether the output plays at a look, by the look's number.
        bool (*playsAt)(unsigned look);
    } cases[] = {
        {"no output", "", [](unsigned) { return false; }},
        // Another output than the one that went, there at every look.
        {"an output held by another program", kSpeakers, [](unsigned) { return false; }},
        {"an output that plays at every other look", kSpeakers, [](unsigned look) { return look % 2 == 0; }},
    };
    for (const Start& start : kStarts)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(start.name) + ", " + c.name);
            WithoutDevice(start);
            ASSERT_FALSE(HasFatalFailure());
            output = c.output;
            // The hour's idle checks, two seconds apart; the frames between them have nothing to add.
            for (int pass = 0; pass < 1800; ++pass)
            {
                plays = c.playsAt(looks);
                now += 2000;
                app->OnIdle();
                if (!app->startedPrograms.empty())
                {
                    ADD_FAILURE() << "restarted at pass " << pass << ", look " << looks;
                    break;
                }
            }
            if (!app->startedPrograms.empty())
                continue;
            EXPECT_EQ(360u, looks);
            EXPECT_EQ("", mark->Since());
            EXPECT_FALSE(app->IsWallpaperStopped());
            EXPECT_FALSE(app->IsSoundDropped());
            EXPECT_TRUE(app->IsWatchingForSoundOutput());
        }
    }
}
