#pragma once
// The file outputs of mail-box results: result files written into a private temporary
// folder and e-mailed to the client, password-protected PDF files e-mailed to each
// employee, and protected copies of result data. Mails go through the calling context's
// e-mail service; the folders are the caller's own (random names, mode 0700) and are
// removed on every path. Passwords go only to the report engine and the e-mail service.

#include <vector>

#include "framework/values/report_results.h"

namespace qx {

class TVmrDeliveryMethod;

// A new folder in the program's temporary folder with a random decimal name, mode 0700,
// ending in "/"; removed with everything in it when the object goes.
class TVmrTempFolder {
 public:
  TVmrTempFolder();
  ~TVmrTempFolder();
  TVmrTempFolder(const TVmrTempFolder&) = delete;
  TVmrTempFolder& operator=(const TVmrTempFolder&) = delete;
  const AnsiString& Path() const noexcept { return path_; }

 private:
  AnsiString path_;
};

// One path component made from outside text: letters, digits, "(", ")" and "." kept,
// every other character (path delimiters too) "_"; "", "." and ".." become "_".
AnsiString VmrPathComponent(const AnsiString& text);

// The results with data written as "<job description>/<report name>.rwa" below the folder
// ("(n)" from 2 added when the name is taken); returns the files' full names, in order.
std::vector<AnsiString> SaveResultsAsRwaFiles(const AnsiString& folder, TrwReportResults& results);

// The results as result files attached to one mail to the client at `to`.
void EmailRwaResults(TVmrDeliveryMethod& method, TrwReportResults& results, const AnsiString& from,
                     const AnsiString& smtp, const AnsiString& to);
// Each employee result not yet flagged as e-mailed, as a PDF protected with the employee's
// web password, to the employee's address; each message the server took is reported to
// the method (NoteDirectEmailed), whose release flags it. Results already flagged stay in
// `results`.
void SendDirectEmailResults(TVmrDeliveryMethod& method, TrwReportResults& results,
                            const AnsiString& from, const AnsiString& smtp);
// Replaces each result's data by a copy protected with the passwords; a missing one takes
// the other's value.
void SetResultPasswords(TrwReportResults& results, const AnsiString& viewPassword,
                        const AnsiString& printPassword);
// Saves data as folder.Path() + the component of base + extension ("(n)" from 2 when taken)
// and returns the file's name.
AnsiString MakeUniqueTempFile(const TVmrTempFolder& folder, const AnsiString& base,
                              const AnsiString& extension, const Ref<zb::IQxDualStream>& data);

// The body text ending: the method's confidential notes, else the default notice.
AnsiString VmrConfidentialityText(const TVmrDeliveryMethod& method);

// The ASCII results of a box (results with a Tag, the content number) fetched from the
// store and written to their targets: the content's VMR_ASCII_FILE_NAME option, else,
// with useDefaultPath, the default folder + the report name and the time + ".txt". The
// target loses the extension of its last component, gets "(n)" from 2 when taken and
// ".txt". "\" in a target is a local "/"; a drive letter is refused.
void SaveAsciiResults(TVmrDeliveryMethod& method, TrwReportResults& results, bool useDefaultPath);
// The setting "VMR\AsciiResultsFolder", else "<data home>/Quintara/ASCIIResults/VMR/"
// ($XDG_DATA_HOME, else $HOME/.local/share); always ending in "/".
AnsiString VmrAsciiResultsFolder();
// The target as it is written: "\" as "/", the last component without its extension,
// "(n)" from 2 while taken, ".txt".
AnsiString VmrAsciiTargetFile(const AnsiString& target);

// Installs SendDirectEmailResults as the methods' direct e-mail sender.
void InstallVmrDirectEmailSender();

}  // namespace qx
