#include "Engine/EffectUpdateManager.h"

#include "Engine/EffectUpdateObserver.h"

void EffectUpdateManager::AddObserver(EffectUpdateObserver* observer)
{
    m_Observers.push_back(observer);
}

void EffectUpdateManager::RemoveObserver(EffectUpdateObserver* observer)
{
    m_Observers.remove(observer);
}

void EffectUpdateManager::NotifyObservers(const std::shared_ptr<Effect>& effect)
{
    // An observer may remove itself while it is told; walk a copy.
    const std::list<EffectUpdateObserver*> observers = m_Observers;
    for (EffectUpdateObserver* observer : observers)
        observer->OnEffectUpdate(effect);
}
