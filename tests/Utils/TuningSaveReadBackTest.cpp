// What the editor saves must read back: numbers past the float range, names the grammar has no room for, and lines
// longer than the reader takes at once.
#include "TuningTestSupport.h"

#include "Engine/TuningDescription.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace
{
// Loads or builds a small tree of tuning values, saves it, and checks the exact bytes written as
// well as what a fresh control makes of them. Most tests pass their expectations as a callback to
// SaveAndReadBack, so one set of checks runs on a line-by-line load, a checked load and a resource
// load. Many trees end in a leaf Z.After holding 7, which shows that an awkward line did not stop
// the ones behind it. Log text is captured around saves and loads, because a left-out line must be
// reported once and a saved file must load in silence.
class TuningSaveReadBack : public testing::Test
{
  protected:
    // Every test gets a directory of its own, so tests neither read nor overwrite each other's
    // files. For the row named Value the '/' becomes '_', giving
    // "tuning_readback_ReadAsTheLargestFloatAndReadBackAfterSaving_Value".
    void SetUp() override
    {
        m_Dir = std::string("tuning_readback_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterised names hold a '/'.
        std::replace(m_Dir.begin(), m_Dir.end(), '/', '_');
        // The result is ignored because the call fails when an earlier run has already made the
        // directory, and that is fine here.
        CreateDirectoryA(m_Dir.c_str(), nullptr);
        // The empty suffix is the values file itself. The temporary file and the five backups go
        // as well, so nothing from an earlier run can be mistaken for this run's output.
        for (const char* suffix : {"", ".tmp", ".bak1", ".bak2", ".bak3", ".bak4", ".bak5"})
            DeleteFileA((Name() + suffix).c_str());
    }
    std::string Name() const { return m_Dir + "\\values.txt"; }

    // Saves, then reads the file back the three ways a saved file is read: from disk line by line, checked, and as
    // the resource a build embeds. Each must take every line; `check` runs on each result.
    void SaveAndReadBack(TuningControl& tuning, const std::function<void(TuningControl&)>& check)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(tuning.SaveValues(Name()));
        const std::string saved = ReadBytes(Name());
        // This searches the whole text, paths included, so a saved leaf with "inf" or "nan" in
        // lower case in its name would fail here too.
        EXPECT_EQ(saved.find("inf"), std::string::npos) << saved;
        EXPECT_EQ(saved.find("nan"), std::string::npos) << saved;

        // Opened after the save, so what the save logs about left-out lines does not count against
        // the loads. It stays open while `check` runs, so the callbacks have to be quiet as well.
        TuningLogCapture log;
        TuningControl fromDisk;
        EXPECT_TRUE(fromDisk.LoadFile(Name(), 0, 2));
        check(fromDisk);
        TuningControl checked;
        EXPECT_TRUE(checked.LoadFileChecked(Name(), 2));
        check(checked);
        TuningControl fromResource;
        // The reader holds `saved` by reference. That works because `saved` is declared before
        // `fromResource` and so outlives it.
        fromResource.SetResourceReader([&saved](std::uint16_t, std::string& bytes) {
            bytes = saved;
            return true;
        });
        // No test writes absent.txt, so the values can only come from the reader set above, which
        // ignores the id it is given.
        EXPECT_TRUE(fromResource.LoadFile(m_Dir + "\\absent.txt", 108, 2));
        check(fromResource);
        EXPECT_EQ(log.Text(), "");
    }

    std::string m_Dir;
};

// Exists is asked first because GetLeaf creates a leaf that is missing, which would hide that a
// line was never read.
TuningControl::CLeaf* FindLeaf(TuningControl& tuning, const std::string& path)
{
    return tuning.Exists(path) ? tuning.GetLeaf(path) : nullptr;
}

// The first value, NaN for a leaf that is missing.
float FirstValue(TuningControl& tuning, const std::string& path)
{
    // NaN compares unequal to every number, so an EXPECT_EQ on the result fails for a missing or
    // empty leaf, even where 0 is expected.
    TuningControl::CLeaf* leaf = FindLeaf(tuning, path);
    return leaf && !leaf->GetValues().empty() ? leaf->GetValues()[0].GetFloat() : NAN;
}

// One row of the table below: a line for the leaf A.V and what must be read from it. `min` and
// `max` are compared only when their flag is set, so they are 0 in the other rows.
struct OutOfRangeCase
{
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // letters, digits and "_".
    const char* name;
    // Has no line end; the test adds CR LF and the Z.After line.
    const char* line;
    std::vector<float> values;
    bool hasMin;
    float min;
    bool hasMax;
    float max;
    // The numbers of the named values in the order they stand on the line. Their names are not
    // compared.
    std::vector<float> named;
};

// GoogleTest finds this through the argument's namespace and shows the line in its messages
// instead of the bytes of the struct.
void PrintTo(const OutOfRangeCase& c, std::ostream* out)
{
    *out << c.line;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one TuningSaveReadBack already has.
class TuningOutOfRangeNumbers : public TuningSaveReadBack, public testing::WithParamInterface<OutOfRangeCase>
{
};

// The reader's numbers are doubles; beyond the float range they become the largest float of their sign.
void ExpectAsRead(TuningControl& tuning, const OutOfRangeCase& c)
{
    TuningControl::CLeaf* leaf = FindLeaf(tuning, "A.V");
    ASSERT_NE(leaf, nullptr);
    // Exact comparison is meant: an out-of-range number must be FLT_MAX itself, not something near
    // it. -0 equals 0 here, so the sign of a zero is not tested.
    EXPECT_EQ(CurrentValues(*leaf), c.values);
    const TuningControl::CDescription& d = leaf->GetDescription();
    EXPECT_EQ(d.m_bHasMin, c.hasMin);
    EXPECT_EQ(d.m_bHasMax, c.hasMax);
    if (c.hasMin)
    {
        EXPECT_EQ(d.m_Min, c.min);
    }
    if (c.hasMax)
    {
        EXPECT_EQ(d.m_Max, c.max);
    }
    std::vector<float> named;
    for (const TuningControl::CNamedValue& n : d.m_NamedValues)
        named.push_back(n.m_Value);
    EXPECT_EQ(named, c.named);
    // The line after it was read too.
    EXPECT_EQ(FirstValue(tuning, "Z.After"), 7.0f);
}
} // namespace

// The same expectations run on the parsed text and on each load after saving, so a number clamped
// on reading must also survive being written in full and parsed again.
TEST_P(TuningOutOfRangeNumbers, ReadAsTheLargestFloatAndReadBackAfterSaving)
{
    const OutOfRangeCase& c = GetParam();
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText(std::string(c.line) + "\r\nZ.After 7\r\n", 2));
    ExpectAsRead(tuning, c);
    // Access marks a leaf as requested, as code that uses the value would. GetValues covers both
    // the single-value and the vector rows.
    tuning.GetValues("A.V");
    tuning.GetValue("Z.After");
    SaveAndReadBack(tuning, [&c](TuningControl& back) { ExpectAsRead(back, c); });
}

