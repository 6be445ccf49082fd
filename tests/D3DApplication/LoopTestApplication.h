#pragma once
// A small application on the frame for the loop, window procedure, power and testing-run checks: its scene is a
// clear whose colour follows the frame clock, so a picture tells the scene time it was taken at.
#include "Engine/CD3DApplication.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CPowerControl.h"
#include "Engine/CSystemClock.h"
#include "Engine/CTimer.h"
#include "Engine/Log.h"
#include "Engine/TimeUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// The colour of the scene at a scene time: red steps with the time, so shots a second apart differ clearly.
inline D3DCOLOR SceneColorAt(double seconds)
{
    const int step = static_cast<int>(std::lround(seconds * 10.0));
    const int red = (step * 40) % 256;
    return D3DCOLOR_XRGB(red, 0x40, 0xC0);
}

class LoopTestApplication : public CD3DApplication
{
  public:
    explicit LoopTestApplication(const std::string& commandLine = std::string()) : CD3DApplication(commandLine)
    {
        m_System.messageBox = [this](HWND, const char* text, const char* caption, UINT) {
            messageBoxes.push_back(std::string(caption) + "|" + text);
            return IDOK;
        };
        m_System.exitProcess = [this](UINT code) { exitCodes.push_back(code); };
        m_strWindowTitle = "Loop test";
        m_dwCreationWidth = 320;
        m_dwCreationHeight = 240;
    }

    HRESULT RenderScene() override
    {
        ++renderSceneCalls;
        IDirect3DDevice9* device = m_pd3dDevice;
        const double t = m_pFrameTimer ? m_pFrameTimer->GetTime() : 0.0;
        sceneTimes.push_back(t);
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | (m_bUseDepthBuffer ? D3DCLEAR_ZBUFFER : 0),
                      sceneColor ? sceneColor : SceneColorAt(t), 1.0f, 0);
        device->EndScene();
        return renderSceneResult;
    }
    HRESULT UpdateScene() override
    {
        ++updateSceneCalls;
        return S_OK;
    }
    // Like the shell: reset the device and let the frame clock run again once that worked; a failed reset is tried
    // again on a later pass.
    HRESULT RestoreDeviceObjects() override
    {
        ++restoreCalls;
        if (!CDeviceStateCache::GetInstance()->ResetDevice(m_pd3dppInUse ? m_pd3dppInUse : &m_d3dpp))
            return S_OK;
        if (m_pFrameTimer)
            m_pFrameTimer->Resume();
        return S_OK;
    }
    HRESULT FinalCleanup() override
    {
        ++finalCleanupCalls;
        return S_OK;
    }
    void OnFrameRendered() override
    {
        if (onFrameRendered)
            onFrameRendered();
    }
    void OnIdle() override
    {
        ++idleCalls;
        if (onIdle)
            onIdle();
    }
    LRESULT MsgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER)
            userMessages.push_back(wParam);
        return CD3DApplication::MsgProc(hWnd, message, wParam, lParam);
    }
    void OnMonitorPower(bool on) override { monitorPowerCalls.push_back(on); }
    std::string GetAppName() override { return appName; }

    std::string appName = "LoopTest";
    D3DCOLOR sceneColor = 0;
    HRESULT renderSceneResult = S_OK;
    int renderSceneCalls = 0;
    int updateSceneCalls = 0;
    int restoreCalls = 0;
    int finalCleanupCalls = 0;
    int idleCalls = 0;
    std::vector<double> sceneTimes;
    std::vector<bool> monitorPowerCalls;
    std::vector<WPARAM> userMessages;
    std::vector<std::string> messageBoxes;
    std::vector<UINT> exitCodes;
    std::function<void()> onIdle;
    std::function<void()> onFrameRendered;
};

