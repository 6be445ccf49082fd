#pragma once
// The one Lua state in which meta effects run their blocks, and the context its script functions reach.
#include "Engine/IStorage.h"

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

// Variable name to the value a meta effect's scripts read through `Variable`; a null pointer reads as 0.
using EffectStaticVariables = std::map<std::string, std::int32_t*>;

class EffectLuaState
{
  public:
    EffectLuaState();
    ~EffectLuaState();
    EffectLuaState(const EffectLuaState&) = delete;
    EffectLuaState& operator=(const EffectLuaState&) = delete;

    void OpenState();
    void SetVariablesTableName(const std::string& name);
    void InstallVariablesTable();
    void RegisterFunction(lua_CFunction function, const char* name);
    void RegisterFunctions();
    // A fresh state with the libraries, the variables table and every registered function.
    void Reset();
    lua_State* GetState() const { return m_pState; }

    // What the state holds allocated now, in bytes; 0 when its allocations are not counted.
    size_t GetAllocatedBytes() const { return m_AllocatedBytes; }

  private:
    struct Registration
    {
        lua_CFunction function;
        std::string name;
    };

    void CloseState();
    // Every allocation of the state: a running script is refused memory beyond its share.
    static void* Allocate(void* data, void* block, size_t oldSize, size_t newSize);

    lua_State* m_pState = nullptr;
    std::vector<Registration> m_Functions;
    std::string m_VariablesTableName;
    size_t m_AllocatedBytes = 0;
};

// Shared by every meta effect: the script functions have no other way to reach their context, so at most one
// expansion runs at a time.
struct EffectScriptContext
{
    Storage::IStorage* moduleStorage = nullptr;
    const EffectStaticVariables* currentVariables = nullptr;
    std::int32_t currentBlockIndex = 0;
    // The limits of the running script: where its native stack began, how much it has run, until when it may
    // run; once stopped, every further instruction fails.
    const char* scriptStackBase = nullptr;
    bool scriptDepthLogged = false;
    // The budget of the running expansion (EffectScriptBudget): every block of every round shares one deadline,
    // one instruction count and one memory account. The account holds what the Lua heap holds now plus what the
    // expansion keeps outside it: the printed text, the names read in vain with their copies, and the module
    // names require has run, and a module's text while it compiles. The libraries' string searches, sorting and
    // compiling run no instruction, and some instructions work in proportion to their operands: their steps are
    // counted apart.
    int budgetDepth = 0;
    std::uint64_t scriptInstructions = 0;
    std::uint64_t scriptLibraryWork = 0;
    std::chrono::steady_clock::time_point scriptDeadline;
    size_t scriptChargedBytes = 0;
    bool scriptLimitLogged = false;
    bool scriptStopped = false;
    // Whether the first stop followed from the script and its values alone, so that it would stop again the same
    // way: one of its counted limits, or the deadline once it had run a tenth of what the counts allow.
    bool scriptStoppedByScript = false;
    // What the expansion has added to the log file (EffectScriptLogEntry), and whether its limit line has been.
    size_t scriptLoggedBytes = 0;
    bool scriptLogCapped = false;
    // What every other entry leaves free for the closing line.
    size_t scriptClosingLineRoom = 0;
};

// Names the scripts read through `Variable` that the current variables lack (each read gave 0); emptied before an
// expansion runs its blocks.
extern std::set<std::string> g_MissingEffectVariables;
// The effect whose meta text is running, written before each line PrintToLog logs.
extern std::string g_CurrentEffectName;
// The file name patterns of require, "?" standing for the module name; every effect manager appends its own.
extern std::vector<std::string> g_RequirePatterns;
// The resolved names require has already run in this expansion.
extern std::set<std::string> g_LoadedLuaModules;
// What print gave in the running block.
extern std::string g_MetaTextOutput;

EffectScriptContext& GetEffectScriptContext();

// The limits of one expansion of one meta effect (for a material, every round of it). The outermost budget alive
// starts the deadline, the instruction count and the memory account; inner ones share it. Once spent, nothing more
// runs until the outermost one ends.
class EffectScriptBudget
{
  public:
    EffectScriptBudget();
    ~EffectScriptBudget();
    EffectScriptBudget(const EffectScriptBudget&) = delete;
    EffectScriptBudget& operator=(const EffectScriptBudget&) = delete;

