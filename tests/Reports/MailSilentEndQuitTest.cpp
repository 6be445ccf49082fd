// The wait for the reply to QUIT after a mail whose end the server never answered: the reply limit ends the wait
// for that answer, QUIT goes out with DATA's 354 still the last reply, and its wait is bounded as any other QUIT's.
// The limits are lowered here; the watchdog stands for "never".
#include "LocalServers.h"
#include "PhasedMail.h"

#include "Engine/CMailMessage.h"
#include "Engine/CSystemClock.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace ReportTests;

// Far above the lowered limits, and below both the 10 minutes the mail library gives any reply and the two minutes
// a test server lives.
constexpr DWORD kWatchdogMs = 90000;
constexpr uint32_t kSecond = 1000;
constexpr uint32_t kT = 987654321u;
constexpr uint32_t kBound = CMailMessage::kQuitReplyMs;

struct QuitLook
{
    long lastReply;
    // QUIT has gone out before this look.
    bool quitSent;
    uint32_t tick;
    bool ended;
};

struct QuitSentCase
{
    const char* name;
    MailPhase phase;
    std::vector<QuitLook> looks;
};

// Looks come at most 10 s apart, as the mail library's calls come about once a second: a longer step counts as
// a sleep of the machine.
constexpr uint32_t kWrap = 0xFFFFFFFFu - 3 * kSecond;
const QuitSentCase kQuitSentCases[] = {
    {"the end never answered: QUIT after the reply limit, 354 still the last reply",
     Ended,
     {{354, false, kT, false},
      {354, false, kT + 600 * kSecond, false},
      {354, true, kT + 601 * kSecond, false},
      {354, true, kT + 611 * kSecond, false},
      {354, true, kT + 621 * kSecond, false},
      {354, true, kT + 601 * kSecond + kBound - 1, false},
      {354, true, kT + 601 * kSecond + kBound, true}}},
    {"a recipient refused before the body",
     BeforeBody,
     {{550, false, kT, false},
      {550, true, kT + kSecond, false},
      {550, true, kT + 11 * kSecond, false},
      {550, true, kT + 21 * kSecond, false},
      {550, true, kT + kSecond + kBound, true}}},
    {"a server silent before the body",
     BeforeBody,
     {{250, false, kT, false},
      {250, false, kT + 600 * kSecond, false},
      {250, true, kT + 601 * kSecond, false},
      {250, true, kT + 611 * kSecond, false},
      {250, true, kT + 621 * kSecond, false},
      {250, true, kT + 601 * kSecond + kBound, true}}},
    {"the body stopped half way",
     Sending,
     {{354, true, kT, false},
      {354, true, kT + 10 * kSecond, false},
      {354, true, kT + 20 * kSecond, false},
      {354, true, kT + kBound, true}}},
    {"QUIT across the tick count's wrap",
     Ended,
     {{354, true, kWrap, false},
      {354, true, kWrap + 10 * kSecond, false},
      {354, true, kWrap + 20 * kSecond, false},
      {354, true, kWrap + kBound - 1, false},
      {354, true, kWrap + kBound, true}}},
};

std::string WriteBytes(const std::string& name, size_t size)
{
    const std::string path = CurrentFolder() + "\\" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (file)
    {
        for (size_t i = 0; i < size; ++i)
            fputc(static_cast<int>((i * 131u) >> 3) & 0xFF, file);
        fclose(file);
    }
    return path;
}

// One send to a server that takes the body and never answers its end, with the reply limit given and the QUIT
// bound lowered to 1 s.
struct SilentEndAttempt
{
    uint16_t port = 0;
    bool returned = false;
    bool sent = false;
    bool bodyEnded = false;
    bool quit = false;
    bool closedByClient = false;
    std::string log;
};

constexpr long kFirstReplySeconds = 4;
constexpr long kLastReplySeconds = 32;

