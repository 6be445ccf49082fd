#pragma once
// One sound effect held whole in a static DirectSound buffer, optionally placed in 3-D, with a volume in percent
// mapped into its own range. Every sound object is listed in g_SoundObjects.
#include <windows.h>

#include "Engine/SoundDevice.h"

#include <mmsystem.h>
#include <d3dx9math.h>
#include <dsound.h>
#include <string>
#include <vector>

class CSoundRead;
class Object;

class SoundObject
{
  public:
    class CLoadingProgressHandler
    {
      public:
        // After every chunk a sound reads into its buffer; the sound module passes 0, 0.
        virtual void OnSoundLoadingProgress(int index, int count) = 0;

      protected:
        ~CLoadingProgressHandler() = default;
    };

    class CAttenuationHandler
    {
      public:
        // A factor not above the smallest normal float means inaudible.
        virtual float GetAttenuation(float distance, float minDistance, float maxDistance) = 0;

      protected:
        ~CAttenuationHandler() = default;
    };

    // The clock a virtual pause is measured by, and the wait between tries of a restore; the default is the
    // system's (timeGetTime, Sleep).
    class CClock
    {
      public:
        virtual DWORD GetTime() = 0;
        virtual void Wait(DWORD milliseconds) = 0;

      protected:
        ~CClock() = default;
    };
    static CClock* GetSystemClock();

    SoundObject();
    ~SoundObject();
    SoundObject(const SoundObject&) = delete;
    SoundObject& operator=(const SoundObject&) = delete;

    HRESULT Create(unsigned resourceId, const char* name, int readerKind, bool is3D, bool frequencyControl);
    HRESULT CreateStaticBuffer(unsigned resourceId, const char* name, int readerKind, bool is3D, bool frequencyControl);
    HRESULT FillBuffer();
    HRESULT RestoreBuffers();

    HRESULT PlayBuffer(bool loop);
    HRESULT PlayBufferTimes(int count);
    HRESULT Stop();
    bool IsPlaying();
    HRESULT SetPlayPosition(float seconds);
    float GetPlayPosition();
    float GetDuration() const { return m_Duration; }
    bool HasBuffer() const { return m_pBuffer != nullptr; }

    HRESULT SetVolume(int percent);
    int GetVolume();
    // The volume last set, which the sound has whenever it is not muted; GetVolume reads the buffer's.
    int GetRememberedVolume() const { return m_Volume; }
    void SetVolumeRange(int minimum, int maximum);
    void StoreVolumeRange(int minimum, int maximum);
    void ToggleMute();
    bool IsMuted() const { return m_bMuted != 0; }
    // Flips the mute of all sounds: a level that every sound made from now on takes, and each sound's own mute.
    // Sounds muted by their owner are left out. Returns the number of sounds flipped.
    static int ToggleMuteAll();
    static bool AreAllMuted();
    // The sound's owner alone mutes it (a music track's own sound follows its track): it neither takes the level
    // of all sounds when made nor is flipped with them.
    void SetMutedByOwner(bool byOwner) { m_bMutedByOwner = byOwner; }
    bool IsMutedByOwner() const { return m_bMutedByOwner; }

    HRESULT SetObjectProperties(const float position[3], const float velocity[3], float minDistance, float maxDistance);
    HRESULT SetObjectDistances(float minDistance, float maxDistance);
    void SetObjectDistancesFrom(const DS3DBUFFER& parameters);
    void GetObjectParameters(DS3DBUFFER& parameters);
    void GetObjectDistances(float& minDistance, float& maxDistance) const;
    void SetPosition(const float position[3]);
    void GetPosition(float position[3]);
    void GetVelocity(float velocity[3]);
    void SetVelocity(const float velocity[3]);
    void SetConeAngles(DWORD inside, DWORD outside);
    bool Is3D() const { return m_p3DBuffer != nullptr; }
    void AttachObject(Object* object);
    void DetachObject();
    Object* GetAttachedObject() const { return m_pAttachedObject; }
    void UpdatePosition();
    void SetAttenuationHandler(CAttenuationHandler* handler) { m_pAttenuationHandler = handler; }
    // Null gives the system's clock back.
    void SetClock(CClock* clock) { m_pClock = clock ? clock : GetSystemClock(); }

