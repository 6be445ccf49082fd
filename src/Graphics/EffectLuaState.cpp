#include "Engine/EffectLuaState.h"

#include "Engine/IStorageFile.h"
#include "Engine/Log.h"
#include "Engine/ProcessObjectOrder.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <luajit.h>
#include <lualib.h>
}

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

std::set<std::string> g_MissingEffectVariables TARNWICK_PROCESS_OBJECT(27);
std::string g_CurrentEffectName TARNWICK_PROCESS_OBJECT(28);
std::vector<std::string> g_RequirePatterns TARNWICK_PROCESS_OBJECT(29);
std::set<std::string> g_LoadedLuaModules TARNWICK_PROCESS_OBJECT(30);
std::string g_MetaTextOutput TARNWICK_PROCESS_OBJECT(31);

namespace
{

// Functions of the opened libraries that reach outside the process or the file system: the scripts only
// generate text.
const char* const kRemovedOsFunctions[] = {"execute", "remove", "rename", "exit", "tmpname", "getenv"};
// Environments and userdata proxies are no business of a text generator, and dumped functions are the way to
// bytecode, which LuaJIT runs unverified.
const char* const kRemovedBaseFunctions[] = {"dofile", "loadfile", "getfenv", "setfenv", "newproxy"};
const char* const kRemovedStringFunctions[] = {"dump"};

// Effect descriptions may come from a folder on disk: their scripts get a bounded share of the native stack
// (C functions such as string.gsub call back into Lua), of the processor and of memory (EffectScriptBudget). An
// instruction whose work grows with its operands (a concatenation, a comparison of two texts, a table's rehash, a
// constructor's copy of its template) pays library steps for it, and a loop over next calls next at every step, so a
// run of instructions between two clock checks stays short whatever the heap.
constexpr size_t kMaxScriptStackBytes = 256 * 1024;
constexpr int kScriptHookCount = 1000;
constexpr size_t kMaxScriptMemory = EffectScriptBudget::kMaxMemory;
// A name read in vain is kept in the set of missing names, in the material's values and static variables and in
// the keys of its compiled effect; each copy costs a tree node besides the text.
constexpr size_t kMissingNameCopies = 6;
constexpr size_t kMissingNameOverhead = 96;
// A module name require has run stays in the set until the next expansion begins: its text and a tree node.
constexpr size_t kLoadedNameOverhead = 96;
// Kept free for the line that ends an expansion; the longest limit line, of the library steps, needs about 100
// bytes, and an expansion whose closing line is longer keeps room for that line itself.
constexpr size_t kClosingLineRoom = 256;

size_t HeapBytes(lua_State* L)
{
    return size_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + size_t(lua_gc(L, LUA_GCCOUNTB, 0));
}

void ScriptLimitHook(lua_State* L, lua_Debug* ar);

// The system's tick count when a call last read the clock.
ULONGLONG g_DeadlineCheckTick = 0;

// From here on every instruction fails, so that no pcall inside the script keeps it going; nor does an error
// handler, since the library runs none for an error a hook raises.
void StopScript(lua_State* L, EffectScriptBudget::Limit limit)
{
    EffectScriptBudget::Stop(limit);
    lua_sethook(L, ScriptLimitHook, LUA_MASKCALL | LUA_MASKCOUNT, 1);
}

// Host code that works for a script (require) pays its steps here, as the libraries do; false once the expansion
// must stop, which spends the budget.
bool ChargeLibraryWork(lua_State* L, uint64_t units)
{
    EffectScriptContext& context = GetEffectScriptContext();
    if (!context.scriptStackBase)
        return true;
    if (context.scriptStopped)
    {
        StopScript(L, EffectScriptBudget::Memory);
        return false;
    }
    context.scriptLibraryWork += units;
    if (context.scriptLibraryWork >= EffectScriptBudget::kMaxLibraryWork)
    {
        StopScript(L, EffectScriptBudget::LibraryWork);
        return false;
    }
    if (std::chrono::steady_clock::now() >= context.scriptDeadline)
    {
        StopScript(L, EffectScriptBudget::Time);
        return false;
    }
    return true;
}

// String searches, sorting and compiling run no instruction: every round of their steps asks here
// whether the expansion may go on, so that one call cannot outlast the budget. A call stopped here spends it.
int LibraryWorkHook(lua_State* L, void*)
{
    return ChargeLibraryWork(L, EffectScriptBudget::kLibraryWorkRound) ? 0 : 1;
}

void ScriptLimitHook(lua_State* L, lua_Debug* ar)
{
    EffectScriptContext& context = GetEffectScriptContext();
    if (context.scriptStopped)
    {
        // Stopped at a limit, or refused memory by the allocator, which can only mark it: every check fails.
        StopScript(L, EffectScriptBudget::Memory);
        luaL_error(L, "script stopped");
        return;
    }
    if (ar->event == LUA_HOOKCOUNT)
    {
        context.scriptInstructions += kScriptHookCount;
        if (context.scriptInstructions >= EffectScriptBudget::kMaxInstructions)
        {
            StopScript(L, EffectScriptBudget::Instructions);
            luaL_error(L, "script ran too long");
            return;
        }
        if (std::chrono::steady_clock::now() >= context.scriptDeadline)
        {
            StopScript(L, EffectScriptBudget::Time);
            luaL_error(L, "script ran too long");
            return;
        }
        // A state whose allocations are not counted is still held to its share here.
        if (HeapBytes(L) + context.scriptChargedBytes >= kMaxScriptMemory)
        {
            StopScript(L, EffectScriptBudget::Memory);
            luaL_error(L, "not enough memory");
        }
        return;
    }
    // A C function may run long without an instruction (a full collection, a long copy), so calls check the
    // deadline too. A clock read costs more than a call on some systems; the coarse tick count costs next to
    // nothing, and the clock is read once it has moved on.
    const ULONGLONG tick = GetTickCount64();
    if (context.scriptStackBase && tick != g_DeadlineCheckTick)
    {
        g_DeadlineCheckTick = tick;
        if (std::chrono::steady_clock::now() >= context.scriptDeadline)
        {
            StopScript(L, EffectScriptBudget::Time);
            luaL_error(L, "script ran too long");
            return;
        }
    }
    const char marker = 0;
    const char* base = context.scriptStackBase;
    if (!base || &marker >= base || size_t(base - &marker) < kMaxScriptStackBytes)
        return;
    // Too deep a nesting fails the block, not the expansion.
    if (!context.scriptDepthLogged)
        LogEffectScriptLine("Error: effect script calls nest deeper than %u KB of stack; stopped\n",
                            unsigned(kMaxScriptStackBytes / 1024));
    context.scriptDepthLogged = true;
    luaL_error(L, "calls nest too deeply");
}

// LuaJIT runs bytecode unverified: everything an effect script loads must be source text.
bool IsPrecompiledChunk(const char* data, size_t size)
{
    return size > 0 && data[0] == LUA_SIGNATURE[0];
}

void LogRefusedChunk(const char* where)
{
    LogEffectScriptLine("Error: effect script refused a precompiled chunk (%s)\n", where);
}

struct ChunkReader
{
    bool started = false;
    bool precompiled = false;
};

// Pieces from the script's own reader function (argument 1), kept alive in stack slot 3 while the parser reads.
const char* ReadScriptPiece(lua_State* L, void* data, size_t* size)
{
    ChunkReader* reader = static_cast<ChunkReader*>(data);
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1))
        luaL_error(L, "reader function must return a string");
    lua_replace(L, 3);
    const char* piece = lua_tolstring(L, 3, size);
    if (!reader->started && *size > 0)
    {
        reader->started = true;
        reader->precompiled = IsPrecompiledChunk(piece, *size);
    }
    return piece;
}

