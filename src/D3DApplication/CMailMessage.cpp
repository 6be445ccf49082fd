#include "Engine/CMailMessage.h"

#include "Engine/Base64.h"
#include "Engine/Log.h"

#include <windows.h>
#include <wincrypt.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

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

void CMailMessage::AddAttachment(const std::string& path, const std::string& fileName)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::vector<unsigned char> bytes;
    if (fseek(file, 0, SEEK_END) == 0)
    {
        const long size = ftell(file);
        if (size > 0 && fseek(file, 0, SEEK_SET) == 0)
        {
            bytes.resize(static_cast<size_t>(size));
            bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
        }
    }
    fclose(file);

    Attachment attachment;
    if (fileName.empty())
    {
        const size_t slash = path.rfind('\\');
        attachment.fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    else
    {
        attachment.fileName = fileName;
    }
    const std::string text = Base64Encode(bytes.data(), bytes.size());
    for (size_t at = 0; at < text.size(); at += kBase64LineLength)
        attachment.lines.push_back(text.substr(at, kBase64LineLength) + "\r\n");
    m_Attachments.push_back(std::move(attachment));
}

void CMailMessage::BuildMessage()
{
    m_bBuilt = true;
    const size_t count = m_Attachments.size();
    if (count == 0)
        return;
    const std::string separator = std::string("--==") + kBoundary + "==";
    if (count >= 2)
    {
        m_Lines.push_back(std::string("Content-Type: multipart/mixed; boundary=\"==") + kBoundary + "==\"\r\n");
        m_Lines.push_back("\r\n");
    }
    for (const Attachment& attachment : m_Attachments)
    {
        if (count >= 2)
            m_Lines.push_back(separator + "\r\n");
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.fileName + "\"\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.fileName + "\"\r\n\r\n");
        m_Lines.insert(m_Lines.end(), attachment.lines.begin(), attachment.lines.end());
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
    for (size_t got; (got = ReadCallback(buffer, 1, sizeof(buffer), this)) > 0;)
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
        message->BuildMessage();
    if (!message->HasMoreLines())
        return 0;
    const std::string& line = message->m_Lines[static_cast<size_t>(message->m_ReadPosition)];
    // A line longer than the buffer goes out in pieces rather than past the buffer's end.
    const size_t room = size * count;
    const size_t rest = line.size() - message->m_LineOffset;
    const size_t taken = rest < room ? rest : room;
    memcpy(buffer, line.data() + message->m_LineOffset, taken);
    message->m_LineOffset += taken;
    if (message->m_LineOffset >= line.size())
    {
        ++message->m_ReadPosition;
        message->m_LineOffset = 0;
    }
    return taken;
}

bool CMailMessage::Send(const std::string& exchanger, uint16_t port, const std::string& rootsFile)
{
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
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    m_pCurl = nullptr;
    if (result != CURLE_OK)
    {
        LogPrintf(&g_MainLog, "FAILED to send the error report mail: %s\n", curl_easy_strerror(result));
        return false;
    }
    return true;
}
