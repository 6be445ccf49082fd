/*
 * Tests a set of small helpers: digit checks, angle wrapping, file sizes, processor speed,
 * splitting a text file into lines and flattening an object tree. Clock and storage are replaced
 * by fakes that give known numbers or texts, so the results don't depend on the machine, apart
 * from one check of the real processor. The file size tests make real files in the current
 * directory and delete them again.
 */
#include "Engine/CCpuSpeed.h"
#include "Engine/Object.h"
#include "Engine/ObjectTree.h"
#include "Engine/StringsFile.h"
#include "Engine/SystemUtils.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>

TEST(SystemUtils, IsAllDigits)
{
    // Empty text holds no wrong character but still doesn't count as digits; a sign or a space is
    // refused as well.
    EXPECT_FALSE(IsAllDigits(""));
    EXPECT_TRUE(IsAllDigits("0123"));
    EXPECT_FALSE(IsAllDigits("12a"));
    EXPECT_FALSE(IsAllDigits("-1"));
    EXPECT_FALSE(IsAllDigits(" 1"));
}

TEST(SystemUtils, WrapAngleStaysInOneTurn)
{
    // Whole turns of 6.2831855 are added or taken off: -0.5 + 6.2831855 = 5.7831855 and 7 -
    // 6.2831855 = 0.7168145. A full turn gives 0, so the range leaves out its upper end.
    struct
    {
        float in, out;
    } cases[] = {{-0.5f, 5.7831855f}, {7.0f, 0.7168145f}, {0.0f, 0.0f}, {6.2831855f, 0.0f}, {-12.566371f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(WrapAngle(c.in), c.out, 1e-5f) << c.in;
    // A remainder just below zero must not round up to a full turn.
    for (float tiny : {-1e-8f, -1e-30f})
    {
        // Floats just below 6.2831855 lie about 4.8e-7 apart, so adding a turn to -1e-8 rounds to
        // the full turn itself, which is outside the range.
        float r = WrapAngle(tiny);
        EXPECT_GE(r, 0.0f);
        EXPECT_LT(r, 6.2831855f);
    }
}

TEST(SystemUtils, FileSizeByName)
{
    const char* path = "FileSizeTest.bin";
    FILE* file = fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    const char bytes[1234] = {};
    fwrite(bytes, 1, sizeof(bytes), file);
    fclose(file);

    bool opened = false;
    EXPECT_EQ(GetFileSizeByName(path, &opened), 1234u);
    EXPECT_TRUE(opened);
    // The flag is still true from the call before, so a failed open has to clear it. The flag is
    // also what tells a missing file from an empty one, as the size is 0 for both.
    EXPECT_EQ(GetFileSizeByName("NoSuchFile.bin", &opened), 0u);
    EXPECT_FALSE(opened);
    EXPECT_EQ(GetFileSizeByName("NoSuchFile.bin"), 0u);
    std::remove(path);
}

TEST(SystemUtils, FileSizeByNameOfFilesPast2GiB)
{
    // Only the length is set and nothing written, so the files stay sparse and are made at once. A 32-bit answer
    // holds sizes below 4 GiB exactly and gives its largest value beyond.
    struct Case
    {
        // The cases are 2^31 + 1, which a signed 32-bit number would show as negative, 2^32 - 1,
        // the largest exact answer, and 2^32 + 5, which would wrap to 5 if the high half were
        // dropped.
        long long bytes;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {(1ll << 31) + 1, 0x80000001u}, {(1ll << 32) - 1, 0xFFFFFFFFu}, {(1ll << 32) + 5, 0xFFFFFFFFu}};
    const char* path = "FileSizeLargeTest.bin";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end = {};
        end.QuadPart = c.bytes;
        // SetEndOfFile puts the end at the current file position, so the position has to be moved
        // first.
        const bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
        // The handle was opened without sharing, so it must be closed before the size is asked
        // for, or opening the file for reading would fail.
        CloseHandle(file);
        if (sized)
        {
            bool opened = false;
            EXPECT_EQ(GetFileSizeByName(path, &opened), c.expected);
            EXPECT_TRUE(opened);
        }
        // Deleted before the assertion, which would otherwise leave the test with the large file
        // still on disk.
        DeleteFileA(path);
        ASSERT_TRUE(sized);
    }
}

// Counters of a machine whose time-stamp counter runs at 3,000 MHz against a 1 MHz performance counter that
// moves 10 counts each time it is read.
namespace FakeClock
{
std::int64_t g_Counter = 0;
bool g_TscWorks = true;
bool g_FrequencyWorks = true;

bool ReadTimeStamp(std::uint64_t& value)
{
    // One count is one microsecond at 1 MHz, so 3000 ticks a count make 3,000 MHz. The value is
    // filled in even when the return says failure, so a caller must go by the return.
    value = static_cast<std::uint64_t>(g_Counter) * 3000;
    return g_TscWorks;
}
bool QueryFrequency(std::int64_t& frequency)
{
    frequency = 1000000;
    return g_FrequencyWorks;
}
std::int64_t QueryCounter()
{
    // Each reading moves time on by 10 microseconds, so a loop that waits for the counter ends
    // without any real waiting.
    return g_Counter += 10;
}
} // namespace FakeClock

TEST(CpuSpeed, CountsPerMicrosecondLessTheCostOfMeasuring)
{
    const CCpuSpeed::Counters counters = {FakeClock::ReadTimeStamp, FakeClock::QueryFrequency, FakeClock::QueryCounter};
    // The flags are globals, so both are set before use and do not rely on what ran earlier.
    FakeClock::g_TscWorks = true;
    FakeClock::g_FrequencyWorks = true;
    EXPECT_NEAR(CCpuSpeed(counters).m_Mhz, 3000, 1);

    // Without a time-stamp counter both measurements give -1, so the clock is 0.
    FakeClock::g_TscWorks = false;
    EXPECT_EQ(CCpuSpeed(counters).m_Mhz, 0);

    // Without a performance frequency there is no wait to measure.
    FakeClock::g_TscWorks = true;
    FakeClock::g_FrequencyWorks = false;
    EXPECT_EQ(CCpuSpeed(counters).m_Mhz, 0);
}

TEST(CpuSpeed, MeasuresTheRealProcessor)
{
    // The speed depends on the machine, so all that can be asked is that the measurement worked.
    EXPECT_GT(GetCpuMhz(), 0);
}

// A storage with the shape of the main storage, over texts in memory.
class FakeStorage
{
  public:
    class File
    {
      public:
        explicit File(const std::string& data) : m_Data(data) {}
        int GetSize() { return static_cast<int>(m_Data.size()); }
        void Read(void* buffer, int count)
        {
            // Copies without checking the end, so the reader must ask for no more than GetSize()
            // less what it has already read.
            memcpy(buffer, m_Data.data() + m_Position, count);
            m_Position += count;
        }

      private:
        std::string m_Data;
        int m_Position = 0;
    };

    File* OpenFile(const char* name)
    {
        auto it = m_Files.find(name);
        if (it == m_Files.end())
            return nullptr;
        // Counts files handed out and not yet given back. The caller owns the file until it passes
        // it to CloseFile, and a test expects 0 at the end.
        ++m_Open;
        return new File(it->second);
    }
    void CloseFile(File* file)
    {
        if (file)
            --m_Open;
        delete file;
    }

    std::map<std::string, std::string> m_Files;
    int m_Open = 0;
};

struct StringsCase
{
    const char* label;
    std::string contents;
    std::vector<std::string> expected;
};

class StringsFile : public testing::TestWithParam<StringsCase>
{
};

TEST_P(StringsFile, SplitsAtEveryLineBreakCharacter)
{
    FakeStorage storage;
    storage.m_Files["lines.txt"] = GetParam().contents;
    // The old entry shows whether the list was replaced: it goes once the file has text and stays
    // when the file is empty.
    std::vector<std::string> lines = {"previous"};
    LoadStringsFile(storage, "lines.txt", lines);
    EXPECT_EQ(lines, GetParam().expected);
    EXPECT_EQ(storage.m_Open, 0);
}

// Each break character splits by itself, so "\r\n" makes an empty line between "a" and "b", and a
// break at the end leaves an empty last line.
INSTANTIATE_TEST_SUITE_P(Contents, StringsFile,
                         testing::Values(StringsCase{"CrLf", "a\r\nb", {"a", "", "b"}},
                                         StringsCase{"FinalBreak", "a\n", {"a", ""}},
                                         StringsCase{"OneLine", "abc", {"abc"}},
                                         StringsCase{"LoneCr", "x\ry", {"x", "y"}},
                                         StringsCase{"Empty", "", {"previous"}}),
                         [](const testing::TestParamInfo<StringsCase>& info) { return std::string(info.param.label); });

TEST(StringsFileMissing, LogsAndLeavesTheList)
{
    FakeStorage storage;
    std::vector<std::string> lines = {"previous"};
    // The log is global and may hold earlier messages, so the search starts where the text ended
    // before the call.
    const size_t before = g_MainLog.GetText().size();
    LoadStringsFile(storage, "absent.txt", lines);
    EXPECT_EQ(lines, std::vector<std::string>{"previous"});
    EXPECT_NE(g_MainLog.GetText().find("Error: Failed to open strings file name \"absent.txt\".\n", before),
              std::string::npos);
}

namespace
{
std::vector<std::string> Names(const std::vector<Object*>& objects)
{
    std::vector<std::string> names;
    for (Object* o : objects)
        names.push_back(o->GetName());
    return names;
}
} // namespace

TEST(ObjectTree, FlattensTheSceneObjectsBreadthFirstAfterWhatTheListHeld)
{
    Object root("root"), a("A"), b("B"), c("C"), d("D"), earlier("earlier"), its("its child");
    root.AddChild(&a);
    root.AddChild(&b);
    a.AddChild(&c);
    b.AddChild(&d);
    earlier.AddChild(&its);

    // What the list held stays in front, and its own children are not walked.
    std::vector<Object*> list = {&earlier};
    // The result is the length of the whole list, not the number added: 1 held before plus 5 from
    // the tree.
    EXPECT_EQ(FlattenObjectTree(&root, list), 6);
    // A and B come before their children; going depth first would give A, C, B, D.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"earlier", "root", "A", "B", "C", "D"}));

    std::vector<Object*> part;
    EXPECT_EQ(FlattenObjectTree(&a, part), 2);
    EXPECT_EQ(Names(part), (std::vector<std::string>{"A", "C"}));
    std::vector<Object*> alone;
    EXPECT_EQ(FlattenObjectTree(&c, alone), 1);
}
