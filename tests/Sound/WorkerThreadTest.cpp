// A streaming object's worker thread held, let go and ended directly, beside its cooperative wake and stop.
#include "Engine/CThreadT.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{

// Counts for as long as it runs; ends when asked to.
class CountingWorker final : public CThreadImpl<CountingWorker, CThreadT<1>>
{
  public:
    ~CountingWorker() { StopThread(); }
    int Run()
    {
        while (WaitForWake(1))
            ++count;
        return 7;
    }

    std::atomic<long> count{0};
};

// Waits on an event of the test's and holds nothing else.
class WaitingWorker final : public CThreadImpl<WaitingWorker, CThreadT<1>>
{
  public:
    WaitingWorker() : event(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~WaitingWorker()
    {
        StopThread();
        CloseHandle(event);
    }
    int Run()
    {
        started = true;
        WaitForSingleObject(event, INFINITE);
        return 5;
    }

    HANDLE event;
    std::atomic<bool> started{false};
};

template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The count of a suspended thread once it has come to rest: a suspension may take effect a moment after the call.
long RestingCount(const CountingWorker& worker)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return worker.count;
}

} // namespace

TEST(WorkerThread, SuspendHoldsTheThreadAndResumeLetsItGo)
{
    CountingWorker worker;
    worker.Wake();
    ASSERT_TRUE(WaitUntil([&] { return worker.count > 0; }));

    worker.Suspend();
    const long held = RestingCount(worker);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(held, worker.count.load()) << "a suspended thread ran on";

    // Two suspensions need two resumptions.
    worker.Suspend();
    worker.Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(held, worker.count.load()) << "one resumption let a twice suspended thread go";
    worker.Resume();
    EXPECT_TRUE(WaitUntil([&] { return worker.count > held; }));

    worker.StopThread();
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(worker.GetHandle(), &code));
    EXPECT_EQ(7u, code) << "the stop is the cooperative one: the body returned";
}

TEST(WorkerThread, ASuspendedThreadIsLetGoAndJoinedWhenItsOwnerGoes)
{
    for (int suspensions : {1, 2})
    {
        auto worker = std::make_unique<CountingWorker>();
        worker->Wake();
        ASSERT_TRUE(WaitUntil([&] { return worker->count > 0; }));
        for (int i = 0; i < suspensions; ++i)
            worker->Suspend();
        RestingCount(*worker);

        const auto start = std::chrono::steady_clock::now();
        worker.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << suspensions;
    }
}

TEST(WorkerThread, TerminateEndsAThreadWaitingOnAnEventWithExitCodeZero)
{
    const auto start = std::chrono::steady_clock::now();
    {
        WaitingWorker worker;
        worker.Wake();
        ASSERT_TRUE(WaitUntil([&] { return worker.started.load(); }));
        worker.Terminate();
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.GetHandle(), 5000));
        DWORD code = 1;
        ASSERT_TRUE(GetExitCodeThread(worker.GetHandle(), &code));
        EXPECT_EQ(0u, code) << "the body, which would return 5, never returned";
    }
    // The owner's stop finds the thread already ended and does not wait on the event nobody sets.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
