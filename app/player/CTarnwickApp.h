#pragma once
// The mountain valley on the screensaver shell: loads the valley and its sky box, sets up river water, fog,
// mountains, cars, clouds, the camera tour and the music, and draws the valley every frame.
#include "Engine/CCameraSequencer.h"
#include "Engine/CFogParams.h"
#include "Engine/CLocalTimer.h"
#include "Engine/CNoiseRotation.h"
#include "Engine/CNoiseTranslation.h"
#include "Engine/CScreensaverApp.h"

#include "DetachedObjects.h"
#include "LeastUsedPicker.h"

#include <d3d9.h>

#include <memory>
#include <string>
#include <vector>

class Camera;
class CMusicPlayer;
class CRotationModifier;
class GeomObject;
class GrassController;
class Material;
class Scene;

// Objects gathered by a whole-name pattern; the group name labels the set.
struct ObjectGroupPattern
{
    std::string pattern;
    std::string group;
};

class CTarnwickApp : public CScreensaverApp
{
  public:
    // What the adapter allows, as the quality autodetection reads it.
    struct AdapterFacts
    {
        unsigned vendor = 0;
        // Major version times 10 plus minor: 2.0 gives 20.
        int pixelShaderVersion = 0;
        unsigned videoMemoryMiB = 0;
        unsigned maxTextureWidth = 0;
    };
    struct QualityDefaults
    {
        int graphicsQuality = 0;
        int useDesktopRes = 0;
        int modeWidth = 800;
        int modeHeight = 600;
        int modeFormat = D3DFMT_X8R8G8B8;
    };
    static QualityDefaults DecideQuality(const AdapterFacts& adapter);
    // A tuning colour channel (0..1) as a byte; out-of-range values are clamped.
    static BYTE ColorChannel(float value);
    // The fog colour conversion: rounded and clamped, alpha 255.
    static D3DCOLOR FogColor(float r, float g, float b);
    // The picture's brightness at t seconds of the fade-in; 1 from three seconds on.
    static float FadeBrightness(float seconds);

    // Music kinds of the player's tracks.
    enum TrackKind
    {
        TrackOgg = 1,
        TrackDirectShow = 2
    };
    // The kind for a playlist entry: Ogg Vorbis when its name ends in "ogg", else DirectShow.
    static int PlaylistTrackKind(const std::string& entry);
    struct MusicChoice
    {
        std::string name;
        int kind;
        // The track's volume range.
        int maxVolume;
    };
    // The built-in track at most 40 % loud, or every existing file of the user's playlist at full range.
    static std::vector<MusicChoice> ChooseMusic(int usePlaylist, const std::string& playlistText);

    explicit CTarnwickApp(const std::string& commandLine);
    ~CTarnwickApp() override;

    HRESULT UpdateScene() override;
    HRESULT LoadScene() override;
    void InitSound() override;
    void SetDefaultSettings() override;
    void DeleteSceneResources() override;
    HRESULT DrawScene() override;

    // Tuning callbacks bound by the load: the clear colour, the MIP bias of the first four samplers and the ambient
    // light.
    void SetBackgroundColor(float r, float g, float b);
    void SetMipMapLODBias(float bias);
    void SetAmbientColor(float r, float g, float b);

