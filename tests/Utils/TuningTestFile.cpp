// Writing the values file: byte-exact round trip, rotating backups and failures that must be reported.
#include "TestPaths.h"
#include "TuningTestSupport.h"

#include "Engine/CDiskStorage.h"
#include "Engine/CMainStorage.h"

#include <memory>

#include <gtest/gtest.h>

namespace
{
// As the writer produces it: CR LF, tree order, open lines, then the selection.
const char kCanonical[] = "#Tuning.Colors.ActiveAdd.r 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\r\n"
                          "#Tuning.BackgroundDispl.x 3.0000000000 <0.0000000000, > (int)\r\n"
                          "Tuning.EnableDraw 0.0000000000\r\n"
                          "ControlledCamera.AspectRatio 1.7777700424 0.1000000015 {AR_4_3 = 1.330000} "
                          "{AR_5_4 = 1.250000}\r\n"
                          "A.V[] 1.0000000000; -2.5000000000; 3.0000000000 <, 4.0000000000>\r\n"
                          "#B.Flag 1.0000000000 (bool)\r\n"
                          "#B.Count 12.0000000000 10.0000000000 (int)\r\n"
                          "Camera.Translation.x 0.5000000000 0.1000000015\r\n"
                          "%A.V[] \r\n"
                          "%Camera \r\n"
                          "%Camera.Translation \r\n"
                          "(Camera.Translation.x) \r\n";

// What the running program asks for, so those lines are written without "#".
void RequestUsed(TuningControl& tuning)
{
    // Asking for a value marks its parameter as used, and SaveValues puts "#" before those never
    // asked for. These four paths are exactly the parameter lines of kCanonical without "#", so a
    // used line added there needs its request here too. A vector is asked for through GetValues,
    // without the brackets of its line.
    tuning.GetValue("Tuning.EnableDraw");
    tuning.GetValue("ControlledCamera.AspectRatio");
    tuning.GetValues("A.V");
    tuning.GetValue("Camera.Translation.x");
}

// Gives each test a folder of its own, named after the test and relative to the working directory.
// Nothing is removed afterwards, so the files of a run stay until SetUp of the next run clears
// them.
class TuningFile : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_Dir = std::string("tuning_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        CreateDirectoryA(m_Dir.c_str(), nullptr);
        // Both calls are made for each name because a leftover can be a file or a folder: the
        // failed rotation test puts a folder at .bak5. The call that doesn't fit simply fails, and
        // its result is ignored.
        for (const char* suffix : {"", ".tmp", ".bak1", ".bak2", ".bak3", ".bak4", ".bak5", ".bak6"})
        {
            DeleteFileA((Name() + suffix).c_str());
            RemoveDirectoryA((Name() + suffix).c_str());
        }
    }
    std::string Name() const { return m_Dir + "\\values.txt"; }

    std::string m_Dir;
};
} // namespace

TEST_F(TuningFile, LoadSaveLoadIsByteExact)
{
    WriteBytes(Name(), kCanonical);
    TuningControl first;
    // The second argument is the resource to fall back on and the third the load mode. Mode 2
    // keeps the "#" lines in the tree as commented ones; with mode 0 they would be dropped and
    // missing from the saved text.
    ASSERT_TRUE(first.LoadFile(Name(), 0, 2));
    RequestUsed(first);
    ASSERT_TRUE(first.SaveValues(Name()));
    EXPECT_EQ(ReadBytes(Name()), kCanonical);
    // The file that was loaded becomes the first backup, so it holds the same bytes as the new
    // one.
    EXPECT_EQ(ReadBytes(Name() + ".bak1"), kCanonical);
    EXPECT_FALSE(FileExists(Name() + ".tmp"));

    // The second pass starts from the writer's own output and goes through the other loader, so
    // both loaders must read back what SaveValues produces.
    TuningControl second;
    ASSERT_TRUE(second.LoadFileChecked(Name(), 2));
    RequestUsed(second);
    ASSERT_TRUE(second.SaveValues(Name()));
    EXPECT_EQ(ReadBytes(Name()), kCanonical);
}

