// Meta text splitting and expansion in the script state, with modules from a storage in memory.
#include "Engine/CLuaMetaText.h"
#include "Engine/Effect.h"
#include "Engine/EffectManager.h"
#include "Engine/CDiskStorage.h"
#include "MemoryStorage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <windows.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace
{

// Expands texts with lua blocks in the script state of an EffectManager and checks the printed
// result, the variables reported missing, the log, and the limits set on scripts. The fixture
// fills a storage in memory with small modules and builds the manager over it; Expand then takes
// one text through SetText, Parse and Update. The script state belongs to the manager and serves
// every expansion of a test, so several tests expand twice to see that nothing is carried over.
// Script failures are not returned but logged, which is why they are read through LogWatch. Tests
// that need another storage, or none, do without the fixture.
class LuaMetaTextTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Stored in capitals while the scripts ask for BumpPS, so a module must be found whatever
        // the case of its name.
        storage.Add("BUMPPS.LUA",
                    "function BumpPS(power, light) return string.format('<PixelShader>%d\\n', power) end");
        // Counts its own runs in a global: Loads stays 1 as long as the module ran once and the
        // globals were fresh.
        storage.Add("COUNTER.LUA", "Loads = (Loads or 0) + 1");
        storage.Add("BROKEN.LUA", "this is not lua");
        // The plus is a regular expression operator, so this file is found only if the name is
        // escaped.
        storage.Add("A+B.LUA", "PlusLoaded = true");
        manager = new EffectManager(&storage);
    }
    // The manager was given the storage's address, so it goes first; the storage is a member and
    // lives until the fixture itself is destroyed.
    void TearDown() override { delete manager; }

    // Makes a new CLuaMetaText for each call but uses the manager's one script state. The text
    // goes in with its size, so blocks holding zero bytes arrive whole. The names read in vain are
    // copied to missing when the caller asks for them.
    std::string Expand(const std::string& text, const EffectStaticVariables& variables,
                       std::set<std::string>* missing = nullptr)
    {
        CLuaMetaText meta;
        meta.SetScriptState(&manager->GetScriptState());
        meta.SetText(text.data(), text.size());
        meta.Parse();
        const std::set<std::string>& accessed = meta.Update(&variables);
        if (missing)
            *missing = accessed;
        return meta.GetResult();
    }

    MemoryStorage storage;
    EffectManager* manager = nullptr;
};

} // namespace

TEST(LuaMetaTextSplitTest, PiecesFollowTheText)
{
    struct Case
    {
        const char* text;
        size_t literals;
        size_t blocks;
    };
    // Blocks side by side leave no empty literal between them, yet an empty text still counts as
    // one literal. An opening tag without its end makes no block: "x<lua>never closed" is one
    // literal and nothing else.
    const Case cases[] = {
        {"<Pass>plain</Pass>", 1, 0},       {"", 1, 0},
        {"<lua>a</lua><lua>b</lua>", 0, 2}, {"x<lua>a</lua>y<lua>b</lua>z", 3, 2},
        {"x<lua>never closed", 1, 0},       {"<lua>a</lua>tail<lua>open only", 1, 1},
    };
    for (const Case& c : cases)
    {
        // Splitting runs no script, so no script state is set here.
        CLuaMetaText meta;
        meta.SetText(c.text, std::string(c.text).size());
        meta.Parse();
        EXPECT_EQ(c.literals, meta.GetLiteralCount()) << c.text;
        EXPECT_EQ(c.blocks, meta.GetBlockCount()) << c.text;
    }
    CLuaMetaText meta;
    // Three million characters are enough to exhaust the stack if the splitter used some of it for
    // each character.
    const std::string text = "<lua>" + std::string(3000000, 'y') + "</lua>";
    meta.SetText(text.data(), text.size());
    meta.Parse();
    EXPECT_EQ(3000000u, meta.GetBlockCode(0).size()) << "long blocks are split without recursion";
}

