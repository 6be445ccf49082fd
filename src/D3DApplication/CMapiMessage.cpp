/*
 * Builds a mail with recipients and attachments and passes it to MAPISendMail. The constructor
 * loads the system's MAPI library if no other message has done so and looks up the entry point,
 * the Add methods grow arrays inside m_Message, and Send hands over the finished structure and
 * then frees those arrays. Failures in setup or in adding leave a code that TakeError collects.
 */
#include "Engine/CMapiMessage.h"

#include "Engine/Log.h"

#include <cstdlib>
#include <cstring>

namespace
{
HMODULE g_hMapiLibrary = nullptr;
// Messages alive: the library goes with the last of them, so no message is left with an entry point into a
// library another message has freed.
int g_MapiUsers = 0;
CMapiMessage::SendMailFunction g_SendMailOverride = nullptr;
std::string& LibraryPathOverride()
{
    static std::string path;
    return path;
}

// Allocates with malloc because FreeCopies releases with free. The extra byte carries the
// terminating NUL; the result is null when memory runs out.
char* CopyText(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
} // namespace

std::string CMapiMessage::GetLibraryPath()
{
    if (!LibraryPathOverride().empty())
        return LibraryPathOverride();
    char folder[MAX_PATH] = {};
    // When the buffer is too small the call returns the size it needs, so a length of MAX_PATH or
    // more means there is no usable path.
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    return std::string(folder) + "\\MAPI32.DLL";
}

HMODULE CMapiMessage::GetLibrary()
{
    return g_hMapiLibrary;
}

void CMapiMessage::SetSendMailOverride(SendMailFunction function)
{
    // Read only in the constructor, so messages that already exist keep the function they have.
    g_SendMailOverride = function;
}

void CMapiMessage::SetLibraryPathOverride(const std::string& path)
{
    // Has an effect at the next load only: while a library is held, new messages reuse it. An
    // empty path brings back the system folder.
    LibraryPathOverride() = path;
}

CMapiMessage::CMapiMessage(const std::string& subject, const std::string& noteText)
    : m_Subject(subject), m_NoteText(noteText)
{
    // Counted even if loading fails below, because the destructor takes one off in either case.
    ++g_MapiUsers;
    if (!g_hMapiLibrary)
    {
        // By full path: a "MAPI32.DLL" beside the program or in the current folder is not the system's.
        const std::string path = GetLibraryPath();
        if (!path.empty())
            g_hMapiLibrary = LoadLibraryA(path.c_str());
    }
    if (!g_hMapiLibrary)
    {
        LogPrintf(&g_MainLog, "FAILED to load %s\n", GetLibraryPath().c_str());
        m_Error = kNoLibrary;
    }
    else
    {
        m_pSendMail =
            reinterpret_cast<SendMailFunction>(reinterpret_cast<void*>(GetProcAddress(g_hMapiLibrary, "MAPISendMail")));
        if (!m_pSendMail)
        {
            LogPrintf(&g_MainLog, "FAILED to find MAPISendMail in %s\n", GetLibraryPath().c_str());
            m_Error = kNoSendMail;
        }
    }
    // Comes after the lookup so that it wins over the real function. It also makes sending
    // possible without the library, though m_Error keeps the code set above.
    if (g_SendMailOverride)
        m_pSendMail = g_SendMailOverride;

    m_Message.lpszSubject = m_Subject.data();
    m_Message.lpszNoteText = m_NoteText.data();
    m_Message.lpOriginator = &m_Originator;
}

CMapiMessage::~CMapiMessage()
{
    FreeCopies();
    if (--g_MapiUsers == 0 && g_hMapiLibrary)
    {
        FreeLibrary(g_hMapiLibrary);
        g_hMapiLibrary = nullptr;
    }
}

// Adds one zeroed element. If realloc fails, the old array and count stay as they were, so
// FreeCopies can still release them. The zeroing matters too: a text pointer that is never filled
// in is null, which free accepts.
template <class T> bool CMapiMessage::Grow(T*& array, ULONG& count)
{
    T* grown = static_cast<T*>(std::realloc(array, (static_cast<size_t>(count) + 1) * sizeof(T)));
    if (!grown)
        return false;
    array = grown;
    std::memset(&array[count], 0, sizeof(T));
    ++count;
    return true;
}

bool CMapiMessage::AddRecipient(ULONG recipientClass, const std::string& name, int errorCode)
{
    if (!Grow(m_Message.lpRecips, m_Message.nRecipCount))
    {
        LogPrintf(&g_MainLog, "FAILED to add a MAPI recipient: out of memory\n");
        m_Error = errorCode;
        return false;
    }
    // This reference holds only until the next Grow, which may move the array.
    MapiRecipDesc& recipient = m_Message.lpRecips[m_Message.nRecipCount - 1];
    recipient.ulRecipClass = recipientClass;
    recipient.lpszName = CopyText(name);
    return true;
}

bool CMapiMessage::AddSupportRecipient(const std::string& address)
{
    return AddRecipient(MAPI_TO, address, kNoRoomForSupportRecipient);
}

bool CMapiMessage::AddCopyRecipient(const std::string& name)
{
    return AddRecipient(MAPI_CC, name, kNoRoomForCopyRecipient);
}

bool CMapiMessage::AddFile(const std::string& path, const std::string& fileName)
{
    if (!Grow(m_Message.lpFiles, m_Message.nFileCount))
    {
        LogPrintf(&g_MainLog, "FAILED to add a MAPI attachment: out of memory\n");
        m_Error = kNoRoomForFile;
        return false;
    }
    MapiFileDesc& file = m_Message.lpFiles[m_Message.nFileCount - 1];
    file.lpszPathName = CopyText(path);
    // Without a name of its own the field stays null, and MAPI takes the name from the path.
    if (!fileName.empty())
        file.lpszFileName = CopyText(fileName);
    return true;
}

bool CMapiMessage::Send()
{
    if (!m_pSendMail)
    {
        LogPrintf(&g_MainLog, "FAILED to send a MAPI message: no MAPISendMail\n");
        FreeCopies();
        return false;
    }
    // Each attachment takes one blank of its own at the end of the text.
    const size_t textLength = m_NoteText.size();
    // A text of 10 characters with 2 attachments grows to 12, and the attachments get positions 10
    // and 11. MAPI replaces the character at each position, so the blanks save the real text.
    m_NoteText.append(m_Message.nFileCount, ' ');
    for (ULONG i = 0; i < m_Message.nFileCount; ++i)
        m_Message.lpFiles[i].nPosition = static_cast<ULONG>(textLength + i);
    // The append may have moved the text to new storage, so the pointers from the constructor
    // can't be relied on.
    m_Message.lpszSubject = m_Subject.data();
    m_Message.lpszNoteText = m_NoteText.data();

    const ULONG result = m_pSendMail(0, 0, &m_Message, MAPI_LOGON_UI, 0);
    // Done whatever the result, so another Send needs its recipients and files added again.
    FreeCopies();
    if (result != SUCCESS_SUCCESS)
        LogPrintf(&g_MainLog, "Error: MAPISendMail returned %lu\n", static_cast<unsigned long>(result));
    // A user who cancels or does not log on counts as handled: true does not prove that a mail
    // went out.
    return result == SUCCESS_SUCCESS || result == MAPI_USER_ABORT || result == MAPI_E_LOGON_FAILURE;
}

int CMapiMessage::TakeError()
{
    // Reading clears the code, so a second call returns 0 unless something failed in between.
    const int error = m_Error;
    m_Error = 0;
    return error;
}

void CMapiMessage::FreeCopies()
{
    for (ULONG i = 0; i < m_Message.nRecipCount; ++i)
        std::free(m_Message.lpRecips[i].lpszName);
    for (ULONG i = 0; i < m_Message.nFileCount; ++i)
    {
        std::free(m_Message.lpFiles[i].lpszPathName);
        std::free(m_Message.lpFiles[i].lpszFileName);
    }
    std::free(m_Message.lpRecips);
    std::free(m_Message.lpFiles);
    m_Message.lpRecips = nullptr;
    m_Message.lpFiles = nullptr;
    m_Message.nRecipCount = 0;
    m_Message.nFileCount = 0;
}

bool CheckMapiAvailable()
{
    // This reads the MAIL section of win.ini, where MAPI=1 announces an installed mail system; a
    // missing entry counts as 0.
    if (GetProfileIntA("MAIL", "MAPI", 0) == 0)
        return false;
    char found[MAX_PATH] = {};
    char* part = nullptr;
    const DWORD length = SearchPathA(nullptr, "MAPI32.DLL", nullptr, MAX_PATH, found, &part);
    return length > 0 && length < MAX_PATH;
}

bool IsMapiAvailable()
{
    // Checked once per process; a mail program installed later is noticed only after a restart.
    static const bool available = CheckMapiAvailable();
    return available;
}
