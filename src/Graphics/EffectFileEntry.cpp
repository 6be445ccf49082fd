/*
 * Reads one effect description from a storage and keeps its text, so that the effect's name and
 * texture conditions are known from the XML at once, while the effect itself is built from that
 * text on first demand. Reading the header again drops the built effect, and the next request
 * builds a new one. A changed modification time is only reported: rereading is up to the caller.
 */
#include "Engine/EffectFileEntry.h"

#include "Engine/EffectManager.h"
#include "Engine/EffectXmlReader.h"
#include "Engine/IStorageFile.h"
#include "Engine/StartupProfile.h"

#include <pugixml.hpp>

#include <algorithm>
#include <utility>

EffectFileEntry::EffectFileEntry(const char* path, Storage::IStorage* storage, EffectLuaState* scriptState)
    : m_pStorage(storage), m_pScriptState(scriptState), m_Path(path ? path : "")
{
    m_bStatusKnown = _stat64(m_Path.c_str(), &m_Status) == 0;
    ReadHeader();
}

EffectFileEntry::~EffectFileEntry()
{
    CloseFile();
}

EffectFileEntry::EffectFileEntry(EffectFileEntry&& other) noexcept
{
    *this = std::move(other);
}

EffectFileEntry& EffectFileEntry::operator=(EffectFileEntry&& other) noexcept
{
    if (this == &other)
        return *this;
    // Must run before m_pStorage is replaced, since the open file goes back to the storage that
    // opened it.
    CloseFile();
    m_pStorage = other.m_pStorage;
    // The source gives up the file, or its destructor would close it a second time.
    m_pFile = std::exchange(other.m_pFile, nullptr);
    m_pScriptState = other.m_pScriptState;
    m_Path = std::move(other.m_Path);
    m_Name = std::move(other.m_Name);
    m_Textures = std::move(other.m_Textures);
    m_pEffect = std::move(other.m_pEffect);
    m_pHeader = std::move(other.m_pHeader);
    m_Text = std::move(other.m_Text);
    m_Status = other.m_Status;
    m_bStatusKnown = other.m_bStatusKnown;
    return *this;
}

void EffectFileEntry::CloseFile()
{
    if (m_pFile && m_pStorage)
        m_pStorage->CloseFile(m_pFile);
    m_pFile = nullptr;
}

bool EffectFileEntry::RefreshStatus()
{
    struct _stat64 status = {};
    if (_stat64(m_Path.c_str(), &status) != 0)
        return false;
    // Any difference counts, so an older file copied over this one is a change too.
    const bool changed = status.st_mtime != m_Status.st_mtime;
    m_Status = status;
    return changed;
}

void EffectFileEntry::ReadHeader()
{
    CloseFile();
    m_Name.clear();
    m_Textures.clear();
    m_Text.clear();
    m_pEffect.reset();
    m_pHeader = std::make_shared<pugi::xml_document>();
    m_pFile = m_pStorage ? m_pStorage->OpenFile(m_Path) : nullptr;
    // A file the storage listed but cannot open has no name and no maps, so no lookup chooses it.
    if (!m_pFile)
        return;
    // The text is kept rather than the open file: the entry may outlive the storage at program exit.
    const std::int32_t size = m_pFile->GetSize();
    if (size > 0)
    {
        m_Text.resize(size_t(size));
        m_pFile->Seek(0);
        // A short read trims the text: 60 bytes read of 100 leave 60, and a negative result leaves
        // none.
        m_Text.resize(size_t(std::max<std::int32_t>(0, m_pFile->Read(&m_Text[0], size))));
    }
    CloseFile();
    m_pHeader->load_buffer(m_Text.data(), m_Text.size());
    // Missing nodes are null handles in pugixml, so unparsable text yields an empty name and no
    // textures.
    const pugi::xml_node root = m_pHeader->first_child();
    m_Name = root.child("Name").text().get();
    for (pugi::xml_node texture : root.child("Condition").children("Texture"))
        m_Textures.push_back(texture.text().get());
}

std::shared_ptr<Effect> EffectFileEntry::GetEffect()
{
    // The effect is kept whatever the loaders return, so a bad text is not parsed again at every
    // call.
    if (!m_pEffect)
    {
        StartupProfile::Scope timed(StartupProfile::Effects);
        m_pEffect = std::make_shared<Effect>();
        EffectXmlReader reader;
        m_pEffect->GetMetaText().SetScriptState(m_pScriptState);
        m_pEffect->SetSourceName(m_Path);
        if (!m_pEffect->LoadMetaEffect(m_Text.data(), m_Text.size()))
            reader.Load(m_Text.data(), m_Text.size(), m_pEffect.get());
        LogEffectMessages("Messages on load effect file %s:\n", m_Path, reader.GetMessageList());
    }
    return m_pEffect;
}