// FLT_MAX is about 3.4e38, so 1e39 fits a double but not a float, while 1e400 is past the double
// range of about 1.8e308 too. 0e400 stays 0 however large its exponent. In the last row the word
// "inf" gives 0 and the 1e39 behind it is still read.
INSTANTIATE_TEST_SUITE_P(
    Lines, TuningOutOfRangeNumbers,
    testing::Values(
        OutOfRangeCase{"Value", "A.V 1e39", {FLT_MAX}, false, 0, false, 0, {}},
        OutOfRangeCase{"NegativeValue", "A.V -1e39", {-FLT_MAX}, false, 0, false, 0, {}},
        OutOfRangeCase{"VectorValues", "A.V[] 1e39; 2; -1e39", {FLT_MAX, 2, -FLT_MAX}, false, 0, false, 0, {}},
        OutOfRangeCase{"Range", "A.V 1 <-1e39, 1e39>", {1}, true, -FLT_MAX, true, FLT_MAX, {}},
        OutOfRangeCase{
            "NamedValues", "A.V 1 {Big = 1e39} {Small = -1e39}", {1}, false, 0, false, 0, {FLT_MAX, -FLT_MAX}},
        OutOfRangeCase{"BeyondTheDoubleRange",
                       "A.V[] 1e400; -1e400; 0e400; -0e999",
                       {FLT_MAX, -FLT_MAX, 0, 0},
                       false,
                       0,
                       false,
                       0,
                       {}},
        OutOfRangeCase{"FirstInfStillReadsAsZero", "A.V[] inf; 1e39", {0, FLT_MAX}, false, 0, false, 0, {}}),
    [](const testing::TestParamInfo<OutOfRangeCase>& info) { return std::string(info.param.name); });

