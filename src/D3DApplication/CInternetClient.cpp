#include "Engine/CInternetClient.h"

#include "Engine/Log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace
{
const char kDefaultHeaders[] = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";

// What one request owns until it completes: its handle and its copy of the body.
struct RequestRecord
{
    HINTERNET request = nullptr;
    char* optional = nullptr;
    decltype(&InternetCloseHandle) closeHandle = &InternetCloseHandle;
};

// Records of requests in flight, by a number that is never reused (a late callback cannot meet a newer record at
// the same address). A record is released by whoever takes it out first: the completion callback, a synchronous
// finish, a close or the ending, so no handle is closed twice and no record is freed twice.
// The store is never destroyed: WinINet may still call back on its own threads while the process's static objects
// are being destroyed, and such a late call must find a working lock and map (and nothing of its own in them).
struct RecordStore
{
    std::mutex lock;
    std::condition_variable emptied;
    std::map<DWORD_PTR, RequestRecord*> records;
    DWORD_PTR next = 0;
};

// Set once the static objects are going: a late callback then writes nothing (the log may be gone).
std::atomic<bool> g_QuietCallbacks(false);

RecordStore& Store()
{
    static RecordStore* store = new RecordStore;
    return *store;
}

// Destroyed before the log and the other numbered process-wide objects, since it has no place in their order.
struct QuietAtExit
{
    ~QuietAtExit() { g_QuietCallbacks = true; }
} g_QuietAtExit;

DWORD_PTR AddRecord(RequestRecord* record)
{
    RecordStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    const DWORD_PTR id = ++store.next;
    store.records[id] = record;
    return id;
}

// Called with the lock held.
RequestRecord* EraseRecord(RecordStore& store, std::map<DWORD_PTR, RequestRecord*>::iterator at)
{
    RequestRecord* record = at->second;
    store.records.erase(at);
    if (store.records.empty())
        store.emptied.notify_all();
    return record;
}

RequestRecord* TakeRecord(DWORD_PTR id)
{
    RecordStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    auto found = store.records.find(id);
    if (found == store.records.end())
        return nullptr;
    return EraseRecord(store, found);
}

void ReleaseRecord(RequestRecord* record)
{
    if (record->request)
        record->closeHandle(record->request);
    free(record->optional);
    delete record;
}
} // namespace

CInternetClient::CInternetClient(const char* userAgent) : m_UserAgent(userAgent ? userAgent : "")
{
    SetHeaders(kDefaultHeaders);
}

CInternetClient::~CInternetClient()
{
    // Handles stay open: requests in flight finish on their own and release their records.
    ReplaceText(m_pHost, nullptr);
    ReplaceText(m_pHeaders, nullptr);
}

void CInternetClient::ReplaceText(char*& owned, const char* text)
{
    free(owned);
    owned = text ? _strdup(text) : nullptr;
}

void CInternetClient::SetHost(const char* host)
{
    ReplaceText(m_pHost, host);
}

void CInternetClient::SetHeaders(const char* text)
{
    ReplaceText(m_pHeaders, text);
}

INTERNET_PORT CInternetClient::ServerPort() const
{
    if (m_Port)
        return m_Port;
    return m_bSecure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
}

bool CInternetClient::CheckResult(bool flag)
{
    if (!flag)
        m_LastError = ::GetLastError();
    return flag;
}

