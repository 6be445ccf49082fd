#pragma once
// Effect variable components that follow tuning values: a description names a tuning value for a component of a
// vector constant, and every change of that value is written into the component.
#include "Engine/TuningBindings.h"

#include <cstdint>
#include <functional>
#include <string>

class Material;
class Technique;

// Writes a value into one component of the named variable of whatever the handler is bound to.
using VariableComponentSetter = std::function<void(const std::string& name, std::int32_t component, float value)>;

// Binds every tuning name of the technique's variables under prefix + name to the setter. The handlers hold their
// target by address, so they are kept in the target's own bindings, which take them back when it goes.
void BindVariableComponents(Technique& technique, TuningControl& tuning, const std::string& prefix,
                            const VariableComponentSetter& setter, TuningControl::CBindings& kept);
// The material form: the handlers find the material's current technique anew on every call.
void BindMaterialTuningValues(Technique& technique, Material& material, TuningControl& tuning,
                              const std::string& prefix);
void SetMaterialVariableComponent(Material* material, const std::string& name, std::int32_t component, float value);
void SetTechniqueVariableComponent(Technique* technique, const std::string& name, std::int32_t component, float value);