// Drives the editor by key codes. Steps and typed entries are two separate ways to get past the
// float range, and each is tried in both directions.
TEST_F(TuningSaveReadBack, EditorStepsAndTypedNumbersStayWithinTheFloatRange)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText("Tuning.EnableDraw 1\r\n"
                                    "A.Up 3e38 1e38\r\n"
                                    "A.Down -3e38 1e38\r\n"
                                    "A.Typed 0\r\n"
                                    "A.Negative 0\r\n"
                                    "Z.After 7\r\n",
                                    2));
    // Reports each key as up, so the outcome does not depend on what is held down on the machine
    // running the test.
    tuning.SetKeyStateReader([](int) { return false; });
    // Virtual key codes of letters and digits equal their upper-case ASCII codes, so `keys` must
    // be upper case: 'w' is 0x77, which is VK_F8. The minus sign has a code of its own.
    const auto press = [&tuning](const std::string& keys) {
        for (char c : keys)
            tuning.OnKey(c == '-' ? VK_OEM_MINUS : static_cast<unsigned char>(c));
    };
    tuning.SelectPath({"A", "Up"}, -1);
    ASSERT_EQ(tuning.GetSelectedPath(), "A.Up");
    // 3e38 plus a step of 1e38 is 4e38, above FLT_MAX, so the first press must stop at the limit
    // and the second must leave it there.
    press("WW");
    tuning.SelectPath({"A", "Down"}, -1);
    press("S");
    tuning.SelectPath({"A", "Typed"}, -1);
    // A 1 and 45 zeros is 1e45, far beyond a float. Return ends the entry before the next leaf is
    // selected.
    press("1" + std::string(45, '0'));
    tuning.OnKey(VK_RETURN);
    tuning.SelectPath({"A", "Negative"}, -1);
    press("-1" + std::string(45, '0'));
    tuning.OnKey(VK_RETURN);

    const auto expect = [](TuningControl& t) {
        for (const auto& [path, value] : std::vector<std::pair<std::string, float>>{
                 {"A.Up", FLT_MAX}, {"A.Down", -FLT_MAX}, {"A.Typed", FLT_MAX}, {"A.Negative", -FLT_MAX}})
        {
            EXPECT_EQ(FirstValue(t, path), value) << path;
        }
        EXPECT_EQ(FirstValue(t, "Z.After"), 7.0f);
    };
    // Checked before saving too, so a limit missed by the editor is told apart from one applied
    // only while writing or reading.
    expect(tuning);
    tuning.GetValue("Z.After");
    SaveAndReadBack(tuning, expect);
    // The space at the end shows that the number stops after ten decimals and that another field
    // follows it on the line.
    EXPECT_NE(ReadBytes(Name()).find("A.Up 340282346638528859811704183484516925440.0000000000 "), std::string::npos);
}

// Values are written with ten decimals, so a step of 1e-11 would come out as 0.0000000000. At the
// other end 1e39 does not fit a float, which makes 38 the largest exponent.
TEST_F(TuningSaveReadBack, FinerStepsThanTheFileCanWriteStopAtOneTenBillionth)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText("Tuning.EnableDraw 1\r\nA.Fine 1\r\nA.Coarse 1\r\n", 2));
    tuning.SetKeyStateReader([](int) { return false; });
    tuning.SelectPath({"A", "Fine"}, -1);
    // Counted from a step of 1, exponent 0, ten presses reach -10 and the last two test the stop.
    // The forty presses below pass 38 in the same way.
    for (int i = 0; i < 12; ++i)
        tuning.OnKey('D');
    tuning.SelectPath({"A", "Coarse"}, -1);
    for (int i = 0; i < 40; ++i)
        tuning.OnKey('E');
    tuning.GetValue("A.Fine");
    tuning.GetValue("A.Coarse");
    const auto expect = [](TuningControl& t) {
        EXPECT_EQ(FindLeaf(t, "A.Fine")->GetDescription().m_StepExponent, -10);
        EXPECT_EQ(FindLeaf(t, "A.Coarse")->GetDescription().m_StepExponent, 38);
    };
    expect(tuning);
    SaveAndReadBack(tuning, expect);
    EXPECT_NE(ReadBytes(Name()).find("A.Fine 1.0000000000 0.0000000001\r\n"), std::string::npos);
}