    enum Limit
    {
        Time,
        Instructions,
        Memory,
        LibraryWork,
        // The process had no room for what the account allowed: logged as Memory, but no fault of the script.
        ProcessMemory
    };
    static constexpr size_t kMaxMemory = 32 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kMaxTime{2000};
    static constexpr std::uint64_t kMaxInstructions = 200000000;
    // Steps of the library calls that run no instruction: the pattern matcher and the plain search (one per
    // matcher step and per byte scanned, compared or copied), sorting (eight per comparison), every call back into
    // the state from a library function (eight) and compiling (one per byte read and per step of the parser's
    // walks); and of the instructions whose work grows with their operands: a concatenation (one per byte of its
    // result), an ordered comparison of two texts (one per byte compared) and a table's rehash (one per slot).
    // Counted in whole rounds of kLibraryWorkRound.
    static constexpr std::uint64_t kMaxLibraryWork = 200000000;
    static constexpr unsigned kLibraryWorkRound = 65536;
    // Bytes one expansion may add to the log file, its limit line included (EffectScriptLogEntry).
    static constexpr size_t kMaxLoggedBytes = 64 * 1024;

    static bool IsSpent();
    // Spent, and by the script alone: run again with the same values it would be stopped again.
    static bool IsSpentByScript();
    // Spends the budget at that limit; the first limit met is logged, once per expansion.
    static void Stop(Limit limit);
    // Spends it at the time limit when the deadline has passed; true when it is spent.
    static bool CheckTime();
    // Takes bytes into the account next to a Lua heap of heapBytes; refused (and the budget spent) when they do not
    // fit.
    static bool Charge(size_t bytes, size_t heapBytes);
};

// Marks the native stack where a script run in the state starts (the outermost run counts); the run spends the
// budget of the expansion it belongs to, or one of its own outside any.
class EffectScriptRun
{
  public:
    explicit EffectScriptRun(lua_State* L);
    ~EffectScriptRun();
    EffectScriptRun(const EffectScriptRun&) = delete;
    EffectScriptRun& operator=(const EffectScriptRun&) = delete;

  private:
    EffectScriptBudget m_Budget;
    const char* m_pOuterBase;
    char m_Marker = 0;
};

// One entry of what an expansion writes to the main log: a failing block with its code, a module error, a refused
// chunk, a PrintToLog line. Together an expansion's entries add at most EffectScriptBudget::kMaxLoggedBytes to the
// log file, counted as they land there: time stamps included and a carriage return before every line feed. An
// entry is logged whole or not at all; the first that does not fit is replaced by one line saying so, and after it
// only a closing entry (the line that says why the expansion ended early) is logged. Outside any expansion every
// entry is logged.
class EffectScriptLogEntry
{
  public:
    // A message as LogPrintf formats and stamps it.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintfV(const char* format, va_list args);
    // Text as the log's own write puts it: no time stamps.
    void Raw(std::string text);
    // Logs the entry when it fits; false when it was not logged.
    bool Write();
    // The one line that ends an expansion: room for it is kept free by every other entry.
    bool WriteClosing();
    // Makes every other entry of the running expansion leave room for this one as its closing line, however long.
    void KeepRoomAsClosing() const;
    // True once the running expansion logs nothing more but its closing line: callers need not build entries.
    static bool IsClosed();

  private:
    struct Piece
    {
        std::string text;
        bool stamped;
    };

    bool WriteEntry(bool closing);
    size_t FileBytes() const;

    std::vector<Piece> m_Pieces;
};

// A one-line entry; never throws, so that it may be logged from the state's hooks and allocator.
void LogEffectScriptLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Compiles source text as a chunk; a precompiled chunk is refused with a log line naming where it came from.
int LoadEffectScript(lua_State* L, const char* text, size_t size, const char* chunkName, const char* where);

// The functions offered to the scripts under "PrintToLog", "require", "print" and "__variable_index".
int EffectScriptPrintToLog(lua_State* L);
int EffectScriptRequire(lua_State* L);
int EffectScriptPrint(lua_State* L);
int EffectScriptVariableIndex(lua_State* L);

// The file name pattern of require turned into a regular expression: "?" is the module name, every character
// but "." stands for itself.
std::string MakeModulePattern(const std::string& pattern, const std::string& module);
