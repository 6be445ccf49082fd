// The mail handed to the system's Simple MAPI: what MAPISendMail is given, which results count as sent, the library
// taken from the system folder only (a planted "MAPI32.DLL" is left alone), and when MAPI counts as available.
#include "Engine/CMapiMessage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace
{
// Paths are compared in lower case because Windows treats file names without regard to case. The
// cast keeps a byte above 127 from reaching std::tolower as a negative number, which would be
// undefined behaviour.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A null module means the running program. The buffer starts zeroed, so a failed call yields an
// empty string.
std::string ModulePath(HMODULE module)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

// What the stand-in for MAPISendMail was handed, copied while the call lasted.
struct SentMail
{
    int calls = 0;
    ULONG result = SUCCESS_SUCCESS;
    LHANDLE session = 1;
    ULONG_PTR window = 1;
    FLAGS flags = 0;
    std::string subject;
    std::string note;
    std::vector<std::string> recipients;
    std::vector<std::string> files;
    bool originatorEmpty = false;
};
// Global because the override is a plain function pointer that carries no context of its own.
// SetUp replaces the whole record before each test.
SentMail g_Sent;

// Takes the place of MAPISendMail and answers with the result the test put into the record, so
// that has to be set before Send. Subject, note, recipient names and file paths must not be null
// here, since each one goes straight into a std::string.
ULONG WINAPI RecordSendMail(LHANDLE session, ULONG_PTR window, lpMapiMessage message, FLAGS flags, ULONG)
{
    ++g_Sent.calls;
    g_Sent.session = session;
    g_Sent.window = window;
    g_Sent.flags = flags;
    g_Sent.subject = message->lpszSubject;
    g_Sent.note = message->lpszNoteText;
    // A blank originator is a descriptor that is there but has no name, no address and class 0; a
    // null pointer would not count.
    g_Sent.originatorEmpty = message->lpOriginator && !message->lpOriginator->lpszName &&
                             !message->lpOriginator->lpszAddress && message->lpOriginator->ulRecipClass == 0;
    // Each recipient becomes "class name", so one text comparison covers both: MAPI_TO is 1 and
    // MAPI_CC is 2, as in "2 Second Reader".
    for (ULONG i = 0; i < message->nRecipCount; ++i)
        g_Sent.recipients.push_back(std::to_string(message->lpRecips[i].ulRecipClass) + " " +
                                    message->lpRecips[i].lpszName);
    for (ULONG i = 0; i < message->nFileCount; ++i)
    {
        // Written as "position path name", with "-" for a null name, which keeps a file without a
        // display name apart from one whose name is empty.
        const MapiFileDesc& file = message->lpFiles[i];
        g_Sent.files.push_back(std::to_string(file.nPosition) + " " + file.lpszPathName + " " +
                               (file.lpszFileName ? file.lpszFileName : "-"));
    }
    return g_Sent.result;
}

// Puts the recorder in place of the real mail call. The overrides are static and outlive a test,
// so TearDown has to clear them or they would reach the tests that follow.
class MapiMail : public testing::Test
{
  protected:
    void SetUp() override
    {
        g_Sent = SentMail();
        CMapiMessage::SetSendMailOverride(&RecordSendMail);
    }
    void TearDown() override
    {
        CMapiMessage::SetSendMailOverride(nullptr);
        CMapiMessage::SetLibraryPathOverride(std::string());
        // The messages of a test body are locals and already destroyed at this point, so a library
        // that is still held means a release was missed.
        EXPECT_EQ(CMapiMessage::GetLibrary(), nullptr) << "the library goes with the last message";
    }
};
} // namespace

