// An instruction whose work grows with its operands (a comparison, a concatenation, a constructor's copy of its
// template, a rehash) pays library steps from inside the instruction. When the steps run out there, the block fails
// as the instruction's own errors fail it, at the instruction's line, and the process goes on.
#include "EffectScriptLines.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{

// The library steps the expansion has counted so far, in whole rounds.
int LibrarySteps(lua_State* L)
{
    lua_pushnumber(L, lua_Number(GetEffectScriptContext().scriptLibraryWork));
    return 1;
}

// The code a calibrating block compiles.
std::string g_MeasuredCode;

int MeasuredCode(lua_State* L)
{
    lua_pushlstring(L, g_MeasuredCode.data(), g_MeasuredCode.size());
    return 1;
}

constexpr std::uint64_t kRound = EffectScriptBudget::kLibraryWorkRound;
// The last count of rounds the limit lets pass; the round after it stops the script.
constexpr std::uint64_t kLastRound = (EffectScriptBudget::kMaxLibraryWork - 1) / kRound;

// Script text that brings the expansion to the end of the given round exactly and then spends all but `left` steps of
// the next: whole rounds with a long text, 256 steps at a time into the round before, a step at a time to its end; a
// plain search pays one step per byte scanned.
std::string ToTheEdge(std::uint64_t round, std::uint64_t left)
{
    const std::uint64_t end = round * kRound;
    return "local long, mid, rest, one = string.rep('x', 2^20), string.rep('x', 256), string.rep('x', " +
           std::to_string(kRound - 256) + "), 'x' local fill = string.rep('x', " + std::to_string(kRound - left) +
           ") while LibrarySteps() < " + std::to_string(end - 20 * kRound) +
           " do long:find('y', 1, true) end "
           "while LibrarySteps() < " +
           std::to_string(end - kRound) +
           " do mid:find('y', 1, true) end "
           "rest:find('y', 1, true) "
           "while LibrarySteps() < " +
           std::to_string(end) +
           " do one:find('y', 1, true) end "
           "fill:find('y', 1, true) ";
}

// The log's error lines, each cut short: the failing blocks' code can be long.
std::string ErrorLines(const std::string& log)
{
    std::string lines;
    size_t start = 0;
    while (start < log.size())
    {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(start, end - start);
        if (line.find("Error") != std::string::npos)
            lines += line.substr(0, 200) + "\n";
        start = end + 1;
    }
    return lines;
}

class EffectScriptInstructionStopTest : public EffectScriptExpansionTest
{
  protected:
    EffectScriptInstructionStopTest()
    {
        manager.GetScriptState().RegisterFunction(LibrarySteps, "LibrarySteps");
        manager.GetScriptState().RegisterFunction(MeasuredCode, "MeasuredCode");
    }

    // The steps compiling the code pays, counted where a round has all its steps left: load compiles as a block does.
    std::uint64_t CompileSteps(const std::string& code)
    {
        g_MeasuredCode = code;
        const std::string counted = Expand("<lua>" + ToTheEdge(100, kRound) +
                                           "loadstring(MeasuredCode()) local n, r = 0, LibrarySteps() "
                                           "while LibrarySteps() == r do one:find('y', 1, true) n = n + 1 end "
                                           "print(n)</lua>");
        EXPECT_EQ(std::string::npos, log.find("Error")) << ErrorLines(log);
        return kRound - std::stoull(counted);
    }

    // A block that leaves the expansion `left` steps before the library steps run out; two 8,000-byte texts are
    // left in a and b.
    static std::string EdgeBlock(std::uint64_t left)
    {
        return "<lua>a, b = string.rep('x', 8000), string.rep('x', 8000) " + ToTheEdge(kLastRound, left) +
               "print('edge')</lua>";
    }
};

} // namespace

TEST_F(EffectScriptInstructionStopTest, AStopInsideAnInstructionFailsTheBlockAtThatInstructionsLine)
{
    struct Site
    {
        const char* what;
        // The statements; the last runs out of steps, and pays that many before anything else.
        std::string statements;
        std::uint64_t steps;
        // What the statements before it pay: a template copied first.
        std::uint64_t stepsBefore;
    };
    std::string zeros;
    for (int i = 0; i < 4000; ++i)
        zeros += "0,";
    const Site sites[] = {
        {"a comparison of two texts", "local r = a < b", 8000, 0},
        {"a concatenation", "local r = a .. b", 16000, 0},
        // 4,000 array slots and the unused slot 0 of the array, plus the one node of an empty hash part.
        {"a constructor's copy of its template", "local t = {" + zeros + "}", 4002, 0},
        {"a rehash", "local t = {" + zeros + "}\nt.x = 0", 4002, 4002},
    };
    struct Placement
    {
        const char* what;
        const char* head;
        const char* tail;
        // The line of the first statement; the call of the function, where there is one, comes two lines after the
        // last.
        int line;
    };
    // First thing in the block, with no call before it; and in a function the block calls.
    const Placement placements[] = {
        {"at the top of the block", "", "", 1},
        {"in a function", "\nlocal function f()\n", "\nend\nf()", 3},
    };
    for (const Site& site : sites)
    {
        for (const Placement& placement : placements)
        {
            const std::string where = std::string(site.what) + ", " + placement.what;
            const std::string code = std::string(placement.head) + site.statements + placement.tail;
            // The compile's steps are paid in full, and the last statement's run out halfway.
            const std::uint64_t left = CompileSteps(code) + site.stepsBefore + site.steps / 2;
            ASSERT_LT(left, kRound) << where;
            const std::string result = Expand(EdgeBlock(left) + "<lua>" + code + "</lua><lua>print('next')</lua>");
            EXPECT_EQ("edge", result) << where << ":\n" << ErrorLines(log);
            EXPECT_EQ(1u, CountOf(log, kLibraryWorkLine)) << where << ":\n" << ErrorLines(log);
            EXPECT_EQ(1u, CountOf(log, "; stopped")) << where << ":\n" << ErrorLines(log);
            // The block's error names the last statement's line, as the instruction's own errors do.
            const int line = placement.line + int(std::count(site.statements.begin(), site.statements.end(), '\n'));
            const std::string message = "\"]:" + std::to_string(line) + ": library call stopped\n";
            EXPECT_EQ(1u, CountOf(log, "Error message: [string \"")) << where << ":\n" << ErrorLines(log);
            EXPECT_NE(std::string::npos, log.find(message)) << where << ":\n" << ErrorLines(log);
            // The state goes on: the next expansion runs in full.
            EXPECT_EQ("again", Expand("<lua>print('again')</lua>")) << where << ":\n" << ErrorLines(log);
        }
    }
}

TEST_F(EffectScriptInstructionStopTest, ALoopComparingALongTextWithItselfEndsOnlyItsBlock)
{
    // One block makes the text, the next compares it with itself until the steps run out in a comparison.
    const std::string result = Expand("<lua>s = string.rep('x', 15 * 2^20) print('made')</lua>"
                                      "<lua>while true do local r = s < s end</lua><lua>print('next')</lua>");
    EXPECT_EQ("made", result) << ErrorLines(log);
    EXPECT_EQ(1u, CountOf(log, kLibraryWorkLine)) << ErrorLines(log);
    EXPECT_NE(std::string::npos, log.find("Error message: [string \"while true do local r = s < s end\"]:1: library "
                                          "call stopped\n"))
        << ErrorLines(log);
    EXPECT_EQ("again", Expand("<lua>print('again')</lua>")) << ErrorLines(log);
}
