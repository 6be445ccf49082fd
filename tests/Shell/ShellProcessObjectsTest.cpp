// The process-wide objects go at exit in the reverse of their fixed order: checked in a child run of this
// program that leaves them alive, by sentinels placed between the steps that write what they still find.
#include "Engine/CBufferManager.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CResourceManager.h"
#include "Engine/ProcessObjectOrder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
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
            std::fprintf(file, "%s: pools %d%d cache %d resources %d\n", m_Name,
                         CVertexBufferManager::PeekInstance() != nullptr,
                         CIndexBufferManager::PeekInstance() != nullptr, CDeviceStateCache::PeekInstance() != nullptr,
                         CResourceManager::PeekInstance() != nullptr);
            std::fclose(file);
        }
    }

  private:
    const char* m_Name;
};

ExitSentinel g_BeforeResources __attribute__((init_priority(1000 + 10 * 20 + 5))) ("before resources");
ExitSentinel g_AfterResources __attribute__((init_priority(1000 + 10 * 20 - 5))) ("after resources");
ExitSentinel g_BeforeCache __attribute__((init_priority(1000 + 10 * 9 + 5))) ("before cache");
ExitSentinel g_AfterCache __attribute__((init_priority(1000 + 10 * 9 - 5))) ("after cache");
} // namespace

// Run only as the child of the test below: leaves the pools, the cache and the resource manager alive.
TEST(ShellProcessObjectsChild, DISABLED_LeavesTheProcessObjectsAlive)
{
    ASSERT_NE(CDeviceStateCache::GetInstance(), nullptr);
    ASSERT_NE(GetVertexBufferManager(), nullptr);
    ASSERT_NE(GetIndexBufferManager(), nullptr);
    ASSERT_NE(CResourceManager::GetInstance(), nullptr);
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
    EXPECT_EQ(text.str(), "before resources: pools 11 cache 1 resources 1\n"
                          "after resources: pools 11 cache 1 resources 0\n"
                          "before cache: pools 11 cache 1 resources 0\n"
                          "after cache: pools 00 cache 0 resources 0\n");
}
