#pragma once
// An effect: its name, the maps a material needs for it, its techniques and, for a meta effect, its script text.
#include "Engine/CLuaMetaText.h"
#include "Engine/Technique.h"

#include <string>
#include <vector>

struct ConditionTexture
{
    std::string mapName;
    std::string type;
};

class Effect
{
  public:
    Effect() = default;

    std::string GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    std::string GetSourceName() const { return m_SourceName; }
    void SetSourceName(const std::string& name) { m_SourceName = name; }
    bool IsMetaEffect() const { return m_bMeta; }
    bool IsCompiled() const { return m_bCompiled; }
    void ClearCompiled() { m_bCompiled = false; }
    CLuaMetaText& GetMetaText() { return m_MetaText; }
    const CLuaMetaText& GetMetaText() const { return m_MetaText; }

    std::int32_t GetTechniqueCount() const { return std::int32_t(m_Techniques.size()); }
    Technique& GetTechnique(std::int32_t index) { return m_Techniques[size_t(index)]; }
    const Technique& GetTechnique(std::int32_t index) const { return m_Techniques[size_t(index)]; }
    void AddTechnique(const Technique& technique);
    void AddConditionTexture(const char* mapName, const char* type);
    const std::vector<ConditionTexture>& GetConditionTextureList() const { return m_ConditionTextures; }
    bool MatchesConditionTextures(const std::vector<std::string>& maps) const;
    void GetConditionTextures(std::vector<std::string>& maps) const;

    // False when the text holds no script block: it is then a plain description.
    bool LoadMetaEffect(const char* text, size_t length);
    void CompileExpandedText();
    // Compiled, with no technique and no condition: what a build that ran out of memory leaves.
    void SetCompiledWithoutTechniques();
    Technique& FindValidTechnique();
    bool LoadFile(const char* path);

  private:
    std::vector<Technique> m_Techniques;
    std::string m_Name;
    std::vector<ConditionTexture> m_ConditionTextures;
    CLuaMetaText m_MetaText;
    bool m_bMeta = false;
    bool m_bCompiled = false;
    std::string m_SourceName;

    friend void ParseMetaEffect(Effect& effect, const std::string& blockName);
    void ClearForMeta();
};

// A compiled expansion may print megabytes of passes, and every material copies it: the copy is made whole or not
// at all. False when memory ran out; the target is then as it was.
bool TryCopyEffect(Effect& target, const Effect& source);
bool TryCopyTechnique(Technique& target, const Technique& source);
// Runs before each of those copies with the name of the effect copied and the number of passes the copy holds;
// throwing std::bad_alloc from it fails the copy as memory running out would. Null (the default) does nothing.
using EffectCopyHook = void (*)(const std::string& effectName, size_t passCount);
void SetEffectCopyHook(EffectCopyHook hook);

// Reads a one-line Name or Condition block from the meta text's source.
void ParseMetaEffect(Effect& effect, const std::string& blockName);
// Expands and compiles a meta effect whose scripts read no variables; a null effect is ignored.
void MakeMetaEffectWithoutStaticVariables(Effect* effect, const EffectStaticVariables* variables);
// The first occurrence, at or after from, of "<name>...</name>" on one line: [start, end) of the whole block.
bool FindOneLineBlock(const std::string& text, const std::string& name, size_t from, size_t* start, size_t* end);
