/*
 * Turns report results into files on disk and into mails. The mailing functions share one path:
 * write the data under a TVmrTempFolder, prepare the context's mailer, attach the files by name,
 * send, and let the folder's destructor delete them, also when an exception passes through. Direct
 * e-mails add a split by flag table and a PDF conversion before that path, and SaveAsciiResults
 * instead fetches stored files and writes them to lasting targets. Names built from result text go
 * through VmrPathComponent, and VmrFreeFileName chooses a name that is not taken yet. A mailer is
 * cleared first, then prepared, then given its attachments, then sent.
 */
#include "mailroom/delivery/vmr_file_outputs.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "classlib/base/defer.h"
#include "classlib/base/exception.h"
#include "classlib/runtime/settings.h"
#include "classlib/stream/dual_stream.h"
#include "classlib/util/basic_utils.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/text_utils.h"
#include "data/utils/file_names.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "mailroom/model/vmr_delivery.h"
#include "reportwriter/rw_facade.h"
#include "tasks/ascii_file_writer.h"

namespace qx {

namespace {

// VmrConfidentialityText joins these with CRLF and takes their count from std::size, so a line can
// be added or dropped here without touching the loop. The text goes into mails exactly as it
// stands.
constexpr const char* kVmrDefaultNoticeLines[] = {
    "Confidentiality Notice:",
    "This information may contain confidential and/or privileged material and is",
    "only transmitted for the intended recipient.  Any review, re- transmission,",
    "on version or hard copy, copying, reproduction, circulation, publication,",
    "dissemination, or other use of, or taking of any action, or omission to take",
    "action, and reliance upon this information by persons or entities other than",
    "the intended recipient will be enforced by all legal means, including action",
    "for damages. If you receive this message in error, please contact the sender",
    "and delete the material from any computer, Disk drive, diskette, or other",
    "storage device or media.",
};

// The error_code overload does not throw: a check that fails for another reason, such as a folder
// that cannot be searched, counts as "does not exist", and the later save has to report the
// trouble.
bool VmrOutputFileExists(const AnsiString& name) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(std::string(name)), ec);
}

// name + extension, or name + "(n)" + extension with the smallest free n from 2.
AnsiString VmrFreeFileName(const AnsiString& name, const AnsiString& extension) {
  // Only looks for a name and reserves nothing, so a caller must save the file before asking for
  // the next one. With "pay.rwa" and "pay(2).rwa" on disk, "pay" and ".rwa" give "pay(3).rwa".
  if (!VmrOutputFileExists(name + extension)) return name + extension;
  for (int32_t n = 2;; ++n) {
    const AnsiString candidate = name + "(" + zb::IntToStr(n) + ")" + extension;
    if (!VmrOutputFileExists(candidate)) return candidate;
  }
}

void VmrSaveData(const Ref<zb::IQxDualStream>& data, const AnsiString& fileName) {
  std::filesystem::path target{std::string(fileName)};
  // Result files sit one level below the temporary folder, in a folder per job description that
  // does not exist before the first save. An existing folder is no error here; one that cannot be
  // created throws before any data is written.
  std::filesystem::create_directories(target.parent_path());
  data->SaveToFile(fileName);
}

// Turns an absent service into an exception with a readable text, so callers can use the returned
// reference without a null test.
Ref<IqxEMailer> VmrRequiredEMailer() {
  Ref<IqxEMailer> mailer = ContextEMailer();
  zb::CheckCondition(mailer != nullptr, "The e-mail service is not available");
  return mailer;
}

// Sends the prepared mail; a failure names the host and keeps the server's own text.
void VmrSendPrepared(IqxEMailer& mailer, const AnsiString& smtp) {
  // Both handlers throw a zb::Exception again, so a failed send always reaches the caller and ends
  // whatever loop it stands in. Two handlers are needed because the text comes from Message() in
  // one case and what() in the other.
  try {
    mailer.Send();
  } catch (const zb::Exception& e) {
    throw zb::Exception("Email server: " + smtp + " returned this error on attempt to deliver\r" +
                        e.Message());
  } catch (const std::exception& e) {
    throw zb::Exception("Email server: " + smtp + " returned this error on attempt to deliver\r" +
                        AnsiString(e.what()));
  }
}

