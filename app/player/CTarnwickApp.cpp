// The valley application: identity, settings defaults, the scene load, the fade-in and the frame's drawing order.
#include "CTarnwickApp.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Engine/CMainStorage.h"
#include "Engine/CRotationModifier.h"
#include "Engine/Camera.h"
#include "Engine/DiffuseAlphaMap.h"
#include "Engine/DiffuseMap.h"
#include "Engine/DXUtil.h"
#include "Engine/FloatToInt.h"
#include "Engine/GeomObject.h"
#include "Engine/IStorageFile.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/Playlist.h"
#include "Engine/RegistryUtils.h"
#include "Engine/Scene.h"
#include "Engine/TimeUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cfloat>
#include <cmath>
#include <regex>
#include <vector>

namespace
{
// Shared by FadeBrightness and UpdateScene, so the curve reaches 1 at the moment UpdateScene
// switches to its finishing branch.
constexpr float kFadeSeconds = 3.0f;
const char* const kValleyPackage = "Tarnwick.SSS";
const char* const kSkyboxPackage = "Skybox2048.sss";

// Reads a file of the main storage whole; empty when it is missing.
std::vector<char> ReadStorageFile(const std::string& name)
{
    std::vector<char> bytes;
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage ? storage->OpenFile(name) : nullptr;
    if (!file)
        return bytes;
    const std::int32_t size = file->GetSize();
    if (size > 0)
    {
        bytes.resize(static_cast<size_t>(size));
        // A short read is treated like a missing file, so callers need to test for nothing but an
        // empty result.
        if (file->Read(bytes.data(), size) != size)
            bytes.clear();
    }
    storage->CloseFile(file);
    return bytes;
}

// Takes the prefix with its closing dot: "Fog.Mountains." reads "Fog.Mountains.ColorR" and so on,
// with 0 as the default for each value. Nothing is sent to the device here; DrawScene keeps the
// result and applies it when its turn comes.
CFogParams ReadFog(TuningControl& tuning, const std::string& prefix)
{
    CFogParams fog;
    fog.m_Color =
        CTarnwickApp::FogColor(*tuning.GetFloat(prefix + "ColorR", 0.0f), *tuning.GetFloat(prefix + "ColorG", 0.0f),
                               *tuning.GetFloat(prefix + "ColorB", 0.0f));
    fog.m_Mode = static_cast<DWORD>(FloatToInt(*tuning.GetFloat(prefix + "Mode", 0.0f)));
    fog.m_Range = 0;
    fog.m_Density = *tuning.GetFloat(prefix + "Density", 0.0f);
    fog.m_Start = *tuning.GetFloat(prefix + "LinearStart", 0.0f);
    fog.m_End = *tuning.GetFloat(prefix + "LinearEnd", 0.0f);
    return fog;
}
} // namespace

CTarnwickApp::CTarnwickApp(const std::string& commandLine)
    : CScreensaverApp(commandLine), m_CarTimer(1.0f, 0.0f, GetGlobalTimer())
{
    // Has to be set before the two titles, which are built from it: "Tarnwick 3D Screensaver" and
    // "Tarnwick 3D Animated Wallpaper".
    m_ProductName = "Tarnwick";
    m_ScreensaverTitle = m_ProductName + " 3D Screensaver";
    m_WallpaperTitle = m_ProductName + " 3D Animated Wallpaper";
    m_ProductId = "tarnwick";
    m_VersionText = "1.0";

    // Registered here, ahead of LoadScene, where the two scenes are created.
    Scene::SetDefaultMaterialFactory(MakeMaterialFactory());
}

// Drops the references the application holds into the scene. The mountains are not deleted by
// clearing their list; DeleteSceneResources does that while the pointers are still there.
CTarnwickApp::~CTarnwickApp()
{
    m_CarDummies.clear();
    m_CarPicker.Clear();
    m_Mountains.clear();
    m_CloudModifiers.clear();
}

// Scales 0..1 to 0..255 without adding a half, unlike FogColor, so the two can differ by one step
// for the same input.
BYTE CTarnwickApp::ColorChannel(float value)
{
    return FloatToByte(value * 255.0f);
}