// Simple MAPI puts an attachment in place of the character at its position in the note, so each
// file needs a character that may be lost. The note here has 20 characters, at 0 to 19. Two files
// add two blanks, at 20 and 21, and those are the positions the files carry.
TEST_F(MapiMail, SendHandsOverRecipientsAndFilesEachWithABlankOfItsOwn)
{
    CMapiMessage message("Error report", "Crash in the valley.");
    EXPECT_EQ(message.TakeError(), 0);
    EXPECT_TRUE(message.AddSupportRecipient("support@reports.test"));
    EXPECT_TRUE(message.AddCopyRecipient("Second Reader"));
    EXPECT_TRUE(message.AddFile("C:\\Logs\\Tarnwick.log", "Tarnwick.txt"));
    EXPECT_TRUE(message.AddFile("C:\\Temp\\minidump.dmp"));
    EXPECT_TRUE(message.Send());

    EXPECT_EQ(g_Sent.calls, 1);
    // No session and no parent window are passed. MAPI_LOGON_UI then lets the mail system ask the
    // user to log on if it has to.
    EXPECT_EQ(g_Sent.session, 0u);
    EXPECT_EQ(g_Sent.window, 0u);
    EXPECT_EQ(g_Sent.flags, static_cast<FLAGS>(MAPI_LOGON_UI));
    EXPECT_EQ(g_Sent.subject, "Error report");
    EXPECT_EQ(g_Sent.note, "Crash in the valley.  ");
    EXPECT_TRUE(g_Sent.originatorEmpty);
    EXPECT_EQ(g_Sent.recipients, (std::vector<std::string>{"1 support@reports.test", "2 Second Reader"}));
    EXPECT_EQ(g_Sent.files,
              (std::vector<std::string>{"20 C:\\Logs\\Tarnwick.log Tarnwick.txt", "21 C:\\Temp\\minidump.dmp -"}));
    // The copies are given up with the send.
    EXPECT_EQ(message.GetMapiMessage().nRecipCount, 0u);
    EXPECT_EQ(message.GetMapiMessage().nFileCount, 0u);
    EXPECT_EQ(message.TakeError(), 0);
}

struct SendResult
{
    const char* name;
    ULONG result;
    // What Send returns for this result. It does not say whether a line is logged.
    bool counts;
};

class MapiSendResult : public MapiMail, public testing::WithParamInterface<SendResult>
{
};

// The return value and the log follow different rules: any result but 0 is logged, even one that
// counts as done. A user's cancel (MAPI_USER_ABORT, 1) therefore gives true from Send and still
// leaves the line.
TEST_P(MapiSendResult, SentCancelledAndFailedLogonCountAsDone)
{
    g_Sent.result = GetParam().result;
    CMapiMessage message("Error report", "");
    message.AddSupportRecipient("support@reports.test");
    LogWatch log;
    EXPECT_EQ(message.Send(), GetParam().counts);
    // Compares two truth values, so it fails both on a missing line and on a line logged after
    // success.
    EXPECT_EQ(log.Added().find("Error: MAPISendMail returned") != std::string::npos, GetParam().result != 0)
        << log.Added();
}

INSTANTIATE_TEST_SUITE_P(Results, MapiSendResult,
                         testing::Values(SendResult{"sent", SUCCESS_SUCCESS, true},
                                         SendResult{"userAbort", MAPI_USER_ABORT, true},
                                         SendResult{"logonFailure", MAPI_E_LOGON_FAILURE, true},
                                         SendResult{"failure", MAPI_E_FAILURE, false},
                                         SendResult{"unknownRecipient", MAPI_E_UNKNOWN_RECIPIENT, false}),
                         [](const testing::TestParamInfo<SendResult>& info) { return info.param.name; });

// Two messages alive at once share the library; the first one going must not take it from the second.
TEST_F(MapiMail, TheLibraryIsSharedAndGoesWithTheLastMessage)
{
    // Takes away the recorder that SetUp installed, so this test works on the real library.
    CMapiMessage::SetSendMailOverride(nullptr);
    auto first = std::make_unique<CMapiMessage>("a", "");
    HMODULE library = CMapiMessage::GetLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(first->TakeError(), 0);
    auto second = std::make_unique<CMapiMessage>("b", "");
    EXPECT_EQ(CMapiMessage::GetLibrary(), library);
    first.reset();
    EXPECT_EQ(CMapiMessage::GetLibrary(), library);
    // Looks the function up through the handle itself. An unchanged pointer from GetLibrary alone
    // would not show that the module is still loaded.
    EXPECT_NE(GetProcAddress(library, "MAPISendMail"), nullptr) << "still loaded for the second message";
    second.reset();
    EXPECT_EQ(CMapiMessage::GetLibrary(), nullptr);
}

struct LibraryFailure
{
    const char* name;
    // Appended to the system folder's path, so it begins with a backslash.
    const char* path;
    int error;
    // Only the start of the line; the path that follows it differs between machines.
    const char* logged;
};

class MapiLibraryFailure : public MapiMail, public testing::WithParamInterface<LibraryFailure>
{
};

