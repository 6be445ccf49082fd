// Adapter, display-mode and monitor enumeration of the application frame.
#include "Engine/CD3DApplication.h"

#include "Engine/D3DUtils.h"
#include "Engine/Log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// Modes of both candidate formats share this limit for one adapter. The R5G6B5 modes are collected
// first, so they take their places before the X8R8G8B8 ones.
constexpr uint32_t kMaxCollectedModes = 100;
constexpr uint32_t kMaxAdapterFormats = 20;

struct NamedFormat
{
    D3DFORMAT format;
    const char* name;
};

// Pastes the token into the enumerator and also turns it into text, so value and logged name
// cannot drift apart: TARNWICK_FORMAT(L8) becomes D3DFMT_L8 with "D3DFMT_L8".
#define TARNWICK_FORMAT(f)                                                                                             \
    {                                                                                                                  \
        D3DFMT_##f, "D3DFMT_" #f                                                                                       \
    }
const NamedFormat kTextureFormats[] = {
    TARNWICK_FORMAT(R8G8B8),   TARNWICK_FORMAT(A8R8G8B8), TARNWICK_FORMAT(X8R8G8B8), TARNWICK_FORMAT(R5G6B5),
    TARNWICK_FORMAT(X1R5G5B5), TARNWICK_FORMAT(A1R5G5B5), TARNWICK_FORMAT(A4R4G4B4), TARNWICK_FORMAT(R3G3B2),
    TARNWICK_FORMAT(A8),       TARNWICK_FORMAT(A8R3G3B2), TARNWICK_FORMAT(X4R4G4B4), TARNWICK_FORMAT(A8P8),
    TARNWICK_FORMAT(P8),       TARNWICK_FORMAT(L8),       TARNWICK_FORMAT(A8L8),     TARNWICK_FORMAT(A4L4),
    TARNWICK_FORMAT(V8U8),     TARNWICK_FORMAT(L6V5U5),   TARNWICK_FORMAT(X8L8V8U8), TARNWICK_FORMAT(Q8W8V8U8),
    TARNWICK_FORMAT(V16U16),   TARNWICK_FORMAT(UYVY),     TARNWICK_FORMAT(YUY2),     TARNWICK_FORMAT(DXT1),
    TARNWICK_FORMAT(DXT2),     TARNWICK_FORMAT(DXT3),     TARNWICK_FORMAT(DXT4),     TARNWICK_FORMAT(DXT5),
};
const NamedFormat kDepthFormats[] = {
    TARNWICK_FORMAT(D16_LOCKABLE), TARNWICK_FORMAT(D32),           TARNWICK_FORMAT(D15S1),
    TARNWICK_FORMAT(D24S8),        TARNWICK_FORMAT(D16),           TARNWICK_FORMAT(D24X8),
    TARNWICK_FORMAT(D24X4S4),      TARNWICK_FORMAT(D32F_LOCKABLE), TARNWICK_FORMAT(D24FS8),
};
#undef TARNWICK_FORMAT

// What one adapter can do with one display format. BuildDeviceList settles this once per format
// and then copies the result into each mode that uses the format.
struct AdapterFormat
{
    D3DFORMAT format;
    // Set when AcceptDeviceCaps agrees to a vertex processing kind, and taken back when a depth
    // buffer is wanted but none fits.
    bool confirmed;
    DWORD behavior;
    D3DFORMAT depthFormat;
};
} // namespace

// Orders modes for qsort by width, then height, both rising, then by falling format value. So
// 800x600 in R5G6B5 (23) comes before 800x600 in X8R8G8B8 (22), and both come before 1024x768.
int CompareEnumeratedModes(const void* arg1, const void* arg2)
{
    const auto* a = static_cast<const D3DDISPLAYMODE*>(arg1);
    const auto* b = static_cast<const D3DDISPLAYMODE*>(arg2);
    if (a->Width != b->Width)
        return a->Width < b->Width ? -1 : 1;
    if (a->Height != b->Height)
        return a->Height < b->Height ? -1 : 1;
    if (a->Format != b->Format)
        return a->Format > b->Format ? -1 : 1;
    return 0;
}