D3DCOLOR CTarnwickApp::FogColor(float r, float g, float b)
{
    // The added half turns the conversion into rounding: 0.5 becomes 127.5 + 0.5 = 128.
    auto channel = [](float value) -> DWORD { return FloatToByte(value * 255.0f + 0.5f); };
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// The first quarter of a sine: it rises fast and eases into full brightness. At 1.5 of the 3
// seconds it is sin(45 degrees), about 0.71. Times outside the fade are held at 0 and 1.
float CTarnwickApp::FadeBrightness(float seconds)
{
    if (seconds >= kFadeSeconds)
        return 1.0f;
    if (seconds <= 0.0f)
        return 0.0f;
    return std::sin(seconds / kFadeSeconds * D3DX_PI * 0.5f);
}

int CTarnwickApp::PlaylistTrackKind(const std::string& entry)
{
    // Names too short to carry the extension play through DirectShow, which knows every format.
    if (entry.size() < 3)
        return TrackDirectShow;
    // Compares the last three characters exactly, case included: "song.ogg" is an Ogg track, while
    // "song.OGG" goes to DirectShow.
    return entry.compare(entry.size() - 3, 3, "ogg") == 0 ? TrackOgg : TrackDirectShow;
}

// Works from the given facts alone and touches no device, so the same facts give the same
// defaults. Fields that are not assigned here keep the initial values of QualityDefaults.
CTarnwickApp::QualityDefaults CTarnwickApp::DecideQuality(const AdapterFacts& adapter)
{
    QualityDefaults result;
    const bool knownVendor = adapter.vendor == 0x10DE || adapter.vendor == 0x1002;
    // Shader versions are coded as major times ten plus minor, as ReadAdapterFacts builds them, so
    // 20 means 2.0.
    if (knownVendor && adapter.pixelShaderVersion >= 20)
    {
        result.modeWidth = 1024;
        result.modeHeight = 768;
        // The memory limits are exclusive: exactly 256 MiB gives quality 3, 128 gives 2 and 64
        // gives 1. An adapter with 512 MiB whose textures end at 4096 also falls through to 3.
        if (adapter.videoMemoryMiB > 256 && adapter.maxTextureWidth >= 8192)
            result.graphicsQuality = 4;
        else if (adapter.videoMemoryMiB > 128)
            result.graphicsQuality = 3;
        else if (adapter.videoMemoryMiB > 64)
            result.graphicsQuality = 2;
        else
            result.graphicsQuality = 1;
        result.useDesktopRes = result.graphicsQuality >= 3 ? 1 : 0;
    }
    else
    {
        // Other vendors, and known ones below shader 2.0, get at most quality 1 and keep the
        // initial mode size.
        result.graphicsQuality = adapter.pixelShaderVersion >= 14 && adapter.videoMemoryMiB > 64 ? 1 : 0;
    }
    // Applies after either branch. A memory reading of zero also lands here and selects the 16-bit
    // format.
    if (adapter.videoMemoryMiB < 16)
        result.modeFormat = D3DFMT_R5G6B5;
    return result;
}

CTarnwickApp::AdapterFacts CTarnwickApp::ReadAdapterFacts()
{
    AdapterFacts facts;
    // The shift turns bytes into MiB: 268,435,456 >> 20 is 256.
    facts.videoMemoryMiB = GetTotalVideoMemory() >> 20;
    // An adapter index outside the table leaves the vendor at its initial value, which
    // DecideQuality then judges like any other id.
    if (m_SelectedAdapter < kMaxAdapters)
        facts.vendor = m_Adapters[m_SelectedAdapter].d3dAdapterIdentifier.VendorId;
    facts.pixelShaderVersion = static_cast<int>(D3DSHADER_VERSION_MAJOR(m_d3dCaps.PixelShaderVersion) * 10 +
                                                D3DSHADER_VERSION_MINOR(m_d3dCaps.PixelShaderVersion));
    facts.maxTextureWidth = m_d3dCaps.MaxTextureWidth;
    return facts;
}

void CTarnwickApp::SetDefaultSettings()
{
    // The base class goes first, so that the values set below win over its own defaults for the
    // same names.
    CScreensaverApp::SetDefaultSettings();
    // At the first reading the device does not exist yet and the adapter reads as zeros: quality 0 and 800 x 600
    // until the user's own values or a later reload say otherwise.
    const QualityDefaults quality = DecideQuality(ReadAdapterFacts());
    m_Settings.Get("GraphicsQuality") = NodeValue(quality.graphicsQuality);
    m_Settings.Get("UseDesktopRes") = NodeValue(quality.useDesktopRes);
    m_Settings.Get("ModeWidth") = NodeValue(quality.modeWidth);
    m_Settings.Get("ModeHeight") = NodeValue(quality.modeHeight);
    m_Settings.Get("ModeFormat") = NodeValue(quality.modeFormat);
    m_Settings.Get("MusicVolumePercentage") = NodeValue(60);
    m_Settings.Get("SoundsVolumePercentage") = NodeValue(80);
    m_Settings.Get("CameraRockingPercentage") = NodeValue(100);
}

HRESULT CTarnwickApp::LoadScene()
{
    // The meshes prepare their tangents from the geometry alone: no cache file is read or written.
    g_bUseTangentCache = false;
    m_pMainScene = new Scene(m_pd3dDevice);
    m_pSkyboxScene = new Scene(m_pd3dDevice);
    LogPrintf(&g_MainLog, "Loading scene...\n");
    // The loading screen measures against both packages; each is parsed once and the load reuses it. Valley first,
    // then the sky box, the order the loads take.
    const unsigned valleyItems = m_pMainScene->ParseSceneFile(kValleyPackage);
    const unsigned skyboxItems = m_pSkyboxScene->ParseSceneFile(GetSkyboxPackageName());
    m_LoadingTotal = valleyItems + skyboxItems;

    // The scene's objects exist from here on. InitBackgrounds, SetObjectOverrides and InitClouds
    // all look them up by name, so they have to stay below this call.
    m_pMainScene->Load(kValleyPackage, this);
    // The values file's "Scene." lights and materials reach the scene now, and follow every later edit.
    m_pMainScene->InitEffects(&m_Tuning, "Scene.");

    const std::vector<char> environment = ReadStorageFile("Environment.dds");
    // The environment map is optional: a missing file is passed over, a failed creation is logged,
    // and in both cases the load goes on.
    if (!environment.empty() && m_pStateCache)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        if (SUCCEEDED(m_pStateCache->CreateCubeTextureFromFileInMemory(environment.data(),
                                                                       static_cast<UINT>(environment.size()), &cube)))
            m_pEnvironmentMap = cube;
        else
            LogPrintf(&g_MainLog, "FAILED to create the environment map\n");
    }

    LogPrintf(&g_MainLog, "Init skybox\n");
    LoadSkybox();

    LogPrintf(&g_MainLog, "Init backgrounds\n");
    // Takes the mountains out of the scene's registry, so the name searches in SetObjectOverrides
    // no longer meet them.
    InitBackgrounds();
    LogPrintf(&g_MainLog, "Init grass\n");
    CreateGrass();
    LogPrintf(&g_MainLog, "Init water\n");
    InitWater();
    LogPrintf(&g_MainLog, "InitCameras\n");
    InitCameras();

    // The three setters just store their values. DrawScene sends the bias and the ambient colour
    // to the device on each frame, so an edit shows from the next frame drawn.
    m_Tuning.AddCallback3("BackgroundColor.r", "BackgroundColor.g", "BackgroundColor.b",
                          [this](float r, float g, float b) { SetBackgroundColor(r, g, b); });
    m_Tuning.AddCallback1("MipMapLODBias", [this](float bias) { SetMipMapLODBias(bias); });
    m_Tuning.AddCallback3("Ambient.r", "Ambient.g", "Ambient.b",
                          [this](float r, float g, float b) { SetAmbientColor(r, g, b); });

    LogPrintf(&g_MainLog, "Init sounds\n");
    InitSound();
    InitCars();
    SetObjectOverrides();
    if (m_bReinitWater)
    {
        LogPrintf(&g_MainLog, "Init water.\n");
        InitWater();
    }
    InitClouds();
    return S_OK;
}