SilentEndAttempt SendToSilentEnd(const TestCertificate& certificate, const std::string& attachment, long replySeconds)
{
    SilentEndAttempt attempt;
    auto server = std::make_unique<LocalServer>("smtp-noend", certificate, "smtp_noend");
    attempt.port = server->Port();
    if (attempt.port == 0)
        return attempt;
    const std::string marks = server->RecordPath() + "\\";
    for (const char* mark : {"body-ended", "quit", "closed-by-client"})
        DeleteFileA((marks + mark).c_str());

    CMailMessage mail;
    mail.SetTo("support@reports.test");
    mail.SetFrom("Tarnwick_Test@reports.test", "Tarnwick Test");
    mail.SetSubject("Crash report data");
    mail.AddAttachment(attachment, "");
    CMailMessage::Limits limits;
    limits.replySeconds = replySeconds;
    limits.quitReplyMs = 1000;
    mail.SetLimits(limits);

    LogWatch log;
    bool sent = true;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const std::string roots = certificate.Pem();
    const uint16_t port = attempt.port;
    std::thread sender([&mail, &sent, done, roots, port]() {
        sent = mail.Send("localhost", port, roots);
        SetEvent(done);
    });
    attempt.returned = WaitForSingleObject(done, kWatchdogMs) == WAIT_OBJECT_0;
    if (!attempt.returned)
        server.reset();
    sender.join();
    CloseHandle(done);
    attempt.sent = sent;
    attempt.log = log.Added();
    attempt.bodyEnded = GetFileAttributesA((marks + "body-ended").c_str()) != INVALID_FILE_ATTRIBUTES;
    attempt.quit = GetFileAttributesA((marks + "quit").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (attempt.bodyEnded && attempt.returned)
        attempt.closedByClient = WaitForFile(marks + "closed-by-client", kWatchdogMs);
    return attempt;
}
} // namespace

TEST(MailQuitAfterAnyEnd, QuitGoneOutIsBoundedWhateverTheLastReply)
{
    for (const QuitSentCase& c : kQuitSentCases)
    {
        SCOPED_TRACE(c.name);
        PhasedMail mail;
        mail.BringTo(c.phase);
        for (size_t i = 0; i < c.looks.size(); ++i)
        {
            const QuitLook& look = c.looks[i];
            if (look.quitSent)
                mail.Mail().OnQuitSent();
            EXPECT_EQ(look.ended, mail.Mail().HasQuitWaitEnded(look.lastReply, look.tick))
                << "look " << i + 1 << ": reply " << look.lastReply << " at tick " << look.tick;
        }
    }
}

TEST(MailQuitAfterAnyEnd, AServerThatNeverAnswersTheEndOfTheMailIsLeftWithinTheQuitBound)
{
    TestCertificate certificate("smtp_noend_cert", "localhost");
    ASSERT_TRUE(certificate.Ready()) << certificate.Problem();
    const std::string attachment = WriteBytes("silent-end.dmp", 3000);

    // The mail library has one limit for every reply: the lowered one holds the replies before the body too, and
    // the TLS handshake after STARTTLS counts toward its reply. A slower machine may spend longer there; such an
    // attempt ends before the body and tells nothing of the end's wait, so it is made again with the limit doubled
    // until the body arrives. Each stays well above the QUIT bound: a QUIT wait left to the reply limit would log
    // no bound's line.
    SilentEndAttempt attempt;
    for (long replySeconds = kFirstReplySeconds; replySeconds <= kLastReplySeconds && !attempt.bodyEnded;
         replySeconds *= 2)
    {
        SCOPED_TRACE(testing::Message() << "reply limit " << replySeconds << " s");
        attempt = SendToSilentEnd(certificate, attachment, replySeconds);
        ASSERT_NE(attempt.port, 0);
        ASSERT_TRUE(attempt.returned) << "the send still waited after " << kWatchdogMs << " ms";
    }

    EXPECT_FALSE(attempt.sent) << "the mail's end was never answered";
    ASSERT_TRUE(attempt.bodyEnded) << "no body arrived within a reply limit of " << kLastReplySeconds << " s:\n"
                                   << attempt.log;
    EXPECT_TRUE(attempt.quit) << "QUIT was never sent";
    EXPECT_TRUE(attempt.closedByClient) << "the client kept the connection";
    EXPECT_EQ(Occurrences(attempt.log, "The mail server did not answer QUIT within 1 s; the connection is closed\n"),
              1u)
        << attempt.log;
    EXPECT_EQ(Occurrences(attempt.log, "FAILED to send the error report mail: "), 1u) << attempt.log;
}
