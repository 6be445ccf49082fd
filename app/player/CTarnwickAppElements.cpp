// The valley's moving parts: the camera tour with its rocking, the river water and the cars on the road.
#include "CTarnwickApp.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/EnvironmentMap.h"
#include "Engine/FloatToInt.h"
#include "Engine/GeomObject.h"
#include "Engine/IStorageFile.h"
#include "Engine/CMainStorage.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// One row of the picture-shape table. ApplyCameraFovScale chooses a row by camera aspect or by
// setting and takes the field-of-view scale stored under the row's name.
struct AspectFovEntry
{
    // Width divided by height: the widest camera aspect this row covers.
    float ratio;
    // The value of the "MonitorAspectRatio" setting that selects this row whatever the camera
    // aspect is.
    int monitorAspectIndex;
    // The middle part of the tuning path: "4_3" leads to "Camera.Aspect_4_3.FOVScale".
    const char* name;
};
// Must stay sorted by rising ratio, because the search stops at the first row wide enough. The
// setting's indices do not follow that order: 16_10 is 3 and 16_9 is 2.
const AspectFovEntry kAspectTable[] = {
    {1.25f, 0, "5_4"}, {1.3333334f, 1, "4_3"}, {1.6f, 3, "16_10"}, {1.7777778f, 2, "16_9"}};

// Camera pairs given to the sequencer as excluded. The names must match those InitCameras builds,
// with two digits for group and index.
const char* const kForbiddenPairs[][2] = {{"Camera02_03", "Camera03_03"},
                                          {"Camera02_02", "Camera03_03"},
                                          {"Camera02_02", "Camera03_01"},
                                          {"Camera02_02", "Camera03_02"},
                                          {"Camera02_03", "Camera04_02"}};

// A random start offset for one noise axis, from -10 to 10: a draw of 0 gives -10, a draw of 32767
// gives 10. The divisor assumes that rand() never exceeds 32767.
float RandomPhase()
{
    return static_cast<float>(std::rand()) / 32767.0f * 20.0f - 10.0f;
}

// A drift that grows with the run, brought into [0, 1) in double before it becomes a float: the texture repeats every
// whole unit, and a float offset of weeks of drift would move in steps of a large fraction of the texture.
float WrapTextureOffset(double offset)
{
    // Rounding down instead of cutting off the fraction keeps negative drifts in range too: 12.75
    // gives 0.75, and -0.25 also gives 0.75.
    return static_cast<float>(offset - std::floor(offset));
}

// Maps hold their textures without a reference: one that is about to be released leaves the map first.
void TakeTextureOut(Map& map, IDirect3DBaseTexture9* texture)
{
    IDirect3DBaseTexture9* const* first = map.GetTextures();
    // Copied first, because the pointer comes from the map itself and the map is emptied before
    // the textures are put back.
    const std::vector<IDirect3DBaseTexture9*> kept(first, first + map.GetTextureCount());
    if (std::find(kept.begin(), kept.end(), texture) == kept.end())
        return;
    // One texture is removed by emptying the map and adding the others again in their old order. A
    // map that does not hold the texture was left untouched above.
    map.ClearTextures();
    for (IDirect3DBaseTexture9* other : kept)
    {
        if (other != texture)
            map.AddTexture(other);
    }
}
} // namespace

