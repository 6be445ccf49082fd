/*
 * Checks CResourceStorage on the resources built into the test program itself, so no set-up is
 * needed. Files are opened by name and searched with patterns that must match a whole name,
 * whatever its case. Reads, seeks and data pointers are held to the bytes of the resource.
 */
#include "Engine/CResourceStorage.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Storage::CResourceStorage;
using Storage::IStorageFile;

// The test program carries DIFFUSE.XML, SHARED.TXT, SHORT.BIN and the numbered resource 4321.
TEST(ResourceStorage, OpensByNameIgnoringCase)
{
    CResourceStorage storage;
    IStorageFile* file = storage.OpenFile("diffuse.xml");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetSize(), 10);
    EXPECT_EQ(std::string(static_cast<const char*>(file->GetData(10)), 10), "<diffuse/>");
    storage.CloseFile(file);
    EXPECT_EQ(storage.OpenFile("absent.xml"), nullptr);
}

struct PatternCase
{
    const char* pattern;
    bool found;
    // Expected names in upper case, in the order they are listed.
    std::vector<std::string> names;
};

class ResourcePatterns : public testing::TestWithParam<PatternCase>
{
};

TEST_P(ResourcePatterns, MatchWholeNames)
{
    const PatternCase& c = GetParam();
    CResourceStorage storage;
    std::vector<std::string> names;
    EXPECT_EQ(storage.FindFiles(c.pattern, &names), c.found);
    // The case in which names come back is left open, so both sides are compared in capitals. The
    // cast matters because toupper is undefined for negative values.
    for (std::string& name : names)
        for (char& ch : name)
            ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(names, c.names);
    // Without a list the answer is the same: whether a name matched, not whether a listing was
    // possible as on disk.
    EXPECT_EQ(storage.FindFiles(c.pattern, nullptr), c.found);
}

// "DIFF" spells only the start of a name, a numbered resource is matched by its digits, and an
// unclosed bracket matches nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ResourcePatterns,
                         testing::Values(PatternCase{".*\\.xml", true, {"DIFFUSE.XML"}}, PatternCase{"DIFF", false, {}},
                                         PatternCase{"4321", true, {"4321"}},
                                         PatternCase{"s.*\\.(txt|bin)", true, {"SHARED.TXT", "SHORT.BIN"}},
                                         PatternCase{"[", false, {}}));

TEST(ResourceFile, ReadAndSeekStayInsideTheData)
{
    CResourceStorage storage;
    IStorageFile* file = storage.OpenFile("SHORT.BIN");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetSize(), 10);

    char buffer[16];
    // The filler shows any byte written beyond those that were read.
    memset(buffer, '#', sizeof(buffer));
    file->Seek(6);
    // Sixteen bytes are asked for, but only 10 - 6 = 4 remain.
    EXPECT_EQ(file->Read(buffer, 16), 4);
    EXPECT_EQ(std::string(buffer, 6), "6789##");
    EXPECT_EQ(file->Tell(), 10);
    EXPECT_EQ(file->Read(buffer, 1), 0);

    file->Seek(100);
    EXPECT_EQ(file->Tell(), 10);
    // Positions count from the start and are clamped: a step back from 10 would have given 5, not
    // 0.
    file->Seek(-5);
    EXPECT_EQ(file->Tell(), 0);
    EXPECT_EQ(file->Read(buffer, -3), 0);
    EXPECT_EQ(file->Tell(), 0);

    // A pointer is handed out only for bytes that are there.
    file->Seek(8);
    EXPECT_NE(file->GetData(2), nullptr);
    // Two bytes remain after position 8. A third is refused with null, where a disk file would
    // fill up with zeros.
    EXPECT_EQ(file->GetData(3), nullptr);
    EXPECT_EQ(file->Tell(), 8);
    storage.CloseFile(file);
}

TEST(ResourceStorage, ANamePatternLongerThan2048CharactersIsRefusedWithALine)
{
    // An alternative that matches a resource, padded with one that matches nothing.
    auto pattern = [](size_t length) {
        std::string text = "diffuse\\.xml|";
        // The first alternative takes 13 characters, so the padding is 2035 letters for 2048 and
        // 2036 for 2049.
        return text + std::string(length - text.size(), 'q');
    };
    CResourceStorage storage;
    std::vector<std::string> names;
    EXPECT_TRUE(storage.FindFiles(pattern(2048), &names));
    EXPECT_EQ(names, std::vector<std::string>{"DIFFUSE.XML"});

    names.clear();
    LogWatch log;
    // A refused pattern counts as no match, and each call logs its own line, with or without a
    // list.
    EXPECT_FALSE(storage.FindFiles(pattern(2049), &names));
    EXPECT_FALSE(storage.FindFiles(pattern(2049), nullptr));
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(Occurrences(log.Added(), "Error: name pattern of 2049 characters is too long to search for\n"), 2u)
        << log.Added();
}
