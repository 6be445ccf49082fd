#pragma once
// Swings every vertex of a geometry object back and forth around its rest position, each swing with a random
// amplitude and speed scaled by the vertex's distance from the object's position: vertices at that position stay
// still, the farthest of a mesh moves with the full range.
#include "Engine/ObjectModifier.h"

#include <cstdint>
#include <vector>

class VertexWobbleModifier : public ObjectModifier
{
  public:
    void Apply(Object* object) override;

    // An axis moves when its amplitude is above 0; speeds in object units per millisecond.
    void SetParameters(float amplitudeX, float amplitudeY, float amplitudeZ, float speedMin, float speedMax);

  private:
    struct VertexRecord
    {
        float rest[3];
        float weight;
        float distance;
    };
    struct VertexState
    {
        float target[3] = {0.0f, 0.0f, 0.0f};
        std::uint32_t lastTime[3] = {0, 0, 0};
        float speed[3] = {1.0f, 1.0f, 1.0f};
    };
    struct MeshCache
    {
        std::vector<VertexRecord> records;
        std::vector<VertexState> states;
    };

    void BuildCaches(Object* object);

    bool m_bAxisOn[3] = {false, false, false};
    float m_AmplitudeMin[3] = {0.0f, 0.0f, 0.0f};
    float m_AmplitudeMax[3] = {0.0f, 0.0f, 0.0f};
    float m_SpeedMin[3] = {0.0f, 0.0f, 0.0f};
    float m_SpeedMax[3] = {0.0f, 0.0f, 0.0f};
    std::vector<MeshCache> m_Caches;
    bool m_bCachesBuilt = false;
};