TEST_F(TuningFile, WriterFormsEachPiece)
{
    TuningControl tuning;
    // Steps are held as powers of ten and defaults are left out on writing. The step 0.05 becomes
    // exponent -1 and is written as the float nearest 0.1, while 0.5 becomes exponent 0, a step of
    // 1, and disappears. The type float is the default and disappears too. For an int the step
    // 0.01 is raised to 1, so only the type remains.
    ASSERT_TRUE(tuning.ParseLine("A.B 1 0.05", 2));
    ASSERT_TRUE(tuning.ParseLine("A.C 1 0.5 (-2)", 2));
    ASSERT_TRUE(tuning.ParseLine("A.D 1 (float)", 2));
    ASSERT_TRUE(tuning.ParseLine("A.E 7 0.01 (int)", 2));
    tuning.GetValue("A.B");
    tuning.GetValue("A.C");
    ASSERT_TRUE(tuning.SaveValues(Name()));
    // A.D and A.E were never asked for, so they are written commented out.
    EXPECT_EQ(ReadBytes(Name()), "A.B 1.0000000000 0.1000000015\r\n"
                                 "A.C 1.0000000000 (-2)\r\n"
                                 "#A.D 1.0000000000\r\n"
                                 "#A.E 7.0000000000 (int)\r\n");
    // There was no earlier file to keep, so the first save makes no backup.
    EXPECT_FALSE(FileExists(Name() + ".bak1"));
}

TEST_F(TuningFile, FiveBackupsRotate)
{
    TuningControl tuning;
    // The pointer leads to the live value inside the tree: writing through it is enough for the
    // next SaveValues to pick up the change.
    float* value = tuning.GetValue("Save.Number");
    // The first save has nothing to back up and the next six each push one file down. That is one
    // more than the five backups kept, so the file holding 1 must drop out.
    for (int i = 1; i <= 7; ++i)
    {
        *value = static_cast<float>(i);
        ASSERT_TRUE(tuning.SaveValues(Name())) << i;
    }
    auto line = [](int i) { return "Save.Number " + std::to_string(i) + ".0000000000\r\n"; };
    EXPECT_EQ(ReadBytes(Name()), line(7));
    // After seven saves .bak1 holds 6 and .bak5 holds 2.
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(ReadBytes(Name() + ".bak" + std::to_string(n)), line(7 - n)) << n;
    EXPECT_FALSE(FileExists(Name() + ".bak6"));
}

TEST_F(TuningFile, FailedRotationIsReportedAndLosesNothing)
{
    TuningControl tuning;
    float* value = tuning.GetValue("Save.Number");
    *value = 1;
    ASSERT_TRUE(tuning.SaveValues(Name()));
    const std::string before = ReadBytes(Name());
    // A folder where the oldest backup should go cannot be deleted.
    ASSERT_TRUE(CreateDirectoryA((Name() + ".bak5").c_str(), nullptr));
    *value = 2;
    // Started after the first save, so only messages of the failing one are counted.
    TuningLogCapture log;
    EXPECT_FALSE(tuning.SaveValues(Name()));
    EXPECT_EQ(log.Count("FAILED to delete"), 1u) << log.Text();
    EXPECT_EQ(ReadBytes(Name()), before);
    // The new text is complete in the temporary file before the backups are touched. When rotation
    // fails, the old values are still in place and the new ones can be recovered from here.
    EXPECT_EQ(ReadBytes(Name() + ".tmp"), "Save.Number 2.0000000000\r\n");
    RemoveDirectoryA((Name() + ".bak5").c_str());
}

