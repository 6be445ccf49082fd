/*
 * Finds the memory size of the adapter behind a monitor, through WMI or DxDiag, and supplies the
 * worker threads that keep a slow query from holding up its caller. Both routes turn the monitor
 * into a device id and then search the system's adapter entries for one that contains it. The WMI
 * route runs on a DetachedWork thread, whose waiter gives up at a deadline while the worker
 * carries on. Waiter and worker share a reference-counted State, so either may finish first. The
 * WMI query itself can be swapped at run time, under a mutex.
 */
#include "Engine/AdapterInfo.h"

#include "Engine/AdapterRamQueries.h"

#include "Engine/Log.h"

#include <windows.h>

#include <ddraw.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <condition_variable>
#include <exception>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <memory>

#include <initguid.h>
// After initguid: the diagnostics GUIDs are in no import library.
#include <dxdiag.h>

namespace
{
// Counts wide characters. GetMonitorDeviceId gets a bare pointer and relies on this length, so a
// caller's buffer must be at least this big.
constexpr size_t kDeviceIdLength = 512;

struct MonitorLookup
{
    GUID guid;
    HMONITOR monitor;
    char driverName[512];
    BOOL found;
};

// DirectDraw calls this once per device. The driver name kept here is what GetMonitorDeviceId
// later compares with the names from EnumDisplayDevices.
BOOL WINAPI FindMonitorCallback(GUID* guid, LPSTR, LPSTR driverName, LPVOID context, HMONITOR monitor)
{
    auto* lookup = static_cast<MonitorLookup*>(context);
    if (monitor == lookup->monitor)
    {
        lookup->found = TRUE;
        lstrcpynA(lookup->driverName, driverName ? driverName : "", sizeof(lookup->driverName));
        if (guid)
            lookup->guid = *guid;
    }
    // Keep going: the last matching device wins.
    return TRUE;
}

// COM initialised for the span of one query, released only when this call took it.
class ComScope
{
  public:
    // S_FALSE, for a thread that already has COM in this mode, counts as success and must be
    // balanced too. A thread in another apartment mode gets a failure, which must not be balanced,
    // but can still use its existing COM.
    ComScope() : m_Initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope()
    {
        if (m_Initialised)
            CoUninitialize();
    }

  private:
    bool m_Initialised;
};

template <typename T> void SafeRelease(T*& p)
{
    if (p)
    {
        p->Release();
        p = nullptr;
    }
}
} // namespace

