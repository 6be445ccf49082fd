/*
 * Wraps COM sound objects so that a call on the wrapper ends in the real object. ForwardingObject
 * holds the real pointer, a reference count and two hooks, Called and MayDestroy; the classes
 * derived from it add the methods of one interface each, which run Called and then hand arguments
 * and result through unchanged. A test derives from one of these and overrides a method or a hook.
 * ForwardingDevice::Create is the way in: a derived device handed out there can wrap the buffers
 * it creates in turn.
 */
#pragma once
// Stand-ins for the real sound device and its buffers that pass every call on to the real object, so that a test
// overrides only the calls it changes, counts or records.
#include "Engine/SoundDevice.h"

#include <atomic>

// A real object behind a reference count of its own; the real object goes with the last Release.
template <class Interface> class ForwardingObject : public Interface
{
  public:
    // Takes over the caller's reference to real without an AddRef; the last Release gives it back,
    // so the caller must not release real itself.
    explicit ForwardingObject(Interface* real) : m_pReal(real) {}

    // The pointer that comes back is the real object's: calls made through it pass by this wrapper
    // and its hooks, and its reference counts on the real object. A test that wants to see those
    // calls overrides this method and wraps the result.
    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override
    {
        Called();
        return m_pReal->QueryInterface(riid, out);
    }
    // Counts on the wrapper only: however many references are taken here, the real object sees
    // just the one the wrapper holds.
    ULONG WINAPI AddRef() override { return ++m_Refs; }
    ULONG WINAPI Release() override
    {
        // The result of this very decrement is kept in a local: two threads releasing at once
        // cannot both see 0, and the return at the end touches no member of an object already
        // deleted.
        const ULONG refs = --m_Refs;
        // The hook is asked only at 0: with two references the first Release returns 1 and skips
        // it. After a refusal the count stays at 0 while the object lives on.
        if (refs == 0 && MayDestroy())
        {
            // The real object is given up before the destructors run, so a derived destructor must
            // not call through m_pReal.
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
    // Runs before every call passed on but the reference counts.
    virtual void Called() {}

    // Holds one reference from construction to the last Release. A derived class can call through
    // it to reach the real object without running Called.
    Interface* m_pReal;

  private:
    // Starts at 1 for whoever creates the wrapper, so no AddRef follows the new. Atomic because
    // references may be taken and dropped on different threads.
    std::atomic<ULONG> m_Refs{1};
};

// A real buffer passing every call on.
class ForwardingBuffer : public ForwardingObject<IDirectSoundBuffer>
{
  public:
    // An override that still wants the real effect calls the ForwardingBuffer version, which also
    // runs Called; one that answers by itself leaves out both.
    explicit ForwardingBuffer(IDirectSoundBuffer* real) : ForwardingObject(real) {}

    HRESULT WINAPI GetCaps(LPDSBCAPS caps) override
    {
        Called();
        return m_pReal->GetCaps(caps);
    }
    // Overriding this alone lets a test decide which cursor a ring sees, while its writes and
    // plays still reach the real buffer.
    HRESULT WINAPI GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        Called();
        return m_pReal->GetCurrentPosition(play, write);
    }
    HRESULT WINAPI GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override
    {
        Called();
        return m_pReal->GetFormat(format, size, written);
    }
    HRESULT WINAPI GetVolume(LPLONG volume) override
    {
        Called();
        return m_pReal->GetVolume(volume);
    }
    HRESULT WINAPI GetPan(LPLONG pan) override
    {
        Called();
        return m_pReal->GetPan(pan);
    }
    HRESULT WINAPI GetFrequency(LPDWORD frequency) override
    {
        Called();
        return m_pReal->GetFrequency(frequency);
    }
    HRESULT WINAPI GetStatus(LPDWORD status) override
    {
        Called();
        return m_pReal->GetStatus(status);
    }
    HRESULT WINAPI Initialize(LPDIRECTSOUND device, LPCDSBUFFERDESC desc) override
    {
        Called();
        return m_pReal->Initialize(device, desc);
    }
    // The regions point straight into the real buffer's memory, so what the caller writes there
    // passes through no method of this class. A range that runs over the end comes back in two
    // parts: 60000 bytes at offset 500000 of a 529200-byte buffer give 29200 and 30800.
    HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstSize, LPVOID* second, LPDWORD secondSize,
                        DWORD flags) override
    {
        Called();
        return m_pReal->Lock(offset, bytes, first, firstSize, second, secondSize, flags);
    }
    HRESULT WINAPI Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        Called();
        return m_pReal->Play(reserved, priority, flags);
    }
    HRESULT WINAPI SetCurrentPosition(DWORD position) override
    {
        Called();
        return m_pReal->SetCurrentPosition(position);
    }
    HRESULT WINAPI SetFormat(LPCWAVEFORMATEX format) override
    {
        Called();
        return m_pReal->SetFormat(format);
    }
    HRESULT WINAPI SetVolume(LONG volume) override
    {
        Called();
        return m_pReal->SetVolume(volume);
    }
    HRESULT WINAPI SetPan(LONG pan) override
    {
        Called();
        return m_pReal->SetPan(pan);
    }
    HRESULT WINAPI SetFrequency(DWORD frequency) override
    {
        Called();
        return m_pReal->SetFrequency(frequency);
    }
    HRESULT WINAPI Stop() override
    {
        Called();
        return m_pReal->Stop();
    }
    // Needs the pointers that Lock gave out. They are the real buffer's own, so they go back as
    // they are; an override of Lock that hands out other memory has to override this too.
    HRESULT WINAPI Unlock(LPVOID first, DWORD firstSize, LPVOID second, DWORD secondSize) override
    {
        Called();
        return m_pReal->Unlock(first, firstSize, second, secondSize);
    }
    HRESULT WINAPI Restore() override
    {
        Called();
        return m_pReal->Restore();
    }
};

