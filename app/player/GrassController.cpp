/*
 * Builds, tunes and draws all grass areas of a scene. CreateAreas pairs numbered surface objects
 * with numbered sample objects and makes one area for each pair that the tuning values switch on.
 * Later changes of those values arrive through callbacks, which pass them on to the areas that
 * exist at that moment; SetValues therefore sends everything again after a rebuild. The controller
 * owns the areas, the surface nets they share, the scene objects it took out and the vertex
 * programs, which load on first use. Each frame it measures distances, sorts the areas and then
 * draws them.
 */
#include "GrassController.h"

#include "GrassArea.h"
#include "GrassAreaParams.h"
#include "DetachedObjects.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CMainStorage.h"
#include "Engine/CSurface.h"
#include "Engine/Camera.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/FloatToInt.h"
#include "Engine/GeomObject.h"
#include "Engine/IStorageFile.h"
#include "Engine/Log.h"
#include "Engine/Scene.h"
#include "Engine/TuningControl.h"

#include <d3dx9.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// SetValues notifies by these names, so they must match the groups bound in BindTuningValues.
const char* const kWindGroups[] = {"WaveDirX", "WaveDirY", "WaveSpeed", "LightingWaveScale", "LightingScaleBias"};
const char* const kComponents[] = {".X", ".Y", ".Z", ".W"};
// BindTuningValues picks these by index, so their order decides which setter each flag reaches.
const char* const kFlags[] = {".UseFrustumCulling", ".UseProjectionShadows", ".UseDoublePassRendering"};

// Finds out by opening the file and closing it again at once. Without a storage the answer is
// false.
bool StorageHas(const std::string& name)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage ? storage->OpenFile(name) : nullptr;
    if (!file)
        return false;
    storage->CloseFile(file);
    return true;
}

// The second number is ignored by formats with a single placeholder: "_%02i" with 3 gives "_03".
// Text beyond 127 characters is cut off.
std::string Format(const char* format, int a, int b = 0)
{
    char text[128];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}
} // namespace

// The areas come first, because the callbacks bound afterwards act only on areas that exist.
GrassController::GrassController(Scene* scene, const D3DCAPS9* caps, TuningControl* tuning, const std::string& name,
                                 int quality, const std::string& ambientPath)
    : m_pTuning(tuning), m_nQuality(quality), m_Name(name), m_AmbientPath(ambientPath), m_pScene(scene), m_pCaps(caps)
{
    CreateAreas(quality);
    BindTuningValues();
}

// Without tuning values no areas are built and nothing is bound; the areas come in through
// AddArea.
GrassController::GrassController(Scene* scene, const D3DCAPS9* caps)
    : m_pTuning(nullptr), m_AmbientPath("Ambient.Grass"), m_pScene(scene), m_pCaps(caps)
{
}

GrassController::~GrassController()
{
    // The bindings call into this object: none may outlive it.
    if (m_pTuning)
    {
        for (TuningControl::CallbackId id : m_Callbacks)
            m_pTuning->RemoveCallback(id);
    }
    m_Callbacks.clear();
    // The areas go before the surface cache and the scene objects, as they hold plain pointers to
    // both.
    DeleteAreas();
    m_SurfaceCache.clear();
    // Only the objects taken out of the scene are deleted here. A surface that is still shown was
    // never removed, so it is not in this list.
    for (GeomObject* object : m_TakenOut)
        DeleteDetachedObject(object);
    m_TakenOut.clear();
    m_Surfaces.clear();
    m_Samples.clear();
    ReleaseShaders();
}

// Leaves the surface nets alone; a caller that wants new nets clears the cache after this call,
// not before.
void GrassController::DeleteAreas()
{
    for (GrassArea* area : m_Areas)
        delete area;
    m_Areas.clear();
}

// The index counts from 0 and must be valid. With the name "Grass", the first surface gives
// "Grass.Generation.Grass_Surface01".
std::string GrassController::SurfaceBranch(int surfaceIndex) const
{
    return m_Name + ".Generation." + m_Surfaces[static_cast<size_t>(surfaceIndex)]->GetName();
}

