#pragma once
// Stand-ins for the real sound device and its buffers that pass every call on to the real object, so that a test
// overrides only the calls it changes, counts or records.
#include "Engine/SoundDevice.h"

#include <atomic>

// A real object behind a reference count of its own; the real object goes with the last Release.
template <class Interface> class ForwardingObject : public Interface
{
  public:
    explicit ForwardingObject(Interface* real) : m_pReal(real) {}

    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override { return m_pReal->QueryInterface(riid, out); }
    ULONG WINAPI AddRef() override { return ++m_Refs; }
    ULONG WINAPI Release() override
    {
        const ULONG refs = --m_Refs;
        if (refs == 0 && MayDestroy())
        {
            m_pReal->Release();
            delete this;
        }
        return refs;
    }

  protected:
    // Runs after the real object has been released.
    virtual ~ForwardingObject() = default;

    // Asked when the last reference has gone; false keeps both this and the real object alive.
    virtual bool MayDestroy() { return true; }

    Interface* m_pReal;

  private:
    std::atomic<ULONG> m_Refs{1};
};

// A real buffer passing every call on.
class ForwardingBuffer : public ForwardingObject<IDirectSoundBuffer>
{
  public:
    explicit ForwardingBuffer(IDirectSoundBuffer* real) : ForwardingObject(real) {}

    HRESULT WINAPI GetCaps(LPDSBCAPS caps) override { return m_pReal->GetCaps(caps); }
    HRESULT WINAPI GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        return m_pReal->GetCurrentPosition(play, write);
    }
    HRESULT WINAPI GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override
    {
        return m_pReal->GetFormat(format, size, written);
    }
    HRESULT WINAPI GetVolume(LPLONG volume) override { return m_pReal->GetVolume(volume); }
    HRESULT WINAPI GetPan(LPLONG pan) override { return m_pReal->GetPan(pan); }
    HRESULT WINAPI GetFrequency(LPDWORD frequency) override { return m_pReal->GetFrequency(frequency); }
    HRESULT WINAPI GetStatus(LPDWORD status) override { return m_pReal->GetStatus(status); }
    HRESULT WINAPI Initialize(LPDIRECTSOUND device, LPCDSBUFFERDESC desc) override
    {
        return m_pReal->Initialize(device, desc);
    }
    HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstSize, LPVOID* second, LPDWORD secondSize,
                        DWORD flags) override
    {
        return m_pReal->Lock(offset, bytes, first, firstSize, second, secondSize, flags);
    }
    HRESULT WINAPI Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        return m_pReal->Play(reserved, priority, flags);
    }
    HRESULT WINAPI SetCurrentPosition(DWORD position) override { return m_pReal->SetCurrentPosition(position); }
    HRESULT WINAPI SetFormat(LPCWAVEFORMATEX format) override { return m_pReal->SetFormat(format); }
    HRESULT WINAPI SetVolume(LONG volume) override { return m_pReal->SetVolume(volume); }
    HRESULT WINAPI SetPan(LONG pan) override { return m_pReal->SetPan(pan); }
    HRESULT WINAPI SetFrequency(DWORD frequency) override { return m_pReal->SetFrequency(frequency); }
    HRESULT WINAPI Stop() override { return m_pReal->Stop(); }
    HRESULT WINAPI Unlock(LPVOID first, DWORD firstSize, LPVOID second, DWORD secondSize) override
    {
        return m_pReal->Unlock(first, firstSize, second, secondSize);
    }
    HRESULT WINAPI Restore() override { return m_pReal->Restore(); }
};

// The real device passing every call on; a test overrides CreateSoundBuffer to hand out buffers of its own.
class ForwardingDevice : public ForwardingObject<IDirectSound8>
{
  public:
    explicit ForwardingDevice(IDirectSound8* real) : ForwardingObject(real) {}

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        return m_pReal->CreateSoundBuffer(desc, out, outer);
    }
    HRESULT WINAPI GetCaps(LPDSCAPS caps) override { return m_pReal->GetCaps(caps); }
    HRESULT WINAPI DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER in, LPDIRECTSOUNDBUFFER* out) override
    {
        return m_pReal->DuplicateSoundBuffer(in, out);
    }
    HRESULT WINAPI SetCooperativeLevel(HWND window, DWORD level) override
    {
        return m_pReal->SetCooperativeLevel(window, level);
    }
    HRESULT WINAPI Compact() override { return m_pReal->Compact(); }
    HRESULT WINAPI GetSpeakerConfig(LPDWORD config) override { return m_pReal->GetSpeakerConfig(config); }
    HRESULT WINAPI SetSpeakerConfig(DWORD config) override { return m_pReal->SetSpeakerConfig(config); }
    HRESULT WINAPI Initialize(LPCGUID guid) override { return m_pReal->Initialize(guid); }
    HRESULT WINAPI VerifyCertification(LPDWORD certified) override { return m_pReal->VerifyCertification(certified); }

    // Opens the real device and hands it out inside a Device: what SetDirectSoundCreateFunction takes.
    template <class Device> static HRESULT WINAPI Create(LPCGUID guid, IDirectSound8** out, IUnknown* outer)
    {
        IDirectSound8* real = nullptr;
        HRESULT hr = DirectSoundCreate8(guid, &real, outer);
        if (FAILED(hr))
            return hr;
        *out = new Device(real);
        return hr;
    }
};
