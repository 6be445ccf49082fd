// The on-screen editor driven by injected keys: selection, filter, typing, stepping, hiding.
#include "TuningTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// One leaf for each kind the tests need: limits with a step, bool, named values, a vector and a
// commented line. EnableDraw is 1 because the editor ignores keys other than X while it is 0.
const char kValues[] = "Tuning.EnableDraw 1\r\n"
                       "Grass.Wave.Speed 0.5 0.1 <0, 1>\r\n"
                       "Grass.Wave.Height 2\r\n"
                       "Grass.Density 3\r\n"
                       "Camera.Rotation.Speed 1\r\n"
                       "Camera.Fov 60\r\n"
                       "Flags.On 0 (bool)\r\n"
                       "Flags.Mode 1.33 {A = 1} {B = 1.33} {C = 2}\r\n"
                       "Vec[] 1; 2\r\n"
                       "#Hidden 1\r\n";

// Keeps the reports in the order they came, so a test can look at the last one or prove that there
// were none.
struct Recorder : TuningControl::CChangeHandler
{
    void OnTuningValueChanged(const std::string& path, const float& value) override { calls.emplace_back(path, value); }
    std::vector<std::pair<std::string, float>> calls;
};

// Tests act through OnKey as a user would, then look at the tree, the filter and the recorded
// changes. Ctrl and Shift are not part of the key code: the control asks the injected reader,
// which answers from m_bCtrl and m_bShift, so a flag must be set before Press and cleared after
// it.
class TuningEditor : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Tuning.LoadFromText(kValues, 2));
        m_Tuning.SetKeyStateReader(
            [this](int key) { return (key == VK_CONTROL && m_bCtrl) || (key == VK_SHIFT && m_bShift); });
        m_Tuning.SetChangeHandler(&m_Recorder);
    }

    void Press(unsigned int code) { m_Tuning.OnKey(code); }
    // Capital letters and digits have the same codes as their virtual keys, so they pass straight
    // through. A dot has to be mapped, because its character code is that of VK_DELETE. Small
    // letters would arrive as other keys: 'p' is VK_F1.
    void Type(const std::string& keys)
    {
        for (char c : keys)
            Press(c == '.' ? VK_OEM_PERIOD : static_cast<unsigned char>(c));
    }
    // Ctrl stays down for the whole string, which sends the characters to the filter and not to
    // the editor's commands.
    void CtrlType(const std::string& keys)
    {
        m_bCtrl = true;
        Type(keys);
        m_bCtrl = false;
    }
    // The closing check compares the path only, and a vector element has the same path as its
    // vector, so a test that depends on the index checks it separately.
    void Select(const std::string& path, int index = -1)
    {
        std::vector<std::string> names;
        size_t start = 0;
        // For "Grass.Wave.Speed" the dots at 5 and 10 give Grass and Wave and leave start at 11;
        // the line after the loop adds Speed. A path without dots skips the loop and becomes a
        // single name.
        for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1)
            names.push_back(path.substr(start, dot - start));
        names.push_back(path.substr(start));
        m_Tuning.SelectPath(names, index);
        ASSERT_EQ(m_Tuning.GetSelectedPath(), path);
    }
    float Value(const std::string& path) { return *m_Tuning.GetValue(path); }
    TuningControl::CLeaf* Leaf(const std::string& path) { return m_Tuning.GetLeaf(path); }

    // Paths of the leaf rows (scalar leaves and vector leaves' own rows) in display order.
    std::vector<std::string> VisibleLeaves()
    {
        std::vector<std::string> paths;
        const int rows = m_Tuning.GetRoot().GetRowCount();
        for (int row = 0; row < rows; ++row)
        {
            TuningControl::CRowItem item;
            m_Tuning.GetRoot().GetRowItem(row, "", item);
            // An open vector yields its own row with index -1 and then one row per element.
            // Dropping the element rows lists its path once.
            if (item.pNode && item.pNode->IsLeaf() &&
                (!static_cast<TuningControl::CLeaf*>(item.pNode)->IsVector() || item.index == -1))
                paths.push_back(item.path);
        }
        return paths;
    }

    TuningControl m_Tuning;
    Recorder m_Recorder;
    bool m_bCtrl = false;
    bool m_bShift = false;
};
} // namespace

