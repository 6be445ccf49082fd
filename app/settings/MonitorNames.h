#pragma once
// The monitors' friendly names, as WMI's WmiMonitorID gives them.
#include <windows.h>

#include <functional>
#include <string>

// The friendly name of the monitor behind a display device, or empty. The whole WMI query is waited for at most
// kWmiQueryTimeoutMs; one that takes longer is abandoned and the name stays empty.
std::string QueryMonitorNames(const DISPLAY_DEVICEA& device);

// The WMI part, run on a worker of its own: the monitor's hardware token ("ABC1234") in, the name out.
using MonitorNameQuery = std::function<std::string(const std::wstring& hardwareToken)>;
// An empty query puts the system's WMI query back.
void SetMonitorNameQuery(MonitorNameQuery query);
