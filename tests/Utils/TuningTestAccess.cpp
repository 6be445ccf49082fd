// Reading values by path, bindings and their notification, redirection and removal.
#include "TuningTestSupport.h"

#include "Engine/TuningBindings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// Checks how values are reached by path and how handlers bound to those paths are called, moved
// and removed. A binding calls its handler once while it is being added, so the tests either clear
// their counters afterwards or include that call in the expected number. After that, handlers run
// only through the notify calls or when a redirect moves them; writing through a value's pointer
// calls nobody. Changes made by a handler in the middle of a notification are covered too:
// bindings added then wait for the next one, and removed ones are skipped.
struct Recorder : TuningControl::CChangeHandler
{
    void OnTuningValueChanged(const std::string& path, const float& value) override { calls.emplace_back(path, value); }
    std::vector<std::pair<std::string, float>> calls;
};
} // namespace

// The default is used only when the leaf is created. The second call passes 9 and still gets the
// same address and 0.25.
TEST(TuningAccess, GetFloatCreatesWithDefaultOnce)
{
    TuningControl tuning;
    EXPECT_FALSE(tuning.Exists("Fog.Density"));
    float* value = tuning.GetFloat("Fog.Density", 0.25f);
    EXPECT_EQ(*value, 0.25f);
    TuningControl::CLeaf* leaf = tuning.GetRoot().FindLeafByPath({"Fog", "Density"});
    ASSERT_NE(leaf, nullptr);
    // The loaded value stays 0 since no file supplied one. Against it the default 0.25 counts as a
    // change, which is why IsModified is true below.
    EXPECT_EQ(leaf->GetValues()[0].GetLoaded(), 0.0f);
    EXPECT_TRUE(leaf->GetValues()[0].IsRequested());
    EXPECT_EQ(leaf->GetDescription().m_StepExponent, 0);
    EXPECT_EQ(leaf->GetDescription().m_PrecisionExponent, -5);
    // A default that differs from 0 counts as a change to save.
    EXPECT_TRUE(tuning.IsModified());

    float* again = tuning.GetFloat("Fog.Density", 9.0f);
    EXPECT_EQ(again, value);
    EXPECT_EQ(*again, 0.25f);
    // Writes through the pointer reach the tree.
    *value = 3.0f;
    EXPECT_EQ(*tuning.GetValue("Fog.Density"), 3.0f);
}

TEST(TuningAccess, GetLeafAndOddPaths)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.ParseLine("S.T 4", 2));
    // The flag only shapes a leaf that has to be created: S.T already holds a single value and
    // stays that way, while S.U is new and becomes a vector with one 0.
    EXPECT_FALSE(tuning.GetLeaf("S.T", true)->IsVector());
    TuningControl::CLeaf* created = tuning.GetLeaf("S.U", true);
    EXPECT_TRUE(created->IsVector());
    EXPECT_EQ(CurrentValues(*created), std::vector<float>{0});

    tuning.GetValue("A..B");
    // Two dots in a row give an empty part, which is kept as a branch with an empty name instead
    // of being dropped.
    TuningControl::CBranch* empty = tuning.GetRoot().FindBranchByPath({"A", ""});
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty->FindChildLeaf("B"), nullptr);
    // A leaf may share its name with a sibling branch.
    tuning.GetValue("A");
    EXPECT_NE(tuning.GetRoot().FindChildLeaf("A"), nullptr);
    EXPECT_NE(tuning.GetRoot().FindChildBranch("A"), nullptr);
}

// A line starting with "#" loads its value but marks the leaf as commented. Access by path clears
// that mark.
TEST(TuningAccess, AccessUncommentsAndRequests)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.ParseLine("#A.B 2", 2));
    TuningControl::CLeaf* leaf = tuning.GetRoot().FindLeafByPath({"A", "B"});
    EXPECT_TRUE(leaf->IsCommented());
    EXPECT_FALSE(leaf->GetValues()[0].IsRequested());
    EXPECT_EQ(*tuning.GetValue("A.B"), 2.0f);
    EXPECT_FALSE(leaf->IsCommented());
    EXPECT_TRUE(leaf->GetValues()[0].IsRequested());

    ASSERT_TRUE(tuning.ParseLine("#V.W[] 1; 2; 3", 2));
    // One call marks every element of the vector as requested, not just the first.
    EXPECT_EQ(tuning.GetValues("V.W"), (std::vector<float>{1, 2, 3}));
    for (const TuningControl::CValue& value : tuning.GetRoot().FindLeafByPath({"V", "W"})->GetValues())
        EXPECT_TRUE(value.IsRequested());

    ASSERT_TRUE(tuning.ParseLine("#C.D 5", 2));
    // GetCValue clears the comment mark but, unlike GetValue, does not count as a request. The
    // default 1 is ignored because the line already gave 5.
    TuningControl::CValue* cvalue = tuning.GetCValue("C.D", 1.0f);
    EXPECT_EQ(cvalue->GetFloat(), 5.0f);
    EXPECT_FALSE(cvalue->IsRequested());
    EXPECT_FALSE(tuning.GetRoot().FindLeafByPath({"C", "D"})->IsCommented());
}

