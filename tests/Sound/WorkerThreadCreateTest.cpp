// A worker thread the system refuses to create: the refusal is one line in the log, and the owner's calls and its
// end do nothing.
#include "EndsUnderWatchdog.h"

#include "Engine/CThreadT.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
class IdleWorker final : public CThreadImpl<IdleWorker, CThreadT<1>>
{
  public:
    explicit IdleWorker(ThreadCalls calls) : CThreadImpl(std::move(calls)) {}
    ~IdleWorker() { StopThread(); }
    int Run()
    {
        ran = true;
        while (WaitForWake(1))
        {
        }
        return 0;
    }

    std::atomic<bool> ran{false};
};
} // namespace

TEST(WorkerThread, ARefusedThreadIsLoggedAndNeverRuns)
{
    LogWatch log;
    CThreadT<1>::ThreadCalls calls;
    int asked = 0;
    calls.createThread = [&](LPTHREAD_START_ROUTINE, LPVOID, LPDWORD) {
        ++asked;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return HANDLE(nullptr);
    };
    IdleWorker* worker = new IdleWorker(calls);
    EXPECT_EQ(1, asked);
    EXPECT_FALSE(worker->HasThread());
    worker->Wake();
    worker->Suspend();
    worker->Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(worker->ran.load());
    EXPECT_TRUE(EndsUnderWatchdog([worker] { delete worker; })) << "the owner's end waits on a thread never made";
    EXPECT_NE(std::string::npos, log.Added().find("FAILED to create a worker thread (8)")) << log.Added();
}

// The default creates a real thread, which runs once woken and ends when asked to.
TEST(WorkerThread, TheDefaultCreatesARunningThread)
{
    LogWatch log;
    IdleWorker worker{CThreadT<1>::ThreadCalls()};
    ASSERT_TRUE(worker.HasThread());
    worker.Wake();
    const auto start = std::chrono::steady_clock::now();
    while (!worker.ran && std::chrono::steady_clock::now() - start < kEndWatchdog)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(worker.ran.load());
    worker.StopThread();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.GetHandle(), 0));
    EXPECT_EQ(std::string::npos, log.Added().find("FAILED")) << log.Added();
}