// Sets the field of view to the authored value times the scale for the picture's shape. Each call
// starts from the authored value, so InitCameras may treat the main camera twice: 1.0 scaled by
// 0.9 stays 0.9 and does not become 0.81.
void CTarnwickApp::ApplyCameraFovScale(Camera* camera)
{
    if (!camera)
        return;
    // The key is the camera's name, so cameras sharing a name also share the value recorded for
    // the first of them.
    auto authored = std::find_if(m_AuthoredFov.begin(), m_AuthoredFov.end(),
                                 [camera](const auto& entry) { return entry.first == camera->GetName(); });
    if (authored == m_AuthoredFov.end())
    {
        // This must happen before the first SetFov on the camera, while GetFov still returns the
        // authored value.
        m_AuthoredFov.emplace_back(camera->GetName(), camera->GetFov());
        authored = m_AuthoredFov.end() - 1;
    }
    const int monitorAspect = GetSettingInt("MonitorAspectRatio");
    for (const AspectFovEntry& entry : kAspectTable)
    {
        // The first match wins. An aspect of 1.5 passes 5_4 and 4_3 and takes 16_10, unless the
        // setting names one of the earlier rows. The epsilon lets an aspect equal to the ratio
        // match. An aspect wider than 16_9 with no matching setting leaves the field of view
        // unchanged.
        if (entry.ratio + FLT_EPSILON > m_CameraAspect || monitorAspect == entry.monitorAspectIndex)
        {
            char path[64];
            std::snprintf(path, sizeof(path), "Camera.Aspect_%s.FOVScale", entry.name);
            camera->SetFov(*m_Tuning.GetFloat(path, 1.0f) * authored->second);
            return;
        }
    }
}

// Scales the cameras, registers the tour's stops, binds the rocking to the tuning values and
// finally starts the sequencer, which by then has its cameras, driven camera and excluded pairs.
void CTarnwickApp::InitCameras()
{
    for (const auto& [name, object] : m_pMainScene->GetObjects())
    {
        if (object && object->GetType() == ObjectTypeCamera)
        {
            Camera* camera = static_cast<Camera*>(object);
            ApplyCameraFovScale(camera);
            camera->SetAspect(m_CameraAspect);
        }
    }

    // Groups and the cameras inside them are numbered from 1 without gaps. A group ends at the
    // first index lacking its camera or its dummy, so after a missing Camera02_03 a Camera02_04 is
    // not registered.
    for (int group = 1;; ++group)
    {
        int index = 1;
        for (;; ++index)
        {
            char cameraName[32];
            char dummyName[40];
            std::snprintf(cameraName, sizeof(cameraName), "Camera%02i_%02i", group, index);
            std::snprintf(dummyName, sizeof(dummyName), "Camera_dummy%02i_%02i", group, index);
            Object* camera = m_pMainScene->FindObject(cameraName, ObjectTypeCamera);
            Object* dummy = m_pMainScene->FindObject(dummyName, ObjectTypeAny);
            if (!camera || !dummy)
                break;
            m_CameraSequencer.AddCamera(camera, dummy);
        }
        // No complete pair at index 1 means the group is empty, and that ends the whole search.
        if (index == 1)
            break;
    }

    Camera* main = m_pMainScene->FindCamera("MainCamera01");
    m_CameraSequencer.SetCamera(main);
    for (const auto& pair : kForbiddenPairs)
        m_CameraSequencer.AddExcludedPair(pair[0], pair[1]);

    // The callbacks copy this factor, so a changed percentage takes effect only when the cameras
    // are set up again. At 50 a strength of 4 becomes an amplitude of 2; at 0 the amplitudes are
    // zero. The frequencies are not scaled.
    const float k = static_cast<float>(GetSettingInt("CameraRockingPercentage")) / 100.0f;
    m_Tuning.AddCallback3(
        "Camera.Translation.Strength.x", "Camera.Translation.Strength.y", "Camera.Translation.Strength.z",
        [this, k](float x, float y, float z) { m_CameraTranslationNoise.SetAmplitude(x * k, y * k, z * k); });
    m_Tuning.AddCallback3("Camera.Translation.Frequency.x", "Camera.Translation.Frequency.y",
                          "Camera.Translation.Frequency.z",
                          [this](float x, float y, float z) { m_CameraTranslationNoise.SetSpeed(x, y, z); });
    m_Tuning.AddCallback3(
        "Camera.Rotation.Strength.x", "Camera.Rotation.Strength.y", "Camera.Rotation.Strength.z",
        [this, k](float x, float y, float z) { m_CameraRotationNoise.SetAmplitude(x * k, y * k, z * k); });
    m_Tuning.AddCallback3("Camera.Rotation.Frequency.x", "Camera.Rotation.Frequency.y", "Camera.Rotation.Frequency.z",
                          [this](float x, float y, float z) { m_CameraRotationNoise.SetSpeed(x, y, z); });
    // Each axis draws its own phase, so the axes do not start in step. Named variables also fix
    // the order of the draws, which function arguments would leave open.
    const float tx = RandomPhase(), ty = RandomPhase(), tz = RandomPhase();
    m_CameraTranslationNoise.SetPhase(tx, ty, tz);
    const float rx = RandomPhase(), ry = RandomPhase(), rz = RandomPhase();
    m_CameraRotationNoise.SetPhase(rx, ry, rz);

    if (!main)
    {
        // Without the driven camera there is no tour and no rocking; the valley is drawn from the first camera.
        LogPrintf(&g_MainLog, "Error: no camera \"MainCamera01\" in the scene; the camera tour is off\n");
        for (const auto& [name, object] : m_pMainScene->GetObjects())
        {
            if (object && object->GetType() == ObjectTypeCamera)
            {
                m_pMainScene->SetCurrentCamera(static_cast<Camera*>(object));
                break;
            }
        }
        return;
    }
    main->SetAspect(m_CameraAspect);
    ApplyCameraFovScale(main);
    // The modifiers are members of this object and are handed over by address, not created for the
    // camera.
    main->AddModifier(&m_CameraRotationNoise);
    main->AddModifier(&m_CameraTranslationNoise);
    m_CameraSequencer.Init(&m_Tuning);
}

