#pragma once
// The grass one sample mesh contributes to one surface mesh: copies of the sample scattered over the surface by a
// grey height map, turned and sized at random, held in one vertex and one index buffer grouped by sub area, and
// drawn far to near with the wind program of the current fog mode.
#include "GrassAreaParams.h"
#include "GrassFog.h"

#include "Engine/CLocalTimer.h"
#include "Engine/CManagedBuffer.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeviceStateCache;
class CSurface;
class GrassController;
class GrassSubArea;
class Material;
class Scene;
struct GrassInstance;

class GrassArea
{
  public:
    GrassArea(GrassController* controller, Scene* scene, const D3DCAPS9* caps);
    ~GrassArea();
    GrassArea(const GrassArea&) = delete;
    GrassArea& operator=(const GrassArea&) = delete;

    bool Create(const GrassAreaParams& params);
    bool Recreate(const GrassAreaParams& params);
    void Reset();

    // Generation steps.
    bool Prepare();
    bool Generate();
    void PlaceInstance(const GrassInstance& instance, float scale, int index);
    bool CreateBuffers();
    void FreeGenerationData();
    void UpdateBox();
    GrassSubArea* FindSubArea(const D3DXVECTOR3& point) const;
    void DeleteSubAreas();
    void ClearInstances();
    void RemoveEmptySubAreas();
    // The height-map test of the placement at one point; the sampled value is written out.
    bool IsGrassAllowedAt(const D3DXVECTOR3& point, float* value);

    // 0 to 1, both ends included.
    float RandomUnit();
    // How many copies an area asks for, within the device's index and primitive limits; switches indexSize to 4
    // when only 32-bit indices reach that many.
    static int ComputeTargetCount(int widthCells, float grassPerCell, int heightCells, const D3DCAPS9* caps,
                                  int verticesPerSample, int trianglesPerSample, int& indexSize);

