/*
 * Stands in for the network behind IHttpClient: paths pile up in sending order while each header
 * block replaces the last, and the shared record stays readable after the client that owned the
 * transport is gone.
 */
#pragma once
// A transport that keeps the requests instead of sending them.
#include "Engine/IHttpClient.h"

#include <memory>
#include <string>
#include <vector>

namespace ReportTests
{
struct Recorded
{
    std::vector<std::string> paths;
    std::string headers;
};

class RecordingTransport : public IHttpClient
{
  public:
    explicit RecordingTransport(std::shared_ptr<Recorded> recorded) : m_pRecorded(std::move(recorded)) {}
    void SetHeaders(const char* text) override { m_pRecorded->headers = text ? text : ""; }
    bool SendRequest(const char*, const char* path, const char*, const char*) override
    {
        m_pRecorded->paths.push_back(path);
        return false;
    }

  private:
    std::shared_ptr<Recorded> m_pRecorded;
};
} // namespace ReportTests
