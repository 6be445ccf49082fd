#pragma once
// The registered window message with which the settings program tells a running player to read its settings
// again. Both programs register it by the same name.
#include <windows.h>

constexpr const char* kReloadMessageName = "QuorvaneReloadRegInfoMessage";

UINT RegisterReloadMessage();