// Each handler gets its values in the order of its paths, whatever order the leaves have in the
// tree, and repeating a path repeats its value.
TEST(TuningAccess, BindingsAreCalledAtOnce)
{
    TuningControl tuning;
    ASSERT_TRUE(tuning.ParseLine("#P.A 1", 2));
    ASSERT_TRUE(tuning.ParseLine("P.B 2", 2));
    std::vector<float> got;
    tuning.AddCallback1("P.A", [&](float a) { got = {a}; });
    EXPECT_EQ(got, std::vector<float>{1});
    EXPECT_FALSE(tuning.GetRoot().FindLeafByPath({"P", "A"})->IsCommented());
    tuning.AddCallback2("P.A", "P.B", [&](float a, float b) { got = {a, b}; });
    EXPECT_EQ(got, (std::vector<float>{1, 2}));
    // P.Z does not exist yet, so the binding creates it and passes 0.
    tuning.AddCallback4("P.B", "P.A", "P.B", "P.Z", [&](float a, float b, float c, float d) { got = {a, b, c, d}; });
    EXPECT_EQ(got, (std::vector<float>{2, 1, 2, 0}));
    tuning.AddCallback5("P.A", "P.B", "P.A", "P.B", "P.A", [&](float a, float b, float c, float d, float e) {
        got = {a, b, c, d, e};
    });
    EXPECT_EQ(got, (std::vector<float>{1, 2, 1, 2, 1}));
}

TEST(TuningAccess, MultiPathBindingCreatesLeavesBackToFront)
{
    TuningControl tuning;
    int calls = 0;
    std::vector<float> got;
    tuning.AddCallback3("G.P1", "G.P2", "G.P3", [&](float a, float b, float c) {
        ++calls;
        got = {a, b, c};
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, (std::vector<float>{0, 0, 0}));
    // The leaves are made from the last path to the first, and the branch lists them in the order
    // they were made.
    EXPECT_EQ(LeafNames(*tuning.GetRoot().FindChildBranch("G")), (std::vector<std::string>{"P3", "P2", "P1"}));

    *tuning.GetValue("G.P2") = 5;
    // The write above changes the tree without calling anyone, so the handler sees the 5 only
    // through this call.
    tuning.NotifyCallbacks("G.P2");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(got, (std::vector<float>{0, 5, 0}));
    // Stored once per path, so notifying all calls it three times.
    tuning.NotifyAllCallbacks();
    // One call from binding, one for G.P2 and three from notifying everything: 1 + 1 + 3 = 5.
    EXPECT_EQ(calls, 5);
}

// An entry is stored for each path given, even when both are the same, so a single notification of
// X finds two.
TEST(TuningAccess, SamePathTwiceIsCalledTwice)
{
    TuningControl tuning;
    int calls = 0;
    tuning.AddCallback2("X", "X", [&](float, float) { ++calls; });
    calls = 0;
    tuning.NotifyCallbacks("X");
    EXPECT_EQ(calls, 2);
}

// A handler with one path gets the number passed in, here 9. A handler with two paths has all its
// values read from the tree, where N.A is still 4.
TEST(TuningAccess, NotifyValueChangedPassesValueToSinglePathHandlers)
{
    TuningControl tuning;
    Recorder recorder;
    tuning.SetChangeHandler(&recorder);
    float single = -1, first = -1;
    tuning.AddCallback1("N.A", [&](float a) { single = a; });
    tuning.AddCallback2("N.A", "N.B", [&](float a, float) { first = a; });
    *tuning.GetValue("N.A") = 4;
    tuning.NotifyValueChanged("N.A", 9);
    EXPECT_EQ(single, 9.0f);
    EXPECT_EQ(first, 4.0f);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0], std::make_pair(std::string("N.A"), 9.0f));
    // NotifyCallbacks reads the tree instead and leaves the change handler out.
    tuning.NotifyCallbacks("N.A");
    EXPECT_EQ(single, 4.0f);
    EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST(TuningAccess, RedirectMovesSinglePathBindings)
{
    TuningControl tuning;
    // Only the target for "a" exists beforehand. The target for "b" has to be created by the
    // redirect and therefore reports 0.
    ASSERT_TRUE(tuning.ParseLine("BumpMaterials.a.Gloss 0.5", 2));
    std::vector<std::pair<int, float>> calls;
    tuning.AddCallback1("Scene.Materials.bump_a_1.Gloss", [&](float v) { calls.emplace_back(1, v); });
    tuning.AddCallback1("Scene.Materials.bump_b_7.Gloss", [&](float v) { calls.emplace_back(2, v); });
    calls.clear();

    // A rule that matches no binding calls nobody and does not create its target.
    tuning.RedirectCallbacks("nothing.*", "X");
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(tuning.Exists("X"));

    // For Scene.Materials.bump_a_1.Gloss group 1 is "a" and group 2 is "Gloss", giving
    // BumpMaterials.a.Gloss. Each moved handler is called at once with the value found there, and
    // the leaf it left is commented out.
    tuning.RedirectCallbacks(R"(.*Materials\.[Bb]ump_(.+?)_.+\.(.+))", R"(BumpMaterials.\1.\2)");
    EXPECT_EQ(calls, (std::vector<std::pair<int, float>>{{1, 0.5f}, {2, 0.0f}}));
    EXPECT_TRUE(tuning.GetRoot().FindLeafByPath({"Scene", "Materials", "bump_a_1", "Gloss"})->IsCommented());
    EXPECT_TRUE(tuning.GetRoot().FindLeafByPath({"Scene", "Materials", "bump_b_7", "Gloss"})->IsCommented());
    EXPECT_TRUE(tuning.Exists("BumpMaterials.b.Gloss"));

    calls.clear();
    tuning.NotifyValueChanged("BumpMaterials.a.Gloss", 0.75f);
    EXPECT_EQ(calls, (std::vector<std::pair<int, float>>{{1, 0.75f}}));
    calls.clear();
    tuning.NotifyValueChanged("Scene.Materials.bump_a_1.Gloss", 1.0f);
    EXPECT_TRUE(calls.empty());
    // The rule stays in force after the move and also rewrites paths that were never bound. An
    // empty result means that no rule matched.
    EXPECT_EQ(tuning.ApplyRedirects("Scene.Materials.Bump_q_3.Spec"), "BumpMaterials.q.Spec");
    EXPECT_EQ(tuning.ApplyRedirects("Other"), "");
}