// Sets the host, addresses, login and body but neither clears the mailer nor adds attachments;
// callers do the first before this call and the second after it. The login comes from the bureau's
// options, while the sender passes through the method's GetReplyAddress.
void VmrPrepareMail(TVmrDeliveryMethod& method, IqxEMailer& mailer, const AnsiString& from,
                    const AnsiString& smtp, const AnsiString& to, const AnsiString& subject,
                    const AnsiString& body) {
  mailer.SetSmtpHost(smtp);
  mailer.SetSubject(subject);
  mailer.SetSendTo(to);
  mailer.SetFrom(method.GetReplyAddress(from));
  mailer.SetUserName(VmrOptionString(method.BureauOptions(), "USER_NAME"));
  mailer.SetPassword(VmrOptionString(method.BureauOptions(), "PASSWORD"));
  mailer.SetBody(body);
}

Ref<IqxRWLocalEngine> VmrRequiredLocalEngine() {
  Ref<IqxRWLocalEngine> engine = ContextRWLocalEngine();
  zb::CheckCondition(engine != nullptr, "The local report engine is not available");
  return engine;
}

}  // namespace

TVmrTempFolder::TVmrTempFolder() {
  std::random_device seed;
  std::mt19937 draw(seed());
  std::uniform_int_distribution<int32_t> number(0, 2147483646);
  const AnsiString base = zb::AppTempFolder();
  for (int attempt = 0;; ++attempt) {
    const AnsiString candidate = base + zb::IntToStr(number(draw));
    // mkdir tests and creates in one step: it fails with EEXIST if anything already has the name,
    // so success proves the folder is new and belongs to this object. A separate existence check
    // would leave a gap between test and creation. It makes one level only, so the program's
    // temporary folder must exist.
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      path_ = candidate + "/";
      return;
    }
    // Only a name collision is worth another draw; other errors, such as a missing parent or no
    // permission, would come back each time and are thrown at once. Collisions give up when
    // attempt reaches 1001.
    if (errno != EEXIST || attempt > 1000)
      throw zb::Exception("Cannot create the folder " + candidate + ": " +
                          AnsiString(std::strerror(errno)));
  }
}

TVmrTempFolder::~TVmrTempFolder() {
  // The error_code overload keeps the destructor from throwing, which would end the program if it
  // ran while another exception was being handled. A folder that cannot be removed is left behind
  // silently.
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(std::string(path_)), ec);
}

AnsiString VmrPathComponent(const AnsiString& text) {
  // These three would name the folder itself, its parent or nothing, so they are replaced before
  // the character pass, which keeps dots. Other text is mapped one character to one:
  // "Q1/Pay-roll.x" becomes "Q1_Pay_roll.x".
  if (text.empty() || text == "." || text == "..") return "_";
  AnsiString out = text;
  // The cast to unsigned char is required: isalnum has undefined behaviour for negative values,
  // which a plain char above 127 can be.
  for (char& c : out)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '(' && c != ')' && c != '.') c = '_';
  return out;
}

std::vector<AnsiString> SaveResultsAsRwaFiles(const AnsiString& folder, TrwReportResults& results) {
  std::vector<AnsiString> files;
  for (int32_t i = 0; i < results.Count(); ++i) {
    TrwReportResult* r = results.GetItem(i);
    // Results without data get no file, so the returned list can be shorter than the results and
    // its indexes do not match theirs.
    if (!StreamHasData(r->Data)) continue;
    const AnsiString name =
        folder + VmrPathComponent(r->VmrJobDescr) + "/" + VmrPathComponent(r->ReportName);
    // The name is chosen and the file saved within the same pass; two results with equal job and
    // report names therefore end as "x.rwa" and "x(2).rwa".
    const AnsiString file = VmrFreeFileName(name, ".rwa");
    VmrSaveData(r->Data, file);
    files.push_back(file);
  }
  return files;
}