// Fills m_Adapters in two stages per adapter: first it collects distinct modes and formats, then
// it tests each format on the HAL device and keeps the modes whose format passed. Adapters without
// a usable mode are not counted. On success the application starts windowed on the first adapter
// kept; with none kept the result is D3DAPPERR_NOCOMPATIBLEDEVICES.
HRESULT CD3DApplication::BuildDeviceList()
{
    static const D3DFORMAT kCandidates[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};

    m_AdapterCount = 0;
    const UINT ordinals = m_pD3D->GetAdapterCount();
    for (UINT a = 0; a < ordinals; ++a)
    {
        // The table holds ten adapters; any further ones are not used.
        if (m_AdapterCount >= kMaxAdapters)
        {
            LogPrintf(&g_MainLog, "Error: more than %u adapters, adapter %u and later are not used\n", kMaxAdapters,
                      static_cast<unsigned>(a));
            break;
        }
        // The slot counts only once m_AdapterCount is raised at the end of the pass. An adapter
        // that turns out unusable leaves its data here for the next one to overwrite, hence the
        // clearing.
        D3DAdapterInfo& adapter = m_Adapters[m_AdapterCount];
        std::memset(&adapter, 0, sizeof(adapter));
        m_pD3D->GetAdapterIdentifier(a, 0, &adapter.d3dAdapterIdentifier);
        m_pD3D->GetAdapterDisplayMode(a, &adapter.d3ddmDesktop);
        adapter.dwNumDevices = 0;
        adapter.dwCurrentDevice = 0;

        D3DDISPLAYMODE modes[kMaxCollectedModes];
        uint32_t modeCount = 0;
        AdapterFormat formats[kMaxAdapterFormats];
        uint32_t formatCount = 0;
        // The desktop format must stay in entry 0, because the windowed decision further down
        // looks at formats[0]. It is entered even if no collected mode uses it.
        formats[formatCount++] = {adapter.d3ddmDesktop.Format, false, 0, D3DFMT_UNKNOWN};
        for (D3DFORMAT candidate : kCandidates)
        {
            const UINT count = m_pD3D->GetAdapterModeCount(a, candidate);
            for (UINT m = 0; m < count && modeCount < kMaxCollectedModes; ++m)
            {
                D3DDISPLAYMODE mode;
                if (FAILED(m_pD3D->EnumAdapterModes(a, candidate, m, &mode)))
                    continue;
                if (mode.Width < 640 || mode.Height < 480)
                    continue;
                // The system lists a size once per refresh rate. 1024x768 at 60 Hz and at 75 Hz in
                // one format becomes a single entry.
                bool known = false;
                for (uint32_t k = 0; k < modeCount && !known; ++k)
                    known = modes[k].Width == mode.Width && modes[k].Height == mode.Height &&
                            modes[k].Format == mode.Format;
                if (known)
                    continue;
                // The entry now stands for all rates of this size, so it carries none of its own.
                mode.RefreshRate = 0;
                modes[modeCount++] = mode;
                // Formats are gathered from the modes themselves, without duplicates, so that the
                // costly device tests run once per format and not once per mode.
                bool formatKnown = false;
                for (uint32_t f = 0; f < formatCount && !formatKnown; ++f)
                    formatKnown = formats[f].format == mode.Format;
                if (!formatKnown && formatCount < kMaxAdapterFormats)
                    formats[formatCount++] = {mode.Format, false, 0, D3DFMT_UNKNOWN};
            }
        }
        std::qsort(modes, modeCount, sizeof(D3DDISPLAYMODE), CompareEnumeratedModes);

        // Filled in place but not yet counted: dwNumDevices rises only after at least one mode has
        // been accepted.
        D3DDeviceInfo& device = adapter.devices[adapter.dwNumDevices];
        device.DeviceType = D3DDEVTYPE_HAL;
        m_pD3D->GetDeviceCaps(a, D3DDEVTYPE_HAL, &device.d3dCaps);
        device.strDesc = "HAL";
        device.bCanDoWindowed = false;
        device.dwNumModes = 0;
        device.dwCurrentMode = 0;
        device.bWindowed = false;

        const DWORD psVersion = device.d3dCaps.PixelShaderVersion;
        // Packs the version as major times ten plus minor, the scale m_MinPixelShaderVersion must
        // use too. Pixel shader 2.0 has 0x0200 in its low word and gives 20; 1.4 has 0x0104 and
        // gives 14.
        const int psMajorMinor = static_cast<int>(((psVersion >> 8) & 0xFF) * 10 + (psVersion & 0xFF));
        if (psMajorMinor >= m_MinPixelShaderVersion)
        {
            for (uint32_t f = 0; f < formatCount; ++f)
            {
                AdapterFormat& format = formats[f];
                if (FAILED(m_pD3D->CheckDeviceType(a, D3DDEVTYPE_HAL, format.format, format.format, FALSE)))
                    continue;
                const D3DCAPS9& caps = device.d3dCaps;
                // Hardware vertex processing needs transform and lighting in hardware. If
                // m_bHwVertexProcessingNeedsShaders is set, it also needs a vertex shader major
                // version above 0.
                if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                    (!m_bHwVertexProcessingNeedsShaders || ((caps.VertexShaderVersion >> 8) & 0xFF) > 0))
                {
                    if (SUCCEEDED(AcceptDeviceCaps(&caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format.format)))
                    {
                        format.confirmed = true;
                        format.behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                    }
                }
                // Software vertex processing is the fallback, tried when hardware was not possible
                // or AcceptDeviceCaps refused it.
                if (!format.confirmed &&
                    SUCCEEDED(AcceptDeviceCaps(&caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format.format)))
                {
                    format.confirmed = true;
                    format.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                }
                // Runs last because it can overrule an accepted format: without a matching depth
                // format, device creation with a depth buffer would fail for its modes.
                if (format.confirmed && m_bUseDepthBuffer &&
                    !FindDepthStencilFormat(a, D3DDEVTYPE_HAL, format.format, &format.depthFormat))
                    format.confirmed = false;
            }
            for (uint32_t m = 0; m < modeCount; ++m)
            {
                for (uint32_t f = 0; f < formatCount; ++f)
                {
                    // The formats in the list are distinct, so a mode matches at most one of them
                    // and is added at most once.
                    if (!formats[f].confirmed || formats[f].format != modes[m].Format)
                        continue;
                    if (device.dwNumModes >= D3DDeviceInfo::kMaxModes)
                        break;
                    device.modes[device.dwNumModes++] = {
                        modes[m].Width, modes[m].Height, modes[m].Format, formats[f].behavior,
                        m_bUseDepthBuffer ? formats[f].depthFormat : static_cast<D3DFORMAT>(0)};
                }
            }
            // A window shares the desktop's format, so windowed use depends on that format alone,
            // whatever the full-screen modes allow.
            if (formats[0].confirmed)
            {
                device.bCanDoWindowed = true;
                device.bWindowed = true;
            }
            if (device.dwNumModes > 0)
                ++adapter.dwNumDevices;
        }
        if (adapter.dwNumDevices > 0)
            ++m_AdapterCount;
    }

    if (m_AdapterCount == 0)
        return D3DAPPERR_NOCOMPATIBLEDEVICES;

    D3DDISPLAYMODE desktop;
    m_pD3D->GetAdapterDisplayMode(0, &desktop);
    m_Adapters[0].dwCurrentDevice = 0;
    D3DDeviceInfo& first = m_Adapters[0].devices[0];
    // The desktop's own size and format become the starting mode. FindDisplayMode also answers 0
    // when the desktop mode is not in the list, so the start is then the first, smallest mode.
    uint32_t current = FindDisplayMode(0, desktop);
    first.dwCurrentMode = current > first.dwNumModes ? 0 : current;
    m_bWindowed = true;
    return S_OK;
}

