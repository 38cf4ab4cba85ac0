/*
 * Carries a mail box from its stored results to a finished delivery, and finds the option rows and
 * service object that belong to a delivery method. DeliverBox splits the results of one box:
 * tagged ones are set aside for direct e-mail, the rest go to the medium. FinishDelivery later
 * hands the set-aside results to a process-wide sender and stores the counters and per-content
 * flags. Between the two, the state lives in the method object's lists, which ResetDelivery
 * empties. The dictionary tables are reached by name through one helper, and lookups move their
 * cursors.
 */
#include "mailroom/model/vmr_delivery.h"

#include <charconv>
#include <cstdio>
#include <mutex>

#include "classlib/base/defer.h"
#include "classlib/component/published.h"
#include "classlib/object/string_list.h"
#include "classlib/runtime/qx_exceptions.h"
#include "classlib/util/text_utils.h"
#include "data/access/time_source.h"
#include "data/datasets/dataset_groups.h"
#include "data/tables/sql_literals.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"
#include "mailroom/model/vmr_class_registry.h"
#include "mailroom/model/vmr_media.h"
#include "mailroom/model/vmr_report_group.h"

namespace qx {

ZB_PUBLISHED(TVmrDeliveryService, TVmrOptionedType)
ZB_PUBLISHED(TVmrAccountedService, TVmrDeliveryService)
ZB_PUBLISHED(TVmrCourier2Service, TVmrAccountedService)
ZB_PUBLISHED(TVmrCourier2Service1, TVmrCourier2Service)
ZB_PUBLISHED(TVmrCourier2Service2, TVmrCourier2Service)
ZB_PUBLISHED(TVmrCourier2Service3, TVmrCourier2Service)
ZB_PUBLISHED(TVmrFedexService, TVmrAccountedService)
ZB_PUBLISHED(TVmrUpsService, TVmrAccountedService)
ZB_PUBLISHED(TVmrUspsService, TVmrDeliveryService)
ZB_PUBLISHED(TVmrDeliveryMethod, TVmrOptionedType)
ZB_PUBLISHED(TVmrRealDelivery, TVmrDeliveryMethod)
ZB_PUBLISHED(TVmrPackagedDeliveryMethod, TVmrRealDelivery)
ZB_PUBLISHED(TVmrAddressedDeliveryMethod, TVmrPackagedDeliveryMethod)
ZB_PUBLISHED(TVmrCourier2DeliveryMethod, TVmrAddressedDeliveryMethod)
ZB_PUBLISHED(TVmrFedexDeliveryMethod, TVmrAddressedDeliveryMethod)
ZB_PUBLISHED(TVmrUpsDeliveryMethod, TVmrAddressedDeliveryMethod)
ZB_PUBLISHED(TVmrFedexPrepaid, TVmrFedexDeliveryMethod)
ZB_PUBLISHED(TVmrUpsPrepaid, TVmrUpsDeliveryMethod)
ZB_PUBLISHED(TVmrUspsDeliveryMethod, TVmrAddressedDeliveryMethod)
ZB_PUBLISHED(TVmrUspsPriorityMethod, TVmrUspsDeliveryMethod)
ZB_PUBLISHED(TVmrUspsFirstClassMethod, TVmrUspsDeliveryMethod)
ZB_PUBLISHED(TVmrUspsExpressMethod, TVmrUspsDeliveryMethod)
ZB_PUBLISHED(TVmrDirectMailMethod, TVmrRealDelivery)

bool VmrResultContentNbr(const TrwReportResult& result, int32_t& contentNbr) {
  // The whole tag has to be one decimal number. "123" gives 123; an empty tag, "12a", " 12" and a
  // value too large for 32 bits give false and leave contentNbr untouched.
  const AnsiString& tag = result.Tag;
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), value);
  if (tag.empty() || ec != std::errc() || end != tag.data() + tag.size()) return false;
  contentNbr = value;
  return true;
}

