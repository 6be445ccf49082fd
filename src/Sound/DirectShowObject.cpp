/*
 * Plays a media file through a DirectShow filter graph that is made, driven and freed on the
 * object's own thread. The calling side posts numbered requests to m_Requests and wakes that
 * thread; Run hands them to CarryOut, which calls the matching thread-side method. Answers travel
 * back as the state and open state held by m_Requests and as published flags, position and
 * duration, so the getters touch no COM interface. Open needs a graph from an earlier Init, while
 * BeginOpen has the thread make one itself. A play, pause or resume returning true means that the
 * request was posted, not that the graph has obeyed.
 */
#include "Engine/DirectShowObject.h"

#include "Engine/Log.h"
#include "Engine/MusicBackEndSeam.h"
#include "Engine/SoundDevice.h"

#include <utility>
#include <vector>

namespace
{
// How often the thread of a running graph publishes its position, and looks at the event queue of a graph that
// gives no event handle.
const DWORD kPositionPollMs = 50;

// Takes the pointer by reference so that it is null afterwards: a second call on the same member
// does nothing instead of releasing twice.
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

DirectShowObject::DirectShowObject(ThreadCalls calls) : CThreadImpl(std::move(calls))
{
}

DirectShowObject::~DirectShowObject()
{
    // The thread stops and frees its graph before it ends; a thread that never ran made none.
    StopThread();
    // Run has nulled the interfaces by the time it returns, so after a finished thread this finds
    // nothing left to release.
    ReleaseInterfaces();
    m_Requests.Close();
}

bool DirectShowObject::OpensForReading(const std::string& fileName, DWORD& error)
{
    // The probe shares reading, writing and deleting, so it neither fails over another handle's
    // write or delete access nor blocks such an open while it lasts.
    HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        // Read at once, before another system call can overwrite the thread's last error.
        error = GetLastError();
        return false;
    }
    CloseHandle(file);
    error = 0;
    return true;
}

void DirectShowObject::Close()
{
    // The object starts again from nothing: the graph goes on the thread, which stays for a later Init.
    Ask(CBackEndRequests::Free, 0);
    WaitForRequests();
}

void DirectShowObject::Release()
{
    // The stop is posted before the thread is told to end, because Run carries out pending
    // requests once more after its loop. Nothing here waits for the thread.
    Stop();
    RequestStop();
}

void DirectShowObject::WaitForRequests()
{
    m_Requests.WaitUntilCarriedOut(GetHandle());
}

bool DirectShowObject::Init()
{
    if (!HasThread())
        return false;
    // An existing graph is kept, so a repeated Init posts nothing and succeeds.
    if (m_bHasControl || GetState() != 0)
        return true;
    Ask(CBackEndRequests::Init, CBackEndRequests::kKeepState);
    WaitForRequests();
    // MakeGraph reports mode 1 when it has a graph; if it fails, the state stays 0 and that is the
    // failure answer.
    return GetState() != 0;
}

bool DirectShowObject::Open(const std::string& fileName)
{
    if (!HasThread() || GetState() == 0)
        return false;
    CBackEndRequests::Request request;
    request.kind = CBackEndRequests::Open;
    request.name = fileName;
    // Selects the short path in OpenOnThread, which neither probes the file nor makes a graph. A
    // missing graph or a failed render both come back as OpenRefused, so this method returns
    // false.
    request.renderOnly = true;
    m_Requests.Post(std::move(request));
    Wake();
    WaitForRequests();
    return GetOpenState() == CBackEndRequests::OpenDone;
}

void DirectShowObject::BeginOpen(const std::string& fileName)
{
    CBackEndRequests::Request request;
    request.kind = CBackEndRequests::Open;
    request.name = fileName;
    m_Requests.Post(std::move(request));
    // With no thread nothing would take the request, so the queue is closed instead of a wake
    // being sent.
    if (!HasThread())
    {
        m_Requests.Close();
        return;
    }
    Wake();
}

