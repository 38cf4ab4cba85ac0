#include "mailroom/model/vmr_media.h"

#include <set>

#include "classlib/component/published.h"
#include "classlib/util/date_utils.h"
#include "classlib/util/text_utils.h"
#include "data/exec_ds_wrapper.h"
#include "data/tables/sql_literals.h"
#include "data/views/custom_views.h"
#include "dictionary/databases.h"
#include "framework/core/context.h"
#include "mailroom/model/vmr_report_group.h"

namespace qx {

extern const char kVmrPaperCodesText[];

ZB_PUBLISHED(TVmrMediaType, TVmrOptionedType)
ZB_PUBLISHED(TVmrPaperMedia, TVmrMediaType)
ZB_PUBLISHED(TVmrSeparatedPaperMediaType, TVmrPaperMedia)
ZB_PUBLISHED(TVmrGroupedPaperMediaType, TVmrPaperMedia)

const AnsiString& VmrPaperCodes() {
  static const AnsiString text(kVmrPaperCodesText);
  return text;
}

AnsiString VmrPaperCodeName(char code) {
  const AnsiString& text = VmrPaperCodes();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == AnsiString::npos) end = text.size();
    const size_t tab = text.find('\t', start);
    if (tab != AnsiString::npos && tab + 2 == end && text[tab + 1] == code)
      return text.substr(start, tab - start);
    start = end + 1;
  }
  return {};
}

namespace {

bool VmrMediaNull(zb::TzbField* field) { return !field || field->IsNull(); }

AnsiString VmrMediaText(zb::TzbMemTable& dataSet, std::string_view name) {
  zb::TzbField* f = dataSet.FindField(name);
  return VmrMediaNull(f) ? AnsiString() : f->AsString();
}

int32_t VmrMediaInt(zb::TzbMemTable& dataSet, std::string_view name) {
  zb::TzbField* f = dataSet.FindField(name);
  return VmrMediaNull(f) ? 0 : f->AsInteger();
}

// The bits of a comma list of layer numbers (0 to 31; others are left out).
uint32_t VmrLayerBits(std::string_view list) {
  uint32_t bits = 0;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view item = zb::Trim(list.substr(start, end - start));
    int value = 0;
    bool digits = !item.empty() && item.size() <= 2;
    for (char c : item) {
      if (c < '0' || c > '9') digits = false;
      value = value * 10 + (c - '0');
    }
    if (digits && value < 32) bits |= 1u << value;
    start = end + 1;
  }
  return bits;
}

// The number of a part of an EVENT_DATE text, or fallback when it is missing or no number.
int VmrDatePart(std::string_view text, size_t from, size_t count, int fallback) {
  if (text.size() < from + count) return fallback;
  int value = 0;
  for (char c : text.substr(from, count)) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return value;
}

// One result of a content row: its stored file and the row's fields.
void VmrAddContentResult(TrwReportResults& results, TqxClientDataSet& rows, IqxVmrRemote& remote,
                         const AnsiString& vmrTag) {
  Ref<zb::IQxDualStream> data = remote.RetrieveFile(VmrMediaText(rows, "FILE_NAME"));
  TrwReportResult* result = results.AddResult(
      VmrMediaText(rows, "REP_DESCR"), TReportType(VmrMediaInt(rows, "REPORT_TYPE")), data);
  const AnsiString media = VmrMediaText(rows, "MEDIA_TYPE");
  if (!media.empty()) result->MediaType = media[0];
  result->Layers = VmrLayerBits(VmrMediaText(rows, "LAYERS"));
  result->VmrJobDescr = VmrMediaText(rows, "JOB_DESCR");
  result->VmrCoNbr = VmrMediaInt(rows, "CO_NBR");
  result->VmrPrNbr = VmrMediaInt(rows, "PR_NBR");
  result->VmrEeNbr = VmrMediaInt(rows, "EE_NBR");
  result->VmrEventDate = VmrEventDate(VmrMediaText(rows, "EVENT_DATE"));
  if (result->PagesInfo().Count() == 0) result->PagesInfo().Add();
  TrwResPageInfo* pages = result->PagesInfo().Items(0);
  pages->SimplexPageCount = VmrMediaInt(rows, "SIMPLEX_PAGES");
  pages->DuplexPageCount = VmrMediaInt(rows, "DUPLEX_PAGES");
  result->Tag = std::to_string(VmrMediaInt(rows, "SB_MAIL_BOX_CONTENT_NBR"));
  result->VmrTag = vmrTag;
}

