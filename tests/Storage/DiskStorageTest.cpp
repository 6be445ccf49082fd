/*
 * Runs CDiskStorage on real temporary folders: how the root is spelled, how names are searched,
 * how files are read and which names are refused. A test fills a TempFolder, points SetRoot at it,
 * then opens files by name relative to that root; a file from OpenFile goes back to the same
 * storage through CloseFile. The name rules are checked twice, through OpenFile and GetFileTime on
 * files that exist and through the static IsNameInsideRoot, which needs no file. Limits on size
 * and pattern length must show up as a log line as well as in the result.
 */
#include "Engine/CDiskFile.h"
#include "Engine/CDiskStorage.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using Storage::CDiskStorage;
using Storage::IStorageFile;

namespace
{
// Expects a freshly opened file: it asks for the whole size from the current position and ignores
// the count Read returns, so bytes that do not arrive stay zero in the text.
std::string ReadAll(IStorageFile* file)
{
    std::string text(static_cast<size_t>(file->GetSize()), '\0');
    file->Read(text.data(), file->GetSize());
    return text;
}
} // namespace

TEST(DiskStorage, RootEndsInExactlyOneBackslash)
{
    // An empty path becomes a lone backslash, a bare folder gains one, and a path that already
    // ends in one is left as it is.
    const struct
    {
        const char* path;
        const char* root;
    } cases[] = {{"", "\\"}, {"C:\\data", "C:\\data\\"}, {"C:\\data\\", "C:\\data\\"}};
    for (const auto& c : cases)
    {
        CDiskStorage storage;
        storage.SetRoot(c.path);
        EXPECT_EQ(storage.GetRoot(), c.root) << c.path;
    }
}

TEST(DiskStorage, FindFilesMatchesWholeNamesIgnoringCase)
{
    TempFolder folder("DiskFind");
    folder.Write("Diffuse.XML", "x");
    folder.Write("notes.txt", "y");
    std::filesystem::create_directory(folder.Path() + "\\Sub");
    CDiskStorage storage;
    storage.SetRoot(folder.Path());

    std::vector<std::string> all;
    EXPECT_TRUE(storage.FindFiles(".*", &all));
    // The order in which a folder is listed is not part of the contract, so the names are sorted
    // first. The comparison is by byte: dots, then capitals, then small letters, which puts "Sub"
    // before "notes.txt".
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{".", "..", "Diffuse.XML", "Sub", "notes.txt"}));

    std::vector<std::string> xml;
    EXPECT_TRUE(storage.FindFiles(".*\\.xml", &xml));
    EXPECT_EQ(xml, std::vector<std::string>{"Diffuse.XML"});

    // A pattern that spells only the start of a name is no match; the list is appended to, never cleared.
    std::vector<std::string> names{"kept"};
    // True although nothing matched: the result speaks of the folder, not of the pattern.
    EXPECT_TRUE(storage.FindFiles("diffuse", &names));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

TEST(DiskStorage, FindFilesWithoutListTellsWhetherTheFolderCanBeListed)
{
    TempFolder empty("DiskEmpty");
    CDiskStorage storage;
    storage.SetRoot(empty.Path());
    // With no list to fill, the call still looks at the folder: an empty one can be listed, a
    // missing one cannot.
    EXPECT_TRUE(storage.FindFiles("nothing", nullptr));
    storage.SetRoot(empty.Path() + "\\missing");
    EXPECT_FALSE(storage.FindFiles(".*", nullptr));
    std::vector<std::string> names;
    EXPECT_FALSE(storage.FindFiles(".*", &names));
    EXPECT_TRUE(names.empty());
    // A broken pattern is no match rather than an exception.
    storage.SetRoot(empty.Path());
    // An unclosed group is a malformed expression. Only the absence of an exception is checked,
    // not the result.
    EXPECT_NO_THROW(storage.FindFiles("(", &names));
}

