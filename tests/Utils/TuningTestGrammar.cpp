// Lines of the values file: what each kind stores in the tree and what it reports.
#include "TuningTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// One line for the parameter A.B and everything it should leave behind when parsed in mode 2.
struct ValueLineCase
{
    const char* line;
    std::vector<float> values;
    // Power of ten of the step: -1 stands for 0.1, and 0, the default, for 1.
    int stepExponent;
    // Given in a line by a bracketed number such as (-2). It is -5 when the line has none, and 0
    // for int and bool.
    int precisionExponent;
    // 0 is float, 1 is int and 2 is bool.
    int type;
    bool vector;
    const char* log; // expected log fragment, or nullptr for a quiet line
};

// Gives nullptr when the line stored nothing. The brackets of a vector are not part of its name,
// so "A.B[]" is found here too.
TuningControl::CLeaf* LeafAB(TuningControl& tuning)
{
    return tuning.GetRoot().FindLeafByPath({"A", "B"});
}
} // namespace

class TuningValueLine : public testing::TestWithParam<ValueLineCase>
{
};

TEST_P(TuningValueLine, StoresElementsAndReports)
{
    const ValueLineCase& c = GetParam();
    TuningControl tuning;
    TuningLogCapture log;
    // True is expected in every case, including those with a message: once name and value are
    // read, trouble further along the line is reported but doesn't reject it.
    EXPECT_TRUE(tuning.ParseLine(c.line, 2));
    TuningControl::CLeaf* leaf = LeafAB(tuning);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(CurrentValues(*leaf), c.values);
    EXPECT_EQ(leaf->GetDescription().m_StepExponent, c.stepExponent);
    EXPECT_EQ(leaf->GetDescription().m_PrecisionExponent, c.precisionExponent);
    EXPECT_EQ(leaf->GetDescription().m_Type, c.type);
    EXPECT_EQ(leaf->IsVector(), c.vector);
    if (c.log)
    {
        // Exactly one match is wanted, so a message reported twice fails as well.
        EXPECT_EQ(log.Count(c.log), 1u) << log.Text();
    }
    else
    {
        EXPECT_EQ(log.Text(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TuningValueLine,
    testing::Values(
        ValueLineCase{"A.B 1; 2",
                      {2},
                      0,
                      -5,
                      0,
                      false,
                      "Ошибка файла настроек: невекторный параметр содержит более одного значения.\n"},
        ValueLineCase{"A.B[] 1; 2", {1, 2}, 0, -5, 0, true, nullptr},
        ValueLineCase{"A.B [] 1 ;2;3", {1, 2, 3}, 0, -5, 0, true, nullptr},
        ValueLineCase{"A.B inf", {0}, 0, -5, 0, false, nullptr},
        ValueLineCase{"A.B 1 0.05", {1}, -1, -5, 0, false, nullptr},
        ValueLineCase{"A.B 1 0.1000000015", {1}, -1, -5, 0, false, nullptr},
        ValueLineCase{"A.B 1 0.0099999998", {1}, -2, -5, 0, false, nullptr},
        ValueLineCase{"A.B 1 0.5", {1}, 0, -5, 0, false, nullptr},
        ValueLineCase{"A.B 1 5", {1}, 0, -5, 0, false, nullptr},
        ValueLineCase{"A.B 1 1e300", {1}, 38, -5, 0, false, nullptr},
        ValueLineCase{
            "A.B 1 (Bool)", {1}, 0, -5, 0, false, "Ошибка файла настроек: неизвестный тип параметра: Bool \n"},
        ValueLineCase{"A.B 1 (-2)", {1}, 0, -2, 0, false, nullptr},
        ValueLineCase{"A.B 1 0.01 (int)", {1}, 0, 0, 1, false, nullptr},
        // A bool keeps the number it was loaded with; only setting or stepping it applies the on-off rule.
        ValueLineCase{"A.B 3 0.01 (bool)", {3}, 0, 0, 2, false, nullptr},
        ValueLineCase{"A.B -1 (bool)", {-1}, 0, 0, 2, false, nullptr},
        ValueLineCase{"A.B[] 0.5; -2; 0 (bool)", {0.5f, -2, 0}, 0, 0, 2, true, nullptr},
        ValueLineCase{"A.B 0.5e1 ( float )", {5}, 0, -5, 0, false, nullptr},
        ValueLineCase{
            "A.B 1 xyz", {1}, 0, -5, 0, false, "Get : Error: Expected command or object tag [Line: 1; Column: 6]\n"},
        ValueLineCase{
            "\tA.B 1 xyz", {1}, 0, -5, 0, false, "Get : Error: Expected command or object tag [Line: 1; Column: 10]\n"},
        ValueLineCase{"A.B 1 <0, 1 (int)",
                      {1},
                      0,
                      -5,
                      0,
                      false,
                      "Get : Error: Expected command or object tag [Line: 1; Column: 6]\n"},
        ValueLineCase{"  A . B 2 \r\n", {2}, 0, -5, 0, false, nullptr}));

TEST(TuningGrammar, RangeNamedValuesAndCutShortElements)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.ParseLine("A.B 5 <0, 1> {Low = 0.25} {High = 0.75}", 2));
    const TuningControl::CDescription& full = LeafAB(tuning)->GetDescription();
    EXPECT_TRUE(full.m_bHasMin && full.m_bHasMax);
    EXPECT_EQ(full.m_Min, 0.0f);
    EXPECT_EQ(full.m_Max, 1.0f);
    ASSERT_EQ(full.m_NamedValues.size(), 2u);
    EXPECT_EQ(full.m_NamedValues[1].m_Name, "High");
    EXPECT_EQ(full.m_NamedValues[1].m_Value, 0.75f);
    // The file's number is kept as it is until the first change clamps it.
    EXPECT_EQ(LeafAB(tuning)->GetValues()[0].GetFloat(), 5.0f);
    EXPECT_EQ(LeafAB(tuning)->GetValues()[0].GetLoaded(), 5.0f);

    // A repeated line replaces the whole description: the minimum from the line before is gone,
    // not inherited.
    ASSERT_TRUE(tuning.ParseLine("A.B 1 <, 3>", 2));
    const TuningControl::CDescription& maxOnly = LeafAB(tuning)->GetDescription();
    EXPECT_FALSE(maxOnly.m_bHasMin);
    EXPECT_TRUE(maxOnly.m_bHasMax);

    // What a cut-short range read before the break is kept.
    TuningLogCapture log;
    // Without the closing ">" the range counts as an error at column 6, where it begins, yet both
    // limits already read stay in force.
    ASSERT_TRUE(tuning.ParseLine("A.B 1 <2, 3", 2));
    const TuningControl::CDescription& cut = LeafAB(tuning)->GetDescription();
    EXPECT_TRUE(cut.m_bHasMin && cut.m_bHasMax);
    EXPECT_EQ(cut.m_Min, 2.0f);
    EXPECT_EQ(log.Count("[Line: 1; Column: 6]"), 1u);
}

TEST(TuningGrammar, LinesThatFitNoKind)
{
    // None of these may leave a trace, not even an empty branch A for a name without a value. A
    // number needs a digit before its point, and a line of blanks alone is refused.
    for (const char* line : {"   ", "A.B", "#%A.B", "A.B .5", "-A 1", "#", "A.B -inf", "(A.B", "[] 1"})
    {
        TuningControl tuning;
        EXPECT_FALSE(tuning.ParseLine(line, 2)) << line;
        EXPECT_TRUE(tuning.GetRoot().GetLeaves().empty() && tuning.GetRoot().GetBranches().empty()) << line;
    }
    // These are accepted with nothing to store: empty lines, and notes that begin with a slash, a
    // backslash or a semicolon, with or without blanks before them.
    for (const char* line : {"", "\r\n", "\n", "// note", "; note", "\\ note", "/x", "  ;"})
    {
        TuningControl tuning;
        EXPECT_TRUE(tuning.ParseLine(line, 2)) << line;
    }
}

TEST(TuningGrammar, LoadModesForCommentedLines)
{
    struct Case
    {
        // Decides what happens to a line behind "#": 0 drops it, 1 stores it like any other, and 2
        // stores it and remembers that it was commented.
        int mode;
        bool stored;
        bool commented;
    };
    for (Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}})
    {
        TuningControl tuning;
        // Dropping the line in mode 0 is not an error, so the result is true in all three modes.
        EXPECT_TRUE(tuning.ParseLine("# A.B 1", c.mode));
        // A line without "#" is stored whatever the mode. Its name has no dot, so the leaf sits
        // directly under the root.
        EXPECT_TRUE(tuning.ParseLine("C 2", c.mode));
        TuningControl::CLeaf* leaf = LeafAB(tuning);
        EXPECT_EQ(leaf != nullptr, c.stored) << c.mode;
        if (leaf)
        {
            EXPECT_EQ(leaf->IsCommented(), c.commented) << c.mode;
        }
        EXPECT_NE(tuning.GetRoot().FindChildLeaf("C"), nullptr);
    }
}

