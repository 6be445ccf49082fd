#include "Engine/CLuaMetaText.h"

#include <cstring>
#include <new>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

CLuaMetaText::CLuaMetaText() : m_OpenTag("<lua>"), m_CloseTag("</lua>")
{
}

void CLuaMetaText::SetText(const char* text, size_t length)
{
    m_Text = (text && length) ? std::string(text, length) : std::string();
    m_bExpanded = false;
}

void CLuaMetaText::SetTags(const std::string& openTag, const std::string& closeTag)
{
    m_OpenTag = openTag;
    m_CloseTag = closeTag;
    m_bExpanded = false;
}

void CLuaMetaText::Invalidate()
{
    m_Result.clear();
    m_bExpanded = false;
}

// Plain search: the shortest text between an open tag and the next close tag, as the lazy pattern would find it,
// without a backtracking matcher's recursion over long texts.
void CLuaMetaText::Parse()
{
    m_Literals.clear();
    m_Blocks.clear();
    m_Pieces.clear();
    size_t position = 0;
    while (!m_OpenTag.empty() && !m_CloseTag.empty())
    {
        const size_t open = m_Text.find(m_OpenTag, position);
        if (open == std::string::npos)
            break;
        const size_t codeStart = open + m_OpenTag.size();
        const size_t close = m_Text.find(m_CloseTag, codeStart);
        if (close == std::string::npos)
            break;
        if (open > position)
        {
            m_Literals.push_back(m_Text.substr(position, open - position));
            m_Pieces.push_back({false, std::int32_t(m_Literals.size() - 1)});
        }
        m_Blocks.push_back({m_Text.substr(codeStart, close - codeStart), std::string()});
        m_Pieces.push_back({true, std::int32_t(m_Blocks.size() - 1)});
        position = close + m_CloseTag.size();
    }
    if (position < m_Text.size() || m_Pieces.empty())
    {
        m_Literals.push_back(m_Text.substr(position));
        m_Pieces.push_back({false, std::int32_t(m_Literals.size() - 1)});
    }
}

namespace
{

// Loads and runs one block, whose code is the light userdata in slot 1, inside the expansion's protected call: what
// the load allocates (the refusal of a precompiled chunk, the compiler's collector step) may be refused by the
// script's account like anything the block allocates. No C++ object lives here, since a Lua error would skip its
// destructor.
int LoadAndRunBlock(lua_State* L)
{
    // The code is compiled as a C string of it would be: up to its first zero byte.
    const char* code = static_cast<const char*>(lua_touserdata(L, 1));
    if (LoadEffectScript(L, code, std::strlen(code), code, "block") != 0)
        return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return 0;
}

std::string ToCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

} // namespace

const std::set<std::string>& CLuaMetaText::Update(const EffectStaticVariables* variables)
{
    EffectScriptContext& context = GetEffectScriptContext();
    // The expansion's one budget, unless the caller holds one for every round of it.
    EffectScriptBudget budget;
    g_LoadedLuaModules.clear();
    context.currentVariables = variables;
    g_MissingEffectVariables.clear();
    // Blocks that do not run this time print nothing, whatever they printed before.
    for (Block& block : m_Blocks)
        block.output.clear();

    // The printed text is paid for as it is printed, copies included; should an allocation fail all the same, the
    // budget is spent and the expansion ends with no text, which the process could not hold.
    try
    {
        if (!m_Blocks.empty() && m_pScriptState && !EffectScriptBudget::IsSpent())
            m_pScriptState->Reset();
        lua_State* L = m_pScriptState ? m_pScriptState->GetState() : nullptr;
        for (size_t i = 0; i < m_Blocks.size(); ++i)
        {
            // Once the budget is spent nothing more runs: the result holds what the blocks printed until then.
            if (!L || EffectScriptBudget::CheckTime())
                break;
            Block& block = m_Blocks[i];
            g_MetaTextOutput.clear();
            context.currentBlockIndex = std::int32_t(i);
            const int top = lua_gettop(L);
            // The call's function and argument are made before the run is marked, where the account refuses
            // nothing: inside the run every allocation is made under the one protected call.
            lua_pushcfunction(L, LoadAndRunBlock);
            lua_pushlightuserdata(L, const_cast<char*>(block.code.c_str()));
            bool failed = false;
            {
                EffectScriptRun run(L);
                failed = lua_pcall(L, 1, 0, 0) != 0;
            }
            // The error value is made text once the run is over: a number's text is a new string, which the run's
            // account could refuse here, outside any protected call.
            if (failed && !EffectScriptLogEntry::IsClosed())
            {
                const char* message = lua_tostring(L, -1);
                EffectScriptLogEntry entry;
                entry.Printf("Error CLuaMetaText::Update in block:\n");
                entry.Raw(block.code + "\n");
                entry.Printf("Error message: %s\n", message ? message : "");
                entry.Write();
            }
            // What the block returned or raised goes: left on the stack, it would hold its memory from the later
            // blocks and take stack room that nothing checked.
            lua_settop(L, top);
            block.output = ToCrLf(g_MetaTextOutput);
        }
        m_Result.clear();
        for (const Piece& piece : m_Pieces)
            m_Result += piece.isBlock ? m_Blocks[size_t(piece.index)].output : m_Literals[size_t(piece.index)];
    }
    catch (const std::bad_alloc&)
    {
        EffectScriptBudget::Stop(EffectScriptBudget::ProcessMemory);
        for (Block& block : m_Blocks)
            std::string().swap(block.output);
        std::string().swap(m_Result);
    }
    // A flood of printed text, or a stopped script's garbage, leaves nothing large behind until the next expansion.
    if (g_MetaTextOutput.capacity() > (size_t(1) << 20))
        std::string().swap(g_MetaTextOutput);
    if (lua_State* L = m_pScriptState ? m_pScriptState->GetState() : nullptr)
        if (size_t(lua_gc(L, LUA_GCCOUNT, 0)) >= (EffectScriptBudget::kMaxMemory >> 10) / 4)
            lua_gc(L, LUA_GCCOLLECT, 0);
    m_bExpanded = true;
    return g_MissingEffectVariables;
}