// The text is already in the form the writer uses, so loading and saving must give it back byte
// for byte. The second number is the float nearest to 1e38, printed in full. Named values carry
// six decimals where the others carry ten.
TEST_F(TuningSaveReadBack, InRangeExtremesKeepTheirBytes)
{
    const std::string text = "A.Max 340282346638528859811704183484516925440.0000000000 "
                             "99999996802856924650656260769173209088.0000000000 "
                             "<-340282346638528859811704183484516925440.0000000000, "
                             "340282346638528859811704183484516925440.0000000000>\r\n"
                             "A.Min -340282346638528859811704183484516925440.0000000000 0.0000000001 "
                             "{Big = 340282346638528859811704183484516925440.000000}\r\n";
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadFromText(text, 2));
    tuning.GetValue("A.Max");
    tuning.GetValue("A.Min");
    ASSERT_TRUE(tuning.SaveValues(Name()));
    EXPECT_EQ(ReadBytes(Name()), text);
}

// Mixes readable and unreadable paths, so the good ones on either side of a bad one must still be
// saved. A path part may start with a digit, as in 9.digits_0.
TEST_F(TuningSaveReadBack, NamesTheFileCannotHoldGetNoLineAndOneLogLine)
{
    TuningControl tuning;
    *tuning.GetValue("Good.First") = 1;
    *tuning.GetValue("A..B") = 2;
    *tuning.GetValue("Good.bad-name") = 3;
    *tuning.GetValue("Sp ace.x") = 4;
    *tuning.GetValue(".Lead") = 5;
    *tuning.GetValue("Trail.") = 6;
    *tuning.GetValue("Good.Last_1") = 7;
    *tuning.GetValue("9.digits_0") = 8;
    // Made as asked: A..B is a branch A, a branch with the empty name and a leaf B.
    TuningControl::CBranch* a = tuning.GetRoot().FindChildBranch("A");
    ASSERT_NE(a, nullptr);
    TuningControl::CBranch* empty = a->FindChildBranch("");
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty->FindChildLeaf("B"), nullptr);
    EXPECT_EQ(*tuning.GetValue("A..B"), 2.0f);
    // Open lines and the selection line would name them too.
    a->SetOpen(true);
    // The open branch with the empty name gets no line of its own and no second log line. Its
    // parent A has a readable name and so keeps "%A".
    empty->SetOpen(true);
    tuning.GetRoot().FindChildBranch("Sp ace")->SetOpen(true);
    tuning.GetRoot().FindChildBranch("Good")->SetOpen(true);
    tuning.GetRoot().SetOpen(true);
    tuning.SelectPath({"A", "", "B"}, -1);
    ASSERT_EQ(tuning.GetSelectedPath(), "A..B");

    TuningLogCapture log;
    ASSERT_TRUE(tuning.SaveValues(Name()));
    EXPECT_EQ(ReadBytes(Name()), "Good.First 1.0000000000\r\n"
                                 "Good.Last_1 7.0000000000\r\n"
                                 "9.digits_0 8.0000000000\r\n"
                                 "%Good \r\n"
                                 "%A \r\n");
    // One line for each place the names stop being readable: a whole branch counts once.
    EXPECT_EQ(log.Count("FAILED to save"), 5u) << log.Text();
    // The quotes are part of the search, so "''" finds only an empty path: the nameless branch
    // that ".Lead" makes under the root.
    for (const char* path : {"'A.'", "'Good.bad-name'", "'Sp ace'", "''", "'Trail.'"})
        EXPECT_EQ(log.Count(path), 1u) << path << "\n" << log.Text();

    SaveAndReadBack(tuning, [](TuningControl& back) {
        EXPECT_EQ(FirstValue(back, "Good.First"), 1.0f);
        EXPECT_EQ(FirstValue(back, "Good.Last_1"), 7.0f);
        EXPECT_EQ(FirstValue(back, "9.digits_0"), 8.0f);
        EXPECT_TRUE(back.GetRoot().FindChildBranch("Good")->IsOpen());
        // "%A" is in the file, but no value below A was saved, and the line alone does not create
        // the branch. That leaves Good and 9, the two branches counted next.
        EXPECT_EQ(back.GetRoot().FindChildBranch("A"), nullptr);
        EXPECT_EQ(back.GetRoot().GetBranches().size(), 2u);
    });
}

