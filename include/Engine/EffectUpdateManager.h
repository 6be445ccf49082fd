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

    // Expires when this manager goes. An observer told of an update may release the manager: a walk holds a copy
    // and ends once it has expired. It belongs to this instance, so a manager made later in the same place is not
    // taken for this one.
    std::weak_ptr<const void> GetLifeMark() const { return m_pLife; }

    std::list<EffectUpdateObserver*> m_Observers;

  private:
    std::shared_ptr<const char> m_pLife = std::make_shared<const char>(0);
};