namespace {

TddTable& VmrSharedTable(const char* name) {
  // This Ref ends with the function, so the returned reference is valid only while another owner
  // holds the table.
  Ref<TddTable> table =
      GetDictionaryTable(*GetDatabaseClassByTableName(name), GetTableClassByName(name));
  return *table;
}

std::mutex& VmrSenderMutex() {
  static std::mutex m;
  return m;
}
// Touch this only while holding VmrSenderMutex, as the setter and FinishDelivery do.
TVmrDeliveryMethod::DirectEmailSender& VmrSender() {
  static TVmrDeliveryMethod::DirectEmailSender sender;
  return sender;
}

// "SB_MAIL_BOX_NBR=5 and (OPTION_TAG='...' or OPTION_TAG='...')": the box's counter rows.
AnsiString VmrCounterCondition(int32_t boxNbr) {
  // The parentheses matter: "and" binds tighter than "or", so without them the condition would
  // also match the direct e-mail counters of other boxes, and StartBoxProcessing deletes every row
  // it matches.
  return "SB_MAIL_BOX_NBR=" + SqlInteger(boxNbr) +
         " and (OPTION_TAG=" + SqlString(kVmrPackagedEmailedCounter) +
         " or OPTION_TAG=" + SqlString(kVmrDirectEmailedCounter) + ")";
}

// Looks a row up by its tag alone, so options must already be limited to this box (see
// VmrCounterCondition). The value replaces the stored one and is not added to it: 3 stored and 5
// passed leaves 5. The caller commits.
void VmrStoreCounter(TqxClientDataSet& options, int32_t boxNbr, const char* tag, int32_t value) {
  if (!options.Locate("OPTION_TAG", zb::Variant(AnsiString(tag)), 0)) {
    options.Append();
    options.FieldByName("SB_MAIL_BOX_NBR")->SetAsInteger(boxNbr);
    options.FieldByName("OPTION_TAG")->SetAsString(tag);
  } else {
    options.Edit();
  }
  options.FieldByName("OPTION_INTEGER_VALUE")->SetAsInteger(value);
  options.Post();
}

}  // namespace

// ---- services

TVmrOptionStorage TVmrDeliveryService::GetOptionStorage(int32_t sourceNbr) {
  // Service options are keyed by the service number alone; the options of a delivery method sit in
  // the same table under the service and method numbers together.
  return {&TSB_DELIVERY_SERVICE_OPT::ClassType(),
          {zb::Variant(sourceNbr)},
          {"SB_DELIVERY_SERVICE_NBR"}};
}

void TVmrAccountedService::DeclareBureauOptions(int32_t& recordCount, zb::TzbFieldDefs& fieldDefs) {
  TVmrDeliveryService::DeclareBureauOptions(recordCount, fieldDefs);
  fieldDefs.Add("ACC_NUMBER", zb::TFieldType::ftString, 20);
}

std::vector<const zb::RttiClass*> TVmrCourier2Service::GetDeliveryMethodClasses() {
  return {&TVmrCourier2DeliveryMethod::StaticClass()};
}
std::vector<const zb::RttiClass*> TVmrFedexService::GetDeliveryMethodClasses() {
  return {&TVmrFedexPrepaid::StaticClass()};
}
std::vector<const zb::RttiClass*> TVmrUpsService::GetDeliveryMethodClasses() {
  return {&TVmrUpsPrepaid::StaticClass()};
}
std::vector<const zb::RttiClass*> TVmrUspsService::GetDeliveryMethodClasses() {
  return {&TVmrUspsExpressMethod::StaticClass(), &TVmrUspsPriorityMethod::StaticClass(),
          &TVmrUspsFirstClassMethod::StaticClass(), &TVmrDirectMailMethod::StaticClass()};
}

// ---- methods

