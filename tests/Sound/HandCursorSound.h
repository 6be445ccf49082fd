#pragma once
// A real secondary buffer whose play cursor the test moves by hand. The buffer itself plays as any other, but the
// cursor it reports, and every position set on it, are the test's; the test can also make the query fail, and
// counts the queries made from threads other than its own, so that it can wait for the passes of a stream's own
// thread. Handed out by a device stand-in over the real device.
#include "ForwardingSound.h"

#include <atomic>
#include <functional>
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

    // While set, these calls return it and do nothing.
    std::atomic<HRESULT> lockFailure{S_OK};
    std::atomic<HRESULT> playFailure{S_OK};
    std::atomic<HRESULT> stopFailure{S_OK};
    std::atomic<HRESULT> volumeFailure{S_OK};
    // A lost buffer answers DSERR_BUFFERLOST to every call until a Restore that restoreFailure does not refuse.
    std::atomic<bool> lost{false};
    std::atomic<HRESULT> restoreFailure{S_OK};
    std::atomic<unsigned> restores{0};
    // Every call refused by one of the failures above.
    std::atomic<unsigned> refused{0};
    // Runs once, inside the next query from a thread other than the test's, after the cursor it answers was read.
    void InNextRead(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> guard(lock);
        inRead = std::move(hook);
    }
    std::function<void()> TakeReadHook()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::function<void()> hook;
        hook.swap(inRead);
        return hook;
    }
    // The failure a call meets: the loss first, then its own.
    HRESULT Refusal(HRESULT own)
    {
        const HRESULT hr = lost ? DSERR_BUFFERLOST : own;
        if (FAILED(hr))
            ++refused;
        return hr;
    }

  private:
    std::function<void()> inRead;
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
        const bool other = GetCurrentThreadId() != m_pHand->testThread;
        if (other)
            ++m_pHand->otherQueries;
        const HRESULT failure = m_pHand->Refusal(m_pHand->failure);
        if (FAILED(failure))
            return failure;
        const DWORD cursor = m_pHand->Get();
        if (play)
            *play = cursor;
        if (write)
            *write = cursor;
        if (other)
        {
            if (std::function<void()> hook = m_pHand->TakeReadHook())
                hook();
        }
        return DS_OK;
    }
    HRESULT WINAPI SetCurrentPosition(DWORD position) override
    {
        const HRESULT refusal = m_pHand->Refusal(S_OK);
        if (FAILED(refusal))
            return refusal;
        const HRESULT hr = ForwardingBuffer::SetCurrentPosition(position);
        if (SUCCEEDED(hr))
            m_pHand->Set(position);
        return hr;
    }
    HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstSize, LPVOID* second, LPDWORD secondSize,
                        DWORD flags) override
    {
        const HRESULT refusal = m_pHand->Refusal(m_pHand->lockFailure);
        if (FAILED(refusal))
            return refusal;
        return ForwardingBuffer::Lock(offset, bytes, first, firstSize, second, secondSize, flags);
    }
    HRESULT WINAPI Stop() override
    {
        const HRESULT refusal = m_pHand->Refusal(m_pHand->stopFailure);
        if (FAILED(refusal))
            return refusal;
        return ForwardingBuffer::Stop();
    }
    HRESULT WINAPI SetVolume(LONG volume) override
    {
        const HRESULT refusal = m_pHand->Refusal(m_pHand->volumeFailure);
        if (FAILED(refusal))
            return refusal;
        return ForwardingBuffer::SetVolume(volume);
    }
    HRESULT WINAPI Restore() override
    {
        ++m_pHand->restores;
        const HRESULT refusal = m_pHand->restoreFailure;
        if (FAILED(refusal))
        {
            ++m_pHand->refused;
            return refusal;
        }
        m_pHand->lost = false;
        return ForwardingBuffer::Restore();
    }
    HRESULT WINAPI Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        const HRESULT refusal = m_pHand->Refusal(m_pHand->playFailure);
        if (FAILED(refusal))
            return refusal;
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
