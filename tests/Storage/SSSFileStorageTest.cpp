/*
 * Builds small packages as byte strings and checks how CSSSFileStorage indexes and serves them.
 * BuildPackage lays out the bytes, MemoryOwner hands them out as a file, and Open reads the index
 * through that owner; entries are then opened by a key made of name and type word. The owner's
 * close count shows that the package file is returned exactly once. Broken packages are made by
 * changing single bytes of a good one, so each case meets one check.
 */
#include "Engine/CMemoryFile.h"
#include "Engine/CSSSFileStorage.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using Storage::CSSSFileStorage;
using Storage::IStorageFile;

namespace
{
// Serves packages built in the test from memory and counts what it closes.
class MemoryOwner : public Storage::IStorage
{
  public:
    // An unknown name gives null, which is how a missing package is played.
    IStorageFile* OpenFile(const std::string& name) override
    {
        auto found = m_Files.find(name);
        return found == m_Files.end()
                   ? nullptr
                   : new Storage::CMemoryFile(found->second.data(), static_cast<std::int32_t>(found->second.size()));
    }
    // Frees what OpenFile made with new; the count rises with every call.
    void CloseFile(IStorageFile* file) override
    {
        ++closed;
        delete file;
    }
    // The owner cannot be searched: packages are reached by their exact name.
    bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }

    std::map<std::string, std::string> m_Files;
    int closed = 0;
};

struct EntrySpec
{
    std::string name;
    // The code as stored in the index, such as "GO", not the word that appears in the key.
    std::string type;
    std::string data;
};

// Low byte first: 300 is written as 2C 01. Bits above the sixteenth are dropped, so a length may
// be at most 65535.
void PutU16(std::string& out, unsigned value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Index first, then each entry's length and bytes in list order.
std::string BuildPackage(const std::vector<EntrySpec>& entries)
{
    std::string index;
    PutU16(index, static_cast<unsigned>(entries.size()));
    // Offsets stand inside the index but depend on its full size, so that is summed first: 2 for
    // the count, then for each entry two 2-byte lengths, both texts, and 8 for offset and size.
    // For Box01 of type GO this is 2 + 19 = 21.
    size_t indexSize = 2;
    for (const EntrySpec& e : entries)
        indexSize += 2 + e.name.size() + 2 + e.type.size() + 8;
    // Offsets count from the start of the file, past the 4-byte index size: 4 + 21 = 25 for that
    // entry.
    std::uint32_t offset = static_cast<std::uint32_t>(4 + indexSize);
    std::string data;
    for (const EntrySpec& e : entries)
    {
        PutU16(index, static_cast<unsigned>(e.name.size()));
        index += e.name;
        PutU16(index, static_cast<unsigned>(e.type.size()));
        index += e.type;
        // Points at the length in front of the entry's bytes, not at the bytes themselves.
        PutU32(index, offset);
        PutU32(index, static_cast<std::uint32_t>(e.data.size()));
        // The length is written a second time, beside the data, so the two can be made to
        // disagree.
        PutU32(data, static_cast<std::uint32_t>(e.data.size()));
        data += e.data;
        offset += static_cast<std::uint32_t>(4 + e.data.size());
    }
    std::string package;
    // The stored index size leaves out its own four bytes.
    PutU32(package, static_cast<std::uint32_t>(index.size()));
    return package + index + data;
}

std::string ReadEntry(CSSSFileStorage& storage, const std::string& key)
{
    IStorageFile* file = storage.OpenFile(key);
    if (!file)
        return "<absent>";
    std::string text(static_cast<size_t>(file->GetSize()), '\0');
    file->Read(text.data(), file->GetSize());
    storage.CloseFile(file);
    return text;
}
} // namespace

