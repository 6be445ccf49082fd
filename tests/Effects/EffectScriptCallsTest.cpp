// What the effect scripts' calls into the host cost and refuse: require's names and work, os.date's formats, and
// what a block leaves behind.
#include "Engine/CDiskStorage.h"
#include "Engine/CLuaMetaText.h"
#include "Engine/EffectManager.h"
#include "EffectScriptLines.h"
#include "MemoryStorage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <windows.h>

#include <chrono>
#include <new>
#include <string>

namespace
{

// The bytes as a Lua string literal.
std::string LuaLiteral(const std::string& bytes)
{
    std::string literal = "\"";
    for (unsigned char c : bytes)
        literal += "\\" + std::to_string(unsigned(c));
    return literal + "\"";
}

// A storage whose search fails for want of memory when asked for a name with "Exhaust" in it.
class ExhaustedStorage : public MemoryStorage
{
  public:
    bool FindFiles(const std::string& pattern, std::vector<std::string>* names) override
    {
        if (pattern.find("Exhaust") != std::string::npos)
            throw std::bad_alloc();
        return MemoryStorage::FindFiles(pattern, names);
    }
};

class EffectScriptCallsTest : public testing::Test
{
  protected:
    EffectScriptCallsTest() : manager(&storage)
    {
        storage.Add("SHORT.LUA", "Short = 1");
        // A module found through the pattern "?" under the longest name require takes.
        storage.Add(std::string(255, 'L'), "Long = 1");
    }

    std::string Expand(const std::string& text) { return ExpandMetaText(manager, text); }

    ExhaustedStorage storage;
    EffectManager manager;
};

} // namespace

TEST_F(EffectScriptCallsTest, RequireTakesNamesNoLongerThanAFileName)
{
    struct Case
    {
        const char* what;
        std::string block;
        const char* result;
        bool refused;
    };
    const Case cases[] = {
        {"a plain name", "require('Short') print(Short)", "1", false},
        {"the longest name", "require(string.rep('l', 255)) print(Long)", "1", false},
        {"one character more", "require(string.rep('l', 256)) print(Long)", "", true},
        // Escaped, it would take twice its size, and again for each pattern.
        {"12 million characters to escape", "require(string.rep('(', 12e6)) print('found')", "", true},
        {"a long name among short ones", "require('Short', string.rep('x', 1e6)) print(tostring(Short))", "", true},
    };
    for (const Case& c : cases)
    {
        LogWatch watch;
        // The refusal is an error of the block: the next block runs.
        EXPECT_EQ(std::string(c.result) + "next", Expand("<lua>" + c.block + "</lua><lua>print('next')</lua>"))
            << c.what;
        const std::string log = watch.Added();
        EXPECT_EQ(c.refused, log.find("longer than any file name (255)") != std::string::npos) << c.what << log;
        EXPECT_EQ(std::string::npos, log.find("; stopped")) << c.what;
        // The storage is never asked to search for a name it could not hold.
        EXPECT_EQ(std::string::npos, log.find("too long to search for")) << c.what;
    }
}

TEST(EffectScriptRequireLoopTest, ALoopOfRequireOfALongNameEndsWithinTheBudget)
{
    // A real disk storage, which refuses to search for names longer than any file's.
    char folder[MAX_PATH];
    CreateDirectoryA("RequireLoopModules", nullptr);
    GetFullPathNameA("RequireLoopModules\\", MAX_PATH, folder, nullptr);
    Storage::CDiskStorage disk;
    disk.SetRoot(folder);
    EffectManager manager(&disk);
    CLuaMetaText meta;
    meta.SetScriptState(&manager.GetScriptState());
    const std::string text = "<lua>local s = string.rep('(', 4e6) for i = 1, 1e9 do pcall(require, s) end "
                             "print('after')</lua><lua>print('next')</lua>";
    meta.SetText(text.data(), text.size());
    meta.Parse();
    LogWatch watch;
    const auto start = std::chrono::steady_clock::now();
    const EffectStaticVariables none;
    meta.Update(&none);
    EXPECT_EQ("", meta.GetResult());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The deadline is 2 s; the rest leaves room for a loaded machine.
    EXPECT_LT(seconds, 6.0);
    EXPECT_EQ(1u, CountOf(watch.Added(), "; stopped")) << watch.Added();
}

