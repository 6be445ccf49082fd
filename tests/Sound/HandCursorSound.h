#pragma once
// A real secondary buffer whose play cursor the test moves by hand. The buffer itself plays as any other, but the
// cursor it reports, and every position set on it, are the test's; the test can also make the query fail, and
// counts the queries made from threads other than its own, so that it can wait for the passes of a stream's own
// thread. Handed out by a device stand-in over the real device.
#include "ForwardingSound.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct HandCursor
{
    void Move(DWORD bytes)
    {
        std::lock_guard<std::mutex> guard(lock);
        cursor = ringSize ? (cursor + bytes) % ringSize : cursor;
    }
    void Set(DWORD at)
    {
        std::lock_guard<std::mutex> guard(lock);
        cursor = at;
    }
    DWORD Get()
    {
        std::lock_guard<std::mutex> guard(lock);
        return cursor;
    }
    size_t Plays()
    {
        std::lock_guard<std::mutex> guard(lock);
        return plays.size();
    }

    std::mutex lock;
    DWORD cursor = 0;
    DWORD ringSize = 0;
    // Where the cursor stood at each play of the buffer.
    std::vector<DWORD> plays;
    // While failing, every query returns this.
    std::atomic<HRESULT> failure{S_OK};
    const DWORD testThread = GetCurrentThreadId();
    std::atomic<unsigned> otherQueries{0};
};

class HandCursorBuffer final : public ForwardingBuffer
{
  public:
    HandCursorBuffer(IDirectSoundBuffer* real, std::shared_ptr<HandCursor> hand, DWORD ringSize)
        : ForwardingBuffer(real), m_pHand(std::move(hand))
    {
        std::lock_guard<std::mutex> guard(m_pHand->lock);
        m_pHand->ringSize = ringSize;
        m_pHand->cursor = 0;
    }

    HRESULT WINAPI GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        if (GetCurrentThreadId() != m_pHand->testThread)
            ++m_pHand->otherQueries;
        const HRESULT failure = m_pHand->failure;
        if (FAILED(failure))
            return failure;
        const DWORD cursor = m_pHand->Get();
        if (play)
            *play = cursor;
        if (write)
            *write = cursor;
        return DS_OK;
    }
    HRESULT WINAPI SetCurrentPosition(DWORD position) override
    {
        const HRESULT hr = ForwardingBuffer::SetCurrentPosition(position);
        if (SUCCEEDED(hr))
            m_pHand->Set(position);
        return hr;
    }
    HRESULT WINAPI Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        {
            std::lock_guard<std::mutex> guard(m_pHand->lock);
            m_pHand->plays.push_back(m_pHand->cursor);
        }
        return ForwardingBuffer::Play(reserved, priority, flags);
    }

  private:
    std::shared_ptr<HandCursor> m_pHand;
};

// The real device, whose secondary buffers report the hand's cursor.
class HandCursorDevice final : public ForwardingDevice
{
  public:
    HandCursorDevice(IDirectSound8* real, std::shared_ptr<HandCursor> hand)
        : ForwardingDevice(real), m_pHand(std::move(hand))
    {
    }

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        const HRESULT hr = ForwardingDevice::CreateSoundBuffer(desc, out, outer);
        if (SUCCEEDED(hr) && !(desc->dwFlags & DSBCAPS_PRIMARYBUFFER))
            *out = new HandCursorBuffer(*out, m_pHand, desc->dwBufferBytes);
        return hr;
    }

    // A stand-in over the process's device, holding a reference of its own to it.
    static HandCursorDevice* OverTheDevice(std::shared_ptr<HandCursor> hand)
    {
        IDirectSound8* real = GetDirectSound();
        if (!real)
            return nullptr;
        real->AddRef();
        return new HandCursorDevice(real, std::move(hand));
    }

  private:
    std::shared_ptr<HandCursor> m_pHand;
};
