// When the error report mail's transfer is given up: only while its body is being sent, once 3 minutes pass with no
// byte going out. Before the body (the connection and the first replies) and after its end (the server's reply to
// the end of the mail, which may take minutes while it scans the attachments) nothing sent is no stall.
#include "PhasedMail.h"

#include "Engine/CMailMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
using namespace ReportTests;

struct Step
{
    // The message is brought this far before the step is asked.
    MailPhase phase;
    int64_t sent;
    uint64_t nowMs;
    bool stalled;
};

struct StallCase
{
    const char* name;
    std::vector<Step> steps;
};

constexpr uint64_t kStall = CMailMessage::kStallMs;
constexpr uint64_t kMinute = 60 * 1000;
// A clock that reads well past 0, as a machine's tick count does after days.
constexpr uint64_t kT = 40ull * 24 * 60 * kMinute;

const StallCase kCases[] = {
    {"the connection and the first replies send nothing, for any time",
     {{BeforeBody, 0, kT, false}, {BeforeBody, 0, kT + kStall, false}, {BeforeBody, 0, kT + 9 * kMinute, false}}},
    {"the body stalls from its first read: counted from there, not from the start of the transfer",
     {{BeforeBody, 0, kT, false},
      {Sending, 0, kT + 5 * kMinute, false},
      {Sending, 0, kT + 5 * kMinute + kStall - 1, false},
      {Sending, 0, kT + 5 * kMinute + kStall, true}}},
    {"every byte sent starts the 3 minutes again",
     {{Sending, 100, kT, false},
      {Sending, 200, kT + kStall - 1, false},
      {Sending, 200, kT + 2 * kStall - 2, false},
      {Sending, 201, kT + 2 * kStall - 1, false},
      {Sending, 201, kT + 3 * kStall - 2, false},
      {Sending, 201, kT + 3 * kStall - 1, true}}},
    {"a slow line that keeps sending is never cut",
     {{Sending, 0, kT, false},
      {Sending, 1, kT + kStall - 1, false},
      {Sending, 2, kT + 2 * kStall - 2, false},
      {Sending, 3, kT + 3 * kStall - 3, false}}},
    {"after the end the server may take its 10 minutes to reply",
     {{Sending, 5000, kT, false},
      {Ended, 5000, kT + kStall - 1, false},
      {Ended, 5000, kT + kStall, false},
      {Ended, 5000, kT + 10 * kMinute, false}}},
    {"a body that stalls just before its end is not cut once the end is read",
     {{Sending, 5000, kT, false}, {Sending, 5000, kT + kStall - 1, false}, {Ended, 5000, kT + kStall, false}}},
};

} // namespace

TEST(MailTransferStall, GivenUpOnlyAfterThreeMinutesWithoutAByteWhileTheBodyIsSent)
{
    for (const StallCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        PhasedMail mail;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const Step& step = c.steps[i];
            mail.BringTo(step.phase);
            EXPECT_EQ(step.stalled, mail.Mail().HasStalled(step.sent, step.nowMs))
                << "step " << i + 1 << ": " << step.sent << " bytes at " << step.nowMs - kT << " ms";
        }
    }
}