AnsiString VmrConfidentialityText(const TVmrDeliveryMethod& method) {
  AnsiString text;
  // The method's own notes end each line with CRLF, the default notice has CRLF only between its
  // lines. Code that appends text after this must allow for both endings.
  if (!method.ConfidentialNotes.empty()) {
    for (const AnsiString& line : method.ConfidentialNotes) text += line + "\r\n";
    return text;
  }
  for (size_t i = 0; i < std::size(kVmrDefaultNoticeLines); ++i) {
    if (i > 0) text += "\r\n";
    text += kVmrDefaultNoticeLines[i];
  }
  return text;
}

void EmailRwaResults(TVmrDeliveryMethod& method, TrwReportResults& results, const AnsiString& from,
                     const AnsiString& smtp, const AnsiString& to) {
  AnsiString listing;
  for (int32_t i = 0; i < results.Count(); ++i) {
    TrwReportResult* r = results.GetItem(i);
    listing += "\r\n" + r->VmrJobDescr + " - " + r->ReportName;
  }
  Ref<IqxEMailer> mailer = VmrRequiredEMailer();
  mailer->Clear();
  // Must stay in scope until the send below is over, because the mailer gets file names and the
  // destructor deletes the files.
  TVmrTempFolder folder;
  const std::vector<AnsiString> files = SaveResultsAsRwaFiles(folder.Path(), results);
  AnsiString body = "Your reports are in the attached RWA files\r\n\r\n" + listing + "\r\n";
  if (method.ConfidentialNotes.empty()) body += "\r\n";
  body += VmrConfidentialityText(method);
  VmrPrepareMail(method, *mailer, from, smtp, to, "RWA files", body);
  for (const AnsiString& file : files) mailer->AddAttachment(file);
  VmrSendPrepared(*mailer, smtp);
}