// The scripts' own load and loadstring: source text only, from a string or a reader function.
int ScriptLoad(lua_State* L)
{
    const char* chunkName = luaL_optstring(L, 2, nullptr);
    int status = 0;
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
    {
        size_t size = 0;
        const char* text = lua_tolstring(L, 1, &size);
        status = LoadEffectScript(L, text, size, chunkName ? chunkName : text, "load");
    }
    else
    {
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, 3);
        ChunkReader reader;
        status = lua_loadx(L, ReadScriptPiece, &reader, chunkName ? chunkName : "=(load)", "t");
        if (status != 0 && reader.precompiled)
            LogRefusedChunk("load");
    }
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// Answers like setlocale for the classic locale and never changes the process's own.
int ScriptSetLocale(lua_State* L)
{
    const char* name = lua_tostring(L, 1);
    if (!name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
        lua_pushstring(L, "C");
    else
        lua_pushnil(L);
    return 1;
}

// The conversions of C89's strftime. Newer C runtimes hand any other to their invalid-parameter handler, whose
// default ends the process.
const char kDateConversions[] = "aAbBcdHIjmMpSUwWxXyYZ%";
// One conversion costs the runtime up to several microseconds (a time zone's name takes some 8 under Wine), and a
// format can hold half a million of them: it is converted in pieces, each paid before it runs, so that a long one
// cannot carry the expansion past its deadline. A conversion is priced like the bytes compared in that time.
constexpr int kDateConversionsPerPiece = 1024;
constexpr std::uint64_t kDateConversionWork = 8192;

// Converts the format from its start to end (a C string's end, or a cut after a conversion) with the library's
// os.date (upvalue 1) at the time in stack slot 2; the text lands on the stack. The piece is paid for first. False,
// with nothing pushed, when the library gives nil: the runtime converts no such time.
bool ConvertDatePiece(lua_State* L, bool utc, const char* start, const char* end, int conversions)
{
    if (!ChargeLibraryWork(L, std::uint64_t(end - start) + std::uint64_t(conversions) * kDateConversionWork))
        luaL_error(L, "script stopped");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushstring(L, utc ? "!" : "");
    lua_pushlstring(L, start, size_t(end - start));
    lua_concat(L, 2);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 1);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    // For a piece that converts to nothing the library gives back its last argument, not a text.
    if (lua_type(L, -1) != LUA_TSTRING)
    {
        lua_pop(L, 1);
        lua_pushliteral(L, "");
    }
    return true;
}

