// The quiet probe of the default sound output: a device and a silent buffer of its own, played, the cursor read,
// and all released.
#include "Engine/SoundOutputProbe.h"

#include <wrl/client.h>

#include <cstring>

using Microsoft::WRL::ComPtr;

namespace
{
constexpr DWORD kProbeRate = 44100;
constexpr WORD kProbeChannels = 2;
constexpr WORD kProbeBits = 16;
constexpr DWORD kProbeBytesPerSecond = kProbeRate * kProbeChannels * kProbeBits / 8;
// A quarter of a second: longer than the whole wait, so a cursor that moves cannot come round to where it was.
constexpr DWORD kProbeBufferBytes = kProbeBytesPerSecond / 4;

// Zeros are silence in 16-bit PCM; a new buffer's contents are not promised to be.
bool FillWithSilence(IDirectSoundBuffer* buffer)
{
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstSize = 0;
    DWORD secondSize = 0;
    if (FAILED(buffer->Lock(0, 0, &first, &firstSize, &second, &secondSize, DSBLOCK_ENTIREBUFFER)))
        return false;
    if (first)
        std::memset(first, 0, firstSize);
    if (second)
        std::memset(second, 0, secondSize);
    return SUCCEEDED(buffer->Unlock(first, firstSize, second, secondSize));
}
} // namespace

bool ProbeSoundOutput(HWND window, DirectSoundCreateFunction create)
{
    ComPtr<IDirectSound8> device;
    const HRESULT made = (create ? create : &DirectSoundCreate8)(nullptr, device.GetAddressOf(), nullptr);
    if (FAILED(made) || !device)
        return false;
    // Normal co-operation: the probe must not change the output's format under other programs.
    if (FAILED(device->SetCooperativeLevel(window ? window : GetDesktopWindow(), DSSCL_NORMAL)))
        return false;

    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = kProbeChannels;
    format.nSamplesPerSec = kProbeRate;
    format.wBitsPerSample = kProbeBits;
    format.nBlockAlign = static_cast<WORD>(kProbeChannels * kProbeBits / 8);
    format.nAvgBytesPerSec = kProbeBytesPerSecond;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    // The wallpaper's window never has the focus.
    desc.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = kProbeBufferBytes;
    desc.lpwfxFormat = &format;
    ComPtr<IDirectSoundBuffer> buffer;
    if (FAILED(device->CreateSoundBuffer(&desc, buffer.GetAddressOf(), nullptr)) || !buffer)
        return false;
    if (!FillWithSilence(buffer.Get()))
        return false;
    if (FAILED(buffer->Play(0, 0, DSBPLAY_LOOPING)))
        return false;

    bool plays = false;
    DWORD first = 0;
    if (SUCCEEDED(buffer->GetCurrentPosition(&first, nullptr)))
    {
        for (unsigned read = 0; read < kSoundProbeRereads && !plays; ++read)
        {
            Sleep(kSoundProbeRereadMs);
            DWORD now = 0;
            if (FAILED(buffer->GetCurrentPosition(&now, nullptr)))
                break;
            plays = now != first;
        }
    }
    buffer->Stop();
    return plays;
}
