/*
 * Gathers the device state of one effect pass as lists of small records, one list per kind of
 * setting. The Add methods fill the lists, Apply sends them to the device and Clear belongs to
 * refilling the pass. Since a record refers to a variable instead of a fixed number, a value
 * changed between two Apply calls takes effect without rebuilding the pass. Shaders are kept as
 * variants, and a variable's current value decides which of them apply.
 */
#pragma once
// One render pass: device settings, each bound to an effect variable that is read when the pass is applied.
#include "Engine/EffectVariable.h"

#include <windows.h>

#include <d3d9.h>
#include <wrl/client.h>

#include <bitset>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The declaration is enough here because the map is only passed by reference; code that builds or
// reads the map needs the full type.
struct VariableSlot;

// Serves both texture stage states and sampler states; for the latter, stage holds the sampler
// index.
struct StageStateEntry
{
    std::int32_t stage;
    std::int32_t state;
    EffectVariablePtr variable;
};

struct RenderStateEntry
{
    std::int32_t state;
    EffectVariablePtr variable;
};

struct TextureEntry
{
    std::int32_t stage;
    EffectVariablePtr variable;
};

struct TransformEntry
{
    std::int32_t transform;
    EffectVariablePtr variable;
};

struct PixelShaderVariant
{
    std::int32_t matchValue;
    EffectVariablePtr matchVariable;
    Microsoft::WRL::ComPtr<IDirect3DPixelShader9> shader;
};

// The declaration is stored beside its shader, so choosing a variant also chooses the vertex
// layout that goes with it.
struct VertexShaderVariant
{
    std::int32_t matchValue;
    EffectVariablePtr matchVariable;
    Microsoft::WRL::ComPtr<IDirect3DVertexShader9> shader;
    Microsoft::WRL::ComPtr<IDirect3DVertexDeclaration9> declaration;
};

enum ShaderConstantType : std::int32_t
{
    SCTFloat4 = 0,
    SCTMatrix = 1,
    SCTMatrixArray = 2,
    SCTMatrixArray4x3 = 3,
    SCTFloat4Array = 4,
};

struct ShaderConstantEntry
{
    // A float constant register holds four floats, so a full 4x4 matrix spans four: one starting
    // at register 8 reaches 11, and another constant placed at 9 would overlap it.
    std::uint32_t reg;
    ShaderConstantType type;
    EffectVariablePtr variable;
    std::int32_t arraySize;
};

// Bit numbers of the vertex semantics a pass's vertex shader reads.
enum VertexInput
{
    VIPosition = 0,
    VINormal = 1,
    VITexCoord = 2,
    VITangent = 3,
    VIBinormal = 4,
};

// A variant applies when it has no match variable or the variable holds its match value.
template <typename Variant> bool ShaderVariantMatches(const Variant& variant)
{
    // The null test must come first, as it guards the dereference. The signed match value is
    // compared as its unsigned bit pattern, so -1 matches a variable holding 0xFFFFFFFF.
    return !variant.matchVariable || variant.matchVariable->GetDWORD() == std::uint32_t(variant.matchValue);
}

class Pass
{
  public:
    Pass() = default;
    void Clear();

    // A null variable makes the literal value a private variable of its own.
    void AddTextureStageState(std::int32_t stage, std::int32_t state, std::uint32_t value,
                              const EffectVariablePtr& variable);
    void AddSamplerState(std::int32_t sampler, std::int32_t state, std::uint32_t value,
                         const EffectVariablePtr& variable);
    void AddRenderState(std::int32_t state, std::uint32_t value, const EffectVariablePtr& variable);
    void AddTexture(std::int32_t stage, const EffectVariablePtr& variable);
    void AddTransform(std::int32_t transform, const EffectVariablePtr& variable);
    void AddPixelShader(IDirect3DPixelShader9* shader, std::int32_t matchValue, const EffectVariablePtr& variable);
    void AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                         std::int32_t matchValue, const EffectVariablePtr& variable);
    void AddPixelShaderConstant(std::uint32_t reg, ShaderConstantType type, std::int32_t arraySize,
                                const EffectVariablePtr& variable);
    void AddVertexShaderConstant(std::uint32_t reg, ShaderConstantType type, std::int32_t arraySize,
                                 const EffectVariablePtr& variable);
    // Value forms: the pass keeps a private copy of the source.
    void AddPixelShaderConstant(std::uint32_t reg, ShaderConstantType type, const EffectVariable& source);
    // Later changes to the source do not reach the pass, unlike the form above that takes a
    // variable pointer.
    void AddVertexShaderConstant(std::uint32_t reg, ShaderConstantType type, const EffectVariable& source);

    void SetVertexInputs(const std::vector<std::string>& semantics);
    // Tests bit 3 alone, so a shader that reads the binormal but no tangent gives false.
    bool NeedsTangents() const { return m_VertexInputs.test(VITangent); }
    const std::bitset<5>& GetVertexInputs() const { return m_VertexInputs; }

    void Apply() const;
    void RebindVariables(const std::unordered_map<std::string, VariableSlot>& variables);

    // This and the getters below return the live lists, not copies; an Add call can reallocate a
    // list and invalidate iterators held into it.
    const std::vector<StageStateEntry>& GetTextureStageStates() const { return m_TextureStageStates; }
    const std::vector<StageStateEntry>& GetSamplerStates() const { return m_SamplerStates; }
    const std::vector<RenderStateEntry>& GetRenderStates() const { return m_RenderStates; }
    const std::vector<TextureEntry>& GetTextures() const { return m_Textures; }
    const std::vector<TransformEntry>& GetTransforms() const { return m_Transforms; }
    const std::vector<PixelShaderVariant>& GetPixelShaders() const { return m_PixelShaders; }
    const std::vector<VertexShaderVariant>& GetVertexShaders() const { return m_VertexShaders; }
    const std::vector<ShaderConstantEntry>& GetPixelShaderConstants() const { return m_PixelShaderConstants; }
    const std::vector<ShaderConstantEntry>& GetVertexShaderConstants() const { return m_VertexShaderConstants; }

  private:
    std::vector<StageStateEntry> m_TextureStageStates;
    std::vector<StageStateEntry> m_SamplerStates;
    std::vector<RenderStateEntry> m_RenderStates;
    std::vector<TextureEntry> m_Textures;
    std::vector<TransformEntry> m_Transforms;
    std::vector<PixelShaderVariant> m_PixelShaders;
    std::vector<VertexShaderVariant> m_VertexShaders;
    std::vector<ShaderConstantEntry> m_PixelShaderConstants;
    std::vector<ShaderConstantEntry> m_VertexShaderConstants;
    // Indexed by VertexInput, whose values 0 to 4 fill the five bits. A sixth semantic needs a
    // wider set here and in GetVertexInputs, because test throws for a bit number past the end.
    std::bitset<5> m_VertexInputs;
};
