#pragma once
// A small application on the frame, as the shell will be: it counts the operations the frame calls and keeps
// message boxes and process exits from happening.
#include "Engine/CD3DApplication.h"
#include "Engine/Log.h"

#include <string>
#include <vector>

class TestApplication : public CD3DApplication
{
  public:
    explicit TestApplication(const std::string& commandLine = std::string()) : CD3DApplication(commandLine)
    {
        m_System.messageBox = [this](HWND, const char* text, const char* caption, UINT) {
            messageBoxes.push_back(std::string(caption) + "|" + text);
            return IDOK;
        };
        m_System.exitProcess = [this](UINT code) { exitCodes.push_back(code); };
        m_strWindowTitle = "Frame test";
        m_dwCreationWidth = 320;
        m_dwCreationHeight = 240;
    }

    // The shell switches to full screen here; the adapter enumeration left the frame windowed.
    HRESULT InitBeforeDevice() override
    {
        ++initBeforeDeviceCalls;
        if (fullScreen)
            m_bWindowed = false;
        return initBeforeDeviceResult;
    }
    HRESULT BeforeCreateDevice() override
    {
        ++beforeCreateDeviceCalls;
        return S_OK;
    }
    HRESULT InitDeviceObjects() override
    {
        ++initDeviceObjectsCalls;
        return initDeviceObjectsResult;
    }
    HRESULT ReleaseDeviceObjects() override
    {
        ++releaseDeviceObjectsCalls;
        return S_OK;
    }
    HRESULT DeleteResources() override
    {
        ++deleteResourcesCalls;
        return S_OK;
    }
    HRESULT FinalCleanup() override
    {
        ++finalCleanupCalls;
        return S_OK;
    }

    using CD3DApplication::CreateMainWindow;

    bool fullScreen = false;
    HRESULT initBeforeDeviceResult = S_OK;
    HRESULT initDeviceObjectsResult = S_OK;
    int initBeforeDeviceCalls = 0;
    int beforeCreateDeviceCalls = 0;
    int initDeviceObjectsCalls = 0;
    int releaseDeviceObjectsCalls = 0;
    int deleteResourcesCalls = 0;
    int finalCleanupCalls = 0;
    std::vector<std::string> messageBoxes;
    std::vector<UINT> exitCodes;
};

// The log written since the mark was taken.
class LogMark
{
  public:
    LogMark() : m_Start(g_MainLog.GetText().size()) {}
    std::string Since() const
    {
        std::string text = g_MainLog.GetText();
        return m_Start <= text.size() ? text.substr(m_Start) : text;
    }

  private:
    size_t m_Start;
};

// Position after the last needle when all are found in the text in order; npos otherwise.
inline size_t FindInOrder(const std::string& text, const std::vector<std::string>& needles)
{
    size_t at = 0;
    for (const std::string& needle : needles)
    {
        at = text.find(needle, at);
        if (at == std::string::npos)
            return at;
        at += needle.size();
    }
    return at;
}

// Drops a WM_QUIT that a closed frame left in this thread's queue.
inline void DrainMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message != WM_QUIT)
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}
