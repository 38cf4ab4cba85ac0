/*
 * Hands a mail to the desktop's mail program through xdg-email and builds error reports on top of
 * that. A report first writes its screenshot and details to files in the application's temp
 * folder, then passes their names as attachments with a subject and the message as body. Failures
 * surface as exceptions: attachment problems and several exit codes of the program are turned into
 * MAPI result codes, whose texts come from one table. A normal return means only that the
 * hand-over did not fail within the waiting time, not that a mail was sent.
 */
#include "classlib/ui/send_mail.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "classlib/base/exception.h"
#include "classlib/util/basic_utils.h"
#include "platform/process.h"
#include "platform/program_info.h"

namespace zb {

namespace {

struct TMapiResultText {
  int result;
  const char* text;
};
// Searched by code, so gaps and order do not matter; a code without a row gives an empty text.
constexpr std::array<TMapiResultText, 11> kMapiResultTexts = {{
    {2, "One or more unspecified errors occurred; no message was sent."},
    {3,
     "There was no default logon, and the user failed to log on successfully when the logon "
     "dialog box was displayed. No message was sent."},
    {5, "There was insufficient memory to proceed. No message was sent."},
    {9, "There were too many file attachments; no message was sent."},
    {10, "There were too many recipients; no message was sent."},
    {11, "The specified attachment was not found. No message was sent."},
    {12, "The specified attachment could not be open; no message was sent."},
    {14, "A recipient did not appear in the address list; no message was sent."},
    {15, "The type of a recipient was not MAPI_TO, MAPI_CC, or MAPI_BCC. No message was sent."},
    {18, "The text in the message was too large to sent; the message was not sent."},
    {21,
     "A recipient matched more than one of the recipient descriptor structures and "
     "MAPI_DIALOG was not set. No message was sent."},
}};

// How long the mail program is waited for; one still running then has opened its
// composer and is left to the user.
constexpr int kMailProgramWaitMs = 10000;
// The mail hand-off program (Debian's package xdg-utils) and its exit codes.
constexpr const char* kMailProgram = "xdg-email";
// Exit codes other than 0 and these three end in the default branch as kMapiFailure.
constexpr int kXdgEmailFileMissing = 2;
constexpr int kXdgEmailToolMissing = 3;
constexpr int kXdgEmailNoPermission = 5;

// Being noreturn, it lets the cases in SendMailByMAPI stand without a break; if it could return,
// they would fall through.
[[noreturn]] void RaiseMapiResult(int result) { throw Exception(MapiErrorText(result)); }

// Creates (replacing an earlier file of that name, never through a link) and writes one
// report file, mode 0600.
void WriteErrorReportFile(const AnsiString& name, const std::string& bytes) {
  ::unlink(name.c_str());
  // The result of unlink is not checked, since a missing file is normal. If an old file could not
  // be removed, O_EXCL makes this open fail and the error is raised here.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw EFCreateError("Cannot create file \"" + name + "\". " + platform::SystemErrorText(errno));
  // One write may take only part of the data: if 4096 of 10000 bytes go out, the next call starts
  // at 4096 with 5904 left. An interrupted call is repeated.
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      throw EWriteError("Stream write error: " + platform::SystemErrorText(err));
    }
    done += size_t(n);
  }
  // Some write errors are reported only at close, so its result counts as well.
  if (::close(fd) != 0)
    throw EWriteError("Stream write error: " + platform::SystemErrorText(errno));
}

}  // namespace

AnsiString MapiErrorText(int result) {
  for (const TMapiResultText& r : kMapiResultTexts)
    if (r.result == result) return r.text;
  return {};
}

