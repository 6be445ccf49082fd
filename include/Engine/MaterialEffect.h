#pragma once
// A material's own copy of the effect chosen for its maps, with everything needed to draw with it: the maps and
// which of them are present, the variables bound to maps, standard values and lights, and the turning of the
// material's pass numbers into technique passes, per-light passes and ambient passes.
#include "Engine/AlphaMap.h"
#include "Engine/CLocalTimer.h"
#include "Engine/DiffuseAlphaMap.h"
#include "Engine/DiffuseMap.h"
#include "Engine/Effect.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/LightMap.h"
#include "Engine/MapStageBinding.h"
#include "Engine/ProjectionMap.h"
#include "Engine/StandardEffectVariables.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CDeviceStateCache;
class Material;

struct MapSlot
{
    std::string name;
    Map* map = nullptr;
    bool present = false;
};

enum MapSlotNumber : std::int32_t
{
    SlotDiffuse = 0,
    SlotDiffuse2 = 1,
    SlotDiffuse3 = 2,
    SlotBump = 3,
    SlotEnvironment = 4,
    SlotAlpha = 5,
    SlotLight = 6,
    SlotDiffuseAlpha = 7,
    SlotEnvAlpha = 8,
    SlotProjection = 9,
    SlotSpecular = 10,
    SlotCount = 11,
};

// The light variables a per-light pass writes, in this order.
enum LightVariableNumber
{
    LVPosition = 0,
    LVMaterialDiffuse,
    LVMaterialAmbient,
    LVMaterialSpecular,
    LVRangeValues,
    LVAttenuations,
    LVRange,
    LVShaderLightParameters,
    LVCount,
};

class MaterialEffect : public Effect
{
  public:
    explicit MaterialEffect(Material* owner);
    MaterialEffect(const MaterialEffect&) = delete;
    // Member-wise; the slot table and the current technique still point into the source afterwards.
    MaterialEffect& operator=(const MaterialEffect& other) = default;
    // The source's state for another material: the effect and the ambient technique are copied whole or not at all
    // (a copy that does not fit is logged and leaves no techniques), nothing points into the source afterwards but
    // the slot table, and any other failure throws.
    void CopyForNewOwner(const MaterialEffect& source, const std::string& ownerName);

    void SelectEffect();
    // SelectEffect, first taking the device of the state cache when the material effect has none.
    void SelectEffectOnDevice();
    void SelectTechnique();
    bool SelectTechniqueByName(const char* name);
    std::int32_t GetPassCount();
    void SetupPass(std::int32_t pass);
    bool NeedsTangents() const;
    bool BindTexCoordIndexVariable(const std::string& name, std::int32_t*& target);
    // True for "<slot>TexCoordIndex" of a present slot: the map's stage binding owns that variable.
    bool IsTexCoordIndexName(const std::string& name) const;
    // Reads the current index of every tracked map; a change sets the texture-coordinates-changed flag.
    void CheckTexCoordIndices();

    std::int32_t GetLightIndexForPass(std::int32_t pass);
    std::int32_t GetTechniquePassIndex(std::int32_t pass) const;

    // Points every slot at this object's maps, keeping the present flags.
    void RebuildSlotTable();
    void SetOwner(Material* owner) { m_pOwner = owner; }
    Material* GetOwner() const { return m_pOwner; }

    IDirect3DDevice9* GetDevice() const { return m_pDevice; }
    CDeviceStateCache* GetStateCache() const { return m_pCache; }
    void SetDevice(IDirect3DDevice9* device) { m_pDevice = device; }
    bool IsValid() const { return m_bValid; }
    void ClearValid() { m_bValid = false; }
    bool IsEffectFound() const { return m_bEffectFound; }
    void ClearEffectFound() { m_bEffectFound = false; }
    bool IsPerLight() const { return m_bPerLight; }
    bool SetPerLight(bool perLight)
    {
        m_bPerLight = perLight;
        return true;
    }
    bool GetTexCoordsChanged() const { return m_bTexCoordsChanged; }
    void ClearTexCoordsChanged() { m_bTexCoordsChanged = false; }
    Technique* GetCurrentTechnique() const { return m_pCurrentTechnique; }
    Technique* GetAmbientTechnique() { return &m_AmbientTechnique; }
    Effect* GetAmbientEffect() const { return m_pAmbientEffect.get(); }
    std::string* GetEffectNamePattern() { return &m_EffectNamePattern; }
    void SetEffectNamePattern(const std::string& pattern) { m_EffectNamePattern = pattern; }
    void SetAmbientEffectNamePattern(const std::string& pattern) { m_AmbientEffectNamePattern = pattern; }
    CLocalTimer* GetTimer() { return &m_Timer; }

    const MapSlot& GetSlot(std::int32_t slot) const { return m_MapSlots[size_t(slot)]; }
    bool IsSlotPresent(std::int32_t slot) const { return m_MapSlots[size_t(slot)].present; }
    void SetSlotPresent(std::int32_t slot, bool present) { m_MapSlots[size_t(slot)].present = present; }
    std::uint32_t GetMapMask() const;
    // The DiffuseAlpha or the Alpha slot is present.
    bool HasAlphaMap() const;
    // Slots outside 0 to 10 are ignored.
    void SetMapFrameRate(std::uint32_t framesPerSecond, std::int32_t slot);
    Map* GetMap(std::int32_t slot) const { return m_MapSlots[size_t(slot)].map; }

