/*
 * Reads a package file: a 4-byte index size, the index block, and entries that each start with
 * their own 4-byte length. Open takes the package from the owner storage and has ReadIndex turn
 * the index into a map of entries by key. OpenFile then looks a key up, seeks in the shared
 * package file and copies the entry out, so the returned file does not depend on the package
 * afterwards. The owner must outlive this storage, since the destructor gives the package back to
 * it. FindFiles searches the same map.
 */
#include "Engine/CSSSFileStorage.h"

#include "Engine/CSSSFile.h"
#include "Engine/Log.h"
#include "NamePattern.h"

#include <cstring>

namespace Storage
{

namespace
{
// Walks the index block; every field is checked against the block before it is taken.
class IndexReader
{
  public:
    IndexReader(const std::vector<unsigned char>& block) : m_Block(block) {}

    bool ReadU16(std::uint16_t& value) { return Take(&value, sizeof(value)); }
    bool ReadI32(std::int32_t& value) { return Take(&value, sizeof(value)); }
    bool ReadText(std::string& text)
    {
        std::uint16_t length = 0;
        // m_Position never passes the block's end, so this difference cannot wrap below 0. With 10
        // bytes left, a length of 11 is refused and one of 10 uses up the block.
        if (!ReadU16(length) || length > m_Block.size() - m_Position)
            return false;
        text.assign(reinterpret_cast<const char*>(m_Block.data()) + m_Position, length);
        m_Position += length;
        return true;
    }

  private:
    bool Take(void* out, size_t size)
    {
        if (size > m_Block.size() - m_Position)
            return false;
        memcpy(out, m_Block.data() + m_Position, size);
        m_Position += size;
        return true;
    }

