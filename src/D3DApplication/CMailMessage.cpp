#include "Engine/CMailMessage.h"

#include "Engine/Base64.h"
#include "Engine/CSystemClock.h"
#include "Engine/Log.h"
#include "Engine/SystemUtils.h"

#include <windows.h>
#include <wincrypt.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>

namespace
{
const char kBoundary[] = "cd42448edf10bca4640bc7d6365e1961";
constexpr size_t kBase64LineLength = 72;

// The system's trusted roots as PEM. The mail library then checks the server's chain and name against them
// itself: left to the TLS layer, the check would depend on it validating automatically, which not every
// implementation of the platform does.
std::string SystemRootsPem()
{
    HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
    if (!store)
        return std::string();
    std::string pem;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert;
         cert = CertEnumCertificatesInStore(store, cert))
    {
        const std::string text = Base64Encode(cert->pbCertEncoded, cert->cbCertEncoded);
        pem += "-----BEGIN CERTIFICATE-----\n";
        for (size_t at = 0; at < text.size(); at += 64)
            pem += text.substr(at, 64) + "\n";
        pem += "-----END CERTIFICATE-----\n";
    }
    CertCloseStore(store, 0);
    return pem;
}
} // namespace

CMailMessage::~CMailMessage()
{
    if (m_pCurl)
        curl_easy_cleanup(static_cast<CURL*>(m_pCurl));
}

void CMailMessage::SetTo(const std::string& address)
{
    m_Lines.push_back("To: <" + address + ">\r\n");
    m_Recipient = address;
}

void CMailMessage::SetFrom(const std::string& address, const std::string& name)
{
    m_Lines.push_back("From: " + name + " <" + address + ">\r\n");
}

void CMailMessage::SetSubject(const std::string& text)
{
    m_Lines.push_back("Subject: " + text + "\r\n");
}

