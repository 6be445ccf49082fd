#pragma once
// Effect description text with Lua blocks between tags; expanding runs each block and puts what it printed
// in its place.
#include "Engine/EffectLuaState.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CLuaMetaText
{
  public:
    CLuaMetaText();

    void SetText(const char* text, size_t length);
    void SetTags(const std::string& openTag, const std::string& closeTag);
    void Parse();
    bool HasBlocks() const { return !m_Blocks.empty(); }
    bool IsExpanded() const { return m_bExpanded; }
    const std::string& GetText() const { return m_Text; }
    const std::string& GetResult() const { return m_Result; }
    void SetScriptState(EffectLuaState* state) { m_pScriptState = state; }
    EffectLuaState* GetScriptState() const { return m_pScriptState; }
    void Invalidate();
    // Returns the names the scripts read that the map lacked; valid until the next expansion.
    const std::set<std::string>& Update(const EffectStaticVariables* variables);

    size_t GetLiteralCount() const { return m_Literals.size(); }
    size_t GetBlockCount() const { return m_Blocks.size(); }
    const std::string& GetBlockCode(size_t index) const { return m_Blocks[index].code; }
    const std::string& GetLiteral(size_t index) const { return m_Literals[index]; }

  private:
    struct Block
    {
        std::string code;
        std::string output;
    };
    struct Piece
    {
        bool isBlock;
        std::int32_t index;
    };

    bool m_bExpanded = false;
    EffectLuaState* m_pScriptState = nullptr;
    std::string m_OpenTag;
    std::string m_CloseTag;
    std::string m_Text;
    std::string m_Result;
    std::vector<std::string> m_Literals;
    std::vector<Block> m_Blocks;
    std::vector<Piece> m_Pieces;
};
