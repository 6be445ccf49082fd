#pragma once
// The process-wide DirectSound device, its primary buffer and 3-D listener, and the volume law every sound and
// music volume goes through.
#include <windows.h>

#include <mmsystem.h>
#include <dsound.h>
#include <atomic>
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

// The device's health, as the sound layer's calls to it and its buffers tell it, from any thread. A device that
// failed every call for long enough (the shell judges that) is declared gone: from then on the sound layer makes
// no call to it but to release it, and what would have asked it answers as a failed call does.
struct SoundCallCount
{
    unsigned made = 0;
    unsigned failed = 0;
};
void CountSoundCall(HRESULT result);
// The calls counted since the last take. While a playing ring's cursor stands, the span taken counts as failed
// whatever its calls answered (and as one failed call when none was made): a device that answers every call while
// nothing plays is as silent as one that fails them.
SoundCallCount TakeSoundCallCount();
// A ring whose cursor was read standing while it played, until a read finds it moving or the ring is stopped by
// its caller or goes. Each call adds or takes away one standing ring.
void SetSoundRingStanding(bool standing);
bool IsSoundRingStanding();
void SetSoundDeviceGone();
bool IsSoundDeviceGone();
// What a call answers that the sound layer did not make because the device is gone.
const HRESULT kSoundDeviceGone = DSERR_NODRIVER;

// A call that fails on every pass while its device is away: the caller writes its line for the failure that
// starts a run of failures, and the run's count once the call works again. Safe from any thread.
class SoundFailureRun
{
  public:
    // True for the failure that starts a run.
    bool Fail() { return m_Count.fetch_add(1) == 0; }
    // The failures of the run a success ends; 0 when the call was not failing.
    unsigned Succeed() { return m_Count.exchange(0); }
    bool IsFailing() const { return m_Count.load() != 0; }

  private:
    std::atomic<unsigned> m_Count{0};
};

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
