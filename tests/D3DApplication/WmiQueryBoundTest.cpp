/*
 * Checks that an adapter memory query which stalls is given up after a fixed bound, both when
 * asked directly and when asked ahead through AdapterRamQueries. The stalling tests install a
 * query body that waits on an event in a shared Stall, whose counters tell how many queries have
 * begun and ended. Such a test measures how long the caller was held, then sets the event and
 * waits for the two counters to meet, so that an abandoned query does not run on into the next
 * test. The other cases use bodies that answer at once and check which results and values come
 * through.
 */
#include "Engine/AdapterInfo.h"
#include "Engine/AdapterRamQueries.h"

#include <gtest/gtest.h>

#include "Support/StalledQuery.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace
{
// The body holds its own reference to the Stall, so an abandoned query can still use the event and
// counters after the fixture has gone. The wait ends after 30 seconds even if nobody sets the
// event.
AdapterRamQuery StallingBody(const std::shared_ptr<Stall>& stall)
{
    return [stall](HMONITOR, uint32_t* bytes) {
        ++stall->asked;
        WaitForSingleObject(stall->release, 30000);
        *bytes = 0xDEAD;
        // Counted after the write to bytes, so once finished equals asked, every late write has
        // been made.
        ++stall->finished;
        return S_OK;
    };
}

class WmiQueryBoundTest : public testing::Test
{
  protected:
    void TearDown() override
    {
        // Set here as well, so a test that left early on a failed assertion does not keep its
        // queries waiting.
        SetEvent(m_pStall->release);
        SetAdapterRamWmiBody(nullptr);
    }

    // Lets the abandoned queries run to their end and waits until they have.
    void ReleaseAndWaitForTheAbandoned()
    {
        SetEvent(m_pStall->release);
        // Waits at most about 5 seconds, 500 turns of 10 ms; the expectation below reports queries
        // that are still running then.
        for (int i = 0; i < 500 && m_pStall->finished.load() < m_pStall->asked.load(); ++i)
            Sleep(10);
        EXPECT_EQ(m_pStall->finished.load(), m_pStall->asked.load());
    }

    HMONITOR m_Primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    std::shared_ptr<Stall> m_pStall = std::make_shared<Stall>();
};

TEST_F(WmiQueryBoundTest, AdapterMemoryQueryThatStallsIsAbandonedAfterTheBound)
{
    SetAdapterRamWmiBody(StallingBody(m_pStall));
    // A value that is neither 0 nor the body's 0xDEAD, so the 0 expected below must have been
    // written by the call.
    uint32_t bytes = 777;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(GetAdapterRamWmi(m_Primary, &bytes), E_FAIL);
    const long long waited = MillisecondsSince(start);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(m_pStall->asked.load(), 1);
    EXPECT_GE(waited, static_cast<long long>(kWmiQueryTimeoutMs) - 50) << "a slow answer gets its full time";
    EXPECT_LT(waited, kWmiQueryTimeoutMs + kSlack);

    // The abandoned query ends on its own later; what it writes then reaches no caller.
    ReleaseAndWaitForTheAbandoned();
    EXPECT_EQ(bytes, 0u);

    // A query that was abandoned must not block later ones: the next body answers normally.
    SetAdapterRamWmiBody([](HMONITOR, uint32_t* out) {
        *out = 256u << 20;
        return S_OK;
    });
    EXPECT_EQ(GetAdapterRamWmi(m_Primary, &bytes), S_OK);
    EXPECT_EQ(bytes, 256u << 20);
}

TEST_F(WmiQueryBoundTest, AdapterMemoryQueryAnswersPassThrough)
{
    // Only S_OK counts as an answer. S_FALSE is a success code, yet it becomes E_FAIL, and the
    // 1234 written with a failure is replaced by 0.
    const struct
    {
        HRESULT result;
        uint32_t written;
        HRESULT expected;
        uint32_t bytes;
    } cases[] = {
        {S_OK, 512u << 20, S_OK, 512u << 20},
        {E_FAIL, 1234, E_FAIL, 0},
        {S_FALSE, 1234, E_FAIL, 0},
    };
    for (const auto& c : cases)
    {
        auto asked = std::make_shared<HMONITOR>(nullptr);
        // The body stays installed after this turn of the loop, so it holds copies and a shared
        // pointer and no reference to locals.
        SetAdapterRamWmiBody([c, asked](HMONITOR monitor, uint32_t* out) {
            *asked = monitor;
            *out = c.written;
            return c.result;
        });
        uint32_t bytes = 99;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(GetAdapterRamWmi(m_Primary, &bytes), c.expected);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(*asked, m_Primary);
        EXPECT_LT(MillisecondsSince(start), kWmiQueryTimeoutMs) << "an answer is taken as soon as it is there";
    }
}

TEST_F(WmiQueryBoundTest, PlayerTakesNoStalledAnswerAndNeverJoinsIt)
{
    SetAdapterRamWmiBody(StallingBody(m_pStall));
    const AdapterRamQueries::Query query = &QueryAdapterRamWmiUnbounded;
    const Clock::time_point start = Clock::now();
    {
        AdapterRamQueries ahead;
        ahead.Start(query);
        uint32_t bytes = 777;
        EXPECT_EQ(ahead.Take(m_Primary, &bytes, query), E_FAIL);
        EXPECT_EQ(bytes, 0u);
        EXPECT_LT(MillisecondsSince(start), kWmiQueryTimeoutMs + kSlack);

        // Queries still stalled when the object goes. Its worker is waited for until it has asked: on a loaded
        // machine a thread may take a while to start, and one that asked only after the test put the system's query
        // back would run a real WMI query behind the next tests.
        auto abandoned = std::make_unique<AdapterRamQueries>();
        abandoned->Start(query);
        const Clock::time_point started = Clock::now();
        // The counter goes on from the queries of the first object, so the wait is for 2 and not
        // for 1.
        while (m_pStall->asked.load() < 2 && MillisecondsSince(started) < kSlack)
            Sleep(10);
        ASSERT_GE(m_pStall->asked.load(), 2);
        const Clock::time_point end = Clock::now();
        // The event is not set yet, so a destructor that joined its worker would hang here until
        // the 30-second wait ran out.
        abandoned.reset();
        EXPECT_LT(MillisecondsSince(end), 1000) << "nothing is joined";
    }
    ReleaseAndWaitForTheAbandoned();
}

TEST_F(WmiQueryBoundTest, PlayerQueryAskedAtTheWindowIsBoundedToo)
{
    SetAdapterRamWmiBody(StallingBody(m_pStall));
    // Start is not called, so Take has no answer prepared and must ask by itself, under the same
    // bound.
    AdapterRamQueries notAhead;
    uint32_t bytes = 777;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(notAhead.Take(m_Primary, &bytes, &QueryAdapterRamWmiUnbounded), E_FAIL);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(m_pStall->asked.load(), 1);
    EXPECT_LT(MillisecondsSince(start), kWmiQueryTimeoutMs + kSlack);
    ReleaseAndWaitForTheAbandoned();
}

TEST_F(WmiQueryBoundTest, PlayerTakesAnswersAskedAheadOnce)
{
    auto asked = std::make_shared<std::atomic<int>>(0);
    // Counts only questions about the primary monitor, so the numbers below hold on a machine with
    // several monitors too.
    const AdapterRamQueries::Query query = [asked, primary = m_Primary](HMONITOR monitor, uint32_t* bytes) {
        if (monitor == primary)
            ++*asked;
        *bytes = 128u << 20;
        return S_OK;
    };
    AdapterRamQueries queries;
    queries.Start(query);
    uint32_t bytes = 0;
    EXPECT_EQ(queries.Take(m_Primary, &bytes, query), S_OK);
    EXPECT_EQ(bytes, 128u << 20);
    const int afterFirst = asked->load();
    EXPECT_EQ(afterFirst, 1) << "the answer asked ahead";
    bytes = 0;
    EXPECT_EQ(queries.Take(m_Primary, &bytes, query), S_OK);
    EXPECT_EQ(bytes, 128u << 20);
    // The first Take used up the prepared answer, so the second one asks anew and the count goes
    // from 1 to 2.
    EXPECT_EQ(asked->load(), afterFirst + 1) << "a later window asks again";
}
} // namespace
