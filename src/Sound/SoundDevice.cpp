/*
 * Opens the DirectSound device with its primary buffer and 3D listener, and holds them in globals
 * that the sound objects use directly. InitDirectSound must succeed before anything can play;
 * ReleaseDirectSound undoes it. Next to the interfaces stand remembered values, such as listener
 * parameters, the mute flag and the device caps, which outlive a device that stops answering.
 * SetSoundDeviceGone marks that state, after which the functions here skip the device and either
 * return a fallback or only remember what was asked. Two atomics gather call counts and standing
 * failures, which TakeSoundCallCount turns into one report.
 */
#include "Engine/SoundDevice.h"

#include "Engine/D3DErrorNames.h"
#include "Engine/Log.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// A non-null device does not prove that opening succeeded: InitDirectSound can fail after creating
// it, leaving the primary buffer or the listener null. Code that needs the listener must test that
// pointer too.
IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener* g_pDSListener = nullptr;
// Kept in scene axes, without the y and z exchange DirectSound gets, so SoundObject::Update can
// subtract it straight from a sound's scene position.
float g_ListenerPosition[3] = {0.0f, 0.0f, 0.0f};

namespace
{
// DirectSound reads dwSize to tell which structure it was handed and refuses a wrong one, so the
// size has to be filled in before first use. T must be a plain structure, because it is cleared
// bytewise.
template <class T> T Sized()
{
    T value;
    std::memset(&value, 0, sizeof(value));
    value.dwSize = sizeof(T);
    return value;
}

DSCAPS s_DeviceCaps = Sized<DSCAPS>();
DS3DLISTENER s_ListenerParams = Sized<DS3DLISTENER>();
DirectSoundCreateFunction s_pfnCreate = nullptr;
// Volume of the primary buffer in hundredths of a decibel, read once at opening. Unmuting goes
// back to this value.
LONG s_PrimaryVolume = 0;
bool s_bPrimaryMuted = false;
// Both counts in one word, the calls made in the low half and the failed ones in the high half: a call adds to
// both in one operation and a take empties both in one exchange, so no take falls between a call's two additions.
std::atomic<uint64_t> s_Calls{0};
constexpr uint64_t kOneCall = 1;
// Adds one to both halves at once. Three calls with one failure among them leave 1 in the high
// half and 3 in the low half.
constexpr uint64_t kOneFailedCall = (uint64_t(1) << 32) | 1;
// A counter and not a flag, because several rings can stand at the same time and one recovering
// must not hide the others.
std::atomic<int> s_StandingRings{0};
// Set by SetSoundDeviceGone and cleared only when InitDirectSound starts over.
std::atomic<bool> s_bDeviceGone{false};
// Successful CoInitialize calls of InitDirectSound not yet undone: the release undoes exactly these.
int s_ComInitialisations = 0;

// Returning TRUE keeps the enumeration going to the next device. Null texts are replaced because
// %s must not be given a null pointer.
BOOL CALLBACK LogSoundDevice(LPGUID, LPCSTR description, LPCSTR module, LPVOID)
{
    LogPrintf(&g_MainLog, " Sound device: %s\n", description ? description : "");
    LogPrintf(&g_MainLog, " Device module: %s\n", module ? module : "");
    return TRUE;
}

// Nulling the pointer makes a second release harmless and lets the null checks elsewhere tell that
// the interface is gone.
template <class T> void ReleaseGlobal(T*& pointer)
{
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

// Has to run while the primary buffer still exists, so both callers do it before releasing. The
// flag is cleared even when the volume could not be set, so a new device starts unmuted.
void RestorePrimaryVolume()
{
    if (g_pDSBPrimary && s_bPrimaryMuted && !IsSoundDeviceGone())
        g_pDSBPrimary->SetVolume(s_PrimaryVolume);
    s_bPrimaryMuted = false;
}

void LogDeviceCaps(const DSCAPS& caps)
{
    LogPrintf(&g_MainLog, " Sound device parameters:\n");
    static const struct
    {
        DWORD flag;
        const char* text;
    } kFlags[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
        {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
    };
    // A capability is logged only when its bit is set; a driver without these flags gets just the
    // rates and counts below.
    for (const auto& entry : kFlags)
    {
        if (caps.dwFlags & entry.flag)
            LogPrintf(&g_MainLog, "%s", entry.text);
    }
    LogPrintf(&g_MainLog, "  supports sample rates from %u Hz to %u Hz\n", (unsigned)caps.dwMinSecondarySampleRate,
              (unsigned)caps.dwMaxSecondarySampleRate);
    LogPrintf(&g_MainLog, "  number of unallocated static buffers %u\n", (unsigned)caps.dwFreeHwMixingStaticBuffers);
    LogPrintf(&g_MainLog, "  maximum number of static buffers %u\n", (unsigned)caps.dwMaxHwMixingStaticBuffers);
    LogPrintf(&g_MainLog, "  number of unallocated 3-D buffers %u\n", (unsigned)caps.dwFreeHw3DStaticBuffers);
    LogPrintf(&g_MainLog, "  maximum number of static 3-D buffers %u\n", (unsigned)caps.dwMaxHw3DStaticBuffers);
}
} // namespace

// Null selects the system's DirectSoundCreate8. The former function is returned so that a caller
// can put it back later.
DirectSoundCreateFunction SetDirectSoundCreateFunction(DirectSoundCreateFunction create)
{
    DirectSoundCreateFunction previous = s_pfnCreate;
    s_pfnCreate = create;
    return previous;
}

// Stops at the first step that fails and returns its error, leaving what was already made in the
// globals for the next call or for ReleaseDirectSound. The steps depend on each other: the
// priority level comes before the format, and the primary buffer before the listener that is
// queried from it.
HRESULT InitDirectSound(HWND hWnd)
{
    HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "  InitDirectSound error: CoInitialize returned %s\n", DXGetErrorString(hr));
        return hr;
    }
    // CoInitialize also succeeds with S_FALSE when COM was already initialised on this thread, and
    // that too must be balanced by a CoUninitialize. Counting here, before later steps can fail,
    // covers both cases.
    ++s_ComInitialisations;
    // A call after a failed one starts over: what the failed call left behind is released, not overwritten.
    RestorePrimaryVolume();
    ReleaseGlobal(g_pDSListener);
    ReleaseGlobal(g_pDSBPrimary);
    ReleaseGlobal(g_pDS);
    // A new device is called again, whatever became of the one before (which was only released).
    s_bDeviceGone = false;
    // The result is dropped on purpose: calls counted against the former device must not appear in
    // the first report about the new one.
    TakeSoundCallCount();
    DirectSoundEnumerateA(LogSoundDevice, nullptr);

