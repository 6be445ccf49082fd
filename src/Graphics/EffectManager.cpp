/*
 * Keeps the program's one effect manager, which finds effects for materials among the XML effect
 * files of a storage. The first lookup indexes the files; an entry is then chosen by name pattern
 * and texture list, first within the material set and then without it. Beside the files stand a
 * cache of compiled effects, keyed by source name and script values, and a record of expansions
 * marked as spent. When files change, both are emptied before the files are read again and the
 * observers told, so an observer finds no compiled effect made from the old text.
 */
#include "Engine/EffectManager.h"
#include "Engine/ProcessObjectOrder.h"

#include "Engine/EffectXmlReader.h"
#include "Engine/IStorageFile.h"
#include "Engine/Log.h"
#include "Engine/StartupProfile.h"
#include "Storage/NamePattern.h"

#include <algorithm>
#include <memory>
#include <new>
#include <regex>

namespace
{

EffectManager* g_effectManager = nullptr;

// Equal sizes plus a search for each map make the order irrelevant: maps {a, b} fit textures {b,
// a}, while {a} does not fit {a, b}. Two empty lists match.
bool ContainsAllMaps(const std::vector<std::string>& maps, const std::vector<std::string>& textures)
{
    if (maps.size() != textures.size())
        return false;
    for (const std::string& map : maps)
    {
        bool found = false;
        for (const std::string& texture : textures)
            found = found || texture == map;
        if (!found)
            return false;
    }
    return true;
}

} // namespace

void LogEffectMessages(const char* heading, const std::string& name, const std::vector<std::string>& messages)
{
    if (messages.empty())
        return;
    LogPrintf(&g_MainLog, heading, name.c_str());
    for (const std::string& message : messages)
        LogPrintf(&g_MainLog, "%s\n", message.c_str());
}

// The storage counts only on the call that creates the manager; later calls return the existing
// one and ignore the argument.
EffectManager* GetEffectManager(Storage::IStorage* storage)
{
    if (!g_effectManager)
        g_effectManager = new EffectManager(storage);
    return g_effectManager;
}

void ReleaseEffectManager()
{
    // Cleared first: nothing reaches a manager that is half destroyed, and a second release finds nothing.
    EffectManager* manager = g_effectManager;
    g_effectManager = nullptr;
    delete manager;
}

EffectManager* PeekEffectManager()
{
    return g_effectManager;
}

EffectManager::EffectManager(Storage::IStorage* storage) : m_pStorage(storage)
{
    EffectScriptContext& context = GetEffectScriptContext();
    context.moduleStorage = storage;
    g_RequirePatterns.push_back("?.lua");
    g_RequirePatterns.push_back("?");
    m_ScriptState.SetVariablesTableName("Variable");
    m_ScriptState.RegisterFunction(EffectScriptPrintToLog, "PrintToLog");
    m_ScriptState.RegisterFunction(EffectScriptRequire, "require");
    m_ScriptState.RegisterFunction(EffectScriptPrint, "print");
}

// The map holds plain owning pointers, so its effects are deleted by hand. The file entries were
// given the address of m_ScriptState and are dropped here, while that member is still alive.
EffectManager::~EffectManager()
{
    for (auto& [key, effect] : m_CompiledEffects)
        delete effect;
    m_CompiledEffects.clear();
    m_Files.clear();
    m_Observers.clear();
    EffectScriptContext& context = GetEffectScriptContext();
    if (context.moduleStorage == m_pStorage)
        context.moduleStorage = nullptr;
}

void EffectManager::IndexEffectFiles()
{
    // Set before the search, so a missing storage or a failed search leaves an empty index and is
    // not tried again on each lookup.
    m_bIndexed = true;
    std::vector<std::string> names;
    if (!m_pStorage || !m_pStorage->FindFiles(".*\\.xml", &names))
        return;
    m_Files.reserve(names.size());
    for (const std::string& name : names)
        m_Files.emplace_back(name.c_str(), m_pStorage, &m_ScriptState);
}