// Quality 2 with the key "Grass_Surface01_03" gives "Grass.Generation.Quality2.Grass_Surface01_03"
// for a controller named "Grass".
std::string GrassController::QualityBranch(int quality, const std::string& areaKey) const
{
    return m_Name + Format(".Generation.Quality%i.", quality) + areaKey;
}

// Collects the surfaces and samples on the first call and keeps them for later ones. Most of them
// leave the scene in the process, so a new search after a quality change could not find them
// again. Existing areas are not deleted here; SetValues does that beforehand.
void GrassController::CreateAreas(int quality)
{
    m_nQuality = quality;
    if (!m_pScene || !m_pTuning)
        return;
    if (m_Surfaces.empty())
    {
        // Numbers start at 1 and the search ends at the first gap: with 01, 02 and 04 in the
        // scene, 04 is not picked up.
        for (int n = 1;; ++n)
        {
            GeomObject* surface = m_pScene->FindGeomObject(Format("Grass_Surface%02i", n));
            if (!surface)
                break;
            m_Surfaces.push_back(surface);
        }
        for (size_t s = 0; s < m_Surfaces.size(); ++s)
        {
            // The default of 0 hides the surface, so it is drawn only where the value is set to at
            // least 0.5.
            if (*m_pTuning->GetFloat(SurfaceBranch(static_cast<int>(s)) + ".ShowSurface", 0.0f) < 0.5f)
            {
                // The ground stays the grass's ground; only its own drawing goes.
                m_pScene->RemoveObject(m_Surfaces[s]);
                m_Surfaces[s]->SetVisible(false, true);
                // Once out of the scene, the object is this controller's to delete, which the
                // destructor does from this list.
                m_TakenOut.push_back(m_Surfaces[s]);
            }
        }
    }
    if (m_Samples.empty())
    {
        // The same numbering rule as for the surfaces: a gap ends the search.
        for (int n = 1;; ++n)
        {
            GeomObject* sample = m_pScene->FindGeomObject(Format("Grass_Sample%02i", n));
            if (!sample)
                break;
            m_Samples.push_back(sample);
        }
        // Samples are templates, never drawn themselves.
        for (GeomObject* sample : m_Samples)
        {
            m_pScene->RemoveObject(sample);
            m_TakenOut.push_back(sample);
        }
    }
    for (size_t s = 0; s < m_Surfaces.size(); ++s)
    {
        for (size_t n = 0; n < m_Samples.size(); ++n)
        {
            const std::string flag = SurfaceBranch(static_cast<int>(s)) + "." + m_Samples[n]->GetName();
            // The negated comparison also skips a value that is not a number.
            if (!(*m_pTuning->GetFloat(flag, 0.0f) > 0.5f))
                continue;
            const int surfaceNumber = static_cast<int>(s) + 1;
            const int sampleNumber = static_cast<int>(n) + 1;
            // Done before CreateArea reads the values, and for all five qualities, not just the
            // one being built.
            AddQualityDefaults(m_Surfaces[s]->GetName() + Format("_%02i", sampleNumber));
            std::string heightMap = Format("Grass_Surface%02i_%02i.jpg", surfaceNumber, sampleNumber);
            // A pair without a height map of its own uses the first one of its surface. Surface 2
            // with sample 3 looks for "Grass_Surface02_03.jpg" and falls back to
            // "Grass_Surface02_01.jpg".
            if (!StorageHas(heightMap))
                heightMap = Format("Grass_Surface%02i_01.jpg", surfaceNumber);
            CreateArea(m_Surfaces[s], m_Samples[n], sampleNumber, heightMap, quality);
        }
    }
}

// Called for the effect of asking: each value is requested once with its default and the result is
// dropped. The names and defaults must agree with those in CreateArea.
void GrassController::AddQualityDefaults(const std::string& areaKey)
{
    for (int q = 0; q <= 4; ++q)
    {
        const std::string branch = QualityBranch(q, areaKey);
        m_pTuning->GetFloat(branch + ".GrassPerCell", 1.0f);
        m_pTuning->GetFloat(branch + ".MinHeight", 10.0f);
        m_pTuning->GetFloat(branch + ".TotalScale", 100.0f);
        m_pTuning->GetFloat(branch + ".MaxScaleDelta", 10.0f);
        m_pTuning->GetFloat(branch + ".UseSoftGrass", 0.0f);
    }
}

