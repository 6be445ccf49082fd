/*
 * Keeps the named effect variables of one technique next to the passes that use them, and applies
 * a pass by index. Variables are added by declaring them for a pass or by asking for them by name;
 * the typed setters then look a variable up by name and forward the value to it. Copying gives the
 * new object its own variables and points its passes at them, while moving carries the existing
 * variables along. Tuning callbacks reach the technique through a shared pointer cell that a move
 * redirects.
 */
#include "Engine/Technique.h"

#include "Engine/Log.h"
#include "Engine/MaterialTuningBindings.h"

#include <map>
#include <utility>

Technique::Technique(const Technique& other)
{
    *this = other;
}

Technique::Technique(Technique&& other) noexcept
    : m_Passes(std::move(other.m_Passes)), m_Variables(std::move(other.m_Variables)),
      m_UsedVariables(std::move(other.m_UsedVariables)), m_Name(std::move(other.m_Name)),
      m_EffectName(std::move(other.m_EffectName)), m_PrePass(std::move(other.m_PrePass)),
      m_pSelf(std::move(other.m_pSelf)), m_TuningBindings(std::move(other.m_TuningBindings))
{
    // Tuning callbacks hold this cell rather than the object's address, so redirecting it makes
    // them write to the new object instead of the moved-from one.
    if (m_pSelf)
        *m_pSelf = this;
}

Technique& Technique::operator=(Technique&& other) noexcept
{
    if (this == &other)
        return *this;
    m_TuningBindings = std::move(other.m_TuningBindings);
    m_pSelf = std::move(other.m_pSelf);
    // The cell taken over still points at the source. Callbacks bound through it must now reach
    // this object.
    if (m_pSelf)
        *m_pSelf = this;
    m_Passes = std::move(other.m_Passes);
    m_Variables = std::move(other.m_Variables);
    m_UsedVariables = std::move(other.m_UsedVariables);
    m_Name = std::move(other.m_Name);
    m_EffectName = std::move(other.m_EffectName);
    m_PrePass = std::move(other.m_PrePass);
    return *this;
}

// Tuning bindings and the self cell are not copied: callbacks bound on the source go on writing to
// the source, and the copy needs its own BindTechniqueTuningValues call to be tuned.
Technique& Technique::operator=(const Technique& other)
{
    if (this == &other)
        return *this;
    m_Passes = other.m_Passes;
    m_Name = other.m_Name;
    m_EffectName = other.m_EffectName;
    m_PrePass = other.m_PrePass;
    m_UsedVariables = other.m_UsedVariables;
    m_Variables.clear();
    for (const auto& [name, slot] : other.m_Variables)
    {
        VariableSlot& copy = m_Variables[name];
        // Each variable is cloned rather than shared, so setting a value on the copy leaves the
        // source's value alone. An empty slot stays empty.
        if (slot.variable)
            copy.variable = std::make_shared<EffectVariable>(*slot.variable);
        for (int i = 0; i < 4; ++i)
            copy.tuningNames[i] = slot.tuningNames[i];
    }
    // The passes were copied while still tied to the source's variables. This has to run after
    // m_Variables is filled, or the passes would not follow the values set here.
    for (Pass& pass : m_Passes)
        pass.RebindVariables(m_Variables);
    return *this;
}

// The effect name, pre-pass callback and tuning bindings survive, so variables declared afterwards
// are created under the same effect name.
void Technique::Clear()
{
    m_Name.clear();
    m_Passes.clear();
    m_Variables.clear();
    m_UsedVariables.clear();
}

void Technique::SetEffectName(const char* name)
{
    m_EffectName = name ? name : "";
    for (auto& [key, slot] : m_Variables)
        if (slot.variable)
            slot.variable->SetEffectName(m_EffectName);
}

// Creates the variable on first request, without tuning names and without marking it used in a
// pass. The result refers into m_Variables, so it must not be kept across Clear or an assignment.
EffectVariablePtr& Technique::GetVariable(const std::string& name)
{
    VariableSlot& slot = m_Variables[name];
    if (!slot.variable)
        slot.variable = std::make_shared<EffectVariable>(name.c_str(), m_EffectName.c_str());
    return slot.variable;
}

