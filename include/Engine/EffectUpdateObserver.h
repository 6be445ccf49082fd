#pragma once
// Something that draws with effects and wants to know when an effect file changed (materials, scenes).
#include <memory>

class Effect;

class EffectUpdateObserver
{
  public:
    // Registers with the effect manager of the main storage.
    EffectUpdateObserver();
    EffectUpdateObserver(const EffectUpdateObserver&);
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }
    virtual ~EffectUpdateObserver();
    virtual void OnEffectUpdate(const std::shared_ptr<Effect>& effect) = 0;
};