    hr = s_pfnCreate ? s_pfnCreate(nullptr, &g_pDS, nullptr) : DirectSoundCreate8(nullptr, &g_pDS, nullptr);
    if (FAILED(hr))
    {
        g_pDS = nullptr;
        LogPrintf(&g_MainLog, "  InitDirectSound error: DirectSoundCreate8 returned %s\n", DXGetErrorString(hr));
        return hr;
    }

    DSCAPS caps;
    // Works only now that g_pDS is set and the gone flag is cleared; otherwise it would return
    // zeroed caps. The copy kept in s_DeviceCaps later limits the frequencies sounds may ask for.
    GetSoundDeviceBufferCaps(caps);
    s_DeviceCaps = caps;
    LogDeviceCaps(s_DeviceCaps);
    LogPrintf(&g_MainLog, "%s\n", GetSoundDeviceSpeakerConfig().c_str());

    // DirectSound accepts SetFormat on the primary buffer only from the priority level upwards.
    hr = g_pDS->SetCooperativeLevel(hWnd, DSSCL_PRIORITY);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "  InitDirectSound error: SetCooperativeLevel returned %s\n", DXGetErrorString(hr));
        return hr;
    }

    DSBUFFERDESC desc;
    // A primary buffer must be described with zero bytes and no format, which the clearing
    // provides; its format is set separately further down.
    std::memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
                  DXGetErrorString(hr));
        // Some drivers give no volume control on the primary buffer; music still plays without it.
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
        if (FAILED(hr))
        {
            g_pDSBPrimary = nullptr;
            LogPrintf(&g_MainLog, "  InitDirectSound error: CreateSoundBuffer returned %s\n", DXGetErrorString(hr));
            return hr;
        }
    }

    // The listener is another interface of the primary buffer and holds its own reference, so it
    // needs a release of its own.
    hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&g_pDSListener));
    if (FAILED(hr))
    {
        g_pDSListener = nullptr;
        LogPrintf(&g_MainLog, "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                  DXGetErrorString(hr));
        return hr;
    }
    s_ListenerParams.dwSize = sizeof(DS3DLISTENER);
    // Fills in the listener's current values, because SetListenerParameters sends the whole
    // structure and would otherwise overwrite the distance and rolloff factors with zeros. It also
    // replaces factors remembered from an earlier device.
    g_pDSListener->GetAllParameters(&s_ListenerParams);
    g_ListenerPosition[0] = g_ListenerPosition[1] = g_ListenerPosition[2] = 0.0f;

    WAVEFORMATEX format;
    std::memset(&format, 0, sizeof(format));
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    // Two channels of 16 bits make 4 bytes a frame, and 44100 frames of 4 bytes make 176400 bytes
    // a second. The three fields must agree or the format is refused.
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    hr = g_pDSBPrimary->SetFormat(&format);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "  InitDirectSound error: SetFormat returned %s\n", DXGetErrorString(hr));
        return hr;
    }
    // Zero is DirectSound's full volume, so it is what an unmute uses if the buffer has no volume
    // control and GetVolume fails.
    s_PrimaryVolume = 0;
    g_pDSBPrimary->GetVolume(&s_PrimaryVolume);
    s_bPrimaryMuted = false;
    return S_OK;
}