TEST_F(TuningEditor, OnlyXWorksWhileDrawingIsOff)
{
    *m_Tuning.GetValue("Tuning.EnableDraw") = 0;
    // EnableDraw was written through its pointer, which reports no change, so the single recorded
    // call further down belongs to X.
    const int row = m_Tuning.GetSelectedRow();
    Press('A');
    CtrlType("G");
    EXPECT_EQ(m_Tuning.GetSelectedRow(), row);
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "");
    Press('X');
    EXPECT_EQ(Value("Tuning.EnableDraw"), 1.0f);
    ASSERT_EQ(m_Recorder.calls.size(), 1u);
    EXPECT_EQ(m_Recorder.calls[0], std::make_pair(std::string("Tuning.EnableDraw"), 1.0f));
    Press('X');
    EXPECT_EQ(Value("Tuning.EnableDraw"), 0.0f);
}

TEST_F(TuningEditor, MovingStopsAtBothEnds)
{
    EXPECT_EQ(m_Tuning.GetSelectedNode(), &m_Tuning.GetRoot());
    Press('Q');
    EXPECT_EQ(m_Tuning.GetSelectedRow(), 0);
    const int rows = m_Tuning.GetRoot().GetRowCount();
    // Three presses more than there are rows, to show that the extra ones stay on the last row and
    // do not wrap round.
    for (int i = 0; i < rows + 3; ++i)
        Press('A');
    EXPECT_EQ(m_Tuning.GetSelectedRow(), rows - 1);
    Press('Q');
    EXPECT_EQ(m_Tuning.GetSelectedRow(), rows - 2);
    EXPECT_TRUE(m_Tuning.GetSelectedNode()->IsSelected());
}

TEST_F(TuningEditor, BranchesOpenAndClose)
{
    // Only the root is open after loading.
    EXPECT_EQ(m_Tuning.GetRoot().GetRowCount(), 1 + 4 + 1);
    Press('A'); // the Tuning branch
    EXPECT_EQ(m_Tuning.GetSelectedPath(), "Tuning");
    Press(VK_TAB);
    // Opening Tuning adds its one leaf, EnableDraw.
    EXPECT_EQ(m_Tuning.GetRoot().GetRowCount(), 1 + 4 + 1 + 1);
    Press(VK_TAB);
    Press(VK_F5);
    // F5 opens the whole tree and also moves the selection from the Tuning branch back to the
    // root.
    EXPECT_EQ(m_Tuning.GetSelectedRow(), 0);
    // The commented Hidden leaf is absent even with everything open.
    EXPECT_EQ(VisibleLeaves(),
              (std::vector<std::string>{"Tuning.EnableDraw", "Grass.Wave.Speed", "Grass.Wave.Height", "Grass.Density",
                                        "Camera.Rotation.Speed", "Camera.Fov", "Flags.On", "Flags.Mode", "Vec"}));
    // Root, Tuning 2, Grass 5, Camera 4, Flags 3, and Vec open with its own row and two element rows.
    EXPECT_EQ(m_Tuning.GetRoot().GetRowCount(), 1 + 2 + 5 + 4 + 3 + 3);
    Press(VK_F6);
    EXPECT_EQ(m_Tuning.GetRoot().GetRowCount(), 1 + 4 + 1);
}

TEST_F(TuningEditor, TypedNumbersAreClamped)
{
    Select("Grass.Wave.Speed");
    // Typing only collects text. The value stays 0.5 until Enter, which then clamps 1.5 to the
    // maximum of 1.
    Type("1.5");
    EXPECT_EQ(Leaf("Grass.Wave.Speed")->GetValues()[0].ToString(), "1.5");
    Press(VK_RETURN);
    EXPECT_EQ(Value("Grass.Wave.Speed"), 1.0f);
    // The handler is given the clamped number, not the typed one.
    EXPECT_EQ(m_Recorder.calls.back(), std::make_pair(std::string("Grass.Wave.Speed"), 1.0f));
    // A minus key with no digits after it changes nothing on Enter, but the typed text is still
    // cleared.
    Press(VK_SUBTRACT);
    Press(VK_RETURN);
    EXPECT_EQ(Value("Grass.Wave.Speed"), 1.0f);
    EXPECT_EQ(Leaf("Grass.Wave.Speed")->GetValues()[0].GetTypedText(), "");
}

