// A file whose read comes back short is no effect: loading it gives null, as a reader's failure does, says so in one
// line with both counts, and still closes the file.
#include "Engine/Effect.h"
#include "Engine/EffectManager.h"
#include "Engine/IStorage.h"
#include "Engine/IStorageFile.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// A text of which only the first bytes can be read, however many are asked for.
class CutFile : public Storage::IStorageFile
{
  public:
    CutFile(const std::string& text, std::int32_t readable) : m_Text(text), m_Readable(readable) {}

    std::int32_t GetSize() override { return std::int32_t(m_Text.size()); }
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        const std::int32_t n = std::max<std::int32_t>(0, std::min(count, m_Readable - m_Position));
        std::memcpy(buffer, m_Text.data() + m_Position, size_t(n));
        m_Position += n;
        return n;
    }
    std::int32_t Tell() override { return m_Position; }
    void Seek(std::int32_t position) override { m_Position = position; }
    const void* GetData(std::int32_t) override { return nullptr; }
    void ReleaseData() override {}

  private:
    const std::string& m_Text;
    std::int32_t m_Readable;
    std::int32_t m_Position = 0;
};

class CutStorage : public Storage::IStorage
{
  public:
    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        if (name != kName)
            return nullptr;
        ++opened;
        return new CutFile(text, readable);
    }
    void CloseFile(Storage::IStorageFile* file) override
    {
        ++closed;
        delete file;
    }
    bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }

    static constexpr const char* kName = "CUT.XML";
    std::string text;
    std::int32_t readable = 0;
    int opened = 0;
    int closed = 0;
};

// Read up to its end tag, the description alone would still be read, and well.
const std::string kDescription = "<Effect><Name>Cut</Name></Effect>";
const std::string kText = kDescription + "<!-- the rest of the file -->";

} // namespace

TEST(EffectFileShortRead, AShortReadGivesNoEffectAndOneLine)
{
    struct Case
    {
        const char* what;
        std::int32_t readable;
        const char* line;
    };
    const std::string size = std::to_string(kText.size());
    const Case cases[] = {
        {"cut after the description", std::int32_t(kDescription.size()),
         "FAILED to read effect file CUT.XML: 33 of 62 bytes\n"},
        {"nothing read", 0, "FAILED to read effect file CUT.XML: 0 of 62 bytes\n"},
        {"one byte short", std::int32_t(kText.size()) - 1, "FAILED to read effect file CUT.XML: 61 of 62 bytes\n"},
    };
    ASSERT_EQ("62", size) << "the lines below count the text's bytes";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CutStorage storage;
        storage.text = kText;
        storage.readable = c.readable;
        EffectManager manager(&storage);
        LogWatch log;
        EXPECT_EQ(nullptr, manager.LoadEffectFile(CutStorage::kName));
        EXPECT_EQ(1u, Occurrences(log.Added(), c.line)) << log.Added();
        EXPECT_EQ(1u, Occurrences(log.Added(), "\n")) << "one line: " << log.Added();
        EXPECT_EQ(1, storage.opened);
        EXPECT_EQ(1, storage.closed);
    }

    // Read whole, the same file is an effect.
    CutStorage storage;
    storage.text = kText;
    storage.readable = std::int32_t(kText.size());
    EffectManager manager(&storage);
    LogWatch log;
    const std::shared_ptr<Effect> effect = manager.LoadEffectFile(CutStorage::kName);
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ("Cut", effect->GetName());
    EXPECT_EQ(std::string::npos, log.Added().find("FAILED")) << log.Added();
    EXPECT_EQ(1, storage.closed);
}
