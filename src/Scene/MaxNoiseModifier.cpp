/*
 * Moves the vertices of a geometry object by animated Perlin noise. The rest positions are read
 * from the vertex buffers once, turned into records with weights, and Apply then writes rest
 * position plus noise into the buffers. Starting from the rest position on each run keeps the
 * displacement from adding up. A changed seed or weighting rebuilds the records but not the rest
 * positions, because by then the buffers hold displaced vertices.
 */
#include "Engine/MaxNoiseModifier.h"

#include "Engine/CManagedBuffer.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/PerlinNoise.h"
#include "Engine/TimeUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Clock differences below this count as the same moment, so a repeated Apply does no work.
const float kFloatEpsilon = 1.1920929e-7f;
// Shared by all modifiers and not owned; distance fading measures from it.
Camera* s_pSceneCamera = nullptr;
} // namespace

// Each axis is moved by noise taken from the other two coordinates and time, so a strength of 0
// leaves that axis alone. Unlike Apply, this uses no drift, weight or fade.
D3DXVECTOR3 NoiseDisplacePoint(const NoiseDisplaceParams& params, const D3DXVECTOR3& point, float time)
{
    const float s = params.scale;
    const float t = time * params.timeFactor;
    return D3DXVECTOR3(point.x + PerlinNoise3(s * point.y, s * point.z, t) * params.strength[0],
                       point.y + PerlinNoise3(s * point.x, s * point.z, t) * params.strength[1],
                       point.z + PerlinNoise3(s * point.x, s * point.y, t) * params.strength[2]);
}

MaxNoiseModifier::MaxNoiseModifier() : m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
}

void MaxNoiseModifier::SetSceneCamera(Camera* camera)
{
    s_pSceneCamera = camera;
}

Camera* MaxNoiseModifier::GetSceneCamera()
{
    return s_pSceneCamera;
}

// Scale, speed and strength are read afresh in Apply, so changing them keeps the caches.
void MaxNoiseModifier::SetParameters(float scale, float speed, float seed, const D3DXVECTOR3& strength, bool weighted)
{
    if (seed != m_Seed || weighted != m_bWeighted)
        m_bCachesBuilt = false;
    m_Scale = scale;
    m_Speed = speed;
    m_Seed = seed;
    m_Strength = strength;
    m_bWeighted = weighted;
}

void MaxNoiseModifier::SetSeed(float seed)
{
    m_Seed = seed;
    m_bCachesBuilt = false;
}

void MaxNoiseModifier::SetWeighted(bool weighted)
{
    m_bWeighted = weighted;
    m_bCachesBuilt = false;
}

// Apply adds factor times velocity once per run that gets past the fade test, without scaling by
// frame time.
void MaxNoiseModifier::SetDrift(const D3DXVECTOR3& velocity, float factor)
{
    m_DriftVelocity = velocity;
    m_DriftFactor = factor;
}

// Strength is full up to the near distance and gone from the far one. With 10 and 30, an object at
// distance 20 gets (30 - 20) / (30 - 10) = 0.5.
void MaxNoiseModifier::SetDistanceFade(bool on, float nearDistance, float farDistance)
{
    m_bDistanceFade = on;
    m_Near = nearDistance;
    m_Far = farDistance;
}

// Reads only meshes added since the last call. A mesh that cannot be read keeps an empty entry,
// which Apply skips, and is not tried again.
void MaxNoiseModifier::ReadRestPositions(Object* object)
{
    GeomObject* geometry = static_cast<GeomObject*>(object);
    const size_t known = m_RestPositions.size();
    if (geometry->GetMeshCount() <= known)
        return;
    m_RestPositions.resize(geometry->GetMeshCount());
    for (size_t m = known; m < geometry->GetMeshCount(); ++m)
    {
        Mesh* mesh = geometry->GetMesh(m);
        // The vertices are rewritten every frame from now on.
        mesh->SetBufferUsage(mesh->GetBufferUsage() | D3DUSAGE_DYNAMIC);
        // A position takes three floats, 12 bytes; a shorter vertex cannot hold one.
        if (!mesh->GetVertexBuffer() || mesh->GetStride() < 12)
            continue;
        const size_t stride = static_cast<size_t>(mesh->GetStride());
        const size_t count = std::min<size_t>(mesh->GetFullVertexCount(), mesh->GetVertexBuffer()->GetSize() / stride);
        const std::uint8_t* data = mesh->GetVertexBuffer()->GetData(false);
        if (!data)
            continue;
        std::vector<D3DXVECTOR3>& rest = m_RestPositions[m];
        rest.resize(count);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(&rest[i], data + i * stride, sizeof(D3DXVECTOR3));
    }
}

