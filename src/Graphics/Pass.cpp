/*
 * Records the Direct3D 9 state of one rendering pass and replays it on the device. The add methods
 * append entries whose values sit in shared variables, and those are read only when Apply runs, so
 * changing a variable changes the next Apply without rebuilding the pass. Literal values are
 * wrapped in private variables, which lets Apply treat both kinds alike. RebindVariables points
 * the shared entries at the variables of another table by name and passes over the private ones.
 */
#include "Engine/Pass.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/Technique.h"

#include <algorithm>

namespace
{

// The private mark makes Rebind leave the variable alone. Without it, a literal would be swapped
// for a table variable that happened to have the same name, such as "LocalRenderState".
EffectVariablePtr MakeLocal(const char* name)
{
    auto variable = std::make_shared<EffectVariable>(name, "");
    variable->MarkPrivate();
    return variable;
}

// The limit is cast to signed, so a negative stage compares as negative and is refused before the
// callers cast it to DWORD, where -1 would become a huge index. Sampler and texture entries use
// this check too.
bool IsStageIndex(std::int32_t stage)
{
    return stage >= 0 && stage < std::int32_t(CDeviceStateCache::kStageCount);
}

// Register count and data of one constant; zero registers when there is nothing to upload.
UINT ConstantData(const ShaderConstantEntry& entry, const float** data)
{
    const EffectVariable& v = *entry.variable;
    // Counts are in registers of four floats, the unit of the device's constant calls: one vector
    // takes 1, a matrix 4, and an array of 3 matrices 12. Array lengths are asked of the variable
    // at upload time, so they follow its present contents.
    switch (entry.type)
    {
    case SCTFloat4:
        *data = v.GetVector();
        return 1;
    case SCTMatrix:
        *data = &v.GetMatrix()._11;
        return 4;
    case SCTMatrixArray:
        *data = v.GetMatrixArray() ? &v.GetMatrixArray()->_11 : nullptr;
        return *data ? 4 * v.GetMatrixArrayCount() : 0;
    case SCTMatrixArray4x3:
    case SCTFloat4Array:
        *data = v.GetVectorArray();
        return *data ? v.GetVectorArrayCount() : 0;
    }
    return 0;
}

template <typename Setter> void UploadConstants(const std::vector<ShaderConstantEntry>& entries, Setter set)
{
    for (const ShaderConstantEntry& entry : entries)
    {
        const float* data = nullptr;
        const UINT count = ConstantData(entry, &data);
        // An array that has not been set gives a count of zero. No device call is made for it, and
        // its registers keep what they held before.
        if (count)
            set(entry.reg, data, count);
    }
}

// Swaps the pointer, not the value, so the entry follows the new table's variable from then on.
// The old variable stays when the name is not found or its slot is empty. A null pointer is
// accepted because shader variants may have no match variable.
void Rebind(EffectVariablePtr& variable, const std::unordered_map<std::string, VariableSlot>& variables)
{
    if (!variable || variable->IsPrivate())
        return;
    auto it = variables.find(variable->GetName());
    if (it != variables.end() && it->second.variable)
        variable = it->second.variable;
}

} // namespace

void Pass::Clear()
{
    m_TextureStageStates.clear();
    m_SamplerStates.clear();
    m_RenderStates.clear();
    m_Textures.clear();
    m_Transforms.clear();
    m_PixelShaders.clear();
    m_VertexShaders.clear();
    m_PixelShaderConstants.clear();
    m_VertexShaderConstants.clear();
    m_VertexInputs.reset();
}

// When a variable is given, value is ignored and the state follows the variable. Stage and state
// are stored unchecked, and Apply passes over those outside the cache's ranges.
void Pass::AddTextureStageState(std::int32_t stage, std::int32_t state, std::uint32_t value,
                                const EffectVariablePtr& variable)
{
    EffectVariablePtr bound = variable;
    if (!bound)
    {
        bound = MakeLocal("LocalTextureStageState");
        bound->SetDWORD(value);
    }
    m_TextureStageStates.push_back({stage, state, bound});
}

void Pass::AddSamplerState(std::int32_t sampler, std::int32_t state, std::uint32_t value,
                           const EffectVariablePtr& variable)
{
    EffectVariablePtr bound = variable;
    if (!bound)
    {
        bound = MakeLocal("LocalSamplerState");
        bound->SetDWORD(value);
    }
    m_SamplerStates.push_back({sampler, state, bound});
}

