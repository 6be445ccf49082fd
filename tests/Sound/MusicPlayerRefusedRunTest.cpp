// A long run of entries that fail to start is passed over without using up the frame thread's stack: each entry
// is tried once in its turn, no frame tries more than one round of the list, and a list of nothing else is given
// up after three rounds. The frames run on threads that ask for a 64 KB stack; Wine gives every thread at least a
// mebibyte whatever is asked, so the stack each try is made on is measured too.
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Support/LogWatch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace
{
const SIZE_T kSmallStack = 64 * 1024;
const int kRefused = 2000;

// How deep below the start of its thread's call the deepest try was made.
struct StackWatch
{
    uintptr_t start = 0;
    uintptr_t deepest = 0;

    void Mark()
    {
        const char here = 0;
        const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
        if (start > at)
            deepest = std::max(deepest, start - at);
    }
};

// A track whose back-end either refuses to play or plays until stopped; each try is recorded by index.
class ListedTrack : public CMusicTrack
{
  public:
    ListedTrack(std::vector<int>& tries, StackWatch& stack, int index, bool plays)
        : m_Tries(tries), m_Stack(stack), m_Index(index), m_bPlays(plays)
    {
    }
    bool Play(bool) override
    {
        m_Stack.Mark();
        m_Tries.push_back(m_Index);
        m_bPlaying = m_bPlays;
        return m_bPlays;
    }
    void Stop() override { m_bPlaying = false; }
    bool IsPlaying() override { return m_bPlaying; }
    bool IsStartConfirmed() override { return m_bPlaying; }
    void Release() override {}

  protected:
    void ApplyVolume(int) override {}

  private:
    std::vector<int>& m_Tries;
    StackWatch& m_Stack;
    int m_Index;
    bool m_bPlays;
    bool m_bPlaying = false;
};

// Runs the call on a thread that asks for a small stack, marking where its stack starts; false when the thread did
// not end normally in time.
bool RunOnSmallStack(const std::function<void()>& call, StackWatch& stack)
{
    struct Start
    {
        const std::function<void()>* call;
        StackWatch* stack;

        static DWORD WINAPI Proc(LPVOID parameter)
        {
            const Start* start = static_cast<const Start*>(parameter);
            const char here = 0;
            start->stack->start = reinterpret_cast<uintptr_t>(&here);
            (*start->call)();
            return 7;
        }
    };
    Start start = {&call, &stack};
    HANDLE thread =
        CreateThread(nullptr, kSmallStack, &Start::Proc, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
        return false;
    const bool ended = WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0;
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return ended && code == 7;
}

// Runs frames of the player on such threads until the condition holds or the frames run out; false as soon as a
// frame does not end normally. No frame tries more than one round of the list.
bool RunSmallFrames(CMusicPlayer& player, ManualClock& clock, const std::vector<int>& tries, StackWatch& stack,
                    int tracks, const std::function<bool()>& done, int frames)
{
    for (int frame = 0; frame < frames && !done(); ++frame)
    {
        const size_t before = tries.size();
        const bool ended = RunOnSmallStack(
            [&] {
                clock.time += 0.01;
                player.Update();
            },
            stack);
        EXPECT_TRUE(ended) << "frame " << frame << ": the frame thread's stack ran out";
        if (!ended)
            return false;
        EXPECT_LE(tries.size() - before, static_cast<size_t>(tracks)) << "frame " << frame;
    }
    return done();
}
} // namespace

// Two thousand entries that refuse to play, then one that plays: the frames that start the list pass them all, in
// order, once each, well within a small stack, and the last one plays.
TEST(MusicPlayerRefusedRun, ALongRunOfRefusedEntriesIsPassedInOrderOnASmallStack)
{
    std::vector<int> tries;
    StackWatch stack;
    ManualClock clock;
    CMusicPlayer player(&clock);
    for (int i = 0; i <= kRefused; ++i)
        ASSERT_TRUE(player.AddTrack(new ListedTrack(tries, stack, i, i == kRefused), 0, 100));
    LogWatch log;
    ASSERT_TRUE(RunOnSmallStack([&] { player.Play(false, false); }, stack)) << "the frame thread's stack ran out";
    ASSERT_TRUE(RunSmallFrames(
        player, clock, tries, stack, kRefused + 1, [&] { return player.GetPlayingIndex() == kRefused; }, 10));
    ASSERT_EQ(static_cast<size_t>(kRefused + 1), tries.size());
    for (int i = 0; i <= kRefused; ++i)
        ASSERT_EQ(i, tries[static_cast<size_t>(i)]);
    EXPECT_TRUE(player.GetTrack(kRefused)->IsPlaying());
    EXPECT_EQ(CmdWaitForEnd, player.GetState());
    EXPECT_LT(stack.deepest, kSmallStack / 4) << "the stack grows with the entries passed";
    EXPECT_EQ(std::string::npos, log.Added().find("FAILED to start any")) << log.Added();
}

// A list of nothing but refused entries: three rounds in order, no more than one round a frame, then the one line
// and silence.
TEST(MusicPlayerRefusedRun, AListOfOnlyRefusedEntriesIsGivenUpAfterThreeRoundsOnASmallStack)
{
    std::vector<int> tries;
    StackWatch stack;
    ManualClock clock;
    CMusicPlayer player(&clock);
    for (int i = 0; i < kRefused; ++i)
        ASSERT_TRUE(player.AddTrack(new ListedTrack(tries, stack, i, false), 0, 100));
    LogWatch log;
    ASSERT_TRUE(RunOnSmallStack([&] { player.Play(false, false); }, stack)) << "the frame thread's stack ran out";
    const size_t all = static_cast<size_t>(kRefused) * CMusicPlayer::kStartRounds;
    ASSERT_TRUE(RunSmallFrames(
        player, clock, tries, stack, kRefused, [&] { return tries.size() >= all; }, 20));
    // Given up: more frames try nothing more.
    RunSmallFrames(
        player, clock, tries, stack, kRefused, [] { return false; }, 3);
    ASSERT_EQ(all, tries.size());
    for (size_t i = 0; i < tries.size(); ++i)
        ASSERT_EQ(static_cast<int>(i % kRefused), tries[i]) << "try " << i;
    EXPECT_LT(stack.deepest, kSmallStack / 4) << "the stack grows with the entries passed";
    EXPECT_EQ(1u, Occurrences(log.Added(), "FAILED to start any of the 2000 music tracks after 3 tries each"))
        << log.Added();
    EXPECT_EQ(-1, player.GetPlayingIndex());
    EXPECT_EQ(CmdIdle, player.GetState());
}
