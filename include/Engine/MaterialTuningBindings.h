#pragma once
// Effect variable components that follow tuning values: a description names a tuning value for a component of a
// vector constant, and every change of that value is written into the component.
#include <cstdint>
#include <string>

class Material;
class Technique;
class TuningControl;

// Binds every tuning name of the technique's variables under prefix + name; the handlers find the material's
// current technique anew on every call.
void BindMaterialTuningValues(Technique& technique, Material& material, TuningControl& tuning,
                              const std::string& prefix);
void BindTechniqueTuningValues(Technique& technique, TuningControl& tuning, const std::string& prefix);
void SetMaterialVariableComponent(Material* material, const std::string& name, std::int32_t component, float value);
void SetTechniqueVariableComponent(Technique* technique, const std::string& name, std::int32_t component, float value);