void Pass::AddRenderState(std::int32_t state, std::uint32_t value, const EffectVariablePtr& variable)
{
    EffectVariablePtr bound = variable;
    if (!bound)
    {
        bound = MakeLocal("LocalRenderState");
        bound->SetDWORD(value);
    }
    m_RenderStates.push_back({state, bound});
}

void Pass::AddTexture(std::int32_t stage, const EffectVariablePtr& variable)
{
    EffectVariablePtr bound = variable;
    if (!bound)
    {
        // The private variable holds a null texture, so applying this entry unbinds whatever the
        // stage had.
        bound = MakeLocal("LocalTexture");
        bound->SetTexture(nullptr);
    }
    m_Textures.push_back({stage, bound});
}

void Pass::AddTransform(std::int32_t transform, const EffectVariablePtr& variable)
{
    m_Transforms.push_back({transform, variable ? variable : MakeLocal("LocalTransformationVariable")});
}

// The order of calls matters: Apply takes the first variant that matches, so a variant added
// earlier hides later ones that match as well.
void Pass::AddPixelShader(IDirect3DPixelShader9* shader, std::int32_t matchValue, const EffectVariablePtr& variable)
{
    m_PixelShaders.push_back({matchValue, variable, shader});
}

void Pass::AddVertexShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration,
                           std::int32_t matchValue, const EffectVariablePtr& variable)
{
    m_VertexShaders.push_back({matchValue, variable, shader, declaration});
}

void Pass::AddPixelShaderConstant(std::uint32_t reg, ShaderConstantType type, std::int32_t arraySize,
                                  const EffectVariablePtr& variable)
{
    // There is no literal value to fall back on in this overload, so a constant without a variable
    // is dropped and its register is not touched by the pass.
    if (variable)
        m_PixelShaderConstants.push_back({reg, type, variable, arraySize});
}

void Pass::AddVertexShaderConstant(std::uint32_t reg, ShaderConstantType type, std::int32_t arraySize,
                                   const EffectVariablePtr& variable)
{
    if (variable)
        m_VertexShaderConstants.push_back({reg, type, variable, arraySize});
}

// Gives the entry a variable of its own, assigned from source, so the pass does not refer to the
// caller's object afterwards.
void Pass::AddPixelShaderConstant(std::uint32_t reg, ShaderConstantType type, const EffectVariable& source)
{
    EffectVariablePtr local = MakeLocal("LocalPixelShaderConstant");
    *local = source;
    m_PixelShaderConstants.push_back({reg, type, local, 0});
}

void Pass::AddVertexShaderConstant(std::uint32_t reg, ShaderConstantType type, const EffectVariable& source)
{
    EffectVariablePtr local = MakeLocal("LocalVertexShaderConstant");
    *local = source;
    m_VertexShaderConstants.push_back({reg, type, local, 0});
}

// The index in kNames is the number of the bit, so "TexCoord" sets bit 2, and reordering the table
// would change the meaning of the mask. A name that is not in the table counts as VIPosition. Bits
// are only added here; Clear is what removes them.
void Pass::SetVertexInputs(const std::vector<std::string>& semantics)
{
    static const char* const kNames[] = {"Position", "Normal", "TexCoord", "Tangent", "Binormal"};
    for (const std::string& name : semantics)
    {
        size_t bit = VIPosition;
        for (size_t i = 0; i < 5; ++i)
            if (name == kNames[i])
                bit = i;
        m_VertexInputs.set(bit);
    }
}