// Reads the values of one surface and sample pair and builds its area. Density, size and height
// limits depend on the quality. The cell and sub-area counts belong to the surface alone, which
// fits GetSurface, as that keeps one net per surface.
void GrassController::CreateArea(GeomObject* surface, GeomObject* sample, int sampleNumber,
                                 const std::string& heightMapName, int quality)
{
    if (quality > 4 || quality < 0 || !surface || !sample)
        return;
    const std::string branch = QualityBranch(quality, surface->GetName() + Format("_%02i", sampleNumber));
    const std::string subdivisions = m_Name + ".Generation." + surface->GetName() + ".Subdivisions";
    GrassAreaParams params;
    params.m_pSample = sample;
    params.m_pSurfaceObject = surface;
    params.m_fGrassPerCell = *m_pTuning->GetFloat(branch + ".GrassPerCell", 1.0f);
    params.m_nMinHeight = FloatToInt(*m_pTuning->GetFloat(branch + ".MinHeight", 10.0f));
    // The tuning values are percentages: 100 becomes a scale of 1.0, and a delta of 10 becomes
    // 0.1.
    params.m_fTotalScale = *m_pTuning->GetFloat(branch + ".TotalScale", 100.0f) * 0.01f;
    params.m_fMaxScaleDelta = *m_pTuning->GetFloat(branch + ".MaxScaleDelta", 10.0f) * 0.01f;
    params.m_nWidthCells = FloatToInt(*m_pTuning->GetFloat(subdivisions + ".WidthCells", 10.0f));
    params.m_nHeightCells = FloatToInt(*m_pTuning->GetFloat(subdivisions + ".HeightCells", 10.0f));
    params.m_nWidthSubAreas = FloatToInt(*m_pTuning->GetFloat(subdivisions + ".WidthSubAreas", 3.0f));
    params.m_nHeightSubAreas = FloatToInt(*m_pTuning->GetFloat(subdivisions + ".HeightSubAreas", 3.0f));
    params.m_HeightMapName = heightMapName;
    // Runs after the conversion, since the limits apply to the converted values: a delta of 150
    // percent becomes 1.5 and is cut to 1.
    params.Clamp();
    // Validation tries again when this fails.
    params.LoadHeightMap();

    GrassArea* area = new GrassArea(this, m_pScene, m_pCaps);
    // The area joins the list only when it was created in full, so drawing and setters never meet
    // a half-built one.
    if (!area->Create(params))
    {
        delete area;
        return;
    }
    m_Areas.push_back(area);
    area->SetSoftGrass(*m_pTuning->GetFloat(branch + ".UseSoftGrass", 0.0f) > 0.5f);
}