void TVmrDeliveryMethod::SetDirectEmailSender(DirectEmailSender sender) {
  // An empty sender is accepted here; FinishDelivery then fails as soon as it has a result to
  // send. A delivery that has already copied the previous sender goes on using that one.
  std::lock_guard lock(VmrSenderMutex());
  VmrSender() = std::move(sender);
}

void TVmrDeliveryMethod::DeclareBureauOptions(int32_t& recordCount, zb::TzbFieldDefs& fieldDefs) {
  TVmrOptionedType::DeclareBureauOptions(recordCount, fieldDefs);
  // FinishDelivery reads SMTP_SERVER and FROM_ADDRESS back by these names, so a rename has to be
  // made in both places.
  for (const char* name : {"SMTP_SERVER", "FROM_ADDRESS", "USER_NAME", "PASSWORD"})
    fieldDefs.Add(name, zb::TFieldType::ftString, 40);
}

TVmrOptionStorage TVmrDeliveryMethod::GetOptionStorage(int32_t sourceNbr) {
  // The method's bureau service: SB_DELIVERY_METHOD -> SY_DELIVERY_METHOD ->
  // SY_DELIVERY_SERVICE_NBR -> the SB_DELIVERY_SERVICE row of that system service.
  TddTable& methods = VmrSharedTable("SB_DELIVERY_METHOD");
  TddTable& sysMethods = VmrSharedTable("SY_DELIVERY_METHOD");
  TddTable& services = VmrSharedTable("SB_DELIVERY_SERVICE");
  EnsureDataSetOpen(methods);
  EnsureDataSetOpen(sysMethods);
  EnsureDataSetOpen(services);
  // Stays 0 when a link of the chain is missing; the storage is then still returned, with 0 as its
  // service key. For example, method 12 of system method 7, whose system service 3 is bureau
  // service 5, gives the keys 5 and 12.
  int32_t serviceNbr = 0;
  if (methods.Locate("SB_DELIVERY_METHOD_NBR", zb::Variant(sourceNbr), 0)) {
    const zb::Variant sysService =
        sysMethods.Lookup("SY_DELIVERY_METHOD_NBR",
                          zb::Variant(methods.FieldByName("SY_DELIVERY_METHOD_NBR")->AsInteger()),
                          "SY_DELIVERY_SERVICE_NBR");
    if (!sysService.IsNull() && !sysService.IsEmpty()) {
      const zb::Variant service =
          services.Lookup("SY_DELIVERY_SERVICE_NBR", sysService, "SB_DELIVERY_SERVICE_NBR");
      if (!service.IsNull() && !service.IsEmpty()) serviceNbr = service.AsInteger();
    }
  }
  return {&TSB_DELIVERY_SERVICE_OPT::ClassType(),
          {zb::Variant(serviceNbr), zb::Variant(sourceNbr)},
          {"SB_DELIVERY_SERVICE_NBR", "SB_DELIVERY_METHOD_NBR"}};
}

void TVmrDeliveryMethod::AfterOptionsLoaded() {
  TVmrOptionedType::AfterOptionsLoaded();
  ConfidentialNotes.clear();
  TddTable& sb = VmrSharedTable("SB");
  RemoteServerDataModule::OpenDataSet(sb, "ALL");
  Ref<zb::TzbStringList> lines = zb::Construct<zb::TzbStringList>();
  lines->SetText(sb.FieldByName("VMR_CONFIDENCIAL_NOTES")->AsString());
  // Blank lines within the notes are kept as spacing; only a text with nothing but blank lines
  // counts as no notes. "A", "", "B" gives three entries, while " ", "" gives none.
  bool allBlank = true;
  for (int32_t i = 0; i < lines->GetCount(); ++i) {
    ConfidentialNotes.push_back(lines->Get(i));
    if (!zb::Trim(ConfidentialNotes.back()).empty()) allBlank = false;
  }
  if (allBlank) ConfidentialNotes.clear();
}