// The reported state is what the caller asks for: 0 no graph, 1 stopped, 2 playing, 3 paused. The
// thread later answers with the mode it really reached, through SetMode. Posting comes before the
// wake so that the woken thread finds the request.
void DirectShowObject::Ask(CBackEndRequests::Kind kind, int reportedState, bool loop)
{
    m_Requests.Post(CBackEndRequests::Request(kind, loop), reportedState);
    Wake();
}

bool DirectShowObject::Play(bool loop)
{
    // A play is also taken while an open is pending, when m_bHasControl may still be false, so a
    // caller can follow BeginOpen with Play without waiting for the file.
    if (!HasThread() || (!m_bHasControl && GetOpenState() != CBackEndRequests::OpenPending))
        return false;
    Ask(CBackEndRequests::Play, 2, loop);
    return true;
}

bool DirectShowObject::Stop()
{
    if (!m_bHasControl && GetOpenState() != CBackEndRequests::OpenPending)
        return false;
    if (GetState() == 1)
        return true;
    Ask(CBackEndRequests::Stop, 1);
    return true;
}

bool DirectShowObject::Pause()
{
    // Unlike Play and Stop, this is refused during a pending open as long as the graph has no
    // control interface.
    if (!m_bHasControl)
        return false;
    Ask(CBackEndRequests::Pause, 3);
    return true;
}

bool DirectShowObject::Resume()
{
    if (!m_bHasControl)
        return false;
    Ask(CBackEndRequests::Resume, 2);
    return true;
}

bool DirectShowObject::Rewind()
{
    if (!m_bHasPosition)
        return false;
    // A seek does not change whether the graph runs, so the request carries no new state.
    Ask(CBackEndRequests::Rewind, CBackEndRequests::kKeepState);
    return true;
}

float DirectShowObject::GetPosition()
{
    // The value the thread last published, in seconds. While the graph plays it is renewed about
    // every kPositionPollMs, so it can lag by roughly that much.
    return m_Position;
}

float DirectShowObject::GetDuration()
{
    return m_Duration;
}

bool DirectShowObject::SetVolume(int percent)
{
    if (!m_bHasAudio)
        return false;
    // A volume set while muted is kept for the unmute. With 80 playing, a mute saves 80;
    // SetVolume(30) replaces it, and the next ToggleMute brings back 30.
    if (m_bMuted)
    {
        m_SavedVolume = percent;
        return true;
    }
    m_Volume = percent;
    // Set after the value: a thread that sees the flag then reads the new volume.
    m_bVolumeChanged = true;
    Wake();
    return true;
}

int DirectShowObject::GetVolume()
{
    if (!m_bHasAudio)
        return 0;
    return m_bMuted ? 0 : m_Volume.load();
}

void DirectShowObject::ToggleMute()
{
    if (!m_bMuted)
    {
        // Saved before m_bMuted is set, since GetVolume answers 0 once muted and the unmute would
        // then restore silence.
        m_SavedVolume = GetVolume();
        m_bMuted = true;
    }
    else
    {
        m_bMuted = false;
        m_Volume = m_SavedVolume.load();
    }
    m_bVolumeChanged = true;
    Wake();
}

// ---- The object's thread from here on.