// Requests each wind, ambient and distance value with its default first and then binds a callback
// to its name. The callback ids are collected for the destructor, which must remove them because
// the callbacks hold a plain pointer to this object.
void GrassController::BindTuningValues()
{
    if (!m_pTuning)
        return;
    // No dot is added: a controller named "Grass" gets "GrassAmbient", and its red value is
    // "GrassAmbient.R".
    if (m_AmbientPath.empty())
        m_AmbientPath = m_Name + "Ambient";
    TuningControl& tuning = *m_pTuning;
    const std::string distort = m_Name + ".WaveDistort";
    for (const char* axis : {".X", ".Y", ".Z"})
        tuning.GetFloat(distort + axis, 1.0f);
    m_Callbacks.push_back(tuning.AddCallback3(distort + ".X", distort + ".Y", distort + ".Z",
                                              [this](float x, float y, float z) { SetWaveDistort(x, y, z); }));

    // Ties the name of a value group to its four defaults and the setter that receives them, so
    // one loop can bind them all.
    struct Group
    {
        const char* name;
        float defaults[4];
        void (GrassController::*setter)(float, float, float, float);
    };
    const Group groups[] = {{"WaveDirX", {-0.004f, 0.001f, 0.005f, 0.008f}, &GrassController::SetWaveDirX},
                            {"WaveDirY", {0.004f, 0.001f, 0.005f, -0.002f}, &GrassController::SetWaveDirY},
                            {"WaveSpeed", {0.3f, 0.3f, 0.3f, 0.3f}, &GrassController::SetWaveSpeed},
                            {"LightingWaveScale", {0.1f, 0.1f, 0.1f, 0.1f}, &GrassController::SetLightingWaveScale},
                            {"LightingScaleBias", {0.5f, 0.9f, 0.4f, 0.4f}, &GrassController::SetLightingScaleBias}};
    for (const Group& group : groups)
    {
        const std::string base = m_Name + "." + group.name;
        for (int i = 0; i < 4; ++i)
            tuning.GetFloat(base + kComponents[i], group.defaults[i]);
        // Copied so that the callback carries the setter itself. A reference to the group would be
        // left dangling once this method returns.
        auto setter = group.setter;
        m_Callbacks.push_back(
            tuning.AddCallback4(base + ".X", base + ".Y", base + ".Z", base + ".W",
                                [this, setter](float x, float y, float z, float w) { (this->*setter)(x, y, z, w); }));
    }

    for (const char* channel : {".R", ".G", ".B"})
        tuning.GetFloat(m_AmbientPath + channel, 0.25f);
    // The blue value also fills the fourth component, which the programs do not read.
    m_Callbacks.push_back(tuning.AddCallback4(m_AmbientPath + ".R", m_AmbientPath + ".G", m_AmbientPath + ".B",
                                              m_AmbientPath + ".B",
                                              [this](float r, float g, float b, float a) { SetAmbient(r, g, b, a); }));

    tuning.GetFloat(m_Name + ".MaxDrawDistance", 1000.0f);
    m_Callbacks.push_back(
        tuning.AddCallback1(m_Name + ".MaxDrawDistance", [this](float distance) { SetMaxDrawDistance(distance); }));
    // The value arrives as a float, so the float overload is chosen, and that one turns it into on
    // or off.
    m_Callbacks.push_back(
        tuning.AddCallback1(m_Name + kFlags[0], [this](float value) { SetUseFrustumCulling(value); }));
    m_Callbacks.push_back(
        tuning.AddCallback1(m_Name + kFlags[1], [this](float value) { SetUseProjectionShadows(value); }));
    m_Callbacks.push_back(
        tuning.AddCallback1(m_Name + kFlags[2], [this](float value) { SetUseDoublePassRendering(value); }));
}

// Rebuilds everything for another quality. New areas know nothing of the values sent to the old
// ones, so every bound value is announced again. The lists of surfaces and samples survive, as
// CreateAreas depends on them.
void GrassController::SetValues(int quality)
{
    DeleteAreas();
    // Only after the areas are gone, because they use the nets in this cache. Emptying it also
    // lets changed cell counts take effect.
    m_SurfaceCache.clear();
    CreateAreas(quality);
    if (!m_pTuning)
        return;
    // The new areas take the current wind and drawing values.
    for (const char* axis : {".X", ".Y", ".Z"})
        m_pTuning->NotifyCallbacks(m_Name + ".WaveDistort" + axis);
    for (const char* group : kWindGroups)
    {
        for (const char* component : kComponents)
            m_pTuning->NotifyCallbacks(m_Name + "." + group + component);
    }
    m_pTuning->NotifyCallbacks(m_Name + ".MaxDrawDistance");
    for (const char* flag : kFlags)
        m_pTuning->NotifyCallbacks(m_Name + flag);
    for (const char* channel : {".R", ".G", ".B"})
        m_pTuning->NotifyCallbacks(m_AmbientPath + channel);
}