// Goes from monitor to driver name through DirectDraw, then from driver name to device id through
// the display device list. An empty device id still converts (one character, the terminator) and
// gives S_OK, so callers also test the first character.
HRESULT GetMonitorDeviceId(HMONITOR monitor, wchar_t* deviceId)
{
    HMODULE ddraw = LoadLibraryA("ddraw.dll");
    if (!ddraw)
        return E_FAIL;
    MonitorLookup lookup;
    std::memset(&lookup, 0, sizeof(lookup));
    lookup.monitor = monitor;
    auto enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(
        reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawEnumerateExA")));
    // If the entry point is absent, found stays FALSE and the function ends with E_FAIL.
    if (enumerate)
        enumerate(FindMonitorCallback, &lookup, DDENUM_ATTACHEDSECONDARYDEVICES);
    HRESULT result = E_FAIL;
    if (lookup.found)
    {
        DISPLAY_DEVICEA device;
        for (DWORD i = 0;; ++i)
        {
            // The structure is cleared and its size set again on every pass, because
            // EnumDisplayDevices needs cb filled in before each call.
            std::memset(&device, 0, sizeof(device));
            device.cb = sizeof(device);
            if (!EnumDisplayDevicesA(nullptr, i, &device, 0))
                break;
            if ((device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) ||
                !(device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) ||
                lstrcmpiA(device.DeviceName, lookup.driverName) != 0)
                continue;
            if (MultiByteToWideChar(CP_ACP, 0, device.DeviceID, -1, deviceId, kDeviceIdLength) > 0)
            {
                deviceId[kDeviceIdLength - 1] = L'\0';
                result = S_OK;
            }
            // The driver name has matched, so the search ends here even if the conversion failed.
            break;
        }
    }
    FreeLibrary(ddraw);
    return result;
}

namespace
{
// Opens no ComScope of its own: the calling thread must have COM initialised, as the worker in
// DetachedWork::Start does. Any failed step leaves *bytes at 0 and returns E_FAIL.
HRESULT QueryAdapterRamWmi(HMONITOR monitor, uint32_t* bytes)
{
    *bytes = 0;
    wchar_t deviceId[kDeviceIdLength] = {};
    // Without a device id nothing can match, and an empty id would match every controller.
    if (FAILED(GetMonitorDeviceId(monitor, deviceId)) || deviceId[0] == L'\0')
        return E_FAIL;
    // Kept apart from *bytes so that a reported size of 0 still counts as an answer.
    bool stored = false;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* enumerator = nullptr;
    BSTR ns = SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR className = SysAllocString(L"Win32_VideoController");
    // The loop runs once; a break from any step lands on the shared clean-up below, where pointers
    // not yet obtained are still null.
    do
    {
        if (FAILED(CoCreateInstance(__uuidof(WbemLocator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWbemLocator),
                                    reinterpret_cast<void**>(&locator))) ||
            !locator)
            break;
        if (FAILED(locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) || !services)
            break;
        if (HMODULE ole = LoadLibraryA("ole32.dll"))
        {
            using SetBlanket = HRESULT(WINAPI*)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD);
            auto setBlanket =
                reinterpret_cast<SetBlanket>(reinterpret_cast<void*>(GetProcAddress(ole, "CoSetProxyBlanket")));
            // The result is ignored: without the blanket the query goes on with the proxy's
            // default security.
            if (setBlanket)
                setBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                           RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
            FreeLibrary(ole);
        }
        if (FAILED(services->CreateInstanceEnum(className, 0, nullptr, &enumerator)) || !enumerator)
            break;
        enumerator->Reset();
        IWbemClassObject* objects[10] = {};
        ULONG fetched = 0;
        // Waits at most 5000 ms for one batch of up to ten controllers. On a timeout fewer arrive,
        // and only the first fetched entries are valid.
        enumerator->Next(5000, 10, objects, &fetched);
        ULONG i = 0;
        for (; i < fetched && i < 10; ++i)
        {
            VARIANT pnp;
            VariantInit(&pnp);
            // A substring test, because the PNP id continues with an instance part:
            // PCI\VEN_1234&DEV_5678 is found in PCI\VEN_1234&DEV_5678\3&1.
            bool matches = SUCCEEDED(objects[i]->Get(L"PNPDeviceID", 0, &pnp, nullptr, nullptr)) && pnp.vt == VT_BSTR &&
                           pnp.bstrVal && std::wcsstr(pnp.bstrVal, deviceId) != nullptr;
            VariantClear(&pnp);
            if (!matches)
            {
                objects[i]->Release();
                objects[i] = nullptr;
                continue;
            }
            VARIANT ram;
            VariantInit(&ram);
            // The unsigned size can arrive as a signed VT_I4. Reading ulVal keeps the bits, so
            // 0x80000000 becomes 2147483648 and not a negative number.
            if (SUCCEEDED(objects[i]->Get(L"AdapterRAM", 0, &ram, nullptr, nullptr)) &&
                (ram.vt == VT_I4 || ram.vt == VT_UI4))
            {
                *bytes = static_cast<uint32_t>(ram.ulVal);
                stored = true;
            }
            VariantClear(&ram);
            break;
        }
        // Frees the matching controller and those after it. Rejected ones were released and set to
        // null above, so none is released twice.
        for (ULONG j = 0; j < fetched && j < 10; ++j)
        {
            if (objects[j])
                objects[j]->Release();
        }
    } while (false);
    SafeRelease(enumerator);
    SafeRelease(services);
    SafeRelease(locator);
    SysFreeString(ns);
    SysFreeString(className);
    return stored ? S_OK : E_FAIL;
}

// Guards g_AdapterRamWmiBody, which worker threads read while SetAdapterRamWmiBody may replace it.
std::mutex g_AdapterRamWmiBodyLock;
AdapterRamQuery g_AdapterRamWmiBody;

// Hands out a copy, so the lock is not held while a query runs and a slow query cannot block
// SetAdapterRamWmiBody.
AdapterRamQuery CurrentAdapterRamWmiBody()
{
    std::lock_guard<std::mutex> lock(g_AdapterRamWmiBodyLock);
    if (g_AdapterRamWmiBody)
        return g_AdapterRamWmiBody;
    return &QueryAdapterRamWmi;
}

// The body of a detached worker, which owns it and frees it when it ends.
DWORD WINAPI RunDetachedWork(LPVOID parameter)
{
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
    (*body)();
    return 0;
}
} // namespace