TEST_F(EffectScriptCallsTest, RequirePaysItsWorkInLibrarySteps)
{
    // A name loaded once and required again and again: each call escapes and looks up the name.
    EXPECT_EQ("done", Expand("<lua>local s = string.rep('(', 250) for i = 1, 1000 do require(s) end "
                             "print('done')</lua>"));
    EXPECT_GE(GetEffectScriptContext().scriptLibraryWork, 1000u * 250u);
}

TEST_F(EffectScriptCallsTest, RequireWithoutMemorySpendsTheBudget)
{
    LogWatch watch;
    EXPECT_EQ("", Expand("<lua>pcall(require, 'Exhaust') print('caught')</lua><lua>print('next')</lua>"));
    const std::string log = watch.Added();
    EXPECT_NE(std::string::npos, log.find(kMemoryLine)) << log;
    EXPECT_EQ(1u, CountOf(log, "; stopped")) << log;
}

TEST_F(EffectScriptCallsTest, OsDateTakesTheConversionsOfC89Only)
{
    struct Case
    {
        std::string format;
        // What os.date gives at the start of 1970 in universal time, or null when it refuses the format.
        const char* result;
    };
    const Case cases[] = {
        {"!%Y-%m-%d %H:%M:%S", "1970-01-01 00:00:00"},
        {"!%a %A %b %B %d %j %U %w %W %y %%", "Thu Thursday Jan January 01 001 00 4 00 70 %"},
        {"!%I %p", "12 AM"},
        {"!plain text", "plain text"},
        {"!", ""},
        {std::string("!%Y\0%Q", 6), "1970"},
        {"%", nullptr},
        {"!%Y%", nullptr},
        {"%%%", nullptr},
        {"%Q", nullptr},
        {"!%Q", nullptr},
        {"%e", nullptr},
        {"%D", nullptr},
        {"%F", nullptr},
        {"%T", nullptr},
        {"%n", nullptr},
        {"%t", nullptr},
        {"%z", nullptr},
        {"%Ec", nullptr},
        {"%Oy", nullptr},
        {"%#c", nullptr},
        {"%-d", nullptr},
        {"%\1", nullptr},
        {"*t%Q", nullptr},
    };
    for (const Case& c : cases)
    {
        LogWatch watch;
        const std::string result = Expand("<lua>local ok, text = pcall(os.date, " + LuaLiteral(c.format) +
                                          ", 0) print(tostring(ok), ' ', "
                                          "tostring(text))</lua>");
        if (c.result)
            EXPECT_EQ(std::string("true ") + c.result, result) << c.format;
        else
        {
            EXPECT_EQ("false ", result.substr(0, 6)) << c.format;
            EXPECT_NE(std::string::npos, result.find("os.date: ")) << c.format << ": " << result;
        }
    }
    // The table forms, the local time and the default format still work as the library's own.
    EXPECT_EQ("1970 1 2 table string string string",
              Expand("<lua>local t = os.date('!*t', 86400) print(t.year, ' ', t.month, ' ', t.day, ' ', "
                     "type(os.date('*t')), ' ', type(os.date()), ' ', type(os.date('%c')), ' ', "
                     "type(os.date('%x %X %Z')))</lua>"));
}

TEST_F(EffectScriptCallsTest, ABlockLeavesNothingOnTheStack)
{
    // The error value of the first block would otherwise keep 12 MB from the second, which needs 24 MB at once.
    LogWatch watch;
    EXPECT_EQ("next", Expand("<lua>error(string.rep('e', 12e6), 0)</lua>"
                             "<lua>return string.rep('r', 1e3), 5</lua>"
                             "<lua>local s = string.rep('f', 12e6) print('next')</lua>"));
    EXPECT_EQ(std::string::npos, watch.Added().find("; stopped")) << watch.Added().substr(0, 500);
    EXPECT_EQ(0, lua_gettop(manager.GetScriptState().GetState()));
}

TEST_F(EffectScriptCallsTest, ABlockEndsAtItsFirstZeroByte)
{
    LogWatch watch;
    EXPECT_EQ("a", Expand(std::string("<lua>print('a')") + '\0' + "print('b')</lua>"));
    EXPECT_EQ(std::string::npos, watch.Added().find("Error")) << watch.Added();
}
