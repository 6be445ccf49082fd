#pragma once
// Runs an end that could wait (an owner going, a stop) on a thread of its own under a watchdog, so that a test tells
// an end that waits for ever from one that returns, however slow or busy the machine is.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

const auto kEndWatchdog = std::chrono::seconds(60);
const unsigned long kEndWatchdogMs = 60000;

// True when the end returned within the watchdog. An end still waiting then is left to itself, so that the run goes
// on: it must own whatever it touches.
inline bool EndsUnderWatchdog(std::function<void()> end)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread ender([end = std::move(end), done] {
        end();
        *done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + kEndWatchdog;
    while (!*done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!*done)
    {
        ender.detach();
        return false;
    }
    ender.join();
    return true;
}