// Throws when an attachment cannot be read, the program cannot be started, or it ends in time with
// a non-zero exit code.
void SendMailByMAPI(const std::vector<AnsiString>& toList, const std::vector<AnsiString>& ccList,
                    const std::vector<AnsiString>& bccList,
                    const std::vector<AnsiString>& attachments, const AnsiString& subject,
                    const AnsiString& body, bool /*showDialog: the mail program always shows it*/) {
  // Checked before anything is started, so a bad attachment opens no composer. The access call
  // separates "not found" from "could not be opened".
  for (const AnsiString& file : attachments) {
    if (::access(file.c_str(), F_OK) != 0) RaiseMapiResult(kMapiAttachmentNotFound);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) RaiseMapiResult(kMapiAttachmentOpenFailure);
    ::close(fd);
  }
  platform::SpawnRequest request;
  request.file = kMailProgram;
  request.searchPath = true;
  request.captureStderr = true;
  std::vector<std::string>& args = request.args;
  args.push_back("--utf8");
  for (const AnsiString& cc : ccList) args.insert(args.end(), {"--cc", AnsiToUtf8(cc)});
  for (const AnsiString& bcc : bccList) args.insert(args.end(), {"--bcc", AnsiToUtf8(bcc)});
  args.insert(args.end(), {"--subject", AnsiToUtf8(subject), "--body", AnsiToUtf8(body)});
  // File names go through unconverted, unlike the other texts: they must keep the same bytes that
  // were opened above.
  for (const AnsiString& file : attachments) args.insert(args.end(), {"--attach", file});
  // Recipients carry no option name and therefore come last. An empty list leaves the address to
  // be filled in by the user.
  for (const AnsiString& to : toList) args.push_back(AnsiToUtf8(to));

  platform::ChildProcess child;
  // Start gives 0 on success, otherwise a system error number; ENOENT gets its own text naming the
  // package to install.
  if (int rc = child.Start(request)) {
    AnsiString program = "The mail program \"";
    program += kMailProgram;
    program += '"';
    if (rc == ENOENT)
      throw EOSError(program + " is not installed (package xdg-utils); no message was sent.");
    throw EOSError(program + " cannot be started: " + platform::SystemErrorText(rc));
  }
  // Still running after ten seconds counts as success, and its later exit code is not looked at.
  if (!child.Wait(kMailProgramWaitMs)) return;
  switch (child.ExitCode()) {
    case 0:
      return;
    case kXdgEmailFileMissing:
      RaiseMapiResult(kMapiAttachmentNotFound);
    case kXdgEmailNoPermission:
      RaiseMapiResult(kMapiAttachmentOpenFailure);
    case kXdgEmailToolMissing:
      throw Exception(AnsiString("No e-mail program is set up for \"") + kMailProgram +
                      "\" to open the message; no message was sent.");
    default:
      RaiseMapiResult(kMapiFailure);
  }
}

// An empty name marks a file that was not written. The screenshot comes before the details.
std::vector<AnsiString> TErrorReportFiles::Attachments() const {
  std::vector<AnsiString> files;
  if (!screenShotFile.empty()) files.push_back(screenShotFile);
  if (!detailsFile.empty()) files.push_back(detailsFile);
  return files;
}

// CR LF, lone CR and lone LF each become one CR LF, so "a\r\nb\nc" gets two breaks and text
// already converted stays the same.
AnsiString ToCrLf(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// The names are fixed, so each report replaces the files of the one before. They are left in place
// afterwards, as a mail program still running may need them.
TErrorReportFiles WriteErrorReportFiles(const AnsiString& messageText, const AnsiString& details,
                                        const std::string& jpegBytes) {
  TErrorReportFiles files;
  AnsiString folder = AppTempFolder();
  if (!jpegBytes.empty()) {
    // No separator is added here; the folder name has to bring its own.
    files.screenShotFile = folder + "_ErrorMessage.jpg";
    WriteErrorReportFile(files.screenShotFile, jpegBytes);
  }
  if (!details.empty()) {
    files.detailsFile = folder + "_ErrorDetails.txt";
    WriteErrorReportFile(files.detailsFile, ToCrLf(messageText) + "\r\n" + ToCrLf(details));
  }
  return files;
}

// Only the part after the last slash is used: "/opt/tools/report" gives "report error - " and the
// time stamp.
AnsiString ErrorReportSubject(const AnsiString& timeStamp) {
  AnsiString program = AppFileName();
  size_t slash = program.find_last_of('/');
  if (slash != AnsiString::npos) program.erase(0, slash + 1);
  return program + " error - " + timeStamp;
}

// If a file cannot be written, the exception leaves before any mail is started. The details travel
// only in the attached file, not in the body.
void SendErrorReport(const AnsiString& messageText, const AnsiString& details,
                     const AnsiString& timeStamp, const std::string& jpegBytes) {
  TErrorReportFiles files = WriteErrorReportFiles(messageText, details, jpegBytes);
  SendMailByMAPI({}, {}, {}, files.Attachments(), ErrorReportSubject(timeStamp),
                 ToCrLf(messageText), true);
}

}  // namespace zb