// Makes the tour's camera current, sets its clipping planes and advances the tour by the last
// frame's duration. Without a driven camera it leaves the scene's current camera alone.
void CTarnwickApp::UpdateCamera()
{
    Camera* camera = m_CameraSequencer.GetCamera();
    if (!camera)
        return;
    m_pMainScene->SetCurrentCamera(camera);
    // The planes are read from the tuning values until the flag is set. This method does not set
    // it itself.
    if (!m_Frame.read)
    {
        m_Frame.nearPlane = *m_Tuning.GetFloat("ControlledCamera.NearPlane", 30.0f);
        m_Frame.farPlane = *m_Tuning.GetFloat("ControlledCamera.FarPlane", 30000.0f);
    }
    camera->SetFarPlane(m_Frame.farPlane);
    camera->SetNearPlane(m_Frame.nearPlane);
    m_CameraSequencer.Update(static_cast<float>(m_SceneTimer.GetFrameTime()));
}

// Takes the texture out of the river material, returns its bytes to the cache's account and then
// releases it. Calling it with no texture does nothing, so InitWater can call it on every set-up.
void CTarnwickApp::ReleaseRiverBumpTexture()
{
    if (!m_pRiverBumpTexture)
        return;
    // A second set-up may no longer reach the material the first one prepared ("River02" left the scene, or its
    // mesh draws with another material now); that material must not go on drawing the texture released here.
    if (m_pRiverMaterial)
        TakeTextureOut(m_pRiverMaterial->GetEffect().GetBumpMap(), m_pRiverBumpTexture);
    // The size is read from the texture itself, so this has to come before Release.
    if (CDeviceStateCache* cache = CDeviceStateCache::PeekInstance())
        cache->ReleaseLoadedTextureMemory(GetTextureMemorySize(m_pRiverBumpTexture));
    m_pRiverBumpTexture->Release();
    m_pRiverBumpTexture = nullptr;
}

void CTarnwickApp::ReleaseEnvironmentMap()
{
    if (!m_pEnvironmentMap)
        return;
    // As with the bump texture, the size must be taken while the cube still exists.
    if (CDeviceStateCache* cache = CDeviceStateCache::PeekInstance())
        cache->ReleaseLoadedTextureMemory(GetCubeTextureMemorySize(m_pEnvironmentMap));
    m_pEnvironmentMap->Release();
    m_pEnvironmentMap = nullptr;
}