// Returns the net of a surface from the cache, from its file or by generating it, in that order.
// The cell counts matter only when the net is first made; later calls get the same net whatever
// they ask for. The cache keeps ownership, so the pointer ends with SetValues or the destructor.
CSurface* GrassController::GetSurface(GeomObject* surface, int widthCells, int heightCells)
{
    auto found = m_SurfaceCache.find(surface);
    if (found != m_SurfaceCache.end())
        return found->second->m_pSurface.get();
    if (!surface)
        return nullptr;
    auto net = std::make_unique<CSurface>();
    const std::string fileName = surface->GetName() + ".bin";
    if (!net->Load(fileName, surface, widthCells, heightCells))
    {
        LogPrintf(&g_MainLog, "Error loading grass surface %s at GrassController::GetSurface.\n", fileName.c_str());
        // Generation starts from a new object, so nothing that a failed load may have filled in
        // carries over.
        net = std::make_unique<CSurface>();
        if (!net->Generate(surface, widthCells, heightCells))
        {
            LogPrintf(&g_MainLog,
                      "Error while generating grass. Unable to generate surface at GrassController::GetSurface.\n");
            // A failure is not stored, so the next request for this surface tries again.
            return nullptr;
        }
    }
    auto entry = std::make_unique<GrassSurfaceCacheEntry>();
    entry->m_pSurface = std::move(net);
    entry->m_nWidthCells = widthCells;
    entry->m_nHeightCells = heightCells;
    CSurface* result = entry->m_pSurface.get();
    // Stored under the object's pointer, not its name, so the object must outlive its entry.
    m_SurfaceCache[surface] = std::move(entry);
    return result;
}

// Adds an area from ready-made parameters. The controller owns it and the caller must not delete
// it; null means that it could not be created. SetValues deletes such areas too and rebuilds only
// those described by the tuning values.
GrassArea* GrassController::AddArea(const GrassAreaParams& params)
{
    GrassArea* area = new GrassArea(this, m_pScene, m_pCaps);
    if (!area->Create(params))
    {
        delete area;
        return nullptr;
    }
    m_Areas.push_back(area);
    return area;
}

// Fills qualities 1 to 3 from the two ends. The density runs evenly from quality 0 to quality 4: 1
// and 3 give 1.5, 2 and 2.5. The other values are copied from quality 0. Only the tuning values
// change here; areas pick them up when they are next created.
void GrassController::InterpolateQualities()
{
    if (!m_pTuning)
        return;
    for (size_t s = 0; s < m_Surfaces.size(); ++s)
    {
        for (size_t n = 0; n < m_Samples.size(); ++n)
        {
            if (!(*m_pTuning->GetFloat(SurfaceBranch(static_cast<int>(s)) + "." + m_Samples[n]->GetName(), 0.0f) >
                  0.5f))
                continue;
            const std::string key = m_Surfaces[s]->GetName() + Format("_%02i", static_cast<int>(n) + 1);
            const float q0 = *m_pTuning->GetFloat(QualityBranch(0, key) + ".GrassPerCell", 0.0f);
            const float q4 = *m_pTuning->GetFloat(QualityBranch(4, key) + ".GrassPerCell", 0.0f);
            for (int i = 1; i <= 3; ++i)
            {
                *m_pTuning->GetFloat(QualityBranch(i, key) + ".GrassPerCell", 0.0f) =
                    q0 + static_cast<float>(i) * (q4 - q0) * 0.25f;
                for (const char* value : {".MinHeight", ".TotalScale", ".MaxScaleDelta", ".UseSoftGrass"})
                    *m_pTuning->GetFloat(QualityBranch(i, key) + value, 0.0f) =
                        *m_pTuning->GetFloat(QualityBranch(0, key) + value, 0.0f);
            }
        }
    }
}

// Only a change of mode needs other programs. Distances, density and colours are read from here by
// each area as it draws, so they take effect without a reload.
void GrassController::SetFog(const GrassFog& fog)
{
    if (fog.m_nMode != m_Fog.m_nMode)
    {
        // The programs of the new mode load on the next draw; the old ones go now.
        ReleaseShaders();
    }
    // Stored after the comparison above, which needs the old mode. The next load picks its file by
    // the new one.
    m_Fog = fog;
}

