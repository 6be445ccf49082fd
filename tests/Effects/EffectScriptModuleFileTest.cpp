// A module file is read inside the expansion's memory account, and whatever happens while it is read, the storage
// closes it again.
#include "Engine/CLuaMetaText.h"
#include "Engine/EffectManager.h"
#include "Engine/IStorage.h"
#include "Engine/IStorageFile.h"
#include "EffectScriptLines.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <regex>
#include <string>
#include <vector>

namespace
{

// A module file of a given size whose text is all spaces after its own start, or one whose reading fails as an
// allocation would, or one that gives no more than its first bytes however many are asked for.
struct ModuleEntry
{
    std::string name;
    std::string text;
    std::int32_t size = 0;
    bool readFails = false;
    // Below 0: the whole size can be read.
    std::int32_t readableBytes = -1;
};

class ModuleFile : public Storage::IStorageFile
{
  public:
    ModuleFile(const ModuleEntry& entry, int* reads) : m_Entry(entry), m_pReads(reads) {}

    std::int32_t GetSize() override { return m_Entry.size; }
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        ++*m_pReads;
        if (m_Entry.readFails)
            throw std::bad_alloc();
        const std::int32_t end = m_Entry.readableBytes >= 0 ? m_Entry.readableBytes : m_Entry.size;
        const std::int32_t n = std::max<std::int32_t>(0, std::min(count, end - m_Position));
        char* out = static_cast<char*>(buffer);
        std::memset(out, ' ', size_t(n));
        const size_t textBytes = std::min(m_Entry.text.size(), size_t(n));
        std::memcpy(out, m_Entry.text.data(), textBytes);
        m_Position += n;
        return n;
    }
    std::int32_t Tell() override { return m_Position; }
    void Seek(std::int32_t position) override { m_Position = position; }
    const void* GetData(std::int32_t) override { return nullptr; }
    void ReleaseData() override {}

  private:
    const ModuleEntry& m_Entry;
    int* m_pReads;
    std::int32_t m_Position = 0;
};

class ModuleStorage : public Storage::IStorage
{
  public:
    void Add(ModuleEntry entry) { m_Entries.push_back(std::move(entry)); }

    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        for (const ModuleEntry& entry : m_Entries)
            if (entry.name == name)
            {
                ++opened;
                return new ModuleFile(entry, &reads);
            }
        return nullptr;
    }
    void CloseFile(Storage::IStorageFile* file) override
    {
        ++closed;
        delete file;
    }
    bool FindFiles(const std::string& pattern, std::vector<std::string>* names) override
    {
        const std::regex expression(pattern, std::regex::ECMAScript | std::regex::icase);
        bool found = false;
        for (const ModuleEntry& entry : m_Entries)
            if (std::regex_match(entry.name, expression))
            {
                found = true;
                if (names)
                    names->push_back(entry.name);
            }
        return found;
    }

    int opened = 0;
    int closed = 0;
    int reads = 0;

  private:
    std::vector<ModuleEntry> m_Entries;
};

constexpr std::int32_t kMegabyte = 1 << 20;

class EffectScriptModuleFileTest : public testing::Test
{
  protected:
    EffectScriptModuleFileTest() : manager(&storage) {}

    std::string Expand(const std::string& text)
    {
        LogWatch watch;
        storage.opened = storage.closed = storage.reads = 0;
        const std::string result = ExpandMetaText(manager, text);
        log = watch.Added();
        return result;
    }

    ModuleStorage storage;
    EffectManager manager;
    std::string log;
};

} // namespace

