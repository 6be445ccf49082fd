// The shell's sound side: DirectSound for sounds and music as the settings allow, the listener's scale from
// the scene's two metre markers, the music player, the shell's own sound effects and their volume, the listener on
// the camera, and the release at exit.
#include "Engine/CScreensaverApp.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/Camera.h"
#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"
#include "Engine/SoundOutputProbe.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/Log.h"

#include <algorithm>
#include <cstring>

namespace
{
// A device every call to which failed this long is gone.
constexpr DWORD kSoundGoneMs = 10000;
// Each idle step counts this much at most toward it: a step that spans a suspend, when outputs vanish for a
// moment, counts no more than a normal one.
constexpr DWORD kSoundStepCapMs = 2000;
// How often a run without its device asks whether the default output plays, and at how many looks in a row it
// must play.
constexpr DWORD kSoundOutputCheckMs = 10000;
constexpr unsigned kSoundOutputChecksForRestart = 2;
} // namespace

CScreensaverApp::SoundCalls::SoundCalls()
    : initDirectSound([](HWND window) { return InitDirectSound(window); }),
      setDistanceFactor([](float factor) { return SetDistanceFactor(factor); }),
      setListener([](const D3DXVECTOR3& position, const D3DXVECTOR3& front, const D3DXVECTOR3& top) {
          const float still[3] = {0.0f, 0.0f, 0.0f};
          SetListenerParameters(&position.x, still, &front.x, &top.x, 0.0f);
      }),
      updateSoundObjects([]() { SoundObject::UpdateAll(); }), toggleMuteAll([]() { SoundObject::ToggleMuteAll(); }),
      createMusicPlayer([]() -> IShellMusicPlayer* { return new CMusicPlayer(); }),
      releaseDirectSound([]() { ReleaseDirectSound(); }), takeCallCount([]() { return TakeSoundCallCount(); }),
      dropDevice([]() { SetSoundDeviceGone(); }), probeOutput([](HWND window) { return ProbeSoundOutput(window); })
{
}

void CScreensaverApp::ApplyDistanceFactor(const D3DXVECTOR3& first, const D3DXVECTOR3& second)
{
    const D3DXVECTOR3 between = second - first;
    const float distance = D3DXVec3Length(&between);
    // Markers in one place give no scale: DirectSound refuses the infinite factor, so it is not even asked.
    if (!(distance > 0.0f))
    {
        LogPrintf(&g_MainLog, "Error in %s, line %u\n", "ScreensaverAppInclude", 2688u);
        return;
    }
    const float factor = 1.0f / distance;
    if (SUCCEEDED(m_Sound.setDistanceFactor(factor)))
        LogPrintf(&g_MainLog, " SetDistanceFactor: %f\n", static_cast<double>(factor));
    else
        LogPrintf(&g_MainLog, "Error in %s, line %u\n", "ScreensaverAppInclude", 2688u);
}

void CScreensaverApp::InitSound()
{
    // Whether a device was asked for, and whether one opened: a wallpaper without one watches for an output.
    bool asked = false;
    bool opened = false;
    if (m_bSoundWanted)
    {
        m_bSoundWanted = false;
        bool on = false;
        if (GetSettingInt("DisableSound") == 0)
        {
            on = m_Sound.initDirectSound(m_hWnd) >= 0;
            asked = true;
            opened = on;
        }
        if (on)
        {
            m_bSoundInitialised = true;
            if (m_pMainScene)
            {
                const auto& objects = m_pMainScene->GetObjects();
                auto first = objects.find("Dummy_meter01");
                auto second = objects.find("Dummy_meter02");
                if (first != objects.end() && second != objects.end() && first->second && second->second)
                {
                    const D3DXMATRIX& a = first->second->GetWorldMatrix();
                    const D3DXMATRIX& b = second->second->GetWorldMatrix();
                    ApplyDistanceFactor(D3DXVECTOR3(a._41, a._42, a._43), D3DXVECTOR3(b._41, b._42, b._43));
                }
            }
        }
        else if (GetSettingInt("DisableSound") == 0)
        {
            LogPrintf(&g_MainLog, "Warning: DirectSound init failed!\n");
            // In memory only: the rest of the run treats sound as switched off.
            m_Settings.Get("DisableSound") = NodeValue(1);
        }
    }

    if (m_bMusicWanted)
    {
        m_bMusicWanted = false;
        if (m_pMusicPlayer && m_bOwnsMusicPlayer)
            delete m_pMusicPlayer;
        m_pMusicPlayer = m_Sound.createMusicPlayer();
        m_bOwnsMusicPlayer = m_pMusicPlayer != nullptr;
        if (GetSettingInt("DisableMusic") == 0)
        {
            if (!m_bSoundInitialised)
                asked = true;
            if (m_bSoundInitialised || m_Sound.initDirectSound(m_hWnd) >= 0)
            {
                m_bMusicInitialised = true;
                opened = true;
            }
            else if (GetSettingInt("DisableMusic") == 0)
            {
                LogPrintf(&g_MainLog, "Warning: DirectSound init failed!\n");
                m_Settings.Get("DisableMusic") = NodeValue(1);
            }
        }
    }

    // A wallpaper whose device could not be made watches as one whose device went, whatever its switches: one
    // switched on later plays on the output that plays again.
    if (!asked || !m_bWallpaperMode || opened)
        return;
    m_SoundWatch.gone = true;
    StartSoundOutputWatch();
}

