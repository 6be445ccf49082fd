#pragma once
// The surface a mesh part draws with: fixed-function colours, alpha reference, two-sidedness, texture maps, named
// integer values that meta effects read, optional JSON settings, and the material effect that chooses and applies
// the effect. Effect work is lazy: a change marks the material dirty and the next use brings the effect up to date.
#include "Engine/EffectUpdateObserver.h"
#include "Engine/EffectVariable.h"
#include "Engine/Map.h"
#include "Engine/MaterialEffect.h"
#include "Engine/TuningBindings.h"

#include <windows.h>

#include <d3d9.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ScenePack
{
class Material;
} // namespace ScenePack

class TuningControl;
struct MaterialFactory;

struct MaterialValue
{
    EffectVariablePtr variable;
    bool affectsEffect = false;
    std::int32_t value = 0;
};

class Material : public EffectUpdateObserver
{
  public:
    // Map slots as the material effect numbers them.
    static constexpr int kLightMapSlot = SlotLight;

    Material();
    // From a scene record; the maps load through the package's images and the scene's texture cache.
    Material(const ScenePack::Material& record, const TextureImageTable& images, TextureCache& textures);
    // A copy with its own maps under another name.
    Material(const Material& source, const std::string& name);
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    ~Material() override;

    void OnEffectUpdate(const std::shared_ptr<Effect>& effect) override;

    // What the scene graph asks of a material; virtual so that its tests can stand in a material of their own.
    virtual std::string GetName() { return m_Name; }
    virtual bool IsDirty() { return m_bDirty; }
    virtual void UpdateEffect();
    // Passes the mesh draws; 0 draws nothing.
    virtual int GetPassCount();
    virtual HRESULT BeginPass(IDirect3DDevice9* device, int pass);
    // Name of the current technique, empty without one.
    virtual std::string GetTechniqueName();
    // An alpha map or a diffuse-alpha map: parts drawn with it are transparent.
    virtual bool HasAlphaMap();
    // The map in a slot (0 to 10), null when the slot is empty or out of range.
    virtual Map* GetMap(int slot);
    virtual void SetAlphaRef(DWORD value) { m_AlphaRef = value; }
    // A copy with its own maps under another name, for cloned objects.
    virtual Material* Clone(const std::string& name) { return new Material(*this, name); }
    // Binds the effect's tunable variables under the path; nothing when the effect offers none.
    virtual void BindTuningValues(TuningControl* tuning, const std::string& path);

    const std::string& GetNameRef() const;
    void SetName(const std::string& name) { m_Name = name; }
    Technique* GetTechnique();
    Technique* GetAmbientTechnique();
    bool NeedsTangents();
    void BindVariables();

    void SetValue(const char* name, std::int32_t value);
    void SetMapEnabled(std::int32_t slot, bool enabled);
    void UseRiverEffect();
    void SetAmbientEffectPattern(const char* pattern);
    bool SelectTechniqueByName(const char* name);

    // The maps by name, present or not; GetMap gives a present map by slot.
    DiffuseMap* GetDiffuse2Map() { return &m_Effect.GetDiffuse2Map(); }
    DiffuseMap* GetDiffuse3Map() { return &m_Effect.GetDiffuse3Map(); }
    AlphaMap* GetAlphaMap() { return &m_Effect.GetAlphaMap(); }
    DiffuseAlphaMap* GetDiffuseAlphaMap() { return &m_Effect.GetDiffuseAlphaMap(); }
    AlphaMap* GetEnvAlphaMap() { return &m_Effect.GetEnvAlphaMap(); }
    ProjectionMap* GetProjectionMap() { return &m_Effect.GetProjectionMap(); }
    EnvironmentMap* GetSpecularMap() { return &m_Effect.GetSpecularMap(); }

    std::uint32_t GetMapMask() const { return m_Effect.GetMapMask(); }
    bool IsMapPresent(std::int32_t slot) const;
    void SetMapFrameRate(std::uint32_t framesPerSecond, std::int32_t slot);
    DWORD GetAlphaRef() const { return m_AlphaRef; }
    bool IsPerLight() const { return m_Effect.IsPerLight(); }
    void Dump();

    MaterialEffect& GetEffect() { return m_Effect; }
    const D3DMATERIAL9& GetColors() const { return m_Colors; }
    D3DMATERIAL9& GetColors() { return m_Colors; }
    std::uint32_t GetTwoSided() const { return m_TwoSided; }
    void SetTwoSided(std::uint32_t twoSided) { m_TwoSided = twoSided; }
    std::map<std::string, MaterialValue>& GetValues() { return m_Values; }
    EffectStaticVariables& GetStaticVariables() { return m_StaticVariables; }
    const nlohmann::json& GetSettings() const { return m_Settings; }
    // The settings text of the scene record as JSON; null when the record had none.
    const nlohmann::json& GetMetadata() const { return m_Settings; }
    void SetSettings(const nlohmann::json& settings) { m_Settings = settings; }
    void MarkDirty() { m_bDirty = true; }
    // The tuning handlers bound to this material; they go with it.
    TuningControl::CBindings& GetTuningBindings() { return m_TuningBindings; }
    std::string* GetEffectNamePattern() { return m_Effect.GetEffectNamePattern(); }
    CLocalTimer* GetTimer() { return m_Effect.GetTimer(); }

  private:
    // Where a static variable of the source points, in this copy's own values and indices.
    std::int32_t* CopiedValuePointer(const Material& source, const std::int32_t* pointer);
    void LoadMaps(const ScenePack::Material& record, const TextureImageTable& images, TextureCache& textures);

    D3DMATERIAL9 m_Colors = {};
    std::string m_Name;
    std::uint32_t m_TwoSided = 1;
    MaterialEffect m_Effect;
    DWORD m_AlphaRef = 0;
    std::map<std::string, MaterialValue> m_Values;
    EffectStaticVariables m_StaticVariables;
    bool m_bDirty = true;
    nlohmann::json m_Settings;
    // Last, so the handlers are taken back before anything they reach is destroyed.
    TuningControl::CBindings m_TuningBindings;
};

// Makes the scene's materials from package records, and named stand-ins for meshes without one.
MaterialFactory MakeMaterialFactory();
// A material whose colours are all zero.
Material* CreateDefaultMaterial();
// Reads the diffuse-mix settings into the effect pattern and the mix values.
void ParseDiffuseMixMode(Material& material);
// Map types switched off are skipped when a material is made from a record; absent types count as on.
extern std::map<std::int32_t, bool> g_MapKindEnabled;
void SetMapTypeEnabled(std::int32_t type, bool enabled);
bool IsMapTypeEnabled(std::int32_t type);