    // Drawing.
    void UpdateCameraDistances(const D3DXVECTOR3& camera);
    void Render(int pass);
    // The wind program of the current fog mode in one pass; the fixed-function path when it is missing.
    void RenderSinglePass();
    void RenderFixedFunction();
    void RenderWithProjectionShadows();
    void DrawSubAreas();
    void SetSinglePassStates();
    void SetFirstPassStates();
    void SetShadowPassStates();
    void SetProjectionShadowStates();
    // The first of the two projected-shadow passes: constants, the fog-mode program and its states.
    void SetupFirstPass();
    void SetupShadowPass();
    void SetShadowShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration);
    void SetShaderConstants();
    // The four waves' phases, the fraction of speed x time each, handed to the programs in place of the time.
    D3DXVECTOR4 GetWavePhases() const;
    bool UpdateVisibility();
    void ReleaseBuffers();
    // Orders each sub area's triangles by their distance from the point, farthest first when asked; the index
    // buffer goes up again before the next draw.
    void SortTriangles(const D3DXVECTOR3& point, bool farthestFirst);
    // The 32-bit twin of ComputeVertexDistances: triangles ordered by the mean distance of their corners, those
    // whose distance is not a number last.
    static void SortWideTriangles(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst,
                                  const std::uint8_t* vertices, std::uint32_t vertexCount, std::uint32_t stride,
                                  std::uint32_t* triangles, std::uint32_t triangleCount);
    // The surface net, the area box and the sub-area boxes through the debug overlay.
    void DrawDebug();
    void DrawBox();

    void SetShadowTexture(IDirect3DTexture9* texture) { m_pShadowTexture = texture; }
    void SetShadowMatrix(const D3DXMATRIX& matrix) { m_ShadowMatrix = matrix; }
    void Enable(bool enabled) { m_bEnabled = enabled; }
    std::string GetSurfaceName() const;
    bool IsAreaVisible() const { return m_bAreaVisible; }
    float GetSurfaceDistance() const { return m_fSurfaceDistance; }
    int GetRenderedSubAreas() const { return m_nRenderedSubAreas; }
    void SetSoftGrass(bool soft) { m_bSoftGrass = soft; }
    void SetUseFrustumCulling(bool on) { m_bUseFrustumCulling = on; }
    void SetMaxDrawDistance(float distance) { m_fMaxDrawDistance = distance; }
    void SetUseProjectionShadows(bool on)
    {
        m_bUseProjectionShadows = on;
        m_bChanged = true;
    }
    void SetDoublePass(bool on)
    {
        m_bDoublePass = on;
        m_bChanged = true;
    }
    // One setter per wind and colour vector of the programs.
    void SetWaveDistortX(const D3DXVECTOR4& value) { m_WaveDistortX = value; }
    void SetWaveDistortY(const D3DXVECTOR4& value) { m_WaveDistortY = value; }
    void SetWaveDistortZ(const D3DXVECTOR4& value) { m_WaveDistortZ = value; }
    void SetWaveDirX(const D3DXVECTOR4& value) { m_WaveDirX = value; }
    void SetWaveDirY(const D3DXVECTOR4& value) { m_WaveDirY = value; }
    void SetWaveSpeed(const D3DXVECTOR4& value) { m_WaveSpeed = value; }
    void SetLightingWaveScale(const D3DXVECTOR4& value) { m_LightingWaveScale = value; }
    void SetLightingScaleBias(const D3DXVECTOR4& value) { m_LightingScaleBias = value; }
    void SetAmbient(const D3DXVECTOR4& value) { m_Ambient = value; }

    GrassController* m_pController;
    CSurface* m_pSurface = nullptr;
    CDeviceStateCache* m_pStateCache = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    const D3DCAPS9* m_pCaps;
    GrassAreaParams m_Params;
    D3DXVECTOR4 m_WaveDistortX{0, 0, 0, 0};
    D3DXVECTOR4 m_WaveDistortY{0, 0, 0, 0};
    D3DXVECTOR4 m_WaveDistortZ{0, 0, 0, 0};
    D3DXVECTOR4 m_WaveDirX{0, 0, 0, 0};
    D3DXVECTOR4 m_WaveDirY{0, 0, 0, 0};
    D3DXVECTOR4 m_WaveSpeed{0, 0, 0, 0};
    D3DXVECTOR4 m_LightingWaveScale{0, 0, 0, 0};
    D3DXVECTOR4 m_LightingScaleBias{0, 0, 0, 0};
    Scene* m_pScene;
    std::vector<std::uint8_t> m_SampleVertices;
    std::vector<std::uint8_t> m_Vertices;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    DWORD m_dwSampleFVF = 0;
    DWORD m_dwFVF = 0;
    int m_nTrianglesPerSample = 0;
    int m_nTriangleCount = 0;
    int m_nVertexSize = 0;
    int m_nVerticesPerSample = 0;
    int m_nVertexCount = 0;
    int m_nSampleVertexBytes = 0;
    int m_nVertexBytes = 0;
    std::vector<std::uint8_t> m_SampleIndices;
    std::vector<std::uint8_t> m_Indices;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    D3DFORMAT m_IndexFormat = D3DFMT_INDEX16;
    int m_nSampleIndexSize = 2;
    int m_nIndexSize = 2;
    int m_nIndicesPerSample = 0;
    int m_nSampleIndexBytes = 0;
    int m_nIndexBytes = 0;
    Material* m_pSampleMaterial = nullptr;
    Material* m_pSurfaceMaterial = nullptr;
    bool m_bReady = false;
    D3DXVECTOR3 m_SurfacePosition{0, 0, 0};
    float m_fSurfaceDistance = 0.0f;
    D3DXVECTOR3 m_CameraPosition{0, 0, 0};
    bool m_bUseProjectionShadows = false;
    bool m_bDoublePass = false;
    GrassFog m_Fog;
    GrassFog m_SecondFog;
    CLocalTimer m_Timer;
    // Seconds of the area clock, kept in double: it grows with the run.
    double m_fTime = 0.0;
    bool m_bEnabled = false;
    bool m_bChanged = true;
    bool m_bUseFrustumCulling = false;
    bool m_bAreaVisible = true;
    std::vector<D3DXVECTOR3> m_Corners;
    std::vector<GrassSubArea*> m_SubAreas;
    int m_nRenderedSubAreas = 0;
    bool m_bSoftGrass = false;
    float m_fMaxDrawDistance = 3.4028235e38f;
    IDirect3DTexture9* m_pShadowTexture = nullptr;
    D3DXMATRIX m_ShadowMatrix;
    D3DXVECTOR4 m_Ambient{0.25f, 0.25f, 0.25f, 1.0f};

  private:
    // The stages of both shadow paths: light map, minus the shadow, the light map's difference, then the grass.
    void SetShadowStages(bool singlePass);
};

// Far before near.
bool CompareAreaDistance(const GrassArea* a, const GrassArea* b);
