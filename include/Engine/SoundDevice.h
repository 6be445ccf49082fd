#pragma once
// The process-wide DirectSound device, its primary buffer and 3-D listener, and the volume law every sound and
// music volume goes through.
#include <windows.h>

#include <mmsystem.h>
#include <dsound.h>
#include <string>

extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;

// The listener position in the scene's own coordinates (second and third components not exchanged).
extern float g_ListenerPosition[3];

// How InitDirectSound makes the device: DirectSoundCreate8 unless a test installs its own. Returns the previous.
typedef HRESULT(WINAPI* DirectSoundCreateFunction)(LPCGUID device, IDirectSound8** out, IUnknown* outer);
DirectSoundCreateFunction SetDirectSoundCreateFunction(DirectSoundCreateFunction create);

HRESULT InitDirectSound(HWND hWnd);
int ReleaseDirectSound();
DSCAPS& GetSoundDeviceBufferCaps(DSCAPS& caps);
// The device capabilities copied at start-up (all zero but the size before, or after a failed read).
const DSCAPS& GetSoundDeviceCaps();
std::string GetSoundDeviceSpeakerConfig();
// The speaker text for a configuration value as DirectSound reports it.
std::string DescribeSpeakerConfig(DWORD config);
HRESULT SetDistanceFactor(float factor);
HRESULT SetRolloffFactor(float factor);
float GetDistanceFactor();
const DS3DLISTENER& GetListenerParameters();
HRESULT SetListenerParameters(const float position[3], const float velocity[3], const float front[3],
                              const float top[3], float dopplerFactor);
void ToggleMutePrimary();
bool IsPrimaryMuted();
IDirectSound8* GetDirectSound();

// Percent (0..100) to hundredths of a decibel and back; 0 percent and below is silence (-10000), 100 and above
// full volume (0).
int PercentToVolume(int percent);
int VolumeToPercent(int volume);

// DirectSound's frame has the second and third components exchanged against the scene's.
inline D3DVECTOR SwapYZ(const float v[3])
{
    D3DVECTOR out;
    out.x = v[0];
    out.y = v[2];
    out.z = v[1];
    return out;
}
