#pragma once
// The error report mail: a few header lines, then the attachments as base64 MIME parts, handed to libcurl's SMTP
// upload as many bytes as each read's buffer takes, a line that does not fit going on in the next read. The mail
// goes only over TLS with the server's certificate verified.
#include "Engine/CSystemClock.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CMailMessage
{
  public:
    CMailMessage() = default;
    ~CMailMessage();

    CMailMessage(const CMailMessage&) = delete;
    CMailMessage& operator=(const CMailMessage&) = delete;

    void SetTo(const std::string& address);
    void SetFrom(const std::string& address, const std::string& name);
    void SetSubject(const std::string& text);
    // What one attachment may put into the mail: the 32-bit player's address space after a long run is neither
    // large nor in one piece, and a week-long run's log reaches hundreds of MB.
    static constexpr size_t kMaxAttachmentBytes = 16u << 20;
    static constexpr size_t kMaxTailBytes = 4u << 20;

    // Nothing when the file cannot be read; an empty name means the path's part after its last backslash. A file
    // larger than `maxBytes` is left out (logged): a cut binary is of no use.
    void AddAttachment(const std::string& path, const std::string& fileName, size_t maxBytes = kMaxAttachmentBytes);
    // The same for a text file, but one larger than `maxBytes` goes out as its last `maxBytes` bytes from the first
    // whole line on, behind the line CutLine gives. Only that tail is read.
    void AddAttachmentTail(const std::string& path, const std::string& fileName, size_t maxBytes = kMaxTailBytes);
    // The line in front of a cut file: "--- cut: the first N of M bytes are left out ---" with CR LF.
    static std::string CutLine(uint64_t leftOut, uint64_t fileSize);
    void BuildMessage();

    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* mail);
    bool HasMoreLines() const;
    std::string NextLine();
    // The whole text as the mail library reads it.
    std::string ReadAll();

    // Builds the message first, so that running out of memory throws here and not inside the transfer. Sends to the
    // exchanger over SMTP on the port, with STARTTLS required; false when the transfer failed. The
    // server's certificate is checked against the system's roots, or only against those in `rootsFile`.
    bool Send(const std::string& exchanger, uint16_t port, const std::string& rootsFile = std::string());

    const std::string& GetRecipient() const { return m_Recipient; }

    // The transfer's limits. The connection must stand within 30 s. Each reply of the server may take 10 minutes:
    // the mail library has one limit for every reply, and the reply to the end of the mail, which a server may
    // only send once it has scanned the attachments, is given 10 minutes by RFC 5321. While the body is being
    // sent, 3 minutes in which no byte goes out end the transfer.
    static constexpr long kConnectSeconds = 30;
    static constexpr long kReplySeconds = 10 * 60;
    static constexpr uint64_t kStallMs = 3 * 60 * 1000;
    // The whole transfer ends after an hour, whatever it is doing then but disconnecting (the mail library does not
    // apply the limit there: the wait for QUIT's reply has its own bound below). The system's TLS layer sends each
    // record whole and waits for the socket inside that send, where neither the stall above nor any reply limit is
    // looked at: a server that keeps the connection but stops reading would hold the send for ever, in a report process
    // that has no window. An hour carries the largest mail, some 28 MB of base64, at 100 kbit/s.
    static constexpr long kTransferMs = 60 * 60 * 1000;
    // Once the server has answered the end of the mail, or QUIT has gone out whatever came before it (a refusal, a
    // reply that never came within its limit), the reply to QUIT is waited for 30 s at most: the mail is delivered
    // or refused by then, and the mail library would give that reply the 10 minutes of any other.
    static constexpr uint32_t kQuitReplyMs = 30 * 1000;
    // The reply to DATA that lets the body go; the last reply is this one until the server answers the mail's end.
    static constexpr long kDataReply = 354;

    // The limits a transfer takes; tests lower them.
    struct Limits
    {
        long transferMs = kTransferMs;
        uint32_t quitReplyMs = kQuitReplyMs;
        long replySeconds = kReplySeconds;
    };
    void SetLimits(const Limits& limits) { m_Limits = limits; }

    // Whether the transfer has stalled, by the count of bytes sent and the clock given in milliseconds: the body is
    // being sent (the mail library has read some of it and not yet its end) and the count has not moved for
    // kStallMs. Before the body and after its end the transfer waits for replies, which have their own limit.
    bool HasStalled(int64_t bytesSent, uint64_t nowMs);
    // Whether the wait for the reply to QUIT has passed its bound, by the server's last reply (the mail library
    // does not count QUIT's) and the tick count: from the first call that finds the body's end answered or QUIT
    // gone out, capped tick steps are summed, so a sleep of the machine does not count.
    bool HasQuitWaitEnded(long lastReply, uint32_t tickNow);
    // The mail library has sent QUIT: from the next look on, the wait for its reply is bounded whatever the last
    // reply was.
    void OnQuitSent() { m_bQuitSent = true; }

  private:
    struct Attachment
    {
        std::string fileName;
        std::vector<std::string> lines;
    };

    void AddEncoded(const std::string& path, const std::string& fileName, const unsigned char* bytes, size_t length);

    void* m_pCurl = nullptr;
    std::string m_Recipient;
    std::vector<std::string> m_Lines;
    std::list<Attachment> m_Attachments;
    int m_ReadPosition = 0;
    bool m_bBuilt = false;
    // How much of the line at the read position the mail library has taken, for lines longer than its buffer.
    size_t m_LineOffset = 0;
    // The mail library has read some of the body, and has been told its end.
    bool m_bBodyBegun = false;
    bool m_bBodyEnded = false;
    // The count of bytes sent while the body is being sent, and when it last moved; -1 until then.
    int64_t m_StallSent = -1;
    uint64_t m_StallSince = 0;
    Limits m_Limits;
    // The wait for the reply to QUIT: begun, counted, and whether it ended.
    bool m_bQuitSent = false;
    bool m_bQuitWaitBegun = false;
    TickBound m_QuitWait;
    bool m_bQuitWaitEnded = false;
};