// os.date with its format checked and converted in pieces; the library's own (upvalue 1) does the work, "!" and
// "*t" included. The pieces join to what one call gives.
int ScriptDate(lua_State* L)
{
    const char* format = luaL_optstring(L, 1, "%c");
    const bool utc = format[0] == '!';
    const char* conversions = utc ? format + 1 : format;
    if (std::strcmp(conversions, "*t") == 0)
    {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, lua_gettop(L) - 1, 1);
        return 1;
    }
    // The runtime reads the format up to its first zero byte.
    for (const char* c = conversions; *c; ++c)
    {
        if (*c != '%')
            continue;
        ++c;
        if (*c == '\0')
            return luaL_error(L, "os.date: the format ends in a lone '%%'");
        if (!std::strchr(kDateConversions, *c))
        {
            if (std::isprint(static_cast<unsigned char>(*c)))
                return luaL_error(L, "os.date: unknown conversion '%%%c' in the format", *c);
            return luaL_error(L, "os.date: unknown conversion '%%' followed by byte %d in the format",
                              int(static_cast<unsigned char>(*c)));
        }
    }
    // Every piece is converted at the same time: the one given, or now; as a number, which a piece that converts to
    // nothing gives back in place of a text.
    if (lua_isnoneornil(L, 2))
    {
        lua_settop(L, 1);
        lua_pushnumber(L, lua_Number(std::time(nullptr)));
    }
    lua_settop(L, 2);
    lua_pushnumber(L, luaL_checknumber(L, 2));
    lua_replace(L, 2);
    luaL_Buffer text;
    luaL_buffinit(L, &text);
    const char* start = conversions;
    int count = 0;
    for (const char* c = conversions; *c; ++c)
    {
        if (*c != '%')
            continue;
        ++c;
        if (++count < kDateConversionsPerPiece)
            continue;
        const char* end = c + 1;
        // The library takes a format that starts with '!' for universal time: a piece of a local one keeps the '!'
        // that follow its last conversion.
        if (!utc)
            while (*end == '!')
                ++end;
        // A rest of exactly "*t" would ask for a table: it stays with this piece, the last.
        if (std::strcmp(end, "*t") == 0)
            break;
        if (!ConvertDatePiece(L, utc, start, end, count))
        {
            lua_pushnil(L);
            return 1;
        }
        luaL_addvalue(&text);
        start = end;
        count = 0;
        c = end - 1;
    }
    if (*start || start == conversions)
    {
        if (!ConvertDatePiece(L, utc, start, start + std::strlen(start), count))
        {
            lua_pushnil(L);
            return 1;
        }
        luaL_addvalue(&text);
    }
    luaL_pushresult(&text);
    return 1;
}

