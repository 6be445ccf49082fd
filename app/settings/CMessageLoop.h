#pragma once
// The thread's message loop: runs until WM_QUIT and returns its exit code.
#include <windows.h>

class CMessageLoop
{
  public:
    virtual ~CMessageLoop() = default;
    int Run();

  protected:
    // Called before a message is translated; true when it was handled already.
    virtual bool PreTranslateMessage(MSG&) { return false; }
    virtual void OnIdle() {}
};