TEST_F(TuningSaveReadBack, LinesLongerThanTheReaderTakesAtOnceAreLeftOutAndLogged)
{
    TuningControl tuning;
    // With " 1.0000000000" this line is 1,021 characters, 1,023 with its CR LF: the longest the reader takes whole.
    const std::string fits(1008, 'L');
    // One character more gives 1,009 + 13 + 2 = 1,024 with the line end, just past the limit.
    const std::string tooLong(1009, 'M');
    *tuning.GetValue(fits) = 1;
    *tuning.GetValue(tooLong) = 2;
    // A vector the editor grew to 100 values: about 1,400 characters.
    TuningControl::CLeaf* vector = tuning.GetLeaf("Vec", true);
    // Marks the vector as requested. It starts with one value, so the 99 inserts below make 100.
    tuning.GetValues("Vec");
    for (int i = 0; i < 99; ++i)
        vector->InsertValue(0);
    for (TuningControl::CValue& value : vector->GetValues())
        value.Set(1.5f);
    vector->SetOpen(true);
    *tuning.GetValue("Z.After") = 7;
    // Selected, so its selection line would be too long as well.
    const std::string selected(1030, 'S');
    *tuning.GetValue(selected) = 3;
    tuning.GetRoot().SetOpen(true);
    tuning.SelectPath({selected}, -1);
    ASSERT_EQ(tuning.GetSelectedPath(), selected);

    TuningLogCapture log;
    ASSERT_TRUE(tuning.SaveValues(Name()));
    // Branches are written before the root's own leaves.
    const std::string expected = "Z.After 7.0000000000\r\n" + fits + " 1.0000000000\r\n";
    EXPECT_EQ(ReadBytes(Name()), expected);
    // One each for the M name, the S name and Vec. Being selected does not earn the S name a
    // second log line.
    EXPECT_EQ(log.Count("FAILED to save"), 3u) << log.Text();
    // The long names are looked for by their length, while Vec, whose name is short, is looked for
    // by its path.
    EXPECT_EQ(log.Count("(1009 characters)"), 1u) << log.Text();
    EXPECT_EQ(log.Count("(1030 characters)"), 1u) << log.Text();
    EXPECT_EQ(log.Count("'Vec'"), 1u) << log.Text();

    SaveAndReadBack(tuning, [&fits, &tooLong](TuningControl& back) {
        EXPECT_EQ(FirstValue(back, fits), 1.0f);
        EXPECT_EQ(FindLeaf(back, tooLong), nullptr);
        EXPECT_EQ(FirstValue(back, "Z.After"), 7.0f);
    });
}

// An infinity has a nearest float and is saved as the limit of its sign. A NaN has none, so its
// leaf is left out and logged.
TEST_F(TuningSaveReadBack, InfinitiesAndNaNsCodeWroteAreNeverSaved)
{
    TuningControl tuning;
    // Code may write through the address it was given, or set a value.
    *tuning.GetValue("Code.Up") = INFINITY;
    *tuning.GetValue("Code.Down") = -INFINITY;
    *tuning.GetValue("Code.NaN") = NAN;
    tuning.GetValue("Code.Set");
    // Set limits the value at once, as the next line shows before any save. A write through the
    // pointer passes it by, so Code.Up and Code.Down are limited only when they are saved.
    tuning.GetLeaf("Code.Set")->GetValues()[0].Set(-INFINITY);
    EXPECT_EQ(*tuning.GetValue("Code.Set"), -FLT_MAX);
    *tuning.GetValue("Z.After") = 7;

    TuningLogCapture log;
    ASSERT_TRUE(tuning.SaveValues(Name()));
    EXPECT_EQ(ReadBytes(Name()), "Code.Up 340282346638528859811704183484516925440.0000000000\r\n"
                                 "Code.Down -340282346638528859811704183484516925440.0000000000\r\n"
                                 "Code.Set -340282346638528859811704183484516925440.0000000000\r\n"
                                 "Z.After 7.0000000000\r\n");
    EXPECT_EQ(log.Count("FAILED to save"), 1u) << log.Text();
    EXPECT_EQ(log.Count("'Code.NaN'"), 1u) << log.Text();

    SaveAndReadBack(tuning, [](TuningControl& back) {
        EXPECT_EQ(FirstValue(back, "Code.Up"), FLT_MAX);
        EXPECT_EQ(FirstValue(back, "Code.Down"), -FLT_MAX);
        EXPECT_EQ(FindLeaf(back, "Code.NaN"), nullptr);
        EXPECT_EQ(FirstValue(back, "Z.After"), 7.0f);
    });
}