TEST(DiskStorage, GetDataLeavesThePositionAndReadsShortAtTheEnd)
{
    TempFolder folder("DiskData");
    folder.Write("data.bin", "abcdefgh");
    CDiskStorage storage;
    storage.SetRoot(folder.Path());
    EXPECT_EQ(storage.OpenFile("missing.bin"), nullptr);
    IStorageFile* file = storage.OpenFile("data.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 8);
    file->Seek(2);
    // From position 2 the four bytes are "cdef". GetData leaves the position at 2, so the Read
    // below starts at the same byte and gets the same four.
    const char* data = static_cast<const char*>(file->GetData(4));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, 4), "cdef");
    EXPECT_EQ(file->Tell(), 2);
    char buffer[4] = {};
    EXPECT_EQ(file->Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "cdef");

    // Past the end fewer bytes arrive, and the data buffer holds zeros where nothing came.
    file->Seek(6);
    // Two of the eight bytes remain after position 6. GetData still returns a buffer of the four
    // asked for, while Read reports 2. The expected string is given its length, since a plain
    // literal would end at the first zero.
    const char* tail = static_cast<const char*>(file->GetData(4));
    EXPECT_EQ(std::string(tail, 4), std::string("gh\0\0", 4));
    EXPECT_EQ(file->Read(buffer, 4), 2);
    file->ReleaseData();
    storage.CloseFile(file);
    EXPECT_GT(storage.GetFileTime("data.bin"), 0);
    // A time of 0 stands for a name that cannot be looked up.
    EXPECT_EQ(storage.GetFileTime("missing.bin"), 0);
}

