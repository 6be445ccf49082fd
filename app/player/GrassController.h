#pragma once
// The meadow: finds the grass surfaces and samples of the scene, makes one grass area per enabled pair, keeps the
// generation, wind and drawing values, the surface nets and the vertex programs, and draws the areas far to near.
#include "GrassFog.h"
#include "GrassSurfaceCacheEntry.h"

#include <windows.h>

#include <d3d9.h>
#include <d3dx9math.h>

#include <map>
#include <random>
#include <memory>
#include <string>
#include <vector>

class CSurface;
class GeomObject;
class GrassArea;
class GrassAreaParams;
class Scene;
class TuningControl;

class GrassController
{
  public:
    GrassController(Scene* scene, const D3DCAPS9* caps, TuningControl* tuning, const std::string& name, int quality,
                    const std::string& ambientPath);
    GrassController(Scene* scene, const D3DCAPS9* caps);
    // Takes back its tuning bindings, deletes the areas, the nets and the surfaces and samples it took out of the
    // scene, and releases the vertex programs and the declaration.
    ~GrassController();
    GrassController(const GrassController&) = delete;
    GrassController& operator=(const GrassController&) = delete;

    void CreateAreas(int quality);
    void CreateArea(GeomObject* surface, GeomObject* sample, int sampleNumber, const std::string& heightMapName,
                    int quality);
    void AddQualityDefaults(const std::string& areaKey);
    void BindTuningValues();
    // Regenerates all grass for the quality.
    void SetValues(int quality);
    CSurface* GetSurface(GeomObject* surface, int widthCells, int heightCells);
    GrassArea* AddArea(const GrassAreaParams& params);
    void InterpolateQualities();

    void SetFog(const GrassFog& fog);
    const GrassFog& GetFog() const { return m_Fog; }
    void SetSecondFog(const GrassFog& fog) { m_SecondFog = fog; }
    const GrassFog& GetSecondFog() const { return m_SecondFog; }
    void Render();
    // Orders every area's triangles by their distance from the point, farthest first when asked.
    void SortTriangles(const D3DXVECTOR3& point, bool farthestFirst);
    // Nets, area and sub-area boxes and the count of drawn sub areas, through the debug overlay.
    void DrawDebug();

    // Wind and drawing values, each written into every area at once.
    void SetWaveDistort(float x, float y, float z);
    void SetWaveDistortX(const D3DXVECTOR4& value);
    void SetWaveDistortY(const D3DXVECTOR4& value);
    void SetWaveDistortZ(const D3DXVECTOR4& value);
    void SetWaveDirX(float x, float y, float z, float w);
    void SetWaveDirY(float x, float y, float z, float w);
    void SetWaveSpeed(float x, float y, float z, float w);
    void SetLightingWaveScale(float x, float y, float z, float w);
    void SetLightingScaleBias(float x, float y, float z, float w);
    void SetAmbient(float r, float g, float b, float a);
    void SetMaxDrawDistance(float distance);
    void SetUseFrustumCulling(float value);
    void SetUseProjectionShadows(float value);
    void SetUseDoublePassRendering(float value);
    void SetUseFrustumCulling(int on);
    void SetUseProjectionShadows(int on);
    void SetUseDoublePassRendering(int on);
    void SetSoftGrass(int on);

    // Vertex programs of the current fog mode, loaded when first asked for.
    IDirect3DVertexShader9* GetFogShader();
    IDirect3DVertexShader9* GetProjShadowsShader();
    IDirect3DVertexShader9* LoadFogShader();
    IDirect3DVertexShader9* LoadProjShadowsShader();
    IDirect3DVertexShader9* LoadVertexShader(const std::string& name);
    IDirect3DVertexDeclaration9* GetVertexDeclaration();
    // The programs and the declaration go with the device objects; they are made again when next asked for.
    void ReleaseShaders();
    // The program files for a fog mode.
    static const char* FogShaderName(int fogMode);
    static const char* ProjShadowsShaderName(int fogMode);

    // 0 to 32767 from the grass's own generator: the same meadow in every run, and the rest of the valley's random
    // choices (the camera tour among them) do not depend on how much grass grew.
    int NextRandom();

    GrassArea* GetArea(int index) const;
    GrassArea* FindArea(const std::string& surfaceName) const;
    int GetAreaCount() const { return static_cast<int>(m_Areas.size()); }
    Scene* GetScene() const { return m_pScene; }
    const std::string& GetName() const { return m_Name; }
    const std::vector<GeomObject*>& GetSurfaces() const { return m_Surfaces; }
    const std::vector<GeomObject*>& GetSamples() const { return m_Samples; }
    size_t GetCachedSurfaceCount() const { return m_SurfaceCache.size(); }

    TuningControl* m_pTuning;
    int m_nQuality = 0;
    std::string m_Name;
    std::string m_AmbientPath;
    Scene* m_pScene;
    GrassFog m_Fog;
    GrassFog m_SecondFog;
    const D3DCAPS9* m_pCaps;
    std::vector<GrassArea*> m_Areas;
    IDirect3DVertexShader9* m_pFogShader = nullptr;
    IDirect3DVertexShader9* m_pProjShadowsShader = nullptr;
    IDirect3DVertexDeclaration9* m_pVertexDeclaration = nullptr;
    std::map<GeomObject*, std::unique_ptr<GrassSurfaceCacheEntry>> m_SurfaceCache;
    std::vector<GeomObject*> m_Surfaces;
    std::vector<GeomObject*> m_Samples;

  private:
    void DeleteAreas();
    std::string SurfaceBranch(int surfaceIndex) const;
    std::string QualityBranch(int quality, const std::string& areaKey) const;
    template <typename Setter> void ForEachArea(Setter setter);

    // The bindings made by BindTuningValues, taken back by the destructor.
    std::vector<unsigned int> m_Callbacks;
    // Surfaces and samples taken out of the scene's registry: they are ours to delete.
    std::vector<GeomObject*> m_TakenOut;
    std::minstd_rand m_Random;
};
