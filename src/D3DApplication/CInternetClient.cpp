#include "Engine/CInternetClient.h"

#include "Engine/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <map>

namespace
{
const char kDefaultHeaders[] = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";

// What one request owns until it completes: its handle and its copy of the body.
struct RequestRecord
{
    HINTERNET request = nullptr;
    char* optional = nullptr;
};

// Records of requests in flight, by a number that is never reused (a late callback cannot meet a newer record at
// the same address). A record is released by whoever takes it out first: the completion callback, a synchronous
// finish or a close, so no handle is closed twice and no record is freed twice.
std::mutex& RecordLock()
{
    static std::mutex lock;
    return lock;
}

std::map<DWORD_PTR, RequestRecord*>& LiveRecords()
{
    static std::map<DWORD_PTR, RequestRecord*> records;
    return records;
}

DWORD_PTR AddRecord(RequestRecord* record)
{
    static DWORD_PTR s_Next = 0;
    std::lock_guard<std::mutex> guard(RecordLock());
    const DWORD_PTR id = ++s_Next;
    LiveRecords()[id] = record;
    return id;
}

RequestRecord* TakeRecord(DWORD_PTR id)
{
    std::lock_guard<std::mutex> guard(RecordLock());
    auto found = LiveRecords().find(id);
    if (found == LiveRecords().end())
        return nullptr;
    RequestRecord* record = found->second;
    LiveRecords().erase(found);
    return record;
}

// The live record that holds this handle, taken out; null when the request already completed.
RequestRecord* TakeRecordOf(HINTERNET request)
{
    std::lock_guard<std::mutex> guard(RecordLock());
    for (auto it = LiveRecords().begin(); it != LiveRecords().end(); ++it)
    {
        if (it->second->request == request)
        {
            RequestRecord* record = it->second;
            LiveRecords().erase(it);
            return record;
        }
    }
    return nullptr;
}

void ReleaseRecord(RequestRecord* record)
{
    if (record->request)
        InternetCloseHandle(record->request);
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
        m_hSession = InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (!m_hSession)
    {
        m_LastError = ::GetLastError();
        return false;
    }
    InternetSetStatusCallback(m_hSession, &CInternetClient::StatusCallback);
    return true;
}

bool CInternetClient::Connect()
{
    if (!Open(m_UserAgent.c_str()))
        return false;
    if (!m_hConnection)
        m_hConnection = InternetConnectA(m_hSession, m_pHost ? m_pHost : "localhost", ServerPort(), nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
    return CheckResult(m_hConnection != nullptr);
}

bool CInternetClient::SendRequest(const char* verb, const char* path, const char* optional, const char* referrer)
{
    if (!Connect())
        return false;

    auto* record = new RequestRecord;
    record->optional = optional ? _strdup(optional) : nullptr;
    const DWORD_PTR id = AddRecord(record);

    const char* noTypes[] = {nullptr};
    // Certificates are checked in full, the host name included.
    const DWORD flags = m_bSecure ? INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION |
                                        INTERNET_FLAG_NO_COOKIES
                                  : INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    m_hRequest = HttpOpenRequestA(m_hConnection, verb, path, nullptr, referrer, noTypes, flags, id);
    if (!m_hRequest)
    {
        m_LastError = ::GetLastError();
        if (TakeRecord(id))
            ReleaseRecord(record);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(RecordLock());
        record->request = m_hRequest;
    }

    const DWORD length = record->optional ? static_cast<DWORD>(strlen(record->optional)) : 0;
    if (HttpSendRequestA(m_hRequest, m_pHeaders, static_cast<DWORD>(-1), record->optional, length))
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
    // A completed request has closed its own handle already.
    if (RequestRecord* record = TakeRecordOf(m_hRequest))
        ReleaseRecord(record);
    m_hRequest = nullptr;
}

void CInternetClient::CloseConnection()
{
    CloseRequest();
    if (m_hConnection)
        InternetCloseHandle(m_hConnection);
    m_hConnection = nullptr;
}

void CInternetClient::Close()
{
    CloseConnection();
    if (m_hSession)
        InternetCloseHandle(m_hSession);
    m_hSession = nullptr;
}

size_t CInternetClient::PendingRequestCount()
{
    std::lock_guard<std::mutex> guard(RecordLock());
    return LiveRecords().size();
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
        if (result && length >= sizeof(INTERNET_ASYNC_RESULT) && result->dwError != ERROR_SUCCESS)
            LogPrintf(&g_MainLog, "FAILED to complete request: error %u\n", static_cast<unsigned>(result->dwError));
        printf("Status: Request complete: %s\n", record->optional ? record->optional : "");
        ReleaseRecord(record);
    }
    else if (status == INTERNET_STATUS_COOKIE_HISTORY && info && length >= sizeof(InternetCookieHistory))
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