// Print is the scripts' way of writing into the expanded text, so its treatment of line ends and
// of several arguments decides what the description looks like.
TEST_F(LuaMetaTextTest, BlocksPrintTheirTextWithCrLf)
{
    std::int32_t power = 8;
    std::set<std::string> missing;
    const std::string result =
        Expand("<Pass>\n<lua>require('BumpPS') print(BumpPS(Variable.SpecularPow, false))</lua>\n</Pass>",
               {{"SpecularPow", &power}}, &missing);
    // The module's line end is printed as CR LF, and the line end after the closing tag, which is
    // literal text, follows unchanged. Hence one CR LF and then one LF.
    EXPECT_EQ("<Pass>\n<PixelShader>8\r\n\n</Pass>", result);
    EXPECT_TRUE(missing.empty());

    // The arguments are joined without tabs and no line end is added, unlike Lua's usual print. A
    // line end that already is CR LF is not given a second CR.
    EXPECT_EQ("ab8x\r\ny\r\nz", Expand("<lua>print('a', 'b') print(8) print('x\\ny\\r\\nz')</lua>", {}));
    EXPECT_EQ("", Expand("<lua></lua>", {}));
}

TEST_F(LuaMetaTextTest, VariablesReadAsZeroWhenMissingAndAreReported)
{
    std::set<std::string> missing;
    std::int32_t five = 5;
    // A name that is listed with a null pointer reads as 0 just like one that is not listed, but
    // only the unlisted one is reported.
    EXPECT_EQ("0 0 5", Expand("<lua>print(Variable.Absent, ' ', Variable.Null, ' ', Variable.Five)</lua>",
                              {{"Null", nullptr}, {"Five", &five}}, &missing));
    EXPECT_EQ(std::set<std::string>{"Absent"}, missing);
    // The process-wide record the scripts' reads go to, emptied by the next expansion.
    EXPECT_EQ(std::set<std::string>{"Absent"}, g_MissingEffectVariables);
    // The variable is found this time, so the record must be empty after the run; a name left from
    // the last expansion would show.
    Expand("<lua>print(Variable.Five)</lua>", {{"Five", &five}});
    EXPECT_TRUE(g_MissingEffectVariables.empty());
}

TEST_F(LuaMetaTextTest, FailingBlocksAreLoggedAndTheExpansionGoesOn)
{
    LogWatch watch;
    // What a block printed before its error stays in the result. The second block does not even
    // compile and adds nothing, and the third still runs.
    EXPECT_EQ("beforeafter", Expand("<lua>print('before') error('stop')</lua><lua>this is not lua</lua>"
                                    "<lua>print('after')</lua>",
                                    {}));
    const std::string log = watch.Added();
    EXPECT_NE(std::string::npos, log.find("Error CLuaMetaText::Update in block:\n"));
    // The log repeats the source of the failing block, so that it can be found in the description.
    EXPECT_NE(std::string::npos, log.find("this is not lua\n"));
    EXPECT_NE(std::string::npos, log.find("Error message: "));
    EXPECT_NE(std::string::npos, log.find("stop"));
}

TEST_F(LuaMetaTextTest, ModulesLoadOncePerExpansionAndFailuresAreLogged)
{
    // Three calls in two blocks run the module once: the record of loaded modules lasts for the
    // whole expansion, not just for a block.
    EXPECT_EQ("1",
              Expand("<lua>require('Counter') require('Counter')</lua><lua>require('Counter') print(Loads)</lua>", {}));
    // Both the record and the globals are reset. If only the record were, the module would run
    // again and print 2; if only the globals were, Loads would be nil.
    EXPECT_EQ("1", Expand("<lua>require('Counter') print(Loads)</lua>", {})) << "each expansion starts afresh";
    EXPECT_EQ(0, storage.m_OpenCount) << "every module file is closed by the storage that opened it";
    // Every manager adds its two patterns to the process-wide list; the names run are recorded per expansion.
    ASSERT_GE(g_RequirePatterns.size(), 2u);
    EXPECT_EQ((std::vector<std::string>{"?.lua", "?"}),
              std::vector<std::string>(g_RequirePatterns.end() - 2, g_RequirePatterns.end()));
    // The key is the pattern with the name filled in, as the script wrote it, and not the stored
    // COUNTER.LUA.
    EXPECT_EQ(1u, g_LoadedLuaModules.count("Counter.lua"));

    LogWatch watch;
    Expand("<lua>require('Broken')</lua>", {});
    EXPECT_NE(std::string::npos, watch.Added().find("Error LoadLuaLibraries in file 'BROKEN.LUA' = 1 \n"));

    // Metacharacters of a module name stand for themselves; only the point matches any character.
    EXPECT_EQ("true", Expand("<lua>require('A+B') print(tostring(PlusLoaded))</lua>", {}));
    // The star is escaped, so the name asks for any one character followed by a real star. No
    // module is called that, so Counter is not run and Loads stays nil.
    EXPECT_EQ("nil", Expand("<lua>require('.*') print(tostring(Loads))</lua>", {}));
    EXPECT_EQ("", Expand("<lua>require('(')</lua>", {})) << "a name that is no pattern loads nothing";
}

