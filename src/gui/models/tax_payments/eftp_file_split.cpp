/*
 * Writes lines to one file, or spreads a long list over several, starting a new part when three
 * characters of a line differ from those of the line before. At most one output file is open at a
 * time, and its object closes it on every path, including cancel and failure. An explicit Close
 * reports a failed close, while the destructor ignores it.
 */
#include "gui/models/tax_payments/eftp_file_split.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "classlib/base/exception.h"
#include "classlib/runtime/dialog_service.h"

namespace qx {

namespace {

// Position (from 0) and length of the Filer Sequence Number in a line.
constexpr size_t kEftpSequenceAt = 21;
constexpr size_t kEftpSequenceLength = 3;

// One output file, closed when it goes out of scope; write failures raise.
class EftpOutputFile {
 public:
  explicit EftpOutputFile(const zb::AnsiString& name) : name_(name) {
    file_ = std::fopen(name.c_str(), "wb");
    if (!file_) Fail("Cannot create file");
  }
  ~EftpOutputFile() {
    if (file_) std::fclose(file_);
  }
  EftpOutputFile(const EftpOutputFile&) = delete;
  EftpOutputFile& operator=(const EftpOutputFile&) = delete;

  void WriteLine(const zb::AnsiString& line) {
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fwrite("\r\n", 1, 2, file_) != 2)
      Fail("Cannot write file");
  }
  // Buffered data may reach the disk only here, so a full disk can first show up as a failed
  // fclose. The member is cleared beforehand because the stream is gone even when fclose fails,
  // and the destructor must not close it again.
  void Close() {
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) Fail("Cannot write file");
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    // Saved first, since building the message could change errno.
    const int error = errno;
    throw zb::EInOutError(zb::AnsiString(what) + " \"" + name_ + "\": " + std::strerror(error));
  }

  zb::AnsiString name_;
  std::FILE* file_ = nullptr;
};

bool EftpFileExists(const zb::AnsiString& name) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link with no target also counts as existing.
  return ::lstat(name.c_str(), &st) == 0;
}

}  // namespace

zb::AnsiString EftpPartFileName(const zb::AnsiString& chosenFile, const zb::AnsiString& sequence) {
  zb::AnsiString cleaned = sequence;
  for (char& c : cleaned) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) c = '_';
  }
  const size_t slash = chosenFile.find_last_of('/');
  // A dot counts only after the last slash: "/a.b/eftp" has no extension and becomes
  // "/a.b/eftp_001".
  const size_t dot = chosenFile.find_last_of('.');
  const bool hasExtension =
      dot != zb::AnsiString::npos && (slash == zb::AnsiString::npos || dot > slash);
  const size_t cut = hasExtension ? dot : chosenFile.size();
  return chosenFile.substr(0, cut) + "_" + cleaned + chosenFile.substr(cut);
}

bool SaveEftpLines(const std::vector<zb::AnsiString>& lines, const zb::AnsiString& fileName) {
  if (lines.size() <= kEftpMaxLinesPerFile) {
    EftpOutputFile file(fileName);
    for (const zb::AnsiString& line : lines) file.WriteLine(line);
    file.Close();
    return true;
  }
  zb::TzbMessageDialog notice;
  notice.Text =
      "Your EFTP file is greater than 750 lines.\rIt will be split into several files with "
      "Filer Sequence Number added to file names.";
  notice.Kind = zb::TMsgDlgType::mtInformation;
  notice.Buttons = zb::MsgButtons({zb::TMsgDlgBtn::mbOK});
  zb::DialogService()->MessageDialog(notice);

  std::unique_ptr<EftpOutputFile> file;
  zb::AnsiString previous;
  // A line of 21 characters or fewer has an empty number. Only neighbours are compared, so 001,
  // 002, 001 opens three parts, and the third asks before overwriting the first.
  for (const zb::AnsiString& line : lines) {
    const zb::AnsiString sequence =
        line.size() > kEftpSequenceAt ? line.substr(kEftpSequenceAt, kEftpSequenceLength) : "";
    // The first line always opens a file, whatever its number.
    if (!file || sequence != previous) {
      // Closed before the question below, so a cancel leaves complete parts behind.
      if (file) file->Close();
      file.reset();
      const zb::AnsiString name = EftpPartFileName(fileName, sequence);
      if (EftpFileExists(name)) {
        zb::TzbMessageDialog question;
        question.Text = "File " + name + " already exists and will be overwritten. Continue?";
        question.Kind = zb::TMsgDlgType::mtConfirmation;
        question.Buttons = zb::MsgButtons({zb::TMsgDlgBtn::mbOK, zb::TMsgDlgBtn::mbCancel});
        if (zb::DialogService()->MessageDialog(question) != zb::mrOk) return false;
      }
      file = std::make_unique<EftpOutputFile>(name);
      previous = sequence;
    }
    file->WriteLine(line);
  }
  if (file) file->Close();
  return true;
}

}  // namespace qx