// Returns the first candidate that has enough bits and that the device accepts. When none fits,
// the result is false and the output stays untouched.
bool CD3DApplication::FindDepthStencilFormat(UINT adapterOrdinal, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                             D3DFORMAT* depthStencilFormat)
{
    struct Candidate
    {
        D3DFORMAT format;
        uint32_t depthBits;
        uint32_t stencilBits;
    };
    // In order of preference, more depth bits first. With at least 16 depth and 8 stencil bits
    // required, D32 and D24X8 are passed over for lack of stencil and D24S8 is the first one asked
    // about.
    static const Candidate kCandidates[] = {
        {D3DFMT_D32, 32, 0},     {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8},
        {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},
    };
    for (const Candidate& candidate : kCandidates)
    {
        if (m_dwMinDepthBits > candidate.depthBits || m_dwMinStencilBits > candidate.stencilBits)
            continue;
        // Two questions: whether the format exists as a depth surface under this display format,
        // and whether it may be used together with a render target of that same format.
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(adapterOrdinal, deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                D3DRTYPE_SURFACE, candidate.format)) &&
            SUCCEEDED(m_pD3D->CheckDepthStencilMatch(adapterOrdinal, deviceType, adapterFormat, adapterFormat,
                                                     candidate.format)))
        {
            *depthStencilFormat = candidate.format;
            return true;
        }
    }
    return false;
}

