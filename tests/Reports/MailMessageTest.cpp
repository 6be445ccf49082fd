// The error report mail: the MIME text byte for byte, base64 lines, attachment names, the bound on what a file puts
// into it, and the transfer that requires TLS with the server's certificate checked.
#include "LocalServers.h"

#include "Engine/Base64.h"
#include "Engine/CMailMessage.h"
#include "Engine/CrashReportDialog.h"
#include "Engine/ReportSettings.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <cstdio>
#include <string>

namespace
{
using ReportTests::LocalServer;
using ReportTests::TestCertificate;

// Shares its name with the Win32 call used further down; the argument types pick between them, so
// a change to this signature must keep the two apart. The path comes back even when the file could
// not be opened, and the test then fails on what the mail lacks.
std::string WriteFile(const std::string& name, const std::string& bytes)
{
    const std::string path = ReportTests::CurrentFolder() + "\\" + name;
    // Binary mode keeps a "\n" one byte long; text mode would write "\r\n" and shift the byte
    // counts that the bound cases rely on.
    FILE* file = fopen(path.c_str(), "wb");
    if (file)
    {
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
    return path;
}

// The boundary is fixed, which lets the tests compare a multipart mail as a whole. It cannot turn
// up inside an attachment's lines, since its delimiter starts with "--" and base64 has no '-'.
const char kBoundary[] = "==cd42448edf10bca4640bc7d6365e1961==";
} // namespace

struct Base64Case
{
    const char* bytes;
    const char* text;
};

class Base64 : public testing::TestWithParam<Base64Case>
{
};

TEST_P(Base64, EncodesWithPadding)
{
    // Built from a C string, so a case's bytes end at the first NUL; the inputs below hold none.
    const std::string bytes = GetParam().bytes;
    EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), GetParam().text);
}

// The cases cover no, one and two padding characters. The last two reach the alphabet's end: FF FE
// FD splits into the six-bit values 63, 63, 59, 61, which is "//79", and FB EF into 62, 62, 60
// with two zero bits filled in, which is "++8=".
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64,
                         testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                                         Base64Case{"foo", "Zm9v"}, Base64Case{"foobar", "Zm9vYmFy"},
                                         Base64Case{"\xFF\xFE\xFD", "//79"}, Base64Case{"\xFB\xEF", "++8="}));

// With a single attachment there is no multipart wrapper: the part's headers follow the Subject
// directly and the base64 text is the body.
TEST(MailMessage, OneAttachmentIsTheMailsOwnBody)
{
    const std::string path = WriteFile("one.dmp", "abc");
    CMailMessage mail;
    mail.SetTo("support@reports.test");
    mail.SetFrom("Sender_Name@reports.test", "Sender Name");
    mail.SetSubject("Crash report data");
    // An empty name makes the mail use the file's own name without its folder, here "one.dmp".
    mail.AddAttachment(path, "");
    EXPECT_EQ(mail.ReadAll(), "To: <support@reports.test>\r\n"
                              "From: Sender Name <Sender_Name@reports.test>\r\n"
                              "Subject: Crash report data\r\n"
                              "Content-Type: application/x-msdownload; name=\"one.dmp\"\r\n"
                              "Content-Transfer-Encoding: base64\r\n"
                              "Content-Disposition: attachment; filename=\"one.dmp\"\r\n\r\n"
                              "YWJj\r\n"
                              "\r\n\r\n");
    // The recipient is handed out bare; the angle brackets belong to the To header's text.
    EXPECT_EQ(mail.GetRecipient(), "support@reports.test");
}