TEST_F(LuaMetaTextTest, ScriptsCannotReachTheSystem)
{
    LogWatch watch;
    // With a null argument setlocale changes nothing and returns the current locale.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const std::string result =
        Expand("<lua>print(type(os.execute), type(os.remove), type(os.rename), type(os.exit), type(os.tmpname), "
               "type(os.getenv), type(dofile), type(loadfile), type(io), type(package))</lua>"
               "<lua>print(tostring(os.setlocale('German')), os.setlocale(), os.setlocale('C'))</lua>"
               "<lua>os.execute('echo hi')</lua>"
               "<lua>print(string.format('%.1f', 2.5))</lua>",
               {});
    // Ten names are asked for and each must be nil, at three letters apiece.
    EXPECT_EQ("nilnilnilnilnilnilnilnilnilnil", result.substr(0, 30));
    // Asking for another locale gives nil, asking for the current one gives C, and setting C is
    // allowed and gives C.
    EXPECT_NE(std::string::npos, result.find("nilCC")) << result;
    EXPECT_NE(std::string::npos, result.find("2.5")) << "the expansion carries on after the failing call";
    EXPECT_NE(std::string::npos, watch.Added().find("Error CLuaMetaText::Update in block:"));
    // The locale belongs to the whole process, so a script that changed it would change number
    // formatting for the rest of the program.
    EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

TEST_F(LuaMetaTextTest, WrongArgumentsAreScriptErrors)
{
    LogWatch watch;
    // A table is an error for print here, where Lua's own would write its address.
    EXPECT_EQ("", Expand("<lua>print({})</lua>", {}));
    EXPECT_NE(std::string::npos, watch.Added().find("incorrect argument"));
    // PrintToLog puts the name held in this global at the head of its line.
    g_CurrentEffectName = "DIFFUSEBUMP.XML";
    LogWatch logWatch;
    Expand("<lua></lua><lua></lua><lua>PrintToLog('hello')</lua>", {});
    const std::string log = logWatch.Added();
    // Blocks are counted from 0, so the third block is number 2.
    EXPECT_NE(std::string::npos, log.find("DIFFUSEBUMP.XML(2) "));
    EXPECT_NE(std::string::npos, log.find("- hello \n"));
}

// The question mark of the template gives way to the escaped module name, while the template's own
// text is kept as it is.
TEST(ModulePatternTest, EscapesEverythingButThePoint)
{
    EXPECT_EQ("BumpVS.lua", MakeModulePattern("?.lua", "BumpVS"));
    // The point stays unescaped, so as a pattern it also matches any other character in that
    // place.
    EXPECT_EQ("PhotoshopMathFP.lua", MakeModulePattern("?", "PhotoshopMathFP.lua"));
    EXPECT_EQ("a\\+b\\(c\\)\\[d\\]\\*\\?\\|\\^\\$\\\\.lua", MakeModulePattern("?.lua", "a+b(c)[d]*?|^$\\"));
}

namespace
{

// A storage that fails inside the C++ side of require.
class ThrowingStorage : public MemoryStorage
{
  public:
    // Fails for patterns containing Throw and passes all others on, so the same storage can still
    // supply the Evil module.
    bool FindFiles(const std::string& pattern, std::vector<std::string>* names) override
    {
        if (pattern.find("Throw") != std::string::npos)
            throw std::runtime_error("storage failure");
        return MemoryStorage::FindFiles(pattern, names);
    }
};

} // namespace

// An exception must not pass through Lua's C frames; it has to be caught in require and raised
// again as an error of the block, which is then logged like any other.
TEST(LuaScriptFailureTest, CppFailuresBecomeScriptErrorsAndModulesCannotReachTheSystem)
{
    ThrowingStorage storage;
    // The first statement fails because os.execute is nil, so Loaded is never set.
    storage.Add("EVIL.LUA", "os.execute('echo hi') Loaded = true");
    EffectManager manager(&storage);
    CLuaMetaText meta;
    meta.SetScriptState(&manager.GetScriptState());
    const std::string text = "<lua>require('Throw')</lua><lua>require('Evil') print(tostring(Loaded))</lua>";
    meta.SetText(text.data(), text.size());
    meta.Parse();
    LogWatch watch;
    const EffectStaticVariables none;
    meta.Update(&none);
    // The first block prints nothing. In the second the failure stays inside the module: require
    // returns, and the block goes on to print nil.
    EXPECT_EQ("nil", meta.GetResult());
    const std::string log = watch.Added();
    EXPECT_NE(std::string::npos, log.find("storage failure")) << log;
    EXPECT_NE(std::string::npos, log.find("Error LoadLuaLibraries in file 'EVIL.LUA' = 1 \n")) << log;
}

// A script that reads a variable when none are supplied still gets an expansion, with 0 for the
// value, and the log says so.
TEST_F(LuaMetaTextTest, ExpansionWithoutVariablesSaysWhenScriptsReadSome)
{
    const std::string text =
        "<Effect><Name>Meta</Name>\n<Technique><Name>T</Name><Pass>"
        "<lua>if Variable.Wanted == 0 then print('<RenderState State=\"ZEnable\" Value=\"False\"/>') end"
        "</lua></Pass></Technique></Effect>";
    Effect effect;
    effect.GetMetaText().SetScriptState(&manager->GetScriptState());
    ASSERT_TRUE(effect.LoadMetaEffect(text.data(), text.size()));
    // The name is already known here, before the scripts have run.
    EXPECT_EQ("Meta", effect.GetName());
    LogWatch watch;
    MakeMetaEffectWithoutStaticVariables(&effect, nullptr);
    EXPECT_NE(std::string::npos,
              watch.Added().find("Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n"));
    ASSERT_TRUE(effect.IsCompiled());
    ASSERT_EQ(1, effect.GetTechniqueCount());
    // Wanted reads as 0, so the condition holds and the block prints the ZEnable state, whose
    // False is stored as 0.
    ASSERT_EQ(1u, effect.GetTechnique(0).GetPass(0).GetRenderStates().size());
    EXPECT_EQ(0u, effect.GetTechnique(0).GetPass(0).GetRenderStates()[0].variable->GetDWORD());
    // A null effect must be accepted without a crash, which is all this call checks.
    MakeMetaEffectWithoutStaticVariables(nullptr, nullptr);
}

namespace
{

// The writer for lua_dump, which may hand over the chunk in several pieces; returning 0 tells it
// to carry on.
int AppendDump(lua_State*, const void* data, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return 0;
}

// Real LuaJIT bytecode of a chunk, dumped in a state of its own.
std::string Bytecode(const char* source)
{
    // No libraries are opened, because the chunk is compiled and dumped but never run. If it does
    // not compile, the result is an empty string.
    lua_State* L = luaL_newstate();
    std::string dump;
    if (luaL_loadstring(L, source) == 0)
        lua_dump(L, AppendDump, &dump);
    lua_close(L);
    return dump;
}

// The bytes as a Lua string literal.
std::string LuaLiteral(const std::string& bytes)
{
    std::string literal = "\"";
    // Every byte is written as a decimal escape, so each one is followed by a backslash or the
    // closing quote and a short escape such as \27 cannot take in a digit that comes after it. The
    // unsigned type keeps bytes from 128 up from turning negative.
    for (unsigned char c : bytes)
        literal += "\\" + std::to_string(unsigned(c));
    return literal + "\"";
}

// The line of the limit a case is about, or of the clock, which a slow machine reaches first.
bool NamesASpentLimit(const std::string& log, const char* expected)
{
    return log.find(expected) != std::string::npos ||
           log.find("Error: effect script ran longer than 2000 ms; stopped") != std::string::npos;
}

} // namespace

// The text of each case usually has a second block that prints a word, which shows whether the
// expansion went on after the first.
TEST_F(LuaMetaTextTest, ScriptsTakeSourceTextOnlyAndTheirNestingAndRunningAreBounded)
{
    const std::string bytecode = Bytecode("print('bytecode ran')");
    // Makes sure that a real LuaJIT dump came out. With an empty string the refusal cases below
    // would test nothing.
    ASSERT_EQ(bytecode.substr(0, 3), "\x1bLJ");
    const std::string literal = LuaLiteral(bytecode);
    storage.Add("BYTES.LUA", bytecode);
    // A limit of the expansion's budget stops the blocks after it too; an error of one block does not. Where the
    // point is only that the budget is spent, whichever limit runs out first may end it: on a slow machine the
    // clock comes before the instruction count or the memory.
    struct Case
    {
        const char* what;
        std::string text;
        // Looked for anywhere in the result, so an empty string matches whatever was printed.
        const char* output;
        // A line the log must contain; null demands that the log has no "Error" in it.
        const char* logged;
        // Set when the limit ends the whole expansion, so that the word of the following block
        // must be missing.
        bool spendsTheBudget = false;
        // Set when the clock may run out before the limit named in logged, in which case its line
        // is accepted too.
        bool anyLimit = false;
    };
    // The text that doubles reaches the whole 32 MB after 25 rounds, 2 to the power of 25 bytes,
    // and the single repetition asks for 2 to the power of 30 at once. The cases that wrap their
    // work in pcall show that a script cannot catch a spent limit and carry on.
    const Case cases[] = {
        {"the ways to bytecode and environments are gone",
         "<lua>print(type(string.dump), type(getfenv), type(setfenv), type(newproxy), type(string.format))</lua>",
         "nilnilnilnilfunction", nullptr},
        {"load of bytecode", "<lua>local f, e = load(" + literal + ") print(tostring(f))</lua><lua>print('next')</lua>",
         "nilnext", "Error: effect script refused a precompiled chunk (load)"},
        {"loadstring of bytecode", "<lua>local f = loadstring(" + literal + ") print(tostring(f)) f()</lua>", "nil",
         "Error: effect script refused a precompiled chunk (load)"},
        {"load of bytecode from a reader",
         "<lua>local done = false local f = load(function() if done then return nil end done = true return " + literal +
             " end) print(tostring(f))</lua>",
         "nil", "Error: effect script refused a precompiled chunk (load)"},
        {"a block that is bytecode", "<lua>" + bytecode + "</lua><lua>print('after')</lua>", "after",
         "Error: effect script refused a precompiled chunk (block)"},
        {"a module that is bytecode", "<lua>require('Bytes') print('required')</lua>", "required",
         "Error: effect script refused a precompiled chunk (BYTES.LUA)"},
        {"source text still loads",
         "<lua>print(load('return 5')(), loadstring('return 6')(), load(function() if Given then return nil end "
         "Given = true return 'return 7' end)())</lua>",
         "567", nullptr},
        {"a gsub callback that calls itself",
         "<lua>local function f(s) return (string.gsub(s, '.', f)) end print(f('ab'))</lua><lua>print('next')</lua>",
         "next", "Error: effect script calls nest deeper than"},
        {"a table.sort comparator that sorts again",
         "<lua>local t = {3, 2, 1} local function c(a, b) table.sort({2, 1}, c) return a < b end table.sort(t, c)"
         "</lua><lua>print('next')</lua>",
         "next", "Error: effect script calls nest deeper than"},
        {"deep Lua recursion is an ordinary error",
         "<lua>local function f(n) return f(n + 1) + 1 end print(tostring(pcall(f, 1)))</lua>", "false", nullptr},
        {"an endless loop", "<lua>while true do end</lua><lua>print('next')</lua>", "",
         "Error: effect script ran more than", true, true},
        {"an endless loop that catches its errors",
         "<lua>while true do pcall(function() while true do end end) end</lua><lua>print('next')</lua>", "",
         "Error: effect script ran more than", true, true},
        // Few instructions, each copying an ever longer text: the bytes copied stop it, or on a slow machine the
        // clock.
        {"a loop appending to an ever longer text",
         "<lua>local function VSRegister(i) return string.format('<Register Type=\"Float4\" Number=\"%d\" "
         "Semantics=\"TexCoord\"/>\\n', i) end local sets = 12000000000 local registers = '' "
         "for i = 0, sets - 1 do registers = registers .. VSRegister(i) end print(registers)</lua>"
         "<lua>print('next')</lua>",
         "", "Error: effect script spent more than 200000000 steps in library calls; stopped", true, true},
        {"a text that doubles", "<lua>local s = 'x' while true do s = s .. s end</lua><lua>print('next')</lua>", "",
         "Error: effect script used more than 32 MB of memory; stopped", true},
        {"one huge repetition", "<lua>print(#string.rep('z', 2 ^ 30))</lua><lua>print('next')</lua>", "",
         "Error: effect script used more than 32 MB of memory; stopped", true},
        {"a growing table that catches its errors",
         "<lua>local t = {} while true do pcall(function() for i = 1, 1e9 do t[#t + 1] = string.rep('y', 1000) .. i "
         "end end) end</lua><lua>print('next')</lua>",
         "", "Error: effect script used more than 32 MB of memory; stopped", true, true},
    };
    for (const Case& c : cases)
    {
        // A new watch for each case, so that one case's log lines do not count for the next.
        LogWatch watch;
        const auto start = std::chrono::steady_clock::now();
        const std::string result = Expand(c.text, {});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(std::string::npos, result.find(c.output)) << c.what << ": " << result;
        if (c.spendsTheBudget)
        {
            EXPECT_EQ(std::string::npos, result.find("next")) << c.what << ": nothing runs after a spent budget";
        }
        // The dumped chunk prints these words when it runs, so they must not turn up in any case,
        // whichever way the chunk was offered.
        EXPECT_EQ(std::string::npos, result.find("bytecode ran")) << c.what;
        const std::string log = watch.Added();
        if (c.anyLimit)
            EXPECT_TRUE(NamesASpentLimit(log, c.logged)) << c.what << ": " << log;
        else if (c.logged)
            EXPECT_NE(std::string::npos, log.find(c.logged)) << c.what << ": " << log;
        else
            EXPECT_EQ(std::string::npos, log.find("Error")) << c.what << ": " << log;
        EXPECT_LT(seconds, 6.0) << c.what;
        // What a stopped block left behind is gone by the next expansion's blocks.
        EXPECT_LT(manager->GetScriptState().GetAllocatedBytes(), size_t(16) << 20) << c.what;
    }
    // Without this the upper bound above would also hold for a counter that stayed at 0.
    EXPECT_GT(manager->GetScriptState().GetAllocatedBytes(), 0u) << "the state's allocations are counted";
}

TEST(LuaScriptFailureTest, AModuleNameTooLongForAnyFileIsSearchedForNowhere)
{
    // A real disk storage, whose name patterns are compiled by the storage layer itself.
    char folder[MAX_PATH];
    // The result is not looked at: the call also fails when the folder is left from an earlier
    // run, and that does no harm.
    CreateDirectoryA("LongModules", nullptr);
    GetFullPathNameA("LongModules\\", MAX_PATH, folder, nullptr);
    FILE* file = std::fopen("LongModules\\SHORT.LUA", "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("Short = 1", file);
    std::fclose(file);
    Storage::CDiskStorage disk;
    disk.SetRoot(folder);
    EffectManager manager(&disk);
    struct Case
    {
        const char* what;
        // The long names are one character repeated, which the loop below relies on when it writes
        // them into the script.
        std::string module;
        // The exact result. A refused name gives an empty one, because the error ends the block
        // before its print.
        const char* output;
        bool refused;
    };
    // require refuses a name longer than a file name may be, with an error of the block; the storage is never
    // asked to search for it.
    const Case cases[] = {
        {"a plain name", "Short", "1", false},
        {"20,000 characters", std::string(20000, 'a'), "", true},
        {"20,000 escaped characters", std::string(20000, '('), "", true},
        {"the longest name, escaped", std::string(255, '('), "nil", false},
    };
    for (const Case& c : cases)
    {
        CLuaMetaText meta;
        meta.SetScriptState(&manager.GetScriptState());
        // Builds a long name inside the script out of its first character, which keeps the text
        // short. The plain form below serves ordinary names: Short would come out here as SSSSS.
        const std::string text = "<lua>require(string.rep('" + c.module.substr(0, 1) + "', " +
                                 std::to_string(c.module.size()) + ")) print(tostring(Short))</lua>";
        const std::string plain = "<lua>require('" + c.module + "') print(tostring(Short))</lua>";
        meta.SetText(c.module.size() > 100 ? text.data() : plain.data(),
                     c.module.size() > 100 ? text.size() : plain.size());
        meta.Parse();
        LogWatch watch;
        const EffectStaticVariables none;
        meta.Update(&none);
        EXPECT_EQ(c.output, meta.GetResult()) << c.what;
        EXPECT_EQ(c.refused, watch.Added().find("is longer than any file name") != std::string::npos)
            << c.what << ": " << watch.Added();
        // This is the storage layer's own complaint about a pattern; require must have turned the
        // name away before it got that far.
        EXPECT_EQ(std::string::npos, watch.Added().find("is too long to search for")) << c.what;
    }
}

namespace
{

// Counts without overlap, going on after the end of each match. The part must not be empty, as the
// search would then stay at the same place for ever.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A count of zero or less gives an empty text.
std::string Repeated(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

} // namespace

// The limits belong to the expansion as a whole, so splitting the work into many blocks must not
// buy more time or memory.
TEST_F(LuaMetaTextTest, OneBudgetOfTimeAndMemoryCoversEveryBlockAndWhatTheyKeep)
{
    const char* const kMemory = "Error: effect script used more than 32 MB of memory; stopped";
    struct Case
    {
        const char* what;
        std::string text;
        // Compared as a whole, unlike in the test above, so text from a later block or a
        // half-finished print would show.
        const char* result;
        const char* logged;
    };
    // The blocks with endless loops would each print their letter if each had a budget of its own:
    // the result would be aaaaaa and bbbb, where one letter is expected. The print of 12 million
    // characters must leave head alone, without a part of the long text behind it.
    const Case cases[] = {
        {"printing a long text over and over",
         "<lua>local s = string.rep('x', 8e6) for i = 1, 1e9 do print(s) end</lua><lua>print('next')</lua>", "",
         kMemory},
        {"one print larger than what is left is refused before it lands",
         "<lua>print('head') print(string.rep('x', 12e6))</lua><lua>print('next')</lua>", "head", kMemory},
        {"reading missing names in a loop",
         "<lua>print('head') for i = 1, 1e9 do local x = Variable['v' .. i] end</lua><lua>print('next')</lua>", "head",
         kMemory},
        {"endless loops in every block", Repeated("<lua>print('a') while true do end</lua>", 6), "a",
         "Error: effect script ran"},
        // Few instructions, each copying a long text: only the clock stops them, once for all four blocks.
        {"slow loops in every block",
         Repeated("<lua>print('b') local s = string.rep('y', 1e6) while true do local t = s:upper() end</lua>", 4), "b",
         "Error: effect script ran longer than 2000 ms; stopped"},
    };
    for (const Case& c : cases)
    {
        LogWatch watch;
        // Collects the names read in vain, which use memory outside the text a script prints and
        // so have to be counted against the same limit.
        std::set<std::string> missing;
        const auto start = std::chrono::steady_clock::now();
        const std::string result = Expand(c.text, {}, &missing);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(c.result, result) << c.what;
        const std::string log = watch.Added();
        EXPECT_NE(std::string::npos, log.find(c.logged)) << c.what << ": " << log;
        EXPECT_EQ(1u, CountOf(log, "; stopped")) << c.what << ": one line names the limit that ended it";
        // The deadline is 2 s for the whole expansion; the rest leaves room for a loaded machine.
        EXPECT_LT(seconds, 6.0) << c.what;
        // Each name read in vain is paid for with its copies: far fewer than the loop asked for fit.
        EXPECT_LT(missing.size(), size_t(100000)) << c.what;
        // Half of the 32 MB limit: most of what the stopped script had taken must have been given
        // back by now.
        EXPECT_LT(manager->GetScriptState().GetAllocatedBytes(), size_t(16) << 20) << c.what;
    }
    // The next expansion has a budget of its own.
    EXPECT_EQ("fresh", Expand("<lua>print('fresh')</lua>", {}));
}