// Can be called without a successful opening or twice in a row, since null pointers are skipped
// and the COM count is then zero. The device goes after the interfaces made from it, and COM after
// the device.
int ReleaseDirectSound()
{
    RestorePrimaryVolume();
    LogPrintf(&g_MainLog, " Release g_pDSBPrimary\n");
    ReleaseGlobal(g_pDSBPrimary);
    LogPrintf(&g_MainLog, " Release g_pDSListener\n");
    ReleaseGlobal(g_pDSListener);
    LogPrintf(&g_MainLog, " Release g_pDS\n");
    ReleaseGlobal(g_pDS);
    // Only what InitDirectSound initialised: a release without an opening must not undo someone else's COM.
    for (; s_ComInitialisations > 0; --s_ComInitialisations)
        CoUninitialize();
    return 0;
}

// Writes into the caller's structure and returns a reference to that same structure. With no
// usable device, or after a failed call, it holds zeros apart from dwSize.
DSCAPS& GetSoundDeviceBufferCaps(DSCAPS& caps)
{
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(DSCAPS);
    if (g_pDS && !IsSoundDeviceGone())
    {
        HRESULT hr = g_pDS->GetCaps(&caps);
        if (FAILED(hr))
        {
            LogPrintf(&g_MainLog, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", DXGetErrorString(hr));
            // A failed call may have written some fields, so the structure is cleared again.
            std::memset(&caps, 0, sizeof(caps));
            caps.dwSize = sizeof(DSCAPS);
        }
    }
    return caps;
}

const DSCAPS& GetSoundDeviceCaps()
{
    return s_DeviceCaps;
}

// The arrangement sits in the low byte and the speaker angle in bits 16 to 23. For example
// 0x00140004 is stereo (4) with an angle of 20 degrees (0x14). Only stereo looks at the angle.
std::string DescribeSpeakerConfig(DWORD config)
{
    switch (DSSPEAKER_CONFIG(config))
    {
    case DSSPEAKER_DIRECTOUT:
        return "The audio is passed through directly, without being configured for speakers.";
    case DSSPEAKER_HEADPHONE:
        return "The audio is played through headphones.";
    case DSSPEAKER_MONO:
        return "The audio is played through a single speaker.";
    case DSSPEAKER_QUAD:
        return "The audio is played through quadraphonic speakers.";
    case DSSPEAKER_STEREO: {
        std::string text = "The audio is played through stereo speakers.\n";
        switch (DSSPEAKER_GEOMETRY(config))
        {
        case DSSPEAKER_GEOMETRY_WIDE:
            text += "The speakers are directed over an arc of 20 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_NARROW:
            text += "The speakers are directed over an arc of 10 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_MIN:
            text += "The speakers are directed over an arc of 5 degrees.";
            break;
        case DSSPEAKER_GEOMETRY_MAX:
            text += "The speakers are directed over an arc of 180 degrees.";
            break;
        // An angle without a name leaves just the first sentence, with its line feed at the end.
        default:
            break;
        }
        return text;
    }
    case DSSPEAKER_SURROUND:
        return "The audio is played through surround speakers.";
    case DSSPEAKER_5POINT1:
        return "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.";
    case DSSPEAKER_7POINT1:
        return "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.";
    default:
        return "unknown speaker config";
    }
}

std::string GetSoundDeviceSpeakerConfig()
{
    if (!g_pDS || IsSoundDeviceGone())
        return "unknown speaker config";
    DWORD config = 0;
    HRESULT hr = g_pDS->GetSpeakerConfig(&config);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n",
                  DXGetErrorString(hr));
        return "unknown speaker config";
    }
    return DescribeSpeakerConfig(config);
}

