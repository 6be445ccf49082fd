#pragma once
// What the usage-report client needs from its transport. The real one is CInternetClient; tests record the
// requests instead of sending them.
class IHttpClient
{
  public:
    virtual ~IHttpClient() = default;
    // Replaces the header block sent with every request (lines separated by a line feed); null clears it.
    virtual void SetHeaders(const char* text) = 0;
    // Sends without waiting; true only when the request was finished at once.
    virtual bool SendRequest(const char* verb, const char* path, const char* optional, const char* referrer) = 0;
};