TEST(MailMessage, TwoAttachmentsAreMultipart)
{
    // An empty file still gets its part: all three headers, then no base64 line at all.
    const std::string log = WriteFile("two.log", "");
    // One byte more than the 54 that fill a line, so the last 'x' goes alone onto a second line as
    // "eA==".
    const std::string dump = WriteFile("two.dmp", std::string(55, 'x'));
    CMailMessage mail;
    // No recipient or sender is set, and the expected text accordingly has no To or From header.
    mail.SetSubject("S");
    mail.AddAttachment(log, "two.txt");
    mail.AddAttachment(dump, "two.dmp");
    // The temporary string lives until the end of this full expression, so the pointer into it
    // holds for the length of the call.
    const std::string line72 = Base64Encode(reinterpret_cast<const unsigned char*>(std::string(54, 'x').data()), 54);
    // 54 bytes are 18 groups of three, each giving four characters: 72. The expected text below
    // rests on this.
    ASSERT_EQ(line72.size(), 72u);
    EXPECT_EQ(mail.ReadAll(), std::string("Subject: S\r\n") + "Content-Type: multipart/mixed; boundary=\"" + kBoundary +
                                  "\"\r\n\r\n" + "--" + kBoundary + "\r\n" +
                                  "Content-Type: application/x-msdownload; name=\"two.txt\"\r\n"
                                  "Content-Transfer-Encoding: base64\r\n"
                                  "Content-Disposition: attachment; filename=\"two.txt\"\r\n\r\n"
                                  "\r\n\r\n" +
                                  "--" + kBoundary + "\r\n" +
                                  "Content-Type: application/x-msdownload; name=\"two.dmp\"\r\n"
                                  "Content-Transfer-Encoding: base64\r\n"
                                  "Content-Disposition: attachment; filename=\"two.dmp\"\r\n\r\n" +
                                  line72 + "\r\neA==\r\n" + "\r\n\r\n" + "--" + kBoundary + "--\r\n");
}

// Guards the edge where the data ends together with a line: no empty extra line may follow the
// full one.
TEST(MailMessage, FiftyFourBytesMakeExactlyOneLine)
{
    const std::string bytes(54, '\x01');
    CMailMessage mail;
    mail.AddAttachment(WriteFile("fiftyfour.bin", bytes), "");
    const std::string text = mail.ReadAll();
    // The first blank line ends the headers; the 4 steps over its two line ends to the body.
    const size_t start = text.find("\r\n\r\n") + 4;
    const std::string line = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_EQ(line.size(), 72u);
    EXPECT_EQ(text.substr(start), line + "\r\n" + "\r\n\r\n");
}

// A file that cannot be opened must not count when the mail chooses its form: with two added and
// one present, the mail is still the single-attachment kind.
TEST(MailMessage, MissingFileIsSkipped)
{
    CMailMessage mail;
    mail.SetSubject("S");
    mail.AddAttachment(ReportTests::CurrentFolder() + "\\does-not-exist.dmp", "");
    mail.AddAttachment(WriteFile("present.dmp", "abc"), "");
    const std::string text = mail.ReadAll();
    EXPECT_EQ(text.find("multipart"), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"present.dmp\""), std::string::npos) << text;
    EXPECT_EQ(text.find("does-not-exist"), std::string::npos) << text;
}

TEST(MailMessage, SmallReadBufferTakesLongLinesInPieces)
{
    CMailMessage mail;
    mail.SetSubject("A subject longer than the buffer");
    char buffer[8];
    std::string text;
    // Reads as the mail library does, until the callback returns 0 for the end of the mail.
    for (size_t got; (got = CMailMessage::ReadCallback(buffer, 1, sizeof(buffer), &mail)) > 0;)
    {
        ASSERT_LE(got, sizeof(buffer));
        text.append(buffer, got);
    }
    EXPECT_EQ(text, "Subject: A subject longer than the buffer\r\n");
    // An element size of 0 leaves no room in the buffer, whatever the element count.
    EXPECT_EQ(CMailMessage::ReadCallback(buffer, 0, 8, &mail), 0u);
}

// The mail library's buffer is filled with as many bytes as are left: a packet per line made a mail of a few MiB
// outlast the transfer's time limit. The line that does not fit goes on in the next read.
TEST(MailMessage, OneReadFillsTheBufferAndTheNextGoesOnMidLine)
{
    CMailMessage mail;
    mail.SetTo("a@b.test");
    mail.SetSubject("S");
    char buffer[1000];
    // The whole mail is 28 bytes, 16 for the To line and 12 for the Subject line, and one call
    // hands over both.
    const size_t got = CMailMessage::ReadCallback(buffer, 1, sizeof(buffer), &mail);
    EXPECT_EQ(std::string(buffer, got), "To: <a@b.test>\r\nSubject: S\r\n");
    EXPECT_EQ(CMailMessage::ReadCallback(buffer, 1, sizeof(buffer), &mail), 0u);

    CMailMessage cut;
    cut.SetTo("a@b.test");
    cut.SetSubject("S");
    // Room is element size times count, 4 * 5 = 20 bytes, while the return value counts bytes. The
    // To line takes 16, so four characters of the Subject line still fit and the remaining 8 bytes
    // come with the next call.
    const size_t first = CMailMessage::ReadCallback(buffer, 4, 5, &cut);
    EXPECT_EQ(std::string(buffer, first), "To: <a@b.test>\r\nSubj");
    const size_t second = CMailMessage::ReadCallback(buffer, 4, 5, &cut);
    EXPECT_EQ(std::string(buffer, second), "ect: S\r\n");
    EXPECT_EQ(CMailMessage::ReadCallback(buffer, 4, 5, &cut), 0u);
}