// Looks for the same width, height and format; the refresh rate is not compared. The index counts
// within a device's own mode list, and 0 means either the first mode or no match, so callers
// cannot tell the two apart.
uint32_t CD3DApplication::FindDisplayMode(uint32_t adapter, const D3DDISPLAYMODE& mode) const
{
    if (adapter >= kMaxAdapters)
        return 0;
    const D3DAdapterInfo& info = m_Adapters[adapter];
    for (uint32_t d = 0; d < info.dwNumDevices && d < D3DAdapterInfo::kMaxDevices; ++d)
    {
        const D3DDeviceInfo& device = info.devices[d];
        for (uint32_t m = 0; m < device.dwNumModes && m < D3DDeviceInfo::kMaxModes; ++m)
        {
            const D3DModeInfo& candidate = device.modes[m];
            if (candidate.Width == mode.Width && candidate.Height == mode.Height && candidate.Format == mode.Format)
                return m;
        }
    }
    return 0;
}

uint32_t CD3DApplication::FindLargestDisplayMode(uint32_t adapter) const
{
    if (adapter >= kMaxAdapters)
        return 0;
    const D3DAdapterInfo& info = m_Adapters[adapter];
    uint32_t found = 0;
    // The widest and the tallest of all modes so far, which need not be one mode: a mode wins only when it is
    // larger in both than every mode before it.
    uint32_t widest = 0, tallest = 0;
    for (uint32_t d = 0; d < info.dwNumDevices && d < D3DAdapterInfo::kMaxDevices; ++d)
    {
        const D3DDeviceInfo& device = info.devices[d];
        for (uint32_t m = 0; m < device.dwNumModes && m < D3DDeviceInfo::kMaxModes; ++m)
        {
            const D3DModeInfo& mode = device.modes[m];
            // With 1280x1024, 1600x1200 and 1920x1080 in this order the answer is 1600x1200, since
            // 1080 does not exceed 1200. The strict comparison also keeps the first of two modes
            // of equal size in different formats.
            if (mode.Width > widest && mode.Height > tallest)
                found = m;
            widest = std::max(widest, mode.Width);
            tallest = std::max(tallest, mode.Height);
        }
    }
    return found;
}