int DirectShowObject::Run()
{
    CBackEndRequests::LineScope lines(&m_Requests);
    // The graph is made, used and freed in this thread's apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto carryOut = [this](CBackEndRequests::Request& request) { CarryOut(request); };
    auto releasing = [this] { return IsStopRequested(); };
    while (!IsStopRequested())
    {
        m_Requests.CarryOutPending(carryOut, releasing);
        // A stop request may have arrived while requests were carried out; without this look the
        // thread would go on to the volume and the wait.
        if (IsStopRequested())
            break;
        // Volume and mute changes come as a flag and a wake, not as a request, so each pass looks
        // for them here.
        ApplyVolume();
        // A playing graph needs regular passes for its position and its end. In the other modes
        // neither is watched, so the thread can sleep until a wake.
        if (m_Mode == 2)
            WaitWhilePlaying();
        else
            WaitForWake(INFINITE);
    }
    // A stop posted with the release is carried out before the graph goes.
    m_Requests.CarryOutPending(carryOut, releasing);
    if (m_Mode == 2 && m_pMediaControl && !m_Requests.IsAbandoned())
        m_pMediaControl->Stop();
    // The interfaces must go before CoUninitialize closes the apartment they were made in.
    ReleaseInterfaces();
    m_Mode = 0;
    // Each successful CoInitializeEx, S_FALSE included, needs one CoUninitialize; a failed one
    // must have none.
    if (SUCCEEDED(com))
        CoUninitialize();
    m_Requests.Close();
    return 0;
}

void DirectShowObject::CarryOut(CBackEndRequests::Request& request)
{
    // Set before the work starts, because SetMode reports under this number.
    m_Taken = request.number;
    switch (request.kind)
    {
    case CBackEndRequests::Init:
        MakeGraph();
        break;
    case CBackEndRequests::Open:
        OpenOnThread(request);
        break;
    case CBackEndRequests::Play:
        PlayOnThread(request.number, request.loop);
        break;
    case CBackEndRequests::Stop:
        StopOnThread();
        break;
    case CBackEndRequests::Pause:
        RunOrPause(false);
        break;
    case CBackEndRequests::Resume:
        RunOrPause(true);
        break;
    case CBackEndRequests::Rewind:
        RewindOnThread();
        break;
    case CBackEndRequests::Free:
        FreeOnThread();
        break;
    default:
        break;
    }
}

// Reports the mode under the number of the last request taken, also when TakeEvents ends a play
// with no new request. Calls with the unchanged m_Mode take back a state announced too early: a
// Play posted with 2 whose Run fails on a stopped graph ends in SetMode(1).
void DirectShowObject::SetMode(int mode)
{
    m_Mode = mode;
    m_Requests.SetState(m_Taken, mode);
}

// Fails just when the graph itself cannot be created. An interface the graph does not give is
// logged and left null, and the code using it checks for that.
bool DirectShowObject::MakeGraph()
{
    if (m_pGraphBuilder)
        return true;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_pGraphBuilder));
    if (FAILED(hr))
    {
        m_pGraphBuilder = nullptr;
        m_Requests.Log("CoCreateInstance(CLSID_FilterGraph) FAILED: %x\n", (unsigned)hr);
        return false;
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
    if (FAILED(hr))
    {
        m_pMediaControl = nullptr;
        m_Requests.Log("m_pGraphBuilder->QueryInterface(IID_IMediaControl) FAILED: %x\n", (unsigned)hr);
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent));
    if (FAILED(hr))
    {
        m_pMediaEvent = nullptr;
        m_Requests.Log("m_pGraphBuilder->QueryInterface(IID_IMediaEvent) FAILED: %x\n", (unsigned)hr);
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&m_pMediaPosition));
    if (FAILED(hr))
    {
        m_pMediaPosition = nullptr;
        m_Requests.Log("m_pGraphBuilder->QueryInterface(IID_IMediaPosition) FAILED: %x\n", (unsigned)hr);
    }
    hr = m_pGraphBuilder->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&m_pBasicAudio));
    if (FAILED(hr))
    {
        m_pBasicAudio = nullptr;
        m_Requests.Log("m_pGraphBuilder->QueryInterface(IID_IBasicAudio) FAILED: %x\n", (unsigned)hr);
    }
    OAEVENT events = 0;
    m_hGraphEvents = nullptr;
    // The handle belongs to the graph, so it is never closed here, and ReleaseInterfaces simply
    // forgets it.
    if (m_pMediaEvent && SUCCEEDED(m_pMediaEvent->GetEventHandle(&events)))
        m_hGraphEvents = reinterpret_cast<HANDLE>(events);
    // These flags tell the calling side what the graph can do without letting it touch the
    // thread's pointers.
    m_bHasControl = m_pMediaControl != nullptr;
    m_bHasPosition = m_pMediaPosition != nullptr;
    m_bHasAudio = m_pBasicAudio != nullptr;
    SetMode(1);
    return true;
}