void CTarnwickApp::SetBackgroundColor(float r, float g, float b)
{
    m_ClearColor = D3DCOLOR_ARGB(255, ColorChannel(r), ColorChannel(g), ColorChannel(b));
}

void CTarnwickApp::SetMipMapLODBias(float bias)
{
    m_fMipMapLODBias = bias;
}

void CTarnwickApp::SetAmbientColor(float r, float g, float b)
{
    m_dwAmbientColor = D3DCOLOR_ARGB(255, ColorChannel(r), ColorChannel(g), ColorChannel(b));
}

// LoadScene's item count and LoadSkybox both ask here, so they name the same package and the
// parsed file can be reused.
std::string CTarnwickApp::GetSkyboxPackageName()
{
    return kSkyboxPackage;
}

void CTarnwickApp::LoadSkybox()
{
    if (!m_pSkyboxScene)
        return;
    const std::string package = GetSkyboxPackageName();
    // The mip levels and the size modifier are static settings shared by all maps. They are
    // changed for this one load and put back after it, or textures loaded later would be limited
    // to one level too.
    const UINT diffuseLevels = DiffuseMap::GetMipLevels();
    const UINT diffuseAlphaLevels = DiffuseAlphaMap::GetMipLevels();
    // The sky box keeps its stored size and one level, whatever the user's texture settings.
    DiffuseMap::SetMipLevels(1);
    DiffuseAlphaMap::SetMipLevels(1);
    Map::SetTextureSizeModifier(nullptr);
    m_pSkyboxScene->Load(package, this);
    LogPrintf(&g_MainLog, "Loading %s\n", package.c_str());
    DiffuseMap::SetMipLevels(diffuseLevels);
    DiffuseAlphaMap::SetMipLevels(diffuseAlphaLevels);
    // Puts this application back as the size modifier; the null set above switched the resizing
    // off.
    Map::SetTextureSizeModifier(this);
    InitSkybox();
}

