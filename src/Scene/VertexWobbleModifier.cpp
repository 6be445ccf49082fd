/*
 * Makes a geometry object's vertices swing around their rest positions by rewriting its vertex
 * buffers. SetParameters fixes the ranges for swing and speed. The first Apply on a geometry
 * object records rest positions and weights in BuildCaches; every Apply then moves each vertex
 * towards its current target by the time elapsed, and picks a new random target on the other side
 * once that is reached. Axes move independently, and vertices farther from the object's local
 * position swing wider and faster.
 */
#include "Engine/VertexWobbleModifier.h"

#include "Engine/CLocalTimer.h"
#include "Engine/CManagedBuffer.h"
#include "Engine/GeomObject.h"
#include "Engine/MathUtils.h"
#include "Engine/Mesh.h"
#include "Engine/RandomUtils.h"
#include "Engine/TimeUtils.h"

#include <algorithm>
#include <cstring>

namespace
{
// 0 counts as positive.
float Sign(float v)
{
    return v < 0.0f ? -1.0f : 1.0f;
}

// One clock for every wobble, made when the first one needs it.
CLocalTimer* WobbleClock()
{
    static CLocalTimer* clock = new CLocalTimer(1.0f, 0.0f, GetGlobalTimer());
    return clock;
}
} // namespace

void VertexWobbleModifier::SetParameters(float amplitudeX, float amplitudeY, float amplitudeZ, float speedMin,
                                         float speedMax)
{
    const float amplitudes[3] = {amplitudeX, amplitudeY, amplitudeZ};
    for (int axis = 0; axis < 3; ++axis)
    {
        // An amplitude of zero or less switches the axis off, and Apply then leaves that
        // coordinate alone.
        m_bAxisOn[axis] = amplitudes[axis] > 0.0f;
        m_AmplitudeMin[axis] = 0.0f;
        m_AmplitudeMax[axis] = amplitudes[axis];
        m_SpeedMin[axis] = speedMin;
        m_SpeedMax[axis] = speedMax;
    }
}

// Must run before any vertex is moved, because what the buffer holds now becomes the rest
// position. It runs once per modifier, so later calls use these caches whatever object they are
// given.
void VertexWobbleModifier::BuildCaches(Object* object)
{
    GeomObject* geometry = static_cast<GeomObject*>(object);
    const D3DXVECTOR3& origin = object->GetLocalPosition();
    m_Caches.assign(geometry->GetMeshCount(), MeshCache());
    for (size_t m = 0; m < geometry->GetMeshCount(); ++m)
    {
        Mesh* mesh = geometry->GetMesh(m);
        // Three floats of position need 12 bytes. A skipped mesh keeps an empty cache, which Apply
        // takes as a sign to pass over it.
        if (!mesh->GetVertexBuffer() || mesh->GetStride() < 12)
            continue;
        const size_t stride = static_cast<size_t>(mesh->GetStride());
        const size_t count = std::min<size_t>(mesh->GetFullVertexCount(), mesh->GetVertexBuffer()->GetSize() / stride);
        const std::uint8_t* data = mesh->GetVertexBuffer()->GetData(false);
        MeshCache& cache = m_Caches[m];
        cache.records.resize(count);
        cache.states.assign(count, VertexState());
        float largest = 0.0f;
        for (size_t i = 0; i < count; ++i)
        {
            VertexRecord& record = cache.records[i];
            std::memcpy(record.rest, data + i * stride, sizeof(record.rest));
            const D3DXVECTOR3 gap = D3DXVECTOR3(record.rest[0], record.rest[1], record.rest[2]) - origin;
            record.distance = FastSqrt(D3DXVec3LengthSq(&gap));
            largest = std::max(largest, record.distance);
        }
        // Weights run from 0 at the origin to 1 at the farthest vertex: distances 2 and 4 give 0.5
        // and 1. If all vertices sit at the origin, the weight is 0 and avoids a division by zero.
        for (VertexRecord& record : cache.records)
            record.weight = largest > 0.0f ? record.distance / largest : 0.0f;
    }
    m_bCachesBuilt = true;
}

void VertexWobbleModifier::Apply(Object* object)
{
    if (!object || object->GetType() != ObjectTypeGeomObject)
        return;
    if (!m_bCachesBuilt)
        BuildCaches(object);
    GeomObject* geometry = static_cast<GeomObject*>(object);
    for (size_t m = 0; m < geometry->GetMeshCount() && m < m_Caches.size(); ++m)
    {
        Mesh* mesh = geometry->GetMesh(m);
        MeshCache& cache = m_Caches[m];
        if (!mesh->GetVertexBuffer() || cache.records.empty())
            continue;
        const size_t stride = static_cast<size_t>(mesh->GetStride());
        std::uint8_t* data = mesh->GetVertexBuffer()->GetData(true);
        // The buffer's present size is checked again, so a smaller one than was cached is not
        // overrun.
        const size_t count = std::min<size_t>(cache.records.size(), mesh->GetVertexBuffer()->GetSize() / stride);
        // Whole milliseconds modulo 2^32: the steps are unsigned 32-bit differences, right across that wrap, and the
        // conversion stays defined after 49.7 days of the clock.
        const std::uint32_t t =
            static_cast<std::uint32_t>(static_cast<std::int64_t>(WobbleClock()->GetTime() * 1000.0));
        for (size_t i = 0; i < count; ++i)
        {
            const VertexRecord& record = cache.records[i];
            VertexState& state = cache.states[i];
            float position[3];
            std::memcpy(position, data + i * stride, sizeof(position));
            for (int a = 0; a < 3; ++a)
            {
                if (!m_bAxisOn[a])
                    continue;
                // For example, a last time of 4294967290 and a present time of 5 give 11.
                const std::uint32_t elapsed = t - state.lastTime[a];
                // Speed is in units per millisecond, and the step adds to the position left in the
                // buffer by the previous call.
                position[a] += static_cast<float>(elapsed) * Sign(state.target[a]) * state.speed[a];
                state.lastTime[a] = t;
                // The remaining way changes sign once the target is passed. With rest 10 and
                // target 2, position 11.5 leaves 0.5 and goes on, while 12.3 leaves -0.3 and ends
                // the swing.
                if (Sign(record.rest[a] + state.target[a] - position[a]) != Sign(state.target[a]))
                {
                    // Reached or passed: start the next swing from the target, to the other side.
                    position[a] = record.rest[a] + state.target[a];
                    const float side = state.target[a] < 0.0f ? 1.0f : -1.0f;
                    const float r1 = RandomFloat(0.0f, 1.0f);
                    const float r2 = RandomFloat(0.0f, 1.0f);
                    // With amplitudes 0 to 4, r1 of 0.5, weight 0.5 and a positive old target, the
                    // new one is -1.
                    state.target[a] =
                        (r1 * (m_AmplitudeMax[a] - m_AmplitudeMin[a]) + m_AmplitudeMin[a]) * side * record.weight;
                    state.speed[a] = (r2 * (m_SpeedMax[a] - m_SpeedMin[a]) + m_SpeedMin[a]) * record.weight;
                }
            }
            std::memcpy(data + i * stride, position, sizeof(position));
        }
    }
}
