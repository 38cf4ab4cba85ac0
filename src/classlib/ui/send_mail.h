#pragma once
// Mail through the user's mail program: SendMailByMAPI hands a message to `xdg-email`
// (found in PATH), started with an argument vector, never through a shell, so subjects
// and bodies reach it as they are. The mail program opens the message for the user to
// address and send. Failures raise the texts of the mail interface's result table.
//
// The error report of the message dialog: its files are written into the program's
// temporary folder (per user, 0700), created anew with mode 0600 without following a
// link (an earlier report's files are replaced), then mailed with no recipients.
//
// Threads: main (user-interface) thread only.

#include <string>
#include <vector>

#include "classlib/base/ansi_text.h"

namespace zb {

// Result codes of the mail interface that have a text of their own.
inline constexpr int kMapiFailure = 2;
inline constexpr int kMapiAttachmentNotFound = 11;
inline constexpr int kMapiAttachmentOpenFailure = 12;
// The fixed text of a result, or "" when it has none.
AnsiString MapiErrorText(int result);

// Raises Exception with the table's text for a missing (11) or unreadable (12)
// attachment or a mail program that failed (2), and one that names what is missing when
// xdg-email finds no e-mail program to open the message; EOSError naming the mail program
// when it cannot be started (not installed, or with the system's text). Texts are sent
// as UTF-8.
void SendMailByMAPI(const std::vector<AnsiString>& toList, const std::vector<AnsiString>& ccList,
                    const std::vector<AnsiString>& bccList,
                    const std::vector<AnsiString>& attachments, const AnsiString& subject,
                    const AnsiString& body, bool showDialog);

struct TErrorReportFiles {
  AnsiString screenShotFile;  // "" when no screenshot was given
  AnsiString detailsFile;     // "" when there are no details
  std::vector<AnsiString> Attachments() const;
};
// Writes the report files: the JPEG bytes (when not empty) as "_ErrorMessage.jpg" and,
// when details are not empty, "_ErrorDetails.txt" holding the message, a line break and
// the details, line breaks as CR LF. A write failure raises EInOutError / EOSError.
TErrorReportFiles WriteErrorReportFiles(const AnsiString& messageText, const AnsiString& details,
                                        const std::string& jpegBytes);
// The report's subject: program file name, " error - ", time stamp.
AnsiString ErrorReportSubject(const AnsiString& timeStamp);
// Line breaks (CR, LF or CR LF) as CR LF.
AnsiString ToCrLf(const AnsiString& text);
// Writes the files and mails them with subject and body (the message with CR LF breaks).
void SendErrorReport(const AnsiString& messageText, const AnsiString& details,
                     const AnsiString& timeStamp, const std::string& jpegBytes);

}  // namespace zb