TEST_F(TuningEditor, StepsAndStepSize)
{
    Select("Grass.Wave.Speed");
    // The step 0.1 is held as exponent -1, so W adds 0.1 to 0.5.
    Press('W');
    EXPECT_FLOAT_EQ(Value("Grass.Wave.Speed"), 0.6f);
    Press('E');
    EXPECT_EQ(Leaf("Grass.Wave.Speed")->GetDescription().m_StepExponent, 0);
    // The step is now 1, so 0.6 - 1 = -0.4 is clamped to the minimum of 0.
    Press('S');
    EXPECT_EQ(Value("Grass.Wave.Speed"), 0.0f);
    Press('D');
    Press('D');
    EXPECT_EQ(Leaf("Grass.Wave.Speed")->GetDescription().m_StepExponent, -2);
}

TEST_F(TuningEditor, BoolStepsCountAnyNumberAwayFromZeroAsOn)
{
    Select("Flags.On");
    // One step down from off is -1, which is on.
    Press('S');
    EXPECT_EQ(Value("Flags.On"), 1.0f);
    Press('W');
    // 1 + 1 = 2 is also away from zero and comes back as 1, so W never turns an on value off.
    EXPECT_EQ(Value("Flags.On"), 1.0f);
    Press('S');
    EXPECT_EQ(Value("Flags.On"), 0.0f);
    Press('W');
    EXPECT_EQ(Value("Flags.On"), 1.0f);

    // With a minimum of 0 a step down from off stays off.
    ASSERT_TRUE(m_Tuning.ParseLine("Flags.Floor 0 <0, > (bool)", 2));
    Select("Flags.Floor");
    // The limits are applied before the on/off rule: 0 - 1 = -1 is first raised to 0, which reads
    // as off. The other way round, -1 would have become 1.
    Press('S');
    EXPECT_EQ(Value("Flags.Floor"), 0.0f);
}

TEST(TuningBools, LoadedNumbersStayUntilSetAndReadOnByTheirSize)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText(
        "Flags.Negative -1 (bool)\r\nFlags.Big 3 (bool)\r\nFlags.Tiny -0.00000000001 (bool)\r\n", 2));
    // The tiny number is not zero but reads as off, so the test for on uses a small tolerance and
    // not an exact comparison.
    const struct
    {
        const char* path;
        float value;
        bool on;
        const char* shown;
    } cases[] = {{"Flags.Negative", -1.0f, true, "true"},
                 {"Flags.Big", 3.0f, true, "true"},
                 {"Flags.Tiny", -1e-11f, false, "false"}};
    for (const auto& c : cases)
    {
        TuningControl::CValue& value = tuning.GetLeaf(c.path)->GetValues()[0];
        // The constructor applies no rule: code reads the loaded number through its pointer.
        EXPECT_EQ(*tuning.GetValue(c.path), c.value) << c.path;
        EXPECT_EQ(value.GetLoaded(), c.value) << c.path;
        EXPECT_EQ(value.GetBool(), c.on) << c.path;
        EXPECT_EQ(value.ToString(), c.shown) << c.path;
        // A loaded -1 or 3 must not count as an edit just because it is neither 0 nor 1.
        EXPECT_FALSE(value.IsModified()) << c.path;
        // The first clamp makes it 1 or 0.
        value.Clamp();
        EXPECT_EQ(value.GetFloat(), c.on ? 1.0f : 0.0f) << c.path;
    }
    TuningControl::CValue& negative = tuning.GetLeaf("Flags.Negative")->GetValues()[0];
    // Set applies the rule itself: -2 becomes 1. The step down after it starts from that 1 and
    // gives 0, where starting from -2 would have given -3 and stayed on.
    negative.Set(-2.0f);
    EXPECT_EQ(negative.GetFloat(), 1.0f);
    negative.Set(negative.GetFloat() - 1.0f);
    EXPECT_EQ(negative.ToString(), "false");
}

TEST(TuningValueText, AValueOfNoKnownTypeShowsNothingAndSaysWhere)
{
    // The value is handed this description's address, so the description is declared first and
    // outlives it.
    TuningControl::CDescription description;
    description.m_Type = 7;
    TuningControl::CValue value(1.0f, &description, false);
    // Capturing has to start before ToString, which writes the error line.
    TuningLogCapture log;
    EXPECT_EQ(value.ToString(), "");
    // The source file's name and the line error reports have always given, never a build machine's path.
    EXPECT_EQ(log.Count(" - Error in TuningValue.cpp, line 501\n"), 1u) << log.Text();
}

