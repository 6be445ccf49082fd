#pragma once
// The effect variables that describe one map in one technique: texture, coordinate set, transform and addressing.
#include "Engine/EffectVariable.h"

#include <cstdint>
#include <string>

class Map;
class Technique;

class MapStageBinding
{
  public:
    enum Bits : std::uint32_t
    {
        BindTexture = 1 << 0,
        BindTexCoordIndex = 1 << 1,
        BindTransformMatrix = 1 << 2,
        BindTransformFlags = 1 << 3,
        BindAddressU = 1 << 4,
        BindAddressV = 1 << 5,
    };

    // Binds the variables the technique's passes read under name and the five suffixed names.
    void Bind(Technique& technique, const std::string& name);
    // Writes the map's values; a map that cannot change on its own and reports no change is skipped unless forced.
    void Update(Map& map, bool force);

    std::uint32_t GetBound() const { return m_Bound; }
    EffectVariable* GetVariable(int bit) const { return m_pVariables[bit]; }

  private:
    std::uint32_t m_Bound = 0;
    // Owned by the technique; a pointer whose bit is clear is never used.
    EffectVariable* m_pVariables[6] = {};
};
