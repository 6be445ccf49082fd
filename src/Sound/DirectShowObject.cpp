#include "Engine/DirectShowObject.h"

#include "Engine/Log.h"
#include "Engine/MusicBackEndSeam.h"
#include "Engine/SoundDevice.h"

#include <vector>

namespace
{
// How long the thread waits for the end of the file before it looks at its state and stop request again.
const long kCompletionPollMs = 100;

template <class T> void ReleaseInterface(T*& pointer)
{
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}
} // namespace

DirectShowObject::DirectShowObject()
{
}

DirectShowObject::~DirectShowObject()
{
    if (IsPlaying())
        Stop();
    // The thread uses the media interfaces: it ends before they are released.
    StopThread();
    ReleaseInterfaces();
    m_State = 0;
}

void DirectShowObject::Close()
{
    StopThread();
    ReleaseInterfaces();
    m_State = 0;
}

void DirectShowObject::ReleaseInterfaces()
{
    if (m_pGraphBuilder)
        BeforeMusicStep(MusicStep::Release);
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    ReleaseInterface(m_pBasicAudio);
    ReleaseInterface(m_pMediaPosition);
    ReleaseInterface(m_pMediaEvent);
    ReleaseInterface(m_pMediaControl);
    ReleaseInterface(m_pGraphBuilder);
}

bool DirectShowObject::Init()
{
    if (m_State != 0)
        return true;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_pGraphBuilder));
    if (FAILED(hr))
    {
        m_pGraphBuilder = nullptr;
        LogPrintf(&g_MainLog, "CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", (unsigned)hr);
        return false;
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
    if (FAILED(hr))
    {
        m_pMediaControl = nullptr;
        LogPrintf(&g_MainLog, "m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n", (unsigned)hr);
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent));
    if (FAILED(hr))
    {
        m_pMediaEvent = nullptr;
        LogPrintf(&g_MainLog, "m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n", (unsigned)hr);
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&m_pMediaPosition));
    if (FAILED(hr))
    {
        m_pMediaPosition = nullptr;
        LogPrintf(&g_MainLog, "m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n", (unsigned)hr);
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_pBasicAudio));
    if (FAILED(hr))
    {
        m_pBasicAudio = nullptr;
        LogPrintf(&g_MainLog, "m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n", (unsigned)hr);
    }
    m_State = 1;
    return true;
}

bool DirectShowObject::Open(const std::string& fileName)
{
    if (!m_pGraphBuilder)
        return false;
    BeforeMusicStep(MusicStep::Open);
    std::vector<WCHAR> wide(MAX_PATH + 1, 0);
    HRESULT hr = S_OK;
    if (MultiByteToWideChar(CP_ACP, 0, fileName.c_str(), -1, wide.data(), static_cast<int>(wide.size())) == 0)
        hr = HRESULT_FROM_WIN32(GetLastError());
    else
    {
        BeforeMusicStep(MusicStep::Render);
        hr = m_pGraphBuilder->RenderFile(wide.data(), nullptr);
    }
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "m_pGraphBuilder->RenderFile FAILED: %x\n", (unsigned)hr);
        return false;
    }
    // A file with video must never open a window of its own.
    IVideoWindow* window = nullptr;
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window))) && window)
    {
        window->put_AutoShow(OAFALSE);
        window->Release();
    }
    return true;
}

bool DirectShowObject::Play(bool loop)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        if (!m_pMediaControl)
            return false;
        if (IsPlaying())
            Stop();
        DiscardQueuedEvents();
        ++m_PlayCount;
        HRESULT hr = m_pMediaControl->Run();
        if (FAILED(hr))
        {
            LogPrintf(&g_MainLog, "m_pMediaControl->Run FAILED: %x\n", (unsigned)hr);
            return false;
        }
        m_bLoop = loop;
        m_State = 2;
    }
    Wake();
    return true;
}

void DirectShowObject::DiscardQueuedEvents()
{
    if (!m_pMediaEvent)
        return;
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    while (SUCCEEDED(m_pMediaEvent->GetEvent(&code, &first, &second, 0)))
        m_pMediaEvent->FreeEventParams(code, first, second);
}

bool DirectShowObject::Stop()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pMediaControl)
        return false;
    if (m_State == 1)
        return true;
    HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "m_pMediaControl->Stop FAILED: %x\n", (unsigned)hr);
        return false;
    }
    Rewind();
    m_State = 1;
    return true;
}

bool DirectShowObject::Pause()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pMediaControl)
        return false;
    HRESULT hr = m_pMediaControl->Pause();
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "m_pMediaControl->Pause FAILED: %x\n", (unsigned)hr);
        return false;
    }
    m_State = 3;
    return true;
}