void SendDirectEmailResults(TVmrDeliveryMethod& method, TrwReportResults& results,
                            const AnsiString& from, const AnsiString& smtp) {
  Ref<TddTable> flags = TSB_MAIL_BOX_OPTION::ClassType().Create(nullptr);
  flags->SetClientID(-1);
  RemoteServerDataModule::OpenDataSet(*flags,
                                      "OPTION_TAG ='" + AnsiString(kVmrDirectEmailedFlag) + "'");
  Ref<TrwReportResults> toSend = zb::Construct<TrwReportResults>();
  {
    // Locate below searches by content number, so the index is set on that field for the split
    // only; the Defer puts it back at the end of the block, also on an exception.
    flags->SetIndexFieldNames("SB_MAIL_BOX_CONTENT_NBR");
    zb::Defer resetIndex([&] { flags->SetIndexFieldNames(""); });
    for (int32_t i = 0; i < results.Count();) {
      TrwReportResult* r = results.GetItem(i);
      int32_t content = 0;
      const bool numbered = VmrResultContentNbr(*r, content);
      // A result stays behind when it has no VmrTag, and so no employee data to mail with, or when
      // its content number is found among the flagged ones. One without a content number cannot be
      // looked up and is moved to toSend.
      if (r->VmrTag.empty() ||
          (numbered && flags->Locate("SB_MAIL_BOX_CONTENT_NBR", zb::Variant(content), 0))) {
        ++i;
        continue;
      }
      // Moving the result takes it out of `results`, so the next one slides into index i and i
      // must not advance. The extra reference keeps the result alive while it changes collections.
      Ref<TrwReportResult> keep(r);
      r->SetCollection(toSend.get());
    }
  }
  // Leaves before the services are asked for, so a box with nothing to mail does not fail where no
  // mailer or report engine is available.
  if (toSend->Count() == 0) return;
  Ref<IqxEMailer> mailer = VmrRequiredEMailer();
  Ref<IqxRWLocalEngine> engine = VmrRequiredLocalEngine();
  for (int32_t i = 0; i < toSend->Count(); ++i) {
    TrwReportResult* r = toSend->GetItem(i);
    // employee number; custom employee number; web password; e-mail address
    std::vector<AnsiString> parts;
    size_t start = 0;
    for (;;) {
      // Splits at each semicolon and keeps empty fields: "12;;pw;mail" gives "12", "", "pw",
      // "mail". The last field has no semicolon after it, so npos is passed on as the length and
      // takes the rest.
      const size_t semi = r->VmrTag.find(';', start);
      parts.push_back(r->VmrTag.substr(start, semi == AnsiString::npos ? semi : semi - start));
      if (semi == AnsiString::npos) break;
      start = semi + 1;
    }
    // Brings the list to exactly four fields, so that parts[2] and parts[3] exist even for a short
    // tag; "12;A7" is filled up with two empty strings.
    parts.resize(4);
    TrwPDFDocInfo info;
    info.Title = r->ReportName;
    info.Compression = true;
    // 5 is binary 0101, which sets bits 0 and 2 of the four options.
    info.ProtectionOptions = std::bitset<4>(5);
    info.OwnerPassword = parts[2];
    info.UserPassword = parts[2];
    Ref<zb::IQxDualStream> pdf = engine->RWAtoPDF(r->Data, info);
    if (!StreamHasData(pdf)) continue;
    // One mailer serves the whole loop, so each message starts by clearing what the previous one
    // set. The folder is new in each pass as well and goes at the end of it.
    mailer->Clear();
    VmrPrepareMail(method, *mailer, from, smtp, parts[3], "Your payroll information has arrived",
                   "You need your VMR password to view it.\r\n" + VmrConfidentialityText(method));
    TVmrTempFolder folder;
    const AnsiString file = MakeUniqueTempFile(folder, "PayrollInfo", ".pdf", pdf);
    mailer->AddAttachment(file);
    VmrSendPrepared(*mailer, smtp);
    // The server took it: the release flags the result, so it is never mailed again.
    method.NoteDirectEmailed(*r);
  }
}

void SetResultPasswords(TrwReportResults& results, const AnsiString& viewPassword,
                        const AnsiString& printPassword) {
  // Each password falls back to the other before the loop: view "a" with an empty print gives "a"
  // for both, and two empty ones stay empty. Both lines read the parameters, not each other's
  // result.
  const AnsiString view = viewPassword.empty() ? printPassword : viewPassword;
  const AnsiString print = printPassword.empty() ? viewPassword : printPassword;
  Ref<IqxRWLocalEngine> engine;
  for (int32_t i = 0; i < results.Count(); ++i) {
    TrwReportResult* r = results.GetItem(i);
    if (!StreamHasData(r->Data)) continue;
    if (!engine) engine = VmrRequiredLocalEngine();
    // Works on a clone and stores it only after the engine has finished: other holders of the old
    // stream see no change, and if the engine throws, this result keeps its former data. Results
    // handled earlier stay replaced.
    Ref<zb::IQxDualStream> copy = r->Data->Clone();
    engine->ChangeRWAInfo(copy, view, print);
    r->Data = copy;
  }
}

AnsiString MakeUniqueTempFile(const TVmrTempFolder& folder, const AnsiString& base,
                              const AnsiString& extension, const Ref<zb::IQxDualStream>& data) {
  const AnsiString file = VmrFreeFileName(folder.Path() + VmrPathComponent(base), extension);
  VmrSaveData(data, file);
  return file;
}

AnsiString VmrAsciiResultsFolder() {
  AnsiString folder;
  if (Ref<zb::IzbSettings> settings = MainboardAppSettings())
    folder = zb::Trim(settings->GetString("VMR\\AsciiResultsFolder"));
  // A blank setting counts as none, and so does an empty XDG_DATA_HOME. After this block the
  // folder cannot be empty, which the call to back() below depends on.
  if (folder.empty()) {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data) {
      folder = data;
    } else {
      const char* home = std::getenv("HOME");
      folder = AnsiString(home ? home : "") + "/.local/share";
    }
    folder += "/Quintara/ASCIIResults/VMR";
  }
  if (folder.back() != '/') folder += "/";
  return folder;
}