// The replacement is formatted the sed way: "&" is the whole path, a backslash and a digit a group (empty past the
// expression's groups), a backslash before anything else that character, and one left at the end nothing.
TEST(TuningAccess, RedirectReplacementFollowsSedFormatting)
{
    struct Case
    {
        const char* replacement;
        const char* expected;
    };
    // Every row rewrites Scene.a.b, where group 1 is "a" and group 2 is "b". With three
    // backslashes at the end, the first two give one backslash and the third gives nothing.
    const Case cases[] = {
        {R"(\2.\1)", "b.a"},
        {"Copy.&", "Copy.Scene.a.b"},
        {R"(G.\7x)", "G.x"},
        {R"(A.\&\.)", "A.&."},
        {R"(Tail.\1\)", "Tail.a"},
        {R"(Tail.\1\\)", R"(Tail.a\)"},
        {R"(Tail.\1\\\)", R"(Tail.a\)"},
        {R"(\)", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.replacement);
        // Rules stay with the control that got them, so each row needs a fresh one to be judged
        // alone.
        TuningControl tuning;
        tuning.RedirectCallbacks(R"(Scene\.(\w+)\.(\w+))", c.replacement);
        EXPECT_EQ(tuning.ApplyRedirects("Scene.a.b"), c.expected);
    }

    // A binding follows the rewritten path, not one with the backslash left on.
    TuningControl tuning;
    ASSERT_TRUE(tuning.ParseLine("Moved.a 0.5", 2));
    float got = -1.0f;
    tuning.AddCallback1("Scene.a.b", [&](float v) { got = v; });
    tuning.RedirectCallbacks(R"(Scene\.(\w+)\.(\w+))", R"(Moved.\1\)");
    // Binding to Scene.a.b first gave 0, so 0.5 can only have come from Moved.a after the
    // redirect.
    EXPECT_EQ(got, 0.5f);
    EXPECT_FALSE(tuning.Exists(R"(Moved.a\)"));
}