    static std::string GetSkyboxPackageName();
    // The sky box's package at its stored size and one MIP level, then its set-up.
    void LoadSkybox();
    void InitSkybox();
    // The sky box pass on its own: rotation, its own projection, no fog, states restored. The frame's drawing does
    // the same steps itself.
    void DrawSkyboxPass();
    void InitBackgrounds();
    void InitWater();
    // Release the river's bump texture and the environment cube, giving their bytes back to the state cache's
    // account that counted them when they were made.
    void ReleaseRiverBumpTexture();
    void ReleaseEnvironmentMap();
    void InitCameras();
    void InitCars();
    void InitClouds();
    void ApplyCameraFovScale(Camera* camera);
    void UpdateCamera();
    void UpdateCars();
    void UpdateRiverWater(const std::string& prefix);
    // River switches from the graphics quality; the water is set up again on the next load.
    void ApplyRiverQuality();
    // Applies a fog value set (prefix + "ColorR", "Mode", "Density"...) at once.
    void ApplyFogFromTuning(const std::string& prefix);
    // A texture as a screen rectangle placed by prefix + ".X", ".Y", ".Width", ".Height", ".Alpha"; drawn while
    // prefix + ".Enable" is not 0.
    void DrawOverlay(IDirect3DBaseTexture9* texture, const std::string& prefix);
    void ApplySkyboxCamera();
    void DrawSkybox();
    void DrawMountains();
    // Fog off for the sky dome, alpha blending off for the trees.
    void SetObjectOverrides();
    void SetCarWaitTimes(float from, float to);
    void SetCarSpeed(float speed);
    // The grass: made during the load, drawn last every frame, regrown when a generation value changes.
    void CreateGrass();
    void UpdateGrassQuality();
    void DestroyGrass();
    void DrawGrass();
    // Camera values restart the tour; grass generation values regrow the grass.
    void OnTuningValueChanged(const std::string& path, const float& value) override;

    // The adapter as the device reports it; zeros before the device exists.
    virtual AdapterFacts ReadAdapterFacts();

    // The music player the sound set-up made, when it is ours.
    CMusicPlayer* GetMusicPlayer();
    bool IsCarRunInProgress() const;

    CNoiseTranslation m_CameraTranslationNoise;
    CNoiseRotation m_CameraRotationNoise;
    CCameraSequencer m_CameraSequencer;
    // Fields of view as authored, so that scaling never accumulates.
    std::vector<std::pair<std::string, float>> m_AuthoredFov;
    float m_fMipMapLODBias = 0.0f;
    D3DCOLOR m_dwAmbientColor = 0;
    // Values the drawing reads on its first frame and keeps.
    struct FrameValues
    {
        bool read = false;
        CFogParams mountainFog;
        CFogParams mainFog;
        GeomObject* skybox = nullptr;
        bool skyboxLookedUp = false;
        float nearPlane = 30.0f;
        float farPlane = 30000.0f;
    };
    FrameValues m_Frame;
    // The fade-in of picture, sounds and music.
    struct FadeState
    {
        bool volumeRead = false;
        int musicVolume = 0;
        bool playlistRead = false;
        int usePlaylist = 0;
        bool finished = false;
        bool musicStartPending = true;
    };
    FadeState m_Fade;
    Scene* m_pSkyboxScene = nullptr;
    std::vector<std::shared_ptr<CRotationModifier>> m_CloudModifiers;
    std::vector<GeomObject*> m_Mountains;
    BYTE m_bDisableEnvBump = 0;
    GrassController* m_pGrassController = nullptr;
    // The scene fog as the grass programs get it, read on the first frame with grass and kept.
    struct GrassFogValues
    {
        bool read = false;
        float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
        int mode = 0;
        float density = 0.0f, start = 0.0f, end = 0.0f;
    };
    GrassFogValues m_GrassFog;
    LeastUsedPicker<GeomObject*> m_CarPicker;
    std::vector<GeomObject*> m_CarDummies;
    GeomObject* m_pCarDummy = nullptr;
    GeomObject* m_pCar = nullptr;
    float m_fCarWaitTimeFrom = 0.0f;
    float m_fCarWaitTimeTo = 0.0f;
    float m_fCarSpeed = 1.0f;
    BYTE m_bCarWaiting = 0;
    CLocalTimer m_CarTimer;
    IDirect3DTexture9* m_pRiverBumpTexture = nullptr;
    IDirect3DCubeTexture9* m_pEnvironmentMap = nullptr;
    Material* m_pRiverMaterial = nullptr;
    // River variables the effect lacks, logged once each.
    std::vector<std::string> m_MissingRiverVariables;
    BYTE m_bReinitWater = 1;
};
