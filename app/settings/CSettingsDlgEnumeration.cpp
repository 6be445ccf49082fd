// The configuration dialog's picture of the graphics hardware: adapters, devices, modes and monitors.
#include "CSettingsDlg.h"

#include "DisplayModes.h"
#include "HardwareQuestions.h"
#include "MonitorNames.h"
#include "SettingsSystem.h"
#include "SettingsUsageReport.h"

#include "Engine/AdapterInfo.h"
#include "Engine/AdapterRamQueries.h"
#include "Engine/Log.h"

#include <oleauto.h>
#include <wbemidl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Builds the dialog's tables of adapters, devices, modes and monitors from Direct3D 9, the Windows
// display-device calls and WMI. EnumerateDisplayModes is the main path: CollectModes fills an
// adapter record, FindAdapterMonitor and the name query fill the monitor record of the same row,
// and SetCurrentModes then looks up the saved mode in the kept row. EnumerateMonitors fills the
// monitor table another way, from the display devices, and links its rows to adapters by device
// name. Rows and counts are members that the dialog's lists read, so an enumeration has to run
// before the lists are filled.
const size_t kMaxModesPerAdapter = 100;
// A mode whose format does not get into the list finds no FormatInfo in CollectModes and so gets
// no record.
const size_t kMaxFormatsPerAdapter = 20;

// The verdict on one pixel format for one device type; CollectModes copies behavior and
// depthStencil into the records of that format's modes. Both fields count only while confirmed is
// true.
struct FormatInfo
{
    D3DFORMAT format;
    bool confirmed;
    DWORD behavior;
    D3DFORMAT depthStencil;
};

// Tries the candidates in order of preference and stops at the first that passes, so D16 is taken
// only when the deeper formats fail. On false depthFormat is left as it was.
bool FindDepthStencilFormat(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                            D3DFORMAT& depthFormat)
{
    static const D3DFORMAT kCandidates[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D16};
    for (D3DFORMAT candidate : kCandidates)
    {
        // The first check asks whether the format exists as a depth surface at all, the second
        // whether it works together with a render target of the adapter format. A candidate needs
        // both.
        if (SUCCEEDED(d3d->CheckDeviceFormat(ordinal, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                             candidate)) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(ordinal, type, adapterFormat, adapterFormat, candidate)))
        {
            depthFormat = candidate;
            return true;
        }
    }
    return false;
}

// The second piece of a backslash-separated device id: "ABC1234" of "MONITOR\ABC1234\...".
std::wstring GetHardwareIdToken(const std::wstring& deviceId)
{
    size_t first = deviceId.find(L'\\');
    if (first == std::wstring::npos)
        return std::wstring();
    // For "MONITOR\ABC1234\x" first is 7 and second is 15, so 15 - 7 - 1 = 7 characters are taken
    // from position 8. Without a second backslash the rest of the id is the token.
    size_t second = deviceId.find(L'\\', first + 1);
    return deviceId.substr(first + 1, second == std::wstring::npos ? std::wstring::npos : second - first - 1);
}