namespace
{
// 54 bytes make one full line of 72 base64 characters, so encoding line by line gives the same text as encoding
// the whole file and cutting it, without holding that text once more.
constexpr size_t kBytesPerLine = kBase64LineLength / 4 * 3;
// Room in front of a cut file's tail for the line that says so.
constexpr size_t kCutLineRoom = 128;

// A file opened for reading only its tail: shared, since a still-running player may hold its log open.
class TailReader
{
  public:
    explicit TailReader(const std::string& path)
        : m_File(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
    {
    }
    ~TailReader()
    {
        if (IsOpen())
            CloseHandle(m_File);
    }
    TailReader(const TailReader&) = delete;
    TailReader& operator=(const TailReader&) = delete;

    bool IsOpen() const { return m_File != INVALID_HANDLE_VALUE; }

    bool Size(uint64_t& size) const
    {
        LARGE_INTEGER value;
        if (!GetFileSizeEx(m_File, &value) || value.QuadPart < 0)
            return false;
        size = static_cast<uint64_t>(value.QuadPart);
        return true;
    }

    // The file's last `count` bytes of its `size`.
    bool ReadTail(uint64_t size, unsigned char* into, size_t count) const
    {
        LARGE_INTEGER start;
        start.QuadPart = static_cast<LONGLONG>(size - count);
        if (!SetFilePointerEx(m_File, start, nullptr, FILE_BEGIN))
            return false;
        while (count > 0)
        {
            const DWORD chunk = count < (1u << 20) ? static_cast<DWORD>(count) : (1u << 20);
            DWORD got = 0;
            if (!ReadFile(m_File, into, chunk, &got, nullptr) || got == 0)
                return false;
            into += got;
            count -= got;
        }
        return true;
    }

  private:
    HANDLE m_File;
};

// False for a file that cannot be opened, silently (a crash may have written no dump), and for one whose size
// cannot be had, logged.
bool OpenWithSize(const TailReader& file, const std::string& path, uint64_t& size)
{
    if (!file.IsOpen())
        return false;
    if (file.Size(size))
        return true;
    LogPrintf(&g_MainLog, "FAILED to read the size of %s; left out of the mail\n", path.c_str());
    return false;
}
} // namespace

std::string CMailMessage::CutLine(uint64_t leftOut, uint64_t fileSize)
{
    char line[kCutLineRoom];
    snprintf(line, sizeof(line), "--- cut: the first %llu of %llu bytes are left out ---\r\n",
             static_cast<unsigned long long>(leftOut), static_cast<unsigned long long>(fileSize));
    return line;
}

void CMailMessage::AddAttachment(const std::string& path, const std::string& fileName, size_t maxBytes)
{
    TailReader file(path);
    uint64_t size = 0;
    if (!OpenWithSize(file, path, size))
        return;
    if (size > maxBytes)
    {
        LogPrintf(&g_MainLog, "Error: %s holds %llu bytes, more than the %llu a mail takes; left out\n", path.c_str(),
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(maxBytes));
        return;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (!file.ReadTail(size, bytes.data(), bytes.size()))
    {
        LogPrintf(&g_MainLog, "FAILED to read %s; left out of the mail\n", path.c_str());
        return;
    }
    AddEncoded(path, fileName, bytes.data(), bytes.size());
}

void CMailMessage::AddAttachmentTail(const std::string& path, const std::string& fileName, size_t maxBytes)
{
    TailReader file(path);
    uint64_t size = 0;
    if (!OpenWithSize(file, path, size))
        return;
    const size_t taken = size > maxBytes ? maxBytes : static_cast<size_t>(size);
    const bool cut = taken < size;
    std::vector<unsigned char> bytes(kCutLineRoom + taken);
    unsigned char* tail = bytes.data() + kCutLineRoom;
    // A cut tail is read with the byte before it, which tells whether it starts a line.
    if (!file.ReadTail(size, cut ? tail - 1 : tail, cut ? taken + 1 : taken))
    {
        LogPrintf(&g_MainLog, "FAILED to read %s; left out of the mail\n", path.c_str());
        return;
    }
    if (!cut)
    {
        AddEncoded(path, fileName, tail, taken);
        return;
    }
    // The tail starts at its first whole line, unless that would leave nothing of it.
    size_t start = 0;
    const unsigned char* lineEnd = static_cast<const unsigned char*>(memchr(tail, '\n', taken));
    if (tail[-1] != '\n' && lineEnd && lineEnd + 1 < tail + taken)
        start = static_cast<size_t>(lineEnd + 1 - tail);
    const std::string cutLine = CutLine(size - (taken - start), size);
    unsigned char* text = tail + start - cutLine.size();
    memcpy(text, cutLine.data(), cutLine.size());
    AddEncoded(path, fileName, text, cutLine.size() + taken - start);
}

void CMailMessage::AddEncoded(const std::string& path, const std::string& fileName, const unsigned char* bytes,
                              size_t length)
{
    Attachment attachment;
    attachment.fileName = fileName.empty() ? PathFileName(path) : fileName;
    attachment.lines.reserve((length + kBytesPerLine - 1) / kBytesPerLine);
    for (size_t at = 0; at < length; at += kBytesPerLine)
    {
        std::string line;
        line.reserve(kBase64LineLength + 2);
        line += Base64Encode(bytes + at, length - at < kBytesPerLine ? length - at : kBytesPerLine);
        line += "\r\n";
        attachment.lines.push_back(std::move(line));
    }
    m_Attachments.push_back(std::move(attachment));
}

void CMailMessage::BuildMessage()
{
    m_bBuilt = true;
    const size_t count = m_Attachments.size();
    if (count == 0)
        return;
    const std::string separator = std::string("--==") + kBoundary + "==";
    size_t lines = m_Lines.size() + 3;
    for (const Attachment& attachment : m_Attachments)
        lines += attachment.lines.size() + 5;
    m_Lines.reserve(lines);
    if (count >= 2)
    {
        m_Lines.push_back(std::string("Content-Type: multipart/mixed; boundary=\"==") + kBoundary + "==\"\r\n");
        m_Lines.push_back("\r\n");
    }
    for (Attachment& attachment : m_Attachments)
    {
        if (count >= 2)
            m_Lines.push_back(separator + "\r\n");
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.fileName + "\"\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.fileName + "\"\r\n\r\n");
        // Moved, not copied: the base64 lines are the bulk of the mail.
        m_Lines.insert(m_Lines.end(), std::make_move_iterator(attachment.lines.begin()),
                       std::make_move_iterator(attachment.lines.end()));
        std::vector<std::string>().swap(attachment.lines);
        m_Lines.push_back("\r\n\r\n");
    }
    if (count >= 2)
        m_Lines.push_back(separator + "--\r\n");
}

bool CMailMessage::HasMoreLines() const
{
    return static_cast<size_t>(m_ReadPosition) < m_Lines.size();
}

std::string CMailMessage::NextLine()
{
    if (!m_bBuilt)
        BuildMessage();
    if (!HasMoreLines())
        return std::string();
    std::string line = m_Lines[static_cast<size_t>(m_ReadPosition)].substr(m_LineOffset);
    ++m_ReadPosition;
    m_LineOffset = 0;
    return line;
}

std::string CMailMessage::ReadAll()
{
    std::string text;
    char buffer[256];
    for (size_t got; (got = ReadCallback(buffer, 1, sizeof(buffer), this)) > 0 && got <= sizeof(buffer);)
        text.append(buffer, got);
    return text;
}

size_t CMailMessage::ReadCallback(char* buffer, size_t size, size_t count, void* mail)
{
    auto* message = static_cast<CMailMessage*>(mail);
    if (size == 0 || count == 0)
        return 0;
    // Built before the end is judged, so attachments are never lost behind a message without header lines.
    if (!message->m_bBuilt)
    {
        // Nothing may be thrown through the mail library.
        try
        {
            message->BuildMessage();
        }
        catch (const std::exception&)
        {
            return CURL_READFUNC_ABORT;
        }
    }
    // As many lines as the buffer takes: one line per call makes a network packet of every 74 bytes, and a
    // mail of a few MiB then takes many times as long to go out. A line longer than the buffer goes out in pieces
    // rather than past the buffer's end. The first read begins the body, and a read that finds no line left is
    // told its end: from then on the transfer waits for the server's reply.
    const size_t room = size * count;
    message->m_bBodyBegun = true;
    if (!message->HasMoreLines())
        message->m_bBodyEnded = true;
    size_t taken = 0;
    while (taken < room && message->HasMoreLines())
    {
        const std::string& line = message->m_Lines[static_cast<size_t>(message->m_ReadPosition)];
        const size_t rest = line.size() - message->m_LineOffset;
        const size_t part = rest < room - taken ? rest : room - taken;
        memcpy(buffer + taken, line.data() + message->m_LineOffset, part);
        taken += part;
        message->m_LineOffset += part;
        if (message->m_LineOffset >= line.size())
        {
            ++message->m_ReadPosition;
            message->m_LineOffset = 0;
        }
    }
    return taken;
}

bool CMailMessage::HasStalled(int64_t bytesSent, uint64_t nowMs)
{
    if (!m_bBodyBegun || m_bBodyEnded)
    {
        m_StallSent = -1;
        return false;
    }
    if (bytesSent != m_StallSent)
    {
        m_StallSent = bytesSent;
        m_StallSince = nowMs;
        return false;
    }
    return nowMs - m_StallSince >= kStallMs;
}

bool CMailMessage::HasQuitWaitEnded(long lastReply, uint32_t tickNow)
{
    // A server that takes the body and never answers its end leaves DATA's 354 as the last reply through the QUIT
    // that follows the end's reply limit: QUIT having gone out is what tells.
    const bool answered = m_bBodyEnded && lastReply != kDataReply;
    if (!answered && !m_bQuitSent)
    {
        m_bQuitWaitBegun = false;
        return false;
    }
    // The first call after the answer begins the count: the mail library calls once as it finishes the transfer,
    // before QUIT goes out, and a nonzero answer there would fail a delivered mail.
    if (!m_bQuitWaitBegun)
    {
        m_bQuitWaitBegun = true;
        m_QuitWait.Start(tickNow);
        return false;
    }
    if (m_QuitWait.HasLasted(tickNow, m_Limits.quitReplyMs))
        m_bQuitWaitEnded = true;
    return m_bQuitWaitEnded;
}

namespace
{
struct TransferState
{
    CMailMessage* mail;
    CURL* curl;
};

// Called about once a second also while the mail library waits for a reply, the one to QUIT included.
int TransferInfo(void* state, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    const TransferState& transfer = *static_cast<TransferState*>(state);
    if (transfer.mail->HasStalled(uploaded, GetTickCount64()))
        return 1;
    long lastReply = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &lastReply);
    return transfer.mail->HasQuitWaitEnded(lastReply, GetSystemClock().ReadTickCount()) ? 1 : 0;
}

// The mail library's trace, kept nowhere: only the commands it sends are looked at, for QUIT.
int TransferTrace(CURL*, curl_infotype type, char* data, size_t size, void* state)
{
    if (type == CURLINFO_HEADER_OUT && size >= 4 && std::memcmp(data, "QUIT", 4) == 0)
        static_cast<TransferState*>(state)->mail->OnQuitSent();
    return 0;
}
} // namespace