// With set name winter and pattern stone, the list is winter\.stone and then stone. All files are
// tried against the first before the second gets a turn, so an effect of the set wins over a plain
// one wherever it stands in m_Files.
EffectFileEntry* EffectManager::FindEffectEntry(const std::vector<std::string>& maps, const char* namePattern)
{
    if (!m_bIndexed)
        IndexEffectFiles();
    const std::string pattern = namePattern ? namePattern : "";
    std::vector<std::string> sources;
    if (!m_MaterialSetName.empty())
        sources.push_back(m_MaterialSetName + "\\." + pattern);
    sources.push_back(pattern);
    // Names come from the effect files, patterns from materials: both are bounded as the storages bound theirs, a
    // longer name matching nothing and a longer pattern being refused.
    std::vector<std::regex> patterns;
    for (const std::string& source : sources)
    {
        try
        {
            patterns.push_back(Storage::CompileExactNamePattern(source));
        }
        catch (const std::regex_error&)
        {
            LogPrintf(&g_MainLog, "Error: effect name pattern %s is not a regular expression\n",
                      Storage::QuotedNamePattern(source).c_str());
            return nullptr;
        }
    }
    for (const std::regex& expression : patterns)
        for (EffectFileEntry& entry : m_Files)
            if (Storage::MatchesWholeName(expression, entry.GetName()) && ContainsAllMaps(maps, entry.GetTextures()))
                return &entry;
    return nullptr;
}

// The raw pointer does not keep the effect alive; a caller that holds on to it needs
// FindSharedEffect.
Effect* EffectManager::FindEffect(const std::vector<std::string>& maps, const char* namePattern)
{
    EffectFileEntry* entry = FindEffectEntry(maps, namePattern);
    return entry ? entry->GetEffect().get() : nullptr;
}

std::shared_ptr<Effect> EffectManager::FindSharedEffect(const std::vector<std::string>& maps, const char* namePattern)
{
    EffectFileEntry* entry = FindEffectEntry(maps, namePattern);
    return entry ? entry->GetEffect() : nullptr;
}

// The manager owns the result. A later store under the same key, or a reload that finds changed
// files, deletes it.
Effect* EffectManager::FindCompiledEffect(const std::string& sourceName,
                                          const std::map<std::string, std::int32_t>& values)
{
    auto it = m_CompiledEffects.find(CompiledEffectKey(sourceName, values));
    return it == m_CompiledEffects.end() ? nullptr : it->second;
}

bool EffectManager::StoreCompiledEffect(const std::string& sourceName,
                                        const std::map<std::string, std::int32_t>& values, const Effect& effect)
{
    // Holds the copy until the map takes it, so a bad_alloc while the map grows frees it.
    std::unique_ptr<Effect> copy;
    try
    {
        copy.reset(new Effect());
        if (TryCopyEffect(*copy, effect))
        {
            Effect*& slot = m_CompiledEffects[CompiledEffectKey(sourceName, values)];
            // Storing twice under one key keeps the newer copy and frees the older one.
            delete slot;
            slot = copy.release();
            return true;
        }
    }
    catch (const std::bad_alloc&)
    {
    }
    // Reached both when TryCopyEffect reports failure and when an allocation throws; the new copy
    // is then not in the cache.
    LogPrintf(&g_MainLog, "FAILED to keep compiled effect %s of %s: out of memory\n", effect.GetName().c_str(),
              sourceName.c_str());
    return false;
}

void EffectManager::RecordSpentExpansion(const std::string& sourceName, std::map<std::string, std::int32_t> values)
{
    m_SpentExpansions.insert(CompiledEffectKey(sourceName, std::move(values)));
}

bool EffectManager::IsExpansionSpent(const std::string& sourceName,
                                     const std::map<std::string, std::int32_t>& values) const
{
    return !m_SpentExpansions.empty() && m_SpentExpansions.count(CompiledEffectKey(sourceName, values)) != 0;
}

