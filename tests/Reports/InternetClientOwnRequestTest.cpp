// A client's close operations reach only its own request. The system gives a closed handle's value to a later
// handle; here stand-in WinINet calls do so on purpose: client A's request completes, client B's new request gets
// the same handle value, and A is closed while B's request is in flight.
#include "Engine/CInternetClient.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace
{
// The stand-in WinINet: every handle value is chosen by the test, sends stay pending, closes are counted.
struct FakeInternet
{
    static HINTERNET s_NextRequest;
    static DWORD_PTR s_LastContext;
    static std::map<HINTERNET, int> s_Closes;
    static UINT_PTR s_NextOther;

    static HINTERNET WINAPI Open(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD) { return Other(); }
    static INTERNET_STATUS_CALLBACK WINAPI SetCallback(HINTERNET, INTERNET_STATUS_CALLBACK) { return nullptr; }
    static HINTERNET WINAPI Connect(HINTERNET, LPCSTR, INTERNET_PORT, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR)
    {
        return Other();
    }
    static HINTERNET WINAPI OpenRequest(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD, DWORD_PTR context)
    {
        s_LastContext = context;
        return s_NextRequest;
    }
    static BOOL WINAPI Send(HINTERNET, LPCSTR, DWORD, LPVOID, DWORD)
    {
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    static BOOL WINAPI Close(HINTERNET handle)
    {
        ++s_Closes[handle];
        return TRUE;
    }
    // Session and connection handles, apart from the request values.
    static HINTERNET Other() { return reinterpret_cast<HINTERNET>(s_NextOther += 16); }

    static InternetFunctions Functions()
    {
        InternetFunctions functions;
        functions.open = &Open;
        functions.setStatusCallback = &SetCallback;
        functions.connect = &Connect;
        functions.openRequest = &OpenRequest;
        functions.sendRequest = &Send;
        functions.closeHandle = &Close;
        return functions;
    }
};

HINTERNET FakeInternet::s_NextRequest = nullptr;
DWORD_PTR FakeInternet::s_LastContext = 0;
std::map<HINTERNET, int> FakeInternet::s_Closes;
UINT_PTR FakeInternet::s_NextOther = 0x7000;

void Complete(HINTERNET handle, DWORD_PTR context)
{
    INTERNET_ASYNC_RESULT result = {0, ERROR_SUCCESS};
    CInternetClient::StatusCallback(handle, context, INTERNET_STATUS_REQUEST_COMPLETE, &result, sizeof(result));
}

std::unique_ptr<CInternetClient> FakeClient()
{
    auto client = std::make_unique<CInternetClient>("OwnRequestTest/1.0");
    client->SetInternetFunctions(FakeInternet::Functions());
    return client;
}
} // namespace

TEST(InternetClientOwnRequests, AStaleHandleEqualToAnotherClientsRequestClosesNothingOfIt)
{
    enum class CloseKind
    {
        Request,
        Connection,
        Everything
    };
    const HINTERNET reused = reinterpret_cast<HINTERNET>(0x4440);
    for (CloseKind kind : {CloseKind::Request, CloseKind::Connection, CloseKind::Everything})
    {
        SCOPED_TRACE(static_cast<int>(kind));
        FakeInternet::s_Closes.clear();
        const size_t pendingBefore = CInternetClient::PendingRequestCount();
        auto a = FakeClient();
        auto b = FakeClient();

        // A's request completes and releases its handle; A keeps the value.
        FakeInternet::s_NextRequest = reused;
        EXPECT_FALSE(a->SendRequest("POST", "/a", "", "Application"));
        EXPECT_EQ(a->GetLastErrorCode(), static_cast<DWORD>(ERROR_IO_PENDING));
        const DWORD_PTR aContext = FakeInternet::s_LastContext;
        Complete(reused, aContext);
        EXPECT_EQ(FakeInternet::s_Closes[reused], 1);
        EXPECT_EQ(CInternetClient::PendingRequestCount(), pendingBefore);

        // B's request gets the same value and is in flight when A closes.
        EXPECT_FALSE(b->SendRequest("POST", "/b", "", "Application"));
        const DWORD_PTR bContext = FakeInternet::s_LastContext;
        ASSERT_NE(bContext, aContext);
        EXPECT_EQ(CInternetClient::PendingRequestCount(), pendingBefore + 1);
        if (kind == CloseKind::Request)
            a->CloseRequest();
        else if (kind == CloseKind::Connection)
            a->CloseConnection();
        else
            a->Close();
        EXPECT_EQ(FakeInternet::s_Closes[reused], 1) << "B's live handle was closed by A";
        EXPECT_EQ(CInternetClient::PendingRequestCount(), pendingBefore + 1) << "B's request was cancelled by A";

        // B's request completes as its own and is released once, late callbacks included.
        Complete(reused, bContext);
        EXPECT_EQ(FakeInternet::s_Closes[reused], 2);
        EXPECT_EQ(CInternetClient::PendingRequestCount(), pendingBefore);
        Complete(reused, bContext);
        b->Close();
        EXPECT_EQ(FakeInternet::s_Closes[reused], 2);
    }
}

TEST(InternetClientOwnRequests, AClientStillClosesItsOwnRequestInFlight)
{
    FakeInternet::s_Closes.clear();
    const size_t pendingBefore = CInternetClient::PendingRequestCount();
    const HINTERNET handle = reinterpret_cast<HINTERNET>(0x5550);
    auto client = FakeClient();
    FakeInternet::s_NextRequest = handle;
    client->SendRequest("GET", "/x", nullptr, nullptr);
    const DWORD_PTR context = FakeInternet::s_LastContext;
    EXPECT_EQ(CInternetClient::PendingRequestCount(), pendingBefore + 1);
    client->CloseRequest();
    EXPECT_EQ(FakeInternet::s_Closes[handle], 1);
    EXPECT_EQ(CInternetClient::PendingRequestCount(), pendingBefore);
    // Its completion, if it still comes, finds nothing; a second close closes nothing again.
    Complete(handle, context);
    client->Close();
    EXPECT_EQ(FakeInternet::s_Closes[handle], 1);
}