Ref<TrwRepParams> TVmrDeliveryMethod::BuildPickupSheetParams(TVmrPrintJob& job) {
  Ref<TrwRepParams> entry = zb::Construct<TrwRepParams>();
  entry->NBR = 0;
  entry->Level = "S";
  char suffix[32];
  // Each number is padded to at least two digits: part 3 of 12 gives "0312", so the bar code "AB1"
  // becomes "AB10312". From 100 on a number takes more digits and the suffix grows; the buffer
  // holds even the largest values.
  std::snprintf(suffix, sizeof suffix, "%2.2u%2.2u", unsigned(job.PartNumber),
                unsigned(job.PartCount));
  const AnsiString barCode = job.Barcode + suffix;
  TrwReportParams& params = entry->Params();
  params.AddParam("PartCount", zb::Variant(job.PartCount));
  params.AddParam("PartNumber", zb::Variant(job.PartNumber));
  params.AddParam("BarCode", zb::Variant(barCode));
  params.AddParam("SbMailBoxNbr", zb::Variant(job.SbMailBoxNbr));
  params.AddParam("UplinkSbMailBoxNbr", job.UplinkSbMailBoxNbr);
  params.AddParam("SbMailBoxContentNbrs", job.SbMailBoxContentNbrs);
  params.AddParam("ClNbr", job.ClNbr);
  params.AddParam("FirstCoNbr", job.FirstCoNbr);
  params.AddParam("FirstPrNbr", job.FirstPrNbr);
  if (!job.UplinkSbMailBoxNbr.IsNull() && !job.UplinkSbMailBoxNbr.IsEmpty())
    params.AddParam("Description", zb::Variant(job.Description));
  // A side effect on the job: its results carry the same bar code as the sheet, so job.Results
  // must be set before this call.
  job.Results->Descr = barCode;
  return entry;
}

Ref<TrwReportResult> TVmrDeliveryMethod::RunPickupSheetReport(TVmrPrintJob& job) {
  Ref<TrwRepParams> entry = BuildPickupSheetParams(job);
  if (!entry) return nullptr;
  // The engine is given a bare pointer; entry keeps the parameters alive until the run returns.
  Ref<TrwReportResults> results =
      RunVmrReportGroup([&](IqxRWLocalEngine& engine) { engine.AddReportItem(entry.get()); });
  if (!results || results->Count() == 0) return nullptr;
  TrwReportResult* first = results->GetItem(0);
  // Only the first result is examined and returned. A report error becomes an exception, whereas a
  // run without results gives nullptr.
  if (!first->ErrorMessage.empty())
    throw EMissingReport("Pickup sheet report failed with error: " + first->ErrorMessage, 1000008);
  // Take the reference before leaving the collection: detaching gives up the collection's hold on
  // the item, and the item has to outlive results, which ends with this function.
  Ref<TrwReportResult> detached(first);
  first->SetCollection(nullptr);
  return detached;
}

void TVmrDeliveryMethod::StartBoxProcessing(TVmrMediaType&, TqxClientDataSet& box) {
  const int32_t boxNbr = box.FieldByName("SB_MAIL_BOX_NBR")->AsInteger();
  Ref<TddTable> options = TSB_MAIL_BOX_OPTION::ClassType().Create(nullptr);
  options->SetClientID(-1);
  RemoteServerDataModule::OpenDataSet(*options, VmrCounterCondition(boxNbr));
  // Each pass deletes the first row, so the loop ends once no counter of an earlier run is left.
  while (!options->IsEmpty()) {
    options->First();
    options->Delete();
  }
  // The deletions are committed here, but the change to box below is only posted; committing it is
  // left to the caller.
  CommitDataSets(TArrayDS{Ref<TqxClientDataSet>(options.get())});
  box.Edit();
  try {
    box.FieldByName("PRINTED_TIME")->Clear();
    box.Post();
  } catch (...) {
    // Takes the row out of edit mode before the error goes on.
    box.Cancel();
    throw;
  }
}