    DWORD GetFrequency();
    DWORD GetOriginalFrequency() const { return m_Frequency; }
    HRESULT SetFrequency(DWORD hz);
    DSBCAPS GetCaps();
    bool IsSoftwareBuffer();
    std::string GetName() const { return m_Name; }
    const float* GetScenePosition() const { return m_ScenePosition; }
    bool IsVirtuallyPaused() const { return m_bVirtuallyPaused != 0; }

    void Update();
    static void UpdateAll();
    static SoundObject* FindByObject(Object* object);
    // An object that ends detaches every sound that follows it; each keeps the place it had.
    static void ForgetObject(const Object* object);
    static void SetLoadingProgressHandler(CLoadingProgressHandler* handler);
    static CLoadingProgressHandler* GetLoadingProgressHandler();
    // Stored for the engine's users; positions handed to DirectSound are not scaled by it.
    static void SetSoundScale(float scale);
    static float GetSoundScale();
    static D3DXVECTOR3 ScaleBySoundScale(const D3DXVECTOR3& vector);

    // Tries of Restore, 10 ms apart, before a play gives up on a lost buffer; the next play tries again.
    static constexpr int kRestoreTries = 10;

  private:
    // The buffer may be called: there is one, and its device is not gone.
    bool IsReachable() const { return m_pBuffer && !IsSoundDeviceGone(); }
    bool Is3DReachable() const { return m_p3DBuffer && !IsSoundDeviceGone(); }
    // Counts a call toward the device's health and notes it in its run of failures: true when the failure starts a
    // run (the caller writes its line); a success after failures writes the run's count.
    bool StartsFailureRun(SoundFailureRun& run, HRESULT hr, const char* call);
    void ApplyDistances(float minDistance, float maxDistance);
    HRESULT ApplyParameters();
    IDirectSound3DBuffer* Get3D() const { return m_p3DBuffer; }

    IDirectSoundBuffer* m_pBuffer = nullptr;
    IDirectSound3DBuffer* m_p3DBuffer = nullptr;
    DS3DBUFFER m_Params = {};
    DWORD m_Size = 0;
    float m_Duration = 0.0f;
    CSoundRead* m_pReader = nullptr;
    // Where the sample came from, so that a lost buffer can be read again after the reader was closed.
    unsigned m_ResourceId = 0;
    std::string m_SourceName;
    // Calls a frame or a play may repeat while the device is away log once per run of failures.
    SoundFailureRun m_RestoreFailures;
    SoundFailureRun m_StatusFailures;
    SoundFailureRun m_SetVolumeFailures;
    SoundFailureRun m_GetVolumeFailures;
    SoundFailureRun m_ParameterFailures;
    DWORD m_bApplyDeferred = 0;
    DWORD m_bPlaying = 0;
    std::string m_Name;
    int m_MinVolume = 0;
    int m_MaxVolume = 100;
    int m_Volume = 100;
    DWORD m_bMuted = 0;
    bool m_bMutedByOwner = false;
    int m_RepeatCount = 0;
    float m_ScenePosition[3] = {0.0f, 0.0f, 0.0f};
    Object* m_pAttachedObject = nullptr;
    DWORD m_Frequency = 0;
    DWORD m_bLooping = 0;
    CAttenuationHandler* m_pAttenuationHandler = nullptr;
    float m_AttenuationFactor = 1.0f;
    float m_MinDistance = 0.0f;
    float m_MaxDistance = 0.0f;
    DWORD m_bVirtuallyPaused = 0;
    float m_PausePosition = 0.0f;
    DWORD m_PauseTime = 0;
    CClock* m_pClock = GetSystemClock();
};

extern std::vector<SoundObject*> g_SoundObjects;
extern SoundObject::CAttenuationHandler* g_pDefaultAttenuationHandler;
