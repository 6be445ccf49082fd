#pragma once
// A real secondary buffer whose play cursor creeps on by one sample frame at every read from a thread other than the
// test's (a ring's watch, a decoder), so that a ring over it neither stands nor runs dry, and whose volume calls and
// cursor reads fail as the test says. The reads made on one thread the test names are counted apart. Handed out by a
// device stand-in over the real device.
#include "ForwardingSound.h"

#include <atomic>
#include <memory>
#include <utility>

struct BufferScript
{
    // While set, these calls return it and do nothing.
    std::atomic<HRESULT> cursorFailure{S_OK};
    std::atomic<HRESULT> getVolumeFailure{S_OK};
    std::atomic<HRESULT> setVolumeFailure{S_OK};
    // SetVolume calls still to refuse with setVolumeFailure; below 0 it refuses for as long as that is set.
    std::atomic<int> setVolumeRefusals{-1};
    std::atomic<unsigned> setVolumeCalls{0};
    std::atomic<unsigned> setVolumeRefused{0};
    // Cursor reads in all, and those made on the named thread (none named: 0).
    std::atomic<unsigned> reads{0};
    std::atomic<DWORD> countedThread{0};
    std::atomic<unsigned> countedThreadReads{0};
    std::atomic<DWORD> cursor{0};
    const DWORD testThread = GetCurrentThreadId();
    DWORD ringSize = 0;
    DWORD frame = 4;
};

class ScriptedBuffer final : public ForwardingBuffer
{
  public:
    ScriptedBuffer(IDirectSoundBuffer* real, std::shared_ptr<BufferScript> script)
        : ForwardingBuffer(real), m_pScript(std::move(script))
    {
    }

    HRESULT WINAPI GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        ++m_pScript->reads;
        if (m_pScript->countedThread != 0 && GetCurrentThreadId() == m_pScript->countedThread)
            ++m_pScript->countedThreadReads;
        const HRESULT failure = m_pScript->cursorFailure;
        if (FAILED(failure))
            return failure;
        const DWORD ring = m_pScript->ringSize ? m_pScript->ringSize : 1;
        const DWORD step = GetCurrentThreadId() == m_pScript->testThread ? 0 : m_pScript->frame;
        const DWORD cursor = (m_pScript->cursor.fetch_add(step) + step) % ring;
        if (play)
            *play = cursor;
        if (write)
            *write = cursor;
        return DS_OK;
    }
    HRESULT WINAPI GetVolume(LPLONG volume) override
    {
        const HRESULT failure = m_pScript->getVolumeFailure;
        if (FAILED(failure))
            return failure;
        return ForwardingBuffer::GetVolume(volume);
    }
    HRESULT WINAPI SetVolume(LONG volume) override
    {
        ++m_pScript->setVolumeCalls;
        const HRESULT failure = m_pScript->setVolumeFailure;
        if (FAILED(failure) && m_pScript->setVolumeRefusals != 0)
        {
            if (m_pScript->setVolumeRefusals > 0)
                --m_pScript->setVolumeRefusals;
            ++m_pScript->setVolumeRefused;
            return failure;
        }
        return ForwardingBuffer::SetVolume(volume);
    }
    // The volume the real buffer holds, whatever the script says.
    LONG RealVolume()
    {
        LONG volume = 1;
        if (FAILED(m_pReal->GetVolume(&volume)))
            return 1;
        return volume;
    }

  private:
    std::shared_ptr<BufferScript> m_pScript;
};

// The real device, whose secondary buffers follow the script.
class ScriptedDevice final : public ForwardingDevice
{
  public:
    ScriptedDevice(IDirectSound8* real, std::shared_ptr<BufferScript> script)
        : ForwardingDevice(real), m_pScript(std::move(script))
    {
    }

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        const HRESULT hr = ForwardingDevice::CreateSoundBuffer(desc, out, outer);
        if (SUCCEEDED(hr) && !(desc->dwFlags & DSBCAPS_PRIMARYBUFFER))
        {
            m_pScript->ringSize = desc->dwBufferBytes;
            if (desc->lpwfxFormat && desc->lpwfxFormat->nBlockAlign)
                m_pScript->frame = desc->lpwfxFormat->nBlockAlign;
            *out = new ScriptedBuffer(*out, m_pScript);
        }
        return hr;
    }

    // A stand-in over the process's device, holding a reference of its own to it.
    static ScriptedDevice* OverTheDevice(std::shared_ptr<BufferScript> script)
    {
        IDirectSound8* real = GetDirectSound();
        if (!real)
            return nullptr;
        real->AddRef();
        return new ScriptedDevice(real, std::move(script));
    }

  private:
    std::shared_ptr<BufferScript> m_pScript;
};