void TVmrDeliveryMethod::ResetDelivery() {
  DirectEmailResults.clear();
  DirectEmailed.clear();
  // Goes together with the other lists: old pairs would credit later results to the boxes of the
  // previous run.
  directBoxes_.clear();
}

void TVmrDeliveryMethod::NoteDirectEmailed(const TrwReportResult& result) {
  int32_t content = 0;
  if (!VmrResultContentNbr(result, content)) return;
  // The box is the one DeliverBox noted for this content, or MailBoxNbr when there is none. With
  // the pairs (40, 7) and (41, 8), a result tagged "41" is recorded for box 8 and one tagged "99"
  // for MailBoxNbr. If a content was noted twice, the later pair wins.
  int32_t box = MailBoxNbr;
  for (const auto& [c, b] : directBoxes_)
    if (c == content) box = b;
  DirectEmailed.emplace_back(box, content);
}

void TVmrDeliveryMethod::AddDirectEmailedFlags(TqxClientDataSet& options) const {
  // Rows are appended without a search for existing ones, and nothing is committed here; both
  // callers commit afterwards.
  for (const auto& [box, content] : DirectEmailed) {
    options.Append();
    options.FieldByName("SB_MAIL_BOX_NBR")->SetAsInteger(box);
    options.FieldByName("SB_MAIL_BOX_CONTENT_NBR")->SetAsInteger(content);
    options.FieldByName("OPTION_TAG")->SetAsString(kVmrDirectEmailedFlag);
    options.FieldByName("OPTION_INTEGER_VALUE")->SetAsInteger(1);
    options.Post();
  }
}

void TVmrDeliveryMethod::SaveDirectEmailedFlags() {
  if (DirectEmailed.empty()) return;
  InDBTransaction({kDBKindServiceBureau}, [&] {
    Ref<TddTable> options = TSB_MAIL_BOX_OPTION::ClassType().Create(nullptr);
    options->SetClientID(-1);
    // A condition that no row meets: the set opens empty and serves only for appending.
    RemoteServerDataModule::OpenDataSet(*options, "1=0");
    AddDirectEmailedFlags(*options);
    CommitDataSets(TArrayDS{Ref<TqxClientDataSet>(options.get())});
  });
}

void TVmrDeliveryMethod::FinishDelivery(TqxClientDataSet& boxes) {
  {
    // Runs on an exception as well, so sets already sent are not sent again by a later call.
    zb::Defer freeSets([this] { DirectEmailResults.clear(); });
    DirectEmailSender sender;
    {
      // The sender is copied under the lock and called outside it, so a slow send does not block
      // SetDirectEmailSender.
      std::lock_guard lock(VmrSenderMutex());
      sender = VmrSender();
    }
    for (const Ref<TrwReportResults>& set : DirectEmailResults) {
      // Counts results, not messages: sets of 2, 0 and 3 add 5 and cause two calls of the sender.
      // Since empty sets are skipped before the check, a missing sender matters only when there is
      // something to send.
      DirectEmailedCount += set->Count();
      if (set->Count() == 0) continue;
      zb::CheckCondition(bool(sender), "Direct e-mail of results is not set up");
      sender(*this, *set, VmrOptionString(BureauOptions(), "FROM_ADDRESS"),
             VmrOptionString(BureauOptions(), "SMTP_SERVER"));
    }
  }
  const int32_t boxNbr = boxes.FieldByName("SB_MAIL_BOX_NBR")->AsInteger();
  Ref<TddTable> options = TSB_MAIL_BOX_OPTION::ClassType().Create(nullptr);
  options->SetClientID(-1);
  RemoteServerDataModule::OpenDataSet(*options, VmrCounterCondition(boxNbr));
  VmrStoreCounter(*options, boxNbr, kVmrPackagedEmailedCounter, PackagedEmailedCount);
  if (DeliveryFlags & kVmrFlagDirectEmail)
    VmrStoreCounter(*options, boxNbr, kVmrDirectEmailedCounter, DirectEmailedCount);
  // Flags noted up to this point, including any noted during the sends above, go into the same
  // commit as the counters.
  AddDirectEmailedFlags(*options);
  CommitDataSets(TArrayDS{Ref<TqxClientDataSet>(options.get())});
}

