// Named values that code gave names the values file cannot read back are left out of the saved line, each with one
// log line; the value and every line after it read back.
#include "TuningTestSupport.h"

#include "Engine/TuningDescription.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace
{
struct NamedCase
{
    const char* name;
    bool saved;
};

// An identifier: an ASCII letter or "_", then letters, digits and "_".
const NamedCase kNames[] = {
    {"AR_4_3", true},      {"", false},    {"4_3", false}, {"bad name", false},
    {"two\nlines", false}, {"a}b", false}, {"_ok9", true}, {"x=1", false},
};

std::string SaveDir()
{
    const std::string dir = "tuning_named_values";
    CreateDirectoryA(dir.c_str(), nullptr);
    for (const char* suffix : {"", ".tmp", ".bak1", ".bak2", ".bak3", ".bak4", ".bak5"})
        DeleteFileA((dir + "\\values.txt" + suffix).c_str());
    return dir;
}
} // namespace

TEST(TuningNamedValueSave, NamesTheReaderCannotTakeAreLeftOutWithOneLineEach)
{
    TuningControl tuning;
    TuningControl::CDescription description;
    std::vector<std::string> kept;
    size_t left = 0;
    for (size_t i = 0; i < std::size(kNames); ++i)
    {
        description.m_NamedValues.push_back({kNames[i].name, float(i + 1)});
        if (kNames[i].saved)
            kept.push_back(kNames[i].name);
        else
            ++left;
    }
    tuning.GetLeaf("Cam.Aspect")->SetDescription(description, {1.5f});
    *tuning.GetValue("Cam.Aspect") = 1.5f;
    *tuning.GetValue("Z.After") = 7;

    const std::string name = SaveDir() + "\\values.txt";
    TuningLogCapture log;
    ASSERT_TRUE(tuning.SaveValues(name));
    EXPECT_EQ(ReadBytes(name), "Cam.Aspect 1.5000000000 {AR_4_3 = 1.000000} {_ok9 = 7.000000}\r\n"
                               "Z.After 7.0000000000\r\n");
    EXPECT_EQ(log.Count("FAILED to save"), left) << log.Text();
    EXPECT_EQ(log.Count("of the tuning value 'Cam.Aspect'"), left) << log.Text();

    // Read back from disk, line by line and checked: each takes every line and says nothing.
    TuningLogCapture readLog;
    TuningControl fromDisk;
    EXPECT_TRUE(fromDisk.LoadFile(name, 0, 2));
    TuningControl checked;
    EXPECT_TRUE(checked.LoadFileChecked(name, 2));
    for (TuningControl* back : {&fromDisk, &checked})
    {
        ASSERT_TRUE(back->Exists("Z.After"));
        EXPECT_EQ(*back->GetValue("Z.After"), 7.0f);
        ASSERT_TRUE(back->Exists("Cam.Aspect"));
        EXPECT_EQ(*back->GetValue("Cam.Aspect"), 1.5f);
        std::vector<std::string> names;
        for (const TuningControl::CNamedValue& named : back->GetLeaf("Cam.Aspect")->GetDescription().m_NamedValues)
            names.push_back(named.m_Name);
        EXPECT_EQ(names, kept);
    }
    EXPECT_EQ(readLog.Text(), "");
}
