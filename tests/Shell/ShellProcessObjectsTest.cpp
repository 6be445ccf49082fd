// The process-wide objects: each is in its entry-point state before the program's own code runs, and at exit each
// goes at its step, in the reverse of their fixed order. Checked in a child program that makes every one of them
// exist and returns; sentinels between the steps write which objects each clean-up left (child/ProcessObjectsChild).
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int kLastStep = 31;

struct TableStep
{
    int number;
    int endsWith;
    bool seen;
};

std::string ChildPath()
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof(exe));
    const std::string folder(exe);
    return folder.substr(0, folder.find_last_of('\\') + 1) + "ProcessObjectsChild.exe";
}

// "steps: 1/9 2/9 ... 16/16- ..." : number, the step whose clean-up ends it, and "-" when nothing ends.
std::vector<TableStep> ParseTable(const std::string& line)
{
    std::vector<TableStep> steps;
    std::istringstream in(line.substr(line.find(':') + 1));
    std::string item;
    while (in >> item)
    {
        TableStep step = {};
        step.seen = item.back() != '-';
        std::sscanf(item.c_str(), "%d/%d", &step.number, &step.endsWith);
        steps.push_back(step);
    }
    return steps;
}
} // namespace

TEST(ShellProcessObjects, EachIsThereAtTheEntryPointAndGoesAtItsStepInReverseOrder)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof(temp), temp);
    const std::string folder = std::string(temp) + "TarnwickProcessObjects";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string trace = folder + "\\trace.txt";
    const std::string states = folder + "\\ControlledCameraStates.bin";
    DeleteFileA(trace.c_str());
    DeleteFileA(states.c_str());

    std::string commandLine = "\"" + ChildPath() + "\" \"" + trace + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                               &startup, &child))
        << commandLine;
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);

    std::ifstream file(trace);
    std::string tableLine;
    std::getline(file, tableLine);
    std::stringstream rest;
    rest << file.rdbuf();
    file.close();
    EXPECT_EQ(code, 0u) << tableLine << "\n" << rest.str();

    // Every step is in the table, in order.
    const std::vector<TableStep> table = ParseTable(tableLine);
    std::vector<int> numbers, expectedNumbers;
    for (const TableStep& step : table)
        numbers.push_back(step.number);
    for (int number = 1; number <= kLastStep; ++number)
        expectedNumbers.push_back(number);
    EXPECT_EQ(numbers, expectedNumbers) << tableLine;

    // Between step k and step k + 1, every object up to step k is there and none after it; an environment map
    // released after the cube registry's clean-up finds the registry gone and leaves it alone.
    std::string expected;
    for (int above = kLastStep; above >= 0; --above)
    {
        expected += "above " + std::to_string(above) + ":";
        for (const TableStep& step : table)
            expected += !step.seen ? " -" : (step.endsWith <= above ? " 1" : " 0");
        expected += "\n";
        if (above == 19)
            expected += "late map: released after the registry\n";
    }
    EXPECT_EQ(rest.str(), expected);

    // The controlled camera was only handed to SetInstance, and still wrote its ten states at exit.
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    ASSERT_TRUE(GetFileAttributesExA(states.c_str(), GetFileExInfoStandard, &attributes));
    EXPECT_EQ(attributes.nFileSizeLow, 10u * 128u);

    DeleteFileA(trace.c_str());
    DeleteFileA(states.c_str());
    RemoveDirectoryA(folder.c_str());
}
