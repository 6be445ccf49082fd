/*
 * Builds materials from scene records, loads their maps and keeps the matching effect and
 * technique chosen. Most changes only set m_bDirty; the effect is brought up to date by
 * UpdateEffect when a pass, a technique or the tuning values are next asked for. Values set by
 * name are kept in m_Values and written to the technique's variables in BeginPass. JSON settings
 * can switch the material to a colour mixing effect through ParseDiffuseMixMode, which runs as
 * part of each update.
 */
#include "Engine/Material.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/Log.h"
#include "Engine/MaterialTuningBindings.h"
#include "Engine/PixelFormats.h"
#include "Engine/ProcessObjectOrder.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"

#include "Scene.pb.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

// Holds only the types that have been switched explicitly; a type that is missing counts as
// enabled.
std::map<std::int32_t, bool> g_MapKindEnabled TARNWICK_PROCESS_OBJECT(21);

namespace
{

// The position in the table is the map's slot number, which LoadMaps uses as an index and Dump
// repeats: Bump is 3, Specular 10. The order must not change. Unknown names give 11, one past the
// last type.
std::int32_t MapTypeId(const std::string& typeName)
{
    static const char* const kTypes[] = {"Diffuse", "Diffuse2",     "Diffuse3", "Bump",       "Environment", "Alpha",
                                         "Light",   "DiffuseAlpha", "EnvAlpha", "Projection", "Specular"};
    for (std::int32_t i = 0; i < std::int32_t(sizeof(kTypes) / sizeof(kTypes[0])); ++i)
        if (typeName == kTypes[i])
            return i;
    return 11;
}

// Filled once, on first use, even if several threads arrive together.
const std::map<std::string, std::int32_t>& MixModes()
{
    static std::once_flag once;
    static std::map<std::string, std::int32_t> modes;
    std::call_once(once, [] { modes = {{"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5}}; });
    return modes;
}

} // namespace

void SetMapTypeEnabled(std::int32_t type, bool enabled)
{
    g_MapKindEnabled[type] = enabled;
}

// Uses find, since the index operator would add a disabled entry for a type that was merely asked
// about.
bool IsMapTypeEnabled(std::int32_t type)
{
    auto it = g_MapKindEnabled.find(type);
    return it == g_MapKindEnabled.end() || it->second;
}

Material::Material() : m_Effect(this)
{
    m_Colors.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m_Colors.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
}

// Loads the maps but chooses no effect yet: the material is left dirty and the first use does
// that.
Material::Material(const ScenePack::Material& record, const TextureImageTable& images, TextureCache& textures)
    : m_Effect(this)
{
    m_Name = record.name();
    ToColorValue(&m_Colors.Ambient, record.ambient());
    ToColorValue(&m_Colors.Diffuse, record.diffuse());
    ToColorValue(&m_Colors.Specular, record.specular());
    ToColorValue(&m_Colors.Emissive, record.emissive());
    m_Colors.Power = record.power();
    if (record.has_metadata())
    {
        // Settings come from the package: a text that is not JSON must not end the player.
        try
        {
            // Exceptions are on and comments count as errors, so settings with comments in them
            // end up in the handler as well.
            m_Settings = nlohmann::json::parse(record.metadata(), nullptr, true, false);
        }
        catch (const nlohmann::json::exception& error)
        {
            LogPrintf(&g_MainLog, "Error: material %s has settings that are not JSON (%s); defaults used\n",
                      m_Name.c_str(), error.what());
            m_Settings = nullptr;
        }
    }
    m_AlphaRef = record.has_alpharef() ? static_cast<DWORD>(record.alpharef()) : 0;
    m_TwoSided = record.has_twosided() && record.twosided() ? 1 : 0;
    LoadMaps(record, images, textures);
    m_bDirty = true;
}

// Finds which value or index of the source the pointer refers to by comparing addresses, and
// returns the address of the same entry here. The values and the effect must have been copied
// first, or the entries found would be new and empty.
std::int32_t* Material::CopiedValuePointer(const Material& source, const std::int32_t* pointer)
{
    if (!pointer)
        return nullptr;
    for (const auto& [name, value] : source.m_Values)
        if (&value.value == pointer)
            return &m_Values[name].value;
    for (const auto& [slot, index] : source.m_Effect.GetTrackedTexCoordIndices())
        if (&index == pointer)
            return &m_Effect.GetTrackedTexCoordIndices()[slot];
    // Nothing of the source's own: a value the scripts read as 0.
    return nullptr;
}

// Copies everything but the name, which also goes to the copied effect. The steps depend on each
// other: values and effect come before the static variables that point into them, and the owner
// and slot table are set right before an effect is selected.
Material::Material(const Material& source, const std::string& name) : m_Effect(this)
{
    m_Colors = source.m_Colors;
    m_Name = source.m_Name;
    m_TwoSided = source.m_TwoSided;
    m_Effect.CopyForNewOwner(source.m_Effect, name);
    m_AlphaRef = source.m_AlphaRef;
    m_Values = source.m_Values;
    // The static variables point at this material's own values and indices, whatever the next effect choice finds:
    // the source may be gone by the time they are read.
    for (const auto& [variable, pointer] : source.m_StaticVariables)
        m_StaticVariables[variable] = CopiedValuePointer(source, pointer);
    m_bDirty = source.m_bDirty;
    m_Settings = source.m_Settings;
    // The copied slot table still points at the source's maps: it is rebuilt before anything reads it.
    m_Effect.SetOwner(this);
    m_Effect.RebuildSlotTable();
    m_Effect.SelectEffectOnDevice();
    m_Name = name;
    m_bDirty = true;
}

Material::~Material() = default;

// Both functions return a new material that nothing here keeps, so the caller has to delete it.
MaterialFactory MakeMaterialFactory()
{
    MaterialFactory factory;
    factory.fromRecord = [](const ScenePack::Material& record, const TextureImageTable& images,
                            TextureCache& textures) -> Material* { return new Material(record, images, textures); };
    factory.byName = [](const std::string& name) -> Material* {
        Material* material = new Material();
        material->SetName(name);
        return material;
    };
    return factory;
}

// Sets all colours to zero, replacing the white diffuse and ambient that the constructor gives.
Material* CreateDefaultMaterial()
{
    Material* material = new Material();
    material->GetColors() = D3DMATERIAL9{};
    return material;
}

// The order of the maps in the record matters: an alpha map can only be merged with a diffuse map
// that came before it. Disabled types are skipped before any texture is loaded.
void Material::LoadMaps(const ScenePack::Material& record, const TextureImageTable& images, TextureCache& textures)
{
    IDirect3DDevice9* device = CDeviceStateCache::GetInstance()->GetDevice();
    for (const ScenePack::TextureMap& map : record.texturemap())
    {
        const std::int32_t type = MapTypeId(map.typename_());
        if (!IsMapTypeEnabled(type))
            continue;
        if (type == SlotAlpha)
        {
            DiffuseMap& diffuse = m_Effect.GetDiffuseMap();
            // Bit 1 of the diffuse map's address modes asks for the merge. The merged map then
            // takes the place of the diffuse slot; without the bit or the diffuse map, alpha is
            // loaded below as a map of its own.
            if (m_Effect.IsSlotPresent(SlotDiffuse) && (diffuse.GetAddressModes() & 2))
            {
                DiffuseAlphaMap& merged = m_Effect.GetDiffuseAlphaMap();
                merged.LoadTexture(map, images, textures, device, &diffuse);
                m_Effect.SetSlotPresent(SlotDiffuse, false);
                m_Effect.SetSlotPresent(SlotDiffuseAlpha, merged.GetTextureCount() > 0);
                continue;
            }
        }
        if (type == SlotDiffuseAlpha)
        {
            DiffuseAlphaMap& own = m_Effect.GetDiffuseAlphaMap();
            own.LoadTexture(map, images, textures, device, nullptr);
            m_Effect.SetSlotPresent(SlotDiffuseAlpha, own.GetTextureCount() > 0);
            continue;
        }
        // Projection, specular and unknown maps end here. This also keeps the unknown id 11 from
        // being used as a slot index.
        if (type >= SlotProjection)
        {
            LogPrintf(&g_MainLog, "ERROR: material %s, unknown map id %s\n", m_Name.c_str(), map.typename_().c_str());
            continue;
        }
        Map* target = m_Effect.GetSlot(type).map;
        target->FindAndLoadTexture(map, images, textures, device, std::string());
        bool present = target->GetTextureCount() > 0;
        // An environment map may have no frames of its own and still get its texture from a
        // registered cube.
        if (type == SlotEnvironment && !present)
            present = target->GetTexture() != nullptr;
        m_Effect.SetSlotPresent(type, present);
    }
}

const std::string& Material::GetNameRef() const
{
    return m_Name;
}

// The settings can change the effect's name pattern and values, so they are applied before the
// effect is built and a technique picked from it. The flag is cleared last because SetValue sets
// it again on the way; clearing it earlier would cause another update at the next use. An effect
// that turns out invalid is not retried until something marks the material dirty.
void Material::UpdateEffect()
{
    m_Effect.SelectEffectOnDevice();
    ParseDiffuseMixMode(*this);
    BuildMaterialEffect(*this);
    m_Effect.SelectTechnique();
    m_bDirty = false;
}

// Gives 0 without a valid effect, so a loop over the passes draws nothing.
int Material::GetPassCount()
{
    if (m_bDirty)
        UpdateEffect();
    return m_Effect.IsValid() ? m_Effect.GetPassCount() : 0;
}

// Sets the fixed material, the render states and the variables before the pass is set up. The
// device may be null, in which case just the material colours are not sent.
HRESULT Material::BeginPass(IDirect3DDevice9* device, int pass)
{
    if (m_bDirty)
        UpdateEffect();
    if (!m_Effect.IsValid())
        return E_FAIL;
    if (device)
        device->SetMaterial(&m_Colors);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->SetRenderState(D3DRS_ALPHAREF, m_AlphaRef);
    // A two-sided material turns culling off; otherwise counterclockwise faces are dropped.
    cache->SetRenderState(D3DRS_CULLMODE, m_TwoSided ? D3DCULL_NONE : D3DCULL_CCW);
    BindVariables();
    m_Effect.SetupPass(pass);
    // Changed coordinate sets make the generated effect text out of date. This pass goes on with
    // the current effect, and the next use rebuilds it.
    if (m_Effect.GetTexCoordsChanged())
    {
        m_Effect.GetMetaText().Invalidate();
        m_Effect.ClearTexCoordsChanged();
        m_bDirty = true;
    }
    return S_OK;
}

Technique* Material::GetTechnique()
{
    if (m_bDirty)
        UpdateEffect();
    return m_Effect.IsValid() ? m_Effect.GetCurrentTechnique() : nullptr;
}

std::string Material::GetTechniqueName()
{
    Technique* technique = GetTechnique();
    return technique ? technique->GetName() : std::string();
}

Technique* Material::GetAmbientTechnique()
{
    if (m_bDirty)
        UpdateEffect();
    return m_Effect.IsValid() ? m_Effect.GetAmbientTechnique() : nullptr;
}

// Answers from the effect as it stands, without running a pending update.
bool Material::NeedsTangents()
{
    return m_Effect.NeedsTangents();
}

bool Material::HasAlphaMap()
{
    return m_Effect.HasAlphaMap();
}

// Writes the stored values to the technique. A variable is looked up when its entry has none and
// then kept, until OnEffectUpdate drops it.
void Material::BindVariables()
{
    // Bringing the effect up to date may empty the very values walked below (an effect that is no meta effect
    // keeps none), so it happens before the walk, when the walk would need it.
    if (m_bDirty &&
        std::any_of(m_Values.begin(), m_Values.end(), [](const auto& value) { return !value.second.variable; }))
        UpdateEffect();
    for (auto& [name, entry] : m_Values)
    {
        if (!entry.variable)
        {
            // A map's coordinate set belongs to its stage binding: a script's read of it must not write 0 over
            // the real index.
            Technique* technique = m_Effect.IsValid() ? m_Effect.GetCurrentTechnique() : nullptr;
            if (technique && !m_Effect.IsTexCoordIndexName(name))
                entry.variable = technique->GetVariable(name);
        }
        if (entry.variable)
            entry.variable->SetDWORD(static_cast<std::uint32_t>(entry.value));
    }
}

void Material::BindTuningValues(TuningControl* tuning, const std::string& path)
{
    if (m_bDirty)
        UpdateEffect();
    if (!tuning || !m_Effect.IsValid() || !m_Effect.GetCurrentTechnique())
        return;
    BindMaterialTuningValues(*m_Effect.GetCurrentTechnique(), *this, *tuning, path);
}

// A null name is stored under the empty one. Only a real change to a value marked affectsEffect
// makes the material dirty: going from 1 to 3 does, setting 3 again does not.
void Material::SetValue(const char* name, std::int32_t value)
{
    MaterialValue& entry = m_Values[name ? name : ""];
    const std::int32_t old = entry.value;
    entry.value = value;
    if (!entry.affectsEffect || value == old)
        return;
    m_bDirty = true;
    // A private variable keeps an effect-shaping value out of the technique's variables.
    if (!entry.variable)
        entry.variable = std::make_shared<EffectVariable>("", "");
}

// Does nothing unless the settings are an object with diffuseMixMode. It runs on each update, so
// it has to give the same result when repeated.
void ParseDiffuseMixMode(Material& material)
{
    const nlohmann::json& settings = material.GetSettings();
    if (!settings.is_object() || !settings.contains("diffuseMixMode"))
        return;
    MaterialEffect& effect = material.GetEffect();
    // Selects again only when the mixing effect is not in use yet.
    if (effect.GetName().find("MatDiffMix") == std::string::npos)
    {
        effect.SetEffectNamePattern("MatDiffMix.*");
        effect.SelectEffectOnDevice();
    }
    // Marked before the SetValue calls below, which would otherwise store the numbers without
    // asking for a new effect, and after the selection above, which may empty the values.
    material.GetValues()["MatDiffMixType"].affectsEffect = true;
    material.GetValues()["MatDiffMixIndex"].affectsEffect = true;

    const nlohmann::json& mode = settings["diffuseMixMode"];
    std::int32_t type = 1;
    // Anything but a string is turned into its JSON text, so a number 3 becomes "3", matches no
    // mode, is logged and leaves type 1, the same as MULTIPLY. "ADD" gives 3.
    const std::string text = mode.is_string() ? mode.get<std::string>() : mode.dump();
    auto found = MixModes().find(text);
    if (found != MixModes().end())
        type = found->second;
    else
        LogPrintf(&g_MainLog, "Error: Unknown color mix mode: %s in material %s.\n", text.c_str(),
                  material.GetName().c_str());
    material.SetValue("MatDiffMixType", type);

    // Stays 0 when the setting is missing; true counts as 1.
    std::int32_t index = 0;
    auto indexValue = settings.find("diffuseMixIndex");
    if (indexValue != settings.end())
    {
        if (indexValue->is_boolean())
            index = indexValue->get<bool>() ? 1 : 0;
        else if (indexValue->is_number_integer())
        {
            // Out-of-range integers are clamped rather than wrapped.
            const long long wide = indexValue->is_number_unsigned()
                                       ? static_cast<long long>(std::min<unsigned long long>(
                                             indexValue->get<unsigned long long>(), 0x7FFFFFFFull))
                                       : indexValue->get<long long>();
            index =
                static_cast<std::int32_t>(std::max<long long>(std::min<long long>(wide, 0x7FFFFFFF), -0x7FFFFFFF - 1));
        }
        else if (indexValue->is_number_float())
        {
            // 2.9 gives 2 and -2.7 gives -2. Converting a double that does not fit is undefined in
            // C++, hence the range test first.
            const double value = indexValue->get<double>();
            // Truncated toward zero while that fits; 2^31 and more in magnitude has no int and gives 0.
            index = std::isfinite(value) && std::fabs(value) < 2147483648.0 ? static_cast<std::int32_t>(value) : 0;
        }
        else
            LogPrintf(&g_MainLog, "Error: diffuseMixIndex of material %s is not a number; 0 used\n",
                      material.GetName().c_str());
    }
    material.SetValue("MatDiffMixIndex", index);
}

// Reacts only if the effect carries the name of this material's main or ambient effect. The
// variables belong to the technique in use until now, so they are let go and looked up again at
// the next BindVariables.
void Material::OnEffectUpdate(const std::shared_ptr<Effect>& effect)
{
    if (!effect)
        return;
    const std::string name = effect->GetName();
    const std::string ambient = m_Effect.GetAmbientEffect() ? m_Effect.GetAmbientEffect()->GetName() : std::string();
    if (name != m_Effect.GetName() && name != ambient)
        return;
    m_bDirty = true;
    for (auto& [key, entry] : m_Values)
        entry.variable.reset();
}

// Ignores slots out of range, and leaves the material alone if the state is already the wanted
// one, which saves an update.
void Material::SetMapEnabled(std::int32_t slot, bool enabled)
{
    if (slot < 0 || slot >= SlotCount)
        return;
    if (m_Effect.IsSlotPresent(slot) == enabled)
        return;
    m_Effect.SetSlotPresent(slot, enabled);
    m_bDirty = true;
}

// Sets only the pattern; the effect itself is selected at the next update.
void Material::UseRiverEffect()
{
    m_Effect.SetEffectNamePattern("RiverDiffuseBump");
    m_bDirty = true;
}

void Material::SetAmbientEffectPattern(const char* pattern)
{
    m_Effect.SetAmbientEffectNamePattern(pattern ? pattern : "");
    m_bDirty = true;
}

// Works on the current effect and does not run a pending update first.
bool Material::SelectTechniqueByName(const char* name)
{
    return m_Effect.SelectTechniqueByName(name);
}

// The range is tested first, so any number may be passed in.
bool Material::IsMapPresent(std::int32_t slot) const
{
    return slot >= 0 && slot < SlotCount && m_Effect.IsSlotPresent(slot);
}

Map* Material::GetMap(int slot)
{
    if (slot < 0 || slot >= SlotCount || !m_Effect.IsSlotPresent(slot))
        return nullptr;
    return m_Effect.GetMap(slot);
}

void Material::SetMapFrameRate(std::uint32_t framesPerSecond, std::int32_t slot)
{
    m_Effect.SetMapFrameRate(framesPerSecond, slot);
}

void Material::Dump()
{
    LogPrintf(&g_MainLog, "Material: %s\n", m_Name.c_str());
    LogPrintf(&g_MainLog, "Maps: ");
    // Listed alphabetically for the log; the numbers are the slots from MapTypeId and have to
    // follow any change there.
    static const std::pair<const char*, std::int32_t> kOrder[] = {
        {"Alpha", 5},    {"Bump", 3},        {"Diffuse", 0}, {"Diffuse2", 1},   {"Diffuse3", 2}, {"DiffuseAlpha", 7},
        {"EnvAlpha", 8}, {"Environment", 4}, {"Light", 6},   {"Projection", 9}, {"Specular", 10}};
    bool first = true;
    for (const auto& [name, slot] : kOrder)
    {
        if (!m_Effect.IsSlotPresent(slot))
            continue;
        if (!first)
            LogPrintf(&g_MainLog, ", ");
        LogPrintf(&g_MainLog, "%s", name);
        first = false;
    }
    LogPrintf(&g_MainLog, "\n");
}
