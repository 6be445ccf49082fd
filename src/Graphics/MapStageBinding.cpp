/*
 * Passes a map's texture and sampling state to the effect variables of a technique. Bind looks up
 * which of six variables, named after the map, the technique uses; Update then writes just those,
 * and only when the map reports a change or the caller forces it. After a new Bind the first
 * Update should be forced, since the map's change flag may already be spent.
 */
#include "Engine/MapStageBinding.h"

#include "Engine/Map.h"
#include "Engine/Technique.h"

void MapStageBinding::Bind(Technique& technique, const std::string& name)
{
    // The position is both the bit in m_Bound and the index in m_pVariables that Update uses, so
    // all three must change together.
    static const char* const kSuffixes[6] = {"",         "TexCoordIndex", "TransformMatrix", "TransformFlags",
                                             "AddressU", "AddressV"};
    // Old pointers may remain in the array; Update tests the bit before it uses one.
    m_Bound = 0;
    for (int bit = 0; bit < 6; ++bit)
    {
        const std::string variable = name + kSuffixes[bit];
        if (!technique.IsVariableUsed(variable))
            continue;
        m_Bound |= 1u << bit;
        // Keeps only a plain pointer, so the technique must outlive this binding or Bind must run
        // again.
        m_pVariables[bit] = technique.GetVariable(variable).get();
    }
}

void MapStageBinding::Update(Map& map, bool force)
{
    // HasChanged reads and clears the pending flag, and is always true for an animated map with frames.
    if (!map.HasChanged() && !force)
        return;
    if (m_Bound & BindTexture)
        m_pVariables[0]->SetTexture(map.GetTexture());
    if (m_Bound & BindTexCoordIndex)
        m_pVariables[1]->SetDWORD(map.GetTexCoordIndex());
    if (m_Bound & BindTransformMatrix)
        m_pVariables[2]->SetMatrix(map.GetTextureTransform());
    if (m_Bound & BindTransformFlags)
        m_pVariables[3]->SetDWORD(map.GetTextureTransformFlags());
    if (m_Bound & BindAddressU)
        m_pVariables[4]->SetDWORD(static_cast<std::uint32_t>(map.GetAddressU()));
    if (m_Bound & BindAddressV)
        m_pVariables[5]->SetDWORD(static_cast<std::uint32_t>(map.GetAddressV()));
}