namespace
{
// The base64 lines of the bytes as the mail carries them.
std::string EncodedLines(const std::string& bytes)
{
    // Encoding everything first and cutting afterwards gives the same lines as encoding 54 bytes
    // at a time, because 54 is a multiple of three and padding can only fall at the very end.
    // Empty input gives no lines.
    const std::string text = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string lines;
    for (size_t at = 0; at < text.size(); at += 72)
        lines += text.substr(at, 72) + "\r\n";
    return lines;
}
} // namespace

struct BoundCase
{
    // Becomes part of both the file name and the test's name, so it must be unique and hold only
    // characters that GoogleTest allows there.
    const char* name;
    std::string bytes;
    // Bounds the bytes taken from the file; a file of exactly this size goes out whole. The cut
    // line is added on top of it.
    size_t maxBytes;
    bool tail;        // a text file, sent as its tail when too large
    bool attached;    // false: left out
    std::string sent; // what the attachment holds
};

// GoogleTest finds this through the type's namespace, so it must stay beside BoundCase. It prints
// the case's name in place of the raw bytes of the struct.
void PrintTo(const BoundCase& c, std::ostream* out)
{
    *out << c.name;
}

class AttachmentBound : public testing::TestWithParam<BoundCase>
{
};

TEST_P(AttachmentBound, HoldsAtMostTheBoundAndSaysWhereItCut)
{
    const BoundCase& c = GetParam();
    const std::string path = WriteFile(std::string("bound_") + c.name + ".log", c.bytes);
    CMailMessage mail;
    mail.SetSubject("S");
    // Starts before the attachment is added, so the message about a file left out falls within
    // what it watches.
    LogWatch watch;
    if (c.tail)
        mail.AddAttachmentTail(path, "bound.txt", c.maxBytes);
    else
        mail.AddAttachment(path, "bound.txt", c.maxBytes);
    // A file that is left out leaves no trace in the mail, not even content headers; the log line
    // naming its path is the sign of it.
    if (!c.attached)
    {
        EXPECT_EQ(mail.ReadAll(), "Subject: S\r\n");
        EXPECT_NE(watch.Added().find("Error: " + path + " holds"), std::string::npos) << watch.Added();
        return;
    }
    EXPECT_EQ(mail.ReadAll(), "Subject: S\r\n"
                              "Content-Type: application/x-msdownload; name=\"bound.txt\"\r\n"
                              "Content-Transfer-Encoding: base64\r\n"
                              "Content-Disposition: attachment; filename=\"bound.txt\"\r\n\r\n" +
                                  EncodedLines(c.sent) + "\r\n\r\n");
}

