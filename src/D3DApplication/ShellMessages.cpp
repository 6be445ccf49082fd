/*
 * Returns the number Windows assigns to the reload message's name, which is the same in each
 * process of the session that registers it.
 */
#include "Engine/ShellMessages.h"

UINT RegisterReloadMessage()
{
    return RegisterWindowMessageA(kReloadMessageName);
}
