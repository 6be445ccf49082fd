/*
 * Adds each observer, copies included, to the effect manager's list at construction and takes it
 * off at destruction, creating the manager if needed.
 */
#include "Engine/EffectUpdateObserver.h"

#include "Engine/CMainStorage.h"
#include "Engine/EffectManager.h"

EffectUpdateObserver::EffectUpdateObserver()
{
    GetEffectManager(Storage::GetMainStorage())->AddObserver(this);
}

EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver&)
{
    GetEffectManager(Storage::GetMainStorage())->AddObserver(this);
}

EffectUpdateObserver::~EffectUpdateObserver()
{
    GetEffectManager(Storage::GetMainStorage())->RemoveObserver(this);
}