// Without a listener nothing is stored and E_FAIL comes back. With a device that is gone the
// factor is stored and kSoundDeviceGone comes back.
HRESULT SetDistanceFactor(float factor)
{
    if (!g_pDSListener)
        return E_FAIL;
    // SetListenerParameters sends the whole structure, so a factor given only to the listener
    // would be undone by the next listener update.
    s_ListenerParams.flDistanceFactor = factor;
    if (IsSoundDeviceGone())
        return kSoundDeviceGone;
    HRESULT hr = g_pDSListener->SetDistanceFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(&g_MainLog, "  SetDistanceFactor error: SetDistanceFactor returned %s\n", DXGetErrorString(hr));
    return hr;
}

HRESULT SetRolloffFactor(float factor)
{
    if (!g_pDSListener)
        return E_FAIL;
    // Remembered for the same reason as the distance factor: the next full update of the listener
    // sends it again.
    s_ListenerParams.flRolloffFactor = factor;
    if (IsSoundDeviceGone())
        return kSoundDeviceGone;
    HRESULT hr = g_pDSListener->SetRolloffFactor(factor, DS3D_IMMEDIATE);
    if (FAILED(hr))
        LogPrintf(&g_MainLog, "  SetRolloffFactor error: SetRolloffFactor returned %s\n", DXGetErrorString(hr));
    return hr;
}

// Asks the listener and not the remembered parameters; 0 means that it could not be read.
float GetDistanceFactor()
{
    if (!g_pDSListener || IsSoundDeviceGone())
        return 0.0f;
    float factor = 0.0f;
    HRESULT hr = g_pDSListener->GetDistanceFactor(&factor);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "  GetDistanceFactor error: GetDistanceFactor returned %s\n", DXGetErrorString(hr));
        return 0.0f;
    }
    return factor;
}

const DS3DLISTENER& GetListenerParameters()
{
    return s_ListenerParams;
}

HRESULT SetListenerParameters(const float position[3], const float velocity[3], const float front[3],
                              const float top[3], float dopplerFactor)
{
    // Stored before any check, so distances to sounds can be worked out even without a listener.
    for (int i = 0; i < 3; ++i)
        g_ListenerPosition[i] = position[i];
    s_ListenerParams.dwSize = sizeof(DS3DLISTENER);
    s_ListenerParams.vPosition = SwapYZ(position);
    s_ListenerParams.vVelocity = SwapYZ(velocity);
    s_ListenerParams.vOrientFront = SwapYZ(front);
    s_ListenerParams.vOrientTop = SwapYZ(top);
    s_ListenerParams.flDopplerFactor = dopplerFactor;
    if (!g_pDSListener)
        return E_FAIL;
    // Every frame moves the listener: a device that is gone only has it remembered.
    if (IsSoundDeviceGone())
        return kSoundDeviceGone;
    return g_pDSListener->SetAllParameters(&s_ListenerParams, DS3D_IMMEDIATE);
}