// Draws nothing without a current camera. All distances are updated before the sort, since the
// order depends on them. The sort rearranges m_Areas itself, so an index passed to GetArea may
// mean another area after a frame.
void GrassController::Render()
{
    Camera* camera = m_pScene ? m_pScene->GetCurrentCamera() : nullptr;
    if (!camera)
        return;
    const D3DXVECTOR3 position = camera->GetPosition();
    for (GrassArea* area : m_Areas)
        area->UpdateCameraDistances(position);
    std::sort(m_Areas.begin(), m_Areas.end(), CompareAreaDistance);
    for (GrassArea* area : m_Areas)
        area->Render(0);
}

// The point is in world space, as each area applies its own surface's matrix to the vertices.
void GrassController::SortTriangles(const D3DXVECTOR3& point, bool farthestFirst)
{
    for (GrassArea* area : m_Areas)
        area->SortTriangles(point, farthestFirst);
}

// Prints one line per area, 20 units apart from 100 down, so the third stands at 140. The lines
// follow the order of the last sort and can change places as the camera moves.
void GrassController::DrawDebug()
{
    CDebugInfo* debug = CDebugInfo::GetInstance();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    for (size_t i = 0; i < m_Areas.size(); ++i)
    {
        GrassArea* area = m_Areas[i];
        area->DrawDebug();
        char text[256];
        std::snprintf(text, sizeof(text), "%s Rendered sub areas: %d", area->GetSurfaceName().c_str(),
                      area->GetRenderedSubAreas());
        debug->PrintText(400, static_cast<unsigned>(100 + 20 * i), text, white, false);
    }
}

// The common path of the setters below. A value reaches only the areas present now and is not kept
// here, so areas added later need it sent again.
template <typename Setter> void GrassController::ForEachArea(Setter setter)
{
    for (GrassArea* area : m_Areas)
        setter(*area);
}

// Spreads each number over all four components, so the four waves share one distortion per axis.
// The overloads for a single axis take a vector and can set them apart.
void GrassController::SetWaveDistort(float x, float y, float z)
{
    ForEachArea([&](GrassArea& area) {
        area.m_WaveDistortX = D3DXVECTOR4(x, x, x, x);
        area.m_WaveDistortY = D3DXVECTOR4(y, y, y, y);
        area.m_WaveDistortZ = D3DXVECTOR4(z, z, z, z);
    });
}

void GrassController::SetWaveDistortX(const D3DXVECTOR4& value)
{
    ForEachArea([&](GrassArea& area) { area.m_WaveDistortX = value; });
}

void GrassController::SetWaveDistortY(const D3DXVECTOR4& value)
{
    ForEachArea([&](GrassArea& area) { area.m_WaveDistortY = value; });
}

void GrassController::SetWaveDistortZ(const D3DXVECTOR4& value)
{
    ForEachArea([&](GrassArea& area) { area.m_WaveDistortZ = value; });
}

void GrassController::SetWaveDirX(float x, float y, float z, float w)
{
    ForEachArea([&](GrassArea& area) { area.m_WaveDirX = D3DXVECTOR4(x, y, z, w); });
}

void GrassController::SetWaveDirY(float x, float y, float z, float w)
{
    ForEachArea([&](GrassArea& area) { area.m_WaveDirY = D3DXVECTOR4(x, y, z, w); });
}

// Each component is the speed of one wave; GetWavePhases multiplies it by the time to get that
// wave's phase.
void GrassController::SetWaveSpeed(float x, float y, float z, float w)
{
    ForEachArea([&](GrassArea& area) { area.m_WaveSpeed = D3DXVECTOR4(x, y, z, w); });
}

void GrassController::SetLightingWaveScale(float x, float y, float z, float w)
{
    ForEachArea([&](GrassArea& area) { area.m_LightingWaveScale = D3DXVECTOR4(x, y, z, w); });
}

void GrassController::SetLightingScaleBias(float x, float y, float z, float w)
{
    ForEachArea([&](GrassArea& area) { area.m_LightingScaleBias = D3DXVECTOR4(x, y, z, w); });
}

// The tuning callback passes the blue value for the last argument as well.
void GrassController::SetAmbient(float r, float g, float b, float a)
{
    ForEachArea([&](GrassArea& area) { area.m_Ambient = D3DXVECTOR4(r, g, b, a); });
}

