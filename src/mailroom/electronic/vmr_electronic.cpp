/*
 * Delivers mail-box results without paper: by e-mail, by FTP upload, or by writing protected files
 * for a disc. The e-mail method merges and gathers each box's results during the walk and sends
 * them at the finish, while the FTP method uploads each box as it is visited. The direct e-mail
 * method refuses whatever content still reaches it. Addresses, servers and passwords come from the
 * owner and bureau options, and the medium puts its passwords on the results before they leave.
 * The FTP setup hook is shared by the whole process and is reached under its mutex.
 */
#include "mailroom/electronic/vmr_electronic.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "classlib/base/defer.h"
#include "classlib/base/exception.h"
#include "classlib/component/published.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/text_utils.h"
#include "data/access/time_source.h"
#include "data/tables/dd_database.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"
#include "framework/core/mainboard.h"
#include "framework/services/common_interfaces.h"
#include "mailroom/cd/cd_media_writer.h"
#include "mailroom/delivery/vmr_file_outputs.h"
#include "mailroom/ftp/zb_ftp.h"
#include "mailroom/model/vmr_class_registry.h"

namespace qx {

ZB_PUBLISHED(TVmrEDeliveryService, TVmrDeliveryService)
ZB_PUBLISHED(TVmrEMedia, TVmrMediaType)
ZB_PUBLISHED(TVmrEDelivery, TVmrDeliveryMethod)
ZB_PUBLISHED(TVmrEmailDeliveryMethod, TVmrEDelivery)
ZB_PUBLISHED(TVmrFtpDeliveryMethod, TVmrEDelivery)
ZB_PUBLISHED(TVmrDirectEmailDeliveryMethod, TVmrEDelivery)

namespace {

// A static inside a function is built on first use, so the hook and its mutex do not depend on the
// order in which source files are initialised.
std::mutex& VmrFtpSetupMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void(TZbFTP&)>& VmrFtpSetup() {
  static std::function<void(TZbFTP&)> setup;
  return setup;
}

AnsiString ElectronicOption(const TVmrOptionDataSet& options, const char* field) {
  return VmrOptionString(options, field);
}

// ADDRESSEE of the current row of the shared SB_MAIL_BOX table.
void ElectronicWriteAddressee(const AnsiString& text) {
  Ref<TddTable> boxes = GetDictionaryTable(*GetDatabaseClassByTableName("SB_MAIL_BOX"),
                                           GetTableClassByName("SB_MAIL_BOX"));
  // A row already in edit or insert gets only the field value, and its post stays with whoever
  // began the edit. Otherwise the change is begun and posted here.
  const bool editing =
      boxes->State() == zb::TDataSetState::dsEdit || boxes->State() == zb::TDataSetState::dsInsert;
  if (!editing) boxes->Edit();
  boxes->FieldByName("ADDRESSEE")->SetAsString(text);
  if (!editing) boxes->Post();
}

}  // namespace

// ---- service and medium

std::vector<const zb::RttiClass*> TVmrEDeliveryService::GetDeliveryMethodClasses() {
  return {&TVmrEmailDeliveryMethod::StaticClass(), &TVmrFtpDeliveryMethod::StaticClass(),
          &TVmrDirectEmailDeliveryMethod::StaticClass()};
}

void TVmrEMedia::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                     zb::TzbFieldDefs& fieldDefs) {
  TVmrMediaType::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  fieldDefs.Add("VIEW_PASSWORD", zb::TFieldType::ftString, 20);
  fieldDefs.Add("PRINT_PASSWORD", zb::TFieldType::ftString, 20);
}

void TVmrEMedia::ApplyPasswords(TrwReportResults& results) {
  SetResultPasswords(results, ElectronicOption(OwnerOptions(), "VIEW_PASSWORD"),
                     ElectronicOption(OwnerOptions(), "PRINT_PASSWORD"));
}