constexpr int32_t kVmrMaxListedEmployees = 13999;

}  // namespace

double VmrEventDate(std::string_view text) {
  const int year = VmrDatePart(text, 0, 4, 1990);
  const int month = VmrDatePart(text, 4, 2, 1);
  const int day = VmrDatePart(text, 6, 2, 1);
  zb::TDateTime date = 0;
  if (zb::TryEncodeDate(year, month, day, date)) return date;
  if (zb::TryEncodeDate(year, month, 1, date)) return date;
  if (zb::TryEncodeDate(year, 1, 1, date)) return date;
  return zb::EncodeDate(1990, 1, 1);
}

// ---- media types

TVmrOptionStorage TVmrMediaType::GetOptionStorage(int32_t sourceNbr) {
  return {&TSB_MEDIA_TYPE_OPTION::ClassType(), {zb::Variant(sourceNbr)}, {"SB_MEDIA_TYPE_NBR"}};
}

Ref<TrwReportResults> TVmrMediaType::GetCoverLetterReport(TqxClientDataSet& box,
                                                          const TrwReportParams& params) {
  return RunVmrReportGroup([&](IqxRWLocalEngine& engine) {
    if (const int32_t bureauReport = VmrMediaInt(box, "SB_COVER_LETTER_REPORT_NBR"))
      engine.AddReport(bureauReport, "B", params, "");
    else if (const int32_t systemReport = VmrMediaInt(box, "SY_COVER_LETTER_REPORT_NBR"))
      engine.AddReport(systemReport, "S", params, "");
  });
}

void TVmrMediaType::DeliverFromMailBox(TqxClientDataSet&, AnsiString& text) { text.clear(); }

void TVmrPaperMedia::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                         zb::TzbFieldDefs& fieldDefs) {
  TVmrMediaType::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  fieldDefs.Add("VIEW_PASSWORD", zb::TFieldType::ftString, 20);
  fieldDefs.Add("PRINT_PASSWORD", zb::TFieldType::ftString, 20);
}

Ref<TrwReportResults> TVmrSeparatedPaperMediaType::GetCoverLetterReport(TqxClientDataSet&,
                                                                        const TrwReportParams&) {
  return nullptr;
}

void TVmrGroupedPaperMediaType::DeclareOwnerOptions(AnsiString& prefix, int32_t& recordCount,
                                                    zb::TzbFieldDefs& fieldDefs) {
  TVmrPaperMedia::DeclareOwnerOptions(prefix, recordCount, fieldDefs);
  for (const char* name : {"STUFF_CHECKS", "STUFF_W2", "STUFF_1099"})
    fieldDefs.Add(name, zb::TFieldType::ftString, 1);
}

AnsiString TVmrGroupedPaperMediaType::GetStuffingInstruction() {
  struct Flag {
    const char* field;
    const char* kind;
  };
  static const Flag kStuffFlags[] = {
      {"STUFF_CHECKS", "Checks"}, {"STUFF_W2", "W2"}, {"STUFF_1099", "1099"}};
  AnsiString text;
  for (const Flag& flag : kStuffFlags) {
    if (!text.empty()) text += ", ";
    text += flag.kind;
    text += VmrOptionString(OwnerOptions(), flag.field) == "Y" ? " - Staff" : " - DO NOT Staff";
  }
  return text;
}

// ---- contents of a box

