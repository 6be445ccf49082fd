// A start that cannot end the running player of its mode: it says so in one line at the end of the log file,
// which belongs to the running player and keeps every line of it; with logging off it writes no file.
#include "ShellTestApp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
struct ModeCase
{
    const char* commandLine;
    const char* mutex;
    const char* event;
    const char* title;
};

const ModeCase kModes[] = {
    {"/w", "Quorvane Animated Wallpaper mutex", "Quorvane Animated Wallpaper event", "Tarnwick 3D Animated Wallpaper"},
    {"/s", "Quorvane Screensaver mutex", "Quorvane Screensaver event", "Tarnwick 3D Screensaver"},
};

std::string StandInPath()
{
    char path[MAX_PATH * 2] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1) + "ShellStandIn.exe";
}

constexpr DWORD kPassMs = 25;
// Two minutes of passes.
constexpr int kWatchdogPasses = 4800;

// Some other program holding the mode's name, which the start may neither wake nor end.
class HoldingProgram
{
  public:
    HoldingProgram(const char* mutex, const char* event)
    {
        std::string commandLine = "\"" + StandInPath() + "\" \"" + mutex + "\" \"" + event + "\" hold";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        if (!CreateProcessA(StandInPath().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &m_Process))
            return;
        // Holding once its mutex is there, however long its start takes; a stand-in that ended without it never
        // holds. The watchdog stands for "never".
        for (int pass = 0; pass < kWatchdogPasses; ++pass)
        {
            if (HANDLE held = OpenMutexA(SYNCHRONIZE, FALSE, mutex))
            {
                CloseHandle(held);
                m_bHolding = true;
                break;
            }
            if (WaitForSingleObject(m_Process.hProcess, kPassMs) == WAIT_OBJECT_0)
                break;
        }
    }
    ~HoldingProgram()
    {
        if (!m_Process.hProcess)
            return;
        TerminateProcess(m_Process.hProcess, 77);
        WaitForSingleObject(m_Process.hProcess, 5000);
        CloseHandle(m_Process.hProcess);
        CloseHandle(m_Process.hThread);
    }
    bool Holding() const { return m_bHolding; }

  private:
    PROCESS_INFORMATION m_Process = {};
    bool m_bHolding = false;
};

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
} // namespace

TEST(ShellInstanceNotEnded, TheLineGoesAtTheEndOfTheRunningPlayersLog)
{
    for (const ModeCase& mode : kModes)
    {
        SCOPED_TRACE(mode.commandLine);
        ShellPlaces places;
        const std::string log = places.folder.Path("Tarnwick.log");
        const std::string running = "12:00:00:0000 - the running player's first line\r\n"
                                    "12:00:01:0000 - and its last one so far\r\n";
        {
            std::ofstream out(log, std::ios::binary);
            out << running;
        }
        HoldingProgram holder(mode.mutex, mode.event);
        ASSERT_TRUE(holder.Holding());
        ShellTestApp app(mode.commandLine);
        ShellLogMark mark;
        EXPECT_EQ(E_FAIL, app.Create(GetModuleHandleA(nullptr)));

        const std::string line =
            std::string("Error: the running ") + mode.title + " could not be ended; this start exits";
        const std::string text = ReadWhole(log);
        ASSERT_EQ(0u, text.find(running)) << "the running player's log is kept whole:\n" << text;
        const std::string added = text.substr(running.size());
        // One stamped line, as the log writes its lines.
        EXPECT_EQ(std::string("hh:mm:ss:mmmm - ").size() + line.size() + 2, added.size()) << added;
        EXPECT_EQ(added.size() - line.size() - 2, added.find(line)) << added;
        EXPECT_EQ("\r\n", added.substr(added.size() - 2));
        EXPECT_NE(std::string::npos, mark.Since().find(line + "\n"));
        EXPECT_EQ(nullptr, app.GetInstanceMutex());
    }
}

TEST(ShellInstanceNotEnded, WithLoggingOffNoFileIsWritten)
{
    ShellPlaces places;
    places.SetMaker("DisableLogging", "1");
    const std::string log = places.folder.Path("Tarnwick.log");
    DeleteFileA(log.c_str());
    HoldingProgram holder(kModes[0].mutex, kModes[0].event);
    ASSERT_TRUE(holder.Holding());
    ShellTestApp app("/w");
    ShellLogMark mark;
    EXPECT_EQ(E_FAIL, app.Create(GetModuleHandleA(nullptr)));
    EXPECT_FALSE(Exists(log));
    EXPECT_NE(std::string::npos, mark.Since().find("could not be ended; this start exits\n"));
}