void GrassController::SetMaxDrawDistance(float distance)
{
    ForEachArea([&](GrassArea& area) { area.SetMaxDrawDistance(distance); });
}

// Tuning values are floats, so above 0.5 means on and exactly 0.5 means off. The integer argument
// selects the int overload, so this does not call itself.
void GrassController::SetUseFrustumCulling(float value)
{
    SetUseFrustumCulling(value > 0.5f ? 1 : 0);
}

void GrassController::SetUseProjectionShadows(float value)
{
    SetUseProjectionShadows(value > 0.5f ? 1 : 0);
}

void GrassController::SetUseDoublePassRendering(float value)
{
    SetUseDoublePassRendering(value > 0.5f ? 1 : 0);
}

void GrassController::SetUseFrustumCulling(int on)
{
    ForEachArea([&](GrassArea& area) { area.SetUseFrustumCulling(on != 0); });
}

void GrassController::SetUseProjectionShadows(int on)
{
    ForEachArea([&](GrassArea& area) { area.SetUseProjectionShadows(on != 0); });
}

// Matters only while an area has a shadow texture and its projection shadows are on, since no
// other drawing path looks at it.
void GrassController::SetUseDoublePassRendering(int on)
{
    ForEachArea([&](GrassArea& area) { area.SetDoublePass(on != 0); });
}

// Overrides the choice that CreateArea read for each area. No callback is bound to it, and after
// SetValues the new areas follow the tuning values again.
void GrassController::SetSoftGrass(int on)
{
    ForEachArea([&](GrassArea& area) { area.SetSoftGrass(on != 0); });
}

// Every mode other than the two exponential ones, including no fog at all, uses the linear
// program.
const char* GrassController::FogShaderName(int fogMode)
{
    switch (fogMode)
    {
    case D3DFOG_EXP:
        return "GrassFogExp.vsh";
    case D3DFOG_EXP2:
        return "GrassFogExp2.vsh";
    default:
        return "GrassFogLinear.vsh";
    }
}

// Follows the same choice as FogShaderName, so both programs of a double pass match the same fog
// mode.
const char* GrassController::ProjShadowsShaderName(int fogMode)
{
    switch (fogMode)
    {
    case D3DFOG_EXP:
        return "GrassProjShadowsFogExp.vsh";
    case D3DFOG_EXP2:
        return "GrassProjShadowsFogExp2.vsh";
    default:
        return "GrassProjShadowsFogLinear.vsh";
    }
}

// Loads the program on first use and keeps it until ReleaseShaders. A failed load leaves null
// behind, so the next call tries again. The caller gets no reference of its own and must not
// release the result.
IDirect3DVertexShader9* GrassController::GetFogShader()
{
    if (!m_pFogShader)
        m_pFogShader = LoadFogShader();
    return m_pFogShader;
}

IDirect3DVertexShader9* GrassController::GetProjShadowsShader()
{
    if (!m_pProjShadowsShader)
        m_pProjShadowsShader = LoadProjShadowsShader();
    return m_pProjShadowsShader;
}

IDirect3DVertexShader9* GrassController::LoadFogShader()
{
    return LoadVertexShader(FogShaderName(m_Fog.m_nMode));
}

IDirect3DVertexShader9* GrassController::LoadProjShadowsShader()
{
    return LoadVertexShader(ProjShadowsShaderName(m_Fog.m_nMode));
}

