// When the wait for the reply to QUIT is given up: once the server has answered the end of the mail (its last reply
// is no longer DATA's 354), 30 s of the tick count, counted in capped steps from the first look, end it. Before
// that answer, the mail's own replies may take their 10 minutes.
#include "PhasedMail.h"

#include "Engine/CMailMessage.h"
#include "Engine/CSystemClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using namespace ReportTests;

struct Look
{
    // The message is brought this far before the look.
    MailPhase phase;
    long lastReply;
    uint32_t tick;
    bool ended;
};

struct QuitCase
{
    const char* name;
    std::vector<Look> looks;
};

constexpr uint32_t kBound = CMailMessage::kQuitReplyMs;
constexpr uint32_t kSecond = 1000;
constexpr uint32_t kT = 123456789u;
constexpr uint32_t kHours8 = 8u * 3600 * kSecond;
// A reading just before the tick count wraps.
constexpr uint32_t kWrap = 0xFFFFFFFFu - 4 * kSecond;

const QuitCase kCases[] = {
    {"before and during the body no reply starts the bound, whatever its code",
     {{BeforeBody, 250, kT, false},
      {BeforeBody, 250, kT + 5 * kSecond, false},
      {Sending, 354, kT + 10 * kSecond, false},
      {Sending, 354, kT + 20 * kSecond, false},
      {Sending, 354, kT + 30 * kSecond, false},
      {Sending, 354, kT + 40 * kSecond, false}}},
    {"the end of the mail awaiting its reply is no QUIT wait",
     {{Ended, 354, kT, false},
      {Ended, 354, kT + 10 * kSecond, false},
      {Ended, 354, kT + 20 * kSecond, false},
      {Ended, 354, kT + 30 * kSecond, false},
      {Ended, 354, kT + 40 * kSecond, false}}},
    {"the mail accepted: 30 s from the first look",
     {{Ended, 354, kT, false},
      {Ended, 250, kT + 9 * kSecond, false},
      {Ended, 250, kT + 19 * kSecond, false},
      {Ended, 250, kT + 29 * kSecond, false},
      {Ended, 250, kT + 9 * kSecond + kBound - 1, false},
      {Ended, 250, kT + 9 * kSecond + kBound, true},
      {Ended, 250, kT + 9 * kSecond + kBound + kSecond, true}}},
    {"the mail refused: its QUIT is bounded the same",
     {{Ended, 554, kT, false},
      {Ended, 554, kT + 10 * kSecond, false},
      {Ended, 554, kT + 20 * kSecond, false},
      {Ended, 554, kT + kBound, true}}},
    {"a sleep of the machine counts 10 s at most",
     {{Ended, 250, kT, false},
      {Ended, 250, kT + kHours8, false},
      {Ended, 250, kT + kHours8 + 10 * kSecond, false},
      {Ended, 250, kT + kHours8 + kBound - kMaxCountedTickStepMs - 1, false},
      {Ended, 250, kT + kHours8 + kBound - kMaxCountedTickStepMs, true}}},
    {"across the tick count's wrap",
     {{Ended, 250, kWrap, false},
      {Ended, 250, kWrap + 8 * kSecond, false},
      {Ended, 250, kWrap + 18 * kSecond, false},
      {Ended, 250, kWrap + 28 * kSecond, false},
      {Ended, 250, kWrap + kBound - 1, false},
      {Ended, 250, kWrap + kBound, true}}},
};

} // namespace

TEST(MailQuitWait, EndsThirtySecondsAfterTheServerAnsweredTheMailsEnd)
{
    for (const QuitCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        PhasedMail mail;
        for (size_t i = 0; i < c.looks.size(); ++i)
        {
            const Look& look = c.looks[i];
            mail.BringTo(look.phase);
            EXPECT_EQ(look.ended, mail.Mail().HasQuitWaitEnded(look.lastReply, look.tick))
                << "look " << i + 1 << ": reply " << look.lastReply << " at tick " << look.tick;
        }
    }
}

// The bound a test gives: the same rule over a shorter span.
TEST(MailQuitWait, ALoweredBoundEndsSooner)
{
    CMailMessage mail;
    CMailMessage::Limits limits;
    limits.quitReplyMs = 1500;
    mail.SetLimits(limits);
    mail.ReadAll();
    EXPECT_FALSE(mail.HasQuitWaitEnded(250, kT));
    EXPECT_FALSE(mail.HasQuitWaitEnded(250, kT + 1499));
    EXPECT_TRUE(mail.HasQuitWaitEnded(250, kT + 1500));
}