void DirectShowObject::OpenOnThread(const CBackEndRequests::Request& request)
{
    if (request.renderOnly)
    {
        // The null test comes first because Render uses m_pGraphBuilder unchecked.
        m_Requests.SetOpenState(m_pGraphBuilder && Render(request.name) ? CBackEndRequests::OpenDone
                                                                        : CBackEndRequests::OpenRefused);
        return;
    }
    // The file first: one that cannot be opened now may open at its next turn.
    BeforeMusicStep(MusicStep::Open);
    DWORD error = 0;
    const bool opened = OpensForReading(request.name, error);
    // Opening and rendering can take long, so a stop request is looked for after each step; the
    // open state is then left as it was.
    if (IsStopRequested())
        return;
    if (!opened)
    {
        m_Requests.Log("FAILED to open the music file %s (%u)\n", request.name.c_str(), static_cast<unsigned>(error));
        m_Requests.SetOpenState(CBackEndRequests::OpenFailed);
        return;
    }
    if (!MakeGraph())
    {
        m_Requests.SetOpenState(CBackEndRequests::OpenFailed);
        return;
    }
    if (IsStopRequested())
        return;
    // A file that opens but cannot be rendered never will be.
    const bool rendered = Render(request.name);
    if (IsStopRequested())
        return;
    m_Requests.SetOpenState(rendered ? CBackEndRequests::OpenDone : CBackEndRequests::OpenRefused);
}

bool DirectShowObject::Render(const std::string& fileName)
{
    std::vector<WCHAR> wide(MAX_PATH + 1, 0);
    HRESULT hr = S_OK;
    // The length -1 converts the terminator too. A name that does not fit in MAX_PATH + 1
    // characters makes the call return 0, and the render fails without reaching RenderFile.
    if (MultiByteToWideChar(CP_ACP, 0, fileName.c_str(), -1, wide.data(), static_cast<int>(wide.size())) == 0)
    {
        hr = HRESULT_FROM_WIN32(GetLastError());
    }
    else
    {
        BeforeMusicStep(MusicStep::Render);
        hr = m_pGraphBuilder->RenderFile(wide.data(), nullptr);
    }
    if (IsStopRequested())
        return false;
    if (FAILED(hr))
    {
        m_Requests.Log("m_pGraphBuilder->RenderFile FAILED: %x\n", (unsigned)hr);
        return false;
    }
    // A file with video must never open a window of its own.
    IVideoWindow* window = nullptr;
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window))) && window)
    {
        window->put_AutoShow(OAFALSE);
        // The setting stays with the graph, so the interface is not kept.
        window->Release();
    }
    if (m_pMediaPosition)
    {
        REFTIME duration = 0.0;
        const HRESULT got = m_pMediaPosition->get_Duration(&duration);
        if (FAILED(got))
            m_Requests.Log("m_pMediaPosition->get_Duration FAILED: %x\n", (unsigned)got);
        m_Duration = SUCCEEDED(got) ? static_cast<float>(duration) : 0.0f;
    }
    PublishPosition();
    return true;
}