// Reads the values anew and applies them at once, whereas DrawScene uses fog it has stored. The
// colour goes through ColorChannel, so it lacks the rounding of FogColor.
void CTarnwickApp::ApplyFogFromTuning(const std::string& prefix)
{
    const float b = *m_Tuning.GetFloat(prefix + "ColorB", 0.0f);
    const float g = *m_Tuning.GetFloat(prefix + "ColorG", 0.0f);
    const float r = *m_Tuning.GetFloat(prefix + "ColorR", 0.0f);
    CFogParams fog;
    fog.m_Color = D3DCOLOR_ARGB(255, ColorChannel(r), ColorChannel(g), ColorChannel(b));
    fog.m_Mode = static_cast<DWORD>(FloatToInt(*m_Tuning.GetFloat(prefix + "Mode", 0.0f)));
    fog.m_Range = 0;
    fog.m_Density = *m_Tuning.GetFloat(prefix + "Density", 0.0f);
    fog.m_Start = *m_Tuning.GetFloat(prefix + "LinearStart", 0.0f);
    fog.m_End = *m_Tuning.GetFloat(prefix + "LinearEnd", 0.0f);
    fog.Apply();
}

// The prefix comes without its closing dot, unlike the fog prefixes: the names are built as prefix
// + ".X". Position, size and opacity are read on each call, so edits show at once.
void CTarnwickApp::DrawOverlay(IDirect3DBaseTexture9* texture, const std::string& prefix)
{
    // The switch is a whole number like the other values: 0.5 truncates to 0 and draws nothing.
    if (!texture || FloatToInt(*m_Tuning.GetFloat(prefix + ".Enable", 0.0f)) == 0 || !m_pd3dDevice)
        return;
    const int x = FloatToInt(*m_Tuning.GetFloat(prefix + ".X", 200.0f));
    const int y = FloatToInt(*m_Tuning.GetFloat(prefix + ".Y", 10.0f));
    const int width = FloatToInt(*m_Tuning.GetFloat(prefix + ".Width", 300.0f));
    const int height = FloatToInt(*m_Tuning.GetFloat(prefix + ".Height", 300.0f));
    const int alpha = FloatToInt(*m_Tuning.GetFloat(prefix + ".Alpha", 255.0f));
    // The far corner is summed wide and held in the int range.
    auto corner = [](int start, int size) {
        // A start of 2,147,483,000 with a size of 1,000 would overflow an int; the wide sum is
        // held at 2,147,483,647.
        return static_cast<LONG>(std::clamp<long long>(static_cast<long long>(start) + size, INT_MIN, INT_MAX));
    };
    const RECT rect = {x, y, corner(x, width), corner(y, height)};
    // Clamped before the cast, because a byte would wrap: 300 would become 44 instead of 255.
    DrawScreenRect(m_pd3dDevice, rect, texture, static_cast<BYTE>(std::clamp(alpha, 0, 255)), D3DBLEND_SRCALPHA,
                   D3DBLEND_INVSRCALPHA, true, 0xFFFFFFFF);
}

