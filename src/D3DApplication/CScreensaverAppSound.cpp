// The shell's sound side: DirectSound for sounds and music as the settings allow, the listener's scale from
// the scene's two metre markers, the music player, the listener on the camera, and the release at exit.
#include "Engine/CScreensaverApp.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/Camera.h"
#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/Log.h"

CScreensaverApp::SoundCalls::SoundCalls()
    : initDirectSound([](HWND window) { return InitDirectSound(window); }),
      setDistanceFactor([](float factor) { return SetDistanceFactor(factor); }),
      setListener([](const D3DXVECTOR3& position, const D3DXVECTOR3& front, const D3DXVECTOR3& top) {
          const float still[3] = {0.0f, 0.0f, 0.0f};
          SetListenerParameters(&position.x, still, &front.x, &top.x, 0.0f);
      }),
      updateSoundObjects([]() { SoundObject::UpdateAll(); }), toggleMuteAll([]() { SoundObject::ToggleMuteAll(); }),
      createMusicPlayer([]() -> IShellMusicPlayer* { return new CMusicPlayer(); }),
      releaseDirectSound([]() { ReleaseDirectSound(); })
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
    if (m_bSoundWanted)
    {
        m_bSoundWanted = false;
        bool on = false;
        if (GetSettingInt("DisableSound") == 0)
            on = m_Sound.initDirectSound(m_hWnd) >= 0;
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
        if (GetSettingInt("DisableMusic") != 0)
            return;
        if (m_bSoundInitialised || m_Sound.initDirectSound(m_hWnd) >= 0)
        {
            m_bMusicInitialised = true;
        }
        else if (GetSettingInt("DisableMusic") == 0)
        {
            LogPrintf(&g_MainLog, "Warning: DirectSound init failed!\n");
            m_Settings.Get("DisableMusic") = NodeValue(1);
        }
    }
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

void CScreensaverApp::ReleaseSound()
{
    if (m_pMusicPlayer)
    {
        m_pMusicPlayer->Stop(false);
        if (m_bOwnsMusicPlayer)
            delete m_pMusicPlayer;
        m_pMusicPlayer = nullptr;
        m_bOwnsMusicPlayer = false;
    }
    // The tracks' and sounds' buffers are gone with the player; the device goes last.
    if (m_bSoundInitialised || m_bMusicInitialised)
        m_Sound.releaseDirectSound();
    m_bSoundInitialised = false;
    m_bMusicInitialised = false;
}