// Takes a null pointer and leaves null behind, so the cleanup can run whichever step failed.
template <class T> void ReleaseCom(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// The system's WMI query of the monitor names; on a worker thread with an apartment of its own.
std::string QueryMonitorNameWmi(const std::wstring& token)
{
    std::string name;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* objects = nullptr;
    BSTR ns = SysAllocString(L"ROOT\\WMI");
    BSTR language = SysAllocString(L"WQL");
    BSTR query = SysAllocString(L"SELECT * FROM WmiMonitorID");
    // The loop runs once; it is there so that each failed step can break out to the common cleanup
    // below with name still empty.
    do
    {
        // COM must already be initialised on the calling thread, since this function does not do
        // it; otherwise the creation fails and the name stays empty.
        if (FAILED(CoCreateInstance(__uuidof(WbemLocator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWbemLocator),
                                    reinterpret_cast<void**>(&locator))) ||
            !locator)
            break;
        if (FAILED(locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) || !services)
            break;
        // WMI answers on behalf of the caller, which needs the impersonation level on this proxy
        // before the query is sent.
        CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        // With these flags the call returns before the results are there, so the waiting happens
        // in Next. The enumerator can only be read forwards, once.
        if (FAILED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                       &objects)) ||
            !objects)
            break;
        for (;;)
        {
            IWbemClassObject* object = nullptr;
            ULONG returned = 0;
            // Waits up to five seconds for each object. The end of the results and a timeout both
            // give something other than WBEM_S_NO_ERROR and end the loop, keeping a name already
            // found.
            if (objects->Next(5000, 1, &object, &returned) != WBEM_S_NO_ERROR || returned == 0 || !object)
            {
                ReleaseCom(object);
                break;
            }
            VARIANT instance;
            VariantInit(&instance);
            // The variant type is checked before the string is touched. Only the token is
            // compared, because the rest of an instance name need not equal the rest of the device
            // id.
            bool matches = SUCCEEDED(object->Get(L"InstanceName", 0, &instance, nullptr, nullptr)) &&
                           instance.vt == VT_BSTR && instance.bstrVal && GetHardwareIdToken(instance.bstrVal) == token;
            VariantClear(&instance);
            if (matches)
            {
                VARIANT length;
                VARIANT text;
                VariantInit(&length);
                VariantInit(&text);
                long count = 0;
                if (SUCCEEDED(object->Get(L"UserFriendlyNameLength", 0, &length, nullptr, nullptr)) &&
                    length.vt != VT_NULL)
                {
                    // The length may come in another integer type, so it is converted first. If
                    // that fails, count stays 0 and the name is not read.
                    VARIANT asLong;
                    VariantInit(&asLong);
                    if (SUCCEEDED(VariantChangeType(&asLong, &length, 0, VT_I4)))
                        count = asLong.lVal;
                    VariantClear(&asLong);
                }
                if (count > 0 && SUCCEEDED(object->Get(L"UserFriendlyName", 0, &text, nullptr, nullptr)) &&
                    (text.vt & VT_ARRAY) && text.parray)
                {
                    SAFEARRAY* array = text.parray;
                    LONG lower = 0;
                    LONG upper = -1;
                    SafeArrayGetLBound(array, 1, &lower);
                    SafeArrayGetUBound(array, 1, &upper);
                    std::string found;
                    VARTYPE type = VT_EMPTY;
                    SafeArrayGetVartype(array, &type);
                    // The array may be longer than the text, so the reported length limits it too:
                    // with bounds 0 to 12 and a count of 5, elements 0 to 4 are read. 64
                    // characters is the upper limit whatever length is reported.
                    for (LONG i = lower; i <= upper && found.size() < static_cast<size_t>(count) && found.size() < 64;
                         ++i)
                    {
                        LONGLONG element = 0; // wide enough for every integer element type
                        // SafeArrayGetElement writes as many bytes as the element type has, so
                        // only integer types of at most four bytes may reach the eight-byte
                        // buffer. Strings or variants would need other handling and ownership.
                        if (type != VT_I1 && type != VT_UI1 && type != VT_I2 && type != VT_UI2 && type != VT_I4 &&
                            type != VT_UI4 && type != VT_INT && type != VT_UINT)
                            break;
                        if (FAILED(SafeArrayGetElement(array, &i, &element)))
                            break;
                        // Each element is one character code of which the low byte is kept: 0x0041
                        // becomes "A". Clearing element on each pass matters, as a short type
                        // overwrites only part of it.
                        found.push_back(static_cast<char>(element & 0xFF));
                    }
                    name = found;
                }
                // Clearing text also frees the array, so the characters must have been copied into
                // name by now.
                VariantClear(&length);
                VariantClear(&text);
            }
            ReleaseCom(object);
        }
    } while (false);
    ReleaseCom(objects);
    ReleaseCom(services);
    ReleaseCom(locator);
    SysFreeString(ns);
    SysFreeString(language);
    SysFreeString(query);
    return name;
}

std::mutex g_MonitorNameQueryLock;
// Empty means that the WMI query is used. Read and written only under the lock above.
MonitorNameQuery g_MonitorNameQuery;