TEST(TuningGrammar, RepeatedPathKeepsPlaceAndTakesLaterLine)
{
    TuningControl tuning;
    TuningLogCapture log;
    ASSERT_TRUE(tuning.ParseLine("A.B 1 0.1", 2));
    ASSERT_TRUE(tuning.ParseLine("A.C 7", 2));
    ASSERT_TRUE(tuning.ParseLine("A.B 2", 2));
    EXPECT_EQ(log.Count("ошибка файла настроек: неуникальное имя параметра ...A.B\n"), 1u);
    // B stays ahead of C although its second line came last, so a repeated name doesn't change the
    // order in which the tree is saved.
    EXPECT_EQ(LeafNames(*tuning.GetRoot().FindChildBranch("A")), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(CurrentValues(*LeafAB(tuning)), std::vector<float>{2});
    // The later line gives no step, so the exponent goes from -1 back to the default 0.
    EXPECT_EQ(LeafAB(tuning)->GetDescription().m_StepExponent, 0);
}

TEST(TuningGrammar, OpenAndSelectionLines)
{
    TuningControl tuning;
    const std::string text = "%A \r\n"
                             "A.B 1\r\n"
                             "A.V[] 1; 2\r\n"
                             "Q.R 1\r\n"
                             "%A.V[] \r\n"
                             "%Q \r\n"
                             "(A.B) \r\n"
                             "(Q.R) \r\n";
    // An open line that names nothing yet is no error; it just has no effect. That is why such
    // lines have to follow the parameters they refer to, as they do in the text the writer
    // produces.
    ASSERT_TRUE(tuning.LoadFromText(text, 2));
    TuningControl::CBranch* a = tuning.GetRoot().FindChildBranch("A");
    ASSERT_NE(a, nullptr);
    // The open line came before the branch existed.
    EXPECT_FALSE(a->IsOpen());
    // A vector can be opened like a branch, and its open line carries the brackets.
    EXPECT_TRUE(a->FindChildLeaf("V")->IsOpen());
    EXPECT_TRUE(tuning.GetRoot().FindChildBranch("Q")->IsOpen());
    // The later selection line wins.
    EXPECT_EQ(tuning.GetSelectedPath(), "Q.R");
}

TEST(TuningGrammar, LoadStopsAtFirstBadLineAndSaysWhere)
{
    TuningControl tuning;
    TuningLogCapture log;
    // The second line holds two blanks and fits no rule. What was read before it stays in the
    // tree, and nothing after it is looked at.
    EXPECT_FALSE(tuning.LoadFromText("A.B 1\r\n  \r\nA.C 2\r\n", 2));
    EXPECT_NE(LeafAB(tuning), nullptr);
    EXPECT_EQ(tuning.GetRoot().FindChildBranch("A")->FindChildLeaf("C"), nullptr);
    // The quoted line comes without its line end here, unlike in the message of LoadFileChecked.
    EXPECT_EQ(log.Count("Error: tuning values line 2 fits no rule, loading stops there: '  '\n"), 1u) << log.Text();
}

TEST(TuningGrammar, ResourceLoading)
{
    {
        // The test program carries its own values as CONTROLFILE 108.
        TuningControl tuning;
        // With no reader set, the values come from the resources of the running program itself.
        EXPECT_TRUE(tuning.LoadFromResource());
        EXPECT_EQ(*tuning.GetValue("Resource.Answer"), 42.0f);
        EXPECT_TRUE(tuning.GetRoot().FindChildBranch("Resource")->IsOpen());
        EXPECT_EQ(tuning.GetSelectedPath(), "Resource.Answer");
    }
    {
        TuningControl tuning;
        // A reader that returns false means the resource was not found.
        tuning.SetResourceReader([](std::uint16_t, std::string&) { return false; });
        TuningLogCapture log;
        EXPECT_FALSE(tuning.LoadFromResource());
        EXPECT_EQ(log.Count("FAILED to find the tuning values"), 1u);
        EXPECT_TRUE(tuning.GetRoot().GetLeaves().empty());
        // The selection is never null after a failed load: it rests on the root.
        EXPECT_EQ(tuning.GetSelectedNode(), &tuning.GetRoot());
    }
}