TEST_F(TuningEditor, NamedValuesCycle)
{
    Select("Flags.Mode");
    // 1.33 equals B, so the leaf shows names from the start.
    EXPECT_TRUE(Leaf("Flags.Mode")->IsShowNamed(0));
    Press('S'); // B -> A
    EXPECT_EQ(Value("Flags.Mode"), 1.0f);
    Press('S'); // A -> C, around the end
    EXPECT_EQ(Value("Flags.Mode"), 2.0f);
    Press('W'); // C -> A
    EXPECT_EQ(Value("Flags.Mode"), 1.0f);
    Press('N');
    EXPECT_FALSE(Leaf("Flags.Mode")->IsShowNamed(0));
    // With names off, W adds the plain step: 1 + 1 = 2. Cycling by name would have gone from A to
    // B, 1.33.
    Press('W');
    EXPECT_EQ(Value("Flags.Mode"), 2.0f);
    // No named values on this leaf: N cannot switch them on.
    Select("Camera.Fov");
    Press('N');
    EXPECT_FALSE(Leaf("Camera.Fov")->IsShowNamed(0));
}

TEST_F(TuningEditor, ShiftDeleteHidesOrRemoves)
{
    Select("Camera.Fov");
    m_bShift = true;
    // A scalar leaf is only commented out: it can still be looked up, but its row is gone, so the
    // selection has to move elsewhere.
    Press(VK_DELETE);
    m_bShift = false;
    EXPECT_TRUE(Leaf("Camera.Fov")->IsCommented());
    EXPECT_TRUE(m_Tuning.IsModified());
    EXPECT_NE(m_Tuning.GetSelectedPath(), "Camera.Fov");

    Select("Vec");
    // Element rows exist only while the vector is open, so it is opened before element 1 is
    // selected.
    Press(VK_TAB);
    Select("Vec", 1);
    EXPECT_EQ(m_Tuning.GetSelectedValueIndex(), 1);
    m_bShift = true;
    Press(VK_DELETE);
    EXPECT_EQ(CurrentValues(*Leaf("Vec")), std::vector<float>{1});
    Press(VK_DELETE); // the only value stays
    m_bShift = false;
    EXPECT_EQ(CurrentValues(*Leaf("Vec")), std::vector<float>{1});
    // Removing an element is reported under the vector's path, with no index.
    EXPECT_EQ(m_Recorder.calls.back().first, "Vec");
}