void DirectShowObject::PlayOnThread(unsigned number, bool loop)
{
    if (!m_pMediaControl)
    {
        // Corrects the playing state that was reported when the play was posted.
        SetMode(m_Mode);
        return;
    }
    // A play over a running graph starts from the beginning, since StopOnThread rewinds. A paused
    // graph (mode 3) is not stopped and goes on from where it stands.
    if (m_Mode == 2)
        StopOnThread();
    // An end of an earlier play still queued must not be taken for the end of this one.
    DiscardQueuedEvents();
    // The volume and mute asked for with the play reach the graph before it sounds.
    ApplyVolume();
    BeforeMusicStep(MusicStep::Play);
    const HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr))
    {
        m_Requests.Log("m_pMediaControl->Run FAILED: %x\n", (unsigned)hr);
        SetMode(m_Mode);
        return;
    }
    m_bLoop = loop;
    SetMode(2);
    m_Requests.ConfirmStart(number);
    PublishPosition();
}

bool DirectShowObject::StopOnThread()
{
    // Already stopped or without control, the graph is left alone, but the mode is still reported
    // so that this request gets its answer.
    if (!m_pMediaControl || m_Mode == 1)
    {
        SetMode(m_Mode);
        return m_pMediaControl != nullptr;
    }
    const HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr))
    {
        m_Requests.Log("m_pMediaControl->Stop FAILED: %x\n", (unsigned)hr);
        SetMode(m_Mode);
        return false;
    }
    RewindOnThread();
    SetMode(1);
    return true;
}

// Resume neither rewinds nor changes m_bLoop: the graph goes on with the loop choice of the last
// successful play.
void DirectShowObject::RunOrPause(bool run)
{
    if (!m_pMediaControl)
        return;
    if (run)
    {
        ApplyVolume();
        BeforeMusicStep(MusicStep::Play);
    }
    const HRESULT hr = run ? m_pMediaControl->Run() : m_pMediaControl->Pause();
    if (FAILED(hr))
    {
        m_Requests.Log(run ? "m_pMediaControl->Run FAILED: %x\n" : "m_pMediaControl->Pause FAILED: %x\n", (unsigned)hr);
        SetMode(m_Mode);
        return;
    }
    SetMode(run ? 2 : 3);
}

void DirectShowObject::FreeOnThread()
{
    if (m_Mode == 2 && m_pMediaControl)
        m_pMediaControl->Stop();
    ReleaseInterfaces();
    m_bLoop = false;
    // TakeEvents may have given up on the old graph's events; a new graph is watched again.
    m_bWatchEvents = true;
    m_bPositionFailed = false;
    m_Position = 0.0f;
    m_Duration = 0.0f;
    // A graph made later takes the volume and mute asked for.
    m_bVolumeChanged = true;
    m_Requests.SetOpenState(CBackEndRequests::OpenNotAsked);
    SetMode(0);
}

void DirectShowObject::RewindOnThread()
{
    if (!m_pMediaPosition)
        return;
    BeforeMusicStep(MusicStep::Seek);
    const HRESULT hr = m_pMediaPosition->put_CurrentPosition(0.0);
    if (FAILED(hr))
        m_Requests.Log("m_pMediaPosition->put_CurrentPosition FAILED: %x\n", (unsigned)hr);
    // Read back from the graph rather than assumed to be 0, so a failed seek still publishes the
    // real position.
    PublishPosition();
}

void DirectShowObject::PublishPosition()
{
    if (!m_pMediaPosition)
        return;
    REFTIME position = 0.0;
    const HRESULT hr = m_pMediaPosition->get_CurrentPosition(&position);
    // Asked every pass of a running graph: a failure is said once, until it reads again.
    if (FAILED(hr) && !m_bPositionFailed)
        m_Requests.Log("m_pMediaPosition->get_CurrentPosition FAILED: %x\n", (unsigned)hr);
    m_bPositionFailed = FAILED(hr);
    m_Position = SUCCEEDED(hr) ? static_cast<float>(position) : 0.0f;
}