TEST(SSSFileStorage, KeysJoinNameAndTypeWord)
{
    MemoryOwner owner;
    // Known codes become words in the key. "go" and "GOO" are not known codes, as the match is
    // exact and minds case, so these entries keep their bare names.
    owner.m_Files["scene.sss"] = BuildPackage({{"Box01", "GO", "box"},
                                               {"Lamp", "L", "lamp"},
                                               {"Sun", "L", "sun"},
                                               {"Cam", "C", "cam"},
                                               {"Stone", "M", "stone"},
                                               {"World", "Env", "env"},
                                               {"Lower", "go", "lower"},
                                               {"Long", "GOO", "long"},
                                               {"Lamp", "L", "second lamp"},
                                               {"Empty", "GO", ""}});
    {
        // The inner block ends the storage before the owner's count is read.
        CSSSFileStorage storage;
        ASSERT_TRUE(storage.Open(&owner, "scene.sss"));
        EXPECT_EQ(ReadEntry(storage, "Box01+object"), "box");
        EXPECT_EQ(ReadEntry(storage, "Cam+camera"), "cam");
        EXPECT_EQ(ReadEntry(storage, "Stone+material"), "stone");
        EXPECT_EQ(ReadEntry(storage, "World+environment"), "env");
        EXPECT_EQ(ReadEntry(storage, "Lower"), "lower");
        EXPECT_EQ(ReadEntry(storage, "Long"), "long");
        // Of two entries with the same key the later one wins, and the key is listed once.
        EXPECT_EQ(ReadEntry(storage, "Lamp+light"), "second lamp");
        // An entry of no bytes still opens; a missing one would read as "<absent>".
        EXPECT_EQ(ReadEntry(storage, "Empty+object"), "");
        // Opening by key minds case, while the pattern search below does not.
        EXPECT_EQ(ReadEntry(storage, "box01+object"), "<absent>");

        std::vector<std::string> lights;
        EXPECT_TRUE(storage.FindFiles(".*\\+LIGHT", &lights));
        EXPECT_EQ(lights, (std::vector<std::string>{"Lamp+light", "Sun+light"}));
        EXPECT_TRUE(storage.FindFiles(".*\\+object", nullptr));

        // Entry files own their bytes and may be open together.
        IStorageFile* a = storage.OpenFile("Box01+object");
        IStorageFile* b = storage.OpenFile("Sun+light");
        char buffer[3];
        // Read only after the second entry was opened, so a buffer shared between entries would
        // show here.
        a->Read(buffer, 3);
        EXPECT_EQ(std::string(buffer, 3), "box");
        storage.CloseFile(a);
        storage.CloseFile(b);
    }
    // Closing entry files does not reach the owner; only the package file does.
    EXPECT_EQ(owner.closed, 1);
}

TEST(SSSFileStorage, EmptyIndexAndMissingPackage)
{
    MemoryOwner owner;
    owner.m_Files["empty.sss"] = BuildPackage({});
    CSSSFileStorage empty;
    EXPECT_TRUE(empty.Open(&owner, "empty.sss"));
    // Here false means that no key matched, though the package itself opened.
    EXPECT_FALSE(empty.FindFiles(".*", nullptr));

    CSSSFileStorage missing;
    EXPECT_FALSE(missing.Open(&owner, "missing.sss"));
    // After a failed Open the storage can still be asked and simply has no entries.
    EXPECT_EQ(missing.OpenFile("Box01+object"), nullptr);
}

struct MalformedCase
{
    const char* what;
    std::string package;
    bool opens;          // the index itself is acceptable
    const char* logPart; // expected in the log
};

class SSSMalformed : public testing::TestWithParam<MalformedCase>
{
};

TEST_P(SSSMalformed, IsRejectedWithALogLine)
{
    const MalformedCase& c = GetParam();
    MemoryOwner owner;
    owner.m_Files["bad.sss"] = c.package;
    LogWatch log;
    CSSSFileStorage storage;
    EXPECT_EQ(storage.Open(&owner, "bad.sss"), c.opens) << c.what;
    EXPECT_EQ(storage.OpenFile("Box01+object"), nullptr) << c.what;
    EXPECT_NE(log.Added().find(c.logPart), std::string::npos) << c.what << "\n" << log.Added();
    if (!c.opens)
    {
        // A refused package goes back to the owner during Open, while the storage still exists.
        EXPECT_EQ(owner.closed, 1) << c.what;
    }
}

