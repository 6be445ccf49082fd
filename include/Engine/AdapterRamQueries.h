#pragma once
// The adapter-memory query of every monitor, asked on threads of their own early in the start-up. The WMI query
// takes about half a second, which the settings read and the device enumeration need not wait behind; the window
// creation takes its answer where it asked before. No answer is waited for longer than a WMI query may take: a
// query still running then is abandoned, at the window creation or with this object, and never joined.
#include "Engine/AdapterInfo.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Logs the one line of a question whose answer did not come: "waited" when its caller waited up to the deadline,
// not when that deadline had already passed while an earlier answer was waited for.
void LogUnansweredQuestion(const char* what, bool waited);

// Questions asked ahead, each on a worker of its own (DetachedWork), and taken later by key. Questions asked
// together share one deadline, so however many there are their caller waits no longer than for one: once that
// deadline has passed, an answer still missing is given up at once. Each answer is taken once.
template <class Key, class Answer> class DetachedQuestions
{
  public:
    using Question = std::function<Answer()>;

    // what: what the answers are, for the log line of one that does not come ("the adapter memory").
    explicit DetachedQuestions(const char* what) : m_What(what) {}
    DetachedQuestions(const DetachedQuestions&) = delete;
    DetachedQuestions& operator=(const DetachedQuestions&) = delete;

    // Asks now, due at the deadline; false (logged) when no worker could be made.
    bool Ask(const Key& key, Question question, DetachedWork::Deadline deadline)
    {
        Pending pending{key, deadline, {}, std::make_shared<Answer>()};
        // The worker holds its own copies: it may outlive this object.
        if (!pending.work.Start([answer = pending.answer, question = std::move(question)]() { *answer = question(); },
                                deadline))
            return false;
        m_Pending.push_back(std::move(pending));
        return true;
    }

    bool IsAsked(const Key& key) const
    {
        return std::any_of(m_Pending.begin(), m_Pending.end(), [&key](const Pending& p) { return p.key == key; });
    }

    // The answer asked under the key, taken once; false when none was asked or it did not come by its deadline.
    bool Take(const Key& key, Answer& answer)
    {
        auto found =
            std::find_if(m_Pending.begin(), m_Pending.end(), [&key](const Pending& p) { return p.key == key; });
        if (found == m_Pending.end())
            return false;
        const Pending pending = std::move(*found);
        m_Pending.erase(found);
        const bool beforeDeadline = std::chrono::steady_clock::now() < pending.deadline;
        if (!pending.work.Wait())
        {
            LogUnansweredQuestion(m_What, beforeDeadline);
            return false;
        }
        answer = *pending.answer;
        return true;
    }

  private:
    struct Pending
    {
        Key key;
        DetachedWork::Deadline deadline;
        DetachedWork work;
        std::shared_ptr<Answer> answer;
    };

    const char* m_What;
    std::vector<Pending> m_Pending;
};

class AdapterRamQueries
{
  public:
    using Query = std::function<HRESULT(HMONITOR, uint32_t*)>;

    AdapterRamQueries() = default;
    AdapterRamQueries(const AdapterRamQueries&) = delete;
    AdapterRamQueries& operator=(const AdapterRamQueries&) = delete;

    // Asks the query for each monitor the system has now, all due kWmiQueryTimeoutMs from now; only the first call
    // starts anything.
    void Start(Query query);
    // Asks the query for one monitor ahead, due at a deadline shared with other questions asked together.
    void Ask(HMONITOR monitor, const Query& query, DetachedWork::Deadline deadline);
    // This monitor's answer: the one asked ahead, once, or else the query asked now; E_FAIL when it is not there
    // by the deadline it was asked with (kWmiQueryTimeoutMs from now when asked now).
    HRESULT Take(HMONITOR monitor, uint32_t* bytes, const Query& query);

  private:
    struct Answer
    {
        HRESULT result = E_FAIL;
        uint32_t bytes = 0;
    };
    using Questions = DetachedQuestions<HMONITOR, Answer>;

    static void AskInto(Questions& questions, HMONITOR monitor, const Query& query, DetachedWork::Deadline deadline);
    static HRESULT Collect(Questions& questions, HMONITOR monitor, uint32_t* bytes);

    bool m_bStarted = false;
    Questions m_Ahead{"the adapter memory"};
};