// Loads the bump texture, hides "River01" and lends its diffuse texture to "River02", whose
// material then draws the water. UpdateRiverWater fills that material's shader variables and does
// nothing until a material has been stored here.
void CTarnwickApp::InitWater()
{
    if (m_d3dCaps.PixelShaderVersion < D3DPS_VERSION(2, 0))
        return;
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();

    // A second set-up starts from scratch: the texture made by the first goes.
    ReleaseRiverBumpTexture();
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    if (Storage::IStorageFile* file = storage ? storage->OpenFile("Bump.dds") : nullptr)
    {
        const std::int32_t size = file->GetSize();
        std::vector<char> bytes(size > 0 ? static_cast<size_t>(size) : 0);
        // An empty file or a short read leaves the river without a bump texture. The file is
        // closed in either case.
        if (!bytes.empty() && file->Read(bytes.data(), size) == size)
        {
            IDirect3DTexture9* texture = nullptr;
            if (SUCCEEDED(
                    cache->CreateTextureFromFileInMemory(bytes.data(), static_cast<UINT>(bytes.size()), &texture)))
                m_pRiverBumpTexture = texture;
        }
        storage->CloseFile(file);
    }

    // Stays null when "River01", its material or its diffuse texture is absent.
    IDirect3DBaseTexture9* riverTexture = nullptr;
    if (GeomObject* source = m_pMainScene->FindGeomObject("River01"))
    {
        source->SetVisible(false, true);
        Material* material = source->GetMeshCount() > 0 ? source->GetMesh(0)->GetMaterial() : nullptr;
        if (material && material->GetEffect().GetDiffuseMap().GetTextureCount() > 0)
            riverTexture = material->GetEffect().GetDiffuseMap().GetTextures()[0];
    }
    GeomObject* river = m_pMainScene->FindGeomObject("River02");
    if (!river || river->GetMeshCount() == 0 || !river->GetMesh(0)->GetMaterial())
        return;
    if (river->GetMeshCount() > 1)
        LogPrintf(&g_MainLog, "WARNING: River object contain more than 1 meshes!");

    m_pRiverMaterial = river->GetMesh(0)->GetMaterial();
    MaterialEffect& effect = m_pRiverMaterial->GetEffect();
    effect.GetDiffuseMap().ClearTextures();
    effect.GetDiffuseMap().AddTexture(riverTexture);
    effect.GetDiffuseMap().SetTexCoordIndex(1);
    effect.GetBumpMap().ClearTextures();
    // The map takes no reference, so m_pRiverBumpTexture remains the owner and must outlive its
    // place in the map.
    effect.GetBumpMap().AddTexture(m_pRiverBumpTexture);
    effect.GetBumpMap().SetTexCoordIndex(1);
    m_pRiverMaterial->SetMapEnabled(SlotBump, true);
    effect.GetEnvironmentMap().SetCubeTexture(m_pEnvironmentMap);
    m_pRiverMaterial->SetMapEnabled(SlotEnvironment, true);
    m_pRiverMaterial->UseRiverEffect();
}

