#include "Engine/EffectUpdateManager.h"

#include "Engine/EffectUpdateObserver.h"

#include <algorithm>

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
    // Observers may come and go while the update is told: one added now hears the next update, and one removed
    // now, by itself or by an earlier observer that may also have deleted it, is told nothing more.
    const std::weak_ptr<const void> life = GetLifeMark();
    const std::list<EffectUpdateObserver*> observers = m_Observers;
    for (EffectUpdateObserver* observer : observers)
    {
        // An observer released the manager: its list went with it, and nobody is left to tell.
        if (life.expired())
            return;
        if (std::find(m_Observers.begin(), m_Observers.end(), observer) != m_Observers.end())
            observer->OnEffectUpdate(effect);
    }
}