AnsiString TVmrDeliveryMethod::GetReplyAddress(const AnsiString& defaultAddress) {
  TddTable& box = VmrSharedTable("SB_MAIL_BOX");
  RemoteServerDataModule::OpenDataSet(box, "SB_MAIL_BOX_NBR = " + SqlInteger(MailBoxNbr));
  if (box.IsEmpty()) return defaultAddress;
  const int32_t client = box.FieldByName("CL_NBR")->AsInteger();
  const int32_t groupNbr = box.FieldByName("CL_MAIL_BOX_GROUP_NBR")->AsInteger();
  TddTable& group = VmrSharedTable("CL_MAIL_BOX_GROUP");
  TddTable& groupOptions = VmrSharedTable("CL_MAIL_BOX_GROUP_OPTION");
  // The two group tables hold the rows of one client at a time. They are reloaded when either is
  // closed or belongs to another client; otherwise the open rows are used again.
  if (!group.Active() || group.ClientID() != client || !groupOptions.Active() ||
      groupOptions.ClientID() != client) {
    group.Close();
    groupOptions.Close();
    group.SetClientID(client);
    groupOptions.SetClientID(client);
    group.SetRetrieveCondition("");
    groupOptions.SetRetrieveCondition("");
    OpenDataSets(TArrayDS{Ref<TqxClientDataSet>(&group), Ref<TqxClientDataSet>(&groupOptions)});
  }
  // The key values must stand in the order of the field list given to Lookup: group number, then
  // tag.
  std::vector<zb::Variant> key{zb::Variant(groupNbr),
                               zb::Variant(AnsiString("VMR_REPLY_EMAIL_ADDRESS"))};
  const zb::Variant value = groupOptions.Lookup("CL_MAIL_BOX_GROUP_NBR;OPTION_TAG",
                                                zb::VarArrayOf(key), "OPTION_STRING_VALUE");
  // A missing row, a null and a value of blanks all come out empty here and lead to the default
  // address.
  const AnsiString address(zb::Trim(zb::VarToStr(value)));
  return address.empty() ? defaultAddress : address;
}

Ref<TVmrDeliveryService> TVmrDeliveryMethod::GetDeliveryService(TqxClientDataSet& dataSet) {
  TddTable& services = VmrSharedTable("SB_DELIVERY_SERVICE");
  TddTable& methods = VmrSharedTable("SB_DELIVERY_METHOD");
  TddTable& sysServices = VmrSharedTable("SY_DELIVERY_SERVICE");
  TddTable& sysMethods = VmrSharedTable("SY_DELIVERY_METHOD");
  // Drops any condition left on these tables by other code, which could hide the rows searched for
  // below. The cursors of all four are moved by this call.
  for (TddTable* t : {&services, &methods, &sysServices, &sysMethods}) {
    t->Close();
    t->SetRetrieveCondition("");
  }
  OpenFullDataSets(TArrayDS{Ref<TqxClientDataSet>(&services), Ref<TqxClientDataSet>(&methods),
                            Ref<TqxClientDataSet>(&sysServices),
                            Ref<TqxClientDataSet>(&sysMethods)});
  // The steps run from the bureau method to its system method, on to the system service, and from
  // there to both the class name and the bureau's own service row. A missing link raises an error
  // at its own step, unlike GetOptionStorage, which falls back to 0.
  zb::ZbAssert(
      methods.Locate("SB_DELIVERY_METHOD_NBR",
                     zb::Variant(dataSet.FieldByName("SB_DELIVERY_METHOD_NBR")->AsInteger()), 0),
      "Delivery method not found");
  zb::ZbAssert(
      sysMethods.Locate("SY_DELIVERY_METHOD_NBR",
                        zb::Variant(methods.FieldByName("SY_DELIVERY_METHOD_NBR")->AsInteger()), 0),
      "System delivery method not found");
  const zb::Variant sysServiceNbr(sysMethods.FieldByName("SY_DELIVERY_SERVICE_NBR")->AsInteger());
  zb::ZbAssert(sysServices.Locate("SY_DELIVERY_SERVICE_NBR", sysServiceNbr, 0),
               "System delivery service not found");
  zb::ZbAssert(services.Locate("SY_DELIVERY_SERVICE_NBR", sysServiceNbr, 0),
               "Delivery service not found");
  const zb::RttiClass* cls = FindVmrClass(sysServices.FieldByName("CLASS_NAME")->AsString());
  zb::ZbAssert(cls != nullptr && cls->InheritsFrom(TVmrOptionedType::StaticClass()),
               "Delivery service class is not registered");
  Ref<TVmrOptionedType> object = TVmrOptionedType::CreateForBureau(
      *cls, services.FieldByName("SB_DELIVERY_SERVICE_NBR")->AsInteger());
  // The ancestry check above admits any optioned type, a delivery method included; this cast
  // narrows it to services.
  auto* service = dynamic_cast<TVmrDeliveryService*>(object.get());
  if (!service) throw zb::EInvalidCast("Invalid class typecast");
  return Ref<TVmrDeliveryService>(service);
}

