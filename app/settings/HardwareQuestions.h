#pragma once
// The WMI questions of one opening of the configuration dialog: the adapter memory the default options depend on,
// and the friendly name of each adapter's monitor. They are asked together as the dialog opens and share one
// deadline, so a stalled WMI holds the opening for one query's time however many monitors there are, and no
// question is waited for once that deadline has passed.
#include "MonitorNames.h"

#include "Engine/AdapterRamQueries.h"

#include <windows.h>

#include <cstdint>
#include <string>

class HardwareQuestions
{
  public:
    HardwareQuestions() = default;
    HardwareQuestions(const HardwareQuestions&) = delete;
    HardwareQuestions& operator=(const HardwareQuestions&) = delete;

    // Asks every question, all due kWmiQueryTimeoutMs from now, for at most maxAdapters adapters.
    void AskAll(unsigned maxAdapters);
    // WMI's video memory of the stored monitor's adapter, in bytes; 0 when it did not come.
    uint32_t TakeAdapterMemory();
    // The friendly name of adapter ordinal's monitor behind the display device; empty when it did not come. A name
    // not asked ahead is asked now, due at the same deadline.
    std::string TakeMonitorName(UINT ordinal, const DISPLAY_DEVICEA& device);

  private:
    DetachedWork::Deadline m_Deadline = DetachedWork::DeadlineIn(kWmiQueryTimeoutMs);
    HMONITOR m_hMemoryMonitor = nullptr;
    AdapterRamQueries m_Memory;
    DetachedQuestions<UINT, std::string> m_Names{kMonitorNameAnswer};
};
