#pragma once
// An ordered list of passes and the named variables their settings read.
#include "Engine/EffectVariable.h"
#include "Engine/Pass.h"
#include "Engine/TuningBindings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct VariableSlot
{
    EffectVariablePtr variable;
    // Non-empty names make a vector component follow a tuning value.
    std::string tuningNames[4];
};

class Technique
{
  public:
    using PrePassFunction = std::function<void(Technique&)>;

    Technique() = default;
    // The copy owns new variables; its passes are bound to them. Tuning bindings stay with the original: they
    // point at it.
    Technique(const Technique& other);
    Technique& operator=(const Technique& other);
    // A moved technique (a vector of techniques growing) keeps its variables and its tuning bindings, which follow
    // it to its new address; a technique moved onto takes back its own bindings first.
    Technique(Technique&& other) noexcept;
    Technique& operator=(Technique&& other) noexcept;

    // Keeps the effect name and the pre-pass function.
    void Clear();
    void SetName(const std::string& name) { m_Name = name; }
    std::string GetName() const { return m_Name; }
    void SetEffectName(const char* name);
    const std::string& GetEffectName() const { return m_EffectName; }

    void AddPass(const Pass& pass) { m_Passes.push_back(pass); }
    std::int32_t GetPassCount() const { return std::int32_t(m_Passes.size()); }
    Pass& GetPass(std::int32_t index) { return m_Passes[size_t(index)]; }
    const Pass& GetPass(std::int32_t index) const { return m_Passes[size_t(index)]; }

    // Creates the variable when the technique has none of that name.
    EffectVariablePtr& GetVariable(const std::string& name);
    void DeclareVariable(const std::string& name, std::int32_t passIndex, const std::string& tuningX,
                         const std::string& tuningY, const std::string& tuningZ, const std::string& tuningW);
    bool IsVariableUsedInPass(std::int32_t passIndex, const std::string& name) const;
    bool IsVariableUsed(const std::string& name) const;

    void SetDWORD(const std::string& name, std::uint32_t value);
    void SetVector(const std::string& name, const float* value);
    void SetMatrix(const std::string& name, const D3DMATRIX* value);
    void SetTexture(const std::string& name, IDirect3DBaseTexture9* texture);
    void SetMatrixArray(const std::string& name, const D3DMATRIX* data, std::uint32_t count);
    void SetVectorArray(const std::string& name, const float* data, std::uint32_t count);

    void ApplyPass(std::int32_t index);
    bool NeedsTangents() const;
    void SetPrePassFunction(const PrePassFunction& function) { m_PrePass = function; }
    const PrePassFunction& GetPrePassFunction() const { return m_PrePass; }
    void PrintVariables() const;
    // Binds every tuning name of the variables under prefix + name to this technique's variable; the bindings are
    // taken back when the technique goes.
    void BindTechniqueTuningValues(TuningControl& tuning, const std::string& prefix);

    std::unordered_map<std::string, VariableSlot>& GetVariables() { return m_Variables; }
    const std::unordered_map<std::string, VariableSlot>& GetVariables() const { return m_Variables; }
    const std::unordered_map<std::string, std::set<std::int32_t>>& GetUsedVariables() const { return m_UsedVariables; }

  private:
    EffectVariable* FindForWrite(const std::string& name);

    std::vector<Pass> m_Passes;
    std::unordered_map<std::string, VariableSlot> m_Variables;
    std::unordered_map<std::string, std::set<std::int32_t>> m_UsedVariables;
    std::string m_Name;
    std::string m_EffectName;
    PrePassFunction m_PrePass;
    // Where the technique lives, for the handlers of its own bindings; a move points it at the new place.
    std::shared_ptr<Technique*> m_pSelf;
    TuningControl::CBindings m_TuningBindings;
};
