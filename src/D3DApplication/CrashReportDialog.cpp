/*
 * Asks the user whether a crash may be reported and, on consent, mails the report before the
 * process ends. CrashReportDialog sends files of the crash through SendErrorReport, while
 * CrashReportDialogMapi hands a note text to SendMapiErrorReport. Both read the settings first, so
 * without the mail settings they need no question is asked, and both show the same dialog, whose
 * result is the id of the chosen button. Neither returns to its caller: each path ends in exit(1).
 */
#include "Engine/CrashReportDialog.h"

#include "Engine/CMailMessage.h"
#include "Engine/CMapiMessage.h"
#include "Engine/CrashHandler.h"
#include "Engine/Log.h"
#include "Engine/SystemUtils.h"

#include <cstdlib>
#include <exception>

namespace
{
bool HasLogExtension(const std::string& name)
{
    // The comparison runs from the last dot to the end and minds case: "run.log" matches,
    // "run.log.bak" and "run.LOG" do not.
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0;
}
} // namespace

// Gives a log the extension of a plain text file: "run.1.log" becomes "run.1.txt", as only the
// last extension is replaced. Other names pass unchanged.
std::string AttachmentFileName(const std::string& path)
{
    std::string name = PathFileName(path);
    if (HasLogExtension(name))
        name = name.substr(0, name.rfind('.')) + ".txt";
    return name;
}

bool SendErrorReport(const std::vector<std::string>& paths, const ReportSettings& settings)
{
    if (!settings.ErrorMailConfigured())
        return false;
    // The sender name serves twice: with underscores as the part before the @, where a bare space
    // is not allowed, and unchanged as the display name.
    std::string addressName = settings.senderName;
    for (char& c : addressName)
    {
        if (c == ' ')
            c = '_';
    }
    // Out of memory is a failed send like any other: the report still ends in order, the dump deleted.
    try
    {
        CMailMessage mail;
        mail.SetTo(settings.supportMailAddress);
        mail.SetFrom(addressName + "@" + settings.mailDomain, settings.senderName);
        mail.SetSubject("Crash report data");
        for (const std::string& path : paths)
        {
            // The crash is at the log's end, which is all of it that is sent of a long run's log.
            if (HasLogExtension(path))
                mail.AddAttachmentTail(path, AttachmentFileName(path));
            else
                mail.AddAttachment(path, AttachmentFileName(path));
        }
        return mail.Send(settings.mailExchanger, settings.mailPort, settings.mailRootsFile);
    }
    catch (const std::exception& error)
    {
        LogPrintf(&g_MainLog, "FAILED to send the error report mail: %s\n", error.what());
        return false;
    }
}

INT_PTR CALLBACK CrashReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
    case WM_INITDIALOG: {
        // The texts stay as the resource has them: translating would reach into the crashed application's settings.
        RECT window;
        if (GetWindowRect(dialog, &window))
        {
            // Centres on the primary screen: 1920 pixels of screen and a 400 pixel dialog give x =
            // 960 - 200 = 760.
            const int width = window.right - window.left, height = window.bottom - window.top;
            const int x = static_cast<int>(static_cast<float>(GetSystemMetrics(SM_CXSCREEN)) * 0.5f -
                                           static_cast<float>(width / 2));
            const int y = static_cast<int>(static_cast<float>(GetSystemMetrics(SM_CYSCREEN)) * 0.5f -
                                           static_cast<float>(height / 2));
            SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // TRUE lets the dialog manager set the default focus.
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam))
        {
        // IDCANCEL also arrives for the Esc key, which thus counts as a refusal.
        case IDCANCEL:
        case kCrashReportDontSendId:
            EndDialog(dialog, kCrashReportDontSendId);
            break;
        case kCrashReportSendId:
            EndDialog(dialog, kCrashReportSendId);
            break;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, kCrashReportDontSendId);
        return FALSE;
    }
    return FALSE;
}

namespace
{
// The crash's dump has had its one report, sent or not; the log stays.
[[noreturn]] void EndReport(const std::vector<std::string>& paths)
{
    // Deletion has to come first, since exit does not return.
    DeleteCrashDumps(paths);
    exit(1);
}
} // namespace

void CrashReportDialog(const std::vector<std::string>& paths)
{
    const ReportSettings settings = ReportSettings::Read();
    if (!settings.ErrorMailConfigured())
        EndReport(paths);
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kCrashReportDialogId), nullptr,
                                           &CrashReportDialogProc, 0);
    // DialogBoxParamA returns -1 when the dialog cannot be created, so a failure to ask counts as
    // a refusal and nothing is sent.
    if (result != kCrashReportSendId)
        EndReport(paths);
    // The hook runs on consent, before the attempt to send, so it says nothing about success.
    if (g_pfnErrorReportSentHook)
        g_pfnErrorReportSentHook();
    SendErrorReport(paths, settings);
    EndReport(paths);
}

void CrashReportDialogMapi(const std::string& noteText)
{
    // Only the support address is needed here, as MAPI sends through the user's own mail client.
    const ReportSettings settings = ReportSettings::Read();
    if (settings.supportMailAddress.empty())
    {
        LogPrintf(&g_MainLog, "Error report mail is off: no support mail address configured\n");
        exit(1);
    }
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kCrashReportDialogId), nullptr,
                                           &CrashReportDialogProc, 0);
    if (result != kCrashReportSendId)
        exit(1);
    if (g_pfnErrorReportSentHook)
        g_pfnErrorReportSentHook();
    SendMapiErrorReport(noteText, settings.supportMailAddress);
    exit(1);
}

bool SendMapiErrorReport(const std::string& noteText, const std::string& supportAddress)
{
    // Every failure on the way has its line from the message already, the refusal one with MAPISendMail's result.
    CMapiMessage message("Error report", noteText);
    message.AddSupportRecipient(supportAddress);
    return message.Send();
}