void CTarnwickApp::InitSound()
{
    // The base class has to run first; the test below relies on its having set up the music
    // player.
    CScreensaverApp::InitSound();
    CMusicPlayer* player = GetMusicPlayer();
    if (!m_bMusicInitialised || !player)
        return;
    const int usePlaylist = GetSettingInt("UsePlaylist");
    std::string text;
    if (usePlaylist != 0)
        ReadRegistryString(m_Locations.registryRoot, GetProductKey().c_str(), "PlayList", text, true);
    for (const MusicChoice& choice : ChooseMusic(usePlaylist, text))
    {
        if (player->AddTrack(choice.name, choice.kind, 0, 100) && choice.maxVolume != 100)
        {
            // The track just added is the last one. Its range is narrowed to the choice's maximum,
            // so the built-in track runs within 0 to 40 while playlist entries keep 0 to 100.
            if (CMusicTrack* track = player->GetTrack(player->GetTrackCount() - 1))
                track->SetVolumeRange(0, choice.maxVolume);
        }
    }
}

// Decides which tracks to play without touching the player or the registry. With the playlist
// switched off the text is ignored and the built-in track is the one choice; with it on, the
// entries keep their order and the built-in track is not added.
std::vector<CTarnwickApp::MusicChoice> CTarnwickApp::ChooseMusic(int usePlaylist, const std::string& playlistText)
{
    std::vector<MusicChoice> tracks;
    if (usePlaylist == 0)
    {
        tracks.push_back({"Music01.ogg", TrackOgg, 40});
        return tracks;
    }
    Playlist playlist;
    playlist.ParsePlaylist(std::string(), playlistText);
    for (int i = 0; i < playlist.GetPlaylistSize(); ++i)
    {
        const std::string entry = playlist.GetPlaylistItem(i);
        tracks.push_back({entry, PlaylistTrackKind(entry), 100});
    }
    return tracks;
}

// Gives null when there is no player or it is of another class, so callers test the result before
// use.
CMusicPlayer* CTarnwickApp::GetMusicPlayer()
{
    return dynamic_cast<CMusicPlayer*>(m_pMusicPlayer);
}