TEST(TuningAccess, PathsLongerThanAnyRealOneMatchNoRule)
{
    // Scene names end up in paths; one this long ran the recursive matcher's stack out.
    TuningControl tuning;
    // 16 + 20,000 + 6 characters. The expression below would fit this path, so the empty result
    // comes from its length alone.
    const std::string endless = "Scene.Materials." + std::string(20000, 'm') + ".Gloss";
    int calls = 0;
    tuning.AddCallback1(endless, [&](float) { ++calls; });
    tuning.AddCallback1("Scene.Materials.short.Gloss", [&](float) { ++calls; });
    tuning.RedirectCallbacks(R"(Scene\.Materials\.(.*)\.Gloss)", "Gloss.All");
    EXPECT_EQ(tuning.ApplyRedirects(endless), "");
    EXPECT_EQ(tuning.ApplyRedirects("Scene.Materials.short.Gloss"), "Gloss.All");
    // The length limit holds for removal as well: even ".*" leaves the long path bound, and the
    // notification below still reaches it.
    tuning.RemoveCallbacks(".*");
    calls = 0;
    tuning.NotifyCallbacks(endless);
    EXPECT_EQ(calls, 1);
}

// The rule turns Loop.A into Loop.A. Nothing moves, so the handler is not called again and its
// leaf is not commented out as a leaf left behind would be.
TEST(TuningAccess, RedirectOntoItselfDoesNotLoop)
{
    TuningControl tuning;
    int calls = 0;
    tuning.AddCallback1("Loop.A", [&](float) { ++calls; });
    tuning.RedirectCallbacks(R"(Loop\.(.*))", R"(Loop.\1)");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(tuning.GetRoot().FindLeafByPath({"Loop", "A"})->IsCommented());
    tuning.NotifyCallbacks("Loop.A");
    EXPECT_EQ(calls, 2);
}

TEST(TuningAccess, BindingsCanBeTakenBack)
{
    TuningControl tuning;
    int byId = 0, byPattern = 0, multi = 0;
    TuningControl::CallbackId id = tuning.AddCallback1("R.A", [&](float) { ++byId; });
    tuning.AddCallback1("R.B", [&](float) { ++byPattern; });
    TuningControl::CallbackId multiId = tuning.AddCallback2("R.A", "R.C", [&](float, float) { ++multi; });
    // An id takes back every entry of its binding, so `multiId` clears both R.A and R.C. The
    // pattern instead goes by path. Each counter stays at the 1 from binding.
    tuning.RemoveCallback(id);
    tuning.RemoveCallback(multiId);
    tuning.RemoveCallbacks(R"(R\.B)");
    tuning.NotifyAllCallbacks();
    EXPECT_EQ(byId, 1);
    EXPECT_EQ(byPattern, 1);
    EXPECT_EQ(multi, 1);
}

TEST(TuningAccess, OwnersTakeTheirBindingsBackWhenTheyDie)
{
    struct Owner
    {
        Owner(TuningControl& tuning, int& hits)
        {
            // The handler already runs here, inside the constructor, which works because the
            // members are initialised before the body. It keeps `this`, so an Owner must stay at
            // one address while it is bound.
            m_Bindings.Keep(tuning, tuning.AddCallback1("O.A", [this, &hits](float v) {
                m_Last = v;
                ++hits;
            }));
        }
        float m_Last = 0;
        // Declared last and so destroyed first: the handler is gone before the `m_Last` it writes
        // to.
        TuningControl::CBindings m_Bindings;
    };

    TuningControl tuning;
    int hits = 0;
    auto owner = std::make_unique<Owner>(tuning, hits);
    tuning.NotifyValueChanged("O.A", 2);
    EXPECT_EQ(owner->m_Last, 2.0f);
    owner.reset();
    tuning.NotifyValueChanged("O.A", 3);
    // One call from binding and one for the value 2. The notification with 3 comes after the owner
    // died and adds nothing.
    EXPECT_EQ(hits, 2);

    // An owner that dies inside a notification, and one that outlives the tree.
    std::unique_ptr<Owner> doomed = std::make_unique<Owner>(tuning, hits);
    tuning.AddCallback1("O.A", [&](float) { doomed.reset(); });
    tuning.NotifyValueChanged("O.A", 4);
    EXPECT_EQ(doomed, nullptr);
    tuning.NotifyValueChanged("O.A", 5);

    auto survivor = std::make_unique<Owner>(tuning, hits);
    {
        TuningControl shortLived;
        // One set of bindings may cover several controls; this one already holds a binding of
        // `tuning`. Destroying it after `shortLived` has gone must not reach into that control.
        survivor->m_Bindings.Keep(shortLived, shortLived.AddCallback1("S", [](float) {}));
    }
    survivor.reset();
}

