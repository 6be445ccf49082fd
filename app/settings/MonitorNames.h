#pragma once
// The monitors' friendly names, as WMI's WmiMonitorID gives them.
#include <windows.h>

#include <d3d9.h>

#include <functional>
#include <string>

// What the answers are, in the line logged when one does not come.
constexpr const char* kMonitorNameAnswer = "the monitor's name";

// The friendly name of the monitor behind a display device, or empty. The whole WMI query is waited for at most
// kWmiQueryTimeoutMs; one that takes longer is abandoned and the name stays empty.
std::string QueryMonitorNames(const DISPLAY_DEVICEA& device);

// The question QueryMonitorNames asks, for a caller that asks it ahead on a worker of its own; empty when the
// device id has no hardware token, so there is nothing to ask.
using MonitorNameQuestion = std::function<std::string()>;
MonitorNameQuestion MakeMonitorNameQuestion(const DISPLAY_DEVICEA& device);

// The adapter's monitor, its information and the first of its display devices attached to the desktop, the one
// whose name the monitor list shows (cb 0 when there is none). False when the monitor information is missing.
bool FindAdapterMonitor(IDirect3D9* d3d, UINT ordinal, HMONITOR& handle, MONITORINFOEXA& info, DISPLAY_DEVICEA& device);

// The WMI part, run on a worker of its own: the monitor's hardware token ("ABC1234") in, the name out.
using MonitorNameQuery = std::function<std::string(const std::wstring& hardwareToken)>;
// An empty query puts the system's WMI query back.
void SetMonitorNameQuery(MonitorNameQuery query);
