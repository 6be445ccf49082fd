// The process-wide objects go at exit in the reverse of their fixed order: checked in a child run of this
// program that leaves them alive, by sentinels placed between the steps that write what they still find. The
// language table is there, with English chosen, before the program's own code runs, and stays to the end.
#include "Engine/CBufferManager.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CLanguageTable.h"
#include "Engine/CMainStorage.h"
#include "Engine/CResourceManager.h"
#include "Engine/EffectManager.h"
#include "Engine/OnScreenMessages.h"
#include "Engine/ProcessObjectOrder.h"
#include "Engine/SharedRecordList.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace
{
const char* const kTraceVariable = "TARNWICK_EXIT_ORDER_TRACE";

// Built just after the given priority, so destroyed just before that step's clean-up runs.
class ExitSentinel
{
  public:
    explicit ExitSentinel(const char* name) : m_Name(name) {}
    ~ExitSentinel()
    {
        char path[MAX_PATH] = {};
        if (!GetEnvironmentVariableA(kTraceVariable, path, sizeof(path)))
            return;
        if (FILE* file = std::fopen(path, "a"))
        {
            // Every sentinel sits above the language table's step, so the table is still there to read.
            std::fprintf(file, "%s: pools %d%d cache %d resources %d messages %d records %d effects %d language %s\n",
                         m_Name, CVertexBufferManager::PeekInstance() != nullptr,
                         CIndexBufferManager::PeekInstance() != nullptr, CDeviceStateCache::PeekInstance() != nullptr,
                         CResourceManager::PeekInstance() != nullptr, OnScreenMessages::Peek() != nullptr,
                         SharedRecordList::PeekInstance() != nullptr, PeekEffectManager() != nullptr,
                         g_LanguageTable.GetLanguageTag().c_str());
            std::fclose(file);
        }
    }

  private:
    const char* m_Name;
};

ExitSentinel g_BeforeEffects __attribute__((init_priority(1000 + 10 * 24 + 5))) ("before effects");
ExitSentinel g_AfterEffects __attribute__((init_priority(1000 + 10 * 24 - 5))) ("after effects");
ExitSentinel g_BeforeResources __attribute__((init_priority(1000 + 10 * 20 + 5))) ("before resources");
ExitSentinel g_AfterResources __attribute__((init_priority(1000 + 10 * 20 - 5))) ("after resources");
ExitSentinel g_BeforeRecords __attribute__((init_priority(1000 + 10 * 15 + 5))) ("before records");
ExitSentinel g_AfterRecords __attribute__((init_priority(1000 + 10 * 15 - 5))) ("after records");
ExitSentinel g_BeforeCache __attribute__((init_priority(1000 + 10 * 9 + 5))) ("before cache");
ExitSentinel g_AfterCache __attribute__((init_priority(1000 + 10 * 9 - 5))) ("after cache");
ExitSentinel g_AfterMessages __attribute__((init_priority(1000 + 10 * 7 - 5))) ("after messages");
ExitSentinel g_BeforeLanguage __attribute__((init_priority(1000 + 10 * 4 + 5))) ("before language");
} // namespace

// Run only as the child of the test below: finds the language table loaded before it ran, and leaves the pools,
// the cache, the resource manager, the on-screen messages, the shared records and the effect manager alive.
TEST(ShellProcessObjectsChild, DISABLED_LeavesTheProcessObjectsAlive)
{
    // Nothing in this run has asked for a translation yet.
    ASSERT_EQ(g_LanguageTable.GetLanguageCount(), 4u);
    ASSERT_EQ(g_LanguageTable.GetLanguageTag(), "en");
    ASSERT_EQ(OnScreenMessages::Peek(), nullptr);
    ASSERT_EQ(SharedRecordList::PeekInstance(), nullptr);
    ASSERT_EQ(PeekEffectManager(), nullptr);

    ASSERT_NE(CDeviceStateCache::GetInstance(), nullptr);
    ASSERT_NE(GetVertexBufferManager(), nullptr);
    ASSERT_NE(GetIndexBufferManager(), nullptr);
    ASSERT_NE(CResourceManager::GetInstance(), nullptr);
    OnScreenMessages::Get();
    SharedRecordList::Share("valley", std::make_shared<int>(7));
    ASSERT_NE(GetEffectManager(Storage::GetMainStorage()), nullptr);
}

TEST(ShellProcessObjects, AtExitTheyGoInTheReverseOfTheirOrderAndPoolsBeforeTheCache)
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof(exe));
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof(temp), temp);
    const std::string trace = std::string(temp) + "ShellProcessObjectsTrace.txt";
    DeleteFileA(trace.c_str());

    std::string commandLine = std::string("\"") + exe +
                              "\" --gtest_also_run_disabled_tests "
                              "--gtest_filter=ShellProcessObjectsChild.DISABLED_LeavesTheProcessObjectsAlive";
    SetEnvironmentVariableA(kTraceVariable, trace.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    const BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableA(kTraceVariable, nullptr);
    ASSERT_TRUE(started);
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    EXPECT_EQ(code, 0u);

    std::ifstream file(trace);
    std::stringstream text;
    text << file.rdbuf();
    file.close();
    DeleteFileA(trace.c_str());
    // The effect manager goes after the main storage, at its own step; everything else at its step in turn.
    EXPECT_EQ(text.str(), "before effects: pools 11 cache 1 resources 1 messages 1 records 1 effects 1 language en\n"
                          "after effects: pools 11 cache 1 resources 1 messages 1 records 1 effects 0 language en\n"
                          "before resources: pools 11 cache 1 resources 1 messages 1 records 1 effects 0 language en\n"
                          "after resources: pools 11 cache 1 resources 0 messages 1 records 1 effects 0 language en\n"
                          "before records: pools 11 cache 1 resources 0 messages 1 records 1 effects 0 language en\n"
                          "after records: pools 11 cache 1 resources 0 messages 1 records 0 effects 0 language en\n"
                          "before cache: pools 11 cache 1 resources 0 messages 1 records 0 effects 0 language en\n"
                          "after cache: pools 00 cache 0 resources 0 messages 1 records 0 effects 0 language en\n"
                          "after messages: pools 00 cache 0 resources 0 messages 0 records 0 effects 0 language en\n"
                          "before language: pools 00 cache 0 resources 0 messages 0 records 0 effects 0 language en\n");
}