void DirectShowObject::ApplyVolume()
{
    // The flag is tested and cleared in one step before the values are read. A change arriving
    // after that sets it again and is applied on the next pass, not lost.
    if (!m_bVolumeChanged.exchange(false) || !m_pBasicAudio)
        return;
    // put_Volume uses the DirectSound scale, hundredths of a decibel from -10000 to 0, so
    // DSBVOLUME_MIN serves as silence.
    const long volume = m_bMuted ? DSBVOLUME_MIN : PercentToVolume(m_Volume);
    BeforeMusicStep(MusicStep::Volume);
    const HRESULT hr = m_pBasicAudio->put_Volume(volume);
    if (FAILED(hr))
        m_Requests.Log("m_pBasicAudio->put_Volume FAILED: %x\n", (unsigned)hr);
}

void DirectShowObject::WaitWhilePlaying()
{
    // A request or the graph's next event, whichever comes first; the position is published meanwhile.
    HANDLE handles[2] = {m_hWake, m_hGraphEvents};
    // The wake handle is first, so a count of 1 leaves the graph's handle out. That matters once
    // events are no longer watched: unread events keep the handle signalled, and waiting on it
    // would turn the loop into a spin.
    const DWORD count = m_bWatchEvents && m_hGraphEvents ? 2 : 1;
    WaitForMultipleObjects(count, handles, FALSE, kPositionPollMs);
    if (m_bWatchEvents)
        TakeEvents();
    // A wake taken here needs no giving back: the loop looks at the requests next in any case.
    PublishPosition();
}

void DirectShowObject::TakeEvents()
{
    if (!m_pMediaEvent)
        return;
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    HRESULT hr;
    // The graph's own event queue: each end of the file is one event, taken once.
    while (SUCCEEDED(hr = m_pMediaEvent->GetEvent(&code, &first, &second, 0)))
    {
        // Event parameters can own memory, so they are freed for every event, including those
        // ignored below.
        m_pMediaEvent->FreeEventParams(code, first, second);
        // After an abort no end is expected, so watching stops here; the mode is not changed.
        if (code == EC_ERRORABORT || code == EC_USERABORT || code == EC_ERROR_STILLPLAYING)
        {
            m_bWatchEvents = false;
            return;
        }
        if (code != EC_COMPLETE || m_Mode != 2)
            continue;
        // For a looping play this seek is the whole loop: the graph is still running and plays on
        // from 0.
        RewindOnThread();
        if (m_bLoop || !m_pMediaControl)
            continue;
        hr = m_pMediaControl->Stop();
        if (FAILED(hr))
        {
            m_Requests.Log("m_pMediaControl->Stop FAILED: %x\n", (unsigned)hr);
            // The mode stays 2, so the graph still counts as playing after a failed stop.
            continue;
        }
        RewindOnThread();
        SetMode(1);
        return;
    }
    // E_ABORT is how GetEvent, called with a zero time-out, says that the queue is empty: the
    // normal way out of the loop.
    if (hr != E_ABORT)
    {
        // A queue that cannot be read tells no end any more: the graph plays on.
        m_Requests.Log("m_pMediaEvent->WaitForCompletion FAILED: %x\n", (unsigned)hr);
        m_bWatchEvents = false;
    }
}

void DirectShowObject::DiscardQueuedEvents()
{
    if (!m_pMediaEvent)
        return;
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    // A zero time-out drains what is queued now without waiting for more.
    while (SUCCEEDED(m_pMediaEvent->GetEvent(&code, &first, &second, 0)))
        m_pMediaEvent->FreeEventParams(code, first, second);
}

void DirectShowObject::ReleaseInterfaces()
{
    if (m_pGraphBuilder)
        BeforeMusicStep(MusicStep::Release);
    // The flags fall before the pointers go, so calls from outside are already refused while the
    // graph is being released.
    m_bHasControl = false;
    m_bHasPosition = false;
    m_bHasAudio = false;
    m_hGraphEvents = nullptr;
    ReleaseInterface(m_pBasicAudio);
    ReleaseInterface(m_pMediaPosition);
    ReleaseInterface(m_pMediaEvent);
    ReleaseInterface(m_pMediaControl);
    ReleaseInterface(m_pGraphBuilder);
}