TEST_F(TuningFile, ReplacingALockedFileIsReported)
{
    TuningControl tuning;
    *tuning.GetValue("Save.Number") = 1;
    ASSERT_TRUE(tuning.SaveValues(Name()));
    // Share mode 0 keeps everyone else from opening, renaming or deleting the file while this
    // handle is open.
    HANDLE locked = CreateFileA(Name().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    *tuning.GetValue("Save.Number") = 2;
    TuningLogCapture log;
    EXPECT_FALSE(tuning.SaveValues(Name()));
    // Only the start of the message is matched, so the test doesn't depend on which step of the
    // replacement meets the lock.
    EXPECT_EQ(log.Count("FAILED to"), 1u) << log.Text();
    // The handle must go first, since its share mode would also stop ReadBytes from opening the
    // file.
    CloseHandle(locked);
    EXPECT_EQ(ReadBytes(Name()), "Save.Number 1.0000000000\r\n");
}

TEST_F(TuningFile, UncreatableFileChangesNothing)
{
    TuningControl tuning;
    TuningLogCapture log;
    // SetUp creates only m_Dir, so the folder in between doesn't exist and the file can't be
    // created.
    EXPECT_FALSE(tuning.SaveValues(m_Dir + "\\missing\\values.txt"));
    EXPECT_EQ(log.Count("FAILED to create"), 1u);
}

TEST_F(TuningFile, CheckedLoadReportsEveryBadLine)
{
    WriteBytes(Name(), "A.B 1\r\nnope\r\nA.C 2\r\n  \r\n");
    TuningControl tuning;
    TuningLogCapture log;
    EXPECT_FALSE(tuning.LoadFileChecked(Name(), 2));
    // Lines are counted from 1 and quoted together with their line end. The line of two blanks is
    // an error as well, unlike a wholly empty one.
    EXPECT_EQ(log.Count("ошибка описания параметра в строке 2 'nope\r\n"), 1u) << log.Text();
    EXPECT_EQ(log.Count("ошибка описания параметра в строке 4 '  \r\n"), 1u);
    EXPECT_TRUE(tuning.Exists("A.C"));

    // The same capture serves this second object, because all of them write to the one main log.
    TuningControl missing;
    EXPECT_FALSE(missing.LoadFileChecked(m_Dir + "\\absent.txt", 2));
    EXPECT_EQ(log.Count("ERROR: File '" + m_Dir + "\\absent.txt' not found\n"), 1u);
}

TEST_F(TuningFile, LoadFileFallsBackToResource)
{
    TuningControl tuning;
    std::uint16_t asked = 0;
    tuning.SetResourceReader([&](std::uint16_t id, std::string& bytes) {
        asked = id;
        bytes = "R.A 3\nbad line\nR.B 4\n";
        return true;
    });
    // The file is absent, so the reader is asked for resource 77. Its text is loaded only up to
    // the first bad line, which makes the result false and leaves R.B out although R.A is stored.
    EXPECT_FALSE(tuning.LoadFile(m_Dir + "\\absent.txt", 77, 2));
    EXPECT_EQ(asked, 77);
    EXPECT_TRUE(tuning.Exists("R.A"));
    EXPECT_FALSE(tuning.Exists("R.B"));
}

TEST_F(TuningFile, LoadLinesReadsAValuesTextFromTheMainStorage)
{
    auto folder = std::make_shared<Storage::CDiskStorage>();
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    folder->SetRoot(std::string(current) + "\\" + m_Dir);
    Storage::CMainStorage* main = Storage::GetMainStorage();
    // LoadLines looks names up in the main storage, so the test folder is added there and
    // "values.txt" is given without a path.
    main->AddStorage(folder.get(), true);

    WriteBytes(Name(), "A.B 1\r\n#A.Hidden 2\r\n%A \r\n(A.B) \r\nC.D[] 3; 4\r\n");
    TuningControl tuning;
    TuningLogCapture log;
    EXPECT_TRUE(tuning.LoadLines("values.txt", 2));
    EXPECT_EQ(*tuning.GetValue("A.B"), 1.0f);
    EXPECT_EQ(tuning.GetValues("C.D"), (std::vector<float>{3, 4}));
    EXPECT_TRUE(tuning.GetRoot().FindLeafByPath({"A", "Hidden"})->GetDescription().m_bCommented);
    EXPECT_TRUE(tuning.GetRoot().IsOpen());
    EXPECT_TRUE(tuning.GetRoot().FindChildBranch("A")->IsOpen());
    EXPECT_EQ(tuning.GetSelectedPath(), "A.B");
    EXPECT_EQ(log.Text(), "");

    // Mode 0 drops the commented line; a line that fits no rule ends the load there.
    WriteBytes(Name(), "#E.Hidden 2\nE.F 5\nnope\nE.G 6\n");
    TuningControl stopped;
    EXPECT_FALSE(stopped.LoadLines("values.txt", 0));
    EXPECT_FALSE(stopped.Exists("E.Hidden"));
    EXPECT_TRUE(stopped.Exists("E.F"));
    EXPECT_FALSE(stopped.Exists("E.G"));
    EXPECT_EQ(log.Count("Error: tuning values file values.txt: a line fits no rule, loading stops there: 'nope'\n"), 1u)
        << log.Text();

    TuningControl missing;
    // Even when the file can't be opened, the root branch ends up open.
    EXPECT_FALSE(missing.LoadLines("absent.txt", 2));
    EXPECT_EQ(log.Count("Error: Failed to open strings file name \"absent.txt\"."), 1u);
    EXPECT_TRUE(missing.GetRoot().IsOpen());

    // The storage was added by raw pointer and must be taken out before the shared_ptr lets go of
    // it. The checks above are EXPECT, which carry on after a failure, so this line is still
    // reached.
    main->RemoveStorage(folder.get());
}

TEST(TuningShippedValues, EveryLineLoadsWithoutAMessage)
{
    const std::string path = std::string(TARNWICK_FIXTURES_DIR) + "/../../resources/tuning/Values.txt";
    // ReadBytes gives an empty text for a file that can't be opened, so a wrong path is told apart
    // from a bad line here.
    ASSERT_FALSE(ReadBytes(path).empty()) << path;
    TuningControl tuning;
    TuningLogCapture log;
    // The checked loader carries on after a bad line, so one run names all the faulty lines in the
    // log.
    EXPECT_TRUE(tuning.LoadFileChecked(path, 2));
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(tuning.Exists("Tuning.EnableDraw"));
    EXPECT_FALSE(tuning.GetSelectedPath().empty());
}