void EffectManager::SetMaterialSetName(const std::string& name)
{
    if (!m_MaterialSetName.empty())
        LogPrintf(&g_MainLog, "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded "
                              "materials won't be changed.\n");
    m_MaterialSetName = name;
}

// Compares names literally, unlike the patterns of FindEffect: set winter and name stone look for
// winter.stone in all files, then for stone.
Effect* EffectManager::GetEffectByName(const char* name)
{
    if (!m_bIndexed)
        IndexEffectFiles();
    const std::string plain = name ? name : "";
    const std::string qualified = m_MaterialSetName + "." + plain;
    for (const std::string& wanted : {qualified, plain})
        for (EffectFileEntry& entry : m_Files)
            if (entry.GetName() == wanted)
                return entry.GetEffect().get();
    return nullptr;
}

// Three outcomes: no storage, path or file gives a fresh empty effect, a short read or text that
// neither loader accepts gives null, and otherwise the filled effect is returned.
std::shared_ptr<Effect> EffectManager::LoadEffectFile(const char* path)
{
    StartupProfile::Scope timed(StartupProfile::Effects);
    auto effect = std::make_shared<Effect>();
    Storage::IStorageFile* file = (m_pStorage && path) ? m_pStorage->OpenFile(path) : nullptr;
    if (!file)
        return effect;
    const std::int32_t size = file->GetSize();
    std::string text(size_t(size > 0 ? size : 0), '\0');
    // A read that comes back short would leave a text padded with zeros, which may still parse: the file fails as
    // one the reader cannot read.
    const std::int32_t read = size > 0 ? file->Read(&text[0], size) : 0;
    if (read != std::max<std::int32_t>(size, 0))
    {
        m_pStorage->CloseFile(file);
        LogPrintf(&g_MainLog, "FAILED to read effect file %s: %d of %d bytes\n", path, int(read), int(size));
        return nullptr;
    }
    effect->GetMetaText().SetScriptState(&m_ScriptState);
    effect->SetSourceName(path);
    bool loaded = true;
    // The meta form is tried first; the XML reader gets the text only when that refuses it, and
    // its messages are logged even if the load succeeds.
    if (!effect->LoadMetaEffect(text.data(), text.size()))
    {
        EffectXmlReader reader;
        loaded = reader.Load(text.data(), text.size(), effect.get());
        LogEffectMessages("Messages on load effect file %s:\n", path, reader.GetMessageList());
    }
    m_pStorage->CloseFile(file);
    return loaded ? effect : nullptr;
}

void EffectManager::ReloadChangedFiles()
{
    std::vector<EffectFileEntry*> changed;
    // Collects first and acts later, so one emptying of the cache serves all changed files.
    // Entries whose status is not yet known are passed over.
    for (EffectFileEntry& entry : m_Files)
    {
        if (!entry.IsStatusKnown() || !entry.RefreshStatus())
            continue;
        changed.push_back(&entry);
        LogPrintf(&g_MainLog, "Update effect file: %s\n", entry.GetName().c_str());
    }
    if (changed.empty())
        return;
    for (auto& [key, effect] : m_CompiledEffects)
        delete effect;
    m_CompiledEffects.clear();
    // Changed scripts may keep within their budget now.
    m_SpentExpansions.clear();
    const std::weak_ptr<const void> life = GetLifeMark();
    // The collected pointers into m_Files hold through the callbacks, because IndexEffectFiles
    // fills m_Files once and does not run again.
    for (EffectFileEntry* entry : changed)
    {
        entry->ReadHeader();
        NotifyObservers(entry->GetEffect());
        // An observer released the manager, and the entries went with it.
        if (life.expired())
            return;
    }
}

namespace
{
// The one exit clean-up of a manager the program did not release: at its place, after the main storage.
ProcessExitCleanup g_EffectManagerCleanup TARNWICK_PROCESS_OBJECT(24)(&ReleaseEffectManager);
} // namespace
