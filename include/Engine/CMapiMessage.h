#pragma once
// A mail handed to the system's Simple MAPI (the user's mail program), for the error report where a mail program
// is set up. "MAPI32.DLL" is loaded at run time from the system folder, once for all messages alive at a time.
#include <windows.h>

#include <mapi.h>

#include <string>

class CMapiMessage
{
  public:
    // What TakeError reports; 0 is none.
    enum ErrorCode
    {
        kNoLibrary = 1,
        kNoSendMail = 2,
        kNoRoomForSupportRecipient = 3,
        kNoRoomForCopyRecipient = 4,
        kNoRoomForFile = 5,
    };

    using SendMailFunction = ULONG(WINAPI*)(LHANDLE session, ULONG_PTR window, lpMapiMessage message, FLAGS flags,
                                            ULONG reserved);

    CMapiMessage(const std::string& subject, const std::string& noteText);
    ~CMapiMessage();
    CMapiMessage(const CMapiMessage&) = delete;
    CMapiMessage& operator=(const CMapiMessage&) = delete;

    // The maker's support mailbox as the "To" recipient.
    bool AddSupportRecipient(const std::string& address);
    // A "Cc" recipient by name.
    bool AddCopyRecipient(const std::string& name);
    // An attached file; an empty name leaves the naming to the mail program.
    bool AddFile(const std::string& path, const std::string& fileName = std::string());

    // Hands the message to MAPISendMail, which may ask the user to log on. True when it was sent, when the user
    // cancelled, or when the logon failed; the recipients' names and the files are given up either way.
    bool Send();
    // The last error code, reset to 0.
    int TakeError();

    const MapiMessage& GetMapiMessage() const { return m_Message; }
    const std::string& GetNoteText() const { return m_NoteText; }

    // The library shared by the messages alive now; none when no message is alive or it could not be loaded.
    static HMODULE GetLibrary();
    // Where the library is loaded from: the system folder's "MAPI32.DLL", never a copy found by the search order.
    static std::string GetLibraryPath();
    // Messages made after this use the given entry point instead of the library's (null: the library's again).
    static void SetSendMailOverride(SendMailFunction function);
    // The library file that the next load takes instead of the system folder's (empty: the system folder's again).
    static void SetLibraryPathOverride(const std::string& path);

  private:
    // Grows a record array by one zeroed element; false when there is no room.
    template <class T> static bool Grow(T*& array, ULONG& count);
    bool AddRecipient(ULONG recipientClass, const std::string& name, int errorCode);
    void FreeCopies();

    MapiMessage m_Message = {};
    MapiRecipDesc m_Originator = {};
    std::string m_Subject;
    std::string m_NoteText;
    int m_Error = 0;
    SendMailFunction m_pSendMail = nullptr;
};

// Whether a Simple MAPI mail program is there: "MAPI" in the [MAIL] section of the user's profile and "MAPI32.DLL"
// on the search path. Found out once per process.
bool IsMapiAvailable();
// The same, found out anew.
bool CheckMapiAvailable();