    const std::vector<unsigned char>& m_Block;
    size_t m_Position = 0;
};

const char* TypeWord(const std::string& typeCode)
{
    static const struct
    {
        const char* code;
        const char* word;
    } s_Words[] = {{"GO", "object"}, {"C", "camera"}, {"L", "light"}, {"M", "material"}, {"Env", "environment"}};
    for (const auto& w : s_Words)
    {
        if (typeCode == w.code)
            return w.word;
    }
    return nullptr;
}
} // namespace

CSSSFileStorage::~CSSSFileStorage()
{
    if (m_pPackage && m_pOwner)
        m_pOwner->CloseFile(m_pPackage);
}

// The key is what OpenFile expects: name Lamp with code L becomes Lamp+light, while a code outside
// the table leaves the bare name.
std::string CSSSFileStorage::MakeKey(const std::string& name, const std::string& typeCode)
{
    const char* word = TypeWord(typeCode);
    return word ? name + "+" + word : name;
}

bool CSSSFileStorage::Open(IStorage* owner, const std::string& name)
{
    if (!owner)
        return false;
    // Opening again starts afresh rather than leaking the first package.
    if (m_pPackage && m_pOwner)
        m_pOwner->CloseFile(m_pPackage);
    m_pPackage = nullptr;
    m_Entries.clear();
    m_pOwner = owner;
    m_PackageName = name;
    m_pPackage = owner->OpenFile(name);
    if (!m_pPackage)
        return false;
    if (ReadIndex())
        return true;
    // A package whose index does not fit is not used at all.
    m_Entries.clear();
    m_pOwner->CloseFile(m_pPackage);
    m_pPackage = nullptr;
    return false;
}

bool CSSSFileStorage::ReadIndex()
{
    if (!m_pPackage)
        return false;
    const std::int32_t fileSize = m_pPackage->GetSize();
    std::uint32_t indexSize = 0;
    // The read comes first: a file shorter than 4 bytes fails there, so the subtraction cannot
    // wrap. In a file of 100 bytes the index may take 96 at most.
    if (m_pPackage->Read(&indexSize, sizeof(indexSize)) != sizeof(indexSize) ||
        indexSize > static_cast<std::uint32_t>(fileSize) - sizeof(indexSize))
    {
        LogPrintf(&g_MainLog, "FAILED to read package index: %s, index size does not fit the file\n",
                  m_PackageName.c_str());
        return false;
    }
    std::vector<unsigned char> block(indexSize);
    if (m_pPackage->Read(block.data(), static_cast<std::int32_t>(indexSize)) != static_cast<std::int32_t>(indexSize))
    {
        LogPrintf(&g_MainLog, "FAILED to read package index: %s\n", m_PackageName.c_str());
        return false;
    }
    IndexReader reader(block);
    std::uint16_t count = 0;
    // An index block too short even for its count holds no entries.
    if (!reader.ReadU16(count) && indexSize != 0)
    {
        LogPrintf(&g_MainLog, "FAILED to read package index: %s, no entry count\n", m_PackageName.c_str());
        return false;
    }
    // Filled aside and moved into m_Entries only once the whole index has been read, so a failure
    // halfway leaves no partial list.
    std::map<std::string, Entry> entries;
    for (std::uint16_t i = 0; i < count; ++i)
    {
        Entry entry;
        if (!reader.ReadText(entry.name) || !reader.ReadText(entry.typeCode) || !reader.ReadI32(entry.offset) ||
            !reader.ReadI32(entry.size))
        {
            LogPrintf(&g_MainLog, "FAILED to read package index: %s, entry %u runs past the index\n",
                      m_PackageName.c_str(), static_cast<unsigned>(i));
            return false;
        }
        // Each entry starts with its 4-byte length, which must lie inside the file.
        if (entry.offset < 0 || entry.offset > fileSize - 4)
        {
            LogPrintf(&g_MainLog, "FAILED to read package index: %s, entry %s lies outside the file\n",
                      m_PackageName.c_str(), entry.name.c_str());
            return false;
        }
        // When two entries make the same key, the later one replaces the earlier.
        entries[MakeKey(entry.name, entry.typeCode)] = entry;
    }
    m_Entries = std::move(entries);
    return true;
}

IStorageFile* CSSSFileStorage::OpenFile(const std::string& key)
{
    auto found = m_Entries.find(key);
    if (found == m_Entries.end() || !m_pPackage)
        return nullptr;
    const Entry& entry = found->second;
    const std::int32_t fileSize = m_pPackage->GetSize();
    // Reads move the package's one shared position, so each open has to seek to its own entry
    // first.
    m_pPackage->Seek(entry.offset);
    std::uint32_t length = 0;
    // With 100 bytes in the file and an entry at 90, the length takes 4 bytes and may announce 6
    // more at most. ReadIndex has kept the offset at fileSize - 4 or below, so the difference
    // cannot wrap.
    if (m_pPackage->Read(&length, sizeof(length)) != sizeof(length) ||
        length > static_cast<std::uint32_t>(fileSize - entry.offset) - sizeof(length))
    {
        LogPrintf(&g_MainLog, "FAILED to read package entry: %s in %s, its data runs past the file\n", key.c_str(),
                  m_PackageName.c_str());
        return nullptr;
    }
    std::vector<unsigned char> data(length);
    if (m_pPackage->Read(data.data(), static_cast<std::int32_t>(length)) != static_cast<std::int32_t>(length))
    {
        LogPrintf(&g_MainLog, "FAILED to read package entry: %s in %s\n", key.c_str(), m_PackageName.c_str());
        return nullptr;
    }
    // The caller holds this file until it hands it to CloseFile, which deletes it.
    return new CSSSFile(std::move(data));
}

void CSSSFileStorage::CloseFile(IStorageFile* file)
{
    delete file;
}

bool CSSSFileStorage::FindFiles(const std::string& pattern, std::vector<std::string>* names)
{
    const std::optional<std::regex> expression = CompileNamePattern(pattern);
    if (!expression)
        return false;
    bool found = false;
    for (const auto& entry : m_Entries)
    {
        if (!MatchesWholeName(*expression, entry.first))
            continue;
        found = true;
        // Without a list to fill, one match answers the question; with one, matching keys are
        // appended to what it already holds.
        if (!names)
            break;
        names->push_back(entry.first);
    }
    return found;
}

} // namespace Storage
