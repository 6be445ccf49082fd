/*
 * Picks an effect for a material from the maps it has, turns it into device state pass by pass,
 * and expands scripted effects into compiled ones. The expected order is SelectEffect, then
 * BuildMaterialEffect for effects with meta text, then SelectTechnique, and after that SetupPass
 * for each index below GetPassCount. Whatever replaces the techniques must first drop the current
 * technique and the bindings, since these point into them. A technique named OmniPass switches to
 * per-light drawing: the passes of a separate ambient technique come first, then the technique's
 * own passes once for each enabled light. Compiled expansions are shared between materials through
 * the effect manager, keyed by source name and static variable values.
 */
#include "Engine/MaterialEffect.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CMainStorage.h"
#include "Engine/EffectManager.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/StandardVariableSource.h"
#include "Engine/TimeUtils.h"
#include "Storage/NamePattern.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>

namespace
{

// One value for the whole process. SetupLightingPass gives it to the passes after pass 0, so a
// change shows on every per-light material from its next pass on.
float g_MultipassDepthBias = 0.001f;

// The order must match the slot enumeration and the pointer table in RebuildSlotTable. "Diffuse"
// stands at index 0 and again at index 7, the diffuse map with alpha, so an effect finds either
// map under one name.
const char* const kSlotNames[SlotCount] = {"Diffuse",          "Diffuse2",   "Diffuse3", "Bump",
                                           "Environment",      "Alpha",      "Light",    "Diffuse",
                                           "EnvironmentAlpha", "Projection", "Specular"};

// Indexed by the LV constants, which BindLightVariables uses to look up each name; an entry moved
// here without its constant would send a light value to another shader variable.
const char* const kLightVariableNames[LVCount] = {
    "LightPosition",    "LightMaterialDiffuse", "LightMaterialAmbient", "LightMaterialSpecular",
    "LightRangeValues", "LightAttenuations",    "LightRange",           "ShaderLightParameters"};

// Render states are passed as DWORD, so a float has to travel as its bit pattern: 1.0f becomes
// 0x3F800000, while a plain cast would give 1. The pattern of 0.0f is 0, which is why a literal 0
// can stand for no bias.
DWORD FloatBits(float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// An empty pointer is skipped, so callers can write the whole set of light values without asking
// which of them the technique has bound.
void WriteVector(const EffectVariablePtr& variable, float x, float y, float z, float w)
{
    if (!variable)
        return;
    const float value[4] = {x, y, z, w};
    variable->SetVector(value);
}

EffectManager* Manager()
{
    return GetEffectManager(Storage::GetMainStorage());
}

// The values of the static variables that point somewhere: what keys an expansion in the manager.
std::map<std::string, std::int32_t> StaticValues(const EffectStaticVariables& statics)
{
    // Holds copies of the numbers as they are at this moment. A key taken before a pointed-to
    // index changes therefore differs from one taken afterwards.
    std::map<std::string, std::int32_t> values;
    for (const auto& [name, pointer] : statics)
        if (pointer)
            values[name] = *pointer;
    return values;
}

} // namespace

void MaterialEffect::SetMultipassDepthBias(float bias)
{
    g_MultipassDepthBias = bias;
}

float MaterialEffect::GetMultipassDepthBias()
{
    return g_MultipassDepthBias;
}

// The slot table has to be filled here because later methods use each slot's map pointer without a
// null test. No effect is looked up yet: until SelectEffect finds one, SelectTechnique returns at
// once.
MaterialEffect::MaterialEffect(Material* owner) : m_Timer(1.0f, 0.0f, GetGlobalTimer()), m_EnvAlpha(5)
{
    m_pOwner = owner;
    m_MapSlots.resize(SlotCount);
    RebuildSlotTable();
    m_EffectNamePattern = "Basic.*";
    m_pCache = CDeviceStateCache::GetInstance();
    m_AmbientEffectNamePattern = "Basic.*";
}

void MaterialEffect::CopyForNewOwner(const MaterialEffect& source, const std::string& ownerName)
{
    // The large parts first, each on its own: what does not fit leaves this material without techniques.
    Effect effect;
    // Copied into a local first and moved into place at the end, so running out of memory cannot
    // leave this object with half of an effect.
    if (!TryCopyEffect(effect, source))
    {
        LogPrintf(&g_MainLog, "%s: FAILED to copy effect %s: out of memory\n", ownerName.c_str(),
                  source.GetName().c_str());
        effect.SetCompiledWithoutTechniques();
    }
    Technique ambient;
    // A failure here is logged and costs the ambient part alone; the main effect copied above is
    // still installed.
    if (!TryCopyTechnique(ambient, source.m_AmbientTechnique))
        LogPrintf(&g_MainLog, "%s: FAILED to copy ambient technique of %s: out of memory\n", ownerName.c_str(),
                  source.GetName().c_str());

    m_bEffectFound = source.m_bEffectFound;
    m_bResetStaticVariables = source.m_bResetStaticVariables;
    m_EffectNamePattern = source.m_EffectNamePattern;
    m_pDevice = source.m_pDevice;
    m_pCache = source.m_pCache;
    m_pOwner = source.m_pOwner;
    m_Timer = source.m_Timer;
    m_MapSlots = source.m_MapSlots;
    m_Diffuse = source.m_Diffuse;
    m_Diffuse2 = source.m_Diffuse2;
    m_Diffuse3 = source.m_Diffuse3;
    m_Alpha = source.m_Alpha;
    m_Light = source.m_Light;
    m_Environment = source.m_Environment;
    m_DiffuseAlpha = source.m_DiffuseAlpha;
    m_EnvAlpha = source.m_EnvAlpha;
    m_Projection = source.m_Projection;
    m_Bump = source.m_Bump;
    m_Specular = source.m_Specular;
    m_StandardNames = source.m_StandardNames;
    m_bPerLight = source.m_bPerLight;
    m_pAmbientEffect = source.m_pAmbientEffect;
    m_AmbientEffectNamePattern = source.m_AmbientEffectNamePattern;
    // The arrays must be copied before PointArraysIntoOwnStorage runs at the end, which needs each
    // of them at the source's length.
    for (size_t i = 0; i < std::size(m_LightArrays); ++i)
        m_LightArrays[i] = source.m_LightArrays[i];
    m_bValid = source.m_bValid;
    m_bTexCoordsChanged = source.m_bTexCoordsChanged;
    m_TrackedTexCoordIndices = source.m_TrackedTexCoordIndices;
    m_SelectedTechniqueName = source.m_SelectedTechniqueName;
    // Bindings and the current technique point into the source's techniques: they are made again for this copy's
    // own when its technique is selected.
    m_pCurrentTechnique = nullptr;
    m_StageBindings.clear();
    m_StandardBindings.clear();
    for (EffectVariablePtr& variable : m_LightVariables)
        variable.reset();
    m_AmbientDiffuse = m_AmbientLight = m_AmbientEnvironment = m_AmbientBump = m_AmbientEnvAlpha = MapStageBinding();
    m_AmbientTextureFactor.reset();
    m_AmbientTechnique = std::move(ambient);
    // Assigns the Effect base part alone and leaves the members set above as they are. It has to
    // come before the repointing, which walks the techniques this object now owns.
    Effect::operator=(std::move(effect));
    PointArraysIntoOwnStorage(source);
}

void MaterialEffect::PointArraysIntoOwnStorage(const MaterialEffect& source)
{
    // The copied variables still show the source's light arrays; an update that writes no array (no light manager,
    // no light for the range values) would go on uploading from them after the source is gone.
    const std::less<const float*> before;
    // The comparisons go through std::less because a variable may point at memory outside these
    // arrays, and the built-in operator gives no dependable order for unrelated pointers.
    auto repoint = [&](Technique& technique) {
        for (auto& [name, slot] : technique.GetVariables())
        {
            EffectVariable* variable = slot.variable.get();
            const float* elements = variable ? variable->GetVectorArray() : nullptr;
            if (!elements)
                continue;
            for (size_t i = 0; i < kLightArrayCount; ++i)
            {
                const std::vector<float>& from = source.m_LightArrays[i];
                // Skips arrays that do not contain the pointer; the end is exclusive. With a
                // source array of 12 floats, a variable showing element 4 passes the test and is
                // moved to element 4 of this object's array, with its count unchanged.
                if (from.empty() || before(elements, from.data()) || !before(elements, from.data() + from.size()))
                    continue;
                // The copied array has the source's length, so the same offset lies inside it.
                variable->SetVectorArray(m_LightArrays[i].data() + (elements - from.data()),
                                         variable->GetVectorArrayCount());
                break;
            }
        }
    };
    for (std::int32_t i = 0; i < GetTechniqueCount(); ++i)
        repoint(GetTechnique(i));
    // The ambient technique is held apart from the effect's own list, so the loop above does not
    // reach it.
    repoint(m_AmbientTechnique);
}

// Pairs each slot index with its name and map member; the order here has to follow kSlotNames, so
// index 7 joins m_DiffuseAlpha to the second "Diffuse". Presence flags are left untouched.
void MaterialEffect::RebuildSlotTable()
{
    Map* const maps[SlotCount] = {&m_Diffuse, &m_Diffuse2,     &m_Diffuse3, &m_Bump,       &m_Environment, &m_Alpha,
                                  &m_Light,   &m_DiffuseAlpha, &m_EnvAlpha, &m_Projection, &m_Specular};
    m_MapSlots.resize(SlotCount);
    for (int i = 0; i < SlotCount; ++i)
    {
        m_MapSlots[size_t(i)].name = kSlotNames[i];
        m_MapSlots[size_t(i)].map = maps[i];
    }
}

// Without an owner the result is an empty string and not null, so log calls can pass it straight
// to %s.
const char* MaterialEffect::GetOwnerName() const
{
    static const std::string none;
    return m_pOwner ? m_pOwner->GetNameRef().c_str() : none.c_str();
}

// Bit i stands for slot i. With slots 0 and 3 present the mask is 1 + 8 = 9.
std::uint32_t MaterialEffect::GetMapMask() const
{
    std::uint32_t mask = 0;
    for (int i = 0; i < SlotCount; ++i)
        if (m_MapSlots[size_t(i)].present)
            mask |= 1u << i;
    return mask;
}

bool MaterialEffect::HasAlphaMap() const
{
    return IsSlotPresent(SlotDiffuseAlpha) || IsSlotPresent(SlotAlpha);
}

// An index outside the table is ignored. The rate is set whether or not the slot is present,
// because each slot has a map object behind it.
void MaterialEffect::SetMapFrameRate(std::uint32_t framesPerSecond, std::int32_t slot)
{
    if (slot >= 0 && slot < SlotCount)
        m_MapSlots[size_t(slot)].map->SetFrameRate(static_cast<float>(framesPerSecond));
}

// Names come in slot order, and "Diffuse" appears twice when both the plain map and the one with
// alpha are present.
std::vector<std::string> MaterialEffect::GetPresentMapNames() const
{
    std::vector<std::string> names;
    for (const MapSlot& slot : m_MapSlots)
        if (slot.present)
            names.push_back(slot.name);
    return names;
}

// Works on a copy of the manager's effect, so that expanding it for this material leaves the
// shared one alone. When no effect fits, the earlier one and its found flag stay in place and only
// the valid flag is cleared.
void MaterialEffect::SelectEffect()
{
    m_bPerLight = false;
    const std::vector<std::string> maps = GetPresentMapNames();
    Effect* effect = Manager()->FindEffect(maps, m_EffectNamePattern.c_str());
    if (effect)
    {
        m_bEffectFound = true;
        // Tells the next BuildMaterialEffect to forget the static variables collected for the
        // previous effect's text.
        m_bResetStaticVariables = true;
        // The old techniques go with the old effect part; nothing may point into them until the next selection.
        m_pCurrentTechnique = nullptr;
        m_StageBindings.clear();
        m_StandardBindings.clear();
        if (TryCopyEffect(*this, *effect))
        {
            // Parsing has to happen before BuildMaterialEffect asks this text for an expansion.
            if (IsMetaEffect())
                GetMetaText().Parse();
        }
        else
        {
            LogPrintf(&g_MainLog, "%s: FAILED to copy effect %s: out of memory\n", GetOwnerName(),
                      effect->GetName().c_str());
            // No part of the earlier effect may run again in its place.
            Effect::operator=(Effect());
        }
        // Forgets the last chosen name; otherwise SelectTechniqueByName would take a request for
        // the same name as already done and leave the new effect unbound.
        m_SelectedTechniqueName.clear();
    }
    else
    {
        std::string line = std::string(GetOwnerName()) + ": FAILED to find suitable effect " +
                           Storage::QuotedNamePattern(m_EffectNamePattern) + " with maps:";
        for (const std::string& name : maps)
            line += " " + name;
        LogPrintf(&g_MainLog, "%s\n", line.c_str());
    }
    m_bValid = false;
}

// The device is fetched from the state cache once and then kept for later selections.
void MaterialEffect::SelectEffectOnDevice()
{
    if (!m_pDevice)
        m_pDevice = m_pCache->GetDevice();
    SelectEffect();
}

// Matches names such as "BumpTexCoordIndex" against the present slots. On a match the target
// points at the tracked entry itself, so a later CheckTexCoordIndices updates what the static
// variable shows. When both diffuse slots are present they share a name and the later slot wins.
// Without a match the target is left as the caller set it.
bool MaterialEffect::BindTexCoordIndexVariable(const std::string& name, std::int32_t*& target)
{
    bool matched = false;
    for (int i = 0; i < SlotCount; ++i)
    {
        const MapSlot& slot = m_MapSlots[size_t(i)];
        if (!slot.present || name != slot.name + "TexCoordIndex")
            continue;
        std::int32_t& tracked = m_TrackedTexCoordIndices[i];
        tracked = static_cast<std::int32_t>(slot.map->GetTexCoordIndex());
        target = &tracked;
        matched = true;
    }
    return matched;
}

// The same name test as in BindTexCoordIndexVariable, but without recording an index.
bool MaterialEffect::IsTexCoordIndexName(const std::string& name) const
{
    for (const MapSlot& slot : m_MapSlots)
        if (slot.present && name == slot.name + "TexCoordIndex")
            return true;
    return false;
}

// Takes the first technique of the effect, binds everything to it and runs its passes once. Device
// states changed on the way are undone by the PopStates at the end, so each return after the push
// needs its own pop.
void MaterialEffect::SelectTechnique()
{
    if (!m_bEffectFound)
        return;
    m_pCache->PushStates();
    if (GetTechniqueCount() == 0)
    {
        LogPrintf(&g_MainLog, "Can't find valid technique in selected effect %s\n%s", GetName().c_str(), "");
        m_pCurrentTechnique = nullptr;
        m_bValid = false;
        m_pCache->PopStates();
        return;
    }
    m_pCurrentTechnique = &GetTechnique(0);
    BuildStageBindings();
    m_StandardBindings.clear();
    BindStandardEffectVariables(*this, *m_pCurrentTechnique);
    // The technique's name alone decides on per-light drawing, and the flag must be set before
    // GetPassCount is asked below.
    m_bPerLight = m_pCurrentTechnique->GetName() == "OmniPass";
    // In the other case the ambient technique is cleared, because GetLightIndexForPass subtracts
    // its pass count even when drawing is not per light.
    if (m_bPerLight)
    {
        BindLightVariables();
        SelectAmbientEffect();
        size_t lights = 0;
        StandardVariableSource* source = StandardVariableSource::GetCurrent();
        // Gives the light variables values from light slot 0 before the dry run, provided the
        // current source reports at least one active light.
        if (source && source->GetActiveLightCount(&lights) && lights > 0)
            SetLightVariables(0);
    }
    else
        m_AmbientTechnique.Clear();
    UpdateStandardEffectVariables(*this, 0);
    const std::int32_t passes = GetPassCount();
    UpdateStageBindings(0);
    if (passes > 0)
    {
        // A dry run of every pass inside the saved level, so that first use costs nothing unexpected.
        for (std::int32_t i = 0; i < passes; ++i)
        {
            if (m_pCurrentTechnique->GetPrePassFunction())
                m_pCurrentTechnique->GetPrePassFunction()(*m_pCurrentTechnique);
            // The total can exceed the technique's own count. With one pass, three lights and one
            // ambient pass the loop runs four times, but a pass is applied for index 0 alone.
            if (i < m_pCurrentTechnique->GetPassCount())
                m_pCurrentTechnique->GetPass(i).Apply();
        }
    }
    m_bValid = true;
    m_pCache->PopStates();
}

// Returns true when the bindings were really switched. False means no effect, an unknown name, or
// the name already chosen here; a null name counts as an empty one.
bool MaterialEffect::SelectTechniqueByName(const char* name)
{
    const std::string wanted = name ? name : "";
    if (!m_bEffectFound || wanted == m_SelectedTechniqueName)
        return false;
    for (std::int32_t i = 0; i < GetTechniqueCount(); ++i)
    {
        if (GetTechnique(i).GetName() != wanted)
            continue;
        m_pCurrentTechnique = &GetTechnique(i);
        BuildStageBindings();
        m_StandardBindings.clear();
        BindStandardEffectVariables(*this, *m_pCurrentTechnique);
        m_SelectedTechniqueName = wanted;
        return true;
    }
    return false;
}

// Needs a current technique. Every slot is bound, so that indices in m_StageBindings equal those
// in m_MapSlots, but values are sent just for the slots that are present.
void MaterialEffect::BuildStageBindings()
{
    m_StageBindings.assign(SlotCount, MapStageBinding());
    for (int i = 0; i < SlotCount; ++i)
    {
        MapSlot& slot = m_MapSlots[size_t(i)];
        m_StageBindings[size_t(i)].Bind(*m_pCurrentTechnique, slot.name);
        if (slot.present)
        {
            slot.map->UpdateTransform();
            m_StageBindings[size_t(i)].Update(*slot.map, true);
        }
    }
}

void MaterialEffect::UpdateStageBindings(std::int32_t lightIndex)
{
    // Both sizes limit the loop because the bindings are empty between a change of effect and the
    // next technique selection; in that state no map is updated.
    for (size_t i = 0; i < m_MapSlots.size() && i < m_StageBindings.size(); ++i)
    {
        MapSlot& slot = m_MapSlots[i];
        if (!slot.present)
            continue;
        slot.map->UpdateTransform();
        m_StageBindings[i].Update(*slot.map, false);
    }
    UpdateStandardEffectVariables(*this, lightIndex);
}

// Without a technique the answer is 1, the single pass that SetupPass draws with the
// fixed-function fallback. In per-light mode, 2 technique passes, 3 enabled lights and 1 ambient
// pass give 2 * 3 + 1 = 7. The light count is read at each call, so the result changes as lights
// are switched.
std::int32_t MaterialEffect::GetPassCount()
{
    if (!m_pCurrentTechnique)
        return 1;
    const std::int32_t p = m_pCurrentTechnique->GetPassCount();
    if (!m_bPerLight)
        return p;
    return p * m_pCache->GetEnabledLightCount() + m_AmbientTechnique.GetPassCount();
}

// Returns the device's light slot, not the light's place among the enabled ones. The result is -1
// when the technique has no passes or fewer lights are enabled than the pass calls for.
std::int32_t MaterialEffect::GetLightIndexForPass(std::int32_t pass)
{
    const std::int32_t a = m_AmbientTechnique.GetPassCount();
    const std::int32_t p = m_pCurrentTechnique ? m_pCurrentTechnique->GetPassCount() : 0;
    if (p <= 0)
        return -1;
    // With 1 ambient pass and 2 technique passes, pass 4 gives (4 - 1) / 2 = 1, the second enabled
    // light. If slots 0 and 3 are enabled, the loop below returns 3.
    const std::int32_t n = (pass - a) / p;
    if (n < 0)
        return -1;
    std::int32_t seen = 0;
    for (DWORD slot = 0; slot < CDeviceStateCache::kLightCount; ++slot)
    {
        if (!m_pCache->IsLightEnabled(slot))
            continue;
        if (seen == n)
            return static_cast<std::int32_t>(slot);
        ++seen;
    }
    return -1;
}

// Ambient passes keep their number, as they index the ambient technique. Later ones wrap within
// the technique: with 1 ambient pass and 2 technique passes, pass 4 becomes (4 - 1) % 2 = 1. The
// test for p also keeps the remainder from dividing by zero.
std::int32_t MaterialEffect::GetTechniquePassIndex(std::int32_t pass) const
{
    const std::int32_t a = m_AmbientTechnique.GetPassCount();
    const std::int32_t p = m_pCurrentTechnique ? m_pCurrentTechnique->GetPassCount() : 0;
    if (!m_bPerLight || pass < a || p <= 0)
        return pass;
    return (pass - a) % p;
}

// The pre-pass function runs before the range test, so it is called even for a pass the technique
// does not have.
void MaterialEffect::ApplyTechniquePass(Technique& technique, std::int32_t pass)
{
    if (technique.GetPrePassFunction())
        technique.GetPrePassFunction()(technique);
    if (pass >= 0 && pass < technique.GetPassCount())
        technique.GetPass(pass).Apply();
}

void MaterialEffect::SetupPass(std::int32_t pass)
{
    if (!m_pCurrentTechnique)
    {
        ApplyFixedFunctionFallback();
        return;
    }
    const std::int32_t techniquePass = GetTechniquePassIndex(pass);
    CheckTexCoordIndices();
    // Maps and standard variables are refreshed before the pass is applied, so that the pass works
    // with the current values. The light index may be -1 here and is handed on as it is.
    UpdateStageBindings(GetLightIndexForPass(pass));
    if (m_bPerLight)
    {
        SetupLightingPass(pass);
        return;
    }
    ApplyTechniquePass(*m_pCurrentTechnique, techniquePass);
}

// Raises the flag when a map's index differs from the one last recorded, but rebuilds nothing and
// does not lower the flag. Writing the new index back means one change is noticed once, and static
// variables bound to the entry see it too.
void MaterialEffect::CheckTexCoordIndices()
{
    for (auto& [slot, index] : m_TrackedTexCoordIndices)
    {
        const std::int32_t current = static_cast<std::int32_t>(m_MapSlots[size_t(slot)].map->GetTexCoordIndex());
        if (current != index)
            m_bTexCoordsChanged = true;
        index = current;
    }
}

// Stage 0 passes the vertex diffuse colour and alpha straight through, and disabling stage 1 ends
// the texture cascade, so no texture takes part in the result.
void MaterialEffect::ApplyFixedFunctionFallback()
{
    m_pCache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_pCache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_pCache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    m_pCache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_pCache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    m_pCache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void MaterialEffect::SetupLightingPass(std::int32_t pass)
{
    const std::int32_t a = m_AmbientTechnique.GetPassCount();
    if (pass < a)
        SetupAmbientPass(m_pCache, pass);
    else
    {
        const std::int32_t light = GetLightIndexForPass(pass);
        // Without a light the problem is logged and the pass is still applied, with whatever the
        // light variables held before.
        if (light < 0)
            LogPrintf(&g_MainLog,
                      "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                      GetOwnerName());
        else
            SetLightVariables(light);
        ApplyTechniquePass(*m_pCurrentTechnique, GetTechniquePassIndex(pass));
    }
    // Set after the pass has been applied, so these values win over the pass's own. Pass 0 writes
    // depth without bias; the later passes draw over the same geometry, leave depth as it is and
    // use the bias. Pass 0 is the first ambient pass, or the first light's when there is no
    // ambient technique.
    m_pCache->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? 1 : 0);
    m_pCache->SetRenderState(D3DRS_DEPTHBIAS, pass == 0 ? 0 : FloatBits(g_MultipassDepthBias));
}

void MaterialEffect::SetupAmbientPass(CDeviceStateCache* cache, std::int32_t pass)
{
    // Both diffuse maps feed the one "Diffuse" binding, and the map with alpha is preferred when
    // it has textures.
    if (m_DiffuseAlpha.GetTextureCount() > 0)
        m_AmbientDiffuse.Update(m_DiffuseAlpha, true);
    else if (m_Diffuse.GetTextureCount() > 0)
        m_AmbientDiffuse.Update(m_Diffuse, true);
    if (IsSlotPresent(SlotLight))
        m_AmbientLight.Update(m_Light, true);
    if (IsSlotPresent(SlotEnvironment))
    {
        m_AmbientEnvironment.Update(m_Environment, true);
        if (IsSlotPresent(SlotBump))
            m_AmbientBump.Update(m_Bump, true);
        if (IsSlotPresent(SlotEnvAlpha))
            m_AmbientEnvAlpha.Update(m_EnvAlpha, true);
    }
    // Passes the device's ambient colour to the technique, which is how the scene's ambient light
    // reaches this pass.
    if (m_AmbientTextureFactor)
        m_AmbientTextureFactor->SetDWORD(cache->GetRenderState(D3DRS_AMBIENT));
    ApplyTechniquePass(m_AmbientTechnique, pass);
    // These two come after the pass so that they override it: the second colour argument of stage
    // 0 becomes the texture factor, and device lighting is off because the lights get passes of
    // their own.
    cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    cache->SetRenderState(D3DRS_LIGHTING, 0);
}

// The pointers belong to the current technique, which must not be null, and have to be fetched
// again when another one is selected.
void MaterialEffect::BindLightVariables()
{
    for (int i = 0; i < LVCount; ++i)
        m_LightVariables[i] = m_pCurrentTechnique->GetVariable(kLightVariableNames[i]);
}

void MaterialEffect::SetLightVariables(std::int32_t lightIndex)
{
    // Tested before the cast to DWORD, which would turn -1 into a huge slot number.
    if (lightIndex < 0 || lightIndex >= std::int32_t(CDeviceStateCache::kLightCount))
        return;
    D3DLIGHT9 light = {};
    m_pCache->GetLight(DWORD(lightIndex), &light);
    // Cleared first, so without a device the material is all zero and the products below come out
    // as zero.
    D3DMATERIAL9 material = {};
    if (m_pCache->GetDevice())
        m_pCache->GetDevice()->GetMaterial(&material);
    WriteVector(m_LightVariables[LVPosition], light.Position.x, light.Position.y, light.Position.z, 0.0f);
    // Light and material colours are multiplied here, so the shader gets one finished colour for
    // each term: a material red of 0.5 under a light red of 0.5 arrives as 0.25.
    WriteVector(m_LightVariables[LVMaterialAmbient], material.Ambient.r * light.Ambient.r,
                material.Ambient.g * light.Ambient.g, material.Ambient.b * light.Ambient.b,
                material.Ambient.a * light.Ambient.a);
    WriteVector(m_LightVariables[LVMaterialDiffuse], material.Diffuse.r * light.Diffuse.r,
                material.Diffuse.g * light.Diffuse.g, material.Diffuse.b * light.Diffuse.b,
                material.Diffuse.a * light.Diffuse.a);
    WriteVector(m_LightVariables[LVMaterialSpecular], material.Specular.r * light.Specular.r,
                material.Specular.g * light.Specular.g, material.Specular.b * light.Specular.b,
                material.Specular.a * light.Specular.a);
    // The first three components repeat the attenuation factors; the fourth is derived from the
    // linear one by GetLightRangeTerm.
    WriteVector(m_LightVariables[LVRangeValues], light.Attenuation0, light.Attenuation1, light.Attenuation2,
                GetLightRangeTerm(light.Attenuation1));
    WriteVector(m_LightVariables[LVAttenuations], light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f);
}

void MaterialEffect::SelectAmbientEffect()
{
    std::vector<std::string> maps;
    // Two diffuse slots add the name once. Bump and environment alpha are asked for further down
    // just when there is an environment map for them to act on.
    if (IsSlotPresent(SlotDiffuse) || IsSlotPresent(SlotDiffuseAlpha))
        maps.push_back("Diffuse");
    if (IsSlotPresent(SlotLight))
        maps.push_back("Light");
    if (IsSlotPresent(SlotEnvironment))
    {
        maps.push_back("Environment");
        if (IsSlotPresent(SlotBump))
            maps.push_back("Bump");
        if (IsSlotPresent(SlotEnvAlpha))
            maps.push_back("EnvironmentAlpha");
    }
    EffectManager* manager = Manager();
    m_pAmbientEffect = manager->FindSharedEffect(maps, m_AmbientEffectNamePattern.c_str());
    if (!m_pAmbientEffect)
    {
        std::string line = std::string(GetOwnerName()) + ": FAILED to find suitable ambient effect " +
                           Storage::QuotedNamePattern(m_AmbientEffectNamePattern) + " with maps:";
        for (const std::string& name : maps)
            line += " " + name;
        LogPrintf(&g_MainLog, "%s\n", line.c_str());
        return;
    }
    // From here on source points at the shared effect, at a compiled one in the manager's cache,
    // or at the local copy. The local one ends with this function, which is why its technique is
    // copied below and not referred to.
    const Effect* source = m_pAmbientEffect.get();
    Effect expanded;
    if (m_pAmbientEffect->IsMetaEffect())
    {
        // The manager's effect is shared by every material that picks it as its main effect: expand a copy, and
        // keep the compiled result in the manager's cache under the three values it was expanded with.
        std::int32_t bump = static_cast<std::int32_t>(m_Bump.GetTexCoordIndex());
        std::int32_t light = static_cast<std::int32_t>(m_Light.GetTexCoordIndex());
        std::int32_t envAlpha = static_cast<std::int32_t>(m_EnvAlpha.GetTexCoordIndex());
        // Holds pointers to the three locals above, so it serves the expansion in this call and
        // must not be kept.
        const EffectStaticVariables variables = {
            {"BumpTexCoordIndex", &bump}, {"LightTexCoordIndex", &light}, {"EnvironmentAlphaTexCoordIndex", &envAlpha}};
        const std::map<std::string, std::int32_t> values = {
            {"BumpTexCoordIndex", bump}, {"LightTexCoordIndex", light}, {"EnvironmentAlphaTexCoordIndex", envAlpha}};
        // The suffix separates these results from those BuildMaterialEffect stores for the same
        // source under its plain name with another set of values.
        const std::string key = m_pAmbientEffect->GetSourceName() + "#ambient";
        source = manager->FindCompiledEffect(key, values);
        if (!source)
        {
            // Source is still null in this branch and the next, so the ambient technique is
            // cleared further down and the material draws without ambient passes.
            if (manager->IsExpansionSpent(key, values))
                LogPrintf(&g_MainLog,
                          "Error: ambient effect %s of material %s already ran out of its script budget with these "
                          "values; not run again\n",
                          m_pAmbientEffect->GetName().c_str(), GetOwnerName());
            else if (!TryCopyEffect(expanded, *m_pAmbientEffect))
                LogPrintf(&g_MainLog, "%s: FAILED to copy ambient effect %s: out of memory\n", GetOwnerName(),
                          m_pAmbientEffect->GetName().c_str());
            else
            {
                expanded.GetMetaText().Parse();
                g_CurrentEffectName = expanded.GetSourceName();
                bool spent = false;
                bool spentByScript = false;
                {
                    // The reader's messages on the text share the expansion's share of the log.
                    EffectScriptBudget budget;
                    expanded.GetMetaText().Update(&variables);
                    // The spent state is read before compiling and while the budget object still
                    // exists; the decision whether to share the result rests on it.
                    spent = EffectScriptBudget::IsSpent();
                    spentByScript = EffectScriptBudget::IsSpentByScript();
                    expanded.CompileExpandedText();
                }
                // A cut-off expansion serves this material only. No later material runs it with these values when
                // the script alone cut it off; one stopped by the moment (a busy machine, the process's memory)
                // runs again for the next.
                source = &expanded;
                // A complete expansion goes to the cache and source moves to the stored effect. If
                // the cache does not take it, source stays on the local copy and this material
                // still gets its technique.
                if (spent)
                {
                    if (spentByScript)
                        manager->RecordSpentExpansion(key, values);
                }
                else if (manager->StoreCompiledEffect(key, values, expanded))
                    source = manager->FindCompiledEffect(key, values);
            }
        }
    }
    if (!source || source->GetTechniqueCount() == 0)
        m_AmbientTechnique.Clear();
    else if (!TryCopyTechnique(m_AmbientTechnique, source->GetTechnique(0)))
    {
        LogPrintf(&g_MainLog, "%s: FAILED to copy ambient technique of %s: out of memory\n", GetOwnerName(),
                  source->GetName().c_str());
        m_AmbientTechnique.Clear();
    }
    BindAmbientStages();
}

// Uses the same slot conditions as SelectAmbientEffect and SetupAmbientPass; the three have to
// change together, or a map would be requested without being bound or updated.
void MaterialEffect::BindAmbientStages()
{
    // Bindings of an earlier ambient technique point into variables that are gone.
    m_AmbientDiffuse = m_AmbientLight = m_AmbientEnvironment = m_AmbientBump = m_AmbientEnvAlpha = MapStageBinding();
    m_AmbientTextureFactor.reset();
    if (IsSlotPresent(SlotDiffuse) || IsSlotPresent(SlotDiffuseAlpha))
        m_AmbientDiffuse.Bind(m_AmbientTechnique, "Diffuse");
    if (IsSlotPresent(SlotLight))
        m_AmbientLight.Bind(m_AmbientTechnique, "Light");
    // Stays empty for techniques that do not use the variable, which SetupAmbientPass tests before
    // writing to it.
    if (m_AmbientTechnique.IsVariableUsed("TextureFactor"))
        m_AmbientTextureFactor = m_AmbientTechnique.GetVariable("TextureFactor");
    if (IsSlotPresent(SlotEnvironment))
    {
        m_AmbientEnvironment.Bind(m_AmbientTechnique, "Environment");
        if (IsSlotPresent(SlotBump))
            m_AmbientBump.Bind(m_AmbientTechnique, "Bump");
        if (IsSlotPresent(SlotEnvAlpha))
            m_AmbientEnvAlpha.Bind(m_AmbientTechnique, "EnvironmentAlpha");
    }
    BindStandardEffectVariables(*this, m_AmbientTechnique);
}

bool MaterialEffect::NeedsTangents() const
{
    return m_pCurrentTechnique && m_pCurrentTechnique->NeedsTangents();
}

namespace
{
// Read by BuildMaterialEffect after a fresh expansion; results taken from the cache are not
// written out.
bool g_bDumpCompiledMetaEffects = false;
} // namespace

void SetCompiledMetaEffectDump(bool on)
{
    g_bDumpCompiledMetaEffects = on;
}

std::string GetCompiledMetaEffectDumpPath(const std::string& effectName)
{
    // The name comes from the effect's text: only plain name characters reach the file system, so no separator,
    // drive or parent reference can lead out of the folder.
    std::string name;
    for (char c : effectName)
    {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        // Different names can end up as one file: "a/b" and "a:b" both become "a_b", and the later
        // dump replaces the earlier.
        name += plain ? c : '_';
    }
    // A name made of dots alone would be a folder reference, so ".." becomes "_.."; an empty name
    // becomes "_".
    if (name.empty() || name.find_first_not_of('.') == std::string::npos)
        name = "_" + name;
    return "CompiledMetaEffects\\" + name + ".xml";
}

// Expands the material's meta text until its scripts ask for no new names, then compiles the
// result or copies a cached one. When it has replaced the techniques it leaves the effect without
// a current one, so SelectTechnique has to follow.
void BuildMaterialEffect(Material& material)
{
    MaterialEffect& effect = material.GetEffect();
    // An effect without meta text has no scripts to ask for values, so none are kept.
    if (!effect.IsMetaEffect())
    {
        material.GetValues().clear();
        return;
    }
    EffectStaticVariables& statics = material.GetStaticVariables();
    if (effect.m_bResetStaticVariables)
    {
        statics.clear();
        // The values themselves survive a change of effect; just the mark is taken off, and the
        // loop below sets it again for names the new text reads.
        for (auto& [name, value] : material.GetValues())
            value.affectsEffect = false;
        effect.m_bResetStaticVariables = false;
    }
    EffectManager* manager = Manager();
    CLuaMetaText& meta = effect.GetMetaText();
    bool spent = false;
    bool skipped = false;
    bool cached = false;
    // Every round runs on one budget of time and memory: scripts that read a new name each round and then loop
    // pay for their loop once. The reader's messages on the text they print share its share of the log.
    std::optional<EffectScriptBudget> budget;
    if (!meta.IsExpanded())
    {
        effect.ClearCompiled();
        // Created just for text that needs expanding. It lives until the function returns, so
        // compiling the expanded text below falls under the same budget.
        budget.emplace();
        // The line that ends this expansion, logged even when its scripts have used up their share, whatever the
        // names' length.
        EffectScriptLogEntry closing;
        closing.Printf("Error: meta effect %s of material %s keeps reading new variables\n", effect.GetName().c_str(),
                       material.GetNameRef().c_str());
        closing.KeepRoomAsClosing();
        // Each round adds the names the scripts asked for; scripts that keep inventing names are cut off.
        for (int round = 0;; ++round)
        {
            if (round == 64)
            {
                closing.WriteClosing();
                break;
            }
            // Scripts see nothing of a material but these values: where they alone ran out of their budget with
            // them for one material, they would for every other. What the cache holds for them is taken all the
            // same.
            if (manager->IsExpansionSpent(effect.GetSourceName(), StaticValues(statics)))
            {
                // Remembers that an entry exists; the copy is made after the loop, under the same
                // values. The flag also holds back the dump, since this text was not expanded to
                // its end.
                cached = manager->FindCompiledEffect(effect.GetSourceName(), StaticValues(statics)) != nullptr;
                if (cached)
                    break;
                LogPrintf(&g_MainLog,
                          "Error: meta effect %s of material %s already ran out of its script budget with these "
                          "values; not run again\n",
                          effect.GetName().c_str(), material.GetNameRef().c_str());
                skipped = true;
                break;
            }
            g_CurrentEffectName = effect.GetSourceName();
            // The process-wide set, valid until the next round's expansion.
            const std::set<std::string>& missing = meta.Update(&statics);
            // A spent budget ends the expansion with what was printed; the names its scripts read are not kept.
            // Only a stop that follows from the script and these values keeps later materials from running it.
            if (EffectScriptBudget::IsSpent())
            {
                if (EffectScriptBudget::IsSpentByScript())
                    manager->RecordSpentExpansion(effect.GetSourceName(), StaticValues(statics));
                spent = true;
                break;
            }
            for (const std::string& name : missing)
            {
                MaterialValue& value = material.GetValues()[name];
                value.affectsEffect = true;
                // A reference into the map, so setting it below changes the entry directly. An
                // entry left null is omitted from the cache key by StaticValues.
                std::int32_t*& target = statics[name];
                target = nullptr;
                // A present map's coordinate index goes before a material value of the same name,
                // and the value is used just when it has a variable behind it.
                if (!effect.BindTexCoordIndexVariable(name, target) && value.variable)
                    target = &value.value;
            }
            // Tested after the names are registered: an empty set means that the text just
            // produced saw everything it asked for.
            if (missing.empty())
                break;
        }
        // Ended like a cut-off expansion, but with no text at all.
        if (skipped)
            meta.Invalidate();
        else if (g_bDumpCompiledMetaEffects && !cached)
        {
            // The result is not checked, because the folder usually exists already. If it cannot
            // be made, fopen fails and the dump is left out without disturbing the build.
            CreateDirectoryA("CompiledMetaEffects", nullptr);
            if (FILE* file = std::fopen(GetCompiledMetaEffectDumpPath(effect.GetName()).c_str(), "wb"))
            {
                const std::string& text = meta.GetResult();
                std::fwrite(text.data(), 1, text.size(), file);
                std::fclose(file);
            }
        }
    }
    // Nothing has changed since the last compile, so the current technique, the bindings and the
    // valid flag stay as they are.
    if (effect.IsCompiled())
        return;
    // Taken after the last round, when the set of names is complete, so that lookup and storage
    // below use the same key.
    const std::map<std::string, std::int32_t> values = StaticValues(statics);
    // Dropped before any branch below replaces the techniques these point into.
    effect.m_pCurrentTechnique = nullptr;
    effect.m_StageBindings.clear();
    effect.m_StandardBindings.clear();
    // What a cut-off expansion printed is this material's own: no other material takes it for these values.
    if (skipped)
        effect.SetCompiledWithoutTechniques();
    else if (spent)
        effect.CompileExpandedText();
    else if (Effect* cached = manager->FindCompiledEffect(effect.GetSourceName(), values))
    {
        // The material gets its own copy, so what it later writes to its variables stays apart
        // from the cached effect. If the copy fails, the material is left without techniques.
        if (!TryCopyEffect(effect, *cached))
        {
            LogPrintf(&g_MainLog, "%s: FAILED to copy compiled effect %s: out of memory\n",
                      material.GetNameRef().c_str(), cached->GetName().c_str());
            effect.SetCompiledWithoutTechniques();
        }
    }
    else
    {
        effect.CompileExpandedText();
        // Should the cache not take a copy, this material still draws with its own.
        manager->StoreCompiledEffect(effect.GetSourceName(), values, effect);
    }
    // SelectTechnique sets this again once a technique of the new effect is bound.
    effect.m_bValid = false;
}
