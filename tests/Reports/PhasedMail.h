#pragma once
// A mail of a few lines brought as far as the mail library's reads would take it, for the tests of the transfer's
// bounds: its first read begins the body, reading on to the end ends it.
#include "Engine/CMailMessage.h"

#include <gtest/gtest.h>

namespace ReportTests
{
enum MailPhase
{
    BeforeBody,
    Sending,
    Ended,
};

class PhasedMail
{
  public:
    PhasedMail()
    {
        m_Mail.SetTo("support@reports.test");
        m_Mail.SetFrom("install@reports.test", "Install");
        m_Mail.SetSubject("Crash report data");
    }
    // Reads of a small buffer take the mail a piece at a time; a mail already that far stays where it is.
    void BringTo(MailPhase phase)
    {
        char buffer[16];
        if (phase >= Sending && !m_bBegun)
        {
            ASSERT_GT(CMailMessage::ReadCallback(buffer, 1, sizeof(buffer), &m_Mail), 0u);
            m_bBegun = true;
        }
        if (phase == Ended)
        {
            while (CMailMessage::ReadCallback(buffer, 1, sizeof(buffer), &m_Mail) > 0)
            {
            }
        }
    }
    CMailMessage& Mail() { return m_Mail; }

  private:
    CMailMessage m_Mail;
    bool m_bBegun = false;
};
} // namespace ReportTests