TEST_F(EffectScriptModuleFileTest, AModuleTheAccountHasNoRoomForIsNotRead)
{
    storage.Add({"SMALL.LUA", "Small = 7", 9});
    storage.Add({"HUGE.LUA", "Huge = 1", 40 * kMegabyte});
    storage.Add({"LARGE.LUA", "Large = 1", 8 * kMegabyte});
    // Twenty distinct texts of a megabyte each leave the account some 11 MB of room: not enough for a text of 8 MB and
    // the copy of it the compiler makes as the chunk's name.
    const std::string fillHeap = "keep = {} for i = 1, 20 do keep[i] = string.rep('x', 2^20 + i) end ";
    struct Case
    {
        const char* what;
        std::string script;
        const char* refusedLine;
        // What the script prints once the module is loaded or refused.
        const char* printed;
    };
    const Case cases[] = {
        {"a file larger than the whole account", "require('Huge') print(tostring(Huge))",
         "Error LoadLuaLibraries in file 'HUGE.LUA' = 41943040 \n", "nil"},
        {"a file larger than the room the heap leaves", fillHeap + "require('Large') print(tostring(Large))",
         "Error LoadLuaLibraries in file 'LARGE.LUA' = 8388608 \n", "nil"},
        // The same file fits next to a small heap; the room it took while it compiled is given back.
        {"a file that fits", "require('Large') collectgarbage() " + fillHeap + "print(tostring(Large))", nullptr, "1"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(std::string(c.printed) + "7",
                  Expand("<lua>" + c.script + "</lua><lua>require('Small') print(Small)</lua>"))
            << c.what << ": " << log.substr(0, 2000);
        EXPECT_EQ(storage.opened, storage.closed) << c.what;
        if (c.refusedLine)
        {
            EXPECT_NE(std::string::npos, log.find(c.refusedLine)) << c.what << ": " << log.substr(0, 2000);
            EXPECT_EQ(1, storage.reads) << c.what << ": only the small module is read";
        }
        else
        {
            EXPECT_EQ(std::string::npos, log.find("Error")) << c.what << ": " << log.substr(0, 2000);
            EXPECT_EQ(2, storage.reads) << c.what;
        }
        EXPECT_EQ(std::string::npos, log.find("; stopped")) << c.what << ": " << log.substr(0, 2000);
    }
}

TEST_F(EffectScriptModuleFileTest, AFailedReadStillClosesTheFile)
{
    ModuleEntry failing{"FAILING.LUA", "Failing = 1", 64};
    failing.readFails = true;
    storage.Add(failing);
    const std::string result = Expand("<lua>print('head') require('Failing') print('after')</lua>");
    EXPECT_EQ(1, storage.reads);
    EXPECT_EQ(1, storage.opened);
    EXPECT_EQ(1, storage.closed) << "the file is closed although its reading failed";
    // The process had no room for what the account allowed: the expansion ends there.
    EXPECT_EQ("head", result);
    EXPECT_NE(std::string::npos, log.find(kMemoryLine)) << log.substr(0, 2000);
}

TEST_F(EffectScriptModuleFileTest, AModuleReadShortIsRefusedAndNotRun)
{
    storage.Add({"SMALL.LUA", "Small = 7", 9});
    // Cut after "Cut = 1" the text still compiles, to the wrong number; nothing read is an empty chunk.
    ModuleEntry cut{"CUT.LUA", "Cut = 12345", 11};
    cut.readableBytes = 7;
    storage.Add(cut);
    ModuleEntry nothing{"NOTHING.LUA", "Nothing = 1", 11};
    nothing.readableBytes = 0;
    storage.Add(nothing);
    const std::string result = Expand("<lua>require('Cut', 'Nothing') print(tostring(Cut), tostring(Nothing))</lua>"
                                      "<lua>require('Small') print(Small)</lua>");
    EXPECT_EQ("nilnil7", result) << log.substr(0, 2000);
    EXPECT_EQ(1u, CountOf(log, "Error LoadLuaLibraries in file 'CUT.LUA' = 1 \n")) << log.substr(0, 2000);
    EXPECT_EQ(1u, CountOf(log, "Error LoadLuaLibraries in file 'NOTHING.LUA' = 1 \n")) << log.substr(0, 2000);
    EXPECT_EQ(std::string::npos, log.find("SMALL.LUA")) << log.substr(0, 2000);
    EXPECT_EQ(3, storage.reads);
    EXPECT_EQ(3, storage.opened);
    EXPECT_EQ(3, storage.closed);
}