bool CMailMessage::Send(const std::string& exchanger, uint16_t port, const std::string& rootsFile)
{
    // Built here, where running out of memory can be thrown, rather than in the transfer's first read.
    if (!m_bBuilt)
        BuildMessage();
    if (!m_pCurl)
        m_pCurl = curl_easy_init();
    CURL* curl = static_cast<CURL*>(m_pCurl);
    if (!curl)
    {
        LogPrintf(&g_MainLog, "FAILED to start the mail transfer\n");
        return false;
    }
    const std::string roots = rootsFile.empty() ? SystemRootsPem() : std::string();
    if (rootsFile.empty() && roots.empty())
    {
        LogPrintf(&g_MainLog, "FAILED to read the system's root certificates; the error report mail is not sent\n");
        curl_easy_cleanup(curl);
        m_pCurl = nullptr;
        return false;
    }
    const std::string url = "smtp://" + exchanger + ":" + std::to_string(port);
    curl_slist* recipients = curl_slist_append(nullptr, m_Recipient.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, m_Recipient.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CMailMessage::ReadCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // The mail carries the log and a dump of process memory: TLS or nothing, with the server's certificate and
    // name checked, and no protocol trace.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob rootsBlob = {const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    if (!rootsFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, rootsFile.c_str());
    else
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &rootsBlob);
    TransferState state = {this, curl};
    // The trace goes only to the function below, which writes nothing: the mail carries the log and a dump.
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &TransferTrace);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &state);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    // A report of some megabytes takes long on a slow line: the transfer ends when the body stops going out
    // (3 minutes without a byte sent), when the server stops answering (10 minutes for any one reply), or after
    // an hour in all, the one bound that also holds inside the TLS layer's send. No speed limit: the mail library
    // would keep it while it waits for the reply to the end of the mail, when nothing is sent, and a server that
    // scans the attachments for over a minute would fail the send.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, m_Limits.replySeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_Limits.transferMs);
    // The connection is closed as the transfer ends, on this handle, QUIT included. Left open, it would be closed
    // by the handle's clean-up through the library's own internal handle, which waits for the reply to QUIT as long
    // as for any reply and without calling back; here the callback below bounds that wait.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    m_StallSent = -1;
    m_bQuitSent = false;
    m_bQuitWaitBegun = false;
    m_bQuitWaitEnded = false;
    const CURLcode result = curl_easy_perform(curl);
    // The library's own count from the transfer's start, the one its limit is judged by.
    curl_off_t spentUs = 0;
    curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME_T, &spentUs);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    m_pCurl = nullptr;
    // The reply to QUIT is the server's farewell, not the mail's fate: the transfer's result stands either way.
    if (m_bQuitWaitEnded)
        LogPrintf(&g_MainLog, "The mail server did not answer QUIT within %u s; the connection is closed\n",
                  static_cast<unsigned>(m_Limits.quitReplyMs / 1000));
    if (result == CURLE_ABORTED_BY_CALLBACK)
    {
        LogPrintf(&g_MainLog, "FAILED to send the error report mail: nothing went out for %u minutes\n",
                  static_cast<unsigned>(kStallMs / 60000));
        return false;
    }
    if (result == CURLE_OPERATION_TIMEDOUT && spentUs >= static_cast<curl_off_t>(m_Limits.transferMs) * 1000)
    {
        LogPrintf(&g_MainLog, "FAILED to send the error report mail: not done within the transfer's limit of %ld s\n",
                  m_Limits.transferMs / 1000);
        return false;
    }
    if (result != CURLE_OK)
    {
        LogPrintf(&g_MainLog, "FAILED to send the error report mail: %s\n", curl_easy_strerror(result));
        return false;
    }
    return true;
}