Ref<TrwReportResults> ReadMailBoxResults(TVmrMediaType& media, TqxClientDataSet& box) {
  Ref<TqxClientDataSet> rows = zb::Construct<TqxClientDataSet>();
  {
    Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("VmrSbMailBoxContents");
    wrapper->SetParam("BoxNbr", zb::Variant(media.MailBoxNbr));
    RemoteServerDataModule::GetCustomBureauData(*rows, Ref<IExecDSWrapper>(wrapper));
  }
  if (rows->IsEmpty()) return nullptr;

  // Employees whose results are e-mailed to them directly: those with a web password and
  // an e-mail address.
  std::vector<int32_t> employees;
  std::set<int32_t> seen;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    zb::TzbField* ee = rows->FindField("EE_NBR");
    if (VmrMediaNull(ee)) continue;
    if (seen.insert(ee->AsInteger()).second) employees.push_back(ee->AsInteger());
  }
  Ref<TqxClientDataSet> people;
  if (!employees.empty()) {
    AnsiString condition;
    if (employees.size() > size_t(kVmrMaxListedEmployees)) {
      condition = "t1.EE_NBR > 0";
    } else {
      condition = "t1.EE_NBR in (";
      for (size_t i = 0; i < employees.size(); ++i) {
        if (i > 0) condition += ",";
        condition += SqlInteger(employees[i]);
      }
      condition += ")";
    }
    Ref<TExecDSWrapper> wrapper = TExecDSWrapper::Create("GenericSelect2CurrentWithCondition");
    wrapper->SetMacro("TABLE1", "EE");
    wrapper->SetMacro("TABLE2", "CL_PERSON");
    wrapper->SetMacro("JOINFIELD", "CL_PERSON");
    wrapper->SetMacro("COLUMNS",
                      "t1.EE_NBR, t1.CUSTOM_EMPLOYEE_NUMBER, t2.WEB_PASSWORD, t2.E_MAIL_ADDRESS EMAIL");
    wrapper->SetMacro("CONDITION",
                      "t2.WEB_PASSWORD <> '' and t2.E_MAIL_ADDRESS <> '' and " + condition);
    people = zb::Construct<TqxClientDataSet>();
    RemoteServerDataModule::GetCustomClientData(*people, Ref<IExecDSWrapper>(wrapper));
    people->SetIndexFieldNames("EE_NBR");
  }
  auto directEmployee = [&]() {
    zb::TzbField* ee = rows->FindField("EE_NBR");
    return people && !VmrMediaNull(ee) &&
           people->Locate("EE_NBR", zb::Variant(ee->AsInteger()), 0);
  };

  Ref<IqxVmrRemote> remote = ContextVmrRemote();
  zb::CheckCondition(remote != nullptr, "The mail room service is not available");
  Ref<TrwReportResults> results = zb::Construct<TrwReportResults>();
  for (rows->First(); !rows->Eof(); rows->Next())
    if (!directEmployee()) VmrAddContentResult(*results, *rows, *remote, "");

  Ref<TrwReportParams> params = zb::Construct<TrwReportParams>();
  params->AddParam("SbMailBoxNbr", zb::Variant(media.MailBoxNbr));
  params->AddParam("Clients", zb::VarArrayOf({}));
  params->AddParam("Companies", zb::VarArrayOf({}));
  if (Ref<TrwReportResults> cover = media.GetCoverLetterReport(box, *params)) {
    for (int32_t i = 0; cover->Count() > 0; ++i) {
      Ref<TrwReportResult> item(cover->GetItem(0));
      item->SetCollection(results.get());
      item->SetIndex(i);
    }
  }

  for (rows->First(); !rows->Eof(); rows->Next()) {
    if (!directEmployee()) continue;
    const AnsiString tag = std::to_string(VmrMediaInt(*people, "EE_NBR")) + ";" +
                           AnsiString(zb::Trim(VmrMediaText(*people, "CUSTOM_EMPLOYEE_NUMBER"))) +
                           ";" + AnsiString(zb::Trim(VmrMediaText(*people, "WEB_PASSWORD"))) + ";" +
                           AnsiString(zb::Trim(VmrMediaText(*people, "EMAIL")));
    VmrAddContentResult(*results, *rows, *remote, tag);
  }
  return results;
}

}  // namespace qx
