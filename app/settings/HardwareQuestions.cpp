/*
 * Starts the slow hardware questions together and collects their answers later. AskAll sets the
 * shared deadline and files the questions, the memory one under a monitor handle and the names
 * under adapter ordinals; the Take methods look them up by the same keys.
 */
#include "HardwareQuestions.h"

#include "SettingsStore.h"
#include "SettingsSystem.h"

#include <d3d9.h>

void HardwareQuestions::AskAll(unsigned maxAdapters)
{
    m_Deadline = DetachedWork::DeadlineIn(kWmiQueryTimeoutMs);
    IDirect3D9* d3d = GetSettingsSystem().CreateDirect3D();
    // Without Direct3D nothing is asked: the memory then reads as 0, and names are asked on
    // demand.
    if (!d3d)
        return;
    m_hMemoryMonitor = FindStoredMonitor(d3d);
    if (m_hMemoryMonitor)
        m_Memory.Ask(m_hMemoryMonitor, &QueryAdapterRamWmiUnbounded, m_Deadline);
    // The same walk as the enumeration's, so each kept adapter finds its name asked.
    for (UINT ordinal = 0; ordinal < d3d->GetAdapterCount() && ordinal < maxAdapters; ++ordinal)
    {
        HMONITOR handle = nullptr;
        MONITORINFOEXA info;
        DISPLAY_DEVICEA device;
        if (!FindAdapterMonitor(d3d, ordinal, handle, info, device) || device.cb == 0)
            continue;
        if (MonitorNameQuestion question = MakeMonitorNameQuestion(device))
            m_Names.Ask(ordinal, std::move(question), m_Deadline);
    }
    d3d->Release();
}

uint32_t HardwareQuestions::TakeAdapterMemory()
{
    uint32_t bytes = 0;
    if (!m_hMemoryMonitor || FAILED(m_Memory.Take(m_hMemoryMonitor, &bytes, nullptr)))
        return 0;
    return bytes;
}

std::string HardwareQuestions::TakeMonitorName(UINT ordinal, const DISPLAY_DEVICEA& device)
{
    // A late question uses the stored deadline rather than a fresh one, so it cannot extend the
    // total wait.
    if (!m_Names.IsAsked(ordinal))
    {
        MonitorNameQuestion question = MakeMonitorNameQuestion(device);
        if (!question || !m_Names.Ask(ordinal, std::move(question), m_Deadline))
            return std::string();
    }
    std::string name;
    if (!m_Names.Take(ordinal, name))
        return std::string();
    return name;
}