// The three-line text has 19 bytes. A bound of 12 starts at offset 7, inside "second", so the tail
// moves on to offset 13 and "third". A bound of 13 starts at offset 6, right behind a line break,
// and nothing more may be dropped. Where the tail has no line break, or only one as its last byte,
// moving on would leave nothing, so it is kept from mid-line.
INSTANTIATE_TEST_SUITE_P(
    Files, AttachmentBound,
    testing::Values(BoundCase{"Empty", "", 4, true, true, ""},
                    BoundCase{"BelowTheBound", "ab\ncd", 8, true, true, "ab\ncd"},
                    BoundCase{"AtTheBound", "abcd", 4, true, true, "abcd"},
                    BoundCase{"TailFromItsFirstWholeLine", "first\nsecond\nthird\n", 12, true, true,
                              "--- cut: the first 13 of 19 bytes are left out ---\r\nthird\n"},
                    BoundCase{"TailStartingAtALineStart", "first\nsecond\nthird\n", 13, true, true,
                              "--- cut: the first 6 of 19 bytes are left out ---\r\nsecond\nthird\n"},
                    BoundCase{"TailStartingAtALineStartOfTheLogsLineEnds", "first\r\nsecond\r\nthird\r\n", 15, true,
                              true, "--- cut: the first 7 of 22 bytes are left out ---\r\nsecond\r\nthird\r\n"},
                    BoundCase{"TailWithoutALineBreak", "abcdefgh", 4, true, true,
                              "--- cut: the first 4 of 8 bytes are left out ---\r\nefgh"},
                    BoundCase{"TailEndingInItsOnlyLineBreak", "abcdef\n", 3, true, true,
                              "--- cut: the first 4 of 7 bytes are left out ---\r\nef\n"},
                    BoundCase{"LongTailOverSeveralLines", std::string(100, 'x') + "\n" + std::string(200, 'y'), 250,
                              true, true,
                              "--- cut: the first 101 of 301 bytes are left out ---\r\n" + std::string(200, 'y')},
                    BoundCase{"WholeAtTheBound", "abcd", 4, false, true, "abcd"},
                    BoundCase{"WholeOverTheBoundIsLeftOut", "abcde", 4, false, false, ""}),
    [](const testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

struct NameCase
{
    const char* path;
    const char* name;
};

class AttachmentName : public testing::TestWithParam<NameCase>
{
};

TEST_P(AttachmentName, LogGoesOutAsText)
{
    EXPECT_EQ(AttachmentFileName(GetParam().path), GetParam().name);
}

// Only a final ".log" is exchanged for ".txt": "a.log.dmp" stays as it is, and the dot in the
// folder "x.y" is not taken for an extension. An empty path gives an empty name.
INSTANTIATE_TEST_SUITE_P(Paths, AttachmentName,
                         testing::Values(NameCase{"C:\\Windows\\Tarnwick 3D Screensaver.log",
                                                  "Tarnwick 3D Screensaver.txt"},
                                         NameCase{"C:\\Temp\\minidump-12-ab.dmp", "minidump-12-ab.dmp"},
                                         NameCase{"C:\\Temp\\noextension", "noextension"}, NameCase{"", ""},
                                         NameCase{"plain.log", "plain.txt"}, NameCase{"a.log.dmp", "a.log.dmp"},
                                         NameCase{"C:\\x.y\\file", "file"}));

namespace
{
class ErrorReportMail : public testing::Test
{
  protected:
    // Without `roots` the roots file keeps its default, and the test certificate is then not among
    // the accepted ones. With it, the server's own certificate serves as the root.
    ReportSettings Settings(uint16_t port, const TestCertificate* roots = nullptr)
    {
        ReportSettings settings;
        settings.supportMailAddress = "support@reports.test";
        settings.mailDomain = "reports.test";
        // The certificate's host name is checked against this, so tests that expect delivery make
        // theirs for "localhost".
        settings.mailExchanger = "localhost";
        settings.senderName = "Tarnwick Test Install";
        settings.mailPort = port;
        if (roots)
            settings.mailRootsFile = roots->Pem();
        return settings;
    }
};

// An empty result stands for no mail yet, and equally for a record file that is still empty. The
// search handle can be closed before reading because `found` already holds the name.
std::string FirstMail(const LocalServer& server)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((server.RecordPath() + "\\*.eml").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return std::string();
    FindClose(search);
    return ReportTests::ReadWholeFile(server.RecordPath() + "\\" + found.cFileName);
}

// Polls every 100 ms, since the server's record may appear after the send has returned. The
// timeout counts the sleeps alone, not the time spent reading.
bool WaitForMail(const LocalServer& server, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 100)
    {
        if (!FirstMail(server).empty())
            return true;
        Sleep(100);
    }
    return false;
}
} // namespace

TEST_F(ErrorReportMail, GoesOverStartTlsWithBothAttachments)
{
    TestCertificate certificate("mail_localhost", "localhost");
    ASSERT_TRUE(certificate.Ready());
    LocalServer server("smtp", certificate, "smtp_ok");
    ASSERT_NE(server.Port(), 0);
    const std::string log = WriteFile("Crashed Run.log", "log line 1\r\nlog line 2\r\n");
    const std::string dump = WriteFile("minidump-1-2.dmp", std::string(100, '\x7F'));
    ASSERT_TRUE(SendErrorReport({log, dump}, Settings(server.Port(), &certificate)));
    ASSERT_TRUE(WaitForMail(server, 10000));
    const std::string mail = FirstMail(server);
    // The envelope lines are not part of the mail's own text. They show the support address used
    // as envelope sender too, unlike the From header with its address made from the sender's name.
    EXPECT_NE(mail.find("X-Envelope-From: <support@reports.test>\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("X-Envelope-To: <support@reports.test>\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("To: <support@reports.test>\r\nFrom: Tarnwick Test Install <Tarnwick_Test_Install@reports.test>"
                        "\r\nSubject: Crash report data\r\nContent-Type: multipart/mixed; boundary=\"" +
                        std::string(kBoundary) + "\"\r\n"),
              std::string::npos)
        << mail;
    // The log's 24 bytes encode to 32 characters without padding, so they fit on one line and can
    // be searched for as a single string.
    EXPECT_NE(mail.find("filename=\"Crashed Run.txt\"\r\n\r\n" +
                        Base64Encode(reinterpret_cast<const unsigned char*>("log line 1\r\nlog line 2\r\n"), 24) +
                        "\r\n"),
              std::string::npos)
        << mail;
    EXPECT_NE(mail.find("filename=\"minidump-1-2.dmp\""), std::string::npos) << mail;
}

namespace
{
std::string Base64Decode(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // Never cleared: bits already used are shifted out at the top, which is well defined for an
    // unsigned value, and the mask below drops what is left of them.
    unsigned value = 0;
    int bits = 0;
    for (const char c : text)
    {
        const size_t digit = alphabet.find(c);
        if (digit == std::string::npos)
            continue; // line breaks and padding
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        // For "eA==" the digits 30 and 0 make 12 bits, 0x780; shifted right by 4 that is 0x78,
        // 'x'. The four bits left over are filler and yield no byte.
        if (bits >= 8)
        {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return bytes;
}

// The decoded body of the attachment named `fileName` in a received mail.
std::string AttachmentOf(const std::string& mail, const std::string& fileName)
{
    // Relies on Content-Disposition being the part's last header, so that the blank line follows
    // the file name at once.
    const std::string start = "filename=\"" + fileName + "\"\r\n\r\n";
    const size_t from = mail.find(start);
    if (from == std::string::npos)
        return "<no attachment " + fileName + ">";
    const size_t body = from + start.size();
    // Base64 lines have no blank line between them, so the next one ends the body. For an empty
    // attachment it stands right at `body`, which gives an empty result.
    const size_t end = mail.find("\r\n\r\n", body);
    return Base64Decode(mail.substr(body, end == std::string::npos ? std::string::npos : end - body));
}

// The peak covers the whole process and does not fall again, so a difference of two readings shows
// only growth beyond the earlier peak. 0 means the query failed.
size_t PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
}
} // namespace

// A week-long run's log, here 3 GiB (past what a 32-bit offset holds) but sparse on disk: the mail carries its last
// few MiB from a whole line on, behind the line that says it was cut, reads nothing else of it and stays small.
TEST_F(ErrorReportMail, LongRunsLogGoesOutAsItsTailBehindTheCutLine)
{
    TestCertificate certificate("mail_longlog", "localhost");
    ASSERT_TRUE(certificate.Ready());
    LocalServer server("smtp", certificate, "smtp_longlog");
    ASSERT_NE(server.Port(), 0);

    const uint64_t logSize = 3ull << 30;
    // Holds at least 1 MiB more than the tail bound, so the cut falls among these numbered lines
    // and not in the gap before them.
    std::string tail;
    for (unsigned line = 0; tail.size() < CMailMessage::kMaxTailBytes + (1u << 20); ++line)
        tail += "week-long run, line " + std::to_string(line) + "\r\n";
    const std::string log = ReportTests::CurrentFolder() + "\\Week Long Run.log";
    {
        HANDLE file =
            CreateFileA(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        const char head[] = "the run's first line\r\n";
        WriteFile(file, head, sizeof(head) - 1, &written, nullptr);
        LARGE_INTEGER at;
        // Places the lines so that the file ends at exactly `logSize`; the gap behind the first
        // line is never written.
        at.QuadPart = static_cast<LONGLONG>(logSize - tail.size());
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
        const BOOL wrote = WriteFile(file, tail.data(), static_cast<DWORD>(tail.size()), &written, nullptr);
        // Closed ahead of the assertion, which may leave the test, and ahead of the send, because
        // the file was opened without sharing.
        CloseHandle(file);
        ASSERT_TRUE(wrote && written == tail.size());
    }
    const std::string dumpBytes = "MDMP" + std::string(1000, '\x02');
    const std::string dump = WriteFile("minidump-9-1.dmp", dumpBytes);

    // Read after the test has built its own tail text, so that memory does not count as the
    // send's.
    const size_t peakBefore = PeakWorkingSet();
    ASSERT_GT(peakBefore, 0u);
    // The result is kept and asserted later, so that the 3 GiB file is deleted even when the send
    // fails.
    const bool sent = SendErrorReport({log, dump}, Settings(server.Port(), &certificate));
    const size_t peakAfter = PeakWorkingSet();
    DeleteFileA(log.c_str());
    ASSERT_TRUE(sent);
    // The mail holds a few MiB several times over at most; the log itself would be a thousand times that.
    EXPECT_LT(peakAfter - peakBefore, size_t(256) << 20);

    ASSERT_TRUE(WaitForMail(server, 30000));
    const std::string mail = FirstMail(server);
    // Works out the expected text apart from the mail's own code: the last bytes up to the bound,
    // then on from behind the first line break.
    std::string kept = tail.substr(tail.size() - CMailMessage::kMaxTailBytes);
    kept = kept.substr(kept.find('\n') + 1);
    const std::string expected = CMailMessage::CutLine(logSize - kept.size(), logSize) + kept;
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // total is spelled out in digits, which would expose a size cut to 32 bits on the way into the
    // line.
    EXPECT_EQ(expected.rfind("--- cut: the first " + std::to_string(logSize - kept.size()) +
                                 " of 3221225472 bytes are "
                                 "left out ---\r\nweek-long run, line ",
                             0),
              0u);
    const std::string attached = AttachmentOf(mail, "Week Long Run.txt");
    // The 128 bytes leave room for the cut line, which comes on top of the bound.
    EXPECT_LE(attached.size(), CMailMessage::kMaxTailBytes + 128);
    EXPECT_EQ(attached.size(), expected.size());
    // Compared as a bool so that a mismatch prints 200 characters and not several MiB twice.
    EXPECT_TRUE(attached == expected) << attached.substr(0, 200);
    EXPECT_EQ(AttachmentOf(mail, "minidump-9-1.dmp"), dumpBytes);
}

// The certificate is given as its own root, which leaves the host name as the reason to refuse it.
TEST_F(ErrorReportMail, CertificateForAnotherHostIsRefused)
{
    TestCertificate certificate("mail_wronghost", "wronghost.invalid");
    ASSERT_TRUE(certificate.Ready());
    LocalServer server("smtp", certificate, "smtp_wronghost");
    ASSERT_NE(server.Port(), 0);
    LogWatch watch;
    EXPECT_FALSE(SendErrorReport({WriteFile("refused.log", "secret log")}, Settings(server.Port(), &certificate)));
    EXPECT_NE(watch.Added().find("FAILED to send the error report mail"), std::string::npos) << watch.Added();
    // Gives a mail sent in spite of the failure time to be recorded; an immediate look could miss
    // it.
    Sleep(500);
    EXPECT_TRUE(FirstMail(server).empty());
}

TEST_F(ErrorReportMail, ServerNotTrustedBySystemRootsGetsNothing)
{
    TestCertificate certificate("mail_untrusted", "localhost");
    ASSERT_TRUE(certificate.Ready());
    LocalServer server("smtp", certificate, "smtp_untrusted");
    ASSERT_NE(server.Port(), 0);
    LogWatch watch;
    // The host name matches here, but no roots file is given, so the chain leads to nothing the
    // client accepts.
    EXPECT_FALSE(SendErrorReport({WriteFile("untrusted.log", "secret log")}, Settings(server.Port())));
    EXPECT_NE(watch.Added().find("FAILED to send the error report mail"), std::string::npos) << watch.Added();
    Sleep(500);
    EXPECT_TRUE(FirstMail(server).empty());
}

// Certificate and roots would both pass; the send must fail because the server does not offer TLS,
// and not fall back to plain text.
TEST_F(ErrorReportMail, ServerWithoutStartTlsGetsNothing)
{
    TestCertificate certificate("mail_plain", "localhost");
    ASSERT_TRUE(certificate.Ready());
    LocalServer server("smtp-plain", certificate, "smtp_plain");
    ASSERT_NE(server.Port(), 0);
    LogWatch watch;
    EXPECT_FALSE(SendErrorReport({WriteFile("plain.log", "secret log")}, Settings(server.Port(), &certificate)));
    EXPECT_NE(watch.Added().find("FAILED to send the error report mail"), std::string::npos) << watch.Added();
    Sleep(500);
    EXPECT_TRUE(FirstMail(server).empty());
}

TEST_F(ErrorReportMail, UnconfiguredMailSendsNothing)
{
    // No server is started: with the support address empty the call has to return false, whatever
    // the port.
    ReportSettings settings = Settings(1);
    settings.supportMailAddress.clear();
    EXPECT_FALSE(SendErrorReport({WriteFile("unsent.log", "x")}, settings));
}