void TVmrEMedia::DeliverFromMailBox(TqxClientDataSet& box, AnsiString& text) {
  text.clear();
  Ref<TrwReportResults> results = ReadMailBoxResults(*this, box);
  if (!results) results = zb::Construct<TrwReportResults>();
  ApplyPasswords(*results);
  // The folder and its files go on every path, the user's choice or a failure alike.
  TVmrTempFolder folder;
  // The passwords are already on the results that these files are made from. The folder goes when
  // this method returns, so the writer has to be done with the files when ShowCdMediaWriter
  // returns.
  SaveResultsAsRwaFiles(folder.Path(), *results);
  ShowCdMediaWriter(folder.Path());
}

// ---- the methods' base

std::vector<const zb::RttiClass*> TVmrEDelivery::GetMediaTypeClasses() {
  return {&TVmrEMedia::StaticClass()};
}

void TVmrEDelivery::StartBoxProcessing(TVmrMediaType&, TqxClientDataSet& box) {
  box.Edit();
  try {
    box.FieldByName("PRINTED_TIME")->Clear();
    box.Post();
  } catch (...) {
    box.Cancel();
    throw;
  }
}

void TVmrEDelivery::DeliverMedium(TVmrMediaType&, TqxClientDataSet&, TrwReportResults& results) {
  DeliveredCount += results.Count();
}

TVmrEMedia& TVmrEDelivery::ElectronicMedium(TVmrMediaType& media) {
  auto* electronic = dynamic_cast<TVmrEMedia*>(&media);
  zb::ZbAssert(electronic != nullptr, "The medium of an electronic delivery is not electronic");
  return *electronic;
}

void TVmrEDelivery::StampShipped(TqxClientDataSet& box) {
  // Both times copy PRINTED_TIME, null included, so it has to be set before. There is no Edit or
  // Post here: the row must already be in edit.
  const zb::Variant printed = box.FieldByName("PRINTED_TIME")->Value();
  box.FieldByName("SCANNED_TIME")->SetValue(printed);
  box.FieldByName("SHIPPED_TIME")->SetValue(printed);
}

// ---- e-mail to one address

void TVmrEmailDeliveryMethod::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                                  zb::TzbFieldDefs& fieldDefs) {
  TVmrEDelivery::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  fieldDefs.Add("EMAIL_ADDRESS", zb::TFieldType::ftString, 80);
  fieldDefs.Add("SAVE_ASCII", zb::TFieldType::ftInteger);
}

void TVmrEmailDeliveryMethod::DeliverMedium(TVmrMediaType& media, TqxClientDataSet& box,
                                            TrwReportResults& results) {
  TVmrEMedia& medium = ElectronicMedium(media);
  Ref<IqxRWLocalEngine> engine = ContextRWLocalEngine();
  zb::CheckCondition(engine != nullptr, "The local report engine is not available");
  // One document of every result but the ASCII files, then those files.
  Ref<TrwReportResults> merged = engine->MergeGraphicResults(results, "Payroll reports");
  zb::CheckCondition(merged != nullptr, "The report engine merged nothing");
  // The merged set is what goes out, so the passwords are put on it and not on the results passed
  // in.
  medium.ApplyPasswords(*merged);
  // Taken from the last to the first: the ASCII files in box order, then the document.
  Ref<TrwReportResults> set = zb::Construct<TrwReportResults>();
  // Each pass moves the last item out, which shrinks the merged set and ends the loop. A merge
  // that gives document D and then file F is gathered as F, D.
  while (merged->Count() > 0) {
    Ref<TrwReportResult> item(merged->GetItem(merged->Count() - 1));
    item->SetCollection(set.get());
  }
  Gathered.push_back(set);
  StampShipped(box);
}

void TVmrEmailDeliveryMethod::WriteAddressee() {
  ElectronicWriteAddressee("Email to " + ElectronicOption(OwnerOptions(), "EMAIL_ADDRESS"));
}

void TVmrEmailDeliveryMethod::ResetDelivery() {
  TVmrEDelivery::ResetDelivery();
  Gathered.clear();
}