bool CScreensaverApp::IsSoundWatchCounting()
{
    // Only a wallpaper that runs counts failures or looks for an output.
    return m_bActive && !m_bWindowGone;
}

void CScreensaverApp::StartSoundOutputWatch()
{
    m_SoundWatch.watching = true;
    m_SoundWatch.sinceCheckMs = 0;
    m_SoundWatch.playingLooks = 0;
    m_SoundWatch.announced = false;
    AnnounceSoundOutputWatch();
}

void CScreensaverApp::AnnounceSoundOutputWatch()
{
    // A wallpaper that plays neither sounds nor music goes on silently: the line comes once either is switched on.
    if (m_SoundWatch.announced || (!GetSoundsInWallpaper() && !GetMusicInWallpaper()))
        return;
    m_SoundWatch.announced = true;
    LogPrintf(&g_MainLog, "The wallpaper plays without sound and looks for a sound output every %u seconds\n",
              static_cast<unsigned>(kSoundOutputCheckMs / 1000));
}

void CScreensaverApp::CheckSoundDevice(DWORD step)
{
    if (m_SoundWatch.dropped || m_bRestartAsked)
        return;
    // Taken at every check: the calls of a span the watch does not count go with it.
    const SoundCallCount calls = m_Sound.takeCallCount ? m_Sound.takeCallCount() : SoundCallCount();
    if (!IsSoundWatchCounting())
        return;
    const DWORD counted = std::min(step, kSoundStepCapMs);
    if (!m_SoundWatch.gone)
    {
        if (!m_bSoundInitialised && !m_bMusicInitialised)
            return;
        // A span without calls neither adds to the failures nor ends them.
        if (calls.made == 0)
            return;
        if (calls.failed < calls.made)
        {
            m_SoundWatch.failedMs = 0;
            return;
        }
        // Outputs vanish for a moment at a suspend and behind a lock screen: only failures on the user's screen
        // count, and the screen is asked only then.
        if (IsScreenHeld())
            return;
        m_SoundWatch.failedMs += counted;
        if (m_SoundWatch.failedMs < kSoundGoneMs)
            return;
        m_SoundWatch.gone = true;
        if (m_Sound.dropDevice)
            m_Sound.dropDevice();
        LogPrintf(&g_MainLog, "The sound device failed every call for %u seconds: it is gone\n",
                  static_cast<unsigned>(kSoundGoneMs / 1000));
        // Watched whatever the switches: an output that goes and comes back while both are off is seen, and a
        // switch turned on later restarts on it.
        StartSoundOutputWatch();
        return;
    }
    if (!m_SoundWatch.watching)
        return;
    AnnounceSoundOutputWatch();
    m_SoundWatch.sinceCheckMs += counted;
    if (m_SoundWatch.sinceCheckMs < kSoundOutputCheckMs)
        return;
    m_SoundWatch.sinceCheckMs = 0;
    // Asked of the output, not guessed from its presence: the one that went may be back under its own name (its
    // service restarted, its driver reinstalled, a headset replugged), and one that is there may play nothing yet
    // (a service still down, another program holding it).
    if (!m_Sound.probeOutput || !m_Sound.probeOutput(m_hWnd))
    {
        m_SoundWatch.playingLooks = 0;
        return;
    }
    if (++m_SoundWatch.playingLooks < kSoundOutputChecksForRestart)
        return;
    // Both switched off: nothing to play, and the first look that plays after a switch is turned on restarts.
    if (!GetSoundsInWallpaper() && !GetMusicInWallpaper())
        return;
    // A new player makes its device on the output that plays.
    RestartForReason(RestartReason::Sound);
}

void CScreensaverApp::DropSoundForRun()
{
    if (m_SoundWatch.dropped)
        return;
    m_SoundWatch.dropped = true;
    m_SoundWatch.watching = false;
    if (m_Sound.dropDevice)
        m_Sound.dropDevice();
    LogPrintf(&g_MainLog, "The wallpaper restarted for its sound too often: it runs on without sound\n");
}

void CScreensaverApp::UpdateSoundListener()
{
    m_Sound.updateSoundObjects();
    Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (!camera)
        return;
    const D3DXVECTOR3 position = camera->GetPosition();
    m_Sound.setListener(position, camera->GetDirection(), camera->GetUp());
}

void CScreensaverApp::ToggleMuteAllSounds()
{
    m_Sound.toggleMuteAll();
}