// Power calls that only record what the frame asked for.
class FakePowerControl : public CPowerControl
{
  public:
    void SetScreenSaverRunning(bool running) override { screenSaverRunningSets.push_back(running); }
    bool GetScreenSaverRunning(bool& running) override
    {
        running = screenSaverRunning;
        return true;
    }
    bool GetPowerOffTimeout(UINT& seconds) override
    {
        seconds = powerOffTimeout;
        return true;
    }
    HPOWERNOTIFY RegisterMonitorPowerNotification(HWND) override { return powerNotify; }
    HANDLE OpenMonitorDevice() override { return monitorDevice; }
    bool GetDevicePowerState(HANDLE, bool& on) override
    {
        ++devicePowerStateCalls;
        on = monitorReportedOn;
        return true;
    }
    bool GetCurrentPowerPolicies(GLOBAL_POWER_POLICY&, POWER_POLICY& out) override
    {
        out = policy;
        return policiesAvailable;
    }
    bool GetSystemPowerStatus(SYSTEM_POWER_STATUS& status) override
    {
        status = {};
        status.ACLineStatus = onBattery ? 0 : 1;
        return true;
    }
    void BroadcastMonitorOff() override { ++monitorOffBroadcasts; }
    bool SetSuspendState() override
    {
        ++suspendCalls;
        if (!suspendSucceeds)
            SetLastError(ERROR_NOT_SUPPORTED);
        return suspendSucceeds;
    }
    bool SetSystemPowerState() override
    {
        ++hibernateCalls;
        if (!hibernateSucceeds)
            SetLastError(ERROR_ACCESS_DENIED);
        return hibernateSucceeds;
    }

    bool screenSaverRunning = false;
    UINT powerOffTimeout = 0;
    HPOWERNOTIFY powerNotify = nullptr;
    HANDLE monitorDevice = INVALID_HANDLE_VALUE;
    bool monitorReportedOn = true;
    POWER_POLICY policy = {};
    bool policiesAvailable = true;
    bool onBattery = false;
    bool suspendSucceeds = true;
    bool hibernateSucceeds = true;
    std::vector<bool> screenSaverRunningSets;
    int devicePowerStateCalls = 0;
    int monitorOffBroadcasts = 0;
    int suspendCalls = 0;
    int hibernateCalls = 0;
};

// Installs a power control for the life of a test.
class ScopedPowerControl
{
  public:
    explicit ScopedPowerControl(CPowerControl* control) : m_pPrevious(SetPowerControl(control)) {}
    ~ScopedPowerControl() { SetPowerControl(m_pPrevious); }

  private:
    CPowerControl* m_pPrevious;
};

// A test of the frame on the real-time clock with the power calls faked; the thread's queue starts and ends empty.
class RealTimeLoopTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Another test may have left the process in testing mode; these runs need the real-time clock.
        g_bTestingMode = 0;
        DrainQueue();
    }
    void TearDown() override { DrainQueue(); }

    static void DrainQueue()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message != WM_QUIT)
                DispatchMessageA(&msg);
        }
    }

    FakePowerControl m_Power;
    ScopedPowerControl m_PowerScope{&m_Power};
};

// The system clock with a counter and a tick count that tests move by hand.
class ManualSystemClock : public CSystemClock
{
  public:
    ManualSystemClock()
    {
        LARGE_INTEGER frequency;
        // The application clock keeps the frequency it probed first, so the counter runs in the system's units.
        QueryPerformanceFrequency(&frequency);
        m_Frequency = frequency.QuadPart > 0 ? frequency.QuadPart : 1000;
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        m_Counter = counter.QuadPart;
        m_Tick = GetTickCount();
    }
    bool ReadCounter(int64_t& count) override
    {
        count = m_Counter;
        return true;
    }
    bool ReadFrequency(int64_t& frequency) override
    {
        frequency = m_Frequency;
        return true;
    }
    uint32_t ReadTickCount() override { return m_Tick; }

    void Advance(double seconds)
    {
        m_Counter += static_cast<int64_t>(seconds * static_cast<double>(m_Frequency));
        m_Tick += static_cast<uint32_t>(seconds * 1000.0);
    }

  private:
    int64_t m_Frequency;
    int64_t m_Counter;
    uint32_t m_Tick;
};

class ScopedSystemClock
{
  public:
    explicit ScopedSystemClock(CSystemClock* clock) : m_pPrevious(SetSystemClock(clock)) {}
    ~ScopedSystemClock() { SetSystemClock(m_pPrevious); }

  private:
    CSystemClock* m_pPrevious;
};

// The log written since the mark was taken.
class LoopLogMark
{
  public:
    LoopLogMark() : m_Start(g_MainLog.GetText().size()) {}
    std::string Since() const
    {
        std::string text = g_MainLog.GetText();
        return m_Start <= text.size() ? text.substr(m_Start) : text;
    }

  private:
    size_t m_Start;
};