bool CInternetClient::Open(const char* agent)
{
    if (!m_hSession)
        m_hSession = m_Functions.open(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (!m_hSession)
    {
        m_LastError = ::GetLastError();
        return false;
    }
    m_Functions.setStatusCallback(m_hSession, &CInternetClient::StatusCallback);
    return true;
}

bool CInternetClient::Connect()
{
    if (!Open(m_UserAgent.c_str()))
        return false;
    if (!m_hConnection)
        m_hConnection = m_Functions.connect(m_hSession, m_pHost ? m_pHost : "localhost", ServerPort(), nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
    return CheckResult(m_hConnection != nullptr);
}

bool CInternetClient::SendRequest(const char* verb, const char* path, const char* optional, const char* referrer)
{
    if (!Connect())
        return false;

    auto* record = new RequestRecord;
    record->optional = optional ? _strdup(optional) : nullptr;
    record->closeHandle = m_Functions.closeHandle;
    const DWORD_PTR id = AddRecord(record);
    m_RequestId = id;

    const char* noTypes[] = {nullptr};
    // Certificates are checked in full, the host name included.
    const DWORD flags = m_bSecure ? INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION |
                                        INTERNET_FLAG_NO_COOKIES
                                  : INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    m_hRequest = m_Functions.openRequest(m_hConnection, verb, path, nullptr, referrer, noTypes, flags, id);
    if (!m_hRequest)
    {
        m_LastError = ::GetLastError();
        m_RequestId = 0;
        if (TakeRecord(id))
            ReleaseRecord(record);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(Store().lock);
        record->request = m_hRequest;
    }

    const DWORD length = record->optional ? static_cast<DWORD>(strlen(record->optional)) : 0;
    if (m_Functions.sendRequest(m_hRequest, m_pHeaders, static_cast<DWORD>(-1), record->optional, length))
    {
        // Finished at once; the completion, if it still comes, finds the record gone.
        if (TakeRecord(id))
            ReleaseRecord(record);
        return true;
    }
    m_LastError = ::GetLastError();
    if (m_LastError == ERROR_IO_PENDING)
        return false;
    LogPrintf(&g_MainLog, "FAILED to send request to %s: error %u\n", m_pHost ? m_pHost : "localhost",
              static_cast<unsigned>(m_LastError));
    if (TakeRecord(id))
        ReleaseRecord(record);
    m_hRequest = nullptr;
    m_RequestId = 0;
    return false;
}

bool CInternetClient::Get(const char* path, const char* referrer)
{
    return SendRequest("GET", path, nullptr, referrer);
}

bool CInternetClient::Post(const char* path)
{
    return SendRequest("POST", path, "", "Application");
}

bool CInternetClient::Head(const char* path, const char* referrer)
{
    return SendRequest("HEAD", path, nullptr, referrer);
}

void CInternetClient::CloseRequest()
{
    if (!m_hRequest)
        return;
    // A completed request has closed its own handle already, and its record is gone.
    if (RequestRecord* record = TakeRecord(m_RequestId))
        ReleaseRecord(record);
    m_hRequest = nullptr;
    m_RequestId = 0;
}

void CInternetClient::CloseConnection()
{
    CloseRequest();
    if (m_hConnection)
        m_Functions.closeHandle(m_hConnection);
    m_hConnection = nullptr;
}

void CInternetClient::Close()
{
    CloseConnection();
    if (m_hSession)
        m_Functions.closeHandle(m_hSession);
    m_hSession = nullptr;
}

size_t CInternetClient::PendingRequestCount()
{
    RecordStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    return store.records.size();
}

size_t CInternetClient::Shutdown(DWORD timeoutMs)
{
    RecordStore& store = Store();
    std::vector<RequestRecord*> unfinished;
    {
        std::unique_lock<std::mutex> guard(store.lock);
        store.emptied.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&store] { return store.records.empty(); });
        for (const auto& entry : store.records)
            unfinished.push_back(entry.second);
        store.records.clear();
    }
    // Closing a request's handle cancels it; its callback, if one still comes, finds no record.
    for (RequestRecord* record : unfinished)
        ReleaseRecord(record);
    if (!unfinished.empty())
        LogPrintf(&g_MainLog, "Error: %u request(s) still in flight after %u ms, cancelled\n",
                  static_cast<unsigned>(unfinished.size()), static_cast<unsigned>(timeoutMs));
    return unfinished.size();
}

void CALLBACK CInternetClient::StatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length)
{
    if (status == INTERNET_STATUS_REQUEST_COMPLETE)
    {
        // The connection's context is the client, not a request number: only numbers in the set are ours.
        RequestRecord* record = TakeRecord(context);
        if (!record)
            return;
        const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
        if (!g_QuietCallbacks)
        {
            if (result && length >= sizeof(INTERNET_ASYNC_RESULT) && result->dwError != ERROR_SUCCESS)
                LogPrintf(&g_MainLog, "FAILED to complete request: error %u\n", static_cast<unsigned>(result->dwError));
            printf("Status: Request complete: %s\n", record->optional ? record->optional : "");
        }
        ReleaseRecord(record);
    }
    else if (status == INTERNET_STATUS_COOKIE_HISTORY && info && length >= sizeof(InternetCookieHistory) &&
             !g_QuietCallbacks)
    {
        const auto* history = static_cast<const InternetCookieHistory*>(info);
        if (history->fAccepted)
            printf("Cookie Accepted\n");
        if (history->fLeashed)
            printf("Cookie Leashed\n");
        if (history->fDowngraded)
            printf("Cookie Downgraded\n");
        if (history->fRejected)
            printf("Cookie Rejected\n");
    }
}
