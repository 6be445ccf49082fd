/*
 * Holds callback ids together with a weak link to the tuning object that issued them, so one call
 * removes them all; once that object is gone, the ids are simply dropped.
 */
#include "Engine/TuningBindings.h"

TuningControl::CBindings::CBindings(CBindings&& other) noexcept
    : m_Tuning(std::move(other.m_Tuning)), m_Ids(std::move(other.m_Ids))
{
    other.m_Ids.clear();
}

TuningControl::CBindings& TuningControl::CBindings::operator=(CBindings&& other) noexcept
{
    if (this != &other)
    {
        RemoveAll();
        m_Tuning = std::move(other.m_Tuning);
        m_Ids = std::move(other.m_Ids);
        other.m_Ids.clear();
    }
    return *this;
}

TuningControl::CallbackId TuningControl::CBindings::Keep(TuningControl& tuning, CallbackId id)
{
    std::shared_ptr<TuningControl*> current = m_Tuning.lock();
    // One set serves one tuning object: ids kept for another are removed before the switch.
    if (!current || *current != &tuning)
    {
        RemoveAll();
        m_Tuning = tuning.m_pLifetime;
    }
    m_Ids.push_back(id);
    return id;
}

void TuningControl::CBindings::RemoveAll()
{
    if (std::shared_ptr<TuningControl*> tuning = m_Tuning.lock())
    {
        for (CallbackId id : m_Ids)
            (*tuning)->RemoveCallback(id);
    }
    m_Ids.clear();
}