void TVmrDeliveryMethod::DeliverBox(TVmrMediaType& media, TqxClientDataSet& box) {
  box.Edit();
  try {
    const bool release = DeliveryFlags & kVmrFlagRelease;
    // Set before the results are read, because stampShipped copies this value.
    if (release) box.FieldByName("PRINTED_TIME")->SetValue(zb::Variant::Date(ServerNow()));
    // Used on release when nothing is handed to the medium. It reads PRINTED_TIME back instead of
    // asking the clock again, so the three times are equal.
    auto stampShipped = [&box] {
      const zb::Variant printed = box.FieldByName("PRINTED_TIME")->Value();
      box.FieldByName("SCANNED_TIME")->SetValue(printed);
      box.FieldByName("SHIPPED_TIME")->SetValue(printed);
    };
    Ref<TrwReportResults> results = ReadMailBoxResults(media, box);
    if (results) {
      // Employee results go to direct e-mail (flag 4) or nowhere.
      Ref<TrwReportResults> direct = zb::Construct<TrwReportResults>();
      // The index moves on only past items that stay. Moving an item out shifts the next one into
      // its place: of A, B, C with B tagged, C stands at index 1 once B has gone.
      for (int32_t i = 0; i < results->Count();) {
        TrwReportResult* item = results->GetItem(i);
        if (item->VmrTag.empty()) {
          ++i;
          continue;
        }
        // Holds the item while it changes from one collection to the other.
        Ref<TrwReportResult> keep(item);
        item->SetCollection(direct.get());
        int32_t content = 0;
        // An item whose tag is not a number is still moved to the direct set, but no box is noted
        // for it.
        if (VmrResultContentNbr(*item, content))
          directBoxes_.emplace_back(content, box.FieldByName("SB_MAIL_BOX_NBR")->AsInteger());
      }
      // The set may be empty; FinishDelivery skips such sets. Without the flag it is dropped at
      // the end of this block.
      if (DeliveryFlags & kVmrFlagDirectEmail) DirectEmailResults.push_back(direct);
      if (results->Count() > 0 && (DeliveryFlags & (kVmrFlagRelease | kVmrFlagAsciiFiles)))
        DeliverMedium(media, box, *results);
      else if (release)
        stampShipped();
    } else if (release) {
      // No results at all: a released box still gets its times.
      stampShipped();
    }
    box.Post();
  } catch (...) {
    // Discards the times set above, so a box whose delivery failed is not posted as printed or
    // shipped.
    box.Cancel();
    throw;
  }
}

}  // namespace qx