    DiffuseMap& GetDiffuseMap() { return m_Diffuse; }
    DiffuseMap& GetDiffuse2Map() { return m_Diffuse2; }
    DiffuseMap& GetDiffuse3Map() { return m_Diffuse3; }
    DiffuseMap& GetBumpMap() { return m_Bump; }
    AlphaMap& GetAlphaMap() { return m_Alpha; }
    LightMap& GetLightMap() { return m_Light; }
    EnvironmentMap& GetEnvironmentMap() { return m_Environment; }
    DiffuseAlphaMap& GetDiffuseAlphaMap() { return m_DiffuseAlpha; }
    AlphaMap& GetEnvAlphaMap() { return m_EnvAlpha; }
    ProjectionMap& GetProjectionMap() { return m_Projection; }
    EnvironmentMap& GetSpecularMap() { return m_Specular; }

    std::map<std::int32_t, std::int32_t>& GetTrackedTexCoordIndices() { return m_TrackedTexCoordIndices; }
    const std::map<std::int32_t, std::int32_t>& GetTrackedTexCoordIndices() const { return m_TrackedTexCoordIndices; }
    const std::vector<StandardVariableBinding>& GetStandardBindings() const { return m_StandardBindings; }
    EffectVariablePtr GetLightVariable(std::int32_t which) const { return m_LightVariables[which]; }
    // The element storage behind the array forms of the eight light variables (9 to 13, then 25 to 27).
    const std::vector<float>& GetLightArray(size_t which) const { return m_LightArrays[which]; }
    static constexpr size_t kLightArrayCount = 8;

    // The depth bias of every pass after the first of a per-light material.
    static void SetMultipassDepthBias(float bias);
    static float GetMultipassDepthBias();

  private:
    friend void BuildMaterialEffect(Material& material);
    friend void BindStandardEffectVariables(MaterialEffect& effect, Technique& technique);
    friend void UpdateStandardEffectVariables(MaterialEffect& effect, std::int32_t lightIndex);

    // Points the array variables that show the source's light arrays at this object's copies of them.
    void PointArraysIntoOwnStorage(const MaterialEffect& source);
    void BuildStageBindings();
    void UpdateStageBindings(std::int32_t lightIndex);
    void BindLightVariables();
    void SetLightVariables(std::int32_t lightIndex);
    void SelectAmbientEffect();
    void BindAmbientStages();
    void SetupLightingPass(std::int32_t pass);
    void SetupAmbientPass(CDeviceStateCache* cache, std::int32_t pass);
    void ApplyFixedFunctionFallback();
    void ApplyTechniquePass(Technique& technique, std::int32_t pass);
    std::vector<std::string> GetPresentMapNames() const;
    const char* GetOwnerName() const;

    bool m_bEffectFound = false;
    bool m_bResetStaticVariables = false;
    std::string m_EffectNamePattern;
    Technique* m_pCurrentTechnique = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    CDeviceStateCache* m_pCache = nullptr;
    Material* m_pOwner = nullptr;
    CLocalTimer m_Timer;
    std::vector<MapSlot> m_MapSlots;
    DiffuseMap m_Diffuse;
    DiffuseMap m_Diffuse2;
    DiffuseMap m_Diffuse3;
    AlphaMap m_Alpha;
    LightMap m_Light;
    EnvironmentMap m_Environment;
    DiffuseAlphaMap m_DiffuseAlpha;
    AlphaMap m_EnvAlpha;
    ProjectionMap m_Projection;
    DiffuseMap m_Bump;
    EnvironmentMap m_Specular;
    std::vector<MapStageBinding> m_StageBindings;
    std::vector<StandardVariableBinding> m_StandardBindings;
    std::map<std::string, std::int32_t> m_StandardNames;
    bool m_bPerLight = false;
    // Shared with the manager's file entry, so that a reload that replaces the entry's effect cannot free it under
    // this material.
    std::shared_ptr<Effect> m_pAmbientEffect;
    Technique m_AmbientTechnique;
    EffectVariablePtr m_LightVariables[LVCount];
    MapStageBinding m_AmbientDiffuse;
    MapStageBinding m_AmbientLight;
    EffectVariablePtr m_AmbientTextureFactor;
    MapStageBinding m_AmbientEnvironment;
    MapStageBinding m_AmbientBump;
    MapStageBinding m_AmbientEnvAlpha;
    std::string m_AmbientEffectNamePattern;
    // Element storage of the array forms of the light variables, four floats an element.
    std::vector<float> m_LightArrays[kLightArrayCount];
    bool m_bValid = false;
    bool m_bTexCoordsChanged = false;
    std::map<std::int32_t, std::int32_t> m_TrackedTexCoordIndices;
    std::string m_SelectedTechniqueName;
};

// Expands and compiles the material's meta effect with the material's values; empties the values of a plain
// effect.
void BuildMaterialEffect(Material& material);
// Writes expanded meta effects into "CompiledMetaEffects" while on (off at start).
void SetCompiledMetaEffectDump(bool on);
// The dump file of an effect name: always inside the folder, whatever the name holds.
std::string GetCompiledMetaEffectDumpPath(const std::string& effectName);