TEST_F(TuningEditor, InsertingVectorValues)
{
    Select("Vec");
    Press(VK_ADD); // closed: nothing
    EXPECT_EQ(Leaf("Vec")->GetValues().size(), 2u);
    Press(VK_TAB);
    Press(VK_ADD); // own row: at the front
    // A new value starts at 0 and becomes the selected one.
    EXPECT_EQ(CurrentValues(*Leaf("Vec")), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(m_Tuning.GetSelectedValueIndex(), 0);
    // Moves from the new element 0 to element 1, so the next insertion lands at index 2.
    Press('A');
    Press(VK_ADD); // after element 1
    EXPECT_EQ(CurrentValues(*Leaf("Vec")), (std::vector<float>{0, 1, 0, 2}));
    EXPECT_EQ(m_Tuning.GetSelectedValueIndex(), 2);
    EXPECT_TRUE(m_Tuning.IsModified());
}

TEST_F(TuningEditor, InsertAndEraseKeepTheFirstValuesAddressValid)
{
    float* first = m_Tuning.GetValue("Vec");
    // This compares addresses: GetFloat returns the same pointer as GetValue, and its default of 7
    // is not used because the leaf exists.
    ASSERT_EQ(m_Tuning.GetFloat("Vec", 7.0f), first);
    Select("Vec");
    Press(VK_TAB);

    // Many values after the first: the list grows far past whatever it held at first.
    Select("Vec", 0);
    // Each insertion goes after the selected element and selects the new one, so element 0 is
    // never displaced: 2 + 200 = 202 values.
    for (int i = 0; i < 200; ++i)
        Press(VK_ADD);
    ASSERT_EQ(Leaf("Vec")->GetValues().size(), 202u);
    EXPECT_EQ(m_Tuning.GetValue("Vec"), first);
    EXPECT_EQ(*first, 1.0f);
    // Writing through it still reaches the leaf.
    *first = 5.0f;
    EXPECT_EQ(Leaf("Vec")->GetValues()[0].GetFloat(), 5.0f);

    // A value in front: the address reads the value that now stands first, as a new request gives it.
    Select("Vec");
    // On the vector's own row the insertion goes to the front. The address belongs to the first
    // position, not to a particular number, so it now reads 0 and the 5 is at index 1.
    Press(VK_ADD);
    ASSERT_EQ(CurrentValues(*Leaf("Vec"))[0], 0.0f);
    ASSERT_EQ(CurrentValues(*Leaf("Vec"))[1], 5.0f);
    EXPECT_EQ(m_Tuning.GetValue("Vec"), first);
    EXPECT_EQ(*first, 0.0f);

    // Erasing the first value itself leaves the address on the next one.
    Select("Vec", 0);
    m_bShift = true;
    // Erasing the front 0 brings the count from 203 back to 202 and moves the 5 into first place.
    Press(VK_DELETE);
    m_bShift = false;
    ASSERT_EQ(Leaf("Vec")->GetValues().size(), 202u);
    EXPECT_EQ(m_Tuning.GetValue("Vec"), first);
    EXPECT_EQ(*first, 5.0f);
    // And a later value erased leaves it alone.
    Select("Vec", 1);
    m_bShift = true;
    // 201 erasures are enough to leave one value; the presses beyond that show that the last one
    // cannot be removed.
    for (int i = 0; i < 250; ++i)
        Press(VK_DELETE);
    m_bShift = false;
    EXPECT_EQ(CurrentValues(*Leaf("Vec")), std::vector<float>{5.0f});
    *first = 9.0f;
    EXPECT_EQ(*m_Tuning.GetValue("Vec"), 9.0f);
}

TEST_F(TuningEditor, CtrlKeysFilterTheRows)
{
    // With the whole tree open, any row missing afterwards was hidden by the filter and not by a
    // closed branch.
    Press(VK_F5);
    // Key codes give capitals only, yet the text finds "Grass.Wave", so case in the names does not
    // matter.
    CtrlType("GRASS.WAVE");
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "GRASS.WAVE");
    EXPECT_EQ(VisibleLeaves(), (std::vector<std::string>{"Grass.Wave.Speed", "Grass.Wave.Height"}));

    // Delete without Shift clears the filter; with Shift it would act on the selected row.
    Press(VK_DELETE);
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "");
    CtrlType("GRASS.");
    // A closing dot with nothing after it accepts whatever lies under Grass.
    EXPECT_EQ(VisibleLeaves(), (std::vector<std::string>{"Grass.Wave.Speed", "Grass.Wave.Height", "Grass.Density"}));

    Press(VK_DELETE);
    Press(VK_F6);
    // Matching branches open through the filter even when closed.
    CtrlType("ROTATION.SPEED");
    EXPECT_EQ(VisibleLeaves(), (std::vector<std::string>{"Camera.Rotation.Speed"}));
    EXPECT_TRUE(m_Tuning.GetRoot().FindChildBranch("Camera")->IsOpen());

    Press(VK_DELETE);
    m_bCtrl = true;
    // VK_F1 and 'p' share one code, and Ctrl makes the editor read it as a character.
    Press(VK_F1); // 'p' as a character: no upper-cased name holds it
    m_bCtrl = false;
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "p");
    EXPECT_TRUE(VisibleLeaves().empty());
    // With no matching row left, the selection falls back to the root.
    EXPECT_EQ(m_Tuning.GetSelectedNode(), &m_Tuning.GetRoot());

    Press(VK_DELETE);
    Press(VK_F5);
    CtrlType(".");
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), ".");
    // A lone dot is kept as text but hides nothing: these are the nine leaves F5 shows without a
    // filter.
    EXPECT_EQ(VisibleLeaves().size(), 9u);

    // False means the text was not taken as given; the repaired form, with the double dot reduced
    // to one, is stored all the same.
    EXPECT_FALSE(m_Tuning.GetFilter().SetText("A..B"));
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "A.B");
    EXPECT_EQ(m_Tuning.GetFilter().GetWords(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(TuningEditor, BackspaceKeepsTheSelectedNode)
{
    Press(VK_F5);
    CtrlType("GRASS.D");
    Select("Grass.Density");
    // The shorter filter brings the Wave rows back above Density, so its row number changes. The
    // selection has to follow the node and not the number.
    Press(VK_BACK);
    EXPECT_EQ(m_Tuning.GetFilter().GetText(), "GRASS.");
    EXPECT_EQ(m_Tuning.GetSelectedPath(), "Grass.Density");
}

TEST_F(TuningEditor, EditsHiddenByTheFilterStillCountForSaving)
{
    Select("Camera.Fov");
    Press('W');
    EXPECT_TRUE(m_Tuning.IsModified());
    m_Tuning.GetFilter().SetText("GRASS.");
    EXPECT_FALSE(Leaf("Camera.Fov")->GetFilterMatch());
    // The search for changes covers the whole tree whatever the filter hides; otherwise an edit to
    // Camera.Fov could be lost on saving.
    EXPECT_TRUE(m_Tuning.GetRoot().IsModified());
    EXPECT_TRUE(m_Tuning.IsModified());
}

TEST_F(TuningEditor, FlagsToggle)
{
    EXPECT_TRUE(m_Tuning.GetDetails());
    Press('I');
    EXPECT_FALSE(m_Tuning.GetDetails());
    Press('Z');
    // EnableBackground is not in the loaded text and starts out off.
    EXPECT_EQ(Value("Tuning.EnableBackground"), 1.0f);
    Press('Z');
    EXPECT_EQ(Value("Tuning.EnableBackground"), 0.0f);
    EXPECT_TRUE(m_Recorder.calls.empty());
}

TEST(TuningTree, ClampAndFilterRules)
{
    TuningControl tuning;
    struct Case
    {
        const char* line;
        float set;
        float expected;
    };
    // In the second case the limits are reversed: 0 is raised to 2 and then lowered to 1, so the
    // maximum is applied last and wins.
    for (Case c : {Case{"V 0 <0, 1>", 5, 1}, Case{"V 0 <2, 1>", 0, 1}, Case{"V 0 <0, >", -3, 0},
                   Case{"V 0 (bool)", 0.5f, 1}, Case{"V 0 (bool)", 1e-11f, 0}, Case{"V 0 (bool)", -2, 1}})
    {
        // Every case reads the same leaf V again, and its limits and type replace the earlier
        // ones: the last -2 becomes 1 although an earlier line had a minimum of 0. The value is
        // therefore fetched after parsing.
        ASSERT_TRUE(tuning.ParseLine(c.line, 2));
        TuningControl::CValue& value = tuning.GetLeaf("V")->GetValues()[0];
        value.Set(c.set);
        EXPECT_EQ(value.GetFloat(), c.expected) << c.line << " " << c.set;
    }

    ASSERT_TRUE(tuning.ParseLine("Camera.Rotation.X 1", 2));
    ASSERT_TRUE(tuning.ParseLine("Camera.Rotation.Y 1", 2));
    ASSERT_TRUE(tuning.ParseLine("Camera.Rot 1", 2));
    ASSERT_TRUE(tuning.ParseLine("Camera.Fov 1", 2));
    ASSERT_TRUE(tuning.ParseLine("Rotor 1", 2));
    TuningControl::CBranch& root = tuning.GetRoot();
    root.ClearFilterOpened();
    // The words are matched level by level from the root: CAM on Camera, then ROT one level below.
    // Rotation takes both words, so X and Y under it match whatever their names. Fov fails on ROT,
    // and Rotor fails because its first level lacks CAM.
    root.MarkFilterMatches({"CAM", "ROT"});
    EXPECT_TRUE(tuning.GetLeaf("Camera.Rotation.X")->GetFilterMatch());
    EXPECT_TRUE(tuning.GetLeaf("Camera.Rotation.Y")->GetFilterMatch());
    EXPECT_TRUE(tuning.GetLeaf("Camera.Rot")->GetFilterMatch());
    EXPECT_FALSE(tuning.GetLeaf("Camera.Fov")->GetFilterMatch());
    EXPECT_FALSE(tuning.GetLeaf("Rotor")->GetFilterMatch());
    EXPECT_TRUE(root.FindChildBranch("Camera")->IsFilterOpened());

    // A branch whose leaves are all commented counts as commented; the root never does.
    tuning.GetRoot().FindChildBranch("Camera")->MarkCommented();
    EXPECT_TRUE(root.FindChildBranch("Camera")->IsCommented());
    // A commented branch loses its own row as well as those of its leaves.
    EXPECT_EQ(root.FindChildBranch("Camera")->GetRowCount(), 0);
    root.MarkCommented();
    EXPECT_FALSE(root.IsCommented());
}