// Held by both the DetachedWork and the worker's closure. If the waiter gives up and goes away,
// the worker can still set done; the last holder frees it.
struct DetachedWork::State
{
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
};

// Uses the steady clock, so a change of the system time does not move a deadline.
DetachedWork::Deadline DetachedWork::DeadlineIn(DWORD timeoutMs)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

bool DetachedWork::Start(std::function<void()> work, DWORD timeoutMs)
{
    return Start(std::move(work), DeadlineIn(timeoutMs));
}

// Returns true once the thread exists, not when the work is done. The deadline only limits Wait;
// it does not stop the work. A failed start drops any earlier state, so Wait then returns false at
// once.
bool DetachedWork::Start(std::function<void()> work, Deadline deadline)
{
    auto state = std::make_shared<State>();
    auto body = std::make_unique<std::function<void()>>([state, work = std::move(work)]() mutable {
        {
            // This inner block closes before done is set, so once Wait returns true the work's
            // captures are destroyed and its COM scope has ended.
            const ComScope com;
            try
            {
                work();
            }
            catch (const std::exception& error)
            {
                // Nobody may be waiting any more: the failure ends here, as a missing answer.
                LogPrintf(&g_MainLog, "Error: a worker thread failed: %s\n", error.what());
            }
            // Whatever the work holds goes while this thread's apartment still exists.
            work = nullptr;
        }
        // Setting done under the lock keeps a waiter from missing the notification between its
        // check and its sleep.
        std::lock_guard<std::mutex> lock(state->lock);
        state->done = true;
        state->finished.notify_all();
    });
    // A system thread whose handle is closed at once, not a detached std::thread: this toolchain's thread library
    // can hand one thread record to two threads when a worker ends before it is detached (a later worker then
    // never runs its work, or starts on a null argument).
    HANDLE thread = CreateThread(nullptr, 0, &RunDetachedWork, body.get(), 0, nullptr);
    if (!thread)
    {
        LogPrintf(&g_MainLog, "FAILED to start a worker thread: error %lu\n", GetLastError());
        m_pState.reset();
        return false;
    }
    // From here RunDetachedWork owns the body. Until the thread is known to exist, the unique_ptr
    // would free it.
    body.release();
    CloseHandle(thread);
    m_pState = std::move(state);
    m_Deadline = deadline;
    return true;
}

// Returns true if the work ended by the deadline, also when it ended before this call. Work that
// threw a std::exception counts as ended too, so true does not mean that it succeeded.
bool DetachedWork::Wait() const
{
    if (!m_pState)
        return false;
    std::unique_lock<std::mutex> lock(m_pState->lock);
    return m_pState->finished.wait_until(lock, m_Deadline, [this]() { return m_pState->done; });
}

// An empty body brings back the built-in WMI query. Queries already running keep the copy they
// took.
void SetAdapterRamWmiBody(AdapterRamQuery body)
{
    std::lock_guard<std::mutex> lock(g_AdapterRamWmiBodyLock);
    g_AdapterRamWmiBody = std::move(body);
}

// Sets no time limit of its own, so it is meant to run on a worker. Only S_OK counts: with any
// other code, S_FALSE included, a number the body may have written is dropped and *bytes is 0.
HRESULT QueryAdapterRamWmiUnbounded(HMONITOR monitor, uint32_t* bytes)
{
    uint32_t answer = 0;
    if (CurrentAdapterRamWmiBody()(monitor, &answer) != S_OK)
    {
        *bytes = 0;
        return E_FAIL;
    }
    *bytes = answer;
    return S_OK;
}