void TVmrEmailDeliveryMethod::FinishDelivery(TqxClientDataSet& boxes) {
  // Empties the list on every way out: after sending, after a throw, and when flag 2 is missing
  // and the sets are dropped unsent.
  zb::Defer freeGathered([this] { Gathered.clear(); });
  TVmrEDelivery::FinishDelivery(boxes);
  if (!(DeliveryFlags & kVmrFlagRelease)) return;
  for (const Ref<TrwReportResults>& set : Gathered) SendCollectedResults(*set);
}

void TVmrEmailDeliveryMethod::SendCollectedResults(TrwReportResults& results) {
  const AnsiString address(zb::Trim(ElectronicOption(OwnerOptions(), "EMAIL_ADDRESS")));
  const bool mail = !address.empty();
  const bool ascii = ElectronicOption(OwnerOptions(), "SAVE_ASCII") == "1";
  // Mailing and saving are decided separately: an address with SAVE_ASCII 1 does both. The mail
  // goes first, so if it throws, this set is not saved.
  if (mail)
    EmailRwaResults(*this, results, ElectronicOption(BureauOptions(), "FROM_ADDRESS"),
                    ElectronicOption(BureauOptions(), "SMTP_SERVER"),
                    ElectronicOption(OwnerOptions(), "EMAIL_ADDRESS"));
  if (ascii) SaveAsciiResults(*this, results, !mail);
}

// ---- upload to an FTP server

void TVmrFtpDeliveryMethod::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                                zb::TzbFieldDefs& fieldDefs) {
  TVmrEDelivery::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  fieldDefs.Add("PATH", zb::TFieldType::ftString, 60);
}

void TVmrFtpDeliveryMethod::DeclareBureauOptions(int32_t& recordCount,
                                                 zb::TzbFieldDefs& fieldDefs) {
  TVmrEDelivery::DeclareBureauOptions(recordCount, fieldDefs);
  fieldDefs.Add("FTP_SERVER", zb::TFieldType::ftString, 60);
}

void TVmrFtpDeliveryMethod::DeliverMedium(TVmrMediaType& media, TqxClientDataSet& box,
                                          TrwReportResults& results) {
  // The passwords must be on the results before the upload. The stamp follows it, so a failed
  // transfer leaves the box unstamped.
  ElectronicMedium(media).ApplyPasswords(results);
  UploadResults(results);
  StampShipped(box);
}

void TVmrFtpDeliveryMethod::UploadResults(TrwReportResults& results) {
  TZbFTP ftp;
  ftp.Server = ElectronicOption(BureauOptions(), "FTP_SERVER");
  ftp.UserName = ElectronicOption(BureauOptions(), "USER_NAME");
  ftp.Password = ElectronicOption(BureauOptions(), "PASSWORD");
  ApplyVmrFtpSettings(ftp);
  {
    // The hook runs after the configured settings and can override them. It runs under the lock,
    // so it must not call SetVmrFtpClientSetup, which takes the same non-recursive mutex. The
    // block ends before Connect so that no network wait holds the lock.
    std::lock_guard lock(VmrFtpSetupMutex());
    if (VmrFtpSetup()) VmrFtpSetup()(ftp);
  }
  ftp.Connect();
  // The owner's PATH is the remote folder by design.
  ftp.SetCurrentDirectory(ElectronicOption(OwnerOptions(), "PATH"));
  const AnsiString folder = VmrFtpFolderName(ServerNow());
  ftp.CreateDirectory(folder);
  ftp.SetCurrentDirectory(folder);
  // Names are worked out for the whole box first, as each depends on those before it; entry i
  // belongs to result i.
  const std::vector<AnsiString> names = VmrFtpUploadNames(results);
  for (int32_t i = 0; i < results.Count(); ++i) {
    Ref<zb::IQxDualStream> data = results.GetItem(i)->Data;
    // A result without data is uploaded as an empty file, so the server gets a file for it too.
    if (!data) data = zb::TMemStream::Create();
    ftp.PutStream(*data, names[size_t(i)]);
  }
}

void TVmrFtpDeliveryMethod::WriteAddressee() {
  ElectronicWriteAddressee("Ftp to " + ElectronicOption(OwnerOptions(), "PATH"));
}