void MaxNoiseModifier::BuildCaches(Object* object)
{
    ReadRestPositions(object);
    GeomObject* geometry = static_cast<GeomObject*>(object);
    m_Caches.assign(geometry->GetMeshCount(), std::vector<VertexRecord>());
    for (size_t m = 0; m < geometry->GetMeshCount() && m < m_RestPositions.size(); ++m)
    {
        const std::vector<D3DXVECTOR3>& rest = m_RestPositions[m];
        std::vector<VertexRecord>& cache = m_Caches[m];
        cache.resize(rest.size());
        float largest = 0.0f;
        for (size_t i = 0; i < rest.size(); ++i)
        {
            VertexRecord& record = cache[i];
            record.x = rest[i].x;
            record.y = rest[i].y;
            record.z = rest[i].z;
            record.distance = std::sqrt(record.x * record.x + record.y * record.y + record.z * record.z);
            record.weight = 1.0f;
            largest = std::max(largest, record.distance);
        }
        if (!m_bWeighted)
            continue;
        for (VertexRecord& record : cache)
        {
            // A mesh gathered at the origin has nothing to weigh by: it stays still.
            const float relative = largest > 0.0f ? record.distance / largest : 0.0f;
            // Squaring holds the middle back: a vertex at half the largest distance from the
            // origin gets 0.25 of the displacement, the farthest one all of it.
            record.weight = relative * relative;
        }
    }
    m_bCachesBuilt = true;
}

void MaxNoiseModifier::Apply(Object* object)
{
    if (!object || object->GetType() != ObjectTypeGeomObject)
        return;
    if (!m_bCachesBuilt)
        BuildCaches(object);
    // The clock and the noise time grow for the whole run: kept in double, a float sum would stall after days.
    const double now = m_Clock.GetTime();
    if (std::fabs(now - m_LastTime) < kFloatEpsilon)
        return;
    m_NoiseTime += m_Clock.GetFrameTime() * m_Speed;
    m_LastTime = now;

    float k = 1.0f;
    if (m_bDistanceFade)
    {
        // Returning here or past the far distance leaves the vertices as last written. The noise
        // time has moved on by then, the drift has not.
        if (!s_pSceneCamera)
            return;
        const D3DXVECTOR3 gap = object->GetPosition() - s_pSceneCamera->GetPosition();
        const float distance = D3DXVec3Length(&gap);
        if (distance > m_Near)
        {
            if (distance >= m_Far)
                return;
            k = (m_Far - distance) / (m_Far - m_Near);
        }
    }
    m_DriftOffset += m_DriftFactor * m_DriftVelocity;
    // The noise repeats every period along each coordinate: the drift is kept within it, so that adding a frame's
    // drift never rounds away.
    const float period = static_cast<float>(kPerlinNoisePeriod);
    m_DriftOffset = D3DXVECTOR3(std::fmod(m_DriftOffset.x, period), std::fmod(m_DriftOffset.y, period),
                                std::fmod(m_DriftOffset.z, period));

    GeomObject* geometry = static_cast<GeomObject*>(object);
    // The seed is an offset in noise time, so modifiers with different seeds show different
    // moments of the same noise.
    const float t = WrapNoiseCoordinate(m_NoiseTime + m_Seed);
    for (size_t m = 0; m < geometry->GetMeshCount() && m < m_Caches.size(); ++m)
    {
        Mesh* mesh = geometry->GetMesh(m);
        if (!mesh->GetVertexBuffer() || m_Caches[m].empty())
            continue;
        const size_t stride = static_cast<size_t>(mesh->GetStride());
        std::uint8_t* data = mesh->GetVertexBuffer()->GetData(true);
        // The buffer may hold fewer vertices than the cache, so the smaller count bounds the
        // writes.
        const size_t count = std::min<size_t>(m_Caches[m].size(), mesh->GetVertexBuffer()->GetSize() / stride);
        for (size_t i = 0; i < count; ++i)
        {
            const VertexRecord& rest = m_Caches[m][i];
            const float a = m_Scale * rest.x + m_DriftOffset.x;
            const float b = m_Scale * rest.y + m_DriftOffset.y;
            const float c = m_Scale * rest.z + m_DriftOffset.z;
            const float weight = m_bWeighted ? rest.weight : 1.0f;
            const float position[3] = {rest.x + PerlinNoise3(b, c, t) * m_Strength.x * k * weight,
                                       rest.y + PerlinNoise3(a, c, t) * m_Strength.y * k * weight,
                                       rest.z + PerlinNoise3(a, b, t) * m_Strength.z * k * weight};
            // Only the first 12 bytes of the vertex are written; normals and texture coordinates
            // stay as loaded.
            std::memcpy(data + i * stride, position, sizeof(position));
        }
    }
}
