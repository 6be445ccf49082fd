#pragma once
// A small HTTP client over WinINet in asynchronous mode: one session, one connection to one host, and requests
// that finish on WinINet's threads. HTTPS requests verify the server's certificate and host name.
#include "Engine/IHttpClient.h"

#include <windows.h>
#include <wininet.h>

#include <string>

// The WinINet calls the client makes; the defaults are the system's, tests pass their own.
struct InternetFunctions
{
    decltype(&InternetOpenA) open = &InternetOpenA;
    decltype(&InternetSetStatusCallback) setStatusCallback = &InternetSetStatusCallback;
    decltype(&InternetConnectA) connect = &InternetConnectA;
    decltype(&HttpOpenRequestA) openRequest = &HttpOpenRequestA;
    decltype(&HttpSendRequestA) sendRequest = &HttpSendRequestA;
    decltype(&InternetCloseHandle) closeHandle = &InternetCloseHandle;
};

class CInternetClient : public IHttpClient
{
  public:
    explicit CInternetClient(const char* userAgent);
    ~CInternetClient() override;

    CInternetClient(const CInternetClient&) = delete;
    CInternetClient& operator=(const CInternetClient&) = delete;

    void SetHost(const char* host);
    // 0 (the default) means 443 when secure, else 80.
    void SetPort(INTERNET_PORT port) { m_Port = port; }
    void SetSecure(bool secure) { m_bSecure = secure; }
    void SetHeaders(const char* text) override;
    // For the requests sent from now on.
    void SetInternetFunctions(const InternetFunctions& functions) { m_Functions = functions; }

    bool Open(const char* agent);
    bool Connect();
    bool SendRequest(const char* verb, const char* path, const char* optional, const char* referrer) override;
    bool Get(const char* path, const char* referrer);
    bool Post(const char* path);
    bool Head(const char* path, const char* referrer);

    // Each closes only this client's own latest request (when it has not completed), then its own handles.
    void CloseRequest();
    void CloseConnection();
    void Close();

    bool CheckResult(bool flag);
    DWORD GetLastErrorCode() const { return m_LastError; }
    const char* GetHost() const { return m_pHost; }
    const char* GetHeaders() const { return m_pHeaders; }
    const std::string& GetUserAgent() const { return m_UserAgent; }

    static void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD length);
    // Requests sent and not yet completed, over all clients.
    static size_t PendingRequestCount();
    // The end of the process's use of the network, called before its static objects go (the programs call it
    // after their last request, the usage report's "end"): waits up to the given time for the requests in flight,
    // then cancels the rest. Returns how many were cancelled.
    static size_t Shutdown(DWORD timeoutMs);

  private:
    static void ReplaceText(char*& owned, const char* text);
    INTERNET_PORT ServerPort() const;

    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnection = nullptr;
    HINTERNET m_hRequest = nullptr;
    // The record of the latest request: a close finds it by this number, never by the handle's value, which the
    // system may have given to another client's request once this one completed.
    DWORD_PTR m_RequestId = 0;
    InternetFunctions m_Functions;
    DWORD m_LastError = 0;
    bool m_bSecure = true;
    INTERNET_PORT m_Port = 0;
    char* m_pHost = nullptr;
    char* m_pHeaders = nullptr;
    std::string m_UserAgent;
};