// ---- direct e-mail

void TVmrDirectEmailDeliveryMethod::DeliverMedium(TVmrMediaType& media, TqxClientDataSet&,
                                                  TrwReportResults& results) {
  // Called for its check; the medium itself is not used. Every path ends in an error: the
  // assertion when there are no results, the exception below otherwise.
  ElectronicMedium(media);
  zb::ZbAssert(results.Count() > 0, "No content to deliver");
  throw EInvalidParameters(
      "Some of content can not be delivered by this delivery method,\rbecause for this content "
      "can not be found required settings.\rPlease, use other delivery method.",
      1000016);
}

void TVmrDirectEmailDeliveryMethod::WriteAddressee() { ElectronicWriteAddressee("Direct email"); }

// ---- names, settings, registration

AnsiString VmrFtpUploadName(const TrwReportResult& result) {
  AnsiString name = result.VmrJobDescr + "-" + result.ReportName + ".rwa";
  for (char& c : name) {
    // The hyphen is not among the kept characters, so the separator turns into an underscore too:
    // job "Job 1" with report "Tax/Q1" gives "Job_1_Tax_Q1.rwa".
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '(' || c == ')' || c == '.';
    if (!keep) c = '_';
  }
  return name;
}

std::vector<AnsiString> VmrFtpUploadNames(const TrwReportResults& results) {
  std::vector<AnsiString> names;
  std::set<AnsiString> taken;
  for (int32_t i = 0; i < results.Count(); ++i) {
    const AnsiString first = VmrFtpUploadName(*results.GetItem(i));
    AnsiString name = first;
    // The insert tells whether the name was free. Three results named "Pay.rwa" give "Pay.rwa",
    // "Pay(2).rwa" and "Pay(3).rwa", each suffix put on the first name. Cutting 4 characters fits
    // because VmrFtpUploadName ends each name with ".rwa".
    for (int n = 2; !taken.insert(name).second; ++n)
      name =
          first.substr(0, first.size() - 4) + "(" + std::to_string(n) + ").rwa";  // before ".rwa"
    names.push_back(name);
  }
  return names;
}

AnsiString VmrFtpFolderName(zb::TDateTime serverTime) {
  // Minutes are nn, because mm is the month; 14:07:09 and 45 milliseconds end the name with
  // "14_07_09__045".
  return zb::FormatDateTime("mm_dd_yyyy__hh_nn_ss__zzz", serverTime);
}

void ApplyVmrFtpSettings(TZbFTP& ftp) {
  Ref<zb::IzbSettings> config = MainboardExists() ? MainboardAppConfig() : nullptr;
  // Without a mainboard or a configuration the client keeps its own defaults.
  if (!config) return;
  ftp.Tls = FtpTlsModeOf(config->GetString("VMR\\FtpTLS"));
  ftp.Passive = config->GetBoolean("VMR\\FtpPassive");
  const int32_t seconds = config->GetInteger("VMR\\FtpTimeout");
  // Seconds become milliseconds: 90 gives 90000. Zero, negative values and values above 3600 leave
  // the client's timeout as it was.
  if (seconds > 0 && seconds <= 3600) ftp.Timeout = seconds * 1000;
}

void SetVmrFtpClientSetup(std::function<void(TZbFTP&)> setup) {
  std::lock_guard lock(VmrFtpSetupMutex());
  // An empty function removes the hook, since UploadResults tests it before the call.
  VmrFtpSetup() = std::move(setup);
}

void RegisterVmrElectronicClasses() {
  // The common base TVmrEDelivery is not in the list, which holds the concrete methods with their
  // service and medium.
  const zb::RttiClass* const classes[] = {
      &TVmrEDeliveryService::StaticClass(), &TVmrEmailDeliveryMethod::StaticClass(),
      &TVmrFtpDeliveryMethod::StaticClass(), &TVmrEMedia::StaticClass(),
      &TVmrDirectEmailDeliveryMethod::StaticClass()};
  for (const zb::RttiClass* cls : classes) RegisterVmrClass(*cls);
}

}  // namespace qx
