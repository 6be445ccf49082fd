#pragma once
// Pieces of the tests of the music back-ends' threads: a seam on the back-ends' blocking steps that records which
// thread ran each and can hold one until the test lets go; the thread that plays the part of the player's frame
// thread, each of its calls watched by a watchdog; and short tone files written by the test.
#include "Engine/MusicBackEndSeam.h"
#include "SoundTestSupport.h"
#include "Support/LogWatch.h"

#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How long a call on the frame thread may take before the test counts it as hung. Far beyond what any call takes
// on a slow machine: it decides nothing by time, it only ends a test that would otherwise hang.
const DWORD kWatchdogMs = 30000;
const std::chrono::milliseconds kWatchdog(kWatchdogMs);

const char* const kStepNames[] = {"open", "render", "read", "seek", "release", "play", "volume"};

inline const char* StepName(MusicStep step)
{
    return kStepNames[static_cast<int>(step)];
}

// DirectShow is COM: a test's thread joins it as the player's frame thread does.
struct ComScope
{
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

// Installs itself as the back-ends' step seam for its lifetime. Every step is recorded with the thread that ran it;
// a step asked for with Hold waits inside the seam, on its own thread, until LetGo.
class StepGate
{
  public:
    struct Record
    {
        MusicStep step;
        DWORD thread;
    };

    StepGate() : m_pState(std::make_shared<State>())
    {
        std::shared_ptr<State> state = m_pState;
        m_Previous = SetMusicStepSeam([state](MusicStep step) { state->OnStep(step); });
    }
    ~StepGate()
    {
        LetGo();
        SetMusicStepSeam(m_Previous);
    }
    StepGate(const StepGate&) = delete;
    StepGate& operator=(const StepGate&) = delete;

    // The next step of this kind, on whatever thread, waits until LetGo.
    void Hold(MusicStep step)
    {
        std::lock_guard<std::mutex> guard(m_pState->lock);
        ResetEvent(m_pState->entered.get());
        ResetEvent(m_pState->letGo.get());
        m_pState->hold = step;
        m_pState->armed = true;
        m_pState->heldThread.reset();
        m_pState->heldId = 0;
    }
    bool IsHeldNow() const
    {
        return WaitForSingleObject(m_pState->entered.get(), 0) == WAIT_OBJECT_0 &&
               WaitForSingleObject(m_pState->letGo.get(), 0) == WAIT_TIMEOUT;
    }
    void LetGo() { SetEvent(m_pState->letGo.get()); }
    // Waits until the thread that was held has ended.
    bool WaitForHeldThreadToEnd(DWORD ms = kWatchdogMs)
    {
        HANDLE thread = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_pState->lock);
            thread = m_pState->heldThread.get();
        }
        return thread && WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
    }
    DWORD HeldThreadId() const
    {
        std::lock_guard<std::mutex> guard(m_pState->lock);
        return m_pState->heldId;
    }
    std::vector<Record> Records() const
    {
        std::lock_guard<std::mutex> guard(m_pState->lock);
        return m_pState->records;
    }
    // The steps that ran on the given thread, by name.
    std::string StepsOn(DWORD thread) const
    {
        std::string steps;
        for (const Record& record : Records())
            if (record.thread == thread)
                steps += std::string(steps.empty() ? "" : ", ") + StepName(record.step);
        return steps;
    }
    size_t Count(MusicStep step) const
    {
        size_t n = 0;
        for (const Record& record : Records())
            n += record.step == step;
        return n;
    }

  private:
    struct HandleCloser
    {
        void operator()(HANDLE handle) const
        {
            if (handle)
                CloseHandle(handle);
        }
    };
    typedef std::unique_ptr<void, HandleCloser> Handle;

    // Shared with the seam, so that a back-end thread still inside it when the gate goes finds it alive.
    struct State
    {
        void OnStep(MusicStep step)
        {
            bool held = false;
            {
                std::lock_guard<std::mutex> guard(lock);
                records.push_back({step, GetCurrentThreadId()});
                if (armed && step == hold)
                {
                    armed = false;
                    held = true;
                    heldId = GetCurrentThreadId();
                    heldThread.reset(OpenThread(SYNCHRONIZE, FALSE, heldId));
                }
            }
            if (!held)
                return;
            SetEvent(entered.get());
            WaitForSingleObject(letGo.get(), 4 * kWatchdogMs);
        }

        mutable std::mutex lock;
        std::vector<Record> records;
        MusicStep hold = MusicStep::Open;
        bool armed = false;
        DWORD heldId = 0;
        Handle heldThread;
        Handle entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
        Handle letGo{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    };

    std::shared_ptr<State> m_pState;
    MusicStepSeam m_Previous;
};

// The thread that plays the part of the player's frame thread: it carries out what the test hands it, one call at
// a time, in a COM apartment of its own as the player's frame thread has one.
class FrameThread
{
  public:
    FrameThread() : m_Thread([this] { Loop(); })
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        m_Changed.wait(guard, [this] { return m_Id != 0; });
    }
    ~FrameThread()
    {
        {
            std::unique_lock<std::mutex> guard(m_Lock);
            m_Changed.wait(guard, [this] { return !m_Call; });
            m_bQuit = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }
    FrameThread(const FrameThread&) = delete;
    FrameThread& operator=(const FrameThread&) = delete;

    DWORD Id() const { return m_Id; }

    // Runs the call on the frame thread; false when it has not returned within the watchdog's time. Such a call
    // goes on running: Finish waits for it.
    bool Call(const std::function<void()>& call, DWORD ms = kWatchdogMs)
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        if (!m_Changed.wait_for(guard, std::chrono::milliseconds(ms), [this] { return !m_Call; }))
            return false;
        m_Call = call;
        m_Changed.notify_all();
        return m_Changed.wait_for(guard, std::chrono::milliseconds(ms), [this] { return !m_Call; });
    }
    void Finish()
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        m_Changed.wait(guard, [this] { return !m_Call; });
    }

  private:
    void Loop()
    {
        CoInitialize(nullptr);
        std::unique_lock<std::mutex> guard(m_Lock);
        m_Id = GetCurrentThreadId();
        m_Changed.notify_all();
        for (;;)
        {
            m_Changed.wait(guard, [this] { return m_bQuit || m_Call; });
            if (!m_Call)
                break;
            std::function<void()> call = m_Call;
            guard.unlock();
            call();
            guard.lock();
            m_Call = nullptr;
            m_Changed.notify_all();
        }
        guard.unlock();
        CoUninitialize();
    }

    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::function<void()> m_Call;
    bool m_bQuit = false;
    DWORD m_Id = 0;
    std::thread m_Thread;
};

// A mono 16-bit WAVE file of a 440 Hz tone in the run folder; its full path, empty when it cannot be written.
inline std::string WriteToneWave(const std::string& name, double seconds, DWORD rate = 22050)
{
    const DWORD samples = static_cast<DWORD>(seconds * rate);
    const DWORD dataBytes = samples * 2;
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return std::string();
    auto put32 = [file](uint32_t v) { std::fwrite(&v, 4, 1, file); };
    auto put16 = [file](uint16_t v) { std::fwrite(&v, 2, 1, file); };
    std::fwrite("RIFF", 1, 4, file);
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    std::fwrite("data", 1, 4, file);
    put32(dataBytes);
    for (DWORD i = 0; i < samples; ++i)
        put16(static_cast<uint16_t>(static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265 * 440.0 * i / rate))));
    std::fclose(file);
    return FullPath(name);
}
