#pragma once
// The observers told when an effect file has been read again.
#include <list>
#include <memory>

class Effect;
class EffectUpdateObserver;

class EffectUpdateManager
{
  public:
    // The same observer may stand in the list more than once.
    virtual void AddObserver(EffectUpdateObserver* observer);
    // Removes every entry of the observer.
    virtual void RemoveObserver(EffectUpdateObserver* observer);
    virtual void NotifyObservers(const std::shared_ptr<Effect>& effect);
    // In the order they are told.
    const std::list<EffectUpdateObserver*>& GetObservers() const { return m_Observers; }

  protected:
    ~EffectUpdateManager() = default;

    std::list<EffectUpdateObserver*> m_Observers;
};
