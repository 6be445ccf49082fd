// The error report mail against servers that hold the transfer: one that stops reading in the middle of a body of
// several MB is left at the transfer's overall limit, with a line of its own; one that never answers QUIT is left
// within the bound on that wait, the mail delivered. Both limits are lowered here; the watchdog stands for "never".
#include "LocalServers.h"

#include "Engine/CMailMessage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using ReportTests::LocalServer;
using ReportTests::TestCertificate;

// Far above the lowered limits, and below both the 10 minutes the mail library gives any reply and the two minutes
// a test server lives.
constexpr DWORD kWatchdogMs = 90000;

std::string WriteBytes(const std::string& name, size_t size)
{
    const std::string path = ReportTests::CurrentFolder() + "\\" + name;
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131u) >> 3);
    FILE* file = fopen(path.c_str(), "wb");
    if (file)
    {
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
    return path;
}

size_t StoredMails(const LocalServer& server)
{
    size_t count = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((server.RecordPath() + "\\*.eml").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do
        ++count;
    while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

class HeldMailTransfer : public testing::Test
{
  protected:
    // Starts a server of the kind and clears the marks a run before left in its folder.
    void Start(const char* kind, const char* name, const std::vector<const char*>& marks)
    {
        m_pCertificate = std::make_unique<TestCertificate>(std::string(name) + "_cert", "localhost");
        ASSERT_TRUE(m_pCertificate->Ready()) << m_pCertificate->Problem();
        m_pServer = std::make_unique<LocalServer>(kind, *m_pCertificate, name);
        ASSERT_NE(m_pServer->Port(), 0);
        for (const char* mark : marks)
            DeleteFileA(Mark(mark).c_str());
    }

    std::string Mark(const char* name) const { return m_pServer->RecordPath() + "\\" + name; }

    // Sends a mail with one attachment of `dumpBytes` under the limits, on a thread of its own; false when the send
    // has not returned within the watchdog. The server is then stopped, which closes its end and so ends the
    // transfer, and the thread is joined either way.
    bool SendWatched(const char* dumpName, size_t dumpBytes, const CMailMessage::Limits& limits, bool& sent)
    {
        CMailMessage mail;
        mail.SetTo("support@reports.test");
        mail.SetFrom("Tarnwick_Test@reports.test", "Tarnwick Test");
        mail.SetSubject("Crash report data");
        mail.AddAttachment(WriteBytes(dumpName, dumpBytes), "");
        mail.SetLimits(limits);
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const std::string roots = m_pCertificate->Pem();
        const uint16_t port = m_pServer->Port();
        std::thread sender([&mail, &sent, done, roots, port]() {
            sent = mail.Send("localhost", port, roots);
            SetEvent(done);
        });
        const bool returned = WaitForSingleObject(done, kWatchdogMs) == WAIT_OBJECT_0;
        if (!returned)
            m_pServer.reset();
        sender.join();
        CloseHandle(done);
        return returned;
    }

    std::unique_ptr<TestCertificate> m_pCertificate;
    std::unique_ptr<LocalServer> m_pServer;
};
} // namespace

TEST_F(HeldMailTransfer, AServerThatStopsReadingInTheBodyEndsAtTheTransfersLimit)
{
    Start("smtp-stall", "smtp_stall", {"stalled"});
    const size_t dumpBytes = 6u << 20;
    CMailMessage::Limits limits;
    limits.transferMs = 15000;
    LogWatch log;
    bool sent = true;
    ASSERT_TRUE(SendWatched("stalled-send.dmp", dumpBytes, limits, sent))
        << "the send still waited after " << kWatchdogMs << " ms";
    EXPECT_FALSE(sent);
    // The server took the head of the body and then read no more.
    const std::string taken = ReportTests::ReadWholeFile(Mark("stalled"));
    ASSERT_FALSE(taken.empty()) << "the body never reached the server";
    EXPECT_GE(std::stoul(taken), 256u << 10);
    EXPECT_LT(std::stoul(taken), dumpBytes);
    EXPECT_EQ(Occurrences(log.Added(), "FAILED to send the error report mail: not done within the transfer's limit "
                                       "of 15 s\n"),
              1u)
        << log.Added();
    EXPECT_EQ(Occurrences(log.Added(), "FAILED"), 1u) << log.Added();
    EXPECT_EQ(StoredMails(*m_pServer), 0u);
}

TEST_F(HeldMailTransfer, AServerThatNeverAnswersQuitIsLeftWithinTheBoundTheMailDelivered)
{
    Start("smtp-noquit", "smtp_noquit", {"quit", "closed-by-client"});
    CMailMessage::Limits limits;
    limits.quitReplyMs = 1000;
    LogWatch log;
    bool sent = false;
    ASSERT_TRUE(SendWatched("quit-unanswered.dmp", 3000, limits, sent))
        << "the send still waited after " << kWatchdogMs << " ms";
    EXPECT_TRUE(sent) << log.Added();
    EXPECT_EQ(StoredMails(*m_pServer), 1u);
    EXPECT_NE(GetFileAttributesA(Mark("quit").c_str()), INVALID_FILE_ATTRIBUTES) << "QUIT was never sent";
    // The client left the connection; the server was still holding it.
    EXPECT_TRUE(ReportTests::WaitForFile(Mark("closed-by-client"), kWatchdogMs));
    EXPECT_EQ(Occurrences(log.Added(), "The mail server did not answer QUIT within 1 s; the connection is closed\n"),
              1u)
        << log.Added();
    EXPECT_EQ(log.Added().find("FAILED"), std::string::npos) << log.Added();
}

// A server that answers QUIT at once ends the transfer without the bound's line.
TEST_F(HeldMailTransfer, AnAnsweredQuitLogsNothing)
{
    Start("smtp", "smtp_quit_answered", {});
    LogWatch log;
    bool sent = false;
    ASSERT_TRUE(SendWatched("quit-answered.dmp", 3000, CMailMessage::Limits(), sent));
    EXPECT_TRUE(sent) << log.Added();
    EXPECT_EQ(StoredMails(*m_pServer), 1u);
    EXPECT_EQ(log.Added().find("QUIT"), std::string::npos) << log.Added();
}