HRESULT CTarnwickApp::UpdateScene()
{
    // The volume setting is read on the first update and reused for the rest of the fade, because
    // the fade scales from this one value.
    if (!m_Fade.volumeRead)
    {
        m_Fade.volumeRead = true;
        m_Fade.musicVolume = GetSettingPercent("MusicVolumePercentage");
    }
    CMusicPlayer* player = GetMusicPlayer();
    if (!m_Fade.finished)
    {
        const float t = static_cast<float>(m_SceneTimer.GetTime());
        if (t < kFadeSeconds)
        {
            // The sounds rise in a straight line and the music along the sine curve. At 1.5
            // seconds with a music setting of 60, the sounds stand at 50 and the music at 42.
            const float x = t / kFadeSeconds;
            m_fFadeLevel = FadeBrightness(t);
            if (m_bSoundInitialised)
                SetSoundsVolume(static_cast<int>(x * 100.0f), false);
            if (m_bMusicInitialised && player)
            {
                const int volume = static_cast<int>(static_cast<float>(m_Fade.musicVolume) * m_fFadeLevel);
                player->SetVolume(volume);
                if (m_Fade.musicStartPending)
                {
                    // Overrides the volume set just above, so that the music starts silent; the
                    // next update takes up the curve.
                    player->SetVolume(0);
                    if (!m_Fade.playlistRead)
                    {
                        m_Fade.playlistRead = true;
                        m_Fade.usePlaylist = GetSettingInt("UsePlaylist");
                    }
                    // Runs once, since the pending flag is cleared right after. The first argument
                    // is true for the built-in track and false for a playlist.
                    player->Play(m_Fade.usePlaylist == 0, false);
                    m_Fade.musicStartPending = false;
                }
            }
        }
        else
        {
            // A positive "ControlledCamera.Enable" keeps the sounds from being raised to full
            // here. The leaf is looked up first, and when it is missing the switch counts as 0.
            TuningControl::CLeaf* controlled = m_Tuning.GetLeaf("ControlledCamera.Enable");
            const float enabled = controlled ? *m_Tuning.GetFloat("ControlledCamera.Enable", 0.0f) : 0.0f;
            if (enabled <= 0.0f)
                SetSoundsVolume(100, false);
            if (player)
                player->SetVolume(m_Fade.musicVolume);
            // The frame treats anything from 254/255 as full; the last step before three seconds falls short.
            m_fFadeLevel = 1.0f;
            m_Fade.finished = true;
        }
    }
    OnAfterUpdate();
    if (player)
        player->Update();
    return S_OK;
}

HRESULT CTarnwickApp::DrawScene()
{
    if (!m_pMainScene || !m_pStateCache)
        return S_OK;
    CDeviceStateCache* cache = m_pStateCache;
    DWORD bias = 0;
    // Direct3D 9 takes this float as a DWORD holding the same bits, so it is copied and not
    // converted: a bias of -0.5 is passed as 0xBF000000.
    std::memcpy(&bias, &m_fMipMapLODBias, sizeof(bias));
    for (DWORD sampler = 0; sampler < 4; ++sampler)
        cache->SetSamplerState(sampler, D3DSAMP_MIPMAPLODBIAS, bias);
    cache->SetRenderState(D3DRS_AMBIENT, m_dwAmbientColor);

    // Cars and camera move first, then the hierarchy is updated, and the camera is applied after
    // that; applied earlier, the view could lag behind this frame's movement.
    UpdateCars();
    UpdateCamera();
    if (m_pMainScene->GetRoot())
        m_pMainScene->GetRoot()->UpdateHierarchy();
    if (Camera* camera = m_pMainScene->GetCurrentCamera())
        camera->Apply(m_pd3dDevice);
    UpdateRiverWater("RiverWater");
    // Both fogs are read once and then reused, so an edit of the fog values does not show until
    // the read flag is cleared.
    if (!m_Frame.read)
    {
        m_Frame.read = true;
        m_Frame.mountainFog = ReadFog(m_Tuning, "Fog.Mountains.");
        m_Frame.mainFog = ReadFog(m_Tuning, "Fog.");
    }

    if (m_pSkyboxScene && m_pSkyboxScene->GetRoot())
        m_pSkyboxScene->GetRoot()->UpdateHierarchy();
    // The flag records that the search was made, not that it succeeded, so a missing sky box is
    // not searched for again on each frame.
    if (!m_Frame.skyboxLookedUp)
    {
        m_Frame.skyboxLookedUp = true;
        m_Frame.skybox = m_pSkyboxScene ? m_pSkyboxScene->FindGeomObject("Skybox01") : nullptr;
    }
    // The sky box first, without fog and with its own projection; the valley's projection is back afterwards.
    cache->PushStates();
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    D3DXMATRIX projection;
    // The projection is copied by value because ApplySkyboxCamera replaces the one in the cache.
    // Identity stands in when the cache has none to give.
    D3DXMatrixIdentity(&projection);
    if (const D3DMATRIX* current = cache->GetTransform(D3DTS_PROJECTION))
        projection = *current;
    ApplySkyboxCamera();
    DrawSkybox();
    cache->SetTransform(D3DTS_PROJECTION, &projection);
    cache->PopStates();

    // Each fog stays in force until the next is applied, so the mountains have to be drawn between
    // these two calls.
    m_Frame.mountainFog.Apply();
    DrawMountains();
    m_Frame.mainFog.Apply();
    m_pMainScene->Render();
    DrawGrass();
    return S_OK;
}

