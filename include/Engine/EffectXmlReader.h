#pragma once
// Reads an effect description (XML) into the techniques and passes of an Effect. Problems become messages; only
// a shader or declaration the device refuses drops the technique being read.
#include "Engine/Effect.h"

#include <windows.h>

#include <d3d9.h>
#include <wrl/client.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TiXmlNode;
class TiXmlElement;

struct ErrorShaderLoading
{
};
struct ErrorVertexShaderLoading : ErrorShaderLoading
{
};
struct ErrorPixelShaderLoading : ErrorShaderLoading
{
};

struct ConstantDeclaration
{
    std::int32_t reg;
    std::string type;
    std::string variableName;
    std::int32_t elementCount;
};

struct NamedVertexShader
{
    Microsoft::WRL::ComPtr<IDirect3DVertexShader9> shader;
    std::vector<std::string> semantics;
    Microsoft::WRL::ComPtr<IDirect3DVertexDeclaration9> declaration;
};

class EffectXmlReader
{
  public:
    EffectXmlReader();
    ~EffectXmlReader();
    EffectXmlReader(const EffectXmlReader&) = delete;
    EffectXmlReader& operator=(const EffectXmlReader&) = delete;

    bool Load(const char* text, size_t length, Effect* effect);
    bool LoadFile(const std::string& path, Effect* effect);
    bool ReadDocument(TiXmlNode* document);
    void ReadCondition(TiXmlElement* element);
    bool LoadConditionText(const char* text, Effect* effect);
    bool LoadNameText(const char* text, Effect* effect);
    void ReadConditionTexture(TiXmlElement* element);

    void SetEffect(Effect* effect) { m_pEffect = effect; }
    // Messages longer than the limit are cut to it.
    void AddMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void GetMessages(std::vector<std::string>& out) const { out = m_Messages; }
    const std::vector<std::string>& GetMessageList() const { return m_Messages; }

    static constexpr size_t kMessageLimit = 4090;

    // Exposed for the shader parts: what an HLSL shader of the current pass gets in front of its code.
    std::string BuildVertexShaderSource(const std::string& code) const;
    std::string BuildPixelShaderSource(const std::string& code) const;
    // The elements of the declaration read last, with their end marker, and its semantics as written.
    const std::vector<D3DVERTEXELEMENT9>& GetVertexElements() const { return m_VertexElements; }
    const std::vector<std::string>& GetSemanticNames() const { return m_SemanticNames; }

  private:
    void ReadEffect(TiXmlElement* element);
    void ReadTechnique(TiXmlElement* element);
    void ReadPass(TiXmlElement* element);
    void ReadStage(TiXmlElement* element, std::int32_t stage);
    void ReadTextureStageState(TiXmlElement* element, std::int32_t stage);
    void ReadSamplerState(TiXmlElement* element, std::int32_t stage);
    void ReadTexture(TiXmlElement* element, std::int32_t stage);
    void ReadRenderState(TiXmlElement* element);
    void ReadTransform(TiXmlElement* element);

    void ReadVertexShaderConstant(TiXmlElement* element);
    void ReadPixelShaderConstant(TiXmlElement* element);
    // The two constant elements differ only in their counter, their lists and their messages.
    void ReadShaderConstant(TiXmlElement* element, bool vertex);
    // A shader element starts with no match condition and takes its own name.
    void BeginShaderElement(TiXmlElement* element);
    void ReadVertexShader(TiXmlElement* element);
    void ReadPixelShader(TiXmlElement* element);
    void ReadMatch(TiXmlElement* element);
    void ReadDeclaration(TiXmlElement* element);
    void ReadStream(TiXmlElement* element);
    void ReadDeclarationRegister(TiXmlElement* element);
    void ReadVertexShaderCode(TiXmlElement* element);
    void ReadPixelShaderCode(TiXmlElement* element);
    EffectVariablePtr BindMatch();
    EffectVariablePtr DeclareAndGet(const std::string& name);

    std::vector<std::string> m_Messages;
    Effect* m_pEffect = nullptr;
    Technique m_Technique;
    Pass m_Pass;
    std::int32_t m_PassIndex = 0;
    std::uint16_t m_StreamIndex = 0;
    std::vector<D3DVERTEXELEMENT9> m_VertexElements;
    std::vector<std::string> m_SemanticNames;
    std::map<std::int32_t, std::int32_t> m_UsageCounters;
    std::uint16_t m_StreamOffset = 0;
    std::string m_ShaderName;
    std::int32_t m_NextVertexRegister = 0;
    std::int32_t m_NextPixelRegister = 0;
    // The maps keep their own references, so a link never reaches a shader whose technique was dropped.
    std::map<std::string, NamedVertexShader> m_VertexShadersByName;
    std::map<std::string, Microsoft::WRL::ComPtr<IDirect3DPixelShader9>> m_PixelShadersByName;
    std::string m_MatchVariableName;
    std::uint32_t m_MatchValue = 0;
    std::int32_t m_MatchDefault = -1;
    std::vector<ConstantDeclaration> m_VertexConstants;
    std::vector<ConstantDeclaration> m_PixelConstants;
    std::vector<std::pair<std::int32_t, std::string>> m_Samplers;
};

// The text of an element's first child when that is text or character data, else empty.
std::string GetElementText(const TiXmlElement* element);
bool IsVariableValue(const char* value, std::string& name);

// The table's keys are upper case; the name is looked up without regard to case. A miss gives 0 and appends every
// key, in order and separated by ", ", to expected.
std::int32_t LookupName(const std::map<std::string, std::int32_t>& table, const char* name, std::string& expected);
std::int32_t LookupTextureStageState(const char* name, std::string& expected);
std::int32_t LookupSamplerState(const char* name, std::string& expected);
std::int32_t LookupRenderState(const char* name, std::string& expected);
std::int32_t LookupTransform(const char* name, std::string& expected);
std::uint32_t ParseTextureStageStateValue(std::int32_t state, const char* text, std::string& expected);
std::uint32_t ParseSamplerStateValue(std::int32_t state, const char* text, std::string& expected);
std::uint32_t ParseRenderStateValue(const char* text, std::int32_t state, std::string& expected);

std::int32_t ParseConstantType(const char* text, std::string& expected);
bool ParseFloat4Value(const char* text, EffectVariable& variable);
std::int32_t LookupDeclarationType(const char* name, std::string& expected);
std::int32_t LookupDeclarationUsage(const char* name, std::string& expected);
std::uint32_t GetDeclarationTypeSize(std::int32_t type);
std::string AnnotateShaderErrors(const std::string& source, const std::string& errors);
std::int32_t ParseIntAttribute(const char* text);