// Reads shader source from the storage, assembles it and creates the program. Each failure gives
// null, on which the areas fall back to drawing without a program. The result carries one
// reference, which the caller has to release.
IDirect3DVertexShader9* GrassController::LoadVertexShader(const std::string& name)
{
    IDirect3DDevice9* device = CDeviceStateCache::GetInstance()->GetDevice();
    if (!device)
        return nullptr;
    // The frame's capabilities where it has them, so that a device without vertex programs can be stood in.
    D3DCAPS9 caps = {};
    if (m_pCaps)
        caps = *m_pCaps;
    else
        device->GetDeviceCaps(&caps);
    // Not logged, since a device without vertex programs is an expected case and not an error.
    if (caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
        return nullptr;

    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage ? storage->OpenFile(name) : nullptr;
    if (!file)
    {
        LogPrintf(&g_MainLog, "Error while generating grass. Failed to open file with shader \"%s\". \n", name.c_str());
        return nullptr;
    }
    const std::int32_t size = file->GetSize();
    // A negative size counts as 0; converted directly it would ask for an enormous buffer.
    std::vector<char> text(static_cast<size_t>(std::max(size, 0)));
    // A short read counts as a failure, so a cut-off source never reaches the assembler.
    const bool whole = size > 0 && file->Read(text.data(), size) == size;
    storage->CloseFile(file);

    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT assembled =
        whole ? D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, &errors)
              : E_FAIL;
    if (FAILED(assembled) || !code)
    {
        // The assembler's own text is preferred. Without it the result code is named, or the file
        // is reported as empty when there was no complete source to assemble.
        std::string message =
            errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize())
                   : std::string(whole ? DXGetErrorString(assembled) : "the file is empty");
        // Cuts the text at its first zero byte, because the buffer's size can include the
        // terminator.
        message = message.c_str();
        LogPrintf(&g_MainLog, "Error while generating grass. Failed to assemble shader from file \"%s\": %s\n",
                  name.c_str(), message.c_str());
        if (errors)
            errors->Release();
        if (code)
            code->Release();
        return nullptr;
    }
    // The assembler can hand back messages even when it succeeds, so this buffer needs releasing
    // here as well.
    if (errors)
        errors->Release();
    IDirect3DVertexShader9* shader = nullptr;
    const HRESULT created = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    // The device has taken in the code by now, so the buffer can go whether or not the creation
    // succeeded.
    code->Release();
    if (FAILED(created))
    {
        LogPrintf(&g_MainLog, "Error while generating grass. Failed to create vertex shader \"%s\".\n", name.c_str());
        return nullptr;
    }
    return shader;
}

// Describes the first 24 bytes of a grass vertex: three floats of position, then three more at
// offset 12 as texture coordinate 0. It is created once and shared by the areas, under the same
// ownership rule as the programs.
IDirect3DVertexDeclaration9* GrassController::GetVertexDeclaration()
{
    if (m_pVertexDeclaration)
        return m_pVertexDeclaration;
    IDirect3DDevice9* device = CDeviceStateCache::GetInstance()->GetDevice();
    if (!device)
        return nullptr;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    const HRESULT hr = device->CreateVertexDeclaration(elements, &m_pVertexDeclaration);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "FAILED to create grass vertex declaration: %s\n", DXGetErrorString(hr));
        // Null makes the next call try again.
        m_pVertexDeclaration = nullptr;
    }
    return m_pVertexDeclaration;
}

// Drops both programs and the declaration. The pointers are cleared so that the getters create
// them anew and a second call does nothing.
void GrassController::ReleaseShaders()
{
    if (m_pFogShader)
        m_pFogShader->Release();
    if (m_pProjShadowsShader)
        m_pProjShadowsShader->Release();
    if (m_pVertexDeclaration)
        m_pVertexDeclaration->Release();
    m_pFogShader = nullptr;
    m_pProjShadowsShader = nullptr;
    m_pVertexDeclaration = nullptr;
}

// Gives 0 to 32767. As 32768 is a power of two, the remainder is simply the low 15 bits: 40000
// becomes 7232.
int GrassController::NextRandom()
{
    return static_cast<int>(m_Random() % 32768u);
}

// An index outside the list gives null. Render sorts the list, so an index should not be kept from
// one frame to the next.
GrassArea* GrassController::GetArea(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Areas.size()))
        return nullptr;
    return m_Areas[static_cast<size_t>(index)];
}

// A surface can carry one area for each sample. The first match in the current order is returned,
// and which one that is can change with the sorting.
GrassArea* GrassController::FindArea(const std::string& surfaceName) const
{
    for (GrassArea* area : m_Areas)
    {
        if (area->GetSurfaceName() == surfaceName)
            return area;
    }
    return nullptr;
}