void CTarnwickApp::SetObjectOverrides()
{
    // The sky dome is drawn without fog; the trees are alpha-tested only, so that they sort and write depth.
    const std::regex sky("Sky01");
    // The patterns must match the whole name: "Fir.*" takes "Fir_12" but not "BigFir".
    const std::regex trees[] = {std::regex("Fir.*"), std::regex("Forest.*"), std::regex("Trees.*"),
                                std::regex("River_trees.*")};
    for (const auto& [name, object] : m_pMainScene->GetObjects())
    {
        // The type test comes before the cast, since the registry can hold objects that are not
        // GeomObjects.
        if (object && object->GetType() == ObjectTypeGeomObject && std::regex_match(name, sky))
            static_cast<GeomObject*>(object)->DisableFog();
    }
    for (const std::regex& pattern : trees)
    {
        for (const auto& [name, object] : m_pMainScene->GetObjects())
        {
            if (object && object->GetType() == ObjectTypeGeomObject && std::regex_match(name, pattern))
                static_cast<GeomObject*>(object)->DisableAlphaBlending();
        }
    }
}

void CTarnwickApp::InitSkybox()
{
    GeomObject* skybox = m_pSkyboxScene ? m_pSkyboxScene->FindGeomObject("Skybox01") : nullptr;
    if (!skybox)
    {
        LogPrintf(&g_MainLog, "FAILED to find skybox object.\n");
        return;
    }
    // The tuning callback and m_CloudModifiers share ownership of the modifier, while the object
    // is given a plain pointer. A shared owner therefore has to live as long as the object uses
    // it.
    auto rotation = std::make_shared<CRotationModifier>();
    rotation->axis = 2;
    rotation->mode = CRotationModifier::ModeObjectSpace;
    // The object's own name completes the key: "Skybox.RotationSpeed.Skybox01".
    m_Tuning.AddCallback1("Skybox.RotationSpeed." + skybox->GetName(),
                          [rotation](float speed) { rotation->SetSpeed(speed); });
    m_CloudModifiers.push_back(rotation);
    skybox->AddModifier(rotation.get());
    // Without depth writes the sky cannot hide what is drawn after it.
    skybox->SetZWriteEnable(0);
    skybox->DisableFog();
    // The meshes are drawn with a changed projection, so they are exempted from the frustum test.
    for (size_t i = 0; i < skybox->GetMeshCount(); ++i)
        skybox->GetMesh(i)->SetFrustumTestOn(false);
}

// Draws the sky box without the rest of the frame, with the same steps as in DrawScene; a change
// to one sequence belongs in the other as well. It does its own lookup because it may run before
// the first DrawScene.
void CTarnwickApp::DrawSkyboxPass()
{
    if (!m_pStateCache)
        return;
    if (m_pSkyboxScene && m_pSkyboxScene->GetRoot())
        m_pSkyboxScene->GetRoot()->UpdateHierarchy();
    if (!m_Frame.skyboxLookedUp)
    {
        m_Frame.skyboxLookedUp = true;
        m_Frame.skybox = m_pSkyboxScene ? m_pSkyboxScene->FindGeomObject("Skybox01") : nullptr;
    }
    CDeviceStateCache* cache = m_pStateCache;
    cache->PushStates();
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    const D3DMATRIX* current = cache->GetTransform(D3DTS_PROJECTION);
    D3DXMATRIX projection;
    D3DXMatrixIdentity(&projection);
    if (current)
        projection = *current;
    ApplySkyboxCamera();
    DrawSkybox();
    cache->SetTransform(D3DTS_PROJECTION, &projection);
    cache->PopStates();
}

