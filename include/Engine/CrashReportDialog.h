#pragma once
// The error report dialog after a crash (the program's dialog resource 199) and the mail it sends.
#include "Engine/ReportSettings.h"

#include <windows.h>

#include <string>
#include <vector>

constexpr int kCrashReportDialogId = 199;
constexpr int kCrashReportDontSendId = 200;
constexpr int kCrashReportFirstTextId = 201;
constexpr int kCrashReportSendId = 202;
constexpr int kCrashReportSecondTextId = 203;

// Shows the dialog (its texts untranslated), mails the attachments when the user agrees, deletes the crash dump
// among them and ends the process with exit code 1. Without configured mail settings it shows nothing.
[[noreturn]] void CrashReportDialog(const std::vector<std::string>& paths);
INT_PTR CALLBACK CrashReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The same dialog; on "Send Error Report" the note goes to the support mailbox through the user's mail program
// (Simple MAPI), subject "Error report", nothing attached. Ends the process with exit code 1; without a configured
// support address it shows nothing.
[[noreturn]] void CrashReportDialogMapi(const std::string& noteText);
// What that dialog's "Send Error Report" does: the note to the support address through Simple MAPI. False when the
// mail program refused it or could not be reached; the message logs the reason, a refusal with MAPISendMail's result.
bool SendMapiErrorReport(const std::string& noteText, const std::string& supportAddress);

// The mail of a report: to the support address, from the sender's name at the mail domain, subject "Crash report
// data", the files attached in order. False (logged) when mail is not configured or the transfer failed.
bool SendErrorReport(const std::vector<std::string>& paths, const ReportSettings& settings);
// The name an attachment goes out under: the path's last part, ".log" sent as ".txt".
std::string AttachmentFileName(const std::string& path);
