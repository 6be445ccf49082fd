// A streaming object's worker thread held, let go and ended directly, beside its cooperative wake and stop.
#include "EndsUnderWatchdog.h"

#include "Engine/CThreadT.h"
#include "Support/LogWatch.h"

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
    CountingWorker() = default;
    explicit CountingWorker(ThreadCalls calls) : CThreadImpl(std::move(calls)) {}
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

// Counts until asked to end, suspending itself once on its first pass when told to; once asked to end, it waits
// for the test's word before its body returns, so a suspension can still land on it.
class LateSuspendWorker final : public CThreadImpl<LateSuspendWorker, CThreadT<1>>
{
  public:
    LateSuspendWorker(ThreadCalls calls, bool suspendsItself, HANDLE finish)
        : CThreadImpl(std::move(calls)), suspendsItself(suspendsItself), finish(finish)
    {
    }
    ~LateSuspendWorker() { StopThread(); }
    int Run()
    {
        while (WaitForWake(1))
        {
            if (++count == 1 && suspendsItself)
                Suspend();
        }
        stopSeen = true;
        WaitForSingleObject(finish, kEndWatchdogMs);
        return 7;
    }

    const bool suspendsItself;
    const HANDLE finish;
    std::atomic<long> count{0};
    std::atomic<bool> stopSeen{false};
};

template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + kEndWatchdog;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The count of a suspended thread once it has come to rest: a suspension may take effect a moment after the call,
// and asking for the thread's context waits until it has.
long RestingCount(CountingWorker& worker)
{
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    EXPECT_TRUE(GetThreadContext(worker.GetHandle(), &context));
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

        CountingWorker* owner = worker.release();
        EXPECT_TRUE(EndsUnderWatchdog([owner] { delete owner; })) << suspensions;
    }
}

TEST(WorkerThread, TerminateEndsAThreadWaitingOnAnEventWithExitCodeZero)
{
    WaitingWorker* worker = new WaitingWorker();
    worker->Wake();
    ASSERT_TRUE(WaitUntil([&] { return worker->started.load(); }));
    worker->Terminate();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker->GetHandle(), kEndWatchdogMs));
    DWORD code = 1;
    ASSERT_TRUE(GetExitCodeThread(worker->GetHandle(), &code));
    EXPECT_EQ(0u, code) << "the body, which would return 5, never returned";
    // The owner's stop finds the thread already ended and does not wait on the event nobody sets.
    EXPECT_TRUE(EndsUnderWatchdog([worker] { delete worker; }));
}

// A suspension that has passed its check of the stop request but not yet reached the system lands after the
// stop's pass over the thread: whether another thread or the thread itself suspends it, the stop still ends it.
TEST(WorkerThread, StopEndsAThreadWhoseSuspensionLandsAfterTheStopWasAsked)
{
    const struct
    {
        const char* who;
        bool suspendsItself;
    } cases[] = {{"another thread", false}, {"the thread itself", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.who);
        const HANDLE inWindow = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        CThreadT<1>::ThreadCalls calls;
        // Holds the suspension just before the system call until the test lets it go.
        calls.suspendThread = [inWindow, release](HANDLE thread) {
            SetEvent(inWindow);
            WaitForSingleObject(release, kEndWatchdogMs);
            return SuspendThread(thread);
        };
        auto worker = std::make_unique<LateSuspendWorker>(calls, c.suspendsItself, finish);
        worker->Wake();
        std::thread suspender;
        if (!c.suspendsItself)
        {
            ASSERT_TRUE(WaitUntil([&] { return worker->count > 0; }));
            suspender = std::thread([&] { worker->Suspend(); });
        }
        // From here on the test's threads run: no early return, so they are always joined.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inWindow, kEndWatchdogMs)) << "the suspension never came";

        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            worker->StopThread();
            stopped = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return worker->IsStopRequested(); }));
        // The stop's first pass finds nothing to let go; a thread that is not held by its own suspension has
        // seen the request and waits for the word to return.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!c.suspendsItself)
        {
            EXPECT_TRUE(WaitUntil([&] { return worker->stopSeen.load(); }));
        }
        SetEvent(release);
        if (suspender.joinable())
            suspender.join();
        SetEvent(finish);

        const bool ended = WaitUntil([&] { return stopped.load(); });
        EXPECT_TRUE(ended) << "the stop waits on a thread left suspended";
        // Let a thread left suspended go, so a failure does not hang the run.
        while (!stopped)
        {
            ResumeThread(worker->GetHandle());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stopper.join();
        DWORD code = 0;
        ASSERT_TRUE(GetExitCodeThread(worker->GetHandle(), &code));
        EXPECT_EQ(7u, code) << "the body returned";
        worker.reset();
        CloseHandle(inWindow);
        CloseHandle(release);
        CloseHandle(finish);
    }
}

// Without its wake event a thread could not wait for its owner to be built: none is started, the failure is one
// line in the log, and the owner's calls and its end do nothing.
TEST(WorkerThread, WithoutAWakeEventNoThreadStarts)
{
    LogWatch log;
    CThreadT<1>::ThreadCalls calls;
    calls.createWakeEvent = [] {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return HANDLE(nullptr);
    };
    CountingWorker* worker = new CountingWorker(calls);
    EXPECT_FALSE(worker->HasThread());
    EXPECT_EQ(nullptr, worker->GetHandle());
    worker->Wake();
    worker->Suspend();
    worker->Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0, worker->count.load()) << "the body ran";
    EXPECT_TRUE(EndsUnderWatchdog([worker] { delete worker; })) << "the owner's end waits on a thread never made";
    EXPECT_NE(std::string::npos,
              log.Added().find("FAILED to create the wake event of a worker thread (8): no thread is started\n"))
        << log.Added();
}