void CScreensaverApp::ToggleUserMute()
{
    m_bUserMuted = !m_bUserMuted;
    UpdateMutes();
}

void CScreensaverApp::UpdateMutes()
{
    // The sound objects and the music tracks offer only toggles, and each one made before the set-up's end would
    // keep what it was told: the mutes are applied from then on.
    if (m_bSettingUpDevice && !m_bSoundSetUp)
        return;
    bool stopped = false;
    if (m_bWallpaperMode)
    {
        // A wallpaper the display paused still runs: the volume silences it until the display comes back.
        stopped = m_bSettingUpDevice ? m_bStoppedWhileSettingUp : IsWallpaperStopped();
    }
    const bool soundsByWallpaper = m_bWallpaperMode && (stopped || !GetSoundsInWallpaper());
    const bool musicByWallpaper = m_bWallpaperMode && (stopped || !GetMusicInWallpaper());
    const bool sounds = m_bUserMuted || soundsByWallpaper;
    const bool music = m_bUserMuted || musicByWallpaper;
    // Only what was started has anything to mute.
    if (m_bSoundInitialised && sounds != m_bSoundsMuted)
    {
        ToggleMuteAllSounds();
        m_bSoundsMuted = sounds;
    }
    if (m_bMusicInitialised && m_pMusicPlayer && music != m_bMusicMuted)
    {
        m_pMusicPlayer->ToggleMute();
        m_bMusicMuted = music;
    }
    m_bSoundsMutedByWallpaper = m_bSoundsMuted && soundsByWallpaper;
    m_bMusicMutedByWallpaper = m_bMusicMuted && musicByWallpaper;
}

void CScreensaverApp::ReleaseSound()
{
    for (SoundObject*& sound : m_Sounds)
    {
        if (!sound)
            continue;
        if (sound->HasBuffer())
            sound->Stop();
        delete sound;
        sound = nullptr;
    }
    if (m_pMusicPlayer)
    {
        m_pMusicPlayer->Stop(false);
        if (m_bOwnsMusicPlayer)
            delete m_pMusicPlayer;
        m_pMusicPlayer = nullptr;
        m_bOwnsMusicPlayer = false;
    }
}

void CScreensaverApp::SetSoundsVolume(int percent, bool only3D)
{
    const float configured = static_cast<float>(GetSettingPercent("SoundsVolumePercentage"));
    const int volume = static_cast<int>(static_cast<float>(percent) / 100.0f * configured);
    for (SoundObject* sound : m_Sounds)
    {
        if (!sound || (only3D && !sound->Is3D()))
            continue;
        sound->SetVolume(volume);
    }
}

SoundObject* CScreensaverApp::CreateSound(const char* name, bool is3D, bool frequencyControl)
{
    SoundObject* sound = new SoundObject();
    int kind = 1; // Ogg Vorbis
    if (m_bSoundInitialised)
    {
        if (name && *name)
            LogPrintf(&g_MainLog, "Loading sound %s\n", name);
        const size_t length = name ? std::strlen(name) : 0;
        if (length > 4 && (std::strcmp(name + length - 4, ".wav") == 0 || std::strcmp(name + length - 4, ".WAV") == 0))
            kind = 0;
        if (FAILED(sound->Create(0, name, kind, is3D, frequencyControl)))
            LogPrintf(&g_MainLog, "Error in %s, line %u\n", "ScreensaverAppInclude", 2831u);
        // A sound made while all sounds are muted only remembers its volume until the unmute: no error.
        else if (FAILED(sound->SetVolume(GetSettingPercent("SoundsVolumePercentage"))) && !sound->IsMuted())
            LogPrintf(&g_MainLog, "Error in %s, line %u\n", "ScreensaverAppInclude", 2825u);
    }
    // The first sound is played once unheard, so that the first one the user hears does not wait for the mixer. It
    // keeps the volume it was given, not what its buffer holds: a sound made while muted holds silence there.
    if (m_Sounds.empty() && sound->HasBuffer())
    {
        const int volume = sound->GetRememberedVolume();
        sound->SetVolume(0);
        sound->PlayBuffer(false);
        sound->Stop();
        sound->SetVolume(volume);
    }
    m_Sounds.push_back(sound);
    return sound;
}

SoundObject* CScreensaverApp::CreateSound(const std::string& name, bool is3D, bool frequencyControl)
{
    return CreateSound(name.c_str(), is3D, frequencyControl);
}

bool CScreensaverApp::GetSoundsInWallpaper() const
{
    return GetSettingInt("SoundsInWallpaper") > 0;
}

bool CScreensaverApp::GetMusicInWallpaper() const
{
    return GetSettingInt("MusicInWallpaper") > 0;
}

void CScreensaverApp::OnSoundLoadingProgress(int index, int count)
{
    OnLoadingProgress(static_cast<unsigned>(index), static_cast<unsigned>(count));
}