// Passes the tuning values below the prefix to the river's shader. With the prefix "River", the
// key ".BumpStrength" reads "River.BumpStrength".
void CTarnwickApp::UpdateRiverWater(const std::string& prefix)
{
    if (!m_pRiverMaterial)
        return;
    // Updated before the technique is fetched, so that the checks and variables below apply to the
    // technique now in use.
    if (m_pRiverMaterial->IsDirty())
        m_pRiverMaterial->UpdateEffect();
    Technique* technique = m_pRiverMaterial->GetTechnique();
    // The variables belong to this one effect and pass; with another technique there is nothing to
    // set.
    if (!technique || technique->GetEffectName() != "RiverDiffuseBump" || technique->GetName() != "BumpPass")
        return;

    // Looks the variable up before setting it, so an effect lacking one still gets the others.
    auto set = [this, technique](const std::string& name, float x, float y, float z, float w) {
        if (technique->GetVariables().find(name) == technique->GetVariables().end())
        {
            // Said once per variable, not every frame.
            if (std::find(m_MissingRiverVariables.begin(), m_MissingRiverVariables.end(), name) ==
                m_MissingRiverVariables.end())
            {
                m_MissingRiverVariables.push_back(name);
                LogPrintf(&g_MainLog, "Error: Can't find variable \"%s\" in effect \"%s\"\n", name.c_str(),
                          technique->GetEffectName().c_str());
            }
            return;
        }
        const float value[4] = {x, y, z, w};
        technique->SetVector(name, value);
    };
    auto value = [this, &prefix](const char* key) { return *m_Tuning.GetFloat(prefix + key, 0.0f); };

    Object* light = m_pMainScene->FindObject("Omni01", ObjectTypeAny);
    // Without the light object the water is lit from the origin.
    const D3DXVECTOR3 lightPosition = light ? light->GetPosition() : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    set("LightPosition", lightPosition.x, lightPosition.y, lightPosition.z, 1.0f);
    for (unsigned i = 1; i <= 3; ++i)
    {
        char u[64];
        char v[64];
        std::snprintf(u, sizeof(u), ".BumpTexCoord.Displ%u.u", i);
        std::snprintf(v, sizeof(v), ".BumpTexCoord.Displ%u.v", i);
        const float du = value(u);
        const float dv = value(v);
        // Kept in double so that the product with the speed stays exact enough for the wrap: at
        // 130 seconds a speed of 0.25 gives 32.5 and an offset of 0.5.
        const double t = m_SceneTimer.GetTime();
        char name[32];
        std::snprintf(name, sizeof(name), "BumpTexCoordDispl%u", i);
        set(name, WrapTextureOffset(t * du), WrapTextureOffset(t * dv), 0.0f, 0.0f);
    }
    // Single values are repeated in all four components, since the setter takes a full vector.
    const float tile = value(".BumpTexCoord.Tile");
    set("BumpTexCoordTile", tile, tile, tile, tile);
    const float density = *m_Tuning.GetFloat("Fog.Density", 0.0f);
    set("FogDensitySquare", density * density, density * density, density * density, density * density);
    set("fvDiffuseColor", value(".WaterColor.R"), value(".WaterColor.G"), value(".WaterColor.B"), 1.0f);
    const float specularPower = value(".SpecularPower");
    set("SpecularPower", specularPower, specularPower, specularPower, specularPower);
    const float fresnel = value(".FresnelPower");
    set("FresnelPower", fresnel, fresnel, fresnel, fresnel);
    const float bump = value(".BumpStrength");
    set("BumpStrength", bump, bump, bump, bump);
    set("fvSpecularColor", value(".SpecularColor.R"), value(".SpecularColor.G"), value(".SpecularColor.B"), 1.0f);
    set("fvFogColor", *m_Tuning.GetFloat("Fog.ColorR", 0.0f), *m_Tuning.GetFloat("Fog.ColorG", 0.0f),
        *m_Tuning.GetFloat("Fog.ColorB", 0.0f), 1.0f);
}

// Derives the river switches from the quality level: high-quality textures from 2 up, environment
// bump possible from 3 up.
void CTarnwickApp::ApplyRiverQuality()
{
    const int quality = GetSettingInt("GraphicsQuality");
    m_HighQualityTextures = quality >= 2 ? 1 : 0;
    // From level 3 the tuning value decides, counting as set above 0.5; below that level the
    // effect is always disabled.
    m_bDisableEnvBump = quality >= 3 ? (*m_Tuning.GetFloat("DisableEnvBump", 0.0f) > 0.5f ? 1 : 0) : 1;
    m_bReinitWater = 1;
    // Comes last because it overrides the choice above on adapters below pixel shader 1.4.
    if (m_d3dCaps.PixelShaderVersion < D3DPS_VERSION(1, 4))
        m_bDisableEnvBump = 1;
}

