// The shipped settings program itself, started the way Windows starts a screensaver.
#include "InstalledPlayer.h"
#include "SettingsTestSupport.h"

#include <cstdint>

namespace
{
std::string SettingsProgramPath()
{
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, sizeof(module));
    // The program is found relative to the test program, in a bin folder next to the one the tests
    // run from, so the current directory doesn't matter.
    return GetPathDirectory(module) + "..\\bin\\Tarnwick 3D Screensaver.scr";
}

// Starts the program with the arguments; its process handle, or null.
HANDLE StartSettingsProgram(const std::string& arguments)
{
    const std::string program = SettingsProgramPath();
    // The path contains spaces. Quoted, it stays one argument, and "/p 1234", for example, follows
    // as the program's own arguments.
    std::string line = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return nullptr;
    // The caller owns the process handle returned here and has to close it; the thread handle is
    // of no further use.
    CloseHandle(process.hThread);
    return process.hProcess;
}

// On a timeout the result stays STILL_ACTIVE, which is 259, so a comparison with 0 fails. The
// process is left running, not ended.
DWORD WaitForExit(HANDLE process, DWORD milliseconds)
{
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    return code;
}

TEST(SettingsProgram, TestModeEndsAtOnceWithZero)
{
    HANDLE process = StartSettingsProgram("/t");
    ASSERT_NE(process, nullptr) << SettingsProgramPath();
    EXPECT_EQ(WaitForExit(process, 60000), 0u);
    CloseHandle(process);
}

TEST(SettingsProgram, PasswordChangeEndsWithZero)
{
    HANDLE process = StartSettingsProgram("/a 5");
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForExit(process, 60000), 0u);
    CloseHandle(process);
}

TEST(SettingsProgram, PreviewOfAWindowThatIsNoneEndsWithZero)
{
    HANDLE process = StartSettingsProgram("/p 1234");
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForExit(process, 60000), 0u);
    CloseHandle(process);
}

TEST(SettingsProgram, PreviewDrawsIntoTheSystemsWindowAndEndsWithIt)
{
    const int width = 152;
    const int height = 112;
    HWND host = CreateWindowExW(0, L"STATIC", L"preview host", WS_POPUP | WS_VISIBLE, 40, 40, width, height, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host, nullptr);
    // Window handles have 32 significant bits even in 64-bit programs, so the shortened number
    // still names the window in the other process.
    const uint32_t number = static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(host));
    HANDLE process = StartSettingsProgram("/p " + std::to_string(number));
    ASSERT_NE(process, nullptr);
    // The program's child window appears in our window.
    HWND child = nullptr;
    // Waits up to 3000 times 10 ms, about 30 s. Messages are dispatched meanwhile because creating
    // a child sends messages to its parent's thread, and the other process could hang if this one
    // didn't answer.
    for (int i = 0; i < 3000 && !child; ++i)
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        child = GetWindow(host, GW_CHILD);
        if (!child)
            Sleep(10);
    }
    ASSERT_NE(child, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(child, &owner);
    EXPECT_EQ(owner, GetProcessId(process));
    RECT client = {};
    GetClientRect(child, &client);
    // The host is a popup without a border, so its client area is the full 152 by 112, and the
    // child has to fill it.
    EXPECT_EQ(client.right, width);
    EXPECT_EQ(client.bottom, height);
    // Closing the system's window ends the program.
    DestroyWindow(host);
    EXPECT_EQ(WaitForExit(process, 60000), 0u);
    CloseHandle(process);
}
} // namespace
