/*
 * Pumps the thread's messages until WM_QUIT, calling OnIdle when the queue is empty just before
 * GetMessageW blocks, and returns the quit code.
 */
#include "CMessageLoop.h"

int CMessageLoop::Run()
{
    MSG msg = {};
    for (;;)
    {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
            OnIdle();
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0)
            break;
        if (got == -1)
            continue;
        if (PreTranslateMessage(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
