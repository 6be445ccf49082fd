// The unit script library's helpers that need no scene: vectors, text, choices and their messages.
#include "UnitTestHost.h"

#include "Engine/CMainStorage.h"
#include "Engine/IStorage.h"
#include "Engine/IStorageFile.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

namespace
{
// Checks script helpers by running the library's text in a Lua host and comparing the results as
// strings. SetUp reads the script from the main storage and runs it, so the tests find its
// functions as globals. A test sets its own globals with host.Run and reads expressions back
// through host.Eval, while LogWatch collects the messages. gtest builds the fixture anew for every
// test, so the library is loaded again each time.
class UnitLibraryTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile("UNITUTIL.LUA");
        ASSERT_NE(file, nullptr);
        std::string text(file->GetSize(), '\0');
        file->Read(text.data(), static_cast<unsigned>(text.size()));
        Storage::GetMainStorage()->CloseFile(file);
        // An error in the library's text fails here with Lua's message, and gtest then skips the
        // test body.
        ASSERT_TRUE(host.Run(text)) << host.error;
    }

    UnitTestHost host;
};
} // namespace

TEST_F(UnitLibraryTest, VectorsAddScaleAndNormalise)
{
    ASSERT_TRUE(host.Run("a = new_vector({3, 4, 0}) b = new_vector({1, 1, 1}) n = a:norm() s = a + b d = a - b"
                         " m = a * 2 c = VectorCross(new_vector({1, 0, 0}), new_vector({0, 1, 0}))"));
    EXPECT_EQ(host.Eval("a:length()"), "5");
    // Read after norm() has run: the unit vector is a new one, and a keeps its 3 and 4.
    EXPECT_EQ(host.Eval("a[1] .. ',' .. a[2]"), "3,4");
    EXPECT_EQ(host.Eval("n[1] .. ',' .. n[2]"), "0.6,0.8");
    EXPECT_EQ(host.Eval("s[1] .. ',' .. s[2] .. ',' .. s[3]"), "4,5,1");
    EXPECT_EQ(host.Eval("d[3]"), "-1");
    EXPECT_EQ(host.Eval("m[2]"), "8");
    EXPECT_EQ(host.Eval("c[3]"), "1");
    EXPECT_EQ(host.Eval("a:negative()[1]"), "-3");
    EXPECT_EQ(host.Eval("VectorDot(a, b)"), "7");
    // The vectors are not of unit length, but their dot product is 0, so the angle can be compared
    // exactly, inside Lua, without going through text.
    EXPECT_EQ(host.Eval("AngleBetweenVectors(new_vector({2, 0, 0}), new_vector({0, 5, 0})) == math.pi / 2"), "true");
    EXPECT_EQ(host.Eval("AngleBetweenNormVectors(new_vector({1, 0, 0}), new_vector({1, 0, 0}))"), "0");
    LogWatch log;
    ASSERT_TRUE(host.Run("a:ToLog()"));
    EXPECT_TRUE(Contains(log.Added(), "(3, 4, 0)"));
}

TEST_F(UnitLibraryTest, TextIsPaddedToItsSize)
{
    struct Case
    {
        const char* call;
        const char* expected;
    };
    // 'abc' lacks two characters of 5 and gets two fills; 'abcde' lacks none, and 'abcdef',
    // already longer, is not cut.
    const Case cases[] = {{"CompleteWithLeft('abc', 5, '0')", "00abc"},
                          {"CompleteWithRight('abc', 5, '.')", "abc.."},
                          {"CompleteWithLeft('abcdef', 5, '0')", "abcdef"},
                          {"CompleteWithRight('abcde', 5, '0')", "abcde"}};
    for (const Case& c : cases)
        EXPECT_EQ(host.Eval(c.call), c.expected) << c.call;
}

TEST_F(UnitLibraryTest, WeightedChoicesFollowTheirIntervals)
{
    // Each call of choose replaces math.random by a function that gives r whatever its bounds are,
    // which makes the draw predictable.
    ASSERT_TRUE(host.Run("choose = function(r) math.random = function(a, b) return r end"
                         " return SelectActionWithProbability({function() return 'first' end,"
                         " function() return 'second' end}, {1, 3}) end"));
    // Weights 1 and 3 add up to 4: a draw of 1 falls to the first action, draws of 2 to 4 to the
    // second.
    const char* expected[] = {"first", "second", "second", "second"};
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(host.Eval("choose(" + std::to_string(r) + ")"), expected[r - 1]) << r;
    ASSERT_TRUE(host.Run("math.random = function(a, b) return a end"));
    EXPECT_EQ(host.Eval("SelectRandomAction({function(x) return x * 2 end}, {21})"), "42");
    EXPECT_EQ(host.Eval("Probability(1)"), "true");
}

TEST_F(UnitLibraryTest, WrongListsAreReportedAndNothingIsCalled)
{
    LogWatch log;
    // All calls stand in one chunk, so a raised error would stop those after it and fail the
    // assertion. The valid f shows that a bad weight list calls nothing.
    ASSERT_TRUE(host.Run("called = false f = function() called = true end"
                         " SelectActionWithProbability(nil, nil)"
                         " SelectActionWithProbability({f}, {})"
                         " SelectActionWithProbability({f}, {1, 2})"
                         " SelectActionWithProbability({f}, {0})"
                         " SelectRandomAction(nil) SelectRandomAction({})"
                         " StartAnimationsParallel(nil) StartAnimationsParallel({})"
                         " AddAnimationsForObject(nil, nil) AddSkeletalAnimationsForUnit(nil, 'b', 'm', {})"));
    EXPECT_EQ(host.Eval("called"), "false");
    const std::string text = log.Added();
    // Lines are matched letter for letter, spelling and blanks included, so a message changed in
    // the library must be changed here too.
    for (const char* line :
         {"ScriptError: Failed to select random action with probability. \n", "             ActionList is nil.\n",
          "             ProbabilityList is nil.\n", "             ProbabilityList is empty.\n",
          "             List sizes are not equal.\n",
          "             Total probability less of equal 0. Must be a positive number greater then 0. \n",
          "ScriptError: Failed to select random action. nil is passed instead of the list. \n",
          "ScriptError: Failed to select random action. list is empty. \n",
          "ScriptError: Failed to run parallel animaitions. Animation list is nil. \n",
          "ScriptError: Failed to run parallel animations. Animation list is empty. \n",
          "Error: Failed to add multiple animations for object. One of paramters is nil. \n",
          "Error: Failed to add multiple skeletal animations for Unit. One of parameters is nil. \n",
          "Call this function like this. \n"})
        EXPECT_TRUE(Contains(text, line)) << line;
}

TEST_F(UnitLibraryTest, EventsRunTheirActionWhenThePredicateHolds)
{
    // The first check finds ready unset and fires nothing, the second fires once, and a table
    // without events is passed over.
    ASSERT_TRUE(host.Run("thing = {} fired = 0"
                         " AddEvent(thing, function(o) return o.ready end, function(o) fired = fired + 1 end)"
                         " CheckEvents(thing) thing.ready = true CheckEvents(thing) CheckEvents({})"));
    EXPECT_EQ(host.Eval("fired"), "1");
}