// A real 3-D listener passing every call on.
class ForwardingListener : public ForwardingObject<IDirectSound3DListener>
{
  public:
    explicit ForwardingListener(IDirectSound3DListener* real) : ForwardingObject(real) {}

    HRESULT WINAPI GetAllParameters(LPDS3DLISTENER parameters) override
    {
        Called();
        return m_pReal->GetAllParameters(parameters);
    }
    HRESULT WINAPI GetDistanceFactor(LPD3DVALUE factor) override
    {
        Called();
        return m_pReal->GetDistanceFactor(factor);
    }
    HRESULT WINAPI GetDopplerFactor(LPD3DVALUE factor) override
    {
        Called();
        return m_pReal->GetDopplerFactor(factor);
    }
    HRESULT WINAPI GetOrientation(LPD3DVECTOR front, LPD3DVECTOR top) override
    {
        Called();
        return m_pReal->GetOrientation(front, top);
    }
    HRESULT WINAPI GetPosition(LPD3DVECTOR position) override
    {
        Called();
        return m_pReal->GetPosition(position);
    }
    HRESULT WINAPI GetRolloffFactor(LPD3DVALUE factor) override
    {
        Called();
        return m_pReal->GetRolloffFactor(factor);
    }
    HRESULT WINAPI GetVelocity(LPD3DVECTOR velocity) override
    {
        Called();
        return m_pReal->GetVelocity(velocity);
    }
    // In this and the setters below, apply goes on as given: a deferred setting waits in the real
    // listener, and the wrapper keeps no copy of it.
    HRESULT WINAPI SetAllParameters(LPCDS3DLISTENER parameters, DWORD apply) override
    {
        Called();
        return m_pReal->SetAllParameters(parameters, apply);
    }
    HRESULT WINAPI SetDistanceFactor(D3DVALUE factor, DWORD apply) override
    {
        Called();
        return m_pReal->SetDistanceFactor(factor, apply);
    }
    HRESULT WINAPI SetDopplerFactor(D3DVALUE factor, DWORD apply) override
    {
        Called();
        return m_pReal->SetDopplerFactor(factor, apply);
    }
    HRESULT WINAPI SetOrientation(D3DVALUE xFront, D3DVALUE yFront, D3DVALUE zFront, D3DVALUE xTop, D3DVALUE yTop,
                                  D3DVALUE zTop, DWORD apply) override
    {
        Called();
        return m_pReal->SetOrientation(xFront, yFront, zFront, xTop, yTop, zTop, apply);
    }
    HRESULT WINAPI SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        Called();
        return m_pReal->SetPosition(x, y, z, apply);
    }
    HRESULT WINAPI SetRolloffFactor(D3DVALUE factor, DWORD apply) override
    {
        Called();
        return m_pReal->SetRolloffFactor(factor, apply);
    }
    HRESULT WINAPI SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        Called();
        return m_pReal->SetVelocity(x, y, z, apply);
    }
    // Puts the deferred settings of the 3-D buffers into effect as well as the listener's, so one
    // call here can stand for many setters called before it.
    HRESULT WINAPI CommitDeferredSettings() override
    {
        Called();
        return m_pReal->CommitDeferredSettings();
    }
};

// A real 3-D buffer passing every call on.
class Forwarding3DBuffer : public ForwardingObject<IDirectSound3DBuffer>
{
  public:
    // The 3-D side of a sound buffer is got through QueryInterface, which in ForwardingBuffer
    // answers with the real interface. This wrapper therefore comes into play only where a test
    // creates one itself.
    explicit Forwarding3DBuffer(IDirectSound3DBuffer* real) : ForwardingObject(real) {}