// Sends the recorded state to the device in a fixed order: render states, stages, samplers,
// textures, transforms, then the pixel and vertex shaders. Does nothing while the cache has no
// device.
void Pass::Apply() const
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DDevice9* device = cache->GetDevice();
    if (!device)
        return;

    for (const RenderStateEntry& entry : m_RenderStates)
        if (entry.state >= 0 && entry.state < std::int32_t(CDeviceStateCache::kRenderStateCount))
            cache->SetRenderState(D3DRENDERSTATETYPE(entry.state), entry.variable->GetDWORD());

    // Highest stage that any stage state, sampler state or texture entry has touched; -1 means
    // none. Skipped entries do not raise it.
    std::int32_t highest = -1;
    for (const StageStateEntry& entry : m_TextureStageStates)
    {
        if (!IsStageIndex(entry.stage) || entry.state < 0 ||
            entry.state >= std::int32_t(CDeviceStateCache::kStageTypeCount))
            continue;
        cache->SetTextureStageState(DWORD(entry.stage), D3DTEXTURESTAGESTATETYPE(entry.state),
                                    entry.variable->GetDWORD());
        highest = std::max(highest, entry.stage);
    }
    for (const StageStateEntry& entry : m_SamplerStates)
    {
        if (!IsStageIndex(entry.stage) || entry.state < 0 ||
            entry.state >= std::int32_t(CDeviceStateCache::kSamplerTypeCount))
            continue;
        cache->SetSamplerState(DWORD(entry.stage), D3DSAMPLERSTATETYPE(entry.state), entry.variable->GetDWORD());
        highest = std::max(highest, entry.stage);
    }
    for (const TextureEntry& entry : m_Textures)
    {
        if (!IsStageIndex(entry.stage))
            continue;
        device->SetTexture(DWORD(entry.stage), entry.variable->GetTexture());
        highest = std::max(highest, entry.stage);
    }
    // Turning off the stage after the last used one ends the fixed-function texture cascade there,
    // so stages left over from an earlier pass have no effect. With entries on stages 0 and 2,
    // stage 3 is disabled; with no entries, stage 0 is. When stage 7 is in use there is no further
    // one to disable.
    if (highest < 7)
    {
        const DWORD next = DWORD(highest + 1);
        cache->SetTextureStageState(next, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(next, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTexture(next, nullptr);
    }

    for (const TransformEntry& entry : m_Transforms)
        cache->SetTransform(D3DTRANSFORMSTATETYPE(entry.transform), &entry.variable->GetMatrix());

    auto pixel = std::find_if(m_PixelShaders.begin(), m_PixelShaders.end(),
                              [](const PixelShaderVariant& v) { return ShaderVariantMatches(v); });
    // A null pixel shader returns the device to fixed-function texture blending, which then uses
    // the stage states set above.
    if (pixel == m_PixelShaders.end())
        device->SetPixelShader(nullptr);
    else
    {
        UploadConstants(m_PixelShaderConstants, [device](UINT reg, const float* data, UINT count) {
            device->SetPixelShaderConstantF(reg, data, count);
        });
        device->SetPixelShader(pixel->shader.Get());
    }

    auto vertex = std::find_if(m_VertexShaders.begin(), m_VertexShaders.end(),
                               [](const VertexShaderVariant& v) { return ShaderVariantMatches(v); });
    // Unlike the pixel side, finding no match leaves the device's current vertex shader and
    // declaration as they are.
    if (vertex == m_VertexShaders.end())
        return;
    UploadConstants(m_VertexShaderConstants, [device](UINT reg, const float* data, UINT count) {
        device->SetVertexShaderConstantF(reg, data, count);
    });
    // Direct3D 9 expects each stage to use its own coordinate index, without a texture transform,
    // while a vertex shader runs. This comes after the recorded stage states and so overrides
    // entries for these two states.
    for (DWORD stage = 0; stage < CDeviceStateCache::kStageCount; ++stage)
    {
        cache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        cache->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }
    device->SetVertexShader(vertex->shader.Get());
    device->SetVertexDeclaration(vertex->declaration.Get());
}

// Visits every list whose entries hold a variable, including the match variables of the shader
// variants. A new list with variables needs its own loop here, or its entries would go on reading
// the variables of the old table.
void Pass::RebindVariables(const std::unordered_map<std::string, VariableSlot>& variables)
{
    for (auto* list : {&m_TextureStageStates, &m_SamplerStates})
        for (StageStateEntry& entry : *list)
            Rebind(entry.variable, variables);
    for (RenderStateEntry& entry : m_RenderStates)
        Rebind(entry.variable, variables);
    for (TextureEntry& entry : m_Textures)
        Rebind(entry.variable, variables);
    for (TransformEntry& entry : m_Transforms)
        Rebind(entry.variable, variables);
    for (auto* list : {&m_PixelShaderConstants, &m_VertexShaderConstants})
        for (ShaderConstantEntry& entry : *list)
            Rebind(entry.variable, variables);
    for (PixelShaderVariant& variant : m_PixelShaders)
        Rebind(variant.matchVariable, variables);
    for (VertexShaderVariant& variant : m_VertexShaders)
        Rebind(variant.matchVariable, variables);
}