AnsiString VmrAsciiTargetFile(const AnsiString& target) {
  AnsiString path = target;
  for (char& c : path)
    if (c == '\\') c = '/';
  // Looks at the converted path but quotes the target as it was given. Without this test
  // "C:\out\pay.txt" would turn into a relative path starting with a folder named "C:".
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    throw zb::Exception("Cannot save ASCII result to " + target + ": not a path on this system");
  // Only the last component's extension goes; dots in folder names stay.
  const size_t slash = path.rfind('/');
  // The search starts after the last slash, and the cut is at the first dot found there:
  // "out\v1.2\pay.txt" becomes "out/v1.2/pay" and is written as "pay.txt", or "pay(2).txt" if that
  // is taken.
  const size_t dot = path.find('.', slash == AnsiString::npos ? 0 : slash + 1);
  if (dot != AnsiString::npos) path.resize(dot);
  return VmrFreeFileName(path, ".txt");
}

void SaveAsciiResults(TVmrDeliveryMethod&, TrwReportResults& results, bool useDefaultPath) {
  Ref<IqxVmrRemote> remote;
  for (int32_t i = 0; i < results.Count(); ++i) {
    TrwReportResult* r = results.GetItem(i);
    int32_t content = 0;
    // Both tables are opened by content number, so a result without one has nothing to fetch and
    // is passed over.
    if (!VmrResultContentNbr(*r, content)) continue;
    Ref<TddTable> option = TSB_MAIL_BOX_OPTION::ClassType().Create(nullptr);
    option->SetClientID(-1);
    RemoteServerDataModule::OpenDataSet(
        *option,
        "OPTION_TAG='VMR_ASCII_FILE_NAME' and SB_MAIL_BOX_CONTENT_NBR=" + zb::IntToStr(content));
    Ref<TddTable> row = TSB_MAIL_BOX_CONTENT::ClassType().Create(nullptr);
    row->SetClientID(-1);
    RemoteServerDataModule::OpenDataSet(*row, "SB_MAIL_BOX_CONTENT_NBR=" + zb::IntToStr(content));
    row->First();
    option->First();
    const AnsiString stored =
        row->Eof() ? AnsiString() : AnsiString(zb::Trim(row->FieldByName("FILE_NAME")->AsString()));
    AnsiString target;
    if (!option->Eof() && !option->FieldByName("OPTION_STRING_VALUE")->IsNull())
      target = zb::Trim(option->FieldByName("OPTION_STRING_VALUE")->AsString());
    // An option that is missing, null or blank leaves the target empty; then the result is skipped
    // unless the caller allows the default path.
    if (target.empty()) {
      if (!useDefaultPath) continue;
      target = VmrAsciiResultsFolder() + SanitizeFileName(r->ReportName) + " " +
               zb::FormatDateTime("ddmmyy_hhmmss", zb::Now()) + ".txt";
    }
    const AnsiString file = VmrAsciiTargetFile(target);
    // The service is fetched at the first result that really has a target and then reused, so a
    // box without ASCII results needs no mail room connection.
    if (!remote) {
      remote = ContextVmrRemote();
      zb::CheckCondition(remote != nullptr, "The mail room service is not available");
    }
    SaveAsciiFile(file, remote->RetrieveFile(stored));
  }
}

void InstallVmrDirectEmailSender() {
  // The hook is static on TVmrDeliveryMethod, so one call serves every method object. The lambda
  // captures nothing and can outlive this function.
  TVmrDeliveryMethod::SetDirectEmailSender(
      [](TVmrDeliveryMethod& method, TrwReportResults& set, const AnsiString& from,
         const AnsiString& smtp) { SendDirectEmailResults(method, set, from, smtp); });
}

}  // namespace qx