// Hides the cars, collects the dummies that carry them and resets the run, so that the first
// UpdateCars begins with a pause.
void CTarnwickApp::InitCars()
{
    m_CarPicker.Clear();
    for (const char* name : {"Passenger car_08", "Passenger car_04", "Passenger car_03"})
        m_CarPicker.Add(m_pMainScene->FindGeomObject(name));
    for (size_t i = 0; i < m_CarPicker.GetCount(); ++i)
    {
        GeomObject* car = m_CarPicker.GetItem(i);
        // A car missing from the scene still has its entry in the picker, so users of the picker
        // must test for null.
        if (!car)
            continue;
        car->SetVisible(false, true);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // Clears the car's own offset, since it later becomes a child of a moving dummy and should
        // follow that dummy's path exactly.
        car->SetLocalMatrix(identity);
        if (car->IsStatic())
            car->OnTransformChanged();
    }
    m_CarDummies.clear();
    // Either entry may be null when the scene lacks the dummy; UpdateCars checks the one it draws.
    m_CarDummies.push_back(m_pMainScene->FindGeomObject("Dummy_Car01"));
    m_CarDummies.push_back(m_pMainScene->FindGeomObject("Dummy_Car02"));
    m_pCarDummy = nullptr;
    m_pCar = nullptr;
    m_bCarWaiting = 0;
    // Makes the timer run backwards: UpdateCars sets it to the length of the pause and waits for
    // it to reach zero.
    m_CarTimer.SetSpeed(-1.0f);
    m_Tuning.AddCallback2("Cars.WaitTime.From", "Cars.WaitTime.To",
                          [this](float from, float to) { SetCarWaitTimes(from, to); });
    m_Tuning.AddCallback1("Cars.Speed", [this](float speed) { SetCarSpeed(speed); });
}

void CTarnwickApp::SetCarWaitTimes(float from, float to)
{
    m_fCarWaitTimeFrom = from;
    m_fCarWaitTimeTo = to;
}

bool CTarnwickApp::IsCarRunInProgress() const
{
    return m_pCarDummy && m_pCarDummy->IsAnimationPlaying(true);
}

// A run in progress changes speed at once; the stored value serves the runs started later.
void CTarnwickApp::SetCarSpeed(float speed)
{
    if (IsCarRunInProgress())
        m_pCarDummy->SetAnimationSpeed(speed);
    m_fCarSpeed = speed;
}

// Called repeatedly, it moves through three states: a run in progress, which it leaves alone, a
// pause with the car hidden, and the start of the next run. At most one car drives at a time.
void CTarnwickApp::UpdateCars()
{
    if (IsCarRunInProgress())
        return;
    if (!m_bCarWaiting)
    {
        if (m_pCar)
            m_pCar->SetVisible(false, true);
        m_bCarWaiting = 1;
        const float r = static_cast<float>(std::rand()) / 32767.0f;
        // A pause between the two limits: with 5 and 15 a draw of half the range gives 10. New
        // limits count from the next pause.
        m_CarTimer.SetTime(r * (m_fCarWaitTimeTo - m_fCarWaitTimeFrom) + m_fCarWaitTimeFrom);
        return;
    }
    if (m_CarTimer.GetTime() > 0.0)
        return;
    // Cleared before the objects are chosen, so a start that fails below leads to a new pause
    // instead of a retry on every frame.
    m_bCarWaiting = 0;
    // Picks one of the two dummies at random; the second remainder keeps the index inside the list
    // if it holds only one.
    m_pCarDummy =
        m_CarDummies.empty() ? nullptr : m_CarDummies[static_cast<size_t>(std::rand()) % 2 % m_CarDummies.size()];
    m_pCar = m_CarPicker.PickNext(LeastUsedPicker<GeomObject*>::CountItem());
    // A road without its dummy or car has no run; the next pause starts with the next frame.
    if (!m_pCarDummy || !m_pCar)
        return;
    // The animation plays on the dummy, and the car moves because it is the dummy's child.
    m_pCarDummy->AddChild(m_pCar);
    const unsigned end = FloatToUnsigned(m_pCarDummy->GetAnimationFrameTime() * 200.0f * 1000.0f);
    m_pCarDummy->PlayAnimation(0, end, m_fCarSpeed, 1, true, false, 0.0f);
    // Shown only after it is attached and the run has started, so it does not appear at its
    // previous place.
    m_pCar->SetVisible(true, true);
}