// Hands out a copy, so the caller runs the query without holding the lock, and a later replacement
// does not disturb it.
MonitorNameQuery CurrentMonitorNameQuery()
{
    std::lock_guard<std::mutex> lock(g_MonitorNameQueryLock);
    if (g_MonitorNameQuery)
        return g_MonitorNameQuery;
    return &QueryMonitorNameWmi;
}
} // namespace

// Passing an empty query brings the WMI query back. Questions already made keep the query they
// were made with.
void SetMonitorNameQuery(MonitorNameQuery query)
{
    std::lock_guard<std::mutex> lock(g_MonitorNameQueryLock);
    g_MonitorNameQuery = std::move(query);
}

// The question owns its copies of the token and the query and refers to nothing in device, so it
// can run on another thread after the caller has returned. The result is null when the id holds no
// token, which callers must test before asking.
MonitorNameQuestion MakeMonitorNameQuestion(const DISPLAY_DEVICEA& device)
{
    wchar_t wideId[256] = {};
    // Converting at most 255 characters into a zeroed array of 256 keeps the text terminated.
    MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, wideId, 255);
    const std::wstring token = GetHardwareIdToken(wideId);
    if (token.empty())
        return nullptr;
    return [token, query = CurrentMonitorNameQuery()]() { return query(token); };
}

// Asks a single question and waits for its answer. No token, a refused question and a missing
// answer all come back as an empty string, for which EnumerateDisplayModes puts in the device
// string.
std::string QueryMonitorNames(const DISPLAY_DEVICEA& device)
{
    MonitorNameQuestion question = MakeMonitorNameQuestion(device);
    if (!question)
        return std::string();
    DetachedQuestions<int, std::string> now(kMonitorNameAnswer);
    std::string name;
    if (!now.Ask(0, std::move(question), DetachedWork::DeadlineIn(kWmiQueryTimeoutMs)) || !now.Take(0, name))
        return std::string();
    return name;
}

// True means that handle and info are filled; device may still be empty even then. A cb of 0 marks
// that case, and the caller tests it before using the device.
bool FindAdapterMonitor(IDirect3D9* d3d, UINT ordinal, HMONITOR& handle, MONITORINFOEXA& info, DISPLAY_DEVICEA& device)
{
    device = {};
    info = {};
    info.cbSize = sizeof(info);
    handle = d3d->GetAdapterMonitor(ordinal);
    if (!handle || !GetMonitorInfoA(handle, &info))
        return false;
    DISPLAY_DEVICEA candidate = {};
    candidate.cb = sizeof(candidate);
    for (DWORD i = 0; EnumDisplayDevicesA(info.szDevice, i, &candidate, 0); ++i)
    {
        // The first monitor with this flag wins when the display has several.
        if (candidate.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP)
        {
            device = candidate;
            break;
        }
        // The structure is cleared and its size set again before every call, because the call
        // needs cb and must not leave text from the previous device.
        candidate = {};
        candidate.cb = sizeof(candidate);
    }
    return true;
}

void CSettingsDlg::SetTableCount(unsigned count)
{
    // Each count is limited by its own table: 12 gives 10 adapters but 9 monitors. The monitor
    // count therefore never exceeds the adapter count here.
    m_AdapterCount = count < kMaxAdapters ? count : kMaxAdapters;
    m_MonitorCount = count < kMaxMonitors ? count : kMaxMonitors;
}

// A derived dialog can override this to refuse a combination. Refusing hardware processing makes
// CollectModes try software; refusing both drops the modes of that format.
HRESULT CSettingsDlg::ConfirmDevice(const D3DCAPS9&, DWORD, D3DFORMAT)
{
    return S_OK;
}

// The result is the position within the mode list of the first device that has the mode. 0 also
// stands for no match, so callers end up on the first mode and cannot tell the two apart.
int CSettingsDlg::FindModeIndexIn(const AdapterRecord& adapter, uint32_t width, uint32_t height, D3DFORMAT format)
{
    for (uint32_t d = 0; d < adapter.deviceCount && d < AdapterRecord::kMaxDevices; ++d)
    {
        const DeviceRecord& device = adapter.devices[d];
        for (uint32_t m = 0; m < device.modeCount && m < DeviceRecord::kMaxModes; ++m)
        {
            const ModeRecord& mode = device.modes[m];
            if (mode.width == width && mode.height == height && mode.format == format)
                return static_cast<int>(m);
        }
    }
    return 0;
}