namespace
{
// Works on a copy, so the good package stays whole for the next case; the position must lie inside
// it.
std::string WithByte(std::string s, size_t at, char value)
{
    s[at] = value;
    return s;
}

std::string Truncated(std::string s, size_t size)
{
    s.resize(size);
    return s;
}

// 32 bytes in all: 4 + 21 for the index, 4 for the entry length and 3 for "box".
const std::string kGood = BuildPackage({{"Box01", "GO", "box"}});
// Layout of kGood: index size (4), count (2), name length (2) at 6, "Box01" at 8, type length at 13, "GO" at 15,
// offset at 17, size at 21, entry length at 25, entry bytes at 29.
} // namespace

// The index size goes from 21 to 100 in a file of 32 bytes; a count of 2 makes the reader look for
// a second entry where the index ends; byte 20 is the top byte of the offset, so 0x80 sets its
// sign bit. A wrong entry length is noticed only when that entry is opened, so the package itself
// still opens.
INSTANTIATE_TEST_SUITE_P(
    Cases, SSSMalformed,
    testing::Values(
        MalformedCase{"index size past file", WithByte(kGood, 0, 100), false, "FAILED to read package index"},
        MalformedCase{"file shorter than index size", Truncated(kGood, 3), false, "FAILED to read package index"},
        MalformedCase{"name length past index", WithByte(kGood, 6, 60), false, "runs past the index"},
        MalformedCase{"count larger than entries", WithByte(kGood, 4, 2), false, "runs past the index"},
        MalformedCase{"offset past file", WithByte(kGood, 17, 90), false, "lies outside the file"},
        MalformedCase{"negative offset", WithByte(kGood, 20, '\x80'), false, "lies outside the file"},
        MalformedCase{"entry length past file", WithByte(kGood, 25, 50), true,
                      "FAILED to read package entry: Box01+object"}));

TEST(SSSFileStorage, NamesAndTypeCodesOfAnyLengthAreRead)
{
    // The lengths are 16-bit: far past any file name, and up to the largest one.
    const std::string lamp(300, 'n');
    const std::string huge(20000, 'm');
    // The largest length 16 bits can hold.
    const std::string largest(65535, 'x');
    MemoryOwner owner;
    owner.m_Files["long.sss"] = BuildPackage({{"Box01", "GO", "box"},
                                              {lamp, "L", "lamp"},
                                              {"Omni01", std::string(300, 'L'), "omni"},
                                              {huge, "M", "stone"},
                                              {"Big", largest, "big"}});
    CSSSFileStorage storage;
    ASSERT_TRUE(storage.Open(&owner, "long.sss"));
    EXPECT_EQ(ReadEntry(storage, lamp + "+light"), "lamp");
    // A type code of no known word leaves the bare name.
    EXPECT_EQ(ReadEntry(storage, "Omni01"), "omni");
    EXPECT_EQ(ReadEntry(storage, huge + "+material"), "stone");
    EXPECT_EQ(ReadEntry(storage, "Big"), "big");

    std::vector<std::string> names;
    EXPECT_TRUE(storage.FindFiles(".*\\+light", &names));
    EXPECT_EQ(names, std::vector<std::string>{lamp + "+light"});
    // The pattern matcher recurses per character: a key this long is opened by name but matches no pattern.
    names.clear();
    EXPECT_TRUE(storage.FindFiles(".*", &names));
    // The names come in key order rather than package order, and the key of 20000 letters is left
    // out.
    EXPECT_EQ(names, (std::vector<std::string>{"Big", "Box01+object", "Omni01", lamp + "+light"}));
    // The expression would fit the long key, so false shows that the key was never tried.
    EXPECT_FALSE(storage.FindFiles("m+\\+material", nullptr));
}