namespace
{
// The monitors attached to the desktop as the system reports them now, in the system's order; the enumeration logs
// what it finds, a later look only compares.
uint32_t ReadMonitors(const CD3DApplication& app, D3DMonitorInfo (&records)[CD3DApplication::kMaxMonitors], bool log)
{
    uint32_t count = 0;
    for (DWORD i = 0;; ++i)
    {
        DISPLAY_DEVICEA display;
        std::memset(&display, 0, sizeof(display));
        display.cb = sizeof(display);
        if (!app.m_System.enumDisplayDevices(nullptr, i, &display, 0))
            break;
        // Mirroring drivers are pseudo displays that copy the drawing of others and have no
        // monitor behind them.
        if (display.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)
            continue;
        display.DeviceName[sizeof(display.DeviceName) - 1] = '\0';
        display.DeviceString[sizeof(display.DeviceString) - 1] = '\0';
        DISPLAY_DEVICEA monitor;
        std::memset(&monitor, 0, sizeof(monitor));
        monitor.cb = sizeof(monitor);
        // Asked with a display's name instead of null, the same call describes the monitor
        // attached to that display. The structure is zeroed beforehand so that no stale text is
        // read.
        app.m_System.enumDisplayDevices(display.DeviceName, 0, &monitor, 0);
        monitor.DeviceString[sizeof(monitor.DeviceString) - 1] = '\0';

        // The slot is claimed only by the increment at the end of the loop. A display that is
        // detached or whose settings cannot be read leaves it to the next one.
        D3DMonitorInfo& record = records[count];
        std::memset(&record, 0, sizeof(record));
        lstrcpynA(record.strAdapterText, display.DeviceString, sizeof(record.strAdapterText));
        lstrcpynA(record.strMonitorText, monitor.DeviceString, sizeof(record.strMonitorText));
        // Stays -1 for a display that matches no adapter kept by BuildDeviceList, so the adapter
        // list has to be built before the monitors are read.
        record.iAdapter = -1;
        for (uint32_t a = 0; a < app.m_AdapterCount && a < CD3DApplication::kMaxAdapters; ++a)
        {
            if (std::strncmp(app.m_Adapters[a].d3dAdapterIdentifier.DeviceName, display.DeviceName,
                             sizeof(app.m_Adapters[a].d3dAdapterIdentifier.DeviceName)) == 0)
            {
                record.iAdapter = static_cast<int32_t>(a);
                break;
            }
        }
        if (!(display.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP))
            continue;
        DEVMODEA settings;
        std::memset(&settings, 0, sizeof(settings));
        settings.dmSize = sizeof(settings);
        if (!app.m_System.enumDisplaySettings(display.DeviceName, ENUM_CURRENT_SETTINGS, &settings))
        {
            if (log)
                LogPrintf(&g_MainLog, "FAILED to read the display settings of %s\n", display.DeviceName);
            continue;
        }
        // The primary display has its top left corner at 0,0 by definition; the others are placed
        // relative to it and may have negative coordinates.
        if (display.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE)
        {
            record.rcScreen.left = 0;
            record.rcScreen.top = 0;
        }
        else
        {
            record.rcScreen.left = settings.dmPosition.x;
            record.rcScreen.top = settings.dmPosition.y;
        }
        // Right and bottom are exclusive: a 1280 pixel wide display at x 1920 ends at 3200.
        record.rcScreen.right = record.rcScreen.left + static_cast<LONG>(settings.dmPelsWidth);
        record.rcScreen.bottom = record.rcScreen.top + static_cast<LONG>(settings.dmPelsHeight);
        record.hMonitor = app.m_System.monitorFromRect(&record.rcScreen, MONITOR_DEFAULTTONULL);
        record.dwRefreshRate = settings.dmDisplayFrequency;
        if (log)
            LogPrintf(&g_MainLog, "Monitor %u found. l: %i r: %i t: %i b: %i %u Hz\n", count,
                      static_cast<int>(record.rcScreen.left), static_cast<int>(record.rcScreen.right),
                      static_cast<int>(record.rcScreen.top), static_cast<int>(record.rcScreen.bottom),
                      static_cast<unsigned>(record.dwRefreshRate));
        if (++count >= CD3DApplication::kMaxMonitors)
            break;
    }
    return count;
}
} // namespace

void CD3DApplication::EnumerateMonitors()
{
    m_MonitorCount = ReadMonitors(*this, m_Monitors, true);
}

// Compares the present layout with the one EnumerateMonitors stored, without changing the stored
// one. The order of the displays, their adapters and rectangles count; names and refresh rates do
// not.
bool CD3DApplication::HasDisplayLayoutChanged()
{
    // Before Direct3D there is nothing enumerated to compare with.
    if (!m_pD3D)
        return false;
    if (HasDesktopModeChanged(m_SelectedAdapter))
        return true;
    D3DMonitorInfo now[kMaxMonitors];
    const uint32_t count = ReadMonitors(*this, now, false);
    if (count != m_MonitorCount)
        return true;
    // The windows were placed from these rectangles: the chosen monitor's own and, for the desktop's child window,
    // the virtual screen's origin, the smallest corner of them all.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (now[i].iAdapter != m_Monitors[i].iAdapter || !EqualRect(&now[i].rcScreen, &m_Monitors[i].rcScreen))
            return true;
    }
    return false;
}

// Asks about the HAL device of adapter 0, logs the name of each texture format it supports for
// this usage and returns how many there are.
int CD3DApplication::LogSupportedTextureFormats(DWORD usage, D3DFORMAT adapterFormat)
{
    int count = 0;
    for (const NamedFormat& entry : kTextureFormats)
    {
        if (SUCCEEDED(
                m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, D3DRTYPE_TEXTURE, entry.format)))
        {
            LogPrintf(&g_MainLog, "%s\n", entry.name);
            ++count;
        }
    }
    return count;
}

int CD3DApplication::LogSupportedDepthFormats(D3DFORMAT adapterFormat)
{
    int count = 0;
    for (const NamedFormat& entry : kDepthFormats)
    {
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                D3DRTYPE_SURFACE, entry.format)))
        {
            LogPrintf(&g_MainLog, "%s\n", entry.name);
            ++count;
        }
    }
    return count;
}