bool DirectShowObject::Resume()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        if (!m_pMediaControl)
            return false;
        HRESULT hr = m_pMediaControl->Run();
        if (FAILED(hr))
        {
            LogPrintf(&g_MainLog, "m_pMediaControl->Run FAILED: %x\n", (unsigned)hr);
            return false;
        }
        m_State = 2;
    }
    Wake();
    return true;
}

bool DirectShowObject::Rewind()
{
    if (!m_pMediaPosition)
        return false;
    BeforeMusicStep(MusicStep::Seek);
    HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
    if (FAILED(hr))
        LogPrintf(&g_MainLog, "m_pMediaPosition->put_CurrentPosition FAILED: %x\n", (unsigned)hr);
    return true;
}

float DirectShowObject::GetPosition()
{
    if (!m_pMediaPosition)
        return 0.0f;
    REFTIME value = 0.0;
    HRESULT hr = m_pMediaPosition->get_CurrentPosition(&value);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "m_pMediaPosition->get_CurrentPosition FAILED: %x\n", (unsigned)hr);
        return 0.0f;
    }
    return static_cast<float>(value);
}

float DirectShowObject::GetDuration()
{
    if (!m_pMediaPosition)
        return 0.0f;
    REFTIME value = 0.0;
    HRESULT hr = m_pMediaPosition->get_Duration(&value);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "m_pMediaPosition->get_Duration FAILED: %x\n", (unsigned)hr);
        return 0.0f;
    }
    return static_cast<float>(value);
}

bool DirectShowObject::SetVolume(int percent)
{
    if (!m_pBasicAudio)
        return false;
    if (m_bMuted)
    {
        m_SavedVolume = percent;
        return true;
    }
    HRESULT hr = m_pBasicAudio->put_Volume(PercentToVolume(percent));
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "m_pBasicAudio->put_Volume FAILED: %x\n", (unsigned)hr);
        return false;
    }
    return true;
}

int DirectShowObject::GetVolume()
{
    if (!m_pBasicAudio)
        return 0;
    long volume = 0;
    HRESULT hr = m_pBasicAudio->get_Volume(&volume);
    if (FAILED(hr))
        LogPrintf(&g_MainLog, "m_pBasicAudio->get_Volume FAILED: %x\n", (unsigned)hr);
    return VolumeToPercent(static_cast<int>(volume));
}

void DirectShowObject::ToggleMute()
{
    if (!m_bMuted)
    {
        m_SavedVolume = GetVolume();
        if (m_pBasicAudio)
        {
            HRESULT hr = m_pBasicAudio->put_Volume(DSBVOLUME_MIN);
            if (FAILED(hr))
                LogPrintf(&g_MainLog, "m_pBasicAudio->put_Volume FAILED: %x\n", (unsigned)hr);
        }
        m_bMuted = true;
    }
    else
    {
        m_bMuted = false;
        if (m_pBasicAudio)
        {
            HRESULT hr = m_pBasicAudio->put_Volume(PercentToVolume(m_SavedVolume));
            if (FAILED(hr))
                LogPrintf(&g_MainLog, "m_pBasicAudio->put_Volume FAILED: %x\n", (unsigned)hr);
        }
    }
}

int DirectShowObject::Run()
{
    if (!m_pMediaEvent)
        return 1;
    HRESULT comResult = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int exitCode = 0;
    while (!IsStopRequested())
    {
        if (m_State != 2)
        {
            // Stopped or paused: Play and Resume wake the thread.
            WaitForWake(INFINITE);
            continue;
        }
        const unsigned play = m_PlayCount;
        long eventCode = 0;
        LONG_PTR first = 0;
        LONG_PTR second = 0;
        // The graph's own event queue: each end of the file is one event, taken once.
        HRESULT hr = m_pMediaEvent->GetEvent(&eventCode, &first, &second, kCompletionPollMs);
        if (hr == E_ABORT)
            continue;
        if (FAILED(hr))
        {
            // A graph stopped meanwhile has nothing to wait for; only a failing running graph ends the thread.
            if (m_State != 2)
                continue;
            LogPrintf(&g_MainLog, "m_pMediaEvent->WaitForCompletion FAILED: %x\n", (unsigned)hr);
            exitCode = 1;
            break;
        }
        m_pMediaEvent->FreeEventParams(eventCode, first, second);
        if (eventCode == EC_ERRORABORT || eventCode == EC_USERABORT || eventCode == EC_ERROR_STILLPLAYING)
            break;
        if (eventCode != EC_COMPLETE)
            continue;
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        if (play != m_PlayCount || m_State != 2)
            continue;
        Rewind();
        if (!m_bLoop && m_pMediaControl)
        {
            hr = m_pMediaControl->Stop();
            if (FAILED(hr))
            {
                LogPrintf(&g_MainLog, "m_pMediaControl->Stop FAILED: %x\n", (unsigned)hr);
            }
            else
            {
                Rewind();
                m_State = 1;
            }
        }
    }
    if (SUCCEEDED(comResult))
        CoUninitialize();
    return exitCode;
}
