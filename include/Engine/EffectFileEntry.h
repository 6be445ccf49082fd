#pragma once
// One effect description file of the storage: its header (name and condition maps) and, once asked for, its
// effect.
#include "Engine/Effect.h"
#include "Engine/EffectLuaState.h"
#include "Engine/IStorage.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace pugi
{
class xml_document;
}

class EffectFileEntry
{
  public:
    EffectFileEntry(const char* path, Storage::IStorage* storage, EffectLuaState* scriptState);
    ~EffectFileEntry();
    EffectFileEntry(EffectFileEntry&& other) noexcept;
    EffectFileEntry& operator=(EffectFileEntry&& other) noexcept;
    EffectFileEntry(const EffectFileEntry&) = delete;
    EffectFileEntry& operator=(const EffectFileEntry&) = delete;

    void ReadHeader();
    std::shared_ptr<Effect> GetEffect();

    const std::string& GetPath() const { return m_Path; }
    const std::string& GetName() const { return m_Name; }
    const std::vector<std::string>& GetTextures() const { return m_Textures; }
    bool IsStatusKnown() const { return m_bStatusKnown; }
    // Reads the status again; true when the modification time changed.
    bool RefreshStatus();

  private:
    void CloseFile();

    Storage::IStorage* m_pStorage = nullptr;
    Storage::IStorageFile* m_pFile = nullptr;
    EffectLuaState* m_pScriptState = nullptr;
    std::string m_Path;
    std::string m_Name;
    std::vector<std::string> m_Textures;
    std::shared_ptr<Effect> m_pEffect;
    std::shared_ptr<pugi::xml_document> m_pHeader;
    std::string m_Text;
    struct _stat64 m_Status = {};
    bool m_bStatusKnown = false;
};