// The first call silences the primary buffer and the next brings back the volume read at opening.
// Without a primary buffer the flag stays as it is.
void ToggleMutePrimary()
{
    if (!g_pDSBPrimary)
        return;
    // A device that is gone keeps the mute as asked, unapplied: it is never called again.
    const bool reachable = !IsSoundDeviceGone();
    if (s_bPrimaryMuted)
    {
        if (reachable)
            g_pDSBPrimary->SetVolume(s_PrimaryVolume);
        s_bPrimaryMuted = false;
    }
    else
    {
        if (reachable)
            g_pDSBPrimary->SetVolume(DSBVOLUME_MIN);
        s_bPrimaryMuted = true;
    }
}

bool IsPrimaryMuted()
{
    return s_bPrimaryMuted;
}

// Safe to call from several threads, because the whole update is one atomic addition.
void CountSoundCall(HRESULT result)
{
    s_Calls.fetch_add(FAILED(result) ? kOneFailedCall : kOneCall);
}

// Empties the counters, so two readers would share the calls between them. A word with 2 in the
// high half and 5 in the low half reports 5 made and 2 failed.
SoundCallCount TakeSoundCallCount()
{
    const uint64_t calls = s_Calls.exchange(0);
    SoundCallCount count;
    count.made = static_cast<unsigned>(calls & 0xFFFFFFFFu);
    count.failed = static_cast<unsigned>(calls >> 32);
    // Holds failed at or below made even if the low half should overflow into the high one.
    if (count.failed > count.made)
        count.failed = count.made;
    // While a ring stands, the report is all failure: 5 made with 2 failed becomes 5 and 5. With
    // no calls it becomes 1 and 1, so the trouble shows even when nothing was called.
    if (s_StandingRings.load() > 0)
    {
        if (count.made == 0)
            count.made = 1;
        count.failed = count.made;
    }
    return count;
}

// Each true must later be matched by exactly one false from the same ring; repeating either would
// put the count out of step.
void SetSoundRingStanding(bool standing)
{
    if (standing)
        ++s_StandingRings;
    else
        --s_StandingRings;
}

bool IsSoundRingStanding()
{
    return s_StandingRings.load() > 0;
}

void SetSoundDeviceGone()
{
    s_bDeviceGone = true;
}

bool IsSoundDeviceGone()
{
    return s_bDeviceGone;
}

// Hands out the pointer without adding a reference, so the caller must not release it.
IDirectSound8* GetDirectSound()
{
    return g_pDS;
}

int PercentToVolume(int percent)
{
    // Past either end the volume is the end's: a volume scaled by a factor below 0 or above 1 would give the log
    // of a negative number, or a gain DirectSound refuses.
    if (percent <= 0)
        return DSBVOLUME_MIN;
    if (percent >= 100)
        return DSBVOLUME_MAX;
    // Uses 5000 times the base 10 logarithm of the fraction: 50 gives -1505, 10 gives -5000, and 1
    // lands on the minimum of -10000. Adding a half before floor rounds to the nearest value below
    // zero too, where a plain cast would round towards zero.
    return static_cast<int>(std::floor(5000.0f * std::log10(static_cast<float>(percent) * 0.01f) + 0.5f));
}

// Inverse of PercentToVolume, with 0.0002 being 1/5000: -1505 gives 50 again. The minimum is
// picked out first because the formula would turn -10000 into 1 and not into silence.
int VolumeToPercent(int volume)
{
    if (volume == DSBVOLUME_MIN)
        return 0;
    return static_cast<int>(std::floor(100.0f * std::pow(10.0f, static_cast<float>(volume) * 0.0002f) + 0.5f));
}