HRESULT GetAdapterRamWmi(HMONITOR monitor, uint32_t* bytes)
{
    // A fresh object has nothing asked ahead, so Take starts the query now and waits for it up to
    // the time limit.
    AdapterRamQueries now;
    return now.Take(monitor, bytes, &QueryAdapterRamWmiUnbounded);
}

// Reads the leading whole number as megabytes and stops at the first other character: "1024 MB"
// gives 1073741824, text without a number gives 0. The largest exact value is 4095 MB (4293918720
// bytes); 4096 gives 0xFFFFFFFF.
uint32_t DisplayMemoryTextToBytes(const wchar_t* text)
{
    if (!text)
        return 0;
    // Cards of 4096 MB and more do not fit 32 bits; like the other memory figures the value stops at the top.
    const unsigned long long megabytes = std::wcstoull(text, nullptr, 10);
    if (megabytes > (0xFFFFFFFFull >> 20))
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(megabytes << 20);
}

// Runs on the calling thread with no deadline, and so opens its own COM scope. It matches device
// ids as the WMI route does.
HRESULT GetAdapterRamDxDiag(HMONITOR monitor, uint32_t* bytes)
{
    *bytes = 0;
    wchar_t deviceId[kDeviceIdLength] = {};
    if (FAILED(GetMonitorDeviceId(monitor, deviceId)) || deviceId[0] == L'\0')
        return E_FAIL;
    ComScope com;
    bool stored = false;
    IDxDiagProvider* provider = nullptr;
    IDxDiagContainer* root = nullptr;
    IDxDiagContainer* devices = nullptr;
    do
    {
        if (FAILED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                    reinterpret_cast<void**>(&provider))) ||
            !provider)
            break;
        DXDIAG_INIT_PARAMS params = {};
        params.dwSize = sizeof(params);
        params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
        // Checking driver signatures could be slow and is not needed for a memory size.
        params.bAllowWHQLChecks = FALSE;
        params.pReserved = nullptr;
        if (FAILED(provider->Initialize(&params)))
            break;
        if (FAILED(provider->GetRootContainer(&root)) || !root)
            break;
        if (FAILED(root->GetChildContainer(L"DxDiag_DisplayDevices", &devices)) || !devices)
            break;
        DWORD count = 0;
        if (FAILED(devices->GetNumberOfChildContainers(&count)))
            break;
        for (DWORD i = 0; i < count; ++i)
        {
            wchar_t name[256];
            // A device that cannot be named or opened is skipped, so the others are still looked
            // at.
            if (FAILED(devices->EnumChildContainerNames(i, name, 256)))
                continue;
            IDxDiagContainer* child = nullptr;
            if (FAILED(devices->GetChildContainer(name, &child)) || !child)
                continue;
            VARIANT key;
            VariantInit(&key);
            if (SUCCEEDED(child->GetProp(L"szKeyDeviceID", &key)) && key.vt == VT_BSTR && key.bstrVal &&
                std::wcsstr(key.bstrVal, deviceId))
            {
                VARIANT memory;
                VariantInit(&memory);
                if (SUCCEEDED(child->GetProp(L"szDisplayMemoryEnglish", &memory)) && memory.vt == VT_BSTR &&
                    memory.bstrVal)
                {
                    wchar_t text[256];
                    // Cuts the text to 255 characters plus the terminator; the number stands at
                    // the front, so it survives.
                    lstrcpynW(text, memory.bstrVal, 256);
                    // A later display device with the same id overwrites this one.
                    *bytes = DisplayMemoryTextToBytes(text);
                    stored = true;
                }
                VariantClear(&memory);
            }
            VariantClear(&key);
            child->Release();
        }
    } while (false);
    // The interfaces must go before com leaves scope, as its destructor may close COM on this
    // thread.
    SafeRelease(devices);
    SafeRelease(root);
    SafeRelease(provider);
    return stored ? S_OK : E_FAIL;
}
