// Fixed-step testing runs: a given stretch of scene time is rendered and numbered screenshots are saved, so that two
// runs of the same build give the same pictures.
#include "Engine/CD3DApplication.h"

#include "Engine/CTimer.h"
#include "Engine/Log.h"
#include "Engine/Screenshot.h"

#include <cstdio>
#include <exception>

namespace
{
// The testing clock advances this much per rendered frame: 25 frames per scene second.
constexpr float kTestingStep = 0.04f;
constexpr uint64_t kFramesPerSecond = 25;
} // namespace

int CD3DApplication::RunTestingMode()
{
    if (m_pFrameTimer)
        m_pFrameTimer->SetSpeed(kTestingStep);

    for (uint32_t shot = 1; shot <= m_TestingScreenshots; ++shot)
    {
        uint64_t frames = kFramesPerSecond * (shot == 1 ? m_TestingFirstDelay : m_TestingInterval);
        while (frames > 0)
        {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                if (msg.message == WM_QUIT)
                    return 1;
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            Render3DEnvironment();
            Present3DEnvironment();
            --frames;
        }
        Present3DEnvironment();
        Present3DEnvironment();

        char fileName[MAX_PATH];
        std::snprintf(fileName, sizeof(fileName), "%s%.2i.jpg", GetAppName().c_str(), static_cast<int>(shot));
        try
        {
            Screenshot(m_SelectedAdapter, m_bMultiHead, m_pd3dDevice, nullptr, fileName);
        }
        catch (const std::exception& error)
        {
            // A run without its pictures is a failed run: say why and end it cleanly.
            LogPrintf(&g_MainLog, "Error: testing run stopped at screenshot %u: %s\n", static_cast<unsigned>(shot),
                      error.what());
            Cleanup3DEnvironment();
            return 2;
        }
    }

    Cleanup3DEnvironment();
    return 0;
}
