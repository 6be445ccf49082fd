/*
 * Checks which system calls LaunchProgram makes, with which arguments and in what order, without
 * starting anything. A fake ILaunchSystem appends a text form of each start request to one string
 * and returns the results the case prescribes. The test compares that whole string, so an extra,
 * missing or reordered call fails as surely as a wrong argument.
 */
#include "Engine/LaunchProgram.h"

#include <gtest/gtest.h>

namespace
{
// Records what the launcher asked for, and answers as told.
class FakeLaunchSystem : public ILaunchSystem
{
  public:
    bool ReadScreenSaverIsSecure(std::string& value) override
    {
        // Leaves value untouched, as a failed read would; the read is not recorded in m_Calls.
        if (!m_SecureReadable)
            return false;
        value = m_Secure;
        return true;
    }
    bool StartThroughExecDll(const std::string& program, const std::string& arguments, bool useShell) override
    {
        m_Calls += "dll(" + program + "|" + arguments + "|" + (useShell ? "shell" : "process") + ")";
        return m_DllStarts;
    }
    bool ShellOpen(const char* program, const char* arguments) override
    {
        m_Calls += std::string("shell(") + program + "|" + (arguments ? arguments : "<none>") + ")";
        return m_Succeeds;
    }
    bool StartProcess(const char* applicationName, char* commandLine) override
    {
        m_Calls += std::string("process(") + (applicationName ? applicationName : "<none>") + "|" +
                   (commandLine ? commandLine : "<none>") + ")";
        return m_Succeeds;
    }

    bool m_SecureReadable = true;
    std::string m_Secure = "0";
    bool m_DllStarts = false;
    // Shared by ShellOpen and StartProcess; the helper DLL has its own answer in m_DllStarts.
    bool m_Succeeds = true;
    std::string m_Calls;
};

struct LaunchCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* label;
    const char* secure; // nullptr: the value cannot be read
    bool dllStarts;
    bool systemSucceeds;
    const char* program;
    const char* arguments;
    bool useShell;
    bool started;
    const char* calls;
};

class LaunchProgramCases : public testing::TestWithParam<LaunchCase>
{
};
} // namespace

TEST_P(LaunchProgramCases, AsksTheSystemInOrder)
{
    const LaunchCase& c = GetParam();
    FakeLaunchSystem system;
    system.m_SecureReadable = c.secure != nullptr;
    // A std::string must not be built from a null pointer. The empty text is not handed out, since
    // m_SecureReadable is false in that case.
    system.m_Secure = c.secure ? c.secure : "";
    system.m_DllStarts = c.dllStarts;
    system.m_Succeeds = c.systemSucceeds;
    EXPECT_EQ(LaunchProgram(c.program, c.arguments, c.useShell, system), c.started);
    EXPECT_EQ(system.m_Calls, c.calls);
}

// With the setting exactly "1" the helper DLL is asked first, and a process is started directly if
// it fails; "1 " does not count. A program path holding a blank is quoted in the command line but
// passed bare as the application name: C:\a b\x.exe with -s gives "C:\a b\x.exe" -s. An empty
// program leaves the application name null, so the arguments alone form the command line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchProgramCases,
    testing::Values(
        LaunchCase{"SecureHelperStarts", "1", true, true, "C:\\a b\\x.exe", "-s", false, true,
                   "dll(C:\\a b\\x.exe|-s|process)"},
        LaunchCase{"SecureHelperFails", "1", false, true, "C:\\a b\\x.exe", "-s", false, true,
                   "dll(C:\\a b\\x.exe|-s|process)process(C:\\a b\\x.exe|\"C:\\a b\\x.exe\" -s)"},
        LaunchCase{"NotSecure", "0", true, true, "C:\\x.exe", "-s", false, true, "process(C:\\x.exe|C:\\x.exe -s)"},
        LaunchCase{"SecureOnlyWhenExactlyOne", "1 ", true, true, "C:\\x.exe", "", false, true,
                   "process(C:\\x.exe|C:\\x.exe)"},
        LaunchCase{"SecureUnreadable", nullptr, true, true, "C:\\x.exe", "", true, true, "shell(C:\\x.exe|<none>)"},
        LaunchCase{"ShellWithArguments", "0", false, true, "https://example.org/", "a b", true, true,
                   "shell(https://example.org/|a b)"},
        LaunchCase{"ShellFails", "0", false, false, "doc.txt", "", true, false, "shell(doc.txt|<none>)"},
        LaunchCase{"BlankPathNoArguments", "0", false, true, "C:\\Program Files\\Tarnwick\\p.exe", "", false, true,
                   "process(C:\\Program Files\\Tarnwick\\p.exe|\"C:\\Program Files\\Tarnwick\\p.exe\")"},
        LaunchCase{"AlreadyQuoted", "0", false, true, "\"C:\\a b\\x.exe\"", "/c", false, true,
                   "process(C:\\a b\\x.exe|\"C:\\a b\\x.exe\" /c)"},
        LaunchCase{"EmptyProgram", "0", false, true, "", "notepad.exe file.txt", false, true,
                   "process(<none>|notepad.exe file.txt)"},
        LaunchCase{"NothingAtAll", "0", false, false, "", "", false, false, "process(<none>|<none>)"},
        LaunchCase{"ProcessFails", "0", false, false, "C:\\x.exe", "", false, false, "process(C:\\x.exe|C:\\x.exe)"}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.label); });