// Covers the two ways the library can fail: the file is not there, or it loads but has no
// MAPISendMail. The system's version.dll serves for the second, being a real library without that
// function. In both cases a message can still be built and filled, and only Send reports false.
TEST_P(MapiLibraryFailure, NoLibraryOrNoEntryPointIsAnErrorAndNothingIsSent)
{
    CMapiMessage::SetSendMailOverride(nullptr);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    CMapiMessage::SetLibraryPathOverride(std::string(system) + GetParam().path);
    LogWatch log;
    {
        CMapiMessage message("Error report", "");
        EXPECT_EQ(message.TakeError(), GetParam().error);
        EXPECT_EQ(message.TakeError(), 0) << "taking the error resets it";
        message.AddSupportRecipient("support@reports.test");
        EXPECT_FALSE(message.Send());
    }
    EXPECT_NE(log.Added().find(GetParam().logged), std::string::npos) << log.Added();
}

INSTANTIATE_TEST_SUITE_P(Failures, MapiLibraryFailure,
                         testing::Values(LibraryFailure{"missingLibrary", "\\NoSuchMapi.dll", CMapiMessage::kNoLibrary,
                                                        "FAILED to load "},
                                         LibraryFailure{"libraryWithoutSendMail", "\\version.dll",
                                                        CMapiMessage::kNoSendMail, "FAILED to find MAPISendMail in "}),
                         [](const testing::TestParamInfo<LibraryFailure>& info) { return info.param.name; });

// A "MAPI32.DLL" beside the program and in the current folder is what a search by name finds first; the message
// takes the system folder's all the same.
TEST_F(MapiMail, APlantedLibraryIsNotLoaded)
{
    // The plants are copies of the real library, so they would load without trouble if they were
    // picked. Only the path of the loaded module can tell which file was taken.
    const std::string systemCopy = CMapiMessage::GetLibraryPath();
    ASSERT_FALSE(systemCopy.empty());
    const std::string program = ModulePath(nullptr);
    // The + 1 keeps the backslash, so the file name can be appended directly.
    const std::string besideProgram = program.substr(0, program.rfind('\\') + 1) + "MAPI32.DLL";
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    const std::string inCurrentFolder = std::string(current) + "\\MAPI32.DLL";
    // FALSE lets the copy overwrite a file of that name already there.
    ASSERT_TRUE(CopyFileA(systemCopy.c_str(), besideProgram.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(systemCopy.c_str(), inCurrentFolder.c_str(), FALSE));

    std::string loaded;
    {
        // The scope matters twice. The module's path must be read while the message lives, as the
        // library goes with it, and the message must be gone before the files are deleted, since
        // Windows does not delete a loaded DLL.
        CMapiMessage message("Error report", "");
        EXPECT_EQ(message.TakeError(), 0);
        loaded = ModulePath(CMapiMessage::GetLibrary());
    }
    // The plant works: the search order for the bare name finds the copy beside the program first.
    char found[MAX_PATH] = {};
    char* part = nullptr;
    // A null path makes SearchPath use the system's own search order.
    SearchPathA(nullptr, "MAPI32.DLL", nullptr, MAX_PATH, found, &part);
    const std::string byNamePath = found;
    // The plants are removed before the results are compared, so they go whatever the comparison
    // says.
    DeleteFileA(besideProgram.c_str());
    DeleteFileA(inCurrentFolder.c_str());
    EXPECT_EQ(Lower(loaded), Lower(systemCopy));
    EXPECT_EQ(Lower(byNamePath), Lower(besideProgram));
}

// Available means the profile's [MAIL] section says MAPI and the library is on the search path; the answer is found
// once per process.
TEST(MapiAvailable, FollowsTheProfileAndIsFoundOutOnce)
{
    char saved[32] = {};
    const DWORD savedLength = GetProfileStringA("MAIL", "MAPI", "", saved, sizeof(saved));
    // Asked before the profile is changed, so the answer kept for the process comes from the
    // machine's own setting. CheckMapiAvailable looks again at each call, which is why its answers
    // follow the writes below.
    const bool first = IsMapiAvailable();

    ASSERT_TRUE(WriteProfileStringA("MAIL", "MAPI", "0"));
    EXPECT_FALSE(CheckMapiAvailable());
    // A null value deletes the entry.
    ASSERT_TRUE(WriteProfileStringA("MAIL", "MAPI", nullptr));
    EXPECT_FALSE(CheckMapiAvailable()) << "no entry counts as no MAPI";
    ASSERT_TRUE(WriteProfileStringA("MAIL", "MAPI", "1"));
    EXPECT_TRUE(CheckMapiAvailable()) << "Wine's MAPI32 is on the search path";
    EXPECT_EQ(IsMapiAvailable(), first) << "found out once";

    // A saved length of 0 is put back as no entry, again by writing null.
    WriteProfileStringA("MAIL", "MAPI", savedLength ? saved : nullptr);
}
