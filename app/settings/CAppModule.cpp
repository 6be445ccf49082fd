/*
 * Keeps the instance handle that resource lookups use and a borrowed pointer to one message loop;
 * a second loop is refused until the first is removed.
 */
#include "CAppModule.h"

CAppModule g_Module;

void CAppModule::Init(HINSTANCE instance)
{
    m_hInstance = instance;
}

void CAppModule::Term()
{
    m_pLoop = nullptr;
    m_hInstance = nullptr;
}

HINSTANCE CAppModule::GetResourceInstance() const
{
    return m_hInstance ? m_hInstance : GetModuleHandleA(nullptr);
}

bool CAppModule::AddMessageLoop(CMessageLoop* loop)
{
    if (m_pLoop)
        return false;
    m_pLoop = loop;
    return true;
}

void CAppModule::RemoveMessageLoop()
{
    m_pLoop = nullptr;
}