TEST(TuningAccess, BindingAddedDuringANotificationRunsOnceInIt)
{
    // A handler binds more handlers to the path being notified: they are called as they are bound, and the walk
    // under way leaves them out. The next notification reaches them like every other binding.
    struct Case
    {
        const char* name;
        std::function<void(TuningControl&)> notify;
        // How often the two-path handler is called in the second notification, when it is already
        // bound.
        int twoPathCallsPerNotification;
    };
    const std::vector<Case> cases = {
        {"NotifyValueChanged", [](TuningControl& t) { t.NotifyValueChanged("D.A", 3.0f); }, 1},
        {"NotifyCallbacks", [](TuningControl& t) { t.NotifyCallbacks("D.A"); }, 1},
        // Stored under both of its paths.
        {"NotifyAllCallbacks", [](TuningControl& t) { t.NotifyAllCallbacks(); }, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TuningControl tuning;
        bool armed = false;
        int onePath = 0, twoPath = 0;
        tuning.AddCallback1("D.A", [&](float) {
            if (!armed)
                return;
            // Cleared before binding, so later notifications do not add further handlers. The
            // check above it lets the call made while this handler itself is bound pass without
            // effect.
            armed = false;
            tuning.AddCallback1("D.A", [&](float) { ++onePath; });
            tuning.AddCallback2("D.A", "D.B", [&](float, float) { ++twoPath; });
        });
        armed = true;
        c.notify(tuning);
        // This 1 is the call made while binding. A walk that picked up the new entries would give
        // at least 2.
        EXPECT_EQ(onePath, 1);
        EXPECT_EQ(twoPath, 1);
        c.notify(tuning);
        EXPECT_EQ(onePath, 2);
        // For NotifyAllCallbacks that is 1 + 2 = 3, one call for D.A and one for D.B; the other
        // two give 1 + 1 = 2.
        EXPECT_EQ(twoPath, 1 + c.twoPathCallsPerNotification);
    }
}

TEST(TuningAccess, BindingsRemovedDuringANotificationAreSkipped)
{
    TuningControl tuning;
    int first = 0, later = 0, laterPair = 0;
    TuningControl::CallbackId firstId = 0, laterId = 0, laterPairId = 0;
    // The first call comes while binding, before AddCallback1 has returned an id, so all three ids
    // are still 0 and nothing is removed. On the second call the handler removes itself while it
    // is running, along with the two behind it.
    firstId = tuning.AddCallback1("W.A", [&](float) {
        ++first;
        tuning.RemoveCallback(firstId);
        tuning.RemoveCallback(laterId);
        tuning.RemoveCallback(laterPairId);
    });
    laterId = tuning.AddCallback1("W.A", [&](float) { ++later; });
    laterPairId = tuning.AddCallback2("W.B", "W.A", [&](float, float) { ++laterPair; });
    tuning.NotifyValueChanged("W.A", 1.0f);
    // Two calls: one from binding and one from the notification in which it removes itself. The
    // other two keep only their call from binding, hence the total of 4 below.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(later, 1);
    EXPECT_EQ(laterPair, 1);
    // Gone for good once the walk is over.
    tuning.NotifyAllCallbacks();
    EXPECT_EQ(first + later + laterPair, 4);
}

// Both patterns are malformed, an open group and an open bracket. The exception must come before
// any entry is touched, so the binding is still there to be called a second time.
TEST(TuningAccess, InvalidPatternThrowsBeforeChangingAnything)
{
    TuningControl tuning;
    int calls = 0;
    tuning.AddCallback1("I.A", [&](float) { ++calls; });
    EXPECT_THROW(tuning.RedirectCallbacks("(", "x"), std::regex_error);
    EXPECT_THROW(tuning.RemoveCallbacks("["), std::regex_error);
    tuning.NotifyCallbacks("I.A");
    EXPECT_EQ(calls, 2);
}

// Calling an empty std::function throws bad_function_call. The entry is stored before that first
// call, so the binding remains although the caller never got an id, and it is removed by pattern
// instead.
TEST(TuningAccess, EmptyHandlerThrowsAndStaysBound)
{
    TuningControl tuning;
    EXPECT_THROW(tuning.AddCallback1("E.A", TuningControl::Handler1()), std::bad_function_call);
    EXPECT_THROW(tuning.NotifyCallbacks("E.A"), std::bad_function_call);
    // The throw left no notification open: removal erases at once and later notifications are quiet.
    tuning.RemoveCallbacks(R"(E\.A)");
    EXPECT_NO_THROW(tuning.NotifyCallbacks("E.A"));
}
