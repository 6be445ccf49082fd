#pragma once
// The program's module: where dialog templates and pictures come from, and the message loop of the thread.
#include <windows.h>

class CMessageLoop;

class CAppModule
{
  public:
    void Init(HINSTANCE instance);
    void Term();

    // The program's own resources; the running executable until Init names another module.
    HINSTANCE GetResourceInstance() const;

    bool AddMessageLoop(CMessageLoop* loop);
    void RemoveMessageLoop();
    CMessageLoop* GetMessageLoop() const { return m_pLoop; }

  private:
    HINSTANCE m_hInstance = nullptr;
    CMessageLoop* m_pLoop = nullptr;
};

extern CAppModule g_Module;