void Technique::DeclareVariable(const std::string& name, std::int32_t passIndex, const std::string& tuningX,
                                const std::string& tuningY, const std::string& tuningZ, const std::string& tuningW)
{
    auto it = m_Variables.find(name);
    if (it == m_Variables.end())
    {
        VariableSlot& slot = m_Variables[name];
        slot.variable = std::make_shared<EffectVariable>(name.c_str(), m_EffectName.c_str());
        slot.tuningNames[0] = tuningX;
        slot.tuningNames[1] = tuningY;
        slot.tuningNames[2] = tuningZ;
        slot.tuningNames[3] = tuningW;
    }
    // Recorded even when the variable already existed: declaring one name for passes 0 and 2 gives
    // one variable, with the tuning names of the first call, and the set {0, 2}.
    m_UsedVariables[name].insert(passIndex);
}

bool Technique::IsVariableUsedInPass(std::int32_t passIndex, const std::string& name) const
{
    auto it = m_UsedVariables.find(name);
    return it != m_UsedVariables.end() && it->second.count(passIndex) != 0;
}

bool Technique::IsVariableUsed(const std::string& name) const
{
    return m_UsedVariables.count(name) != 0;
}

// Unlike GetVariable this never creates anything. An unknown name is logged and gives null, which
// turns the typed setters into no-ops.
EffectVariable* Technique::FindForWrite(const std::string& name)
{
    auto it = m_Variables.find(name);
    if (it == m_Variables.end() || !it->second.variable)
    {
        LogPrintf(&g_MainLog, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(),
                  m_EffectName.c_str());
        return nullptr;
    }
    return it->second.variable.get();
}

void Technique::SetDWORD(const std::string& name, std::uint32_t value)
{
    if (EffectVariable* v = FindForWrite(name))
        v->SetDWORD(value);
}

void Technique::SetVector(const std::string& name, const float* value)
{
    if (EffectVariable* v = FindForWrite(name))
        v->SetVector(value);
}

void Technique::SetMatrix(const std::string& name, const D3DMATRIX* value)
{
    if (EffectVariable* v = FindForWrite(name))
        v->SetMatrix(value);
}

void Technique::SetTexture(const std::string& name, IDirect3DBaseTexture9* texture)
{
    if (EffectVariable* v = FindForWrite(name))
        v->SetTexture(texture);
}

void Technique::SetMatrixArray(const std::string& name, const D3DMATRIX* data, std::uint32_t count)
{
    if (EffectVariable* v = FindForWrite(name))
        v->SetMatrixArray(data, count);
}

void Technique::SetVectorArray(const std::string& name, const float* data, std::uint32_t count)
{
    if (EffectVariable* v = FindForWrite(name))
        v->SetVectorArray(data, count);
}

void Technique::ApplyPass(std::int32_t index)
{
    // Runs before the index check, and so for an out-of-range index too. Coming ahead of Apply, it
    // can still change variables that the pass is about to use.
    if (m_PrePass)
        m_PrePass(*this);
    if (index >= 0 && index < GetPassCount())
        m_Passes[size_t(index)].Apply();
}

bool Technique::NeedsTangents() const
{
    for (const Pass& pass : m_Passes)
        if (pass.NeedsTangents())
            return true;
    return false;
}

void Technique::PrintVariables() const
{
    LogPrintf(&g_MainLog, "Variables========================= \n");
    for (const auto& [name, slot] : m_Variables)
    {
        LogPrintf(&g_MainLog, ">>> %s >>>", name.c_str());
        if (slot.variable)
            PrintEffectVariable(*slot.variable);
        LogPrintf(&g_MainLog, "\n");
    }
    LogPrintf(&g_MainLog, "================================== \n");
}

void Technique::BindTechniqueTuningValues(TuningControl& tuning, const std::string& prefix)
{
    // The cell is created once and reused, so every later binding shares it and a single update on
    // a move redirects them all.
    if (!m_pSelf)
        m_pSelf = std::make_shared<Technique*>(this);
    std::shared_ptr<Technique*> target = m_pSelf;
    BindVariableComponents(
        *this, tuning, prefix,
        [target](const std::string& name, std::int32_t component, float value) {
            SetTechniqueVariableComponent(*target, name, component, value);
        },
        m_TuningBindings);
}
