#pragma once
// Displaces the vertices of a geometry object's meshes by coherent noise around their rest positions, optionally
// weighted towards the object's rim, fading with the distance from the scene camera and drifting over time.
#include "Engine/CLocalTimer.h"
#include "Engine/ObjectModifier.h"

#include <d3dx9math.h>

#include <vector>

class Camera;

// The displacement of one point without drift or weight: time factor, frequency and strength per axis.
struct NoiseDisplaceParams
{
    float timeFactor;
    float scale;
    float strength[3];
};
D3DXVECTOR3 NoiseDisplacePoint(const NoiseDisplaceParams& params, const D3DXVECTOR3& point, float time);

class MaxNoiseModifier : public ObjectModifier
{
  public:
    MaxNoiseModifier();

    void Apply(Object* object) override;

    // The caches are built again, from the recorded rest positions, only when the seed or the weighted flag
    // changes.
    void SetParameters(float scale, float speed, float seed, const D3DXVECTOR3& strength, bool weighted);
    void SetScale(float scale) { m_Scale = scale; }
    void SetSpeed(float speed) { m_Speed = speed; }
    void SetStrength(const D3DXVECTOR3& strength) { m_Strength = strength; }
    void SetSeed(float seed);
    void SetWeighted(bool weighted);
    void SetDrift(const D3DXVECTOR3& velocity, float factor);
    void SetDistanceFade(bool on, float nearDistance, float farDistance);
    double GetNoiseTime() const { return m_NoiseTime; }

    // The camera distances are measured from; the scene publishes its current camera every frame.
    static void SetSceneCamera(Camera* camera);
    static Camera* GetSceneCamera();

  private:
    struct VertexRecord
    {
        float x, y, z;
        float distance;
        float weight;
    };

    void BuildCaches(Object* object);
    // The rest positions of every mesh that has none recorded yet.
    void ReadRestPositions(Object* object);

    float m_Scale = 1.0f;
    float m_Speed = 1.0f;
    float m_Seed = 0.0f;
    D3DXVECTOR3 m_Strength = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    std::vector<std::vector<VertexRecord>> m_Caches;
    // Read from each mesh once, before the first displacement: a rebuild (new seed or weighting) starts from
    // these, never from the displaced vertices.
    std::vector<std::vector<D3DXVECTOR3>> m_RestPositions;
    bool m_bCachesBuilt = false;
    bool m_bWeighted = false;
    // Seconds of noise time and of the clock: they grow for the whole run.
    double m_NoiseTime = 0.0;
    CLocalTimer m_Clock;
    bool m_bDistanceFade = false;
    float m_Near = 0.0f;
    float m_Far = 100.0f;
    double m_LastTime = 0.0;
    D3DXVECTOR3 m_DriftOffset = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_DriftVelocity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float m_DriftFactor = 0.0f;
};
