#pragma once
// Owns the effect files the storage offers, their effects, the script state of meta effects and the effects
// compiled from meta effects for given variable values.
#include "Engine/Effect.h"
#include "Engine/EffectFileEntry.h"
#include "Engine/EffectLuaState.h"
#include "Engine/EffectUpdateManager.h"
#include "Engine/IStorage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using CompiledEffectKey = std::pair<std::string, std::map<std::string, std::int32_t>>;

class EffectManager final : public EffectUpdateManager
{
  public:
    explicit EffectManager(Storage::IStorage* storage);
    ~EffectManager();
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    // The first effect, in file order, whose name fully matches the pattern and whose condition lists exactly
    // the given maps; null when none does.
    Effect* FindEffect(const std::vector<std::string>& maps, const char* namePattern);
    // The same choice, shared: the effect stays alive for its holder when a reload gives the file a new one.
    std::shared_ptr<Effect> FindSharedEffect(const std::vector<std::string>& maps, const char* namePattern);
    Effect* FindCompiledEffect(const std::string& sourceName, const std::map<std::string, std::int32_t>& values);
    // False when the copy did not fit in memory: the cache then holds what it held before, and the caller keeps
    // its own effect.
    bool StoreCompiledEffect(const std::string& sourceName, const std::map<std::string, std::int32_t>& values,
                             const Effect& effect);
    // Expansions that their scripts alone cut off, by source and the values they ran with: stopped at a counted
    // limit (instructions, library steps, the script's memory account), or at the deadline after a tenth of what
    // the counts allow. Run again with the same values they would only be cut off again, so they are not run until
    // the effects are reloaded. A stop that depends on the moment (a busy machine, the process out of memory) is
    // not recorded.
    void RecordSpentExpansion(const std::string& sourceName, std::map<std::string, std::int32_t> values);
    bool IsExpansionSpent(const std::string& sourceName, const std::map<std::string, std::int32_t>& values) const;
    void SetMaterialSetName(const std::string& name);
    Effect* GetEffectByName(const char* name);
    std::shared_ptr<Effect> LoadEffectFile(const char* path);
    void ReloadChangedFiles();
    EffectLuaState& GetScriptState() { return m_ScriptState; }

    const std::vector<EffectFileEntry>& GetFiles() const { return m_Files; }
    size_t GetCompiledEffectCount() const { return m_CompiledEffects.size(); }

  private:
    void IndexEffectFiles();
    EffectFileEntry* FindEffectEntry(const std::vector<std::string>& maps, const char* namePattern);

    std::vector<EffectFileEntry> m_Files;
    bool m_bIndexed = false;
    Storage::IStorage* m_pStorage;
    EffectLuaState m_ScriptState;
    std::map<CompiledEffectKey, Effect*> m_CompiledEffects;
    std::set<CompiledEffectKey> m_SpentExpansions;
    std::string m_MaterialSetName;
};

// The process-wide manager, made over the given storage on first use.
EffectManager* GetEffectManager(Storage::IStorage* storage);
void ReleaseEffectManager();
// The manager when it exists; never makes one.
EffectManager* PeekEffectManager();
// Logs a reader's messages under the given heading.
void LogEffectMessages(const char* heading, const std::string& name, const std::vector<std::string>& messages);
