#pragma once
// The system's clocks with a tick count the test moves by hand, installed for a scope.
#include "Engine/CSystemClock.h"

#include <atomic>
#include <cstdint>

class HandTicks final : public CSystemClock
{
  public:
    uint32_t ReadTickCount() override { return ticks; }
    std::atomic<uint32_t> ticks{0};
};

class TicksScope
{
  public:
    explicit TicksScope(CSystemClock* clock) : m_pPrevious(SetSystemClock(clock)) {}
    ~TicksScope() { SetSystemClock(m_pPrevious); }
    TicksScope(const TicksScope&) = delete;
    TicksScope& operator=(const TicksScope&) = delete;

  private:
    CSystemClock* m_pPrevious;
};