// The collector's pacing stays the host's: a script that made it collect at every allocation would make each
// instruction cost a pass over the whole heap, between two checks of the clock.
int ScriptCollectGarbage(lua_State* L)
{
    const char* option = luaL_optstring(L, 1, "collect");
    if (std::strcmp(option, "setpause") == 0 || std::strcmp(option, "setstepmul") == 0)
        return luaL_error(L, "collectgarbage: option '%s' is not available to effect scripts", option);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// An error outside any protected call ends the process; it is said in the log first.
int ScriptPanic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    LogPrintf(&g_MainLog, "Error: unprotected error in the effect script state: %s\n", message ? message : "");
    return 0;
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// The error text for a wrong argument, or empty; numbers count as text.
bool IsTextArgument(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// Every script function does its work here and reports a failure in text; the Lua error is raised by the caller
// once no C++ object is alive, since a Lua error must not unwind through C++ frames.
constexpr size_t kErrorSize = 256;

void CopyError(char* error, const char* text)
{
    std::snprintf(error, kErrorSize, "%s", text);
}

void PrintToLogWork(lua_State* L, char* error)
{
    try
    {
        EffectScriptContext& context = GetEffectScriptContext();
        const int count = lua_gettop(L);
        for (int i = 1; i <= count; ++i)
        {
            if (!IsTextArgument(L, i))
            {
                CopyError(error, "incorrect argument");
                return;
            }
            // A loop of it would fill the disk: what the expansion may log is logged, then one line says so.
            if (EffectScriptLogEntry::IsClosed())
                continue;
            size_t length = 0;
            const char* text = lua_tolstring(L, i, &length);
            EffectScriptLogEntry entry;
            entry.Printf("%s(%i) ", g_CurrentEffectName.c_str(), int(context.currentBlockIndex));
            // The log keeps no more of one message than that: the rest of a longer text is not even read.
            entry.Printf("- %.*s \n", int(std::min(length, kMaxLogMessageSize)), text);
            entry.Write();
        }
    }
    catch (const std::exception& e)
    {
        CopyError(error, e.what());
    }
    catch (...)
    {
        CopyError(error, "internal error");
    }
}

void PrintWork(lua_State* L, char* error)
{
    try
    {
        const int count = lua_gettop(L);
        for (int i = 1; i <= count; ++i)
        {
            if (!IsTextArgument(L, i))
            {
                CopyError(error, "incorrect argument");
                return;
            }
            size_t length = 0;
            const char* text = lua_tolstring(L, i, &length);
            // The text is paid for before it lands, with the block's output and the result it is copied into,
            // both with their line ends made CR LF.
            size_t carriageReturns = 0;
            char previous = g_MetaTextOutput.empty() ? '\0' : g_MetaTextOutput.back();
            for (size_t k = 0; k < length; ++k)
            {
                if (text[k] == '\n' && previous != '\r')
                    ++carriageReturns;
                previous = text[k];
            }
            if (!EffectScriptBudget::Charge(length + 2 * (length + carriageReturns), HeapBytes(L)))
            {
                StopScript(L, EffectScriptBudget::Memory);
                CopyError(error, "not enough memory");
                return;
            }
            g_MetaTextOutput.append(text, length);
        }
    }
    catch (const std::exception& e)
    {
        CopyError(error, e.what());
    }
    catch (...)
    {
        CopyError(error, "internal error");
    }
}

// Every character but "." stands for itself in the storage's regular expression.
void AppendEscaped(std::string& out, char c)
{
    static const char kSpecial[] = "\\^$*+?()[]{}|/";
    if (c != '.' && c != '\0' && std::strchr(kSpecial, c))
        out += '\\';
    out += c;
}

std::string EscapeModuleName(const std::string& module)
{
    std::string escaped;
    escaped.reserve(module.size());
    for (char c : module)
        AppendEscaped(escaped, c);
    return escaped;
}

std::string ExpandModulePattern(const std::string& pattern, const std::string& escapedModule)
{
    std::string result;
    for (char c : pattern)
    {
        if (c == '?')
            result += escapedModule;
        else
            AppendEscaped(result, c);
    }
    return result;
}

// Bytes the expansion holds outside the heap for a while: in its memory account until released.
class HeldScriptBytes
{
  public:
    explicit HeldScriptBytes(size_t bytes) : m_Bytes(bytes) { GetEffectScriptContext().scriptChargedBytes += bytes; }
    ~HeldScriptBytes() { GetEffectScriptContext().scriptChargedBytes -= m_Bytes; }
    HeldScriptBytes(const HeldScriptBytes&) = delete;
    HeldScriptBytes& operator=(const HeldScriptBytes&) = delete;

  private:
    size_t m_Bytes;
};

size_t ScriptMemoryRoom(lua_State* L)
{
    const size_t used = HeapBytes(L) + GetEffectScriptContext().scriptChargedBytes;
    return used < kMaxScriptMemory ? kMaxScriptMemory - used : 0;
}

// A module's text and the name of its file, for the protected call that loads and runs it.
struct ModuleSource
{
    const char* text;
    const char* name;
};

// Loads and runs the module given as the light userdata in slot 1, inside a protected call of its own: what the
// load allocates (the refusal of a precompiled chunk, the compiler's collector step) may be refused by the script's
// account like anything the module allocates. No C++ object lives here, since a Lua error would skip its destructor.
int LoadAndRunModule(lua_State* L)
{
    const ModuleSource* module = static_cast<const ModuleSource*>(lua_touserdata(L, 1));
    if (LoadEffectScript(L, module->text, std::strlen(module->text), module->text, module->name) != 0)
        return lua_error(L);
    lua_call(L, 0, 0);
    return 0;
}

void RunModule(lua_State* L, Storage::IStorage* storage, const std::string& name)
{
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (!file)
        return;
    bool failed = false;
    {
        // The storage that opened the file closes it, whatever happens while it is read: the main storage keeps
        // track of what is open through it.
        auto close = [storage](Storage::IStorageFile* opened) { storage->CloseFile(opened); };
        std::unique_ptr<Storage::IStorageFile, decltype(close)> open(file, close);
        const std::int32_t size = file->GetSize();
        const size_t bytes = size_t(size > 0 ? size : 0) + 1;
        // The text is held while it compiles, next to the heap, where the compiler copies it once more as the
        // chunk's name: a file the account has no room for is not read.
        if (bytes > ScriptMemoryRoom(L) / 2)
        {
            LogEffectScriptLine("Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), int(size));
            return;
        }
        const HeldScriptBytes held(bytes);
        std::string text(bytes, '\0');
        // A read that comes back short would leave a text cut off by zeros, which may still compile: the module
        // fails as a text that does not compile would.
        if (size > 0 && file->Read(&text[0], size) != size)
        {
            LogEffectScriptLine("Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
            return;
        }
        open.reset();
        // The call's function is made inside the protected call too: this frame sees no error of the state.
        ModuleSource module{text.c_str(), name.c_str()};
        failed = lua_cpcall(L, LoadAndRunModule, &module) != 0;
    }
    if (failed)
    {
        LogEffectScriptLine("Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
        lua_pop(L, 1);
    }
}

// A module is a file, and no file in a Windows folder has a longer name: a longer module name would be searched for
// in vain (the shipped ones have a few characters). The bound keeps require's copies and searches small.
constexpr size_t kMaxModuleNameLength = 255;
// A search of the module storage lists its names and matches each: priced like a few thousand bytes compared.
constexpr std::uint64_t kModuleSearchWork = 4096;

void RequireWork(lua_State* L, char* error)
{
    try
    {
        EffectScriptContext& context = GetEffectScriptContext();
        const int count = lua_gettop(L);
        for (int i = 1; i <= count; ++i)
        {
            if (!IsTextArgument(L, i))
            {
                CopyError(error, "incorrect argument");
                return;
            }
            size_t length = 0;
            lua_tolstring(L, i, &length);
            if (length > kMaxModuleNameLength)
            {
                std::snprintf(error, kErrorSize, "module name of %llu characters is longer than any file name (%u)",
                              (unsigned long long)length, unsigned(kMaxModuleNameLength));
                return;
            }
        }
        for (int i = 1; i <= count; ++i)
        {
            size_t length = 0;
            const char* module = lua_tolstring(L, i, &length);
            // Every byte escaped, and each resolved name built, looked up and kept, is a library step.
            if (!ChargeLibraryWork(L, length))
            {
                CopyError(error, "script stopped");
                return;
            }
            // A long name is escaped once, and a pattern that every manager added again gives the same name again.
            const std::string escaped = EscapeModuleName(module);
            std::set<std::string> tried;
            // The list may grow while a module runs; index it rather than iterate.
            for (size_t p = 0; p < g_RequirePatterns.size(); ++p)
            {
                if (!tried.insert(g_RequirePatterns[p]).second)
                    continue;
                const std::string resolved = ExpandModulePattern(g_RequirePatterns[p], escaped);
                const bool loaded = g_LoadedLuaModules.count(resolved) != 0;
                const std::uint64_t work =
                    3 * resolved.size() + (loaded || !context.moduleStorage ? 0 : kModuleSearchWork);
                if (!ChargeLibraryWork(L, work))
                {
                    CopyError(error, "script stopped");
                    return;
                }
                if (loaded)
                    continue;
                // The name is kept until the next expansion begins: it is paid for from this one's account.
                if (!EffectScriptBudget::Charge(resolved.size() + kLoadedNameOverhead, HeapBytes(L)))
                {
                    StopScript(L, EffectScriptBudget::Memory);
                    CopyError(error, "not enough memory");
                    return;
                }
                g_LoadedLuaModules.insert(resolved);
                if (!context.moduleStorage)
                    continue;
                std::vector<std::string> found;
                context.moduleStorage->FindFiles(resolved, &found);
                const int top = lua_gettop(L);
                for (const std::string& name : found)
                    RunModule(L, context.moduleStorage, name);
                lua_settop(L, top);
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        // The process has no room for what the account allowed: the expansion cannot go on either.
        StopScript(L, EffectScriptBudget::ProcessMemory);
        CopyError(error, "not enough memory");
    }
    catch (const std::exception& e)
    {
        CopyError(error, e.what());
    }
    catch (...)
    {
        CopyError(error, "internal error");
    }
}

void VariableIndexWork(lua_State* L, char* error, bool* pushed)
{
    try
    {
        const int type = lua_type(L, 2);
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
        {
            lua_pushvalue(L, 2);
            *pushed = true;
            return;
        }
        lua_pushvalue(L, 2);
        const std::string name = lua_tostring(L, -1);
        lua_pop(L, 1);
        EffectScriptContext& context = GetEffectScriptContext();
        std::int32_t value = 0;
        auto it =
            context.currentVariables ? context.currentVariables->find(name) : EffectStaticVariables::const_iterator();
        if (context.currentVariables && it != context.currentVariables->end())
            value = it->second ? *it->second : 0;
        else if (!g_MissingEffectVariables.count(name))
        {
            if (!EffectScriptBudget::Charge(kMissingNameCopies * (name.size() + kMissingNameOverhead), HeapBytes(L)))
            {
                StopScript(L, EffectScriptBudget::Memory);
                CopyError(error, "not enough memory");
                return;
            }
            g_MissingEffectVariables.insert(name);
        }
        lua_pushnumber(L, lua_Number(value));
        *pushed = true;
    }
    catch (const std::exception& e)
    {
        CopyError(error, e.what());
    }
    catch (...)
    {
        CopyError(error, "internal error");
    }
}

// The work runs in a frame of its own and only reports its error, so that the error's long jump passes over no
// C++ object that still needs destroying.
template <void (*Work)(lua_State*, char*)> int RaiseAfter(lua_State* L)
{
    char error[kErrorSize] = "";
    Work(L, error);
    if (error[0])
        return luaL_error(L, "%s", error);
    return 0;
}

} // namespace

int LoadEffectScript(lua_State* L, const char* text, size_t size, const char* chunkName, const char* where)
{
    if (IsPrecompiledChunk(text, size))
    {
        LogRefusedChunk(where);
        lua_pushstring(L, "attempt to load a binary chunk");
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbufferx(L, text, size, chunkName, "t");
}

EffectScriptRun::EffectScriptRun(lua_State* L)
{
    EffectScriptContext& context = GetEffectScriptContext();
    m_pOuterBase = context.scriptStackBase;
    if (!m_pOuterBase && L)
    {
        // A run stopped for its memory leaves its garbage behind: the next one starts without it. No run is
        // marked yet, so the collection is refused nothing.
        if (size_t(lua_gc(L, LUA_GCCOUNT, 0)) >= kMaxScriptMemory / 1024 / 4)
            lua_gc(L, LUA_GCCOLLECT, 0);
    }
    // A script stopped at a limit left the hook firing at every instruction.
    if (L)
        lua_sethook(L, ScriptLimitHook, LUA_MASKCALL | LUA_MASKCOUNT, kScriptHookCount);
    if (!m_pOuterBase)
    {
        context.scriptStackBase = &m_Marker;
        context.scriptDepthLogged = false;
    }
}

EffectScriptRun::~EffectScriptRun()
{
    GetEffectScriptContext().scriptStackBase = m_pOuterBase;
}

EffectScriptBudget::EffectScriptBudget()
{
    EffectScriptContext& context = GetEffectScriptContext();
    if (context.budgetDepth++ > 0)
        return;
    context.scriptInstructions = 0;
    context.scriptDeadline = std::chrono::steady_clock::now() + kMaxTime;
    context.scriptChargedBytes = 0;
    context.scriptLimitLogged = false;
    context.scriptStopped = false;
    context.scriptStoppedByScript = false;
    context.scriptLibraryWork = 0;
    context.scriptLoggedBytes = 0;
    context.scriptLogCapped = false;
    context.scriptClosingLineRoom = kClosingLineRoom;
}

EffectScriptBudget::~EffectScriptBudget()
{
    --GetEffectScriptContext().budgetDepth;
}

bool EffectScriptBudget::IsSpent()
{
    const EffectScriptContext& context = GetEffectScriptContext();
    return context.budgetDepth > 0 && context.scriptStopped;
}

bool EffectScriptBudget::IsSpentByScript()
{
    return IsSpent() && GetEffectScriptContext().scriptStoppedByScript;
}

void EffectScriptBudget::Stop(Limit limit)
{
    EffectScriptContext& context = GetEffectScriptContext();
    context.scriptStopped = true;
    if (context.scriptLimitLogged)
        return;
    context.scriptLimitLogged = true;
    // The clock and the process's memory depend on the moment: a machine busy elsewhere stops a script that a
    // tenth of its counts shows to be short.
    if (limit == Time)
        context.scriptStoppedByScript =
            context.scriptInstructions >= kMaxInstructions / 10 || context.scriptLibraryWork >= kMaxLibraryWork / 10;
    else
        context.scriptStoppedByScript = limit != ProcessMemory;
    char line[128];
    if (limit == Time)
        std::snprintf(line, sizeof(line), "Error: effect script ran longer than %llu ms; stopped\n",
                      (unsigned long long)kMaxTime.count());
    else if (limit == Instructions)
        std::snprintf(line, sizeof(line), "Error: effect script ran more than %llu instructions; stopped\n",
                      (unsigned long long)kMaxInstructions);
    else if (limit == LibraryWork)
        std::snprintf(line, sizeof(line), "Error: effect script spent more than %llu steps in library calls; stopped\n",
                      (unsigned long long)kMaxLibraryWork);
    else
        std::snprintf(line, sizeof(line), "Error: effect script used more than %llu MB of memory; stopped\n",
                      (unsigned long long)(kMaxMemory >> 20));
    // Called from the state's allocator too: nothing may escape from here.
    try
    {
        EffectScriptLogEntry entry;
        entry.Printf("%s", line);
        entry.WriteClosing();
    }
    catch (...)
    {
    }
}

bool EffectScriptBudget::CheckTime()
{
    if (!IsSpent() && std::chrono::steady_clock::now() >= GetEffectScriptContext().scriptDeadline)
        Stop(Time);
    return IsSpent();
}

bool EffectScriptBudget::Charge(size_t bytes, size_t heapBytes)
{
    EffectScriptContext& context = GetEffectScriptContext();
    if (context.scriptStopped)
        return false;
    if (bytes > kMaxMemory || heapBytes > kMaxMemory || context.scriptChargedBytes + bytes + heapBytes > kMaxMemory)
    {
        Stop(Memory);
        return false;
    }
    context.scriptChargedBytes += bytes;
    return true;
}

namespace
{

const char kLogLimitLine[] = "Error: effect script logged more than 64 KB; the rest is not logged\n";
static_assert(EffectScriptBudget::kMaxLoggedBytes == 64 * 1024, "the limit line names the share");

size_t StampBytes()
{
    std::string stamp;
    StampLogLines(true, stamp);
    return stamp.size();
}

} // namespace

void EffectScriptLogEntry::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try
    {
        PrintfV(format, args);
    }
    catch (...)
    {
        va_end(args);
        throw;
    }
    va_end(args);
}

void EffectScriptLogEntry::PrintfV(const char* format, va_list args)
{
    // Formatted as LogPrintf formats it, so that what is counted is what lands.
    std::string text(kMaxLogMessageSize + 1, '\0');
    if (std::vsnprintf(&text[0], text.size(), format, args) < 0)
        text[0] = '\0';
    text.resize(std::strlen(text.c_str()));
    m_Pieces.push_back({std::move(text), true});
}

void EffectScriptLogEntry::Raw(std::string text)
{
    m_Pieces.push_back({std::move(text), false});
}

size_t EffectScriptLogEntry::FileBytes() const
{
    static const size_t stampBytes = StampBytes();
    // Another thread may have left the log inside a line: a stamp at the start is counted all the same.
    bool atLineStart = true;
    size_t bytes = 0;
    for (const Piece& piece : m_Pieces)
    {
        const size_t lineFeeds = size_t(std::count(piece.text.begin(), piece.text.end(), '\n'));
        // The log file is written in text mode: a carriage return lands before every line feed.
        bytes += piece.text.size() + lineFeeds;
        // The log's own write stamps nothing and leaves the line state as it was.
        if (!piece.stamped)
            continue;
        const bool endsLine = !piece.text.empty() && piece.text.back() == '\n';
        bytes += (lineFeeds - (endsLine ? 1 : 0) + (atLineStart ? 1 : 0)) * stampBytes;
        atLineStart = endsLine;
    }
    return bytes;
}

bool EffectScriptLogEntry::Write()
{
    return WriteEntry(false);
}

bool EffectScriptLogEntry::WriteClosing()
{
    return WriteEntry(true);
}

bool EffectScriptLogEntry::WriteEntry(bool closing)
{
    EffectScriptContext& context = GetEffectScriptContext();
    if (context.budgetDepth > 0)
    {
        if (context.scriptLogCapped && !closing)
            return false;
        static const size_t limitBytes = [] {
            EffectScriptLogEntry limit;
            limit.m_Pieces.push_back({kLogLimitLine, true});
            return limit.FileBytes();
        }();
        const size_t bytes = FileBytes();
        // The limit line always fits, and so does a closing line after any number of other entries.
        const size_t kept = (context.scriptLogCapped ? 0 : limitBytes) + (closing ? 0 : context.scriptClosingLineRoom);
        if (context.scriptLoggedBytes + kept + bytes > EffectScriptBudget::kMaxLoggedBytes)
        {
            if (!context.scriptLogCapped)
            {
                context.scriptLogCapped = true;
                context.scriptLoggedBytes += limitBytes;
                LogPrintf(&g_MainLog, "%s", kLogLimitLine);
            }
            return false;
        }
        context.scriptLoggedBytes += bytes;
    }
    for (const Piece& piece : m_Pieces)
    {
        if (piece.stamped)
            LogPrintf(&g_MainLog, "%s", piece.text.c_str());
        else
            g_MainLog.Write(piece.text);
    }
    return true;
}

void EffectScriptLogEntry::KeepRoomAsClosing() const
{
    EffectScriptContext& context = GetEffectScriptContext();
    if (context.budgetDepth > 0)
        context.scriptClosingLineRoom = std::max(context.scriptClosingLineRoom, FileBytes());
}

bool EffectScriptLogEntry::IsClosed()
{
    const EffectScriptContext& context = GetEffectScriptContext();
    return context.budgetDepth > 0 && context.scriptLogCapped;
}

void LogEffectScriptLine(const char* format, ...)
{
    if (EffectScriptLogEntry::IsClosed())
        return;
    EffectScriptLogEntry entry;
    va_list args;
    va_start(args, format);
    try
    {
        entry.PrintfV(format, args);
    }
    catch (...)
    {
        va_end(args);
        return;
    }
    va_end(args);
    try
    {
        entry.Write();
    }
    catch (...)
    {
    }
}

EffectScriptContext& GetEffectScriptContext()
{
    // Never destroyed: managers destroyed at exit still reach it.
    static EffectScriptContext* context = new EffectScriptContext;
    return *context;
}

std::string MakeModulePattern(const std::string& pattern, const std::string& module)
{
    return ExpandModulePattern(pattern, EscapeModuleName(module));
}

int EffectScriptPrintToLog(lua_State* L)
{
    return RaiseAfter<PrintToLogWork>(L);
}

int EffectScriptPrint(lua_State* L)
{
    return RaiseAfter<PrintWork>(L);
}

int EffectScriptRequire(lua_State* L)
{
    return RaiseAfter<RequireWork>(L);
}

int EffectScriptVariableIndex(lua_State* L)
{
    char error[kErrorSize] = "";
    bool pushed = false;
    VariableIndexWork(L, error, &pushed);
    if (error[0])
        return luaL_error(L, "%s", error);
    return pushed ? 1 : 0;
}

EffectLuaState::EffectLuaState()
{
    OpenState();
}

EffectLuaState::~EffectLuaState()
{
    CloseState();
}

void EffectLuaState::CloseState()
{
    if (m_pState)
        lua_close(m_pState);
    m_pState = nullptr;
}

void* EffectLuaState::Allocate(void* data, void* block, size_t oldSize, size_t newSize)
{
    EffectLuaState* self = static_cast<EffectLuaState*>(data);
    const size_t held = block ? oldSize : 0;
    if (newSize == 0)
    {
        std::free(block);
        self->m_AllocatedBytes -= held;
        return nullptr;
    }
    EffectScriptContext& context = GetEffectScriptContext();
    // Only a running script is refused: building, resetting and collecting the state must not fail. What the
    // expansion holds outside the heap counts too.
    if (newSize > held && context.scriptStackBase &&
        self->m_AllocatedBytes - held + newSize + context.scriptChargedBytes > kMaxScriptMemory)
    {
        EffectScriptBudget::Stop(EffectScriptBudget::Memory);
        return nullptr;
    }
    void* result = std::realloc(block, newSize);
    if (result)
        self->m_AllocatedBytes = self->m_AllocatedBytes - held + newSize;
    return result;
}

void EffectLuaState::OpenState()
{
    m_AllocatedBytes = 0;
    m_pState = lua_newstate(&EffectLuaState::Allocate, this);
    // A 64-bit LuaJIT without GC64 takes no allocator of ours; the hook's memory check then bounds the script.
    if (!m_pState)
    {
        m_AllocatedBytes = 0;
        m_pState = luaL_newstate();
    }
    if (!m_pState)
    {
        LogPrintf(&g_MainLog, "FAILED to create the effect script state\n");
        return;
    }
    lua_State* L = m_pState;
    lua_atpanic(L, ScriptPanic);
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);

    lua_getglobal(L, LUA_OSLIBNAME);
    if (lua_istable(L, -1))
    {
        for (const char* name : kRemovedOsFunctions)
        {
            lua_pushnil(L);
            lua_setfield(L, -2, name);
        }
        lua_pushcfunction(L, ScriptSetLocale);
        lua_setfield(L, -2, "setlocale");
        lua_getfield(L, -1, "date");
        lua_pushcclosure(L, ScriptDate, 1);
        lua_setfield(L, -2, "date");
    }
    lua_pop(L, 1);
    for (const char* name : kRemovedBaseFunctions)
    {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, LUA_STRLIBNAME);
    if (lua_istable(L, -1))
    {
        for (const char* name : kRemovedStringFunctions)
        {
            lua_pushnil(L);
            lua_setfield(L, -2, name);
        }
    }
    lua_pop(L, 1);
    lua_getglobal(L, "collectgarbage");
    lua_pushcclosure(L, ScriptCollectGarbage, 1);
    lua_setglobal(L, "collectgarbage");
    lua_pushcfunction(L, ScriptLoad);
    lua_setglobal(L, "load");
    lua_pushcfunction(L, ScriptLoad);
    lua_setglobal(L, "loadstring");

    // The interpreter calls the hooks for every call and instruction count; compiled traces would not.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(L, ScriptLimitHook, LUA_MASKCALL | LUA_MASKCOUNT, kScriptHookCount);
    luaJIT_setworkhook(L, LibraryWorkHook, nullptr, EffectScriptBudget::kLibraryWorkRound);
}

void EffectLuaState::SetVariablesTableName(const std::string& name)
{
    m_VariablesTableName = name;
    InstallVariablesTable();
}

void EffectLuaState::InstallVariablesTable()
{
    if (m_VariablesTableName.empty() || !m_pState)
        return;
    lua_State* L = m_pState;
    lua_newtable(L);
    lua_setglobal(L, m_VariablesTableName.c_str());
    lua_pushcfunction(L, EffectScriptVariableIndex);
    lua_setglobal(L, "__variable_index");
    lua_getglobal(L, m_VariablesTableName.c_str());
    lua_newtable(L);
    lua_getglobal(L, "__variable_index");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

void EffectLuaState::RegisterFunction(lua_CFunction function, const char* name)
{
    m_Functions.push_back({function, name ? name : ""});
    if (m_pState)
    {
        lua_pushcfunction(m_pState, function);
        lua_setglobal(m_pState, m_Functions.back().name.c_str());
    }
}

void EffectLuaState::RegisterFunctions()
{
    if (!m_pState)
        return;
    for (const Registration& registration : m_Functions)
    {
        lua_pushcfunction(m_pState, registration.function);
        lua_setglobal(m_pState, registration.name.c_str());
    }
}

void EffectLuaState::Reset()
{
    CloseState();
    OpenState();
    InstallVariablesTable();
    RegisterFunctions();
}