int CSettingsDlg::FindModeIndex(unsigned adapterIndex, uint32_t width, uint32_t height, D3DFORMAT format) const
{
    if (adapterIndex >= m_AdapterCount)
        return 0;
    return FindModeIndexIn(m_Adapters[adapterIndex], width, height, format);
}

// Gathers the modes once, then judges the formats for each device type and records the modes whose
// format passed. The caller must have set desktopMode and a deviceCount of 0. False means that no
// device got a mode.
bool CSettingsDlg::CollectModes(IDirect3D9* d3d, UINT ordinal, AdapterRecord& adapter)
{
    std::vector<D3DFORMAT> formats;
    // The desktop format must stay first, because infos[0] is later read as the verdict on it.
    formats.push_back(adapter.desktopMode.Format);
    std::vector<D3DDISPLAYMODE> modes;
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    {
        // 16-bit modes only stand in when the adapter has no 32-bit ones.
        if (format == D3DFMT_R5G6B5 && !modes.empty())
            break;
        UINT count = d3d->GetAdapterModeCount(ordinal, format);
        for (UINT i = 0; i < count; ++i)
        {
            D3DDISPLAYMODE mode = {};
            if (FAILED(d3d->EnumAdapterModes(ordinal, format, i, &mode)))
                continue;
            if (AddDisplayMode(modes, mode, kMaxModesPerAdapter))
            {
                bool known = false;
                for (D3DFORMAT f : formats)
                    known = known || f == mode.Format;
                if (!known && formats.size() < kMaxFormatsPerAdapter)
                    formats.push_back(mode.Format);
            }
        }
    }
    // Sorting has to come before the copying below: currentMode and the list entries refer to
    // modes by their position in the record.
    SortDisplayModes(modes);

    // HAL comes first, so devices[0], the one the lists show, is the HAL device whenever it has a
    // mode. Otherwise REF takes that slot.
    static const D3DDEVTYPE kTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
    for (D3DDEVTYPE type : kTypes)
    {
        if (adapter.deviceCount >= AdapterRecord::kMaxDevices)
            break;
        DeviceRecord& device = adapter.devices[adapter.deviceCount];
        // The slot may still hold the caps and flags of a type that was tried before and had no
        // mode.
        std::memset(&device, 0, sizeof(device));
        device.deviceType = type;
        d3d->GetDeviceCaps(ordinal, type, &device.caps);
        device.description = type == D3DDEVTYPE_HAL ? "HAL" : "REF";
        std::vector<FormatInfo> infos;
        for (D3DFORMAT format : formats)
        {
            FormatInfo info = {format, false, 0, D3DFMT_UNKNOWN};
            if (FAILED(d3d->CheckDeviceType(ordinal, type, format, format, FALSE)))
            {
                // A failed format is still entered, so that infos keeps the order of formats and
                // its first entry stays the desktop format.
                infos.push_back(info);
                continue;
            }
            if (device.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
            {
                info.behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                info.confirmed = SUCCEEDED(ConfirmDevice(device.caps, info.behavior, format));
            }
            if (!info.confirmed)
            {
                info.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                info.confirmed = SUCCEEDED(ConfirmDevice(device.caps, info.behavior, format));
            }
            // Without a matching depth buffer the format is no use, however the device was
            // confirmed.
            if (info.confirmed && !FindDepthStencilFormat(d3d, ordinal, type, format, info.depthStencil))
                info.confirmed = false;
            infos.push_back(info);
        }
        for (const D3DDISPLAYMODE& mode : modes)
        {
            // Modes are the outer loop, which keeps their sorted order. Formats are unique, so a
            // mode gets at most one record.
            for (const FormatInfo& info : infos)
            {
                if (mode.Format != info.format || !info.confirmed || device.modeCount >= DeviceRecord::kMaxModes)
                    continue;
                ModeRecord& record = device.modes[device.modeCount++];
                record.width = mode.Width;
                record.height = mode.Height;
                record.format = mode.Format;
                record.behavior = info.behavior;
                record.depthStencilFormat = info.depthStencil;
            }
        }
        if (!infos.empty() && infos[0].confirmed)
        {
            // A window shares the desktop's format, so windowed use depends on that format alone.
            device.canDoWindowed = TRUE;
            device.windowed = TRUE;
        }
        // The device's current mode is found once the adapter is kept (EnumerateDisplayModes).
        if (device.modeCount > 0)
            adapter.deviceCount++;
    }
    return adapter.deviceCount > 0;
}

// Works on a row that is already counted. With no matching saved mode, each device starts on mode
// 0.
void CSettingsDlg::SetCurrentModes(unsigned adapterIndex)
{
    if (adapterIndex >= m_AdapterCount)
        return;
    AdapterRecord& adapter = m_Adapters[adapterIndex];
    // The mode saved for this adapter's monitor, under the same names the mode list reads; clearing "Use desktop
    // settings" comes back to it.
    const int monitor = static_cast<int>(adapter.ordinal);
    const uint32_t width = static_cast<uint32_t>(GetMonitorInt("ModeWidth", monitor));
    const uint32_t height = static_cast<uint32_t>(GetMonitorInt("ModeHeight", monitor));
    const D3DFORMAT format = static_cast<D3DFORMAT>(GetMonitorInt("ModeFormat", monitor));
    for (uint32_t d = 0; d < adapter.deviceCount && d < AdapterRecord::kMaxDevices; ++d)
        adapter.devices[d].currentMode = static_cast<uint32_t>(FindModeIndex(adapterIndex, width, height, format));
}

int CSettingsDlg::FindAdapterByDeviceName(const char* deviceName) const
{
    if (!deviceName)
        return -1;
    for (unsigned i = 0; i < m_AdapterCount && i < kMaxAdapters; ++i)
    {
        // The comparison is exact, and the length is bounded by the array in case the name fills
        // it without a terminator.
        const char* name = m_Adapters[i].identifier.DeviceName;
        const size_t length = strnlen(name, sizeof(m_Adapters[i].identifier.DeviceName));
        if (std::string(name, length) == deviceName)
            return static_cast<int>(i);
    }
    return -1;
}

// Links rows through FindAdapterByDeviceName, so the adapter table has to be filled first;
// otherwise each adapterIndex is -1. Rows here need not line up with the adapter rows.
unsigned CSettingsDlg::EnumerateMonitors()
{
    m_MonitorCount = 0;
    DISPLAY_DEVICEA display = {};
    display.cb = sizeof(display);
    for (DWORD i = 0; m_MonitorCount < kMaxMonitors && EnumDisplayDevicesA(nullptr, i, &display, 0); ++i)
    {
        // The copy lets display be reset straight away, so each continue below leaves it ready for
        // the next call.
        const DISPLAY_DEVICEA current = display;
        display = {};
        display.cb = sizeof(display);
        if (current.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        DISPLAY_DEVICEA monitorDevice = {};
        monitorDevice.cb = sizeof(monitorDevice);
        if (!EnumDisplayDevicesA(current.DeviceName, 0, &monitorDevice, 0))
            monitorDevice.DeviceString[0] = '\0';
        MonitorRecord& record = m_Monitors[m_MonitorCount];
        std::memset(&record, 0, sizeof(record));
        lstrcpynA(record.adapterName, current.DeviceString, sizeof(record.adapterName));
        lstrcpynA(record.monitorName, monitorDevice.DeviceString, sizeof(record.monitorName));
        record.adapterIndex = FindAdapterByDeviceName(current.DeviceName);
        // A device off the desktop leaves its record to the next one.
        if (!(current.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;
        DEVMODEA mode = {};
        mode.dmSize = sizeof(mode);
        if (EnumDisplaySettingsA(current.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
        {
            const bool primary = (current.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
            // The primary display is the origin of the desktop. A second one at x 1920 and 1280
            // wide gets left 1920 and right 3200. If the settings cannot be read, the rectangle
            // stays all zero.
            record.left = primary ? 0 : mode.dmPosition.x;
            record.top = primary ? 0 : mode.dmPosition.y;
            record.right = record.left + static_cast<LONG>(mode.dmPelsWidth);
            record.bottom = record.top + static_cast<LONG>(mode.dmPelsHeight);
        }
        const RECT rect = {record.left, record.top, record.right, record.bottom};
        // A rectangle that meets no monitor gives a null handle rather than the nearest monitor.
        record.monitor = MonitorFromRect(&rect, MONITOR_DEFAULTTONULL);
        ++m_MonitorCount;
    }
    return m_MonitorCount;
}

HRESULT CSettingsDlg::EnumerateDisplayModes()
{
    IDirect3D9* d3d = GetSettingsSystem().CreateDirect3D();
    if (!d3d)
    {
        LogPrintf(&g_MainLog, "FAILED to create Direct3D 9 for the display modes\n");
        return E_FAIL;
    }
    // Kept for FillMonitorCombo, which reads the size of the adapter group from it.
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &m_Adapter0Caps);
    // The tables describe the hardware of this opening only (the program's one dialog object may open again).
    m_AdapterCount = 0;
    m_MonitorCount = 0;
    for (UINT ordinal = 0; ordinal < d3d->GetAdapterCount(); ++ordinal)
    {
        // Both tables grow together; a machine with more adapters than rows keeps the first ones.
        if (m_AdapterCount >= kMaxAdapters || m_MonitorCount >= kMaxMonitors)
            break;
        AdapterRecord& adapter = m_Adapters[m_AdapterCount];
        std::memset(&adapter, 0, sizeof(adapter));
        // The ordinal can differ from the row, since a skipped adapter leaves its row to the next
        // one: if adapter 1 of 0, 1 and 2 is unusable, rows 0 and 1 hold ordinals 0 and 2.
        adapter.ordinal = ordinal;
        d3d->GetAdapterIdentifier(ordinal, 0, &adapter.identifier);
        d3d->GetAdapterDisplayMode(ordinal, &adapter.desktopMode);
        if (!CollectModes(d3d, ordinal, adapter))
            continue;

        MonitorRecord& monitor = m_Monitors[m_MonitorCount];
        std::memset(&monitor, 0, sizeof(monitor));
        HMONITOR handle = nullptr;
        MONITORINFOEXA info;
        DISPLAY_DEVICEA device;
        const bool haveInfo = FindAdapterMonitor(d3d, ordinal, handle, info, device);
        lstrcpynA(monitor.adapterName, adapter.identifier.Description, sizeof(monitor.adapterName));
        if (haveInfo)
        {
            // The display name is the last resort. When a monitor device was found, its queried
            // name replaces it, or its device string if the query gave nothing.
            lstrcpynA(monitor.monitorName, info.szDevice, sizeof(monitor.monitorName));
            if (device.cb != 0)
            {
                // The name asked with the opening's other questions, when the dialog is opening.
                std::string name =
                    m_pQuestions ? m_pQuestions->TakeMonitorName(ordinal, device) : QueryMonitorNames(device);
                lstrcpynA(monitor.monitorName, name.empty() ? device.DeviceString : name.c_str(),
                          sizeof(monitor.monitorName));
            }
            monitor.left = info.rcMonitor.left;
            monitor.top = info.rcMonitor.top;
            monitor.right = info.rcMonitor.right;
            monitor.bottom = info.rcMonitor.bottom;
        }
        // No link is needed here, because the monitor and its adapter share the same row number.
        monitor.adapterIndex = -1;
        monitor.monitor = handle;
        m_MonitorCount++;
        m_AdapterCount++;
        // Has to follow the increment, since both SetCurrentModes and FindModeIndex turn away rows
        // beyond the count.
        SetCurrentModes(m_AdapterCount - 1);
    }
    d3d->Release();
    if (m_AdapterCount == 0)
    {
        LogPrintf(&g_MainLog, "Error: no display adapter offers a usable full-screen mode\n");
        return E_FAIL;
    }
    // A monitor that is gone, or an adapter without a usable mode, gives way to the first kept one.
    if (CurrentMonitorIndex() < 0)
        SetInt("CurMonitor", static_cast<int>(m_Adapters[0].ordinal));
    SendSettingsUsageReport(m_Monitors, m_MonitorCount);
    return S_OK;
}