TEST(DiskStorage, OpensNamesRelativeToTheRoot)
{
    TempFolder folder("DiskRoot");
    folder.Write("one.txt", "first");
    CDiskStorage storage;
    storage.SetRoot(folder.Path());
    IStorageFile* file = storage.OpenFile("one.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadAll(file), "first");
    storage.CloseFile(file);
    // Closing null is accepted, so the result of a failed open can be handed back unchecked.
    storage.CloseFile(nullptr);
}

TEST(DiskStorage, OpensOnlyNamesInsideItsRoot)
{
    // A folder beside the root holds a file that a texture name from a package could point at.
    TempFolder outside("DiskOutside");
    outside.Write("secret.txt", "outside");
    TempFolder root("DiskInside");
    root.Write("inside.txt", "inside");
    std::filesystem::create_directories(root.Path() + "\\sub");
    root.Write("sub\\nested.txt", "nested");
    CDiskStorage storage;
    storage.SetRoot(root.Path());

    const std::string absolute = outside.Path() + "\\secret.txt";
    // The target must exist, or the refusals below would prove no more than a missing file.
    ASSERT_TRUE(std::filesystem::exists(absolute));
    // Parent steps with either slash, also after first going down a folder; a part made of three
    // dots; a rooted path; a stream suffix; and device names, bare or with an extension, in any
    // case.
    const char* const refused[] = {"..\\DiskOutside\\secret.txt",
                                   "../DiskOutside/secret.txt",
                                   "sub\\..\\..\\DiskOutside\\secret.txt",
                                   "...\\DiskOutside\\secret.txt",
                                   "\\DiskOutside\\secret.txt",
                                   "inside.txt:stream",
                                   "NUL",
                                   "con.dds",
                                   "COM1.txt"};
    for (const char* name : refused)
    {
        IStorageFile* file = storage.OpenFile(name);
        EXPECT_EQ(file, nullptr) << name;
        // Normally null here; if a name was opened after all, the file is still given back.
        storage.CloseFile(file);
        // The time lookup has to apply the same name rule as OpenFile, or it would tell whether a
        // file outside exists.
        EXPECT_EQ(storage.GetFileTime(name), 0) << name;
    }
    EXPECT_EQ(storage.OpenFile(absolute), nullptr);
    EXPECT_EQ(storage.GetFileTime(absolute), 0);

    // Sub-folders, dots inside names and names like "console" stay usable.
    for (const auto& [name, content] : {std::pair<const char*, const char*>{"sub\\nested.txt", "nested"},
                                        {"sub/nested.txt", "nested"},
                                        {".\\inside.txt", "inside"}})
    {
        IStorageFile* file = storage.OpenFile(name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(ReadAll(file), content) << name;
        storage.CloseFile(file);
    }
    // Two dots inside a name are no parent step, "console" merely begins like a device, and COM10
    // has one digit more than a port name.
    EXPECT_TRUE(CDiskStorage::IsNameInsideRoot("a..b.dds"));
    EXPECT_TRUE(CDiskStorage::IsNameInsideRoot("console.txt"));
    EXPECT_TRUE(CDiskStorage::IsNameInsideRoot("COM10.txt"));
}

TEST(DiskStorage, AFileTooLargeForAnyUseIsRefusedWithALogLine)
{
    TempFolder folder("DiskHuge");
    // A sparse file: its size is on record, its bytes take no room.
    const std::string path = folder.Path() + "\\huge.dds";
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    // One byte past the limit, widened before the addition so that the sum is made in 64 bits.
    size.QuadPart = static_cast<LONGLONG>(Storage::CDiskFile::kMaxDataSize) + 1;
    ASSERT_TRUE(SetFilePointerEx(handle, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(handle));
    // The handle was opened without sharing, so the storage could not open the file while it is
    // held.
    CloseHandle(handle);

    CDiskStorage storage;
    storage.SetRoot(folder.Path());
    IStorageFile* file = storage.OpenFile("huge.dds");
    // Size does not stop the open: the limit applies when the data is asked for as one block.
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetSize(), Storage::CDiskFile::kMaxDataSize + 1);
    LogWatch log;
    EXPECT_EQ(file->GetData(file->GetSize()), nullptr);
    EXPECT_NE(log.Added().find("FAILED to read a disk file whole: "), std::string::npos) << log.Added();
    // What a file may hold is still handed out.
    EXPECT_NE(file->GetData(16), nullptr);
    storage.CloseFile(file);
}

TEST(DiskStorage, PortNamesWithSuperscriptDigitsAreDevicesWhereTheCodePageHasThem)
{
    // 0xB9, 0xB2 and 0xB3 are the superscripts one, two and three on 1252; on 932 they are half-width katakana.
    struct Case
    {
        const char* name;
        // The code page by which the bytes of the name are read.
        unsigned codePage;
        bool inside;
    };
    // The rule holds in sub-folders, in either case, before an extension and with a blank after
    // the digit. COM0 is no port.
    const Case cases[] = {
        {"COM\xB9", 1252, false},
        {"com\xB2.txt", 1252, false},
        {"LPT\xB3", 1252, false},
        {"lpt\xB9 .dds", 1252, false},
        {"sub\\COM\xB2.bin", 1252, false},
        {"COM\xB9", 932, true},
        {"LPT\xB2.txt", 932, true},
        {"sub\\COM\xB3.bin", 932, true},
        // Two superscripts, a digit beside one, the ordinal sign and another stem are plain names everywhere.
        {"COM\xB9\xB9", 1252, true},
        {"COM1\xB9", 1252, true},
        {"COM\xBA", 1252, true},
        {"CON\xB9", 1252, true},
        // The ASCII ports stay devices on every code page.
        {"COM1", 932, false},
        {"LPT9.txt", 1252, false},
        {"COM0", 1252, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDiskStorage::IsNameInsideRoot(c.name, c.codePage), c.inside) << c.name << " on " << c.codePage;
}

TEST(DiskStorage, ANamePatternLongerThan2048CharactersIsRefusedWithALine)
{
    TempFolder folder("DiskLongPattern");
    folder.Write("inside.txt", "x");
    CDiskStorage storage;
    storage.SetRoot(folder.Path());
    // An alternative that matches the file, padded with one that matches nothing.
    auto pattern = [](size_t length) {
        // These 12 characters count towards the length: 2048 gets 2036 letters of padding, 2049
        // gets 2037. A length below 12 would wrap the unsigned subtraction.
        std::string text = "inside\\.txt|";
        return text + std::string(length - text.size(), 'q');
    };

    std::vector<std::string> names;
    {
        LogWatch log;
        EXPECT_TRUE(storage.FindFiles(pattern(2048), &names));
        EXPECT_EQ(names, std::vector<std::string>{"inside.txt"}) << "2,048 characters are searched for";
        EXPECT_EQ(log.Added(), "");
    }
    names.clear();
    {
        LogWatch log;
        // The folder can be listed, so the answer is true; no name is matched.
        EXPECT_TRUE(storage.FindFiles(pattern(2049), &names));
        EXPECT_TRUE(names.empty());
        const std::string added = log.Added();
        EXPECT_EQ(Occurrences(added, "Error: name pattern of 2049 characters is too long to search for\n"), 1u)
            << added;
        // A single line break in all shows that nothing else was logged beside the refusal.
        EXPECT_EQ(Occurrences(added, "\n"), 1u) << "one line: " << added;
    }
}
