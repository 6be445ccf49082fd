/*
 * Checks the order in which CMainStorage asks its children, which child closes a file, and how the
 * program-wide instance is installed and replaced. SHARED.TXT lies in the front folder, the
 * resources and the back folder with different text, so what is read back names the child that
 * answered. The fixture leaves both folders unattached; each test adds them itself. The last two
 * tests use the global storage, which GetMainStorage creates when none is set.
 */
#include "Engine/CDiskStorage.h"
#include "Engine/CMainStorage.h"
#include "Engine/StringsFile.h"

#include "StorageTestSupport.h"

#include <gtest/gtest.h>

using Storage::CDiskStorage;
using Storage::CMainStorage;
using Storage::IStorageFile;

namespace
{
std::string ReadAll(IStorageFile* file)
{
    std::string text(static_cast<size_t>(file->GetSize()), '\0');
    file->Read(text.data(), file->GetSize());
    return text;
}

// The marker for a failed open differs from the empty string, which an empty file would give.
std::string OpenAndRead(CMainStorage& storage, const std::string& name)
{
    IStorageFile* file = storage.OpenFile(name);
    if (!file)
        return "<absent>";
    std::string text = ReadAll(file);
    storage.CloseFile(file);
    return text;
}

// A disk storage that counts the files it closes.
class CountingDisk : public CDiskStorage
{
  public:
    // Counts the call before passing it on, so the file is still really closed by the base class.
    void CloseFile(IStorageFile* file) override
    {
        ++closed;
        CDiskStorage::CloseFile(file);
    }
    int closed = 0;
};

class MainStorageOrder : public testing::Test
{
  protected:
    MainStorageOrder() : m_FrontFolder("MainFront"), m_BackFolder("MainBack")
    {
        m_FrontFolder.Write("SHARED.TXT", "from front");
        m_BackFolder.Write("SHARED.TXT", "from back");
        m_BackFolder.Write("BackOnly.txt", "back only");
        m_Front.SetRoot(m_FrontFolder.Path());
        m_Back.SetRoot(m_BackFolder.Path());
    }

    // Members end in reverse order: the main storage goes before the disks it points to, and the
    // disks before their folders.
    TempFolder m_FrontFolder;
    TempFolder m_BackFolder;
    CountingDisk m_Front;
    CountingDisk m_Back;
    CMainStorage m_Main;
};
} // namespace

TEST_F(MainStorageOrder, FrontFolderThenResourcesThenBackFolder)
{
    // No child has been added yet: the resources are there from the start.
    EXPECT_EQ(OpenAndRead(m_Main, "SHARED.TXT"), "from resources");
    // False puts the child behind the resources, so it answers only for names they lack; true,
    // further down, puts it ahead of them.
    m_Main.AddStorage(&m_Back, false);
    EXPECT_EQ(OpenAndRead(m_Main, "SHARED.TXT"), "from resources");
    EXPECT_EQ(OpenAndRead(m_Main, "BackOnly.txt"), "back only");
    m_Main.AddStorage(&m_Front, true);
    EXPECT_EQ(OpenAndRead(m_Main, "SHARED.TXT"), "from front");
    EXPECT_EQ(OpenAndRead(m_Main, "nowhere.txt"), "<absent>");

    // Every child is asked, in order, and a name in two of them is listed twice.
    std::vector<std::string> names;
    EXPECT_TRUE(m_Main.FindFiles("shared\\.txt", &names));
    EXPECT_EQ(names, (std::vector<std::string>{"SHARED.TXT", "SHARED.TXT", "SHARED.TXT"}));

    m_Main.RemoveStorage(&m_Front);
    EXPECT_EQ(OpenAndRead(m_Main, "SHARED.TXT"), "from resources");
    // A resource has no file time, so the answer is 0 although SHORT.BIN can be opened.
    EXPECT_EQ(m_Main.GetFileTime("SHORT.BIN"), 0);
}

TEST_F(MainStorageOrder, RemoveStorageClosesOnlyThatChildsFiles)
{
    m_Main.AddStorage(&m_Front, true);
    m_Main.AddStorage(&m_Back, false);
    IStorageFile* front = m_Main.OpenFile("SHARED.TXT");
    IStorageFile* back = m_Main.OpenFile("BackOnly.txt");
    IStorageFile* resource = m_Main.OpenFile("SHORT.BIN");
    ASSERT_TRUE(front && back && resource);

    // The file is still open here; the removal must close it through the child that opened it.
    m_Main.RemoveStorage(&m_Back);
    EXPECT_EQ(m_Back.closed, 1);
    EXPECT_EQ(m_Front.closed, 0);
    // Already closed through the removal: closing again does nothing.
    m_Main.CloseFile(back);
    // Still one: the second close did not reach the child.
    EXPECT_EQ(m_Back.closed, 1);

    EXPECT_EQ(ReadAll(front), "from front");
    m_Main.CloseFile(front);
    EXPECT_EQ(m_Front.closed, 1);
    m_Main.CloseFile(resource);
    EXPECT_EQ(OpenAndRead(m_Main, "BackOnly.txt"), "<absent>");
}

namespace
{
class TrackedMain : public CMainStorage
{
  public:
    // The flag must outlive the object, whose destructor writes through the pointer.
    explicit TrackedMain(bool* destroyed) : m_pDestroyed(destroyed) {}
    ~TrackedMain() override { *m_pDestroyed = true; }

  private:
    bool* m_pDestroyed;
};
} // namespace

TEST(MainStorage, InstalledOnFirstUseAndReplacedBySetMainStorage)
{
    CMainStorage* first = Storage::GetMainStorage();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Storage::GetMainStorage(), first);
    EXPECT_EQ(OpenAndRead(*first, "SHARED.TXT"), "from resources");

    bool destroyed = false;
    auto* tracked = new TrackedMain(&destroyed);
    // The global now owns the new storage. A replaced storage is deleted, as the flag shows below,
    // so the first pointer is not used from here on.
    Storage::SetMainStorage(tracked);
    EXPECT_EQ(Storage::GetMainStorage(), tracked);
    // Setting the current storage again must not delete it.
    Storage::SetMainStorage(tracked);
    EXPECT_FALSE(destroyed);
    // Null deletes the current storage while the local flag still exists; the next GetMainStorage
    // installs another.
    Storage::SetMainStorage(nullptr);
    EXPECT_TRUE(destroyed);
    EXPECT_NE(Storage::GetMainStorage(), nullptr);
}

TEST(MainStorage, StringsFilesReadThroughTheMainStorage)
{
    std::vector<std::string> lines = {"kept"};
    // A successful load replaces what the list held; the failed one below leaves it as it was.
    LoadStringsFile("lines.txt", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));

    LogWatch log;
    LoadStringsFile("no such strings.txt", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
    EXPECT_NE(log.Added().find("Error: Failed to open strings file name \"no such strings.txt\""), std::string::npos);
}