// Uses the valley's current camera, so the sky turns with the view. It leaves its projection in
// the cache, and both callers save the old one before and restore it afterwards.
void CTarnwickApp::ApplySkyboxCamera()
{
    Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (!camera)
        return;
    camera->Apply(m_pd3dDevice);
    // A constant clip-space depth just short of the far plane: the sky lies behind everything else.
    D3DXMATRIX projection = camera->GetProjectionMatrix();
    // Changes a local copy, so the camera keeps its own matrix. The terms for x and y stay as they
    // are, which gives the sky the same field of view as the valley.
    projection._33 = 0.0f;
    projection._43 = 0.999f;
    m_pStateCache->SetTransform(D3DTS_PROJECTION, &projection);
}

// Relies on the caller having made the lookup into m_Frame; when nothing was found it draws
// nothing.
void CTarnwickApp::DrawSkybox()
{
    if (!m_Frame.skybox)
        return;
    for (size_t i = 0; i < m_Frame.skybox->GetMeshCount(); ++i)
        m_Frame.skybox->RenderMesh(m_pd3dDevice, i);
}

void CTarnwickApp::InitBackgrounds()
{
    static const ObjectGroupPattern kBackgrounds[] = {{"Mountain.*", "Mountain"}};
    for (const ObjectGroupPattern& group : kBackgrounds)
    {
        const std::regex pattern(group.pattern);
        // Collects first and removes in a second loop, because removing objects while walking the
        // registry would disturb the iteration.
        for (const auto& [name, object] : m_pMainScene->GetObjects())
        {
            if (object && object->GetType() == ObjectTypeGeomObject && std::regex_match(name, pattern))
                m_Mountains.push_back(static_cast<GeomObject*>(object));
        }
    }
    // Out of the registry and the render queue, still in the hierarchy: drawn by hand under their own fog. They
    // are ours to delete from now on.
    for (GeomObject* mountain : m_Mountains)
        m_pMainScene->RemoveObject(mountain);
}

// Draws in the order collected, past the render queue, under whatever fog the caller has applied.
void CTarnwickApp::DrawMountains()
{
    for (GeomObject* mountain : m_Mountains)
    {
        for (size_t i = 0; i < mountain->GetMeshCount(); ++i)
            mountain->RenderMesh(m_pd3dDevice, i);
    }
}

void CTarnwickApp::InitClouds()
{
    const char* const layers[][2] = {{"Clouds01", "Clouds.RotationSpeed01"}, {"Clouds02", "Clouds.RotationSpeed02"}};
    for (const auto& layer : layers)
    {
        auto rotation = std::make_shared<CRotationModifier>();
        rotation->axis = 2;
        rotation->mode = CRotationModifier::ModeObjectSpace;
        // The callback is registered and the modifier kept even when the scene lacks the layer;
        // the object is looked up after that, and a missing one is passed over.
        m_Tuning.AddCallback1(layer[1], [rotation](float speed) { rotation->SetSpeed(speed); });
        m_CloudModifiers.push_back(rotation);
        if (GeomObject* clouds = m_pMainScene->FindGeomObject(layer[0]))
        {
            clouds->AddModifier(rotation.get());
            clouds->DisableFog();
        }
    }
}

void CTarnwickApp::DeleteSceneResources()
{
    // The shell deletes the valley scene; the rest is ours. The grass goes first: its buffers and programs go
    // with the device objects.
    DestroyGrass();
    // InitBackgrounds took these out of the scene, so they are deleted one by one before the list
    // is cleared.
    for (GeomObject* mountain : m_Mountains)
        DeleteDetachedObject(mountain);
    m_Mountains.clear();
    delete m_pSkyboxScene;
    m_pSkyboxScene = nullptr;
    // Pointed into the scene just deleted. Resetting the lookup flag as well makes the next draw
    // search the newly loaded scene.
    m_Frame.skybox = nullptr;
    m_Frame.skyboxLookedUp = false;
    // Forgotten and not deleted here, so that no stale pointer is left for the next load.
    m_pRiverMaterial = nullptr;
    ReleaseRiverBumpTexture();
    ReleaseEnvironmentMap();
}
