/*
 * Connects the four float components of a technique's variables to tuning paths. Binding walks the
 * variable slots, registers one callback per component that has a tuning name, and stores the
 * registrations in the caller's container. When a value arrives, the material's effect is brought
 * up to date, then the variable in its current technique is read, changed in one component and
 * written back whole.
 */
#include "Engine/MaterialTuningBindings.h"

#include "Engine/Material.h"
#include "Engine/Technique.h"
#include "Engine/TuningBindings.h"

#include <functional>
#include <vector>

void BindVariableComponents(Technique& technique, TuningControl& tuning, const std::string& prefix,
                            const VariableComponentSetter& setter, TuningControl::CBindings& kept)
{
    // Collected first: registering calls the handler at once, which may rebuild the material's technique.
    struct Binding
    {
        std::string name;
        std::int32_t component;
        std::string path;
    };
    std::vector<Binding> bindings;
    for (const auto& [name, slot] : technique.GetVariables())
        for (std::int32_t k = 0; k < 4; ++k)
            if (!slot.tuningNames[k].empty())
                bindings.push_back({name, k, prefix + slot.tuningNames[k]});
    // std::bind stores its own copies of the setter, name and component, so the handlers stay
    // usable after the local list is gone.
    for (const Binding& binding : bindings)
        kept.Keep(tuning, tuning.AddCallback1(
                              binding.path, std::bind(setter, binding.name, binding.component, std::placeholders::_1)));
}

void SetTechniqueVariableComponent(Technique* technique, const std::string& name, std::int32_t component, float value)
{
    if (!technique || component < 0 || component > 3 || !technique->IsVariableUsed(name))
        return;
    EffectVariable& variable = *technique->GetVariable(name);
    if (variable.GetKind() != TVUndefined && variable.GetKind() != TVVector)
        return;
    // SetVector takes all four floats, so the other three are carried over: (1, 1, 1, 1) with
    // component 2 set to 0.5 becomes (1, 1, 0.5, 1).
    float vector[4] = {variable.GetVector()[0], variable.GetVector()[1], variable.GetVector()[2],
                       variable.GetVector()[3]};
    vector[component] = value;
    variable.SetVector(vector);
}

void SetMaterialVariableComponent(Material* material, const std::string& name, std::int32_t component, float value)
{
    if (!material)
        return;
    // Updating comes before the technique is fetched, since the update may replace the technique
    // and the value would land in the old one.
    if (material->IsDirty())
        material->UpdateEffect();
    MaterialEffect& effect = material->GetEffect();
    if (!effect.IsValid())
        return;
    SetTechniqueVariableComponent(effect.GetCurrentTechnique(), name, component, value);
}

void BindMaterialTuningValues(Technique& technique, Material& material, TuningControl& tuning,
                              const std::string& prefix)
{
    // The handler keeps a plain pointer and looks up the technique on every call, so the material
    // has to outlive its registrations, while the technique passed here need not.
    Material* target = &material;
    BindVariableComponents(
        technique, tuning, prefix,
        [target](const std::string& name, std::int32_t component, float value) {
            SetMaterialVariableComponent(target, name, component, value);
        },
        material.GetTuningBindings());
}