    HRESULT WINAPI GetAllParameters(LPDS3DBUFFER parameters) override
    {
        Called();
        return m_pReal->GetAllParameters(parameters);
    }
    HRESULT WINAPI GetConeAngles(LPDWORD inside, LPDWORD outside) override
    {
        Called();
        return m_pReal->GetConeAngles(inside, outside);
    }
    HRESULT WINAPI GetConeOrientation(LPD3DVECTOR orientation) override
    {
        Called();
        return m_pReal->GetConeOrientation(orientation);
    }
    HRESULT WINAPI GetConeOutsideVolume(LPLONG volume) override
    {
        Called();
        return m_pReal->GetConeOutsideVolume(volume);
    }
    HRESULT WINAPI GetMaxDistance(LPD3DVALUE distance) override
    {
        Called();
        return m_pReal->GetMaxDistance(distance);
    }
    HRESULT WINAPI GetMinDistance(LPD3DVALUE distance) override
    {
        Called();
        return m_pReal->GetMinDistance(distance);
    }
    HRESULT WINAPI GetMode(LPDWORD mode) override
    {
        Called();
        return m_pReal->GetMode(mode);
    }
    HRESULT WINAPI GetPosition(LPD3DVECTOR position) override
    {
        Called();
        return m_pReal->GetPosition(position);
    }
    HRESULT WINAPI GetVelocity(LPD3DVECTOR velocity) override
    {
        Called();
        return m_pReal->GetVelocity(velocity);
    }
    // With DS3D_DEFERRED in apply the change waits until CommitDeferredSettings is called on the
    // listener; with DS3D_IMMEDIATE it takes effect at once. The same holds for the setters below.
    HRESULT WINAPI SetAllParameters(LPCDS3DBUFFER parameters, DWORD apply) override
    {
        Called();
        return m_pReal->SetAllParameters(parameters, apply);
    }
    HRESULT WINAPI SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override
    {
        Called();
        return m_pReal->SetConeAngles(inside, outside, apply);
    }
    HRESULT WINAPI SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        Called();
        return m_pReal->SetConeOrientation(x, y, z, apply);
    }
    HRESULT WINAPI SetConeOutsideVolume(LONG volume, DWORD apply) override
    {
        Called();
        return m_pReal->SetConeOutsideVolume(volume, apply);
    }
    HRESULT WINAPI SetMaxDistance(D3DVALUE distance, DWORD apply) override
    {
        Called();
        return m_pReal->SetMaxDistance(distance, apply);
    }
    HRESULT WINAPI SetMinDistance(D3DVALUE distance, DWORD apply) override
    {
        Called();
        return m_pReal->SetMinDistance(distance, apply);
    }
    HRESULT WINAPI SetMode(DWORD mode, DWORD apply) override
    {
        Called();
        return m_pReal->SetMode(mode, apply);
    }
    HRESULT WINAPI SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        Called();
        return m_pReal->SetPosition(x, y, z, apply);
    }
    HRESULT WINAPI SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        Called();
        return m_pReal->SetVelocity(x, y, z, apply);
    }
};

// The real device passing every call on; a test overrides CreateSoundBuffer to hand out buffers of its own.
class ForwardingDevice : public ForwardingObject<IDirectSound8>
{
  public:
    explicit ForwardingDevice(IDirectSound8* real) : ForwardingObject(real) {}

    // The buffer handed out here is the real one. An override can call this, check the result and
    // replace *out with a wrapper built on it: the wrapper takes over the reference the real
    // device gave, so neither AddRef nor Release is needed.
    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        Called();
        return m_pReal->CreateSoundBuffer(desc, out, outer);
    }
    HRESULT WINAPI GetCaps(LPDSCAPS caps) override
    {
        Called();
        return m_pReal->GetCaps(caps);
    }
    // Neither pointer is translated: in goes to the real device as given, and out receives the
    // real duplicate. Where buffers are wrapped, an override has to pass on the real buffer behind
    // in and wrap the duplicate.
    HRESULT WINAPI DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER in, LPDIRECTSOUNDBUFFER* out) override
    {
        Called();
        return m_pReal->DuplicateSoundBuffer(in, out);
    }
    HRESULT WINAPI SetCooperativeLevel(HWND window, DWORD level) override
    {
        Called();
        return m_pReal->SetCooperativeLevel(window, level);
    }
    HRESULT WINAPI Compact() override
    {
        Called();
        return m_pReal->Compact();
    }
    HRESULT WINAPI GetSpeakerConfig(LPDWORD config) override
    {
        Called();
        return m_pReal->GetSpeakerConfig(config);
    }
    HRESULT WINAPI SetSpeakerConfig(DWORD config) override
    {
        Called();
        return m_pReal->SetSpeakerConfig(config);
    }
    HRESULT WINAPI Initialize(LPCGUID guid) override
    {
        Called();
        return m_pReal->Initialize(guid);
    }
    HRESULT WINAPI VerifyCertification(LPDWORD certified) override
    {
        Called();
        return m_pReal->VerifyCertification(certified);
    }

    // Opens the real device and hands it out inside a Device: what SetDirectSoundCreateFunction takes.
    template <class Device> static HRESULT WINAPI Create(LPCGUID guid, IDirectSound8** out, IUnknown* outer)
    {
        IDirectSound8* real = nullptr;
        // On failure the error goes back as it came, no Device is made and *out is left untouched.
        HRESULT hr = DirectSoundCreate8(guid, &real, outer);
        if (FAILED(hr))
            return hr;
        *out = new Device(real);
        // The caller now owns the Device's one reference, and the Device owns the real device's.
        // Unless MayDestroy refuses, a single Release gives up both.
        return hr;
    }
};
